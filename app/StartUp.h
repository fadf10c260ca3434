// The preparation before the kit starts: the window title, the monitor list, option.data (or the
// first-run hint and the default file), the display, the screen size (the display's width by
// 9/32 of it) and the kit's window options for a transparent pop-up tool window on the bottom
// edge of the chosen monitor.
#pragma once

#include <windows.h>

#include <vector>

#include "app/AppState.h"

extern const char kWindowTitle[];  // "Tovaluna ファンメイド ver2.3.0"

// The monitor rectangles in enumeration order, with room for as many as the system reported.
struct MonitorRectList {
    std::vector<RECT> rects;  // sized to the room; the first `count` are filled
    int count = 0;
};

// EnumDisplayMonitors callback; `data` is the MonitorRectList. Appends the rectangle. When the
// list is full (more monitors than were reported a moment before) it stops the enumeration.
BOOL CALLBACK CollectMonitorRect(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM data);

// The monitor index the window goes on: a valid index into the enumerated list, else 0.
int ChooseMonitorIndex(int settingIndex, int enumeratedCount);

// Screen height for a display `width` pixels wide: 9/32 of it, truncated.
int ScreenHeightForWidth(int width);

// The window's size and place on a monitor (its desktop rectangle) whose display is
// displayWidth x displayHeight: as wide as the display and 9/32 of that high, its left edge on the
// monitor's left edge and its bottom edge on the display's bottom edge.
void PlaceWindowOnMonitor(const RECT& monitor, int displayWidth, int displayHeight, WindowPlacement* placement);

// Fills app.placement (x, y, screenWidth, screenHeight) and app.settings and sets the kit's
// start-up options. 0, or -1 when the kit refuses windowed mode (the user has been told).
int LoadSettingsAndPrepareWindow(AppState& app);
