#!/usr/bin/env bash
# Builds Tovaluna.exe and starts it under Wine: on your display when there is one, else on a private
# virtual display, leaving a screenshot in build/run/screenshot.png when it ends.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOVALUNA_BUILD_DIR:-$top/build}
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh" "$build" >/dev/null
rundir=$build/run
mkdir -p "$rundir"
cp "$build/windows/app/Tovaluna.exe" "$rundir/"
rm -rf "$rundir/media"
[ -d "$build/windows/app/media" ] && cp -r "$build/windows/app/media" "$rundir/"
if [ -n "${DISPLAY:-}" ]; then
  exec "$top/scripts/wine-run.sh" --display "$DISPLAY" --cwd "$rundir" "$rundir/Tovaluna.exe"
fi
# No display: run on a private one for a while and keep a picture of it. Nobody can close the
# first-run hint there, so start from the settings the program itself writes on its first run.
[ -f "$rundir/option.data" ] || printf '\x03\0\0\0\0\0\0\0\x01\x01\x01\0\x01\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\0\0' > "$rundir/option.data"
exec "$top/scripts/wine-run.sh" --compositor --screen 1920x1080x24 --cwd "$rundir" \
  --screenshot-after "${TOVALUNA_RUN_SECONDS:-20}" "$rundir/screenshot.png" "$rundir/Tovaluna.exe"
