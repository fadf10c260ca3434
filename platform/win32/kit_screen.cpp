// The kit's screen: draw target, clear colour, clearing, and presenting. A present reads the back
// buffer back, converts it into a 32-bit DIB section (premultiplied, with the transparent colour
// turned into alpha 0 when the window is layered), waits for the next refresh period and copies
// the DIB into the window (UpdateLayeredWindow, or a plain blit for a window that is not layered).
#include <windows.h>

#include "platform/core/kit_async.h"
#include "platform/core/kit_log.h"
#include "platform/d3d11/kit_d3d11_device.h"
#include "platform/d3d11/kit_d3d11_state.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/d3d9/kit_d3d9_state.h"
#include "platform/win32/kit_draw.h"
#include "platform/win32/kit_font.h"
#include "platform/win32/kit_graphics.h"
#include "platform/win32/kit_lifecycle.h"
#include "platform/win32/kit_present.h"
#include "platform/win32/kit_window.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

struct WindowCopy {
    HDC dc;           // memory DC holding the DIB
    HBITMAP bitmap;
    HGDIOBJ previous;
    uint32_t* pixels;  // top-down 0xAARRGGBB, width per row
    int width, height;
    int presented;     // a frame has been copied in
    KitChangedArea changed;  // what the last conversion changed in `pixels`
    HWND shownIn;      // layered window whose bitmap matches `pixels` (before the last conversion)
    int updateFailing; // the last layered-window update failed (and was reported)
};

struct Pacing {
    HANDLE timer;
    int64_t frequency;
    int64_t deadline;
};

KitColor g_clearColor = 0;
int g_drawTarget = KIT_DRAW_TARGET_BACK_SCREEN;
WindowCopy g_copy = {};
Pacing g_pacing = {};

int64_t now_ticks() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

void convert_into_copy(const void* pixels, int pitch, int width, int height, int rgbaOrder, void*) {
    const int w = width < g_copy.width ? width : g_copy.width;
    const int h = height < g_copy.height ? height : g_copy.height;
    // The converted rows are `g_copy.width` apart; a narrower read keeps the DIB's pitch.
    if (w == g_copy.width) {
        kit_convert_to_layered_pixels(pixels, pitch, w, h, rgbaOrder, kit_get_transparent_window(),
                                      kit_get_transparent_color(), g_copy.pixels, &g_copy.changed);
    } else {
        for (int y = 0; y < h; ++y) {
            kit_convert_to_layered_pixels(static_cast<const uint8_t*>(pixels) + (size_t)y * (size_t)pitch, pitch, w,
                                          1, rgbaOrder, kit_get_transparent_window(), kit_get_transparent_color(),
                                          g_copy.pixels + (size_t)y * (size_t)g_copy.width);
        }
        g_copy.changed = KitChangedArea{0, 0, g_copy.width, g_copy.height};
    }
}

// Waits without spinning. Device work that loader threads hand over meanwhile is run at once, so
// the pacing does not slow background loading down to one job per frame.
void wait_ticks(int64_t ticks) {
    if (ticks <= 0) return;
    const int64_t end = now_ticks() + ticks;
    if (g_pacing.timer) {
        LARGE_INTEGER due;
        due.QuadPart = -(ticks * 10000000 / g_pacing.frequency);  // relative, in 100 ns
        if (!SetWaitableTimer(g_pacing.timer, &due, 0, nullptr, nullptr, FALSE)) {
            CloseHandle(g_pacing.timer);
            g_pacing.timer = nullptr;
        }
    }
    const UINT jobMessage = kit_window_job_message();
    for (;;) {
        const int64_t now = now_ticks();
        if (now >= end) break;
        const DWORD ms = (DWORD)((end - now) * 1000 / g_pacing.frequency) + 1;
        const DWORD count = g_pacing.timer ? 1 : 0;
        DWORD result = MsgWaitForMultipleObjects(count, g_pacing.timer ? &g_pacing.timer : nullptr, FALSE, ms,
                                                 QS_POSTMESSAGE);
        if (count && result == WAIT_OBJECT_0) break;
        if (result == WAIT_OBJECT_0 + count) {
            MSG message;
            while (jobMessage && PeekMessageW(&message, nullptr, jobMessage, jobMessage, PM_REMOVE)) {
            }
            kit_run_main_thread_jobs();
        }
    }
}

void pace_present() {
    int refreshRate = 0;
    kit_get_screen_mode(nullptr, nullptr, nullptr, &refreshRate);
    if (refreshRate <= 0 || g_pacing.frequency <= 0) return;
    const int64_t period = g_pacing.frequency / refreshRate;
    wait_ticks(kit_plan_present_wait(&g_pacing.deadline, now_ticks(), period));
}

int copy_into_window() {
    HWND window = kit_get_main_window();
    if (!window || !IsWindow(window)) return -1;
    GdiFlush();
    if (kit_get_transparent_window()) {
        POINT source = {0, 0};
        SIZE size = {g_copy.width, g_copy.height};
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        UPDATELAYEREDWINDOWINFO info = {};
        info.cbSize = sizeof(info);
        info.psize = &size;
        info.hdcSrc = g_copy.dc;
        info.pptSrc = &source;
        info.pblend = &blend;
        info.dwFlags = ULW_ALPHA;
        // The window keeps the bitmap it was given, so once it holds a whole frame only the
        // rectangle that changed goes across (nothing at all for a frame like the last one): the
        // system blends and copies every pixel it is handed, which costs more than the drawing
        // of a frame that only clears.
        const KitChangedArea& c = g_copy.changed;
        const RECT dirty = {c.left, c.top, c.right, c.bottom};
        if (g_copy.shownIn == window) {
            if (c.left >= c.right) return 0;
            info.prcDirty = &dirty;
            if (UpdateLayeredWindowIndirect(window, &info)) return 0;
            info.prcDirty = nullptr;  // refused: hand over the whole frame instead
        }
        g_copy.shownIn = nullptr;
        if (!UpdateLayeredWindowIndirect(window, &info)) {
            // Once per run of failures: a failing update fails again on every frame.
            if (!g_copy.updateFailing)
                kit_log_printf("kit_flip_screen Error : UpdateLayeredWindow %lu", (unsigned long)GetLastError());
            g_copy.updateFailing = 1;
            return -1;
        }
        g_copy.updateFailing = 0;
        g_copy.shownIn = window;
        return 0;
    }
    g_copy.shownIn = nullptr;
    HDC dc = GetDC(window);
    if (!dc) return -1;
    kit_screen_paint(dc);
    ReleaseDC(window, dc);
    return 0;
}

}  // namespace

// ---- set-up ----------------------------------------------------------------------------------

int kit_screen_start(int width, int height) {
    kit_screen_end();
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    g_copy.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    g_copy.dc = CreateCompatibleDC(nullptr);
    if (!g_copy.bitmap || !g_copy.dc || !bits) {
        kit_log_printf("kit_screen_start Error : no %d x %d window copy", width, height);
        kit_screen_end();
        return -1;
    }
    g_copy.previous = SelectObject(g_copy.dc, g_copy.bitmap);
    g_copy.pixels = static_cast<uint32_t*>(bits);
    g_copy.width = width;
    g_copy.height = height;
    g_copy.presented = 0;

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    g_pacing.frequency = frequency.QuadPart;
    g_pacing.deadline = 0;
    g_pacing.timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!g_pacing.timer) g_pacing.timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    g_drawTarget = KIT_DRAW_TARGET_BACK_SCREEN;
    return 0;
}

void kit_screen_end(void) {
    if (g_copy.dc) {
        if (g_copy.previous) SelectObject(g_copy.dc, g_copy.previous);
        DeleteDC(g_copy.dc);
    }
    if (g_copy.bitmap) DeleteObject(g_copy.bitmap);
    g_copy = WindowCopy{};
    if (g_pacing.timer) CloseHandle(g_pacing.timer);
    g_pacing = Pacing{};
}

void kit_screen_paint(HDC dc) {
    if (!g_copy.dc || !g_copy.presented || kit_get_transparent_window()) return;
    BitBlt(dc, 0, 0, g_copy.width, g_copy.height, g_copy.dc, 0, 0, SRCCOPY);
}

// ---- drawing onto the screen -----------------------------------------------------------------

int kit_set_clear_color(int r, int g, int b) {
    g_clearColor = ((KitColor)(r & 0xff) << 16) | ((KitColor)(g & 0xff) << 8) | (KitColor)(b & 0xff);
    return 0;
}

KitColor kit_get_clear_color(void) {
    return g_clearColor;
}

int kit_set_draw_target(int target) {
    if (target != KIT_DRAW_TARGET_BACK_SCREEN) {
        kit_log_printf("kit_set_draw_target Error : draw target %d does not exist", target);
        return -1;
    }
    kit_flush_all_pending_draws();
    // The back screen's targets go back in place, whatever drawing bound meanwhile.
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) {
        kit_d3d11_state_set_render_targets(kit_d3d11.screenTarget, kit_d3d11.depthTarget);
        kit_d3d11_state_set_viewport(0.0f, 0.0f, (float)kit_d3d11.width, (float)kit_d3d11.height);
    } else if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) {
        kit_d3d9_state_set_render_target(kit_d3d9.screenSurface, kit_d3d9.depthSurface);
        kit_d3d9_state_set_viewport(0, 0, kit_d3d9.width, kit_d3d9.height);
    }
    g_drawTarget = target;
    return 0;
}

int kit_get_draw_target(void) {
    return g_drawTarget;
}

int kit_clear_draw_target(const RECT* area) {
    if (area) {
        kit_log_printf("kit_clear_draw_target Error : only the whole draw target can be cleared");
        return -1;
    }
    if (!kit_is_started()) return -1;
    kit_flush_all_pending_draws();
    return kit_graphics_clear_screen(g_clearColor);
}

void kit_draw_screen_log(void) {
    const int count = kit_screen_log_line_count();
    if (count <= 0) return;
    // The newest lines that fit on the screen, oldest at the top, in white with a black outline so
    // that they read over anything.
    const int lineHeight = kit_font_line_height();
    int height = 0;
    kit_get_screen_mode(nullptr, &height, nullptr, nullptr);
    const int fit = lineHeight > 0 ? height / lineHeight : count;
    const int first = count > fit ? count - fit : 0;
    for (int i = first; i < count; i++) {
        const char* line = kit_screen_log_line(i);
        if (line && line[0]) kit_draw_text(0, (i - first) * lineHeight, line, 0xffffff, 0x000000);
    }
}

int kit_flip_screen(void) {
    if (!kit_is_started() || !g_copy.dc) return -1;
    kit_flush_all_pending_draws();
    kit_draw_screen_log();
    kit_flush_vertex_batch(0);
    // A failed read or window update still waits for the frame's period: the loop must not spin.
    const int read = kit_graphics_read_screen_for_present(convert_into_copy, nullptr);
    if (read == 0) g_copy.presented = 1;
    pace_present();
    if (read != 0) return -1;
    return copy_into_window();
}

const uint32_t* kit_get_presented_pixels(int* width, int* height) {
    // A frame that the last present left waiting is the one the caller asks about: it goes into
    // the copy and the window now.
    if (kit_is_started() && g_copy.dc && kit_graphics_read_pending_present(convert_into_copy, nullptr) == 1) {
        g_copy.presented = 1;
        copy_into_window();
    }
    if (!g_copy.presented) return nullptr;
    if (width) *width = g_copy.width;
    if (height) *height = g_copy.height;
    return g_copy.pixels;
}
