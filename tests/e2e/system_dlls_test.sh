#!/usr/bin/env bash
# Every Windows executable we build needs only DLLs that a bare Windows has: the runtime is static.
#   system_dlls_test.sh <windows-build-folder>
set -euo pipefail
build=$1
allowed='^(kernel32|user32|gdi32|shell32|ole32|oleaut32|advapi32|msvcrt|winmm|dwmapi|windowscodecs|comctl32|comdlg32|shlwapi|imm32|version|ws2_32|bcrypt|d3dcompiler_47|ucrtbase|api-ms-win-.*)\.dll$'
# Without the tool the loop below would see no DLL at all and pass.
command -v x86_64-w64-mingw32-objdump >/dev/null || { echo "FAIL: x86_64-w64-mingw32-objdump is missing"; exit 1; }
mapfile -t exes < <(find "$build" -name '*.exe' -not -path '*/CMakeFiles/*')
((${#exes[@]})) || { echo "no executables under $build"; exit 1; }
bad=0
for exe in "${exes[@]}"; do
  while read -r dll; do
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
      echo "FAIL: $exe needs $dll"; bad=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done
((bad == 0)) && echo "ok: ${#exes[@]} executables need only system DLLs"
exit $bad
