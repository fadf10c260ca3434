// Loading a library of the system: from the system folder only, never from the program's folder
// or the current one, where a planted copy of the same name would otherwise be found first.
#pragma once

#include <windows.h>

// The library `name` (a bare file name such as L"d3d11.dll") from the system folder, or null.
HMODULE kit_load_system_library(const wchar_t* name);
