#!/usr/bin/env bash
# Makes docs/screenshot.png from the real program: Tovaluna.exe with its generated media/ in a
# fresh folder, started with the settings of a first run on a private 1920 x 1080 display with a
# compositing manager, pictured once the characters stand. The picture is the window: the bottom
# 540 rows of the screen, where its see-through pixels show the (grey) desktop.
#   scripts/screenshot.sh [seconds before the picture, default 25]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOVALUNA_BUILD_DIR:-$top/build}
seconds=${1:-25}
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh" "$build" >/dev/null
app=$build/windows/app
[ -d "$app/media" ] || { echo "screenshot: $app/media is missing (the asset generator did not run)" >&2; exit 1; }

rundir=$(mktemp -d "${TMPDIR:-/tmp}/tovaluna-shot.XXXXXX")
trap 'rm -rf "$rundir"' EXIT
cp "$app/Tovaluna.exe" "$rundir/"
cp -r "$app/media" "$rundir/"
# The settings the program writes on its first run (all three shown, loading screen, topmost).
printf '\x03\0\0\0\0\0\0\0\x01\x01\x01\0\x01\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\0\0' > "$rundir/option.data"
"$top/scripts/wine-run.sh" --compositor --screen 1920x1080x24 --cwd "$rundir" \
  --screenshot-after "$seconds" "$rundir/screen.png" "$rundir/Tovaluna.exe"
mkdir -p "$top/docs"
convert "$rundir/screen.png" -crop 1920x540+0+540 +repage "$top/docs/screenshot.png"
echo "screenshot: $top/docs/screenshot.png"
