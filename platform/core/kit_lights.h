// The kit's lights and fog: up to six lights with their types and colours, the lighting switch,
// the global ambient colour and the fog switch and mode. Drawing reads them through
// kit_apply_lights, which puts the enabled lights into the device light slots in the order
// directional, spot, point (enabled lights always fill the lowest slots, without gaps) and
// records their types and count. Start state: lighting on, one white directional light
// travelling along norm(1, -1, 1) with ambient 0.25, global ambient 0, fog off.
#pragma once

#include "platform/core/kit_types.h"

enum {
    KIT_LIGHT_POINT = 1,
    KIT_LIGHT_SPOT = 2,
    KIT_LIGHT_DIRECTIONAL = 3,
    KIT_MAX_LIGHTS = 6,
};

struct KitLight {
    int type;                 // KIT_LIGHT_*
    int enabled;
    float diffuse[4];
    float specular[4];
    float ambient[4];
    KitVector position;       // world space (point and spot)
    KitVector direction;      // world space, the way the light travels (spot and directional)
    float range;
    float attenuation[3];     // 1 / (a0 + a1 d + a2 d^2)
    float innerAngle;         // spot cone, full angles in radians
    float outerAngle;
};

struct KitLightState {
    int lightingOn;
    float globalAmbient[4];
    KitLight lights[KIT_MAX_LIGHTS];
    // Filled by kit_apply_lights: the lights in device-slot order and their count.
    int deviceCount;
    int deviceLight[KIT_MAX_LIGHTS];  // index into lights[] of each device slot
    int deviceType[KIT_MAX_LIGHTS];   // 0 for an empty slot
    // Fog: mode 1 exponential, 2 exponential squared, 3 linear.
    int fogOn;
    int fogMode;
    float fogColor[4];
    float fogStart, fogEnd, fogDensity;
};

extern KitLightState kit_light_state;

// Back to the start state (kit start).
void kit_reset_lights(void);
// Setters of the kit's lighting; each draws what is pending first. 0, or -1 for a bad index.
int kit_set_lighting(int on);
int kit_set_global_ambient(float r, float g, float b);
int kit_set_light(int index, const KitLight* light);
int kit_enable_light(int index, int enabled);
int kit_set_fog(int on, int mode, float start, float end, float density, const float color[4]);

// Assigns the device light slots (directional, spot, point; enabled lights only) and pushes them
// to the active back-end through the installed hook. Returns the number of device lights.
int kit_apply_lights(void);
// Pushes the fog switch and mode to the active back-end through the installed hook.
int kit_apply_fog_state(void);
// The active back-end's receivers of the lights and the fog (set by the Windows layer).
void kit_set_light_sinks(void (*lights)(void), void (*fog)(void));

