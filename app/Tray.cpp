// The tray icon record, the tray menu and TrayWindowHook. The hook runs on the main thread
// inside the kit's message pump; a message box or the popup menu opened here is modal, so no
// frame is drawn until it closes.
#include "app/Tray.h"

#include <shellapi.h>
#include <shlwapi.h>

#include "app/WideText.h"

// The community page: one address, compiled in. A placeholder until the project has its own page.
#define TOVALUNA_COMMUNITY_PAGE_URL "https://example.org/tovaluna/"

// Two notice lines: what this program is and where its makers can be reached.
const char AboutText[] =
    "このソフトウェアは有志が制作した非公式のファンメイド作品です。\n"
    "不具合のご報告やお問い合わせは開発コミュニティ（" TOVALUNA_COMMUNITY_PAGE_URL "）までお寄せください。";
const char kCommunityPageUrl[] = TOVALUNA_COMMUNITY_PAGE_URL;
const char kSettingsProgram[] = "設定.exe";

// The icon record is the full (wide) structure of 64-bit Windows.
static_assert(sizeof(NOTIFYICONDATAW) == 976, "NOTIFYICONDATAW must have its full size");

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
// Sent to every top-level window when the taskbar (re)starts, after a crash of the shell say:
// icons of the old taskbar are gone and must be added again.
UINT g_taskbarCreated = 0;

void start_settings_program(AppState& app) {
    const std::wstring program = WideFromCp932(kSettingsProgram);
    if (!PathFileExistsW(program.c_str())) {
        ShowMessageBox(kSettingsMissing, kExternalAppFailedCaption);
        return;
    }
    HINSTANCE started = ShellExecuteW(nullptr, L"open", program.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Only quit once the settings program runs, or the mascot would vanish with nothing in its
    // place.
    if ((INT_PTR)started <= 32) {
        ShowMessageBox(kSettingsNotStarted, kExternalAppFailedCaption);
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
            ShowMessageBox(AboutText, kSoftwareInfoCaption);
            break;
        case TrayCommand_Community:
            ShellExecuteW(window, L"open", WideFromCp932(kCommunityPageUrl).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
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
    if (!g_taskbarCreated) g_taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
}

int CreateTrayMenu(AppState& app) {
    app.trayMenu = CreatePopupMenu();
    for (const MenuEntry& entry : kMenuEntries)
        AppendMenuW(app.trayMenu, 0, entry.id, WideFromCp932(entry.text).c_str());
    return 0;
}

void AddTrayIcon(AppState& app, HINSTANCE instance, HWND window) {
    NOTIFYICONDATAW& icon = app.trayIcon;
    icon = NOTIFYICONDATAW{};
    icon.cbSize = sizeof(NOTIFYICONDATAW);
    icon.hWnd = window;
    icon.uID = kTrayIconId;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = kTrayCallbackMessage;
    icon.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kTrayIconResource));
    lstrcpynW(icon.szTip, WideFromCp932(kTrayTip).c_str(), (int)(sizeof(icon.szTip) / sizeof(icon.szTip[0])));
    Shell_NotifyIconW(NIM_ADD, &icon);
}

void RemoveTrayIconAndMenu(AppState& app) {
    Shell_NotifyIconW(NIM_DELETE, &app.trayIcon);
    app.trayIcon.cbSize = 0;  // no icon to add again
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
        // Without a message to the window after the menu, a click elsewhere may not close the
        // menu the next time it opens (the platform's documented rule for notification icons).
        PostMessageW(window, WM_NULL, 0, 0);
    } else if (g_taskbarCreated && message == g_taskbarCreated && app.trayIcon.cbSize != 0) {
        // A new taskbar knows no icon of ours: without it the window could not be controlled or
        // closed at all.
        Shell_NotifyIconW(NIM_ADD, &app.trayIcon);
    }
    return 0;
}
