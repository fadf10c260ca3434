# Shared by the end-to-end scripts (source it): one private X display and Wine prefix per script,
# the real Tovaluna.exe started in a fresh working folder through the Wine harness, and the probe
# that looks at it from outside.
#   e2e_init <windows-build-folder>
#   e2e_display WxHxD [compositor]    start the display (and a compositing manager)
#   e2e_workdir                       a fresh working folder, printed
#   e2e_start <workdir>               start the program there in the background (APP_PID)
#   e2e_probe <args...>               run the probe; its output without carriage returns
#   e2e_wait_exit [seconds]           wait for the program; its exit code in APP_STATUS
#   e2e_expect <what> <got> <want>    compare, count a failure
#   e2e_finish                        report and exit 0 only when nothing failed
set -uo pipefail

e2e_init() {
  BUILD=$(realpath "$1")
  TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  HARNESS=$TOP/scripts/wine-run.sh
  APP_EXE=$BUILD/app/Tovaluna.exe
  PROBE_EXE=$BUILD/tests/e2e/tovaluna_probe.exe
  STUB_EXE=$BUILD/tests/e2e/stub_program.exe
  for f in "$APP_EXE" "$PROBE_EXE" "$STUB_EXE"; do
    [ -f "$f" ] || { echo "SKIP: $f is not built"; exit 125; }
  done
  for tool in Xvfb xdotool import xcompmgr; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 125; }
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

e2e_cleanup() {
  if [ -n "${WINEPREFIX:-}" ] && [ -n "$XVFB_PID" ]; then
    wineserver -k 2>/dev/null
  fi
  [ -n "$APP_PID" ] && wait "$APP_PID" 2>/dev/null
  [ -n "$COMP_PID" ] && kill "$COMP_PID" 2>/dev/null
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
  [ -n "${E2E_PREFIX:-}" ] && rm -rf "$E2E_PREFIX"
  rm -rf "$SCRATCH"
}

# The harness makes its template prefix on first use; each display gets a throw-away copy of it,
# so that registry changes of one script never reach another.
e2e_prefix() {
  local n=$1
  if [ ! -f "$CACHE/wineprefix/.ready" ]; then
    "$HARNESS" "$PROBE_EXE" tray >/dev/null 2>&1
  fi
  [ -f "$CACHE/wineprefix/.ready" ] || { echo "SKIP: no Wine prefix"; exit 125; }
  E2E_PREFIX=$CACHE/e2e-prefix-$n
  rm -rf "$E2E_PREFIX"
  cp -al "$CACHE/wineprefix" "$E2E_PREFIX"
  local f
  for f in "$CACHE/wineprefix"/*.reg; do cp --remove-destination "$f" "$E2E_PREFIX/"; done
  export WINEPREFIX=$E2E_PREFIX
}

e2e_display() {
  local screen=$1 compositor=${2:-} n
  for n in $(seq 200 299); do
    [ -e "/tmp/.X$n-lock" ] && continue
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
  done
  [ -n "$XVFB_PID" ] || { echo "SKIP: no free display"; exit 125; }
  e2e_prefix "$n"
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

e2e_start() {
  "$HARNESS" --display "$DISPLAY" --cwd "$1" "$APP_EXE" >"$1/stdout.txt" 2>&1 &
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
