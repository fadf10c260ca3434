// The notification-area icon, its popup menu of five commands, and the window hook through which
// the icon's clicks and the menu's commands arrive. The hook only sets the request flags of the
// AppState, shows message boxes or starts other programs; the frame loop acts on the flags.
#pragma once

#include <windows.h>

#include "app/AppState.h"

// Menu command ids.
enum {
    TrayCommand_ToggleTopmost = 1,
    TrayCommand_Settings = 2,
    TrayCommand_SoftwareInfo = 3,
    TrayCommand_Community = 4,
    TrayCommand_Exit = 5,
};

const UINT kTrayCallbackMessage = WM_APP + 1;  // 0x8001
const UINT kTrayIconId = 0x401;
const int kTrayIconResource = 101;

extern const char AboutText[];           // the software information box's text
extern const char kCommunityPageUrl[];   // opened by the community command
extern const char kSettingsProgram[];    // "設定.exe", in the working folder

// The state the hook works on. Set before the hook is installed.
void SetTrayState(AppState* app);

// Creates the popup menu with its five entries and keeps it in app.trayMenu. 0.
int CreateTrayMenu(AppState& app);
// Fills app.trayIcon for `window` and adds the icon (the result is not tested).
void AddTrayIcon(AppState& app, HINSTANCE instance, HWND window);
// Removes the icon and destroys the menu (shut-down).
void RemoveTrayIconAndMenu(AppState& app);

// The kit's window message hook: never reports a message as handled (always 0).
LRESULT TrayWindowHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
