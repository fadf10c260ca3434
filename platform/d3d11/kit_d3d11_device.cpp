// Direct3D 11 device creation, screen targets, clear and read-back (see kit_d3d11_device.h).
#include "platform/d3d11/kit_d3d11_device.h"

#include "platform/core/kit_log.h"
#include "platform/d3d11/kit_d3d11_model.h"
#include "platform/win32/kit_system_library.h"
#include "platform/d3d11/kit_d3d11_state.h"

// The one device record of the kit. It starts zeroed, so every pointer is null before the first
// start and kit_d3d11_end can run at any time.
KitD3D11Device kit_d3d11 = {};
// Set by the test-only removal; a real removal shows in GetDeviceRemovedReason.
static int g_removedForTests = 0;

// Releases a COM object and nulls the pointer. A second call, or a call on a null pointer, does
// nothing, so kit_d3d11_end can tear down a device that was only partly made.
template <typename T>
static void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Makes, at the screen size, the back buffer and its render target view, one staging texture for
// immediate reads, two staging textures for presents, and the depth buffer. On -1 the objects
// already made stay in kit_d3d11 for the caller's kit_d3d11_end to release; width and height are
// stored only on success.
static int create_screen_targets(int width, int height) {
    ID3D11Device* device = kit_d3d11.device;

    // BGRA is what the layered window takes; a device that cannot draw to it draws RGBA and the
    // present swaps the channels while it converts.
    UINT support = 0;
    kit_d3d11.screenFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
    // A failed format query counts the same as BGRA lacking render-target support.
    if (FAILED(device->CheckFormatSupport(DXGI_FORMAT_B8G8R8A8_UNORM, &support)) ||
        !(support & D3D11_FORMAT_SUPPORT_RENDER_TARGET)) {
        kit_d3d11.screenFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
    }

    // No multisampling and a plain UNORM format: the transparent colour must come back exactly
    // as it was cleared (100/255 stores and reads back as 100).
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = (UINT)width;
    desc.Height = (UINT)height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = kit_d3d11.screenFormat;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    HRESULT hr = device->CreateTexture2D(&desc, nullptr, &kit_d3d11.screenTexture);
    if (SUCCEEDED(hr)) hr = device->CreateRenderTargetView(kit_d3d11.screenTexture, nullptr, &kit_d3d11.screenTarget);
    if (FAILED(hr)) {
        kit_log_printf("Direct3D 11 : screen target Error : %ux%u 0x%08x", desc.Width, desc.Height, (unsigned)hr);
        return -1;
    }

    // The staging textures copy the back buffer's size and format, so CopyResource can copy it
    // whole. Staging usage needs no bind flags and CPU read access.
    D3D11_TEXTURE2D_DESC readback = desc;
    readback.Usage = D3D11_USAGE_STAGING;
    readback.BindFlags = 0;
    readback.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    hr = device->CreateTexture2D(&readback, nullptr, &kit_d3d11.readbackTexture);
    // Once one creation fails, hr stays failed and the remaining copies are not made and stay
    // null.
    for (ID3D11Texture2D*& copy : kit_d3d11.presentCopies) {
        if (SUCCEEDED(hr)) hr = device->CreateTexture2D(&readback, nullptr, &copy);
    }
    // The present copies start with slot 0 as the next write and nothing pending.
    kit_d3d11.presentNext = 0;
    kit_d3d11.presentPending = -1;
    if (FAILED(hr)) {
        kit_log_printf("Direct3D 11 : read-back texture Error : 0x%08x", (unsigned)hr);
        return -1;
    }

    // The depth buffer shares the back buffer's size and single sample, as binding them together
    // requires.
    D3D11_TEXTURE2D_DESC depth = desc;
    depth.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    depth.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    hr = device->CreateTexture2D(&depth, nullptr, &kit_d3d11.depthTexture);
    if (SUCCEEDED(hr)) hr = device->CreateDepthStencilView(kit_d3d11.depthTexture, nullptr, &kit_d3d11.depthTarget);
    if (FAILED(hr)) {
        kit_log_printf("Direct3D 11 : depth buffer Error : 0x%08x", (unsigned)hr);
        return -1;
    }
    kit_d3d11.width = width;
    kit_d3d11.height = height;
    return 0;
}

// Calls kit_d3d11_end first, so a second start releases the previous device. Every failure path
// ends the same way, so nothing is left half made.
int kit_d3d11_start(int width, int height) {
    kit_d3d11_end();
    kit_d3d11.library = kit_load_system_library(L"d3d11.dll");
    if (!kit_d3d11.library) {
        kit_log_printf("Direct3D 11 : d3d11.dll could not be loaded");
        return -1;
    }
    // GetProcAddress gives a generic function pointer; the cast through void* turns it into the
    // D3D11CreateDevice signature.
    auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
        reinterpret_cast<void*>(GetProcAddress(kit_d3d11.library, "D3D11CreateDevice")));
    if (!create) {
        kit_log_printf("Direct3D 11 : D3D11CreateDevice not found");
        kit_d3d11_end();
        return -1;
    }
    // Hardware only: a machine without a graphics driver still has the system's basic render
    // driver behind the hardware type, and Direct3D 9 is the next choice after this one.
    static const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                               D3D_FEATURE_LEVEL_10_0};
    // A null adapter means the default one. The 3 is the length of levels, and the device gets the
    // first level in that list that the driver supports.
    HRESULT hr = create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 3, D3D11_SDK_VERSION,
                        &kit_d3d11.device, &kit_d3d11.featureLevel, &kit_d3d11.context);
    if (FAILED(hr) || !kit_d3d11.device || !kit_d3d11.context) {
        kit_log_printf("Direct3D 11 : D3D11CreateDevice Error : 0x%08x", (unsigned)hr);
        kit_d3d11_end();
        return -1;
    }
    if (create_screen_targets(width, height) != 0) {
        kit_d3d11_end();
        return -1;
    }
    // The kit's cached state is reset before the screen targets and a full-screen viewport are
    // bound through it.
    kit_d3d11_state_reset();
    kit_d3d11_state_set_render_targets(kit_d3d11.screenTarget, kit_d3d11.depthTarget);
    kit_d3d11_state_set_viewport(0.0f, 0.0f, (float)width, (float)height);
    // A feature level holds the major version in bits 12-15 and the minor in bits 8-11. For
    // example, 10_1 is 0xa100 and prints as "a.1".
    kit_log_printf("Direct3D 11 : device of feature level %x.%x, screen %dx%d",
                   ((unsigned)kit_d3d11.featureLevel >> 12) & 0xf, ((unsigned)kit_d3d11.featureLevel >> 8) & 0xf,
                   width, height);
    return 0;
}

// ClearState unbinds everything from the pipeline and Flush submits pending work before any object
// goes. Views are released before their textures, the context before the device, and the DLL last.
// The record is then zeroed and the test removal is cleared.
void kit_d3d11_end(void) {
    if (kit_d3d11.context) {
        kit_d3d11.context->ClearState();
        kit_d3d11.context->Flush();
    }
    kit_d3d11_model_release();
    kit_d3d11_state_reset();
    release(kit_d3d11.readbackTexture);
    for (ID3D11Texture2D*& copy : kit_d3d11.presentCopies) release(copy);
    release(kit_d3d11.depthTarget);
    release(kit_d3d11.depthTexture);
    release(kit_d3d11.screenTarget);
    release(kit_d3d11.screenTexture);
    release(kit_d3d11.context);
    release(kit_d3d11.device);
    if (kit_d3d11.library) FreeLibrary(kit_d3d11.library);
    kit_d3d11 = KitD3D11Device{};
    g_removedForTests = 0;
}

void kit_d3d11_remove_device_for_tests(void) {
    g_removedForTests = 1;
}

// GetDeviceRemovedReason returns S_OK only while the device is usable. The test flag makes the
// device look removed without a driver fault.
int kit_d3d11_device_valid(void) {
    return kit_d3d11.device && !g_removedForTests && kit_d3d11.device->GetDeviceRemovedReason() == S_OK;
}

// These edge limits are 16384 at level 11_0 and 8192 at the 10_x levels.
int kit_d3d11_max_texture_size(void) {
    return kit_d3d11.featureLevel >= D3D_FEATURE_LEVEL_11_0 ? D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION
                                                            : D3D10_REQ_TEXTURE2D_U_OR_V_DIMENSION;
}

// Splits 0x00RRGGBB into floats with alpha forced to 1. For example, 0x00640000 clears red to
// 100/255. Depth is cleared to 1.0 and stencil to 0.
int kit_d3d11_clear_screen(KitColor color) {
    if (!kit_d3d11_device_valid()) return -1;
    const float rgba[4] = {((color >> 16) & 0xff) / 255.0f, ((color >> 8) & 0xff) / 255.0f, (color & 0xff) / 255.0f,
                           1.0f};
    kit_d3d11.context->ClearRenderTargetView(kit_d3d11.screenTarget, rgba);
    kit_d3d11.context->ClearDepthStencilView(kit_d3d11.depthTarget, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    return 0;
}

// Maps a staging copy and hands its pixels to the sink.
static int read_copy(ID3D11Texture2D* copy, KitScreenPixelSink sink, void* context) {
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // Mapping for read waits until the device has finished writing the copy. The row pitch can
    // exceed width times 4, so the sink is given it. The pixels are valid only during the sink
    // call, since Unmap follows. The last flag tells the sink the channels are in RGBA order.
    HRESULT hr = kit_d3d11.context->Map(copy, 0, D3D11_MAP_READ, 0, &mapped);
    // This static is shared by every read path, so one log line covers a run of failures from any
    // of them.
    static int failing = 0;  // reported once per run of failures, which repeat on every frame
    if (FAILED(hr)) {
        if (!failing) kit_log_printf("Direct3D 11 : back buffer read Error : 0x%08x", (unsigned)hr);
        failing = 1;
        return -1;
    }
    failing = 0;
    sink(mapped.pData, (int)mapped.RowPitch, kit_d3d11.width, kit_d3d11.height,
         kit_d3d11.screenFormat == DXGI_FORMAT_R8G8B8A8_UNORM, context);
    kit_d3d11.context->Unmap(copy, 0);
    return 0;
}

// Copies and maps at once, so the map waits for the device to finish the frame.
int kit_d3d11_read_screen(KitScreenPixelSink sink, void* context) {
    if (!kit_d3d11_device_valid()) return -1;
    kit_d3d11.context->CopyResource(kit_d3d11.readbackTexture, kit_d3d11.screenTexture);
    return read_copy(kit_d3d11.readbackTexture, sink, context);
}

int kit_d3d11_read_screen_for_present(KitScreenPixelSink sink, void* context) {
    if (!kit_d3d11_device_valid()) return -1;
    // When no copy is pending, the frame just copied is read at once. Otherwise the pending copy
    // is read and this slot becomes the pending one.
    const int slot = kit_d3d11.presentNext;
    kit_d3d11.context->CopyResource(kit_d3d11.presentCopies[slot], kit_d3d11.screenTexture);
    // Sent to the device now, so that the copy is done while the present waits for its period.
    kit_d3d11.context->Flush();
    // Slots alternate 0, 1, 0, 1 across presents.
    kit_d3d11.presentNext = slot ^ 1;
    const int previous = kit_d3d11.presentPending;
    if (previous < 0) return read_copy(kit_d3d11.presentCopies[slot], sink, context);
    kit_d3d11.presentPending = slot;
    return read_copy(kit_d3d11.presentCopies[previous], sink, context);
}

// Pending is cleared before the read, so a failed read is not retried on the same copy.
int kit_d3d11_read_pending_present(KitScreenPixelSink sink, void* context) {
    const int slot = kit_d3d11.presentPending;
    if (slot < 0 || !kit_d3d11_device_valid()) return 0;
    kit_d3d11.presentPending = -1;
    return read_copy(kit_d3d11.presentCopies[slot], sink, context) == 0 ? 1 : -1;
}
