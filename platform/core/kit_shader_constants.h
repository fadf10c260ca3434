// Where the model shaders find their constants, textures and samplers: the Direct3D 11 constant
// buffers as plain records (the kit keeps its processor-side copies in them) and the Direct3D 9
// constant register map. The shader generator reads the same definitions, so a field moved here
// moves in every shader at the next build; nothing else may hard-code a register or an offset.
//
// Every row is four floats. Matrices are stored as rows that a shader reads with dp4:
//   - "3x4 row set": row r is column r of the kit's 4x4 row-vector matrix, translation in .w
//     (the MV1Matrix3x4F form);
//   - "4x4 column set": row c is column c of the kit's 4x4 row-vector matrix.
// Light records are in view space.
#pragma once

#include <cstddef>

// ==== Direct3D 11 ===============================================================================

// Constant-buffer slots. b0 is bound to both stages; b1 means the base vertex constants in the
// vertex stage and the shadow matrices in the pixel stage.
enum {
    KIT_D3D11_CB_COMMON = 0,
    KIT_D3D11_CB_BASE_VERTEX = 1,  // vertex stage
    KIT_D3D11_CB_SHADOW = 1,       // pixel stage
    KIT_D3D11_CB_LIGHTS = 2,
    KIT_D3D11_CB_SKINNING = 3,     // vertex stage
};

// b0: material, factor, alpha test, ambient, fog, light count and shadow switches (192 bytes).
struct KitD3D11CommonConstants {
    float materialDiffuse[4];
    float materialAmbient[4];
    float materialSpecular[4];
    float materialEmissive[4];
    // power, specular switch 0/1, vertex-diffuse switch 0/1, vertex-specular switch 0/1
    float materialParams[4];
    float factorColor[4];  // (1, 1, 1, a)
    // factor mode (1 for blend mode 11, else 0), multiply-alpha switch 0/1, alpha-test reference
    // (-1 or 0..255), alpha compare mask (compare function - 1: bit 1 less, 2 equal, 4 greater)
    float blendParams[4];
    float globalAmbient[4];   // rgb, 0
    float fogColor[4];        // rgb, 0
    float fogParams[4];       // start, end, density, 1 / (end - start)
    float lightCount[4];      // enabled lights, 0, 0, 0
    float shadowParams[4];    // depth bias, map 0 in use, map 1 in use, map 2 in use
};

// b1, vertex stage (kit_d3d11_base_vertex_constants; 224 bytes). The world rows at byte 176 are
// what the mesh drawing writes.
struct KitD3D11BaseVertexConstants {
    float view[3][4];              // 3x4 row set
    float projection[4][4];        // 4x4 column set
    float textureTransform[2][4];  // first two columns of the texture matrix, identity (1,0,0,0), (0,1,0,0)
    float outlineWidth[4];         // w, 0, 0, 0
    float reserved[4];
    float world[3][4];             // 3x4 row set
};

// b2, both stages: six light records of seven rows (672 bytes).
struct KitD3D11LightRecord {
    float position[4];     // x, y, z, 1
    float direction[4];    // unit direction the light travels, 0
    float diffuse[4];
    float specular[4];
    float ambient[4];
    float attenuation[4];  // att0, att1, att2, range
    // cos(outer / 2), 1 / (cos(inner / 2) - cos(outer / 2)) (1e30 when <= 0), is-directional, is-spot
    float spot[4];
};
struct KitD3D11LightConstants {
    KitD3D11LightRecord lights[6];
};

// b3, vertex stage (kit_d3d11_skinning_constants; 2,592 bytes): 54 bone matrices as 3x4 row
// sets, bone slot k at rows 3k .. 3k + 2 (the vertices store 3k).
struct KitD3D11SkinningConstants {
    float rows[162][4];
};

// b1, pixel stage: view space to shadow-map texture space for maps 0..2, 4x4 column sets.
struct KitD3D11ShadowConstants {
    float shadowMatrix[3][4][4];
};

static_assert(offsetof(KitD3D11CommonConstants, materialParams) == 64, "b0 layout");
static_assert(offsetof(KitD3D11CommonConstants, blendParams) == 96, "b0 layout");
static_assert(offsetof(KitD3D11CommonConstants, shadowParams) == 176, "b0 layout");
static_assert(sizeof(KitD3D11CommonConstants) == 192, "b0 size");
static_assert(offsetof(KitD3D11BaseVertexConstants, projection) == 48, "b1 layout");
static_assert(offsetof(KitD3D11BaseVertexConstants, textureTransform) == 112, "b1 layout");
static_assert(offsetof(KitD3D11BaseVertexConstants, outlineWidth) == 144, "b1 layout");
static_assert(offsetof(KitD3D11BaseVertexConstants, world) == 176, "world rows from byte 176");
static_assert(sizeof(KitD3D11BaseVertexConstants) == 224, "b1 size");
static_assert(sizeof(KitD3D11LightRecord) == 112, "light record size");
static_assert(sizeof(KitD3D11LightConstants) == 672, "b2 size");
static_assert(sizeof(KitD3D11SkinningConstants) == 2592, "skinning constants are 2,592 bytes");
static_assert(sizeof(KitD3D11ShadowConstants) == 192, "shadow matrices size");

// Float4 row of a field, for the shader generator: KIT_CB_ROW(KitD3D11CommonConstants, fogColor).
#define KIT_CB_ROW(record, field) (static_cast<int>(offsetof(record, field)) / 16)
#define KIT_CB_ROWS(record) (static_cast<int>(sizeof(record)) / 16)

// Pixel-stage texture and sampler slots (one sampler per texture slot, same number).
enum {
    KIT_MODEL_TEX_DIFFUSE = 0,           // first diffuse layer, or white
    KIT_MODEL_TEX_NORMAL_MAP = 1,
    KIT_MODEL_TEX_SPECULAR_MAP = 2,      // first specular layer, or white
    KIT_MODEL_TEX_DIFFUSE_GRADATION = 3,
    KIT_MODEL_TEX_SPECULAR_GRADATION = 4,
    KIT_MODEL_TEX_SPHERE_MAP = 5,
    KIT_MODEL_TEX_BRIGHTNESS_VOLUME = 6,
    KIT_MODEL_TEX_SECOND_DIFFUSE = 7,
    KIT_MODEL_TEX_SHADOW_MAP_0 = 8,      // 8..10
};

// ==== Direct3D 9 ================================================================================

// Vertex-shader float registers. Set 2 owns the outline width and the texture transform; set 0
// everything else, including the bone or world matrices from KIT_D3D9_VS_MATRICES. The camera,
// material, light and fog values are mirrors of the kit's fixed-function state.
enum {
    KIT_D3D9_VS_PROJECTION = 0,        // c0..c3, 4x4 column set
    KIT_D3D9_VS_VIEW = 4,              // c4..c6, 3x4 row set
    KIT_D3D9_VS_MATERIAL_DIFFUSE = 8,
    KIT_D3D9_VS_MATERIAL_AMBIENT = 9,
    KIT_D3D9_VS_MATERIAL_SPECULAR = 10,
    KIT_D3D9_VS_MATERIAL_EMISSIVE = 11,
    KIT_D3D9_VS_MATERIAL_PARAMS = 12,  // as KitD3D11CommonConstants::materialParams
    KIT_D3D9_VS_GLOBAL_AMBIENT = 13,
    KIT_D3D9_VS_FOG_PARAMS = 14,       // start, end, density, 1 / (end - start)
    KIT_D3D9_VS_SHADOW_PARAMS = 15,    // as KitD3D11CommonConstants::shadowParams (shader model 2.0 shadow lookups)
    KIT_D3D9_VS_LITERALS_A = 16,       // c16..c19: the programs' own def constants
    KIT_D3D9_VS_LITERALS_A_COUNT = 4,
    KIT_D3D9_VS_SHADOW_MATRICES = 30,  // c30..c41
    KIT_D3D9_VS_OUTLINE_WIDTH = 42,    // (w, w, w, w), set 2
    KIT_D3D9_VS_LIGHTS = 43,           // c43..c84: six records of seven registers, as KitD3D11LightRecord
    KIT_D3D9_VS_LIGHT_STRIDE = 7,
    KIT_D3D9_VS_TEXTURE_TRANSFORM = 88,  // c88..c89, set 2
    KIT_D3D9_VS_LITERALS_B = 90,       // c90..c93
    KIT_D3D9_VS_LITERALS_B_COUNT = 4,
    KIT_D3D9_VS_MATRICES = 94,         // c94..c255: bone j (or the world matrix) at c94 + 3j
};

// Pixel-shader float registers (ps 2.0 has c0..c31; the records from c32 are for ps 3.0 only).
enum {
    KIT_D3D9_PS_FACTOR_COLOR = 0,      // (1, 1, 1, a)
    KIT_D3D9_PS_BLEND_PARAMS = 1,      // factor mode (1 for blend mode 11, else 0), 0, 0, 0
    KIT_D3D9_PS_FOG_COLOR = 2,
    KIT_D3D9_PS_SHADOW_PARAMS = 3,
    KIT_D3D9_PS_GLOBAL_AMBIENT = 4,
    KIT_D3D9_PS_MATERIAL_AMBIENT = 5,
    KIT_D3D9_PS_OUTLINE_COLOR = 6,     // set 2
    KIT_D3D9_PS_OUTLINE_INVERSE_WIDTH = 7,  // set 2
    KIT_D3D9_PS_MATERIAL_EMISSIVE = 8,
    KIT_D3D9_PS_MATERIAL_DIFFUSE = 9,
    KIT_D3D9_PS_MATERIAL_SPECULAR = 10,
    KIT_D3D9_PS_MATERIAL_PARAMS = 11,  // power, 0, 0, 0
    KIT_D3D9_PS_LIGHT_DIFFUSE = 12,    // c12..c14: diffuse of light slots 0..2
    KIT_D3D9_PS_LIGHT_AMBIENT = 15,    // c15..c17: ambient of light slots 0..2
    KIT_D3D9_PS_LITERALS_A = 18,       // c18..c21
    KIT_D3D9_PS_LITERALS_A_COUNT = 4,
    KIT_D3D9_PS_MULTIPLY_ALPHA = 22,   // (1 when the premultiplied-alpha switch is on, 0, 0, 0)
    KIT_D3D9_PS_LITERALS_B = 23,       // c23..c31
    KIT_D3D9_PS_LITERALS_B_COUNT = 9,
    KIT_D3D9_PS_LIGHTS = 32,           // ps 3.0: c32..c73, light records as in the vertex stage
    KIT_D3D9_PS_SHADOW_MATRICES = 74,  // ps 3.0: c74..c85
};

static_assert(KIT_D3D9_VS_LIGHTS + 6 * KIT_D3D9_VS_LIGHT_STRIDE <= 85, "light records end before c85");
static_assert(KIT_D3D9_VS_MATRICES + 3 * 54 == 256, "54 matrices fill c94..c255");
