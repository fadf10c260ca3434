# Shared by the end-to-end scripts (source it): one private X display and Wine prefix per script,
# the real Tovaluna.exe started in a fresh working folder through the Wine harness, and the probe
# that looks at it from outside.
#   e2e_init <windows-build-folder>   (a missing tool or unbuilt file: skip, or fail when CI=true)
#   e2e_display WxHxD [compositor]    start the display (and a compositing manager)
#   e2e_end_display                   stop the display and everything on it
#   e2e_workdir                       a fresh working folder, printed
#   e2e_start <workdir> [nomedia]     start the program there in the background (APP_PID), with
#                                     the media beside it unless nomedia
#   e2e_probe <args...>               run the probe; its output without carriage returns
#   e2e_wait_topmost <want> <rect>    wait until the window's topmost flag is <want>; prints it
#   e2e_wait_exit [seconds]           wait for the program; its exit code in APP_STATUS
#   e2e_settings <file> [key=value...] write an option.data: the defaults, changed by version,
#                                     monitor, show0..show2, frequency, height, distance,
#                                     loading, topmost
#   e2e_expect <what> <got> <want>    compare, count a failure
#   e2e_finish                        report and exit 0 only when nothing failed
set -uo pipefail

# Something the test needs is not there: a skip on a developer's machine, a failure under CI
# (CI=true), where a skipped test would pass unseen.
e2e_unavailable() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1 (under CI every end-to-end test must run)"
    exit 1
  fi
  echo "SKIP: $1"
  exit 125
}

e2e_init() {
  BUILD=$(realpath "$1")
  TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  HARNESS=$TOP/scripts/wine-run.sh
  APP_EXE=$BUILD/app/Tovaluna.exe
  PROBE_EXE=$BUILD/tests/e2e/tovaluna_probe.exe
  STUB_EXE=$BUILD/tests/e2e/stub_program.exe
  for f in "$APP_EXE" "$PROBE_EXE" "$STUB_EXE"; do
    [ -f "$f" ] || e2e_unavailable "$f is not built"
  done
  # Every tool here comes from scripts/install-deps.sh.
  for tool in Xvfb xdotool import convert xcompmgr xprop xwininfo xxd winepath wineserver flock; do
    command -v "$tool" >/dev/null || e2e_unavailable "$tool is missing"
  done
  CACHE=${TOVALUNA_CACHE:-$HOME/.cache/tovaluna}
  SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/tovaluna-e2e.XXXXXX")
  FAILURES=0
  APP_PID=
  XVFB_PID=
  COMP_PID=
  trap e2e_cleanup EXIT
  trap 'exit 130' INT TERM
}

e2e_end_display() {
  if [ -n "${E2E_PREFIX:-}" ]; then
    WINEPREFIX=$E2E_PREFIX wineserver -k 2>/dev/null
  fi
  if [ -n "$APP_PID" ]; then
    wait "$APP_PID" 2>/dev/null
    APP_PID=
  fi
  if [ -n "$COMP_PID" ]; then
    kill "$COMP_PID" 2>/dev/null
    wait "$COMP_PID" 2>/dev/null
    COMP_PID=
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=
  fi
  if [ -n "${DISPLAY_LOCK_FD:-}" ]; then
    exec {DISPLAY_LOCK_FD}>&-
    DISPLAY_LOCK_FD=
  fi
  if [ -n "${E2E_PREFIX:-}" ]; then
    rm -rf "$E2E_PREFIX"
    E2E_PREFIX=
  fi
}

e2e_cleanup() {
  e2e_end_display
  rm -rf "$SCRATCH"
}

# The harness makes its template prefix on first use; each display gets a throw-away copy of it,
# so that registry changes of one script never reach another.
e2e_prefix() {
  if [ ! -f "$CACHE/wineprefix/.ready" ]; then
    "$HARNESS" "$PROBE_EXE" nobox 0 >/dev/null 2>&1
  fi
  [ -f "$CACHE/wineprefix/.ready" ] || e2e_unavailable "no Wine prefix"
  # Hard links keep the copy cheap (Wine never writes its installed files); the registry files,
  # which it rewrites, are real copies.
  E2E_PREFIX=$(mktemp -d "$CACHE/e2e-prefix.XXXXXX")
  cp -al "$CACHE/wineprefix/." "$E2E_PREFIX/"
  local f
  for f in "$CACHE/wineprefix"/*.reg; do cp --remove-destination "$f" "$E2E_PREFIX/"; done
  export WINEPREFIX=$E2E_PREFIX
}

# A display number is ours while we hold its lock, so scripts running side by side never pick
# the same one; an X server of someone else's shows by its own lock file.
e2e_display() {
  local screen=$1 compositor=${2:-} n
  for n in $(seq 200 299); do
    exec {DISPLAY_LOCK_FD}>"$CACHE/e2e-display-$n.lock"
    if ! flock -n "$DISPLAY_LOCK_FD"; then
      exec {DISPLAY_LOCK_FD}>&-
      continue
    fi
    if [ -e "/tmp/.X$n-lock" ]; then
      exec {DISPLAY_LOCK_FD}>&-
      continue
    fi
    Xvfb ":$n" -screen 0 "$screen" -nolisten tcp -ac >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 1 100); do
      [ -S "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.05
    done
    if kill -0 "$XVFB_PID" 2>/dev/null && [ -S "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      break
    fi
    XVFB_PID=
    exec {DISPLAY_LOCK_FD}>&-
  done
  [ -n "$XVFB_PID" ] || e2e_unavailable "no free display"
  e2e_prefix
  if [ "$compositor" = compositor ]; then
    xcompmgr >/dev/null 2>&1 &
    COMP_PID=$!
    sleep 0.3
  fi
}

e2e_workdir() {
  local dir
  dir=$(mktemp -d "$SCRATCH/run.XXXXXX")
  echo "$dir"
}

# The program runs from its working folder, as users keep it beside option.data and media/; its
# log file (kit.log) lands there too.
e2e_start() {
  cp "$APP_EXE" "$1/Tovaluna.exe"
  [ "${2:-}" != nomedia ] && [ -d "$BUILD/app/media" ] && cp -r "$BUILD/app/media" "$1/"
  "$HARNESS" --display "$DISPLAY" --cwd "$1" "$1/Tovaluna.exe" >"$1/stdout.txt" 2>&1 &
  APP_PID=$!
}

e2e_probe() {
  "$HARNESS" --display "$DISPLAY" "$PROBE_EXE" "$@" | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

# Value of key in probe output.
e2e_get() {
  sed -n "s/^$1=//p" <<<"$2" | head -n 1
}

# Without a window manager, Wine may take a second or more to give the program's thread back
# after a message box closes, so a state change is awaited rather than looked at once. The flag
# must then stay for a second, so that a double change is not mistaken for a single one.
e2e_wait_topmost() {
  local want=$1 rect=$2 got= i
  for ((i = 0; i < 20; i++)); do
    got=$(e2e_get topmost "$(e2e_probe window 10000 "$rect")")
    [ "$got" = "$want" ] && break
    sleep 0.3
  done
  if [ "$got" = "$want" ]; then
    sleep 1
    got=$(e2e_get topmost "$(e2e_probe window 10000 "$rect")")
  fi
  echo "$got"
}

e2e_wait_exit() {
  local seconds=${1:-30} i
  APP_STATUS=timeout
  for ((i = 0; i < seconds * 10; i++)); do
    if ! kill -0 "$APP_PID" 2>/dev/null; then
      wait "$APP_PID"
      APP_STATUS=$?
      APP_PID=
      return 0
    fi
    sleep 0.1
  done
  return 1
}

e2e_le32() {
  local v=$(($1 & 0xffffffff))
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $(((v >> 8) & 255)) $(((v >> 16) & 255)) $(((v >> 24) & 255))
}

e2e_settings() {
  local file=$1 kv
  shift
  local -A s=([version]=3 [monitor]=0 [show0]=1 [show1]=1 [show2]=1 [frequency]=1 [height]=1 [distance]=1
              [loading]=1 [topmost]=1)
  for kv in "$@"; do s[${kv%%=*}]=${kv#*=}; done
  printf '%b' "$(e2e_le32 "${s[version]}")$(e2e_le32 "${s[monitor]}")" > "$file"
  printf '%b' "$(printf '\\x%02x\\x%02x\\x%02x\\x00' "${s[show0]}" "${s[show1]}" "${s[show2]}")" >> "$file"
  printf '%b' "$(e2e_le32 "${s[frequency]}")$(e2e_le32 "${s[height]}")$(e2e_le32 "${s[distance]}")" >> "$file"
  printf '%b' "$(e2e_le32 "${s[loading]}")$(e2e_le32 "${s[topmost]}")" >> "$file"
}

e2e_expect() {
  if [ "$2" == "$3" ]; then
    echo "ok: $1"
  else
    echo "FAIL: $1: got '$2', want '$3'"
    FAILURES=$((FAILURES + 1))
  fi
}

e2e_finish() {
  if ((FAILURES)); then
    echo "$FAILURES check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
