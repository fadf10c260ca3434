// The tray icon record, the tray menu and TrayWindowHook. The hook runs on the main thread
// inside the kit's message pump; a message box or the popup menu opened here is modal, so no
// frame is drawn until it closes.
#include "app/Tray.h"

#include <shellapi.h>
#include <shlwapi.h>

// The community page: one address, compiled in. A placeholder until the project has its own page.
#define TOVALUNA_COMMUNITY_PAGE_URL "https://example.org/tovaluna/"

// Two notice lines: what this program is and where its makers can be reached.
const char AboutText[] =
    "このソフトウェアは有志が制作した非公式のファンメイド作品です。\n"
    "不具合のご報告やお問い合わせは開発コミュニティ（" TOVALUNA_COMMUNITY_PAGE_URL "）までお寄せください。";
const char kCommunityPageUrl[] = TOVALUNA_COMMUNITY_PAGE_URL;
const char kSettingsProgram[] = "設定.exe";

// The icon record is the full structure of 64-bit Windows.
static_assert(sizeof(NOTIFYICONDATAA) == 528, "NOTIFYICONDATAA must have its full size");

namespace {

const char kTrayTip[] = "デスクトップマスコット";
const char kSettingsMissing[] = "設定.exeが本ソフトと同フォルダにありません。";
const char kSettingsNotStarted[] = "設定.exeを起動できませんでした。";
const char kExternalAppFailedCaption[] = "外部アプリケーションの起動に失敗しました。";
const char kSoftwareInfoCaption[] = "ソフトウェア情報";

struct MenuEntry {
    UINT id;
    const char* text;
};
const MenuEntry kMenuEntries[] = {
    {TrayCommand_ToggleTopmost, "最前面表示 ON/OFF"},
    {TrayCommand_Settings, "設定"},
    {TrayCommand_SoftwareInfo, "ソフトウェア情報"},
    {TrayCommand_Community, "開発コミュニティ"},
    {TrayCommand_Exit, "終了"},
};

AppState* g_app = nullptr;

void start_settings_program(AppState& app) {
    if (!PathFileExistsA(kSettingsProgram)) {
        MessageBoxA(nullptr, kSettingsMissing, kExternalAppFailedCaption, MB_OK);
        return;
    }
    HINSTANCE started = ShellExecuteA(nullptr, "open", kSettingsProgram, nullptr, nullptr, SW_SHOWNORMAL);
    // Only quit once the settings program runs, or the mascot would vanish with nothing in its
    // place.
    if ((INT_PTR)started <= 32) {
        MessageBoxA(nullptr, kSettingsNotStarted, kExternalAppFailedCaption, MB_OK);
        return;
    }
    if (!app.quitRequested) app.quitRequested = 1;
}

void run_command(AppState& app, HWND window, UINT id) {
    switch (id) {
        case TrayCommand_ToggleTopmost:
            if (!app.topmostToggleRequested) app.topmostToggleRequested = 1;
            break;
        case TrayCommand_Settings:
            start_settings_program(app);
            break;
        case TrayCommand_SoftwareInfo:
            MessageBoxA(nullptr, AboutText, kSoftwareInfoCaption, MB_OK);
            break;
        case TrayCommand_Community:
            ShellExecuteA(window, "open", kCommunityPageUrl, nullptr, nullptr, SW_SHOWNORMAL);
            break;
        case TrayCommand_Exit:
            if (!app.quitRequested) app.quitRequested = 1;
            break;
        default:
            break;
    }
}

}  // namespace

void SetTrayState(AppState* app) {
    g_app = app;
}

int CreateTrayMenu(AppState& app) {
    app.trayMenu = CreatePopupMenu();
    for (const MenuEntry& entry : kMenuEntries) AppendMenuA(app.trayMenu, 0, entry.id, entry.text);
    return 0;
}

void AddTrayIcon(AppState& app, HINSTANCE instance, HWND window) {
    NOTIFYICONDATAA& icon = app.trayIcon;
    icon = NOTIFYICONDATAA{};
    icon.cbSize = sizeof(NOTIFYICONDATAA);
    icon.hWnd = window;
    icon.uID = kTrayIconId;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = kTrayCallbackMessage;
    icon.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kTrayIconResource));
    lstrcpynA(icon.szTip, kTrayTip, (int)sizeof(icon.szTip));
    Shell_NotifyIconA(NIM_ADD, &icon);
}

void RemoveTrayIconAndMenu(AppState& app) {
    Shell_NotifyIconA(NIM_DELETE, &app.trayIcon);
    DestroyMenu(app.trayMenu);
    app.trayMenu = nullptr;
}

LRESULT TrayWindowHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!g_app) return 0;
    AppState& app = *g_app;
    if (message == WM_COMMAND) {
        run_command(app, window, LOWORD(wParam));
    } else if (message == kTrayCallbackMessage && wParam == kTrayIconId && lParam == WM_RBUTTONUP) {
        POINT cursor = {};
        GetCursorPos(&cursor);
        SetForegroundWindow(window);
        TrackPopupMenu(app.trayMenu, 0, cursor.x, cursor.y, 0, window, nullptr);
    }
    return 0;
}
