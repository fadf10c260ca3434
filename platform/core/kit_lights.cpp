// The kit's lights and fog (see kit_lights.h).
#include "platform/core/kit_lights.h"

#include <cmath>

#include "platform/core/kit_draw_order.h"

// Holds the kit's single lighting and fog record and the back-end hooks that receive it. Each
// setter checks its input, flushes the pending vertex batch so queued geometry draws with the old
// state, then changes the record. kit_apply_lights builds the device-slot table from the enabled
// lights before calling the light hook; kit_apply_fog_state only calls the fog hook. Until
// kit_set_light_sinks installs hooks, applying only updates the record.
KitLightState kit_light_state;

static void (*g_lightSink)(void) = nullptr;
static void (*g_fogSink)(void) = nullptr;

static void set4(float* out, float a, float b, float c, float d) {
    out[0] = a, out[1] = b, out[2] = c, out[3] = d;
}

void kit_reset_lights(void) {
    kit_light_state = KitLightState{};
    kit_light_state.lightingOn = 1;
    KitLight& l = kit_light_state.lights[0];
    l.type = KIT_LIGHT_DIRECTIONAL;
    l.enabled = 1;
    set4(l.diffuse, 1, 1, 1, 1);
    set4(l.specular, 1, 1, 1, 1);
    set4(l.ambient, 0.25f, 0.25f, 0.25f, 1);
    // This is 1/sqrt(3), so (s, -s, s) has unit length.
    const float s = 0.57735027f;
    l.direction = KitVector{s, -s, s};
    l.range = 2000.0f;
    l.attenuation[0] = 1.0f;
    // Linear fog ending at 1; fog itself stays off.
    kit_light_state.fogMode = 3;
    kit_light_state.fogEnd = 1.0f;
    kit_light_state.fogDensity = 1.0f;
}

int kit_set_lighting(int on) {
    kit_flush_vertex_batch(0);
    kit_light_state.lightingOn = on ? 1 : 0;
    return 0;
}

int kit_set_global_ambient(float r, float g, float b) {
    kit_flush_vertex_batch(0);
    set4(kit_light_state.globalAmbient, r, g, b, 0);
    return 0;
}

int kit_set_light(int index, const KitLight* light) {
    if (index < 0 || index >= KIT_MAX_LIGHTS || !light) return -1;
    // Types outside point to directional are refused before anything is flushed.
    if (light->type < KIT_LIGHT_POINT || light->type > KIT_LIGHT_DIRECTIONAL) return -1;
    kit_flush_vertex_batch(0);
    kit_light_state.lights[index] = *light;
    return 0;
}

int kit_enable_light(int index, int enabled) {
    if (index < 0 || index >= KIT_MAX_LIGHTS) return -1;
    kit_flush_vertex_batch(0);
    kit_light_state.lights[index].enabled = enabled ? 1 : 0;
    return 0;
}

int kit_set_fog(int on, int mode, float start, float end, float density, const float color[4]) {
    if (mode < 1 || mode > 3) return -1;
    kit_flush_vertex_batch(0);
    KitLightState& s = kit_light_state;
    s.fogOn = on ? 1 : 0;
    s.fogMode = mode;
    s.fogStart = start;
    s.fogEnd = end;
    s.fogDensity = density;
    // A null colour keeps the previous fog colour; alpha is always stored as 0.
    if (color) set4(s.fogColor, color[0], color[1], color[2], 0);
    return 0;
}

int kit_apply_lights(void) {
    KitLightState& s = kit_light_state;
    s.deviceCount = 0;
    // Every slot is cleared first, so slots past the count read type 0 and light -1.
    for (int i = 0; i < KIT_MAX_LIGHTS; ++i) s.deviceType[i] = 0, s.deviceLight[i] = -1;
    // Example: enabled lights 0 point, 2 directional and 4 spot fill slots 0, 1 and 2 with lights
    // 2, 4 and 0.
    static const int order[3] = {KIT_LIGHT_DIRECTIONAL, KIT_LIGHT_SPOT, KIT_LIGHT_POINT};
    for (int type : order) {
        for (int i = 0; i < KIT_MAX_LIGHTS; ++i) {
            const KitLight& l = s.lights[i];
            if (!l.enabled || l.type != type) continue;
            s.deviceLight[s.deviceCount] = i;
            s.deviceType[s.deviceCount] = type;
            ++s.deviceCount;
        }
    }
    if (g_lightSink) g_lightSink();
    return s.deviceCount;
}

int kit_apply_fog_state(void) {
    if (g_fogSink) g_fogSink();
    return 0;
}

void kit_set_light_sinks(void (*lights)(void), void (*fog)(void)) {
    g_lightSink = lights;
    g_fogSink = fog;
}
