#!/usr/bin/env bash
# A machine where neither Direct3D 11 nor Direct3D 9 can start: the kit does not start, and the
# program ends at once with -1, leaving no window behind and never adding its tray icon (it shows
# nothing: there is no window to show a text in, and the kit's log names what failed).
#   start_failure_test.sh <windows-build-folder>
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_init "$1"
e2e_display 1920x1080x24
dir=$(e2e_workdir)
e2e_settings "$dir/option.data"

WINEDLLOVERRIDES="d3d11=d;d3d9=d" e2e_start "$dir"
e2e_wait_exit 60
e2e_expect "exit code -1" "$APP_STATUS" "255"
e2e_expect "no window left" "$(e2e_get found "$(e2e_probe window 1000)")" "0"
e2e_expect "no box" "$(e2e_get box "$(e2e_probe nobox 500)")" "0"
e2e_expect "both back-ends tried" \
  "$(grep -c 'd3d11.dll could not be loaded\|d3d9.dll could not be loaded' "$dir/kit.log" 2>/dev/null)" "2"
# The tray icon is added only after the kit has started, to the kit's window: with no window made
# there is none to add it to, and the program never reached that step (its log ends with the
# kit's failed start).
e2e_expect "ended right after the failed start" "$(tail -n 1 "$dir/kit.log" | grep -c 'No Direct3D device could be made')" "1"
e2e_finish
