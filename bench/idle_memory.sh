#!/usr/bin/env bash
# The idle program's memory under Wine over a long run: once a minute, the resident size of the
# real Tovaluna.exe and of its largest anonymous mapping (the Windows heap lives in one), plus the
# processor time it has used. The curve of a half-hour run tells a steady program from one that
# grows.
#   bench/idle_memory.sh <windows-build-folder> <minutes> [d3d9] > curve.txt
#   TOVALUNA_IDLE_EXE=<other.exe> measures another program built the same way (the bare present loop).
source "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/e2e_lib.sh"
e2e_init "$1"
minutes=${2:-30}
[ "${3:-}" = d3d9 ] && export WINEDLLOVERRIDES=d3d11=d
e2e_display 1920x1080x24 compositor
dir=$(e2e_workdir)
e2e_settings "$dir/option.data" loading=0
[ -n "${TOVALUNA_IDLE_EXE:-}" ] && APP_EXE=$TOVALUNA_IDLE_EXE
e2e_start "$dir"
sleep 5
e2e_probe window 60000 >/dev/null

# The Linux process that runs the program: Wine names it by its Windows path, which holds the
# run's own folder.
run=$(basename "$dir")
pid=
for _ in $(seq 1 100); do
  for p in $(pgrep -f "$run"); do
    tr '\0' ' ' < "/proc/$p/cmdline" 2>/dev/null | grep -q '\.exe' || continue
    grep -q '^VmRSS' "/proc/$p/status" 2>/dev/null && pid=$p
  done
  [ -n "$pid" ] && break
  sleep 0.2
done
[ -n "$pid" ] || { echo "idle_memory: the program's process was not found" >&2; exit 1; }
ticks=$(getconf CLK_TCK)
echo "# minute rss_kib largest_anon_rss_kib cpu_seconds"
for ((m = 0; m <= minutes; m++)); do
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  anon=$(awk '/^[0-9a-f]+-[0-9a-f]+ / {anon = ($6 == "")} /^Rss:/ && anon {if ($2 > max) max = $2} END {print max + 0}' "/proc/$pid/smaps")
  cpu=$(awk -v t="$ticks" '{printf "%.1f", ($14 + $15) / t}' "/proc/$pid/stat")
  echo "$m $rss $anon $cpu"
  ((m < minutes)) && sleep 60
done
e2e_probe command 5 >/dev/null
e2e_wait_exit 30
