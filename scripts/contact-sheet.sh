#!/usr/bin/env bash
# Makes docs/contact-sheet.png: every character in every animation (rows 0-10) at four times,
# with the props where the program draws them, drawn under Wine by the program's own kit and model
# drawing (contactsheet.exe, built beside Tovaluna.exe) from the generated media/.
#   scripts/contact-sheet.sh [times per animation, default 4]
# WINEDLLOVERRIDES=d3d11=d draws it on Direct3D 9 instead of Direct3D 11.
source "$(dirname "${BASH_SOURCE[0]}")/docs-lib.sh"
times=${1:-4}
docs_prepare contactsheet.exe
"$TOP/scripts/wine-run.sh" --screen 1920x1080x24 --cwd "$RUNDIR" "$RUNDIR/contactsheet.exe" sheet.bmp "$times"
# A palette of 256 colours keeps the picture small; the flat background and toon bands lose nothing.
convert "$RUNDIR/sheet.bmp" -strip -colors 256 "PNG8:$TOP/docs/contact-sheet.png"
echo "contact-sheet: $TOP/docs/contact-sheet.png"
