#!/usr/bin/env bash
# Another program's window in front of the mascot, which is not kept on top, one character shown:
# where that window covers the character, a right press opens no menu and a left press drags
# nothing, as those presses are the other window's; the same presses with the window gone pick the
# character; and while another window is the active one the mascot keeps drawing frames. The
# character is first sent to the right end of its walk, where it stays, so that it is surely under
# the window.
#   other_window_test.sh <windows-build-folder>
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_init "$1"
for tool in identify compare; do
  command -v "$tool" >/dev/null || e2e_unavailable "$tool is missing"
done
COVER_EXE=$BUILD/tests/e2e/cover_window.exe
[ -f "$COVER_EXE" ] || e2e_unavailable "$COVER_EXE is not built"

source "$(dirname "${BASH_SOURCE[0]}")/screen_lib.sh"
COVER='255,0,255'    # the other window's fill
RIGHT_END=$((W - WALK_END_PIXEL))
AWAY_X=600           # where a drag would carry the character

e2e_display ${W}x${H}x24 compositor
dir=$(e2e_workdir)
e2e_settings "$dir/option.data" loading=0 show1=0 show2=0 distance=0 topmost=0
e2e_start "$dir"
e2e_probe window 60000 0,$WIN_TOP,$W,$H >/dev/null

COVER_PID=
# The other window at the desktop rectangle L,T,R,B; it makes itself the active window.
cover_open() {
  "$HARNESS" --display "$DISPLAY" "$COVER_EXE" open "$1" >/dev/null 2>&1 &
  COVER_PID=$!
  "$HARNESS" --display "$DISPLAY" "$COVER_EXE" active 20000 | tr -d '\r'
}
cover_close() {
  "$HARNESS" --display "$DISPLAY" "$COVER_EXE" close 20000 >/dev/null
  wait "$COVER_PID" 2>/dev/null
  COVER_PID=
}

# How many columns within 60 pixels of window x $1 hold a body's worth of drawn pixels in $SHOT.
drawn_columns_near() {
  convert "$SHOT" -crop 121x${WIN_H}+$(($1 - 60))+0 +repage "$SCRATCH/near.png"
  drawn_profile "$SCRATCH/near.png" 8 columns | wc -l
}

find_character 60 || { echo "FAIL: the character never showed"; FAILURES=$((FAILURES + 1)); e2e_finish; }
parked=0
if open_menu_on_character; then
  move_to $((MX + 100)) "$MY"
  sleep 0.5
  xdotool mouseup 3
  await 30 character_near $RIGHT_END 40 && parked=1
fi
e2e_expect "the character stands at the right end of its walk" "$parked" "1"
((parked)) || e2e_finish
sleep 1
shot
read -r CX CY left right top bottom <<<"$(locate)"
echo "character at $CX,$CY, box $left..$right x $top..$bottom"

# --- The other window over the character: its presses are its own.
cover_l=$((left - 30))
cover_r=$((right + 30 < W ? right + 30 : W))
cover_t=$((top - 30 > 0 ? top - 30 : 0))
e2e_expect "the covering window is active" \
  "$(e2e_get active "$(cover_open $cover_l,$((WIN_TOP + cover_t)),$cover_r,$H)")" "1"
await 5 pixel_is "$CX" "$CY" "$COVER"
e2e_expect "the other window covers the character" "$(rgb "$CX" "$CY")" "$COVER"

move_to "$CX" "$CY"
xdotool mousedown 3
sleep 1.5
shot
e2e_expect "right press on the other window: no menu" "$(count_colour "$RING")" "0"
xdotool mouseup 3
sleep 0.3

move_to "$CX" "$CY"
xdotool mousedown 1
sleep 0.2
glide_to "$CX" $AWAY_X "$CY"
sleep 1.5
shot
e2e_expect "left press on the other window drags nothing to x $AWAY_X" "$(drawn_columns_near $AWAY_X)" "0"
xdotool mouseup 1
sleep 0.3
cover_close

# --- The same presses with the other window gone pick the character.
still=0
await 5 character_near $RIGHT_END 40 && still=1
e2e_expect "the character still stands at the right end ($CX)" "$still" "1"
move_to "$CX" "$CY"
xdotool mousedown 3
opened=0
await 3 pixel_is $((CX - 55)) $((CY - 100)) "$RING" && opened=1
e2e_expect "right press on the uncovered character opens the menu" "$opened" "1"
# Released at the press point: over no button, so no order.
xdotool mouseup 3
await 3 no_menu
e2e_expect "menu closed on release" "$(count_colour "$RING")" "0"

move_to "$CX" "$CY"
xdotool mousedown 1
sleep 0.2
glide_to "$CX" $AWAY_X "$CY"
dragged=0
await 3 character_near $AWAY_X && dragged=1
e2e_expect "left press on the uncovered character drags it to x $AWAY_X" "$dragged" "1"
xdotool mouseup 1

# --- Frames keep coming while another window, away from the character, is the active one: the
# character moves on the screenshots.
e2e_expect "the other window is active" "$(e2e_get active "$(cover_open 0,0,200,100)")" "1"
sleep 1
shot
cp "$SHOT" "$SCRATCH/inactive-first.png"
moved=0
for _ in $(seq 1 20); do
  sleep 0.25
  shot
  (($(compare -metric AE "$SCRATCH/inactive-first.png" "$SHOT" null: 2>&1) > 0)) && moved=1 && break
done
e2e_expect "frames keep coming while the mascot is inactive" "$moved" "1"
cover_close

e2e_probe command 5 >/dev/null
e2e_wait_exit 30
e2e_expect "exit code" "$APP_STATUS" "0"
e2e_finish
