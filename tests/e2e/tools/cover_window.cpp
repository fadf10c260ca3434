// cover_window: another program's plain window for the end-to-end tests, to lay over the mascot
// or to take the activation from it. It is filled with magenta (255, 0, 255), a colour the
// mascot never draws.
//   open L,T,R,B       shows the window, kept on top, at that desktop rectangle, makes it the
//                      active window and keeps it until it is told to close
//   active [wait-ms]   waits until the window is the active (foreground) window and the top one
//                      at its centre; prints active=0/1
//   close [wait-ms]    tells the window to close and waits until it is gone; prints closed=0/1
// Exit code 0 on success, 1 when the window was not there or did not do it, 2 on bad usage.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const wchar_t kClass[] = L"TovalunaE2ECover";
const wchar_t kTitle[] = L"e2e cover";

void out(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), (DWORD)text.size(), &written, nullptr);
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int cmd_open(const char* rectText) {
    RECT r = {};
    if (std::sscanf(rectText, "%ld,%ld,%ld,%ld", &r.left, &r.top, &r.right, &r.bottom) != 4) return 2;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = CreateSolidBrush(RGB(255, 0, 255));
    wc.lpszClassName = kClass;
    if (!RegisterClassExW(&wc)) return 1;
    // Kept on top, so that it stays over a mascot that is not, whatever the mascot's own
    // activation does to the order of the ordinary windows.
    HWND window = CreateWindowExW(WS_EX_TOPMOST, kClass, kTitle, WS_POPUP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

HWND find_cover(int waitMs) {
    const DWORD end = GetTickCount() + (DWORD)waitMs;
    for (;;) {
        HWND window = FindWindowW(kClass, kTitle);
        if (window && IsWindowVisible(window)) return window;
        if ((int)(GetTickCount() - end) >= 0) return nullptr;
        Sleep(50);
    }
}

// Whether the window is the foreground window and the one found under its own centre (no other
// window has come over it since).
bool active_on_top(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    const POINT centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    HWND under = WindowFromPoint(centre);
    return GetForegroundWindow() == window && under && GetAncestor(under, GA_ROOT) == window;
}

int cmd_active(int waitMs) {
    const DWORD end = GetTickCount() + (DWORD)waitMs;
    HWND window = find_cover(waitMs);
    while (window && !active_on_top(window) && (int)(GetTickCount() - end) < 0) Sleep(50);
    const bool active = window && active_on_top(window);
    out(active ? "active=1\n" : "active=0\n");
    return active ? 0 : 1;
}

int cmd_close(int waitMs) {
    HWND window = find_cover(waitMs);
    if (!window) {
        out("closed=0\n");
        return 1;
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    const DWORD end = GetTickCount() + (DWORD)waitMs;
    while (IsWindow(window)) {
        if ((int)(GetTickCount() - end) >= 0) {
            out("closed=0\n");
            return 1;
        }
        Sleep(50);
    }
    out("closed=1\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: cover_window open L,T,R,B | active [wait-ms] | close [wait-ms]\n");
        return 2;
    }
    const std::string what = argv[1];
    const int waitMs = argc > 2 ? std::atoi(argv[2]) : 20000;
    if (what == "open" && argc > 2) return cmd_open(argv[2]);
    if (what == "active") return cmd_active(waitMs);
    if (what == "close") return cmd_close(waitMs);
    std::fprintf(stderr, "cover_window: unknown command %s\n", argv[1]);
    return 2;
}
