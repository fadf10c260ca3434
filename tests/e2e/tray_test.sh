#!/usr/bin/env bash
# The notification-area icon and its five commands on the running program: always-on-top,
# the settings program (missing, then present), software information, the community page and
# exit, the last one chosen from the icon's menu with the keyboard; and the icon coming back when a
# new taskbar starts.
#   tray_test.sh <windows-build-folder>
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_init "$1"
e2e_display 1920x1080x24
place=0,540,1920,1080
about="このソフトウェアは有志が制作した非公式のファンメイド作品です。
不具合のご報告やお問い合わせは開発コミュニティ（https://example.org/tovaluna/）までお寄せください。"

dir=$(e2e_workdir)
# Without the loading screen: it holds back the frame loop, which applies the always-on-top toggles.
e2e_settings "$dir/option.data" loading=0
# The web page opens in a stand-in browser that notes what it was asked to open.
cp "$STUB_EXE" "$dir/browser.exe"
browser=$(winepath -w "$dir/browser.exe" 2>/dev/null)
"$HARNESS" --display "$DISPLAY" "$WINEPREFIX/drive_c/windows/system32/reg.exe" \
  add 'HKCR\https\shell\open\command' /ve /d "\"$browser\" \"%1\"" /f >/dev/null 2>&1

e2e_start "$dir"
window=$(e2e_probe window 60000 $place)
hwnd=$(e2e_get hwnd "$window")
e2e_expect "icon shown" "$(e2e_get icon "$(e2e_probe icon "$hwnd")")" "1"

# The taskbar restarts: the icon is lost, and the new taskbar's message brings it back.
e2e_expect "icon lost" "$(e2e_get deleted "$(e2e_probe icon "$hwnd" delete)")" "1"
e2e_expect "icon gone" "$(e2e_get icon "$(e2e_probe icon "$hwnd")")" "0"
e2e_probe taskbar-created >/dev/null
back=0
for _ in $(seq 1 50); do
  back=$(e2e_get icon "$(e2e_probe icon "$hwnd")")
  [ "$back" = 1 ] && break
  sleep 0.2
done
e2e_expect "icon back with the new taskbar" "$back" "1"
e2e_expect "topmost at start" "$(e2e_get topmost "$window")" "1"

# Software information. While its box is open no frame runs, so two always-on-top clicks
# meanwhile fall between the same two frames and flip the state once.
e2e_probe command 3 >/dev/null
box=$(e2e_probe box 30000)
e2e_expect "information caption" "$(e2e_get caption "$box")" "ソフトウェア情報"
e2e_expect "information text" "$(sed -n '/^text=/,$p' <<<"$box" | sed '1s/^text=//')" "$about"
e2e_probe command 1 1 >/dev/null
sleep 0.5
e2e_probe box 1000 close >/dev/null
e2e_expect "two clicks between frames toggle once" "$(e2e_wait_topmost 0 $place)" "0"
e2e_probe command 1 >/dev/null
e2e_expect "one more click toggles back" "$(e2e_wait_topmost 1 $place)" "1"

# The settings program is not in the working folder.
e2e_probe command 2 >/dev/null
box=$(e2e_probe box 30000 close)
e2e_expect "missing settings program: caption" "$(e2e_get caption "$box")" "外部アプリケーションの起動に失敗しました。"
e2e_expect "missing settings program: text" "$(e2e_get text "$box")" "設定.exeが本ソフトと同フォルダにありません。"
sleep 1
e2e_expect "still running after the missing settings program" "$(e2e_get found "$(e2e_probe window 10000 $place)")" "1"

# The community page.
e2e_probe command 4 >/dev/null
for _ in $(seq 1 100); do [ -s "$dir/started.txt" ] && break; sleep 0.1; done
e2e_expect "community page opened" "$(grep -c '"https://example.org/tovaluna/"' "$dir/started.txt" 2>/dev/null)" "1"
rm -f "$dir/started.txt"

# Exit, chosen from the icon's menu: a right-button release on the icon opens it, and the last
# entry is exit.
e2e_expect "menu opens" "$(e2e_probe post 0x8001 0x401 0x205 >/dev/null; e2e_get menu "$(e2e_probe menu 10000 up return)")" "1"
e2e_wait_exit 30
e2e_expect "exit from the menu: exit code" "$APP_STATUS" "0"
e2e_expect "exit from the menu: window gone" "$(e2e_get gone "$(e2e_probe gone 5000)")" "1"
e2e_expect "exit from the menu: icon removed" "$(e2e_get icon "$(e2e_probe icon "$hwnd")")" "0"

# The settings program is present: it starts and the mascot ends by itself.
cp "$STUB_EXE" "$dir/設定.exe"
e2e_start "$dir"
e2e_probe window 60000 $place >/dev/null
e2e_probe command 2 >/dev/null
e2e_wait_exit 30
e2e_expect "settings program started: mascot ends" "$APP_STATUS" "0"
for _ in $(seq 1 100); do [ -s "$dir/started.txt" ] && break; sleep 0.1; done
e2e_expect "settings program started" "$(grep -c '設定.exe' "$dir/started.txt" 2>/dev/null)" "1"

e2e_finish
