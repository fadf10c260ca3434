// present_loop: the bare present of a layered window, to hold the real program's idle cost and
// memory against: a window like the mascot's (same title, so the probe finds it; WM_COMMAND 5 ends
// it), a Direct3D 11 device with a back buffer of the window's size, and at 60 frames a second a
// clear, a read-back through a staging texture and, when the frame differs from the last one,
// UpdateLayeredWindowIndirect. Nothing of the kit is used.
//   present_loop.exe [width height] [always] [ring] [noread] [noclear] [notimer] [copyclear]
// always: hand over the whole frame on every present; ring: read the staging copy written one
// present earlier (two copies) instead of the one just written; noread: no read-back at all (the
// window keeps its first frame); noclear: no clear either; notimer: wait in MsgWaitForMultipleObjects
// alone, without the waitable timer; copyclear: clear by copying a texture cleared once.
#include <windows.h>
#include <d3d11.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const wchar_t kTitle[] = L"Tovaluna ファンメイド ver2.3.0";
bool g_quit = false;

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if ((message == WM_COMMAND && LOWORD(wParam) == 5) || message == WM_CLOSE) {
        g_quit = true;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    int width = 1920, height = 540;
    bool always = false, ring = false, noread = false, noclear = false, notimer = false, copyclear = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "always") always = true;
        if (a == "ring") ring = true;
        if (a == "noread") noread = true;
        if (a == "noclear") noclear = true;
        if (a == "notimer") notimer = true;
        if (a == "copyclear") copyclear = true;
        if (i + 1 < argc && std::atoi(argv[i]) > 0 && std::atoi(argv[i + 1]) > 0) {
            width = std::atoi(argv[i]);
            height = std::atoi(argv[++i]);
        }
    }
    WNDCLASSW wc = {};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"present_loop";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW, wc.lpszClassName, kTitle, WS_POPUP, 0, 540, width,
                                  height, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOWNOACTIVATE);

    HMODULE library = LoadLibraryExW(L"d3d11.dll", nullptr, 0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
    auto create = library ? reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
                                reinterpret_cast<void*>(GetProcAddress(library, "D3D11CreateDevice")))
                          : nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    if (!create || FAILED(create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                 &device, nullptr, &context)))
        return 1;
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = (UINT)width;
    desc.Height = (UINT)height;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ID3D11Texture2D* screen = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    device->CreateTexture2D(&desc, nullptr, &screen);
    device->CreateRenderTargetView(screen, nullptr, &target);
    ID3D11Texture2D* cleared = nullptr;
    ID3D11RenderTargetView* clearedTarget = nullptr;
    device->CreateTexture2D(&desc, nullptr, &cleared);
    device->CreateRenderTargetView(cleared, nullptr, &clearedTarget);
    const float keyColour[4] = {0.0f, 100.0f / 255.0f, 0.0f, 1.0f};
    context->ClearRenderTargetView(clearedTarget, keyColour);
    D3D11_TEXTURE2D_DESC staging = desc;
    staging.Usage = D3D11_USAGE_STAGING;
    staging.BindFlags = 0;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* copies[2] = {};
    device->CreateTexture2D(&staging, nullptr, &copies[0]);
    device->CreateTexture2D(&staging, nullptr, &copies[1]);

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    uint32_t* pixels = static_cast<uint32_t*>(bits);

    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, 0x00000002 /* HIGH_RESOLUTION */, TIMER_ALL_ACCESS);
    if (!timer) timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const int64_t period = frequency.QuadPart / 60;
    int64_t deadline = now.QuadPart;
    bool shown = false;
    int frame = 0;
    while (!g_quit) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        const float key[4] = {0.0f, 100.0f / 255.0f, 0.0f, 1.0f};
        if (copyclear) {
            context->CopyResource(screen, cleared);
        } else if (!noclear || frame == 0) {
            context->ClearRenderTargetView(target, key);
        }

        const int written = ring ? frame & 1 : 0;
        const int read = ring && frame > 0 ? written ^ 1 : written;
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        bool changed = false;
        if (!noread || frame == 0) {
            context->CopyResource(copies[written], screen);
            context->Flush();
        }
        if ((!noread || frame == 0) && SUCCEEDED(context->Map(copies[read], 0, D3D11_MAP_READ, 0, &mapped))) {
            for (int y = 0; y < height; ++y) {
                const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(mapped.pData) +
                                                                        (size_t)y * mapped.RowPitch);
                uint32_t* out = pixels + (size_t)y * width;
                for (int x = 0; x < width; ++x) {
                    const uint32_t p = (row[x] & 0xffffff) == 0x006400 ? 0 : (row[x] | 0xff000000u);
                    if (out[x] != p) changed = true;
                    out[x] = p;
                }
            }
            context->Unmap(copies[read], 0);
        }
        ++frame;

        QueryPerformanceCounter(&now);
        deadline += period;
        if (deadline < now.QuadPart - period) deadline = now.QuadPart;
        const int64_t wait = deadline - now.QuadPart;
        if (wait > 0) {
            // The kit's wait: a high-resolution waitable timer, waking for posted messages too.
            LARGE_INTEGER due;
            due.QuadPart = -(wait * 10000000 / frequency.QuadPart);
            if (!notimer) SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
            MsgWaitForMultipleObjects(notimer ? 0 : 1, &timer, FALSE, (DWORD)(wait * 1000 / frequency.QuadPart) + 1,
                                      QS_POSTMESSAGE);
        }

        if (always || changed || !shown) {
            GdiFlush();
            POINT source = {0, 0};
            SIZE size = {width, height};
            BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            UPDATELAYEREDWINDOWINFO update = {};
            update.cbSize = sizeof(update);
            update.psize = &size;
            update.hdcSrc = dc;
            update.pptSrc = &source;
            update.pblend = &blend;
            update.dwFlags = ULW_ALPHA;
            shown = UpdateLayeredWindowIndirect(window, &update) != FALSE;
        }
    }
    DestroyWindow(window);
    return 0;
}
