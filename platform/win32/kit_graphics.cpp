// Back-end choice and dispatch of the kit's graphics system (see kit_graphics.h).
#include "platform/win32/kit_graphics.h"

#include "platform/core/kit_log.h"
#include "platform/d3d11/kit_d3d11_device.h"
#include "platform/d3d11/kit_d3d11_state.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/d3d9/kit_d3d9_model.h"
#include "platform/d3d9/kit_d3d9_state.h"
#include "platform/win32/kit_camera.h"
#include "platform/win32/kit_draw2d.h"
#include "platform/win32/kit_graph.h"
#include "platform/win32/kit_model_hooks.h"

// Persists across starts; kit_graphics_start reads it each time, and only the test setter changes
// it.
static int g_choice = KIT_GRAPHICS_CHOICE_AUTO;

void kit_set_graphics_choice_for_tests(int choice) {
    g_choice = choice;
}

// Resets the four device facts. It is used before a start and after any failed start, end or
// restore, so that on failure every fact reads 0.
static void clear_facts(void) {
    kit_graphics_api = KIT_GRAPHICS_API_NONE;
    kit_hardware_graphics_ready = 0;
    kit_max_texture_size = 0;
    kit_shaders_available = 0;
}

// The facts are set before the hook runs, so the brightness volume is built with kit_graphics_api
// already naming Direct3D 11. Shaders always count as available here.
static int start_d3d11(int width, int height) {
    if (kit_d3d11_start(width, height) != 0) return -1;
    kit_graphics_api = KIT_GRAPHICS_API_D3D11;
    kit_hardware_graphics_ready = 1;
    kit_max_texture_size = kit_d3d11_max_texture_size();
    kit_shaders_available = 1;
    // The kit's own shaders and the light tables are made here, then the model system's volume.
    const KitModelSystemHooks* hooks = kit_model_system_hooks();
    if (hooks->d3d11CreateBrightnessVolume) hooks->d3d11CreateBrightnessVolume();
    return 0;
}

// Shader support comes from the device. If the model vertex declarations cannot be made, shaders
// are turned off and the brightness volume is skipped, while the device still starts. All state is
// re-applied last.
static int start_d3d9(HWND window, int width, int height) {
    if (kit_d3d9_start(window, width, height) != 0) return -1;
    kit_graphics_api = KIT_GRAPHICS_API_D3D9;
    kit_hardware_graphics_ready = 1;
    kit_max_texture_size = kit_d3d9_max_texture_size();
    kit_shaders_available = kit_d3d9_supports_shaders();
    // With programmable shaders: the model vertex declarations are made here, then the volume.
    const KitModelSystemHooks* hooks = kit_model_system_hooks();
    if (kit_shaders_available && kit_create_model_vertex_declarations() != 0) {
        kit_log_printf("Direct3D 9 : the model vertex declarations cannot be made");
        kit_shaders_available = 0;
    }
    if (kit_shaders_available && hooks->d3d9CreateBrightnessVolume) hooks->d3d9CreateBrightnessVolume();
    kit_d3d9_state_reapply_all();
    return 0;
}

// With AUTO, Direct3D 11 is tried, then Direct3D 9 after a logged failure. With D3D9_ONLY, started
// stays -1, so only Direct3D 9 is tried, with no log. With D3D11_ONLY, Direct3D 9 is never tried.
int kit_graphics_start(HWND window, int width, int height) {
    clear_facts();
    int started = -1;
    if (g_choice != KIT_GRAPHICS_CHOICE_D3D9_ONLY) started = start_d3d11(width, height);
    if (started != 0 && g_choice != KIT_GRAPHICS_CHOICE_D3D11_ONLY) {
        if (g_choice == KIT_GRAPHICS_CHOICE_AUTO) kit_log_printf("Direct3D 11 cannot start: trying Direct3D 9");
        started = start_d3d9(window, width, height);
    }
    if (started != 0) {
        clear_facts();
        kit_log_printf("No Direct3D device could be made");
        return -1;
    }
    // After the start: the camera first, then the graphs' device calls, then the model buffers.
    // All of these need the device that was just made.
    kit_graphics_apply_camera();
    kit_graph_device_attach();
    // Buffers of models that already exist are built for the new device (none at the first start).
    const KitModelSystemHooks* hooks = kit_model_system_hooks();
    if (hooks->buildAllBaseVertexBuffers) hooks->buildAllBaseVertexBuffers(0);
    return 0;
}

// With no back-end started, neither end call runs and only the facts are cleared.
void kit_graphics_end(void) {
    // The kit's own device objects go first: pending 2D drawing, string textures, graph textures.
    kit_draw2d_release_device_objects();
    kit_graph_device_detach();
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) kit_d3d11_end();
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) kit_d3d9_end();
    clear_facts();
}

// Returns 0 when no back-end is active.
int kit_graphics_device_valid(void) {
    switch (kit_graphics_api) {
        case KIT_GRAPHICS_API_D3D11: return kit_d3d11_device_valid();
        case KIT_GRAPHICS_API_D3D9: return kit_d3d9_device_valid();
        default: return 0;
    }
}

// Only a Direct3D 11 device that still exists is restored. Its width and height are read before it
// is ended so that the new device is made at the same size.
int kit_restore_graphics(void) {
    if (kit_graphics_api != KIT_GRAPHICS_API_D3D11 || !kit_d3d11.device) return -1;
    const int width = kit_d3d11.width, height = kit_d3d11.height;
    kit_log_printf("Direct3D 11 : the device was removed : making it again");
    const KitModelSystemHooks* hooks = kit_model_system_hooks();
    if (hooks->releaseAllVertexBuffers) hooks->releaseAllVertexBuffers();
    if (hooks->d3d11ReleaseInputLayouts) hooks->d3d11ReleaseInputLayouts();
    if (hooks->releaseSlotShaders) hooks->releaseSlotShaders();
    kit_draw2d_release_device_objects();
    kit_graph_device_detach();
    kit_d3d11_end();
    // A failed restart leaves no device. The objects released above stay released, and the facts
    // are cleared.
    if (kit_d3d11_start(width, height) != 0) {
        clear_facts();
        return -1;
    }
    if (hooks->d3d11CreateBrightnessVolume) hooks->d3d11CreateBrightnessVolume();
    kit_graphics_apply_camera();
    kit_graph_device_attach();
    // The graph textures are remade only after the attach, so they go through the new device's
    // create call.
    kit_graph_restore_textures();
    if (hooks->restoreTextures) hooks->restoreTextures();
    if (hooks->buildAllBaseVertexBuffers) hooks->buildAllBaseVertexBuffers(0);
    kit_d3d11_state_reapply_all();
    return 0;
}

// Only Direct3D 11 checks for a removed device here and restores it before clearing; a restore
// failure returns -1. Direct3D 9 clears directly.
int kit_graphics_clear_screen(KitColor color) {
    switch (kit_graphics_api) {
        case KIT_GRAPHICS_API_D3D11:
            if (!kit_d3d11_device_valid() && kit_restore_graphics() != 0) return -1;
            return kit_d3d11_clear_screen(color);
        case KIT_GRAPHICS_API_D3D9: return kit_d3d9_clear_screen(color);
        default: return -1;
    }
}

int kit_graphics_read_screen(KitScreenPixelSink sink, void* context) {
    switch (kit_graphics_api) {
        case KIT_GRAPHICS_API_D3D11: return kit_d3d11_read_screen(sink, context);
        case KIT_GRAPHICS_API_D3D9: return kit_d3d9_read_screen(sink, context);
        default: return -1;
    }
}

// Only Direct3D 11 has a separate present read; Direct3D 9 and no back-end fall through to the
// ordinary read.
int kit_graphics_read_screen_for_present(KitScreenPixelSink sink, void* context) {
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) return kit_d3d11_read_screen_for_present(sink, context);
    return kit_graphics_read_screen(sink, context);
}

int kit_graphics_read_pending_present(KitScreenPixelSink sink, void* context) {
    // Without Direct3D 11, this always reports that no frame is waiting (0).
    return kit_graphics_api == KIT_GRAPHICS_API_D3D11 ? kit_d3d11_read_pending_present(sink, context) : 0;
}

// With no back-end active, the camera is not applied anywhere.
void kit_graphics_apply_camera(void) {
    switch (kit_graphics_api) {
        case KIT_GRAPHICS_API_D3D11:
            kit_d3d11_state_set_view_matrix(kit_get_view_matrix());
            kit_d3d11_state_set_projection_matrix(kit_get_projection_matrix());
            break;
        case KIT_GRAPHICS_API_D3D9:
            kit_d3d9_state_set_view_matrix(kit_get_view_matrix());
            kit_d3d9_state_set_projection_matrix(kit_get_projection_matrix());
            break;
        default: break;
    }
}
