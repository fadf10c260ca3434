#!/usr/bin/env bash
# The window as the user sees it: as wide as the monitor and 9/32 of that high, on its bottom
# edge, without frame or taskbar entry, and see-through wherever nothing is drawn.
#   window_test.sh <windows-build-folder>
# With WINEDLLOVERRIDES=d3d11=d in the environment the same checks run on Direct3D 9.
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_init "$1"
if [[ "${WINEDLLOVERRIDES:-}" == *d3d11=d* ]]; then
  backend="Direct3D 9 : device"
else
  backend="Direct3D 11 : device"
fi

pixel() {
  convert "$1" -format "%[pixel:p{$2,$3}]" info:
}

# 1920 x 1080 with a compositing manager, so that the layered window's alpha shows.
e2e_display 1920x1080x24 compositor
dir=$(e2e_workdir)
# No loading screen and no models in the working folder: nothing is drawn on the window.
e2e_settings "$dir/option.data" loading=0
e2e_start "$dir" nomedia
window=$(e2e_probe window 60000 0,540,1920,1080)
e2e_expect "place on a 1920 x 1080 screen" "$(e2e_get rect "$window")" "0,540,1920,1080"
e2e_expect "client size" "$(e2e_get client "$window")" "1920x540"
e2e_expect "pop-up without caption" "$(e2e_get popup "$window"),$(e2e_get caption "$window")" "1,0"
e2e_expect "no frame" "$(e2e_get frame "$window")" "0"
e2e_expect "tool window, not an app window, not owned" \
  "$(e2e_get toolwindow "$window"),$(e2e_get appwindow "$window"),$(e2e_get owned "$window")" "1,0,0"
e2e_expect "layered" "$(e2e_get layered "$window")" "1"
e2e_expect "back-end" "$(grep -c "^$backend" "$dir/kit.log")" "1"

# Wine can replace the X window behind the program's window while it sets it up, so a window found
# by name may be gone (or not yet have its states) when its property is read: look again for a while.
states=
for _ in $(seq 1 25); do
  xid=$(xwininfo -name "Tovaluna ファンメイド ver2.3.0" 2>/dev/null | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
  states=$( [ -n "$xid" ] && xprop -id "$xid" _NET_WM_STATE 2>/dev/null)
  grep -q '_NET_WM_STATE_SKIP_TASKBAR' <<<"$states" && break
  sleep 0.2
done
e2e_expect "no taskbar entry" "$(grep -c '_NET_WM_STATE_SKIP_TASKBAR' <<<"$states")" "1"

# Frames keep coming; the cleared pixels show the desktop, not the clear colour (0, 100, 0).
sleep 1
import -window root "$dir/shot.png"
desktop=$(pixel "$dir/shot.png" 960 270)
e2e_expect "desktop is not the clear colour" "$([ "$desktop" != "srgb(0,100,0)" ] && echo yes)" "yes"
for point in "960 810" "0 540" "1919 1079" "5 1000"; do
  e2e_expect "cleared pixel at $point shows the desktop" "$(pixel "$dir/shot.png" $point)" "$desktop"
done
e2e_probe command 5 >/dev/null
e2e_wait_exit 30
e2e_expect "exit code" "$APP_STATUS" "0"
e2e_end_display

# 1366 x 768: 1366 x 384.1875 becomes 1366 x 384.
e2e_display 1366x768x24
dir=$(e2e_workdir)
e2e_settings "$dir/option.data"
e2e_start "$dir"
window=$(e2e_probe window 60000 0,384,1366,768)
e2e_expect "place on a 1366 x 768 screen" "$(e2e_get rect "$window")" "0,384,1366,768"
e2e_expect "client size" "$(e2e_get client "$window")" "1366x384"
e2e_probe command 5 >/dev/null
e2e_wait_exit 30
e2e_expect "exit code" "$APP_STATUS" "0"

e2e_finish
