// tovaluna_probe: looks at the running mascot from outside, as another program on the same
// desktop would, for the end-to-end tests. Output is UTF-8 key=value lines on standard output.
//   window [wait-ms [L,T,R,B]]  the main window (found by its title) once settled, or once it has
//                             the given rectangle: place, size, styles, z-order, handle
//   command ID...             posts WM_COMMAND ID to the main window, one after the other
//   post MSG WPARAM LPARAM    posts any message to the main window (numbers, 0x for hex)
//   menu [wait-ms] [KEY...]   waits for an open popup menu, then presses the keys on it (up,
//                             down, return, escape)
//   box [wait-ms] [close]     waits for a message box and prints its caption and text; with
//                             "close" it then presses OK
//   nobox [ms]                fails if a message box shows up within ms
//   gone [wait-ms]            waits until the main window no longer exists
//   icon HWND                 whether the notification area holds the icon (HWND, 0x401)
//   process                   the main window's process: its id, working set (bytes) and
//                             handle count
//   load-by-name DLL          loads DLL by its bare name, the way that searches the program's
//                             folder first (what the mascot must never do); prints loaded=0/1
// Exit code 0 on success, 1 when what was looked for is not there, 2 on bad usage.
#include <windows.h>

#include <psapi.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const wchar_t kTitle[] = L"Tovaluna ファンメイド ver2.3.0";

void out(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), (DWORD)text.size(), &written, nullptr);
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &s[0], n, nullptr, nullptr);
    return s;
}

std::wstring window_text(HWND window) {
    wchar_t buffer[2048] = {};
    GetWindowTextW(window, buffer, 2048);
    return buffer;
}

void line(const char* key, long long value) {
    out(std::string(key) + "=" + std::to_string(value) + "\n");
}

HWND main_window() {
    return FindWindowW(nullptr, kTitle);
}

struct WindowLook {
    RECT rect;
    LONG style, exStyle;
    bool operator==(const WindowLook& o) const {
        return EqualRect(&rect, &o.rect) && style == o.style && exStyle == o.exStyle;
    }
};

WindowLook look_of(HWND w) {
    WindowLook look = {};
    GetWindowRect(w, &look.rect);
    look.style = GetWindowLongW(w, GWL_STYLE);
    look.exStyle = GetWindowLongW(w, GWL_EXSTYLE);
    return look;
}

// The main window once it is visible and settled. With `expected` (L,T,R,B) it waits until the
// window has that rectangle (the program places it last, after its z-order and tray icon), else
// until place, size and styles have not changed for a second.
HWND wait_main_window(int waitMs, const RECT* expected = nullptr) {
    const DWORD end = GetTickCount() + (DWORD)waitMs;
    HWND seen = nullptr;
    WindowLook last = {};
    DWORD stableSince = 0;
    for (;;) {
        HWND w = main_window();
        if (w && IsWindowVisible(w)) {
            const WindowLook now = look_of(w);
            if (expected) {
                if (EqualRect(&now.rect, expected)) return w;
            } else if (w != seen || !(now == last)) {
                seen = w;
                last = now;
                stableSince = GetTickCount();
            } else if (GetTickCount() - stableSince >= 1000) {
                return w;
            }
        } else {
            seen = nullptr;
        }
        if ((int)(GetTickCount() - end) >= 0) return expected ? w : nullptr;
        Sleep(50);
    }
}

BOOL CALLBACK find_box(HWND window, LPARAM data) {
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (wcscmp(className, L"#32770") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
    }
    return TRUE;
}

HWND find_message_box() {
    HWND box = nullptr;
    EnumWindows(find_box, reinterpret_cast<LPARAM>(&box));
    return box;
}

BOOL CALLBACK collect_static_text(HWND child, LPARAM data) {
    wchar_t className[64] = {};
    GetClassNameW(child, className, 64);
    if (_wcsicmp(className, L"Static") == 0) {
        std::wstring text = window_text(child);
        std::wstring* all = reinterpret_cast<std::wstring*>(data);
        if (!text.empty()) {
            if (!all->empty()) all->append(L"\n");
            all->append(text);
        }
    }
    return TRUE;
}

int cmd_window(int waitMs, const char* expectedText) {
    RECT expected = {};
    const bool withExpected =
        expectedText && std::sscanf(expectedText, "%ld,%ld,%ld,%ld", &expected.left, &expected.top, &expected.right,
                                    &expected.bottom) == 4;
    HWND w = wait_main_window(waitMs, withExpected ? &expected : nullptr);
    if (!w) {
        out("found=0\n");
        return 1;
    }
    RECT r = {}, client = {};
    GetWindowRect(w, &r);
    GetClientRect(w, &client);
    const LONG style = GetWindowLongW(w, GWL_STYLE);
    const LONG exStyle = GetWindowLongW(w, GWL_EXSTYLE);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    line("found", 1);
    out("rect=" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
        std::to_string(r.bottom) + "\n");
    out("size=" + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "\n");
    out("client=" + std::to_string(client.right) + "x" + std::to_string(client.bottom) + "\n");
    line("topmost", (exStyle & WS_EX_TOPMOST) ? 1 : 0);
    line("toolwindow", (exStyle & WS_EX_TOOLWINDOW) ? 1 : 0);
    line("appwindow", (exStyle & WS_EX_APPWINDOW) ? 1 : 0);
    line("layered", (exStyle & WS_EX_LAYERED) ? 1 : 0);
    line("popup", (style & WS_POPUP) ? 1 : 0);
    line("caption", (style & WS_CAPTION) == WS_CAPTION ? 1 : 0);
    line("frame", (style & (WS_THICKFRAME | WS_DLGFRAME | WS_BORDER)) ? 1 : 0);
    line("owned", GetWindow(w, GW_OWNER) ? 1 : 0);
    line("visible", IsWindowVisible(w) ? 1 : 0);
    line("pid", pid);
    char handle[32];
    std::snprintf(handle, sizeof(handle), "%llx", (unsigned long long)(uintptr_t)w);
    out(std::string("hwnd=") + handle + "\n");
    return 0;
}

int cmd_command(int argc, char** argv) {
    HWND w = wait_main_window(20000);
    if (!w) {
        out("found=0\n");
        return 1;
    }
    for (int i = 0; i < argc; ++i) PostMessageW(w, WM_COMMAND, (WPARAM)std::atoi(argv[i]), 0);
    return 0;
}

int cmd_post(char** argv) {
    HWND w = wait_main_window(20000);
    if (!w) {
        out("found=0\n");
        return 1;
    }
    const UINT message = (UINT)std::strtoul(argv[0], nullptr, 0);
    const WPARAM wParam = (WPARAM)std::strtoull(argv[1], nullptr, 0);
    const LPARAM lParam = (LPARAM)std::strtoll(argv[2], nullptr, 0);
    line("posted", PostMessageW(w, message, wParam, lParam) ? 1 : 0);
    return 0;
}

BOOL CALLBACK find_menu(HWND window, LPARAM data) {
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (wcscmp(className, L"#32768") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
    }
    return TRUE;
}

int cmd_menu(int waitMs, int keyCount, char** keys) {
    const DWORD end = GetTickCount() + (DWORD)waitMs;
    HWND menu = nullptr;
    for (;;) {
        EnumWindows(find_menu, reinterpret_cast<LPARAM>(&menu));
        if (menu) break;
        if ((int)(GetTickCount() - end) >= 0) {
            out("menu=0\n");
            return 1;
        }
        Sleep(50);
    }
    out("menu=1\n");
    Sleep(200);
    for (int i = 0; i < keyCount; ++i) {
        const std::string key = keys[i];
        const WPARAM vk = key == "up" ? VK_UP : key == "down" ? VK_DOWN : key == "return" ? VK_RETURN : VK_ESCAPE;
        PostMessageW(menu, WM_KEYDOWN, vk, 1);
        PostMessageW(menu, WM_KEYUP, vk, 0xC0000001);
        Sleep(100);
    }
    return 0;
}

int cmd_box(int waitMs, bool close) {
    const DWORD end = GetTickCount() + (DWORD)waitMs;
    HWND box = nullptr;
    while (!(box = find_message_box())) {
        if ((int)(GetTickCount() - end) >= 0) {
            out("box=0\n");
            return 1;
        }
        Sleep(50);
    }
    // The box may still be filling in its controls.
    Sleep(200);
    std::wstring text;
    EnumChildWindows(box, collect_static_text, reinterpret_cast<LPARAM>(&text));
    out("box=1\ncaption=" + utf8(window_text(box)) + "\ntext=" + utf8(text) + "\n");
    if (close) {
        HWND ok = GetDlgItem(box, IDOK);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)ok);
        const DWORD closeEnd = GetTickCount() + 5000;
        while (IsWindow(box) && IsWindowVisible(box)) {
            if ((int)(GetTickCount() - closeEnd) >= 0) {
                out("closed=0\n");
                return 1;
            }
            Sleep(50);
        }
    }
    return 0;
}

int cmd_nobox(int ms) {
    const DWORD end = GetTickCount() + (DWORD)ms;
    while ((int)(GetTickCount() - end) < 0) {
        HWND box = find_message_box();
        if (box) {
            std::wstring text;
            EnumChildWindows(box, collect_static_text, reinterpret_cast<LPARAM>(&text));
            out("box=1\ncaption=" + utf8(window_text(box)) + "\ntext=" + utf8(text) + "\n");
            return 1;
        }
        Sleep(50);
    }
    out("box=0\n");
    return 0;
}

int cmd_gone(int waitMs) {
    const DWORD end = GetTickCount() + (DWORD)waitMs;
    while (main_window()) {
        if ((int)(GetTickCount() - end) >= 0) {
            out("gone=0\n");
            return 1;
        }
        Sleep(50);
    }
    out("gone=1\n");
    return 0;
}

// Asks the notification area about the icon (window, 0x401) without changing it: the modify
// succeeds only while the icon is there. `hwnd` is given in hex, as "window" reports it. With
// "delete" the icon is taken away instead, as a restarting taskbar loses it.
int cmd_icon(const char* hwndText, bool remove) {
    NOTIFYICONDATAW icon = {};
    icon.cbSize = sizeof(icon);
    icon.hWnd = (HWND)(uintptr_t)std::strtoull(hwndText, nullptr, 16);
    icon.uID = 0x401;
    icon.uFlags = 0;
    if (remove) {
        line("deleted", Shell_NotifyIconW(NIM_DELETE, &icon) ? 1 : 0);
        return 0;
    }
    line("icon", Shell_NotifyIconW(NIM_MODIFY, &icon) ? 1 : 0);
    return 0;
}

// What a new taskbar tells every top-level window when it starts.
int cmd_taskbar_created() {
    const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    line("broadcast", message && PostMessageW(HWND_BROADCAST, message, 0, 0) ? 1 : 0);
    return 0;
}

int cmd_process() {
    HWND window = main_window();
    if (!window) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return 1;
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof(memory);
    DWORD handles = 0;
    const bool ok = GetProcessMemoryInfo(process, &memory, sizeof(memory)) && GetProcessHandleCount(process, &handles);
    CloseHandle(process);
    if (!ok) return 1;
    line("pid", (long long)pid);
    line("working_set", (long long)memory.WorkingSetSize);
    line("handles", (long long)handles);
    return 0;
}

int arg_int(int argc, char** argv, int index, int fallback) {
    return index < argc ? std::atoi(argv[index]) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tovaluna_probe window|command|post|menu|box|nobox|gone|icon|taskbar-created|process|load-by-name ...\n");
        return 2;
    }
    const std::string what = argv[1];
    if (what == "window") return cmd_window(arg_int(argc, argv, 2, 20000), argc > 3 ? argv[3] : nullptr);
    if (what == "command") return cmd_command(argc - 2, argv + 2);
    if (what == "post" && argc == 5) return cmd_post(argv + 2);
    if (what == "menu") return cmd_menu(arg_int(argc, argv, 2, 10000), argc > 3 ? argc - 3 : 0, argv + 3);
    if (what == "box") return cmd_box(arg_int(argc, argv, 2, 20000), argc > 3 && std::strcmp(argv[3], "close") == 0);
    if (what == "nobox") return cmd_nobox(arg_int(argc, argv, 2, 2000));
    if (what == "gone") return cmd_gone(arg_int(argc, argv, 2, 20000));
    if (what == "icon" && argc > 2) return cmd_icon(argv[2], argc > 3 && std::strcmp(argv[3], "delete") == 0);
    if (what == "taskbar-created") return cmd_taskbar_created();
    if (what == "process") return cmd_process();
    if (what == "load-by-name" && argc > 2) {
        line("loaded", LoadLibraryA(argv[2]) ? 1 : 0);
        return 0;
    }
    std::fprintf(stderr, "tovaluna_probe: unknown command %s\n", argv[1]);
    return 2;
}
