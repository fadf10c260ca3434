// Kit-wide facts about the graphics device that the model system reads: which back-end is active,
// whether a hardware device exists, the largest texture edge, the matrix precision switch and
// whether the active back-end's shader objects exist. The device layers set them at start-up; native
// tests, which have no device, choose "device present, no back-end" with the test-only setter.
#pragma once

// 0 none (software), 1 Direct3D 9, 2 Direct3D 11. Chosen once at start, Direct3D 11 first.
extern int kit_graphics_api;
// Non-zero when a hardware Direct3D device exists; the model system starts only then.
extern int kit_hardware_graphics_ready;
// Non-zero: model matrices are kept as doubles. Off by default and never turned on by this program.
extern int kit_use_double_matrices;
// Largest texture edge the device accepts, in pixels (0 while no device).
extern int kit_max_texture_size;
// Non-zero when the active back-end's shader objects exist.
extern int kit_shaders_available;
// 1 while a shadow map is the draw target (model drawing then neither culls nor blends). This
// program never draws shadow maps, so it stays 0.
extern int kit_shadow_map_drawing;

// The kit's shadow maps 0..2 (graph handles; a slot above 0 is in use) and whether a shadow map is
// the draw target. This program makes no shadow maps, so both stay empty.
extern int kit_shadow_map_slots[3];
extern int kit_shadow_map_drawing;
// 1 when any shadow-map slot is in use.
int kit_shadow_maps_in_use(void);

enum {
    KIT_GRAPHICS_API_NONE = 0,
    KIT_GRAPHICS_API_D3D9 = 1,
    KIT_GRAPHICS_API_D3D11 = 2,
};

// Tests only: a device is present but no back-end draws (hardware ready 1, api 0, maximum texture
// size 4096, no shaders, float matrices); the graph handle type is set up.
void kit_set_headless_device_for_tests(void);
