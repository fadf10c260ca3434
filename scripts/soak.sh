#!/usr/bin/env bash
# Soak run (outside CI): the real program with three characters under Wine for a while, sampling
# its working set and handle count once a minute. Prints one line per sample and a summary:
# after the first minute the working set should stay flat (within 2 MB).
#   scripts/soak.sh [minutes] [windows-build-folder]     (defaults: 30, build/windows)
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
minutes=${1:-30}
source "$top/tests/e2e/e2e_lib.sh"
e2e_init "${2:-$top/build/windows}"
media=$(dirname "$APP_EXE")/media
[ -d "$media" ] || { echo "SKIP: no media beside $APP_EXE"; exit 125; }

e2e_display 1920x1080x24 compositor
dir=$(e2e_workdir)
e2e_settings "$dir/option.data" show0=1 show1=1 show2=1
cp -r "$media" "$dir/media"
e2e_start "$dir"
e2e_probe window 60000 0,540,1920,1080 >/dev/null || { echo "the window did not appear"; exit 1; }

echo "minute working_set_kb handles"
first=
min=
max=
for ((m = 0; m <= minutes; m++)); do
  sample=$(e2e_probe process)
  ws=$(( $(e2e_get working_set "$sample") / 1024 ))
  handles=$(e2e_get handles "$sample")
  echo "$m $ws $handles"
  if ((m >= 1)); then
    [ -z "$first" ] && first=$ws
    [ -z "$min" ] || ((ws < min)) && min=$ws
    [ -z "$max" ] || ((ws > max)) && max=$ws
  fi
  ((m < minutes)) && sleep 60
done
e2e_probe command 5 >/dev/null
e2e_wait_exit 60
if [ -n "$first" ]; then
  echo "after the first minute: working set $min..$max kB (spread $((max - min)) kB)"
  ((max - min <= 2048)) || { echo "FAIL: the working set grew by more than 2 MB"; exit 1; }
fi
echo "exit code $APP_STATUS"
