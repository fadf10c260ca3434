#!/usr/bin/env bash
# Makes docs/screenshot.png from the real program: Tovaluna.exe with its generated media/ in a
# fresh folder, started with the settings of a first run on a private 1920 x 1080 display with a
# compositing manager, pictured once the characters stand. The picture is the window: the bottom
# 540 rows of the screen, where its see-through pixels show the (grey) desktop.
#   scripts/screenshot.sh [seconds before the picture, default 25]
source "$(dirname "${BASH_SOURCE[0]}")/docs-lib.sh"
seconds=${1:-25}
docs_prepare Tovaluna.exe
# The settings the program writes on its first run (all three shown, loading screen, topmost).
printf '\x03\0\0\0\0\0\0\0\x01\x01\x01\0\x01\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\0\0' > "$RUNDIR/option.data"
"$TOP/scripts/wine-run.sh" --compositor --screen 1920x1080x24 --cwd "$RUNDIR" \
  --screenshot-after "$seconds" "$RUNDIR/screen.png" "$RUNDIR/Tovaluna.exe"
convert "$RUNDIR/screen.png" -crop 1920x540+0+540 +repage "$TOP/docs/screenshot.png"
echo "screenshot: $TOP/docs/screenshot.png"
