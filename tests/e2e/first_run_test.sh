#!/usr/bin/env bash
# First run: with no option.data the program shows its hint before anything else, writes the
# default settings and opens its window; the next start reads the file and shows no hint. A first
# run where option.data cannot be written says so after the hint and starts with the defaults.
#   first_run_test.sh <windows-build-folder>
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_init "$1"
e2e_display 1920x1080x24
dir=$(e2e_workdir)

e2e_start "$dir"
box=$(e2e_probe box 60000)
e2e_expect "hint caption" "$(e2e_get caption "$box")" "確認"
e2e_expect "hint text" "$(e2e_get text "$box")" \
  "キャラクターが大きく感じるときは設定でカメラの距離を「遠」に変更してください。"
e2e_expect "no window while the hint is open" "$(e2e_get found "$(e2e_probe window 1500)")" "0"
e2e_expect "option.data not written before the hint is closed" "$([ -e "$dir/option.data" ] && echo yes || echo no)" "no"

# The user closes the hint with the keyboard.
hint=$(xdotool search --name '^確認$' | head -n 1)
xdotool windowfocus --sync "$hint" key Return
window=$(e2e_probe window 60000 0,540,1920,1080)
e2e_expect "window after the hint" "$(e2e_get rect "$window")" "0,540,1920,1080"
e2e_expect "default option.data" "$(xxd -p "$dir/option.data" | tr -d '\n')" \
  "0300000000000000010101000100000001000000010000000100000001000000"
e2e_probe command 5 >/dev/null
# The loading screen runs its course (the models load) before a quit is seen.
e2e_wait_exit 120
e2e_expect "exit code" "$APP_STATUS" "0"

# Second start: the file is read (its topmost 0 is honoured), kept as it is, and no hint shows.
e2e_settings "$dir/option.data" topmost=0
before=$(xxd -p "$dir/option.data" | tr -d '\n')
e2e_start "$dir"
window=$(e2e_probe window 60000 0,540,1920,1080)
e2e_expect "window at once on the second start" "$(e2e_get rect "$window")" "0,540,1920,1080"
e2e_expect "no hint on the second start" "$(e2e_get box "$(e2e_probe nobox 1000)")" "0"
e2e_expect "setting read: not topmost" "$(e2e_get topmost "$window")" "0"
e2e_probe command 5 >/dev/null
e2e_wait_exit 120
e2e_expect "exit code of the second run" "$APP_STATUS" "0"
e2e_expect "option.data unchanged" "$(xxd -p "$dir/option.data" | tr -d '\n')" "$before"

# A first run where option.data cannot be written: the name is a link into a folder that does not
# exist, so the file is missing and cannot be created.
dir=$(e2e_workdir)
ln -s "$dir/missing/option.data" "$dir/option.data"
e2e_start "$dir"
box=$(e2e_probe box 60000 close)
e2e_expect "unwritable: the hint first" "$(e2e_get caption "$box")" "確認"
box=$(e2e_probe box 60000 close)
e2e_expect "unwritable: save failure caption" "$(e2e_get caption "$box")" "保存に失敗しました。"
e2e_expect "unwritable: save failure text" "$(e2e_get text "$box")" "設定データの保存に失敗しました。"
# The start goes on with the defaults: the first monitor, kept on top.
window=$(e2e_probe window 60000 0,540,1920,1080)
e2e_expect "unwritable: window with the defaults" "$(e2e_get rect "$window")" "0,540,1920,1080"
e2e_expect "unwritable: kept on top by default" "$(e2e_get topmost "$window")" "1"
e2e_expect "unwritable: nothing written" \
  "$([ -L "$dir/option.data" ] && [ ! -e "$dir/option.data" ] && echo dangling)" "dangling"
e2e_probe command 5 >/dev/null
e2e_wait_exit 120
e2e_expect "unwritable: exit code" "$APP_STATUS" "0"

e2e_finish
