#!/usr/bin/env bash
# The program on a Windows whose code page is 1252 (an American locale) rather than 932: its
# Japanese texts still read right (the first-run hint, a tray command's box), and the settings
# program, whose name is Japanese, is found and started.
#   locale_test.sh <windows-build-folder>
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_init "$1"
e2e_display 1920x1080x24
export TOVALUNA_LOCALE=en_US.UTF-8
place=0,540,1920,1080
about="このソフトウェアは有志が制作した非公式のファンメイド作品です。
不具合のご報告やお問い合わせは開発コミュニティ（https://example.org/tovaluna/）までお寄せください。"

dir=$(e2e_workdir)
e2e_start "$dir"
box=$(e2e_probe box 60000 close)
e2e_expect "hint caption" "$(e2e_get caption "$box")" "確認"
e2e_expect "hint text" "$(e2e_get text "$box")" \
  "キャラクターが大きく感じるときは設定でカメラの距離を「遠」に変更してください。"
window=$(e2e_probe window 60000 $place)
e2e_expect "window after the hint" "$(e2e_get rect "$window")" "$place"

e2e_probe command 3 >/dev/null
box=$(e2e_probe box 30000 close)
e2e_expect "information caption" "$(e2e_get caption "$box")" "ソフトウェア情報"
e2e_expect "information text" "$(sed -n '/^text=/,/^closed=/p' <<<"$box" | sed '1s/^text=//; /^closed=/d')" "$about"

cp "$STUB_EXE" "$dir/設定.exe"
e2e_probe command 2 >/dev/null
# The loading screen runs its course (the models load) before a quit is seen.
e2e_wait_exit 120
e2e_expect "settings program found and started: mascot ends" "$APP_STATUS" "0"
for _ in $(seq 1 100); do [ -s "$dir/started.txt" ] && break; sleep 0.1; done
e2e_expect "settings program started" "$(grep -c '設定.exe' "$dir/started.txt" 2>/dev/null)" "1"

e2e_finish
