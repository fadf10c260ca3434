// The tray: the menu's entries, the icon record and its removal, and what each message that
// reaches TrayWindowHook does.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "app/Tray.h"
#include "app/WideText.h"
#include "tests/app/box_watcher.h"

namespace {

class Tray : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = CreateWindowExW(0, L"STATIC", L"tray", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, window_);
        SetTrayState(&app_);
    }
    void TearDown() override {
        SetTrayState(nullptr);
        if (app_.trayMenu) DestroyMenu(app_.trayMenu);
        DestroyWindow(window_);
    }
    LRESULT command(UINT id) { return TrayWindowHook(window_, WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    bool icon_present() {
        NOTIFYICONDATAW query = {};
        query.cbSize = sizeof(query);
        query.hWnd = window_;
        query.uID = 0x401;
        query.uFlags = 0;  // changes nothing; succeeds only while the icon exists
        return Shell_NotifyIconW(NIM_MODIFY, &query) != FALSE;
    }
    HWND window_ = nullptr;
    AppState app_;
};

// Runs `body` in a fresh, empty working folder.
template <typename Body>
void in_empty_folder(Body body) {
    char previous[MAX_PATH] = {}, folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    GetTempPathA(MAX_PATH, folder);
    std::string path = std::string(folder) + "tovaluna-tray-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(path.c_str(), nullptr);
    SetCurrentDirectoryA(path.c_str());
    body(path);
    SetCurrentDirectoryA(previous);
    RemoveDirectoryA(path.c_str());
}

// The texts below must read right on a Windows of any code page; the harness runs this suite a
// second time with a code page 1252 locale, and then says so here.
TEST(TrayCodePage, TheHarnessGaveTheCodePageItNamed) {
    const char* expected = std::getenv("TOVALUNA_EXPECT_ACP");
    if (!expected) expected = "932";
    EXPECT_EQ((UINT)std::atoi(expected), GetACP());
}

TEST_F(Tray, MenuHasTheFiveCommandsInOrder) {
    EXPECT_EQ(0, CreateTrayMenu(app_));
    ASSERT_TRUE(IsMenu(app_.trayMenu));
    const struct {
        UINT id;
        const char* text;
    } entries[] = {{1, "最前面表示 ON/OFF"}, {2, "設定"}, {3, "ソフトウェア情報"}, {4, "開発コミュニティ"}, {5, "終了"}};
    ASSERT_EQ(5, GetMenuItemCount(app_.trayMenu));
    for (int i = 0; i < 5; ++i) {
        wchar_t text[64] = {};
        GetMenuStringW(app_.trayMenu, i, text, 64, MF_BYPOSITION);
        EXPECT_EQ(std::string(entries[i].text), cp932(text)) << i;
        EXPECT_EQ(entries[i].id, GetMenuItemID(app_.trayMenu, i)) << i;
        EXPECT_EQ(0u, GetMenuState(app_.trayMenu, i, MF_BYPOSITION)) << i << ": a plain string item";
    }
}

TEST_F(Tray, IconIsAddedWithItsRecordAndRemovedAtShutDown) {
    CreateTrayMenu(app_);
    AddTrayIcon(app_, GetModuleHandleA(nullptr), window_);
    const NOTIFYICONDATAW& icon = app_.trayIcon;
    EXPECT_EQ(976u, icon.cbSize) << "the full wide record of 64-bit Windows";
    EXPECT_EQ(window_, icon.hWnd);
    EXPECT_EQ(0x401u, icon.uID);
    EXPECT_EQ(7u, icon.uFlags);
    EXPECT_EQ(0x8001u, icon.uCallbackMessage);
    EXPECT_EQ("デスクトップマスコット", cp932(icon.szTip));
    EXPECT_TRUE(icon_present());

    HMENU menu = app_.trayMenu;
    RemoveTrayIconAndMenu(app_);
    // The window still exists: the icon is gone because it was removed, not because its owner
    // went away.
    EXPECT_FALSE(icon_present());
    EXPECT_FALSE(IsMenu(menu));
}

TEST_F(Tray, IconComesBackWhenANewTaskbarStarts) {
    CreateTrayMenu(app_);
    AddTrayIcon(app_, GetModuleHandleA(nullptr), window_);
    ASSERT_TRUE(icon_present());
    // The shell restarted: the new taskbar does not know the icon, and says so to every window.
    NOTIFYICONDATAW lost = app_.trayIcon;
    Shell_NotifyIconW(NIM_DELETE, &lost);
    ASSERT_FALSE(icon_present());
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    EXPECT_EQ(0, TrayWindowHook(window_, taskbarCreated, 0, 0));
    EXPECT_TRUE(icon_present());

    // After the shut-down has removed it, the icon stays away.
    RemoveTrayIconAndMenu(app_);
    EXPECT_EQ(0, TrayWindowHook(window_, taskbarCreated, 0, 0));
    EXPECT_FALSE(icon_present());
}

TEST_F(Tray, RequestCommandsOnlySetTheirFlags) {
    EXPECT_EQ(0, command(TrayCommand_ToggleTopmost));
    EXPECT_EQ(0, command(TrayCommand_ToggleTopmost));
    EXPECT_EQ(1, app_.topmostToggleRequested) << "two clicks before a frame leave one toggle";
    EXPECT_EQ(0, app_.quitRequested);
    EXPECT_EQ(0, command(0));
    EXPECT_EQ(0, command(6));
    EXPECT_EQ(0, app_.quitRequested);
    EXPECT_EQ(0, command(TrayCommand_Exit));
    EXPECT_EQ(1, app_.quitRequested);
    EXPECT_EQ(0, command(TrayCommand_Exit));
    EXPECT_EQ(1, app_.quitRequested);
}

TEST_F(Tray, SoftwareInformationShowsTheNotice) {
    BoxWatcher watcher;
    EXPECT_EQ(0, command(TrayCommand_SoftwareInfo));
    const auto boxes = watcher.boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("ソフトウェア情報", boxes[0].caption);
    EXPECT_EQ(std::string(AboutText), boxes[0].text);
    EXPECT_EQ(0, app_.quitRequested);
}

TEST_F(Tray, SettingsProgramThatIsMissingOrCannotStartKeepsTheMascotRunning) {
    in_empty_folder([&](const std::string& folder) {
        {
            BoxWatcher watcher;
            EXPECT_EQ(0, command(TrayCommand_Settings));
            const auto boxes = watcher.boxes();
            ASSERT_EQ(1u, boxes.size());
            EXPECT_EQ("外部アプリケーションの起動に失敗しました。", boxes[0].caption);
            EXPECT_EQ("設定.exeが本ソフトと同フォルダにありません。", boxes[0].text);
        }
        // A file of that name that is no program: nothing starts, so the mascot stays.
        // Named in UTF-16, so that the name is right whatever the system's code page.
        const std::wstring fake = WideFromCp932(folder.c_str()) + L"\\" + WideFromCp932(kSettingsProgram);
        HANDLE f = CreateFileW(fake.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, f);
        DWORD written = 0;
        WriteFile(f, "not a program", 13, &written, nullptr);
        CloseHandle(f);
        {
            BoxWatcher watcher;
            EXPECT_EQ(0, command(TrayCommand_Settings));
            const auto boxes = watcher.boxes();
            ASSERT_LE(1u, boxes.size());
            EXPECT_EQ("外部アプリケーションの起動に失敗しました。", boxes.back().caption);
            EXPECT_EQ("設定.exeを起動できませんでした。", boxes.back().text);
        }
        DeleteFileW(fake.c_str());
        EXPECT_EQ(0, app_.quitRequested);
    });
}

TEST_F(Tray, OnlyTheRightButtonReleaseOnTheIconOpensTheMenu) {
    CreateTrayMenu(app_);
    BoxWatcher watcher;
    const struct {
        WPARAM id;
        LPARAM mouse;
    } ignored[] = {{0x401, WM_LBUTTONUP}, {0x401, WM_LBUTTONDBLCLK}, {0x401, WM_RBUTTONDOWN}, {0x402, WM_RBUTTONUP}};
    for (const auto& m : ignored) EXPECT_EQ(0, TrayWindowHook(window_, 0x8001, m.id, m.mouse));
    EXPECT_TRUE(watcher.boxes().empty());
    // Under a loaded X server Wine can cancel a popup menu before it is ever shown, when the late
    // focus events of SetForegroundWindow arrive; a user would click again, and so does the test.
    std::vector<SeenBox> seen;
    for (int attempt = 0; attempt < 5 && seen.empty(); ++attempt) {
        EXPECT_EQ(0, TrayWindowHook(window_, 0x8001, 0x401, WM_RBUTTONUP));
        seen = watcher.boxes();
    }
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("menu", seen[0].caption);
    // After the menu the window gets a message, so that the next menu closes on a click elsewhere.
    MSG message;
    EXPECT_TRUE(PeekMessageW(&message, window_, WM_NULL, WM_NULL, PM_REMOVE));
}

}  // namespace
