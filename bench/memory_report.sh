#!/usr/bin/env bash
# What the program holds under Wine, next to what is ours of it: three runs of a few seconds each
# on one display, the real program with its three characters, the real program with nothing shown,
# and the bare present loop of the same window (tests/e2e/tools/present_loop.cpp, Direct3D 11). For each, the
# resident size of the Linux process that runs it, sampled once the first frames are drawn; for the
# runs of the real program also the line its log writes after the first frame: the kit allocator's
# live bytes, the largest kinds by source file ("name bytes/blocks").
#   bench/memory_report.sh [windows-build-folder] [d3d9] [seconds, default 20]
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/tests/e2e/e2e_lib.sh"
e2e_init "${1:-$top/build/windows}"
[ "${2:-}" = d3d9 ] && export WINEDLLOVERRIDES=d3d11=d
seconds=${3:-20}
media=$(dirname "$APP_EXE")/media
[ -d "$media" ] || { echo "SKIP: no media beside $APP_EXE"; exit 125; }
present=$(dirname "$PROBE_EXE")/present_loop.exe
e2e_display 1920x1080x24 compositor

# Resident kB of the Linux process whose Windows path holds the run's folder.
rss_of_run() {
  local run p
  run=$(basename "$1")
  for p in $(pgrep -f "$run"); do
    tr '\0' ' ' < "/proc/$p/cmdline" 2>/dev/null | grep -q '^[^ ]*Tovaluna\.exe' || continue
    awk '/^VmRSS/ {print $2}' "/proc/$p/status"
    return
  done
  echo "?"
}

measure() {
  local what=$1 exe=$2
  shift 2
  local dir
  dir=$(e2e_workdir)
  # shellcheck disable=SC2068
  e2e_settings "$dir/option.data" loading=0 $@
  cp -r "$media" "$dir/media"
  cp "$exe" "$dir/Tovaluna.exe"
  "$HARNESS" --display "$DISPLAY" --cwd "$dir" "$dir/Tovaluna.exe" >"$dir/stdout.txt" 2>&1 &
  APP_PID=$!
  e2e_probe window 60000 >/dev/null || { echo "$what: the window did not appear"; return 1; }
  sleep "$seconds"
  echo "$what: resident $(rss_of_run "$dir") kB"
  [ -f "$dir/kit.log" ] && grep -a "Memory after the first frame" "$dir/kit.log" | sed "s/^/$what: /"
  [ -n "${TOVALUNA_KEEP_LOG:-}" ] && cp "$dir/kit.log" "$TOVALUNA_KEEP_LOG.$(echo "$what" | tr " " _)"
  e2e_probe command 5 >/dev/null
  e2e_wait_exit 30
}

measure "three characters" "$APP_EXE" show0=1 show1=1 show2=1
measure "nothing shown" "$APP_EXE" show0=0 show1=0 show2=0
# The bare loop presents through Direct3D 11 only.
[ -f "$present" ] && [ "${2:-}" != d3d9 ] && measure "bare present loop" "$present"
