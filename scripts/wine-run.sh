#!/usr/bin/env bash
# Runs a Windows executable under Wine as a user's Windows would run it, and returns its exit code.
#   scripts/wine-run.sh [--display :N] [--screen WxHxD] [--compositor] [--cwd DIR]
#                       [--screenshot-after SECONDS FILE] program.exe [args...]
# --screenshot-after: after SECONDS, take a picture of the whole display into FILE and end the program.
# - Wine prefix: a template made once in the cache and reused; every private display gets its own copy
#   of it (made once, reused), so runs in parallel never share a wineserver.
# - Display: a private Xvfb with a free display number, started and stopped here, unless --display
#   (or TOVALUNA_DISPLAY) names one; --compositor starts xcompmgr so layered windows show their alpha.
# - Code page 932 through LC_ALL=ja_JP.UTF-8 (TOVALUNA_LOCALE names another locale, such as
#   en_US.UTF-8 for code page 1252); Wine's debug output off.
# Environment passed through: WINEDLLOVERRIDES (e.g. d3d11=d to force Direct3D 9).
set -uo pipefail
cache=${TOVALUNA_CACHE:-$HOME/.cache/tovaluna}
display=${TOVALUNA_DISPLAY:-}
screen=${TOVALUNA_SCREEN:-1920x1080x24}
compositor=0
cwd=
shot_after=
shot_file=
while (($#)); do
  case "$1" in
    --display) display=$2; shift 2 ;;
    --screen) screen=$2; shift 2 ;;
    --compositor) compositor=1; shift ;;
    --cwd) cwd=$2; shift 2 ;;
    --screenshot-after) shot_after=$2; shot_file=$(realpath -m "$3"); shift 3 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
(($#)) || { echo "usage: wine-run.sh [--display :N] [--screen WxHxD] [--compositor] [--cwd DIR] program.exe [args...]" >&2; exit 2; }
program=$1; shift
[ -f "$program" ] || { echo "wine-run: no such program: $program" >&2; exit 2; }
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

export LC_ALL=${TOVALUNA_LOCALE:-ja_JP.UTF-8} WINEDEBUG=${WINEDEBUG:--all} WINEARCH=win64
wine=$(command -v wine64 || command -v wine)
[ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
mkdir -p "$cache"

# The template prefix, made once (under a lock, since tests start in parallel).
template=$cache/wineprefix
(
  flock 9
  if [ ! -f "$template/.ready" ]; then
    echo "wine-run: creating the Wine prefix (once)" >&2
    rm -rf "$template"
    WINEPREFIX=$template WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= "$wine" wineboot -i >/dev/null 2>&1
    WINEPREFIX=$template wineserver -w
    touch "$template/.ready"
  fi
) 9>"$cache/wineprefix.lock"

xvfb_pid=
comp_pid=
cleanup() {
  [ -n "$comp_pid" ] && kill "$comp_pid" 2>/dev/null
  if [ -n "$xvfb_pid" ]; then
    WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null
    kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -z "$display" ]; then
  # A display number is ours once we hold its lock file (parallel runs may look at the same free
  # number at the same moment; Xvfb's own lock alone leaves a window in which both think they won).
  mkdir -p "$cache/displays"
  for n in $(seq 100 199); do
    exec 8>"$cache/displays/$n.lock"
    flock -n 8 || { exec 8>&-; continue; }
    if [ -e "/tmp/.X$n-lock" ] || [ -S "/tmp/.X11-unix/X$n" ]; then exec 8>&-; continue; fi
    Xvfb ":$n" -screen 0 "$screen" -nolisten tcp -ac >/dev/null 2>&1 8>&- &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
      [ -S "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.05
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && [ -S "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
    xvfb_pid=
    exec 8>&-
  done
  # 125 makes CTest count the test as skipped; under CI (CI=true) nothing may be skipped.
  [ -n "$display" ] || { echo "wine-run: no free display" >&2; [ "${CI:-}" = true ] && exit 1; exit 125; }
  # A private copy of the prefix for this display number.
  export WINEPREFIX=$cache/wineprefix-$((${display#:}))
  if [ ! -f "$WINEPREFIX/.ready" ] || [ "$template/.ready" -nt "$WINEPREFIX/.ready" ]; then
    # Hard links keep the copy cheap: Wine never writes its installed DLLs; the registry files,
    # which it rewrites, are real copies.
    rm -rf "$WINEPREFIX"; cp -al "$template" "$WINEPREFIX"
    for f in "$template"/*.reg; do cp --remove-destination "$f" "$WINEPREFIX/"; done
    touch "$WINEPREFIX/.ready"
  fi
else
  export WINEPREFIX=${WINEPREFIX:-$template}
fi
export DISPLAY=$display
if ((compositor)); then
  xcompmgr >/dev/null 2>&1 &
  comp_pid=$!
  sleep 0.3
fi

[ -n "$cwd" ] && cd "$cwd"
if [ -n "$shot_after" ]; then
  "$wine" "$program" "$@" &
  pid=$!
  sleep "$shot_after"
  import -window root "$shot_file" 2>/dev/null && echo "wine-run: screenshot in $shot_file" >&2
  if kill -0 "$pid" 2>/dev/null; then
    WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null
  fi
  wait "$pid"
  exit 0
fi
"$wine" "$program" "$@"
exit $?
