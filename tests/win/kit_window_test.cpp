// The kit's main window under Wine: options, style and placement, the message hook and the pump,
// device work handed over by other threads, the display list and the mouse.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/kit_async.h"
#include "tests/win/kit_session.h"

namespace {

class KitStarted : public ::testing::Test {
protected:
    void SetUp() override {
        kit_session_configure(KitSessionOptions{});
        ASSERT_EQ(0, kit_startup());
    }
    void TearDown() override {
        kit_shutdown();
        kit_set_window_message_hook(nullptr);
    }
};

TEST_F(KitStarted, MascotWindowIsALayeredPopupToolWindowAtItsPlace) {
    HWND window = kit_get_main_window();
    ASSERT_NE(nullptr, window);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
    EXPECT_EQ(WS_POPUP | WS_SYSMENU, style & (WS_POPUP | WS_SYSMENU | WS_CAPTION | WS_THICKFRAME | WS_BORDER));
    EXPECT_EQ(WS_EX_TOOLWINDOW | WS_EX_LAYERED, exStyle & (WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_APPWINDOW));
    RECT client = {}, frame = {};
    GetClientRect(window, &client);
    GetWindowRect(window, &frame);
    EXPECT_EQ(640, client.right - client.left);
    EXPECT_EQ(180, client.bottom - client.top);
    EXPECT_EQ(100, frame.left);
    EXPECT_EQ(200, frame.top);
    // Presenting keeps the window where it is (the application moves it itself).
    ASSERT_EQ(0, kit_clear_draw_target(nullptr));
    ASSERT_EQ(0, kit_flip_screen());
    GetWindowRect(window, &frame);
    EXPECT_EQ(100, frame.left);
    EXPECT_EQ(200, frame.top);
    EXPECT_EQ(640, frame.right - frame.left);
}

TEST(KitWindow, TitleIsCodePage932Text) {
    // "Tovaluna ファンメイド ver2.3.0" in code page 932.
    ASSERT_EQ(0, kit_set_window_title("Tovaluna \x83t\x83@\x83\x93\x83\x81\x83" "C\x83h ver2.3.0"));
    kit_session_configure(KitSessionOptions{});
    ASSERT_EQ(0, kit_startup());
    wchar_t title[64] = {};
    GetWindowTextW(kit_get_main_window(), title, 64);
    EXPECT_STREQ(L"Tovaluna ファンメイド ver2.3.0", title);
    kit_shutdown();
}

TEST(KitWindow, CaptionedWindowWithoutTransparencyHasTheScreenAsItsClient) {
    KitSessionOptions o;
    o.style = 0;
    o.transparent = 0;
    kit_session_configure(o);
    ASSERT_EQ(0, kit_startup());
    HWND window = kit_get_main_window();
    EXPECT_EQ(WS_CAPTION, GetWindowLongW(window, GWL_STYLE) & WS_CAPTION);
    EXPECT_EQ(0, GetWindowLongW(window, GWL_EXSTYLE) & (WS_EX_LAYERED | WS_EX_TOOLWINDOW));
    RECT client = {};
    GetClientRect(window, &client);
    EXPECT_EQ(640, client.right);
    EXPECT_EQ(180, client.bottom);
    kit_set_clear_color(10, 20, 30);
    ASSERT_EQ(0, kit_clear_draw_target(nullptr));
    EXPECT_EQ(0, kit_flip_screen());
    kit_shutdown();
}

std::vector<UINT> g_seen;
UINT g_swallow = 0;

LRESULT CALLBACK recording_hook(HWND, UINT message, WPARAM, LPARAM) {
    g_seen.push_back(message);
    return message == g_swallow ? 1 : 0;
}

bool seen(UINT message) {
    for (UINT m : g_seen)
        if (m == message) return true;
    return false;
}

TEST_F(KitStarted, HookSeesTheWindowsMessagesAndTheKitStillHandlesThem) {
    g_seen.clear();
    g_swallow = 0;
    kit_set_window_message_hook(recording_hook);
    HWND window = kit_get_main_window();
    PostMessageW(window, WM_COMMAND, 1, 0);
    PostMessageW(window, WM_APP + 1, 0x401, WM_RBUTTONUP);
    EXPECT_EQ(0, kit_pump_messages());
    EXPECT_TRUE(seen(WM_COMMAND));
    EXPECT_TRUE(seen(WM_APP + 1));

    // WM_CLOSE reaches the hook first; returning 0 lets the kit end.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_NE(0, kit_pump_messages());
    EXPECT_TRUE(seen(WM_CLOSE));
    EXPECT_NE(0, kit_pump_messages()) << "the end stays reported";
}

TEST_F(KitStarted, HookResultOtherThanZeroEndsTheMessagesHandling) {
    g_seen.clear();
    g_swallow = WM_CLOSE;
    kit_set_window_message_hook(recording_hook);
    PostMessageW(kit_get_main_window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(0, kit_pump_messages());
    EXPECT_TRUE(seen(WM_CLOSE));
    g_swallow = 0;
}

TEST_F(KitStarted, QuitMessageEndsThePump) {
    PostQuitMessage(0);
    EXPECT_NE(0, kit_pump_messages());
}

TEST(KitWindow, PumpReportsTheEndWhenTheKitIsNotStarted) {
    EXPECT_NE(0, kit_pump_messages());
    EXPECT_EQ(-1, kit_clear_draw_target(nullptr));
    EXPECT_EQ(-1, kit_flip_screen());
}

int answer(void* context) {
    *static_cast<std::thread::id*>(context) = std::this_thread::get_id();
    return 7;
}

// A loader thread's device job runs on the main thread, whether the main thread is pumping or
// waiting inside a present for the next refresh period.
TEST_F(KitStarted, JobsOfOtherThreadsRunOnTheMainThread) {
    for (int inPresent = 0; inPresent < 2; ++inPresent) {
        std::thread::id ranOn;
        std::atomic<int> result{0};
        std::thread loader([&] { result = kit_run_on_main_thread(answer, &ranOn); });
        // Bounded by time, not by a count of pumps: on a loaded machine the loader may take
        // long to start, and a join after the last pump would wait for a job nobody runs.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (result == 0 && std::chrono::steady_clock::now() < giveUp) {
            if (inPresent) {
                kit_flip_screen();
            } else {
                kit_pump_messages();
                Sleep(5);
            }
        }
        loader.join();
        EXPECT_EQ(7, result) << (inPresent ? "inside presents" : "inside the pump");
        EXPECT_EQ(std::this_thread::get_id(), ranOn);
    }
}

TEST(KitWindow, OptionsOutOfRangeAreRefused) {
    EXPECT_EQ(-1, kit_set_screen_mode(0, 180, 32, 60));
    EXPECT_EQ(-1, kit_set_screen_mode(640, -1, 32, 60));
    EXPECT_EQ(-1, kit_set_screen_mode(640, 180, 8, 60));
    EXPECT_EQ(-1, kit_set_screen_mode(640, 180, 32, -1));
    EXPECT_NE(0, kit_change_window_mode(0)) << "full screen is refused";
    EXPECT_EQ(-1, kit_set_window_style(3));
    EXPECT_EQ(-1, kit_select_display(-1));
    EXPECT_EQ(-1, kit_select_display(kit_get_display_count()));

    kit_session_configure(KitSessionOptions{});
    ASSERT_EQ(0, kit_startup());
    EXPECT_EQ(-1, kit_set_screen_mode(800, 600, 32, 60)) << "fixed once started";
    int w = 0, h = 0;
    kit_get_screen_mode(&w, &h, nullptr, nullptr);
    EXPECT_EQ(640, w);
    EXPECT_EQ(180, h);
    RECT r = {0, 0, 10, 10};
    EXPECT_EQ(-1, kit_clear_draw_target(&r));
    EXPECT_EQ(-1, kit_set_draw_target(5));
    EXPECT_EQ(0, kit_set_draw_target(KIT_DRAW_TARGET_BACK_SCREEN));
    kit_shutdown();
}

BOOL CALLBACK collect(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(monitor, &info);
    reinterpret_cast<std::vector<RECT>*>(data)->push_back(info.rcMonitor);
    return TRUE;
}

TEST(KitDisplays, ListFollowsTheMonitorEnumeration) {
    std::vector<RECT> monitors;
    EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&monitors));
    ASSERT_FALSE(monitors.empty());
    ASSERT_EQ((int)monitors.size(), kit_get_display_count());
    for (int i = 0; i < (int)monitors.size(); ++i) {
        KitDisplayInfo d = {};
        ASSERT_EQ(0, kit_get_display_info(i, &d));
        EXPECT_EQ(monitors[i].left, d.left);
        EXPECT_EQ(monitors[i].top, d.top);
        EXPECT_EQ(monitors[i].right - monitors[i].left, d.width);
        EXPECT_EQ(monitors[i].bottom - monitors[i].top, d.height);
    }
    KitDisplayInfo none = {};
    EXPECT_EQ(-1, kit_get_display_info((int)monitors.size(), &none));
    ASSERT_EQ(0, kit_select_display(0));
    EXPECT_EQ(-1, kit_select_display(99));
    EXPECT_EQ(0, kit_get_selected_display()) << "a refused selection keeps the old one";
}

TEST_F(KitStarted, MousePositionIsInClientCoordinates) {
    ASSERT_TRUE(SetCursorPos(100 + 37, 200 + 21));
    int x = -1, y = -1;
    ASSERT_EQ(0, kit_get_mouse_position(&x, &y));
    EXPECT_EQ(37, x);
    EXPECT_EQ(21, y);
}

TEST_F(KitStarted, CursorIsOverTheMainWindowOnlyWhereNoOtherTopLevelWindowCoversIt) {
    HWND window = kit_get_main_window();
    // A layered window that has never been given a frame is not on the screen, and the cursor
    // passes through its see-through pixels: every probe of ours lies on a drawn pixel of a
    // presented frame.
    const KitColor drawn = kit_make_color(200, 30, 60);
    ASSERT_EQ(0, kit_clear_draw_target(nullptr));
    ASSERT_EQ(0, kit_draw_rectangle(0, 0, 320, 180, drawn, 1));
    ASSERT_EQ(0, kit_draw_rectangle(480, 0, 640, 180, drawn, 1));
    ASSERT_EQ(0, kit_flip_screen());
    kit_pump_messages();
    // Plain windows that take the hit test (a static control would pass it on to what lies below).
    WNDCLASSW plain = {};
    plain.lpfnWndProc = DefWindowProcW;
    plain.hInstance = GetModuleHandleW(nullptr);
    plain.lpszClassName = L"PlainTestWindow";
    RegisterClassW(&plain);
    // Another program's window over part of ours, and a child window of ours.
    HWND cover = CreateWindowExW(0, plain.lpszClassName, L"cover", WS_POPUP | WS_VISIBLE, 300, 220, 100, 80, nullptr,
                                 nullptr, plain.hInstance, nullptr);
    HWND child = CreateWindowExW(0, plain.lpszClassName, L"child", WS_CHILD | WS_VISIBLE, 500, 20, 60, 60, window,
                                 nullptr, plain.hInstance, nullptr);
    ASSERT_NE(nullptr, cover);
    ASSERT_NE(nullptr, child);
    SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    const struct {
        int x, y, over;
    } cases[] = {
        {100 + 10, 200 + 10, 1},    // ours, uncovered, on a drawn pixel
        {350, 260, 0},              // the other window, over a drawn pixel of ours
        {100 + 530, 200 + 50, 1},   // our child window belongs to ours
        {50, 50, 0},                // the desktop
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(SetCursorPos(c.x, c.y));
        kit_pump_messages();
        EXPECT_EQ(c.over, kit_mouse_over_main_window()) << c.x << ", " << c.y;
    }
    DestroyWindow(child);
    DestroyWindow(cover);
    ASSERT_TRUE(SetCursorPos(100 + 10, 200 + 10));
    EXPECT_EQ(1, kit_mouse_over_main_window()) << "uncovered again";
}

TEST_F(KitStarted, MouseButtonsMapToTheirBits) {
    struct Case {
        DWORD down, up;
        int bit;
    } cases[] = {
        {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, KIT_MOUSE_LEFT},
        {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, KIT_MOUSE_RIGHT},
        {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, KIT_MOUSE_MIDDLE},
    };
    SetCursorPos(100 + 10, 200 + 10);
    for (const Case& c : cases) {
        INPUT input = {};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = c.down;
        ASSERT_EQ(1u, SendInput(1, &input, sizeof(input)));
        kit_pump_messages();
        EXPECT_EQ(c.bit, kit_get_mouse_buttons());
        input.mi.dwFlags = c.up;
        ASSERT_EQ(1u, SendInput(1, &input, sizeof(input)));
        kit_pump_messages();
        EXPECT_EQ(0, kit_get_mouse_buttons());
    }
}

}  // namespace
