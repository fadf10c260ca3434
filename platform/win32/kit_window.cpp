// The main window: the options recorded before the start, the window class and procedure (the
// application's message hook runs first for every message), creation and destruction, and the
// message pump that also runs the device work handed over by loader threads.
#include "platform/win32/kit_window.h"

#include <atomic>
#include <cwchar>

#include "platform/core/kit_async.h"
#include "platform/core/kit_graph.h"
#include "platform/core/kit_log.h"
#include "platform/win32/kit_camera.h"
#include "platform/win32/kit_lifecycle.h"

namespace {

// Options that the setters record; creation reads the title, style, layering, size and position
// from here. Afterwards the size, layering and style setters refuse, the title and position
// setters also update the live window, and the hook and the run-when-inactive flag are read each
// time they are needed.
struct WindowOptions {
    wchar_t title[256];
    int width, height, colorBits, refreshRate;
    // 1 gives the window WS_EX_LAYERED when it is created.
    int transparent;
    KitColor transparentColor;
    int runWhenInactive;
    // Only 0 or 4, as kit_set_window_style checks; 4 selects the pop-up tool window.
    int style;
    // Nonzero once a position was given; without it, creation centres the frame on the selected
    // display.
    int positionSet;
    int x, y;
    KitWindowMessageHook hook;
};

// Reset as a whole by creation and by destruction, so no flag outlives its window.
struct WindowState {
    HWND window;
    int ended;        // closed, destroyed from outside, or WM_QUIT seen
    int active;       // the application is the active one
    int destroying;   // kit_window_destroy is running
    // Registered message that makes the procedure run the main-thread jobs; it stays 0 while no
    // window exists.
    UINT jobMessage;
};

// Positional initializer in field order: empty title, 640 x 480, 32 bits, 60 Hz, not layered,
// captioned, no position, no hook.
WindowOptions g_options = {L"", 640, 480, 32, 60, 0, 0, 0, 0, 0, 0, 0, nullptr};
WindowState g_state = {};
// The window that loader threads post their wake-up to; read on those threads.
std::atomic<HWND> g_wakeWindow{nullptr};
// Creation stores this before g_wakeWindow, and post_job_message loads the window first, so a
// thread that sees the window also sees the message.
std::atomic<UINT> g_wakeMessage{0};

// Registered once per process; later creations find it through GetClassInfoExW.
const wchar_t kWindowClass[] = L"KitMainWindow";

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A nonzero hook result returns at once, so a hook that handles WM_CLOSE or WM_PAINT bypasses
    // the kit's handling of it.
    if (g_options.hook) {
        LRESULT handled = g_options.hook(window, message, wParam, lParam);
        if (handled != 0) return handled;
    }
    // The `message != 0` test keeps message 0 from running jobs while no registered id exists.
    if (message == g_state.jobMessage && message != 0) {
        kit_run_main_thread_jobs();
        return 0;
    }
    switch (message) {
        case WM_CLOSE:
            // The application ends through the pump's result and then ends the kit, which
            // releases the device before the window goes.
            g_state.ended = 1;
            // Returning without DefWindowProcW keeps the window from being destroyed here.
            return 0;
        case WM_DESTROY:
            // When kit_window_destroy destroys the window, `destroying` is set and nothing is
            // marked; any other destruction ends the run.
            if (!g_state.destroying) g_state.ended = 1;
            return 0;
        case WM_ACTIVATEAPP:
            // Tracks activation of the whole application; the pump sleeps while this is 0.
            g_state.active = wParam != 0;
            break;
        case WM_ERASEBKGND:
            // Claims the background as erased, so only kit_screen_paint draws the client area.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            // Draws nothing for a layered window or before the first present, but BeginPaint and
            // EndPaint still validate the region so WM_PAINT does not repeat.
            kit_screen_paint(dc);
            EndPaint(window, &paint);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Runs on loader threads; the posted message reaches window_procedure on the main thread. After
// destruction clears g_wakeWindow, a call finds null and posts nothing.
void post_job_message(void) {
    HWND window = g_wakeWindow.load();
    UINT message = g_wakeMessage.load();
    if (window && message) PostMessageW(window, message, 0, 0);
}

}  // namespace

// ---- options ---------------------------------------------------------------------------------

int kit_set_window_title(const char* title) {
    if (!title) return -1;
    wchar_t wide[256];
    // The kit's narrow texts are code page 932, whatever the system's own code page is.
    int n = MultiByteToWideChar(932, 0, title, -1, wide, 256);
    // With a -1 length the terminator is converted too; a title longer than 255 wide characters
    // overflows the buffer, so the call fails and the title is refused rather than cut.
    if (n <= 0) {
        kit_log_printf("kit_set_window_title Error : the title is not valid code page 932 text");
        return -1;
    }
    wcscpy(g_options.title, wide);
    if (g_state.window) SetWindowTextW(g_state.window, g_options.title);
    return 0;
}

int kit_set_screen_mode(int width, int height, int colorBits, int refreshRate) {
    if (g_state.window) {
        kit_log_printf("kit_set_screen_mode Error : the screen mode is fixed once the kit has started");
        return -1;
    }
    // Accepts sizes from 1 to 16384, a depth of 16, 24 or 32, and any refresh rate from 0 up (0
    // turns present pacing off).
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
        (colorBits != 16 && colorBits != 24 && colorBits != 32) || refreshRate < 0) {
        kit_log_printf("kit_set_screen_mode Error : %d x %d, %d bits, %d Hz", width, height, colorBits, refreshRate);
        return -1;
    }
    g_options.width = width;
    g_options.height = height;
    g_options.colorBits = colorBits;
    g_options.refreshRate = refreshRate;
    // The camera learns the new size at once, before any window exists.
    kit_camera_set_screen_size(width, height);
    return 0;
}

void kit_get_screen_mode(int* width, int* height, int* colorBits, int* refreshRate) {
    if (width) *width = g_options.width;
    if (height) *height = g_options.height;
    if (colorBits) *colorBits = g_options.colorBits;
    if (refreshRate) *refreshRate = g_options.refreshRate;
}

int kit_change_window_mode(int windowed) {
    // Any nonzero value is accepted and changes nothing.
    if (windowed) return 0;
    kit_log_printf("kit_change_window_mode Error : full screen is not supported");
    return -1;
}

int kit_use_transparent_window(int on) {
    if (g_state.window) return -1;  // the window's layered style is chosen when it is created
    g_options.transparent = on ? 1 : 0;
    return 0;
}

int kit_get_transparent_window(void) {
    return g_options.transparent;
}

int kit_set_transparent_color(int r, int g, int b) {
    // Packs to 0x00RRGGBB from the low 8 bits of each argument: (255, 0, 255) gives 0x00FF00FF,
    // the value the present compares pixels against.
    g_options.transparentColor = ((KitColor)(r & 0xff) << 16) | ((KitColor)(g & 0xff) << 8) | (KitColor)(b & 0xff);
    // Images load with this colour keyed out unless their parameters say otherwise.
    kit_set_graph_default_transparent_color(g_options.transparentColor);
    return 0;
}

KitColor kit_get_transparent_color(void) {
    return g_options.transparentColor;
}

int kit_set_run_when_inactive(int on) {
    g_options.runWhenInactive = on ? 1 : 0;
    return 0;
}

int kit_set_window_style(int style) {
    // The value is checked first, so a bad style is logged even after the start, while a valid one
    // is refused silently then.
    if (style != 0 && style != 4) {
        kit_log_printf("kit_set_window_style Error : style %d", style);
        return -1;
    }
    if (g_state.window) return -1;
    g_options.style = style;
    return 0;
}

int kit_set_main_window_position(int x, int y) {
    g_options.positionSet = 1;
    g_options.x = x;
    g_options.y = y;
    // Only moves the window; the recorded position still matters for a window created later.
    if (g_state.window) SetWindowPos(g_state.window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

int kit_set_window_message_hook(KitWindowMessageHook hook) {
    g_options.hook = hook;
    return 0;
}

HWND kit_get_main_window(void) {
    return g_state.window;
}

// 0 while no window exists, and wait_ticks then removes no messages.
UINT kit_window_job_message(void) {
    return g_state.jobMessage;
}

// ---- creation --------------------------------------------------------------------------------

int kit_window_create(void) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof(existing);
    if (!GetClassInfoExW(instance, kWindowClass, &existing)) {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = window_procedure;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&wc)) {
            kit_log_printf("kit_window_create Error : RegisterClassExW %lu", (unsigned long)GetLastError());
            return -1;
        }
    }
    // Starts from a clean state, so an `ended` left by an earlier window cannot end the new one at
    // once.
    g_state = WindowState{};
    g_state.jobMessage = RegisterWindowMessageW(L"KitRunMainThreadJobs");

    DWORD style, exStyle;
    if (g_options.style == 4) {
        style = WS_POPUP | WS_SYSMENU;
        exStyle = WS_EX_TOOLWINDOW;
    } else {
        style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        exStyle = 0;
    }
    if (g_options.transparent) exStyle |= WS_EX_LAYERED;
    RECT frame = {0, 0, g_options.width, g_options.height};
    // Grows the rectangle by the frame and caption, so the client area is exactly width x height.
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;

    int x = g_options.x, y = g_options.y;
    // Centring: on a display at left 0 that is 1920 wide, a 656-wide frame gets x = (1920 - 656) /
    // 2 = 632.
    if (!g_options.positionSet) {
        KitDisplayInfo display = {};
        if (kit_get_display_info(kit_get_selected_display(), &display) != 0) {
            // Falls back to the primary screen's size at the desktop origin when the display list
            // gives nothing.
            display = KitDisplayInfo{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 1};
        }
        x = display.left + (display.width - frameWidth) / 2;
        y = display.top + (display.height - frameHeight) / 2;
    }

    HWND window = CreateWindowExW(exStyle, kWindowClass, g_options.title, style, x, y, frameWidth, frameHeight,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) {
        kit_log_printf("kit_window_create Error : CreateWindowExW %lu", (unsigned long)GetLastError());
        return -1;
    }
    g_state.window = window;
    g_wakeMessage.store(g_state.jobMessage);
    g_wakeWindow.store(window);
    ShowWindow(window, SW_SHOW);
    // Overrides whatever WM_ACTIVATEAPP set during ShowWindow with the foreground test.
    g_state.active = GetForegroundWindow() == window;
    return 0;
}

void kit_window_destroy(void) {
    if (!g_state.window) return;
    // Cleared before destruction, so loader threads stop posting to a window that is going.
    g_wakeWindow.store(nullptr);
    // Keeps WM_DESTROY from marking the run as ended.
    g_state.destroying = 1;
    DestroyWindow(g_state.window);
    g_state = WindowState{};
}

// ---- the pump --------------------------------------------------------------------------------

int kit_pump_messages(void) {
    if (!g_state.window) return -1;
    for (;;) {
        MSG message;
        // Drains the whole queue; WM_QUIT stops the draining and leaves any later messages queued.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                g_state.ended = 1;
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Jobs run on every pass, even when no message arrived.
        kit_run_main_thread_jobs();
        // Leaves once the run ended, the window is gone, inactivity is allowed, or the application
        // is active; otherwise the loop sleeps below and then pumps again.
        if (g_state.ended || !g_state.window || g_options.runWhenInactive || g_state.active) break;
        // Inactive and not asked to run then: sleep until a message (activation, a handed-over
        // job) arrives.
        WaitMessage();
    }
    // Stays -1 until a new window is created, because only creation clears `ended`.
    return g_state.ended ? -1 : 0;
}

void kit_wait_while_inactive(void) {
    // The same conditions that let the pump leave, checked first so an active application never
    // pumps here.
    if (!g_state.window || g_options.runWhenInactive || g_state.active) return;
    kit_pump_messages();
}

// The wake-up the kit's start installs for loader threads.
void kit_window_install_job_wakeup(void) {
    // Loader threads call post_job_message after queuing a job, which wakes the pump or the pacing
    // wait.
    kit_set_main_thread_wakeup(post_job_message);
}
