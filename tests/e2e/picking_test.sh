#!/usr/bin/env bash
# Picking with the mouse on the running program, one character shown: a right press on empty
# space opens nothing; a right press on the character opens the four buttons with their labels,
# the button under the cursor lights up, and releasing on "右待機" sends the character to the
# right end of its walk; a left drag then carries it to the cursor's x, where it stays after the
# release, and a right press there opens the menu cut by the window's left edge, whose buttons are
# checked as far as they lie in the window and whose top label is measured in a crop that edge cuts.
# The character is found on screenshots; it walks on its own, so a press that misses it is tried
# again.
#   picking_test.sh <windows-build-folder>
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_init "$1"
for tool in identify compare; do
  command -v "$tool" >/dev/null || e2e_unavailable "$tool is missing"
done

source "$(dirname "${BASH_SOURCE[0]}")/screen_lib.sh"
RING_HOVER='100,150,100'
INNER='50,50,50'

# The compositing manager lets the desktop show through the window, so everything that is not the
# desktop grey has been drawn.
e2e_display ${W}x${H}x24 compositor
dir=$(e2e_workdir)
# The first character alone, as close as the camera comes, and no loading screen.
e2e_settings "$dir/option.data" loading=0 show1=0 show2=0 distance=0
e2e_start "$dir"
e2e_probe window 60000 0,$WIN_TOP,$W,$H >/dev/null

find_character 60 || { echo "FAIL: the character never showed"; FAILURES=$((FAILURES + 1)); e2e_finish; }
echo "character at $CX,$CY"

# The four buttons around MX MY: top, right, bottom, left; 100 pixels from the press point, radius
# 60 with a dark inner disc of radius 50, and each label's left edge where it is drawn from. Parts
# of buttons outside the window are not looked at. The labels measured in a crop cut by the window's
# edge are added to CUT_LABELS.
check_buttons() {
  local names=(top right bottom left) dxs=(0 100 0 -100) dys=(-100 0 100 0) label_dx=(-33 -24 -50 -24)
  local b bx by ring p x y crop_x crop_y lw lh lx ly
  for b in 0 1 2 3; do
    bx=$((MX + dxs[b]))
    by=$((MY + dys[b]))
    ring=
    for p in "$((bx - 55)) $by" "$((bx + 55)) $by" "$bx $((by - 55))" "$bx $((by + 55))"; do
      read -r x y <<<"$p"
      ((x >= 0 && x < W && y >= 0 && y < WIN_H)) || continue
      ring+="$(rgb "$x" "$y") "
    done
    if [ -z "$ring" ]; then
      echo "${names[b]} button: outside the window"
      continue
    fi
    e2e_expect "${names[b]} button: ring colour" "$(tr ' ' '\n' <<<"$ring" | sort -u | xargs)" "$RING"
    if ((bx - 40 >= 0 && by + 25 < WIN_H)); then
      e2e_expect "${names[b]} button: inner disc" "$(rgb $((bx - 40)) $((by + 25)))" "$INNER"
    fi
    # A menu opened near an edge of the window draws part of a button outside it; a label not
    # wholly inside the picture can't be measured.
    if ((bx + label_dx[b] < 0 || bx - label_dx[b] > W || by - 8 < 0 || by + 8 > WIN_H)); then
      echo "${names[b]} label: outside the window, not measured"
      continue
    fi
    # The label: white text inside the inner disc, starting at its drawing position. Near the
    # screen's left edge (or the window's top) the crop is cut to the picture, so its offsets
    # count from where the cut crop starts, not from the button's corner.
    crop_x=$((bx - 50 < 0 ? 0 : bx - 50))
    crop_y=$((by - 30 < 0 ? 0 : by - 30))
    convert "$SHOT" -crop 100x60+$((bx - 50))+$((by - 30)) +repage -alpha off \
      -fuzz 10% -fill black +opaque white -trim -format '%w %h %X %Y' info: >"$SCRATCH/label.txt" 2>/dev/null
    read -r lw lh lx ly <"$SCRATCH/label.txt"
    lx=$((${lx:-0} + crop_x - bx))
    ly=$((${ly:-0} + crop_y - by))
    echo "${names[b]} label: ${lw}x${lh} at $lx,$ly from the button centre"
    ((crop_x != bx - 50 || crop_y != by - 30)) && CUT_LABELS+=" ${names[b]}"
    e2e_expect "${names[b]} label starts at its place" \
      "$((lw > 8 && lh > 5 && $(abs $((lx - label_dx[b]))) <= 3 && ly >= -8 && ly <= 0))" "1"
    e2e_expect "${names[b]} label width fits its text" "$((lw >= -label_dx[b] && lw <= -2 * label_dx[b] + 4))" "1"
  done
}

# --- A right press on empty space opens no menu.
if ((CX < W / 2)); then empty_x=$((W - 150)); else empty_x=150; fi
move_to $empty_x "$CY"
xdotool mousedown 3
sleep 1
shot
e2e_expect "right press on empty space: no menu drawn" "$(count_colour "$RING")" "0"
xdotool mouseup 3
sleep 0.3

# --- A right press on the character opens the menu around the press point. The character may
# walk out from under the cursor between the picture and the press; then nothing opens and the
# press is tried again.
opened=0
open_menu_on_character && opened=1
e2e_expect "right press on the character opens the menu" "$opened" "1"

if ((opened)); then
  check_buttons

  # "右待機" and "左待機": the same text but for the first character, so the right and left
  # labels match pixel for pixel from their second character on and differ in the first.
  if ((MX - 124 >= 0 && MX + 124 <= W)); then
    for side in right left; do
      [ $side = right ] && bx=$((MX + 100)) || bx=$((MX - 100))
      convert "$SHOT" -crop 48x18+$((bx - 24))+$((MY - 8)) +repage "$SCRATCH/label-$side.png"
    done
    glyphs() {
      convert "$SCRATCH/label-right.png" -crop "$1" +repage "$SCRATCH/a.png"
      convert "$SCRATCH/label-left.png" -crop "$1" +repage "$SCRATCH/b.png"
      compare -metric AE "$SCRATCH/a.png" "$SCRATCH/b.png" null: 2>&1
    }
    e2e_expect "standby labels differ in their first character" "$(($(glyphs 15x18+0+0) > 0))" "1"
    e2e_expect "standby labels share the rest" "$(glyphs 32x18+16+0)" "0"
  fi

  # The button under the cursor lights up; the others keep their colour.
  move_to $((MX + 100)) "$MY"
  await 3 pixel_is $((MX + 100)) $((MY - 55)) "$RING_HOVER"
  e2e_expect "hovered right button lights up" "$(rgb $((MX + 100)) $((MY - 55)))" "$RING_HOVER"
  e2e_expect "top button stays dark" "$(rgb $((MX - 55)) $((MY - 100)))" "$RING"

  # Released over "右待機": the menu goes and the character heads for the right end of its walk.
  xdotool mouseup 3
  await 3 no_menu
  e2e_expect "menu closed on release" "$(count_colour "$RING")" "0"
  # It runs, then walks, and stays there in an activity without end.
  right_end=$((W - WALK_END_PIXEL))
  arrived=0
  await 30 character_near $right_end 40 && arrived=1
  e2e_expect "right standby: the character reaches the right end (x $right_end)" "$arrived" "1"
  sleep 1.5
  shot
  character_near $right_end 40
  e2e_expect "and stays there ($CX)" "$(($(abs $((CX - right_end))) <= 40))" "1"
fi

# --- A left drag carries the character along under the cursor's x, past the left end of its
# walk, and the release leaves it there: its walks, biased to the left by the drag, are refused
# beyond the end, so it stays put.
midway_x=400
drop_x=35
dragged=0
for attempt in 1 2 3 4 5; do
  find_character 10 || break
  move_to "$CX" "$CY"
  xdotool mousedown 1
  sleep 0.2
  glide_to "$CX" $midway_x "$CY"
  if await 3 character_near $midway_x; then
    dragged=1
    break
  fi
  xdotool mouseup 1
  sleep 0.5
done
e2e_expect "left drag carries the character under the cursor's x ($CX, cursor $midway_x)" "$dragged" "1"
if ((dragged)); then
  glide_to $midway_x $drop_x "$CY"
  await 3 character_near $drop_x
  e2e_expect "dragged past the walk's end under the cursor's x ($CX, cursor $drop_x)" \
    "$(($(abs $((CX - drop_x))) <= 20))" "1"
  xdotool mouseup 1
  sleep 0.3
  shot
  character_near $drop_x
  e2e_expect "released character stays ($CX, dropped at $drop_x)" "$(($(abs $((CX - drop_x))) <= 20))" "1"
  sleep 1.5
  shot
  character_near $drop_x
  e2e_expect "and is still there later ($CX)" "$(($(abs $((CX - drop_x))) <= 20))" "1"

  # The menu opened at the window's left edge: the left button lies outside it, and the press is
  # where the top button's centre falls between x = 33 and 49, so that its label (from 33 left of
  # the centre) lies whole in the window while the edge cuts its crop (50 either side): the label
  # must be where it belongs even though its button is cut. A release on no button gives no order.
  edge_opened=0
  open_menu_on_character 33 49 && edge_opened=1
  e2e_expect "right press on the character at the left edge opens the menu" "$edge_opened" "1"
  if ((edge_opened)); then
    echo "menu at the edge opened at $MX,$MY"
    CUT_LABELS=
    check_buttons
    e2e_expect "top label measured in a crop the window's edge cuts (cut:${CUT_LABELS:- none})" \
      "$([[ " $CUT_LABELS " == *" top "* ]] && echo 1 || echo 0)" "1"
    xdotool mouseup 3
    await 3 no_menu
    e2e_expect "menu at the edge closed on release" "$(count_colour "$RING")" "0"
  fi
fi

e2e_probe command 5 >/dev/null
e2e_wait_exit 30
e2e_expect "exit code" "$APP_STATUS" "0"
e2e_finish
