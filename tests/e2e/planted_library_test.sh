#!/usr/bin/env bash
# Copies of d3d11.dll and d3d9.dll planted beside the program are never loaded: the program takes
# its system libraries from the system folder only. The load order is set to prefer a copy found
# on the search path, as Windows does for these libraries; a control load by bare name from the
# same folder shows that the planted copy would be picked up by a careless load.
#   planted_library_test.sh <windows-build-folder>
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_init "$1"
planted=$BUILD/tests/e2e/planted
for f in "$planted/d3d11.dll" "$planted/d3d9.dll"; do
  [ -f "$f" ] || e2e_unavailable "$f is not built"
done
e2e_display 1920x1080x24
dir=$(e2e_workdir)
e2e_settings "$dir/option.data"
cp "$planted/d3d11.dll" "$planted/d3d9.dll" "$dir/"
export WINEDLLOVERRIDES="d3d11,d3d9=n,b"

e2e_start "$dir"
e2e_expect "the program's window opens" "$(e2e_get found "$(e2e_probe window 60000)")" "1"
sleep 2
e2e_expect "the planted copies were left alone" "$([ -e "$dir/planted-library-loaded" ] && echo loaded || echo untouched)" "untouched"
e2e_expect "Direct3D 11 came from the system" "$(grep -c 'd3d11.dll could not be loaded' "$dir/kit.log" 2>/dev/null)" "0"
e2e_end_display

e2e_display 1920x1080x24
cp "$PROBE_EXE" "$dir/tovaluna_probe.exe"
out=$("$HARNESS" --display "$DISPLAY" --cwd "$dir" "$dir/tovaluna_probe.exe" load-by-name d3d11.dll | tr -d '\r')
e2e_expect "a bare-name load finds the planted copy" "$(e2e_get loaded "$out")$([ -e "$dir/planted-library-loaded" ] && echo +marker)" "1+marker"
e2e_finish
