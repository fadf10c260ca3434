// The kit's start and end, in their fixed order.
//   start: character codes, sine table, clock seed, main thread, window, camera, Direct3D device
//          (11 first, else 9; device set-up calls the model system's volume and buffer builds),
//          window copy and pacing, then MV1StartModelSystem.
//   end:   MV1StopModelSystem (every model deleted while the device lives), the graphics end
//          (models and bases again, which are gone by then; model shader code; device objects;
//          every graph; 2D and text objects; the device), loader threads, window copy, window,
//          log.
#include <windows.h>

#include <mmsystem.h>

#include "platform/core/kit_async.h"
#include "platform/core/kit_clock.h"
#include "platform/core/kit_graph.h"
#include "platform/core/kit_image.h"
#include "platform/core/kit_lights.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_text.h"
#include "platform/win32/kit_camera.h"
#include "platform/win32/kit_font.h"
#include "platform/win32/kit_graph.h"
#include "platform/win32/kit_graphics.h"
#include "platform/win32/kit_lifecycle.h"
#include "platform/win32/kit_model_hooks.h"
#include "platform/win32/kit_window.h"

static int g_started = 0;

int kit_is_started(void) {
    return g_started;
}

void kit_start_all(void) {
    const KitModelSystemHooks* hooks = kit_model_system_hooks();
    if (hooks->startModelSystem) hooks->startModelSystem();
}

void kit_end_all(void) {
    const KitModelSystemHooks* hooks = kit_model_system_hooks();
    if (hooks->stopModelSystem) hooks->stopModelSystem();
}

void kit_term_graphics(void) {
    const KitModelSystemHooks* hooks = kit_model_system_hooks();
    if (hooks->deleteAllModels) hooks->deleteAllModels();
    if (hooks->deleteAllModelBases) hooks->deleteAllModelBases();
    if (hooks->releaseShaderCode) hooks->releaseShaderCode();
    if (hooks->releaseAllVertexBuffers) hooks->releaseAllVertexBuffers();
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11 && hooks->d3d11ReleaseInputLayouts) {
        hooks->d3d11ReleaseInputLayouts();
    }
    if (hooks->releaseSlotShaders) hooks->releaseSlotShaders();
    // The kit's own graphs go while the device lives (each releases its texture).
    kit_graph_end();
    kit_graphics_end();
}

static void undo_start(void) {
    kit_screen_end();
    kit_graph_end();
    kit_graphics_end();
    kit_font_release(1);
    kit_set_main_thread_wakeup(nullptr);
    kit_window_destroy();
    timeEndPeriod(1);
}

int kit_startup(void) {
    if (g_started) return 0;
    kit_init_char_code_settings();
    kit_init_sine_table();
    kit_random_seed((unsigned int)kit_get_time_ms());
    kit_set_main_thread();
    // JPEG and TIFF images are read by the system's decoders.
    kit_set_system_image_decoder(kit_wic_decode_image);
    // Waits of the pacing and the pump wake on time to the millisecond.
    timeBeginPeriod(1);

    int width = 0, height = 0;
    kit_get_screen_mode(&width, &height, nullptr, nullptr);
    if (kit_window_create() != 0) {
        undo_start();
        return -1;
    }
    kit_window_install_job_wakeup();
    kit_camera_set_screen_size(width, height);
    kit_reset_camera();
    kit_reset_lights();
    if (kit_graphics_start(kit_get_main_window(), width, height) != 0 || kit_screen_start(width, height) != 0) {
        undo_start();
        return -1;
    }
    g_started = 1;
    kit_start_all();
    return 0;
}

int kit_shutdown(void) {
    if (!g_started) return -1;
    kit_end_all();
    kit_term_graphics();
    kit_async_shutdown();
    g_started = 0;
    undo_start();
    kit_log_close();
    return 0;
}
