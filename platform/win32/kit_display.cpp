// The display list: monitors in EnumDisplayMonitors order (the order the application's own
// monitor list has, so one index names the same monitor in both), and the selected display.
#include <windows.h>

#include "platform/core/kit_log.h"
#include "platform/win32/kit_window.h"

namespace {

// Sizes must be physical pixels for every monitor, and the application enumerates monitors before
// the kit starts, so the process becomes DPI-aware before anything else runs.
typedef BOOL(WINAPI* SetDpiAwarenessContextFn)(HANDLE context);

bool make_process_dpi_aware() {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto setContext = user32 ? reinterpret_cast<SetDpiAwarenessContextFn>(reinterpret_cast<void*>(
                                   GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                             : nullptr;
    // -4: per-monitor aware, version 2.
    if (setContext && setContext(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)))) return true;
    return SetProcessDPIAware() != FALSE;
}

const bool g_dpiAware = make_process_dpi_aware();

const int kMaxDisplays = 32;

struct DisplayList {
    KitDisplayInfo displays[kMaxDisplays];
    int count;
};

BOOL CALLBACK collect_display(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    DisplayList* list = reinterpret_cast<DisplayList*>(data);
    if (list->count >= kMaxDisplays) return FALSE;
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    KitDisplayInfo& d = list->displays[list->count++];
    d.left = info.rcMonitor.left;
    d.top = info.rcMonitor.top;
    d.width = info.rcMonitor.right - info.rcMonitor.left;
    d.height = info.rcMonitor.bottom - info.rcMonitor.top;
    d.isPrimary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    return TRUE;
}

// Monitors come and go, so the list is read afresh each time.
void read_displays(DisplayList* list) {
    list->count = 0;
    EnumDisplayMonitors(nullptr, nullptr, collect_display, reinterpret_cast<LPARAM>(list));
}

int g_selected = 0;

}  // namespace

int kit_get_display_count(void) {
    (void)g_dpiAware;
    DisplayList list;
    read_displays(&list);
    return list.count;
}

int kit_select_display(int displayIndex) {
    if (displayIndex < 0 || displayIndex >= kit_get_display_count()) {
        kit_log_printf("kit_select_display Error : display %d does not exist", displayIndex);
        return -1;
    }
    g_selected = displayIndex;
    return 0;
}

int kit_get_selected_display(void) {
    return g_selected;
}

int kit_get_display_info(int displayIndex, KitDisplayInfo* out) {
    if (!out) return -1;
    DisplayList list;
    read_displays(&list);
    if (displayIndex < 0 || displayIndex >= list.count) return -1;
    *out = list.displays[displayIndex];
    return 0;
}
