// Slot tables of both back-ends (see ShaderTables.h). Which slots hold a program is the draw's
// business: the reachability walk over the selection code (model/draw/ModelShaderReach.h) marks
// them, and every marked slot must get its program here. Each table's index formula is walked
// backwards into its key digits, least significant first.
#include "shaders/gen/ShaderTables.h"

#include <initializer_list>

#include "model/draw/ModelShaderCode.h"
#include "model/draw/ModelShaderReach.h"
#include "shaders/gen/ShaderBuilder.h"
#include "shaders/gen/ShaderParallel.h"
#include "shaders/gen/ShaderTemplates.h"

namespace {

// Splits `index` into digits of the given radices, least significant first.
void Digits(int index, std::initializer_list<int> radices, int* out) {
    int i = 0;
    for (int r : radices) {
        out[i++] = index % r;
        index /= r;
    }
}

ShaderVertexKeys VertexKeys(int family, int lv, int fog, int bump, int skin, int specular) {
    ShaderVertexKeys k;
    k.family = family;
    if (family == SHADER_VS_VERTEX_LIGHT) {
        for (int i = 0; i < 3; ++i) k.lightTypes[i] = MV1_LIGHT_COMBINATIONS.vertexTypes[lv][i];
    }
    k.fog = fog;
    k.bump = bump;
    k.skin = skin;
    k.specular = specular;
    return k;
}

ShaderPixelKeys PixelKeys(int lit, int material, int lp, int alphaTest) {
    ShaderPixelKeys k;
    k.lit = lit;
    k.material = material;
    if (lit) {
        for (int i = 0; i < 3; ++i) k.lightClasses[i] = MV1_LIGHT_COMBINATIONS.pixelClasses[lp][i];
    }
    k.alphaTest = alphaTest;
    return k;
}

// Per-vertex lit pixel programs with a normal map relight slots 0..2 per pixel (shader models 3.0
// and 4.0; toon type 2 never uses the normal map).
void RelightWithNormalMap(ShaderPixelKeys& k, int bump) {
    if (!bump || k.material == SHADER_MATERIAL_TOON2) return;
    k.bump = 1;
    k.lightSource = SHADER_LIGHTS_RELIT;
}

ShaderPixelKeys ShadowDrawKeys(int alphaTest) {
    ShaderPixelKeys k = PixelKeys(0, SHADER_MATERIAL_NORMAL, 0, alphaTest);
    k.shadowDraw = 1;
    return k;
}

// The program of a Direct3D 11 slot.
std::string D3D11Program(int table, int index, std::string* error) {
    int d[8] = {};
    switch (table) {
    case MV1_D3D11_VS_VERTEX_LIGHT: {
        Digits(index, {20, 4, 2, 3, 2}, d);  // LV, F, B, S, H (the shadow lookups are the pixel stage's)
        return ShaderVertexProgram(SHADER_VS4, VertexKeys(SHADER_VS_VERTEX_LIGHT, d[0], d[1], d[2], d[3], 1), error);
    }
    case MV1_D3D11_VS_PIXEL_LIGHT: {
        Digits(index, {4, 2, 3, 2}, d);  // F, B, S, H: no lights of its own
        return ShaderVertexProgram(SHADER_VS4, VertexKeys(SHADER_VS_VERTEX_LIGHT, 0, d[0], d[1], d[2], 1), error);
    }
    case MV1_D3D11_VS_UNLIT:
    case MV1_D3D11_VS_OUTLINE: {
        Digits(index, {4, 2, 3}, d);  // F, B, S
        const int family = table == MV1_D3D11_VS_UNLIT ? SHADER_VS_UNLIT : SHADER_VS_OUTLINE;
        return ShaderVertexProgram(SHADER_VS4, VertexKeys(family, 0, d[0], d[1], d[2], 1), error);
    }
    case MV1_D3D11_VS_SHADOW_MAP:
    case MV1_D3D11_VS_SHADOW_OUTLINE: {
        Digits(index, {2, 3}, d);  // B, S
        ShaderVertexKeys k = VertexKeys(SHADER_VS_SHADOW_DRAW, 0, 0, d[0], d[1], 1);
        k.outlinePush = table == MV1_D3D11_VS_SHADOW_OUTLINE;
        return ShaderVertexProgram(SHADER_VS4, k, error);
    }
    case MV1_D3D11_PS_VERTEX_LIGHT_NORMAL: {
        Digits(index, {2, 10, 2, 5, 2}, d);  // A, LP, B, M, H
        ShaderPixelKeys k = PixelKeys(1, SHADER_MATERIAL_NORMAL, d[1], d[0]);
        k.multiTexture = d[3];
        k.shadow = d[4];
        RelightWithNormalMap(k, d[2]);
        return ShaderPixelProgram(SHADER_PS4, k, error);
    }
    case MV1_D3D11_PS_VERTEX_LIGHT_TOON1: {
        Digits(index, {2, 10, 2, 2, 2, 2}, d);  // A, LP, B, P1, D2, H
        ShaderPixelKeys k = PixelKeys(1, SHADER_MATERIAL_TOON1, d[1], d[0]);
        k.specularGradationAdd = d[3];
        k.diffuseGradationMultiply = d[4];
        k.shadow = d[5];
        RelightWithNormalMap(k, d[2]);
        return ShaderPixelProgram(SHADER_PS4, k, error);
    }
    case MV1_D3D11_PS_VERTEX_LIGHT_TOON2: {
        Digits(index, {2, 10, 3, 2}, d);  // A, LP, X, H
        ShaderPixelKeys k = PixelKeys(1, SHADER_MATERIAL_TOON2, d[1], d[0]);
        k.sphere = d[2];
        k.shadow = d[3];
        return ShaderPixelProgram(SHADER_PS4, k, error);
    }
    case MV1_D3D11_PS_PIXEL_LIGHT_NORMAL:
    case MV1_D3D11_PS_PIXEL_LIGHT_TOON1:
    case MV1_D3D11_PS_PIXEL_LIGHT_TOON2: {
        ShaderPixelKeys k;
        if (table == MV1_D3D11_PS_PIXEL_LIGHT_NORMAL) {
            Digits(index, {2, 6, 2, 5, 2}, d);  // A, n - 1, B, M, H
            k = PixelKeys(1, SHADER_MATERIAL_NORMAL, 0, d[0]);
            k.bump = d[2];
            k.multiTexture = d[3];
            k.shadow = d[4];
        } else if (table == MV1_D3D11_PS_PIXEL_LIGHT_TOON1) {
            Digits(index, {2, 6, 2, 2, 2, 2}, d);  // A, n - 1, B, P1, D2, H
            k = PixelKeys(1, SHADER_MATERIAL_TOON1, 0, d[0]);
            k.bump = d[2];
            k.specularGradationAdd = d[3];
            k.diffuseGradationMultiply = d[4];
            k.shadow = d[5];
        } else {
            Digits(index, {2, 6, 3, 2}, d);  // A, n - 1, X, H
            k = PixelKeys(1, SHADER_MATERIAL_TOON2, 0, d[0]);
            k.sphere = d[2];
            k.shadow = d[3];
        }
        k.lightSource = SHADER_LIGHTS_RUN_TIME;
        k.lightCount = d[1] + 1;
        return ShaderPixelProgram(SHADER_PS4, k, error);
    }
    case MV1_D3D11_PS_UNLIT_NORMAL: {
        Digits(index, {2, 5}, d);  // A, M
        ShaderPixelKeys k = PixelKeys(0, SHADER_MATERIAL_NORMAL, 0, d[0]);
        k.multiTexture = d[1];
        return ShaderPixelProgram(SHADER_PS4, k, error);
    }
    case MV1_D3D11_PS_UNLIT_TOON1: {
        Digits(index, {2, 2}, d);  // A, D2
        ShaderPixelKeys k = PixelKeys(0, SHADER_MATERIAL_TOON1, 0, d[0]);
        k.diffuseGradationMultiply = d[1];
        return ShaderPixelProgram(SHADER_PS4, k, error);
    }
    case MV1_D3D11_PS_UNLIT_TOON2:
        return ShaderPixelProgram(SHADER_PS4, PixelKeys(0, SHADER_MATERIAL_TOON2, 0, index % 2), error);  // A
    case MV1_D3D11_PS_SHADOW_MAP_NORMAL:
    case MV1_D3D11_PS_SHADOW_MAP_TOON1:
    case MV1_D3D11_PS_SHADOW_MAP_TOON2:
        // A is the lowest digit; D2 and X change nothing in a depth program.
        return ShaderPixelProgram(SHADER_PS4, ShadowDrawKeys(index % 2), error);
    default: return std::string();
    }
}

// Toon keys of the Direct3D 9 toon tables, whose digits run SP, light number, B, SM, P1, D2, X, T2,
// H alike (the light number is LP or L6; `lp` gives the per-vertex classes).
ShaderPixelKeys D3D9ToonKeys(const int* d, int lp) {
    ShaderPixelKeys k = PixelKeys(1, d[7] ? SHADER_MATERIAL_TOON2 : SHADER_MATERIAL_TOON1, lp, 0);
    k.specular = d[0];
    k.specularMap = d[3];
    k.specularGradationAdd = d[4];
    k.diffuseGradationMultiply = d[5];
    k.sphere = d[6];
    k.shadow = d[8];
    return k;
}

// The program of a Direct3D 9 slot. Tables 7, 13 and 14 take their shader model from the device
// digit (V3, P3); the per-pixel tables are shader model 3.0, the others 2.0.
std::string D3D9Program(int table, int index, std::string* error) {
    int d[10] = {};
    switch (table) {
    case MV1_D3D9_VS_VERTEX_LIGHT: {
        Digits(index, {2, 20, 4, 2, 3, 2, 2}, d);  // SP, LV, F, B, S, H, V3
        ShaderVertexKeys k = VertexKeys(SHADER_VS_VERTEX_LIGHT, d[1], d[2], d[3], d[4], d[0]);
        k.shadow = d[5];
        return ShaderVertexProgram(d[6] ? SHADER_VS3 : SHADER_VS2, k, error);
    }
    case MV1_D3D9_VS_PIXEL_LIGHT: {
        Digits(index, {4, 2, 3, 2}, d);  // F, B, S, H: no lights of its own
        return ShaderVertexProgram(SHADER_VS3, VertexKeys(SHADER_VS_VERTEX_LIGHT, 0, d[0], d[1], d[2], 1), error);
    }
    case MV1_D3D9_VS_UNLIT:
    case MV1_D3D9_VS_TOON_OUTLINE: {
        Digits(index, {4, 3}, d);  // F, S
        const int family = table == MV1_D3D9_VS_UNLIT ? SHADER_VS_UNLIT : SHADER_VS_OUTLINE;
        return ShaderVertexProgram(SHADER_VS2, VertexKeys(family, 0, d[0], 0, d[1], 0), error);
    }
    case MV1_D3D9_VS_SHADOW_MAP:
        return ShaderVertexProgram(SHADER_VS2, VertexKeys(SHADER_VS_SHADOW_DRAW, 0, 0, 0, index, 0), error);  // S
    case MV1_D3D9_PS_VERTEX_LIGHT_NORMAL: {
        Digits(index, {2, 10, 2, 2, 5, 2, 2}, d);  // SP, LP, B, SM, M, H, P3
        ShaderPixelKeys k = PixelKeys(1, SHADER_MATERIAL_NORMAL, d[1], 0);
        k.specular = d[0];
        k.specularMap = d[3];
        k.multiTexture = d[4];
        k.shadow = d[5];
        if (d[6]) RelightWithNormalMap(k, d[2]);
        return ShaderPixelProgram(d[6] ? SHADER_PS3 : SHADER_PS2, k, error);
    }
    case MV1_D3D9_PS_VERTEX_LIGHT_TOON: {
        Digits(index, {2, 10, 2, 2, 2, 2, 3, 2, 2, 2}, d);  // SP, LP, B, SM, P1, D2, X, T2, H, P3
        ShaderPixelKeys k = D3D9ToonKeys(d, d[1]);
        if (d[9]) RelightWithNormalMap(k, d[2]);
        return ShaderPixelProgram(d[9] ? SHADER_PS3 : SHADER_PS2, k, error);
    }
    case MV1_D3D9_PS_PIXEL_LIGHT_NORMAL:
    case MV1_D3D9_PS_PIXEL_LIGHT_TOON: {
        ShaderPixelKeys k;
        if (table == MV1_D3D9_PS_PIXEL_LIGHT_NORMAL) {
            Digits(index, {2, 84, 2, 2, 5, 2}, d);  // SP, L6, B, SM, M, H
            k = PixelKeys(1, SHADER_MATERIAL_NORMAL, 0, 0);
            k.multiTexture = d[4];
            k.shadow = d[5];
        } else {
            Digits(index, {2, 84, 2, 2, 2, 2, 3, 2, 2}, d);  // SP, L6, B, SM, P1, D2, X, T2, H
            k = D3D9ToonKeys(d, 0);
        }
        k.specular = d[0];
        k.bump = d[2];
        k.specularMap = d[3];
        k.lightSource = SHADER_LIGHTS_SIX_TYPES;
        for (int i = 0; i < 6; ++i) k.sixTypes[i] = MV1_LIGHT_COMBINATIONS.sixTypes[d[1]][i];
        return ShaderPixelProgram(SHADER_PS3, k, error);
    }
    case MV1_D3D9_PS_UNLIT_NORMAL: {
        ShaderPixelKeys k = PixelKeys(0, SHADER_MATERIAL_NORMAL, 0, 0);
        k.multiTexture = index;  // M
        return ShaderPixelProgram(SHADER_PS2, k, error);
    }
    case MV1_D3D9_PS_UNLIT_TOON: {
        Digits(index, {2, 2}, d);  // D2, T2
        ShaderPixelKeys k = PixelKeys(0, d[1] ? SHADER_MATERIAL_TOON2 : SHADER_MATERIAL_TOON1, 0, 0);
        k.diffuseGradationMultiply = d[0];
        return ShaderPixelProgram(SHADER_PS2, k, error);
    }
    case MV1_D3D9_PS_SHADOW_MAP_TOON:
    case MV1_D3D9_PS_SHADOW_MAP_NORMAL:
        return ShaderPixelProgram(SHADER_PS2, ShadowDrawKeys(0), error);
    default: return std::string();
    }
}

typedef std::string (*ProgramFn)(int table, int index, std::string* error);

int WalkTables(const int* tableSlots, int tableCount, const std::vector<uint8_t>& reach, ProgramFn program,
               std::vector<ShaderSlotProgram>& slots, std::string* error) {
    slots.assign(reach.size(), ShaderSlotProgram());
    size_t at = 0;
    for (int t = 0; t < tableCount; ++t) {
        for (int i = 0; i < tableSlots[t]; ++i, ++at) slots[at].table = t, slots[at].index = i;
    }
    std::vector<std::string> why(slots.size());
    ShaderParallelFor(slots.size(), [&](size_t k) {
        if (reach[k]) slots[k].text = program(slots[k].table, slots[k].index, &why[k]);
    });
    for (size_t k = 0; k < slots.size(); ++k) {
        if (!reach[k] || !slots[k].text.empty()) continue;
        if (why[k].empty()) why[k] = "a draw can ask for this slot, but no template makes its program";
        if (error != nullptr) *error = "table " + std::to_string(slots[k].table + 1) + " slot " + std::to_string(slots[k].index) + ": " + why[k];
        return -1;
    }
    return 0;
}

}  // namespace

int ShaderD3D9Slots(std::vector<ShaderSlotProgram>& slots, std::string* error) {
    return WalkTables(MV1_D3D9_SHADER_TABLE_SLOTS, MV1_D3D9_SHADER_TABLE_COUNT, MV1_D3D9_ReachableSlots(), D3D9Program, slots, error);
}

int ShaderD3D11Slots(std::vector<ShaderSlotProgram>& slots, std::string* error) {
    return WalkTables(MV1_D3D11_SHADER_TABLE_SLOTS, MV1_D3D11_SHADER_TABLE_COUNT, MV1_D3D11_ReachableSlots(), D3D11Program, slots,
                      error);
}
