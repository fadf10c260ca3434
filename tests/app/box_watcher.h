// Closes the message boxes and popup menus that the code under test shows in this process, and
// records them: a box's caption and text (read as UTF-16 and given back in code page 932, the
// code of the program's own texts, whatever the system's code page), a menu as the caption
// "menu". Both are modal, so without this a test that reaches one would wait for a user.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// UTF-16 text as code page 932 bytes.
inline std::string cp932(const std::wstring& text) {
    const int n = WideCharToMultiByte(932, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out((size_t)n, '\0');
    WideCharToMultiByte(932, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    out.resize((size_t)n - 1);
    return out;
}

struct SeenBox {
    std::string caption;
    std::string text;
};

class BoxWatcher {
public:
    BoxWatcher() : thread_([this] { run(); }) {}
    ~BoxWatcher() {
        stop_ = true;
        thread_.join();
    }
    std::vector<SeenBox> boxes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }

private:
    struct Search {
        HWND found;
    };
    static BOOL CALLBACK find_box(HWND window, LPARAM data) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        char className[32] = {};
        GetClassNameA(window, className, sizeof(className));
        const std::string name = className;
        if (pid == GetCurrentProcessId() && IsWindowVisible(window) && (name == "#32770" || name == "#32768")) {
            reinterpret_cast<Search*>(data)->found = window;
            return FALSE;
        }
        return TRUE;
    }
    static BOOL CALLBACK collect_text(HWND child, LPARAM data) {
        char className[32] = {};
        GetClassNameA(child, className, sizeof(className));
        if (lstrcmpiA(className, "Static") == 0) {
            wchar_t text[1024] = {};
            GetWindowTextW(child, text, 1024);
            if (text[0]) *reinterpret_cast<std::string*>(data) += cp932(text);
        }
        return TRUE;
    }
    void run() {
        while (!stop_) {
            Search search = {nullptr};
            EnumWindows(find_box, reinterpret_cast<LPARAM>(&search));
            if (search.found) {
                // Let the box finish making its controls.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                SeenBox box;
                char className[32] = {};
                GetClassNameA(search.found, className, sizeof(className));
                const bool menu = std::string(className) == "#32768";
                if (menu) {
                    box.caption = "menu";
                    PostMessageA(search.found, WM_KEYDOWN, VK_ESCAPE, 0);
                } else {
                    wchar_t caption[256] = {};
                    GetWindowTextW(search.found, caption, 256);
                    box.caption = cp932(caption);
                    EnumChildWindows(search.found, collect_text, reinterpret_cast<LPARAM>(&box.text));
                    PostMessageA(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                }
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    boxes_.push_back(box);
                }
                for (int i = 0; i < 250 && IsWindow(search.found) && IsWindowVisible(search.found); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<SeenBox> boxes_;
    std::thread thread_;
};
