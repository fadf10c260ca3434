// The kit's main window and its start: the options recorded before kit_startup (title, display,
// screen mode, window mode and style, layered transparency, position, message hook), the start and
// end of the kit, the message pump, the display list and the mouse.
// Narrow texts are in the process code page (932 for this program).
#pragma once

#include <windows.h>

#include "platform/core/kit_types.h"

// Called first for every message of the main window, on the main thread inside the pump. A result
// of 0 lets the kit process the message its own way; any other result is returned from the window
// procedure at once.
typedef LRESULT (*KitWindowMessageHook)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// One display in EnumDisplayMonitors order. Sizes are physical pixels (the process is made
// DPI-aware before anything runs, so these match what EnumDisplayMonitors reports).
struct KitDisplayInfo {
    int left, top;              // desktop position of the monitor
    int width, height;          // the monitor's desktop size
    int isPrimary;
};

// ---- options, recorded until the window exists ----------------------------------------------
int kit_set_window_title(const char* title);
int kit_get_display_count(void);
// Chooses the display the window opens on; -1 when the index is not in the list.
int kit_select_display(int displayIndex);
int kit_get_selected_display(void);
int kit_get_display_info(int displayIndex, KitDisplayInfo* out);
// Screen (back buffer and window client) size, colour depth (16, 24 or 32; drawing is always
// 32-bit) and the refresh rate that paces kit_flip_screen (0: no pacing). Only before the start.
int kit_set_screen_mode(int width, int height, int colorBits, int refreshRate);
void kit_get_screen_mode(int* width, int* height, int* colorBits, int* refreshRate);
// 1 = windowed (0 on success). Full screen is refused (non-zero): the kit only runs windowed.
int kit_change_window_mode(int windowed);
// On: every present copies the back buffer into a layered window, and pixels of the transparent
// colour become fully transparent.
int kit_use_transparent_window(int on);
int kit_get_transparent_window(void);
int kit_set_transparent_color(int r, int g, int b);
KitColor kit_get_transparent_color(void);
// On: the pump never waits while the main window is inactive. Off (the default): it waits there.
int kit_set_run_when_inactive(int on);
// 0: a captioned window (the default); 4: a pop-up with a system menu as a tool window: no frame,
// no title bar, no taskbar button. Other values are refused.
int kit_set_window_style(int style);
// Initial position of the window (its top-left corner on the desktop). Without it, the window is
// centred on the selected display.
int kit_set_main_window_position(int x, int y);
int kit_set_window_message_hook(KitWindowMessageHook hook);

// ---- start and end --------------------------------------------------------------------------
// Creates the window and the Direct3D device (11 first, else 9) and starts the model system.
// 0, or -1 when the kit did not start (everything made so far is released again).
int kit_startup(void);
// Ends the model system, releases the graphics, stops the loader threads, destroys the window.
int kit_shutdown(void);
int kit_is_started(void);
HWND kit_get_main_window(void);

// Dispatches every waiting message (the hook runs here) and the jobs that loader threads handed
// to the main thread. 0 while the program may go on; non-zero once the window was closed,
// WM_QUIT arrived or the kit is not started.
int kit_pump_messages(void);
// Returns at once when the kit runs while inactive; otherwise pumps until the window is active.
void kit_wait_while_inactive(void);

// ---- mouse ----------------------------------------------------------------------------------
enum {
    KIT_MOUSE_LEFT = 1,
    KIT_MOUSE_RIGHT = 2,
    KIT_MOUSE_MIDDLE = 4,
};
// Buttons held now (physical state, honouring swapped buttons): bit 0 left, 1 right, 2 middle.
int kit_get_mouse_buttons(void);
// Cursor position in client coordinates of the main window (desktop coordinates before the start).
int kit_get_mouse_position(int* x, int* y);
// 1 when the top-level window under the cursor is the main window, else 0 (also before the start).
int kit_mouse_over_main_window(void);
