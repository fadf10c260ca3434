// The model shader templates: one vertex program and one pixel program, parameterised by the slot
// keys, written once for every target (vs/ps 2.0, 3.0 and 4.0). Each equation of the model
// lighting lives in exactly one function of ShaderTemplates.cpp.
#pragma once

#include <string>

enum ShaderVertexFamily {
    SHADER_VS_VERTEX_LIGHT,  // transform, skinning and up to three lights per vertex
    SHADER_VS_UNLIT,         // transform and skinning, no lights
    SHADER_VS_OUTLINE,       // pushed out along the normal by the outline width, outline colour
    SHADER_VS_SHADOW_DRAW,   // drawing into a shadow map: depth and what the alpha needs
};

struct ShaderVertexKeys {
    int family = SHADER_VS_VERTEX_LIGHT;
    int lightTypes[3] = {0, 0, 0};  // device light slots 0..2: 0 none, 1 point, 2 spot, 3 directional
    int fog = 0;                    // F: 0 off, 1 exp, 2 exp2, 3 linear
    int bump = 0;                   // B
    int skin = 0;                   // S: 0 world matrix, 1 four bones, 2 eight bones
    int specular = 1;               // Direct3D 9 SP; Direct3D 11 programs always compute the specular sum
    int shadow = 0;                 // H: shader model 2.0 passes the shadow-map coordinates
    int outlinePush = 0;            // shadow-map drawing of the outline: pushed as the outline is
};

enum ShaderMaterial {
    SHADER_MATERIAL_NORMAL,
    SHADER_MATERIAL_TOON1,
    SHADER_MATERIAL_TOON2,
};

// Where a lit pixel program takes its light sums from.
enum ShaderPixelLightSource {
    SHADER_LIGHTS_INTERPOLATED,  // the vertex stage's sums
    SHADER_LIGHTS_RELIT,         // slots 0..2 again per pixel by the classes of LP (with the normal map)
    SHADER_LIGHTS_RUN_TIME,      // per pixel: lights 0..lightCount-1, types from the records
    SHADER_LIGHTS_SIX_TYPES,     // per pixel: the six slots by the types of L6
};

struct ShaderPixelKeys {
    int lit = 1;                     // 1 lit, 0 unlit
    int shadowDraw = 0;              // drawing into a shadow map: depth and alpha only
    int lightSource = SHADER_LIGHTS_INTERPOLATED;
    int lightCount = 0;              // SHADER_LIGHTS_RUN_TIME
    int sixTypes[6] = {0, 0, 0, 0, 0, 0};  // SHADER_LIGHTS_SIX_TYPES
    int bump = 0;                    // B: per-pixel normal from the normal map (lights evaluated per pixel)
    int shadow = 0;                  // H
    int material = SHADER_MATERIAL_NORMAL;
    int lightClasses[3] = {0, 0, 0};  // LP digits: 0 none, 1 point or spot, 2 directional
    int alphaTest = 0;               // A (Direct3D 11): 0 "greater than the reference", 1 the kit's compare mask
    int multiTexture = 0;            // M: 0, or 1 + the second diffuse layer's blend type
    int diffuseGradationMultiply = 0;  // D2
    int specularGradationAdd = 0;    // P1
    int sphere = 0;                  // X: 0 none, 1 multiply, 2 add
    int specular = 1;                // Direct3D 9 SP; Direct3D 11 reads the switch from its constants
    int specularMap = 0;             // Direct3D 9 SM; Direct3D 11 always samples (white when absent)
};

// Assembly text of the program for `target` (ShaderTarget), or an empty text with `error` set.
std::string ShaderVertexProgram(int target, const ShaderVertexKeys& keys, std::string* error);
std::string ShaderPixelProgram(int target, const ShaderPixelKeys& keys, std::string* error);
