#!/usr/bin/env bash
# What option.data does at start: another version is ignored, the always-on-top setting, bad
# camera settings stop the program with their message, and a monitor index that names no
# monitor falls back to the first.
#   settings_test.sh <windows-build-folder>
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_init "$1"
e2e_display 1920x1080x24
place=0,540,1920,1080

# Starts the program with the given settings and waits for its window in place.
# Without the loading screen: it holds back the frame loop, which applies the always-on-top toggles.
run_with() {
  dir=$(e2e_workdir)
  e2e_settings "$dir/option.data" loading=0 "$@"
  e2e_start "$dir"
  window=$(e2e_probe window 60000 $place)
}

quit() {
  e2e_probe command 5 >/dev/null
  e2e_wait_exit 30
  e2e_expect "$1: exit code" "$APP_STATUS" "0"
}

# Version 2: its block (a bad camera height, not topmost) is not read; the defaults apply.
run_with version=2 height=5 topmost=0
e2e_expect "version 2: window" "$(e2e_get rect "$window")" "$place"
e2e_expect "version 2: no message" "$(e2e_get box "$(e2e_probe nobox 1000)")" "0"
e2e_expect "version 2: default topmost" "$(e2e_get topmost "$window")" "1"
quit "version 2"

# 1 is the default, seen above.
for case in "0 0" "2 0"; do
  set -- $case
  run_with topmost="$1"
  e2e_expect "always-on-top $1" "$(e2e_get topmost "$window")" "$2"
  quit "always-on-top $1"
done

# Setting 2 leaves the z-order as created, yet counts as on: the first toggle turns it off.
run_with topmost=2
e2e_probe command 1 >/dev/null
sleep 1
e2e_expect "always-on-top 2, first toggle" "$(e2e_wait_topmost 0 $place)" "0"
e2e_probe command 1 >/dev/null
e2e_expect "always-on-top 2, second toggle" "$(e2e_wait_topmost 1 $place)" "1"
quit "always-on-top 2 toggled"

for case in "height=3|カメラの高さ設定の数値が間違っています。" "distance=7|カメラの距離設定の数値が間違っています。"; do
  setting=${case%%|*}
  dir=$(e2e_workdir)
  e2e_settings "$dir/option.data" "$setting"
  e2e_start "$dir"
  box=$(e2e_probe box 60000 close)
  e2e_expect "$setting: caption" "$(e2e_get caption "$box")" "エラー"
  e2e_expect "$setting: text" "$(e2e_get text "$box")" "${case#*|}"
  # The program ends by itself once the box is closed.
  e2e_wait_exit 30
  e2e_expect "$setting: ends by itself" "$APP_STATUS" "0"
done

# One monitor: index 1 is one past the end.
run_with monitor=1
e2e_expect "monitor index 1 on one monitor" "$(e2e_get rect "$window")" "$place"
quit "monitor index 1"

e2e_finish
