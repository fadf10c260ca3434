#!/usr/bin/env bash
# What the idle program costs under Wine over a run: once a minute, the resident size of the real
# Tovaluna.exe and of its largest anonymous mapping, the processor time of the process and of its
# main thread (the one that draws and presents). A half-hour curve tells a steady program from
# one that grows; the processor columns give seconds per wall second and the main thread's share.
#   bench/idle_cost.sh <windows-build-folder> <minutes> [d3d9] > curve.txt
#   TOVALUNA_IDLE_EXE=<program.exe> measures another program (tests/e2e/present_loop.exe, the bare
#   present, takes TOVALUNA_IDLE_ARGS).
source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/e2e_lib.sh"
e2e_init "$1"
minutes=${2:-30}
[ "${3:-}" = d3d9 ] && export WINEDLLOVERRIDES=d3d11=d
e2e_display 1920x1080x24 compositor
dir=$(e2e_workdir)
# TOVALUNA_IDLE_SETTINGS: more key=value pairs for option.data (show0=0 show1=0 show2=0: nothing drawn).
# shellcheck disable=SC2086
e2e_settings "$dir/option.data" loading=0 ${TOVALUNA_IDLE_SETTINGS:-}
[ -n "${TOVALUNA_IDLE_EXE:-}" ] && APP_EXE=$TOVALUNA_IDLE_EXE
cp "$APP_EXE" "$dir/Tovaluna.exe"
# shellcheck disable=SC2086
"$HARNESS" --display "$DISPLAY" --cwd "$dir" "$dir/Tovaluna.exe" ${TOVALUNA_IDLE_ARGS:-} >"$dir/stdout.txt" 2>&1 &
APP_PID=$!
e2e_probe window 60000 >/dev/null

# The Linux process that runs the program: Wine names it by its Windows path, which holds the
# run's own folder.
run=$(basename "$dir")
pid=
for _ in $(seq 1 100); do
  for p in $(pgrep -f "$run"); do
    tr '\0' ' ' < "/proc/$p/cmdline" 2>/dev/null | grep -q '^[^ ]*Tovaluna\.exe' || continue
    pid=$p
  done
  [ -n "$pid" ] && break
  sleep 0.2
done
[ -n "$pid" ] || { echo "idle_cost: the program's process was not found" >&2; exit 1; }
ticks=$(getconf CLK_TCK)
cpu_of() { awk -v t="$ticks" '{printf "%.1f", ($14 + $15) / t}' "$1"; }
echo "# minute rss_kib largest_anon_rss_kib cpu_seconds main_thread_cpu_seconds"
for ((m = 0; m <= minutes; m++)); do
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  anon=$(awk '/^[0-9a-f]+-[0-9a-f]+ / {anon = ($6 == "")} /^Rss:/ && anon {if ($2 > max) max = $2} END {print max + 0}' \
         "/proc/$pid/smaps")
  echo "$m $rss $anon $(cpu_of "/proc/$pid/stat") $(cpu_of "/proc/$pid/task/$pid/stat")"
  ((m < minutes)) && sleep 60
done
e2e_probe command 5 >/dev/null
e2e_wait_exit 30
