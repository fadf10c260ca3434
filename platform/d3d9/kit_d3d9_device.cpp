// Direct3D 9 device creation, screen targets, clear and read-back (see kit_d3d9_device.h).
#include "platform/d3d9/kit_d3d9_device.h"

#include "platform/core/kit_log.h"
#include "platform/core/kit_lights.h"
#include "platform/d3d9/kit_d3d9_draw2d.h"
#include "platform/d3d9/kit_d3d9_model.h"
#include "platform/win32/kit_system_library.h"
#include "platform/d3d9/kit_d3d9_state.h"
#include "platform/win32/kit_model_hooks.h"

KitD3D9Device kit_d3d9 = {};
IDirect3DVolumeTexture9* kit_d3d9_brightness_volume = nullptr;
int kit_d3d9_has_vs3 = 0;
int kit_d3d9_has_ps3 = 0;

typedef IDirect3D9*(WINAPI* Direct3DCreate9Fn)(UINT sdkVersion);

// What the device was made with: a Reset takes the same again.
static D3DPRESENT_PARAMETERS g_present = {};
// Tests only: the device counts as lost until the next recovery.
static int g_simulatedLoss = 0;

template <typename T>
static void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// The device lives on a hidden window of its own. Made on the layered main window, it turns
// that window's contents over to the device's own surface: the first layered-window update shows,
// later ones do not (the read-back and the update both succeed, yet the window keeps frame 0).
// The device is never presented, so its window only has to exist.
static HWND g_deviceWindow = nullptr;

static HWND create_device_window(void) {
    return CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

static int create_device(HWND window, int width, int height) {
    D3DPRESENT_PARAMETERS present = {};
    present.BackBufferWidth = (UINT)width;
    present.BackBufferHeight = (UINT)height;
    present.BackBufferFormat = D3DFMT_UNKNOWN;
    present.BackBufferCount = 1;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.hDeviceWindow = window;
    present.Windowed = TRUE;
    present.EnableAutoDepthStencil = FALSE;
    present.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;

    // FPU_PRESERVE keeps the processor's floating-point mode as the rest of the program set it.
    static const DWORD vertexProcessing[] = {D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                             D3DCREATE_SOFTWARE_VERTEXPROCESSING};
    HRESULT hr = E_FAIL;
    for (DWORD processing : vertexProcessing) {
        D3DPRESENT_PARAMETERS tried = present;
        hr = kit_d3d9.d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                        processing | D3DCREATE_FPU_PRESERVE, &tried, &kit_d3d9.device);
        if (SUCCEEDED(hr)) {
            g_present = present;
            return 0;
        }
    }
    kit_log_printf("Direct3D 9 : CreateDevice Error : 0x%08x", (unsigned)hr);
    return -1;
}

static int create_screen_targets(int width, int height) {
    IDirect3DDevice9* device = kit_d3d9.device;
    // No multisampling and A8R8G8B8: the transparent colour must read back exactly as cleared.
    HRESULT hr = device->CreateRenderTarget((UINT)width, (UINT)height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0,
                                            FALSE, &kit_d3d9.screenSurface, nullptr);
    if (FAILED(hr)) {
        kit_log_printf("Direct3D 9 : screen target Error : %dx%d 0x%08x", width, height, (unsigned)hr);
        return -1;
    }
    hr = device->CreateOffscreenPlainSurface((UINT)width, (UINT)height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                             &kit_d3d9.readbackSurface, nullptr);
    if (FAILED(hr)) {
        kit_log_printf("Direct3D 9 : read-back surface Error : 0x%08x", (unsigned)hr);
        return -1;
    }
    hr = device->CreateDepthStencilSurface((UINT)width, (UINT)height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                           &kit_d3d9.depthSurface, nullptr);
    if (FAILED(hr)) {
        kit_log_printf("Direct3D 9 : depth buffer Error : 0x%08x", (unsigned)hr);
        return -1;
    }
    kit_d3d9.width = width;
    kit_d3d9.height = height;
    return 0;
}

int kit_d3d9_start(HWND, int width, int height) {
    kit_d3d9_end();
    kit_d3d9.library = kit_load_system_library(L"d3d9.dll");
    if (!kit_d3d9.library) {
        kit_log_printf("Direct3D 9 : d3d9.dll could not be loaded");
        return -1;
    }
    auto create = reinterpret_cast<Direct3DCreate9Fn>(
        reinterpret_cast<void*>(GetProcAddress(kit_d3d9.library, "Direct3DCreate9")));
    kit_d3d9.d3d = create ? create(D3D_SDK_VERSION) : nullptr;
    if (!kit_d3d9.d3d) {
        kit_log_printf("Direct3D 9 : Direct3DCreate9 Error");
        kit_d3d9_end();
        return -1;
    }
    g_deviceWindow = create_device_window();
    if (!g_deviceWindow) {
        kit_log_printf("Direct3D 9 : device window Error : %lu", (unsigned long)GetLastError());
        kit_d3d9_end();
        return -1;
    }
    if (create_device(g_deviceWindow, width, height) != 0 || create_screen_targets(width, height) != 0) {
        kit_d3d9_end();
        return -1;
    }
    kit_d3d9.device->GetDeviceCaps(&kit_d3d9.caps);
    int vs3 = kit_d3d9.caps.VertexShaderVersion >= D3DVS_VERSION(3, 0);
    int ps3 = kit_d3d9.caps.PixelShaderVersion >= D3DPS_VERSION(3, 0);
    kit_d3d9_has_vs3 = kit_d3d9_has_ps3 = vs3 && ps3;

    kit_d3d9_state_reset();
    kit_d3d9_model_state_reset();
    kit_d3d9_shader_constants = KitD3D9ShaderConstants{};
    kit_d3d9_shader_constants.activeMask = 1;
    kit_d3d9_lighting = KitD3D9Lighting{};
    kit_set_light_sinks(kit_d3d9_push_lights, kit_d3d9_push_fog);
    kit_d3d9_state_set_render_target(kit_d3d9.screenSurface, kit_d3d9.depthSurface);
    kit_d3d9_state_set_viewport(0, 0, width, height);
    kit_log_printf("Direct3D 9 : device with shader model %u.%u, screen %dx%d",
                   (unsigned)D3DSHADER_VERSION_MAJOR(kit_d3d9.caps.PixelShaderVersion),
                   (unsigned)D3DSHADER_VERSION_MINOR(kit_d3d9.caps.PixelShaderVersion), width, height);
    return 0;
}

void kit_d3d9_end(void) {
    if (kit_d3d9.device) {
        kit_d3d9_end_scene();
        // Unbind the kit's surfaces so that releasing them really frees them.
        kit_d3d9.device->SetDepthStencilSurface(nullptr);
    }
    kit_d3d9_state_reset();
    release(kit_d3d9_brightness_volume);
    kit_d3d9_model_state_reset();
    kit_release_vertex_declarations();
    g_simulatedLoss = 0;
    release(kit_d3d9.readbackSurface);
    release(kit_d3d9.depthSurface);
    release(kit_d3d9.screenSurface);
    release(kit_d3d9.device);
    release(kit_d3d9.d3d);
    if (kit_d3d9.library) FreeLibrary(kit_d3d9.library);
    if (g_deviceWindow) DestroyWindow(g_deviceWindow);
    g_deviceWindow = nullptr;
    kit_d3d9 = KitD3D9Device{};
    kit_d3d9_has_vs3 = kit_d3d9_has_ps3 = 0;
}

int kit_d3d9_device_valid(void) {
    return kit_d3d9.device && !g_simulatedLoss && kit_d3d9.device->TestCooperativeLevel() == D3D_OK;
}

void kit_d3d9_simulate_device_loss_for_tests(void) {
    if (kit_d3d9.device) g_simulatedLoss = 1;
}

// Gives back what a Reset needs gone (default-pool objects, state blocks), resets the device with
// its first parameters and makes everything again: screen targets, the brightness volume, the
// model buffers, and every cached state.
static int reset_device(void) {
    const KitModelSystemHooks* hooks = kit_model_system_hooks();
    IDirect3DDevice9* device = kit_d3d9.device;
    kit_d3d9_end_scene();
    if (hooks->releaseAllVertexBuffers) hooks->releaseAllVertexBuffers();
    kit_d3d9_release_2d();
    device->SetRenderTarget(0, nullptr);
    device->SetDepthStencilSurface(nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    for (DWORD i = 0; i < 16; ++i) device->SetTexture(i, nullptr);
    release(kit_d3d9_brightness_volume);
    release(kit_d3d9.readbackSurface);
    release(kit_d3d9.depthSurface);
    release(kit_d3d9.screenSurface);
    D3DPRESENT_PARAMETERS present = g_present;
    HRESULT hr = device->Reset(&present);
    if (FAILED(hr)) return -1;  // still lost: the next frame tries again
    g_simulatedLoss = 0;
    if (create_screen_targets(kit_d3d9.width, kit_d3d9.height) != 0) return -1;
    kit_d3d9_state.targets = KitD3D9Targets{kit_d3d9.screenSurface, kit_d3d9.depthSurface};
    kit_d3d9_state_reapply_all();
    if (hooks->restoreTextures) hooks->restoreTextures();
    if (kit_d3d9_supports_shaders() && hooks->d3d9CreateBrightnessVolume) hooks->d3d9CreateBrightnessVolume();
    if (hooks->buildAllBaseVertexBuffers) hooks->buildAllBaseVertexBuffers(0);
    kit_log_printf("Direct3D 9 : the device was reset");
    return 0;
}

int kit_d3d9_recover_device(void) {
    if (!kit_d3d9.device) return -1;
    HRESULT level = g_simulatedLoss ? D3DERR_DEVICENOTRESET : kit_d3d9.device->TestCooperativeLevel();
    if (level == D3D_OK) return 0;
    if (level == D3DERR_DEVICENOTRESET) return reset_device() == 0 ? 0 : 1;
    return 1;
}

int kit_d3d9_supports_shaders(void) {
    return kit_d3d9.device && kit_d3d9.caps.VertexShaderVersion >= D3DVS_VERSION(2, 0) &&
           kit_d3d9.caps.PixelShaderVersion >= D3DPS_VERSION(2, 0);
}

int kit_d3d9_max_texture_size(void) {
    DWORD w = kit_d3d9.caps.MaxTextureWidth, h = kit_d3d9.caps.MaxTextureHeight;
    return (int)(w < h ? w : h);
}

void kit_d3d9_begin_scene(void) {
    if (!kit_d3d9.device || kit_d3d9.inScene) return;
    if (SUCCEEDED(kit_d3d9.device->BeginScene())) kit_d3d9.inScene = 1;
}

void kit_d3d9_end_scene(void) {
    if (!kit_d3d9.device || !kit_d3d9.inScene) return;
    kit_d3d9.device->EndScene();
    kit_d3d9.inScene = 0;
}

int kit_d3d9_clear_screen(KitColor color) {
    if (!kit_d3d9.device) return -1;
    // A lost device is not a failure: the frame is skipped until the device can be reset.
    if (kit_d3d9_recover_device() != 0) return 0;
    // Clear fills the viewport, which the kit keeps at the whole screen target.
    HRESULT hr = kit_d3d9.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                                        D3DCOLOR_XRGB((color >> 16) & 0xff, (color >> 8) & 0xff, color & 0xff), 1.0f,
                                        0);
    return SUCCEEDED(hr) ? 0 : -1;
}

int kit_d3d9_read_screen(KitScreenPixelSink sink, void* context) {
    if (!kit_d3d9.device) return -1;
    if (!kit_d3d9_device_valid()) return 0;  // lost: nothing new to show
    kit_d3d9_end_scene();
    HRESULT hr = kit_d3d9.device->GetRenderTargetData(kit_d3d9.screenSurface, kit_d3d9.readbackSurface);
    D3DLOCKED_RECT locked = {};
    if (SUCCEEDED(hr)) hr = kit_d3d9.readbackSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    static int failing = 0;  // reported once per run of failures, which repeat on every frame
    if (FAILED(hr)) {
        if (!failing) kit_log_printf("Direct3D 9 : back buffer read Error : 0x%08x", (unsigned)hr);
        failing = 1;
        return -1;
    }
    failing = 0;
    sink(locked.pBits, locked.Pitch, kit_d3d9.width, kit_d3d9.height, 0, context);
    kit_d3d9.readbackSurface->UnlockRect();
    return 0;
}
