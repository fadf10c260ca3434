#!/usr/bin/env bash
# A standby order followed by a stall: the real program, one character shown, is sent to the left
# end of its walk through the menu, then to the right end ("右待機"); right after that order the
# program's process is stopped for four seconds (as by a stalled or sleeping machine) and let go
# on. The character must still run on to the right end of its walk and stay there, not land
# beyond it or short of it. On Direct3D 11, then on Direct3D 9 (Direct3D 11 unavailable).
#   stalled_standby_test.sh <windows-build-folder>
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_init "$1"
[ -d "$(dirname "$APP_EXE")/media" ] || e2e_unavailable "the generated media are missing"
command -v pgrep >/dev/null || e2e_unavailable "pgrep is missing"
command -v identify >/dev/null || e2e_unavailable "identify is missing"

source "$(dirname "${BASH_SOURCE[0]}")/screen_lib.sh"
STALL_SECONDS=4

# The compositing manager lets the desktop show through the window, so everything that is not the
# desktop grey has been drawn.
e2e_display ${W}x${H}x24 compositor
left_end=$WALK_END_PIXEL
right_end=$((W - WALK_END_PIXEL))

# A right press at window point (x, y); once the menu's top ring shows, the cursor goes to the
# button "right" or "left" of the press point and the button is released there. Whether the menu
# opened (without it the button is released where it was pressed).
menu_order() {
  local x=$1 y=$2 dx=100 ring_x=$(($1 - 55))
  [ "$3" = left ] && dx=-100
  # The top ring is looked at on the side of its button that lies inside the window.
  ((x < W / 2)) && ring_x=$((x + 55))
  move_to "$x" "$y"
  xdotool mousedown 3
  if ! await 2 pixel_is "$ring_x" $((y - 100)) "$RING"; then
    xdotool mouseup 3
    return 1
  fi
  move_to $((x + dx)) "$y"
  sleep 0.2
  xdotool mouseup 3
  return 0
}


# The Linux process of the running program: the Wine process that the harness started.
program_process() {
  pgrep -P "$APP_PID" | head -n 1
}

# One run of the program on back-end $1: the two orders, the stall, and where the character ends.
standby_after_stall() {
  local backend=$1 at_left=0 ordered=0 arrived=0 stays=0 attempt pid
  if ! find_character 60; then
    e2e_expect "$backend: the character shows" 0 1
    return
  fi
  # To the left end first, so that the run to the right end is long; the character walks on its
  # own, so a press that misses it is tried again.
  for attempt in 1 2 3 4 5; do
    find_character 10 || break
    menu_order "$CX" "$CY" left || continue
    await 30 character_near $left_end 40 && at_left=1 && break
  done
  e2e_expect "$backend: left standby reaches the left end" "$at_left" 1
  ((at_left)) || return
  sleep 0.5
  # The right standby, and at once the stall.
  for attempt in 1 2 3; do
    find_character 5 || break
    menu_order "$CX" "$CY" right && ordered=1 && break
  done
  e2e_expect "$backend: the menu opens on the character" "$ordered" 1
  ((ordered)) || return
  pid=$(program_process)
  e2e_expect "$backend: the program's process is found" "$((${pid:-0} > 0))" 1
  [ -n "$pid" ] || return
  kill -STOP "$pid"
  sleep $STALL_SECONDS
  kill -CONT "$pid"

  await 20 character_near $right_end 40 && arrived=1
  e2e_expect "$backend: after the stall the character reaches the right end (x $right_end, at ${CX:-?})" \
    "$arrived" 1
  sleep 1.5
  shot
  character_near $right_end 40 && stays=1
  e2e_expect "$backend: and stays there (${CX:-?})" "$stays" 1
}

for backend in d3d11 d3d9; do
  echo "--- $backend"
  [ $backend = d3d9 ] && export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}d3d11=d"
  dir=$(e2e_workdir)
  # The first character alone, as close as the camera comes, and no loading screen.
  e2e_settings "$dir/option.data" loading=0 show1=0 show2=0 distance=0
  e2e_start "$dir"
  e2e_probe window 60000 0,$WIN_TOP,$W,$H >/dev/null
  standby_after_stall $backend
  e2e_probe command 5 >/dev/null
  e2e_wait_exit 30
  e2e_expect "$backend: exit code" "$APP_STATUS" 0
done
e2e_finish
