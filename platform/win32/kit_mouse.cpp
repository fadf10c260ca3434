// Mouse input: the buttons held now and the cursor in client coordinates of the main window.
// The buttons are read from the device state, not from window messages: the window is layered,
// so a click on a fully transparent pixel goes to the window below, and the application samples
// once per frame whichever window had the click; kit_mouse_over_main_window tells whether it was
// ours.
#include <windows.h>

#include "platform/win32/kit_window.h"

static bool held(int virtualKey) {
    return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

int kit_get_mouse_buttons(void) {
    // GetAsyncKeyState reports the physical buttons; the user's swap makes the right one primary.
    const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    int buttons = 0;
    if (held(swapped ? VK_RBUTTON : VK_LBUTTON)) buttons |= KIT_MOUSE_LEFT;
    if (held(swapped ? VK_LBUTTON : VK_RBUTTON)) buttons |= KIT_MOUSE_RIGHT;
    if (held(VK_MBUTTON)) buttons |= KIT_MOUSE_MIDDLE;
    return buttons;
}

int kit_get_mouse_position(int* x, int* y) {
    POINT p = {};
    if (!GetCursorPos(&p)) return -1;
    HWND window = kit_get_main_window();
    if (window) ScreenToClient(window, &p);
    if (x) *x = p.x;
    if (y) *y = p.y;
    return 0;
}

int kit_mouse_over_main_window(void) {
    HWND window = kit_get_main_window();
    POINT p = {};
    if (!window || !GetCursorPos(&p)) return 0;
    HWND under = WindowFromPoint(p);
    return under && GetAncestor(under, GA_ROOT) == window ? 1 : 0;
}
