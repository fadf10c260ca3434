// Storage of the kit-wide graphics facts (see kit_graphics_state.h).
#include "platform/core/kit_graphics_state.h"

#include "platform/core/kit_graph.h"

int kit_graphics_api = KIT_GRAPHICS_API_NONE;
int kit_hardware_graphics_ready = 0;
int kit_use_double_matrices = 0;
int kit_max_texture_size = 0;
int kit_shaders_available = 0;
int kit_shadow_map_slots[3] = {0, 0, 0};
int kit_shadow_map_drawing = 0;

int kit_shadow_maps_in_use(void)
{
    return kit_shadow_map_slots[0] > 0 || kit_shadow_map_slots[1] > 0 || kit_shadow_map_slots[2] > 0;
}

void kit_set_headless_device_for_tests(void)
{
    kit_hardware_graphics_ready = 1;
    kit_graphics_api = KIT_GRAPHICS_API_NONE;
    kit_max_texture_size = 4096;
    kit_shaders_available = 0;
    kit_use_double_matrices = 0;
    kit_shadow_map_drawing = 0;
    // Graphs exist wherever a device does (the Windows layer sets the type up at device start).
    kit_graph_start();
}
