// Slot tables of both back-ends (see ShaderTables.h). Each table's index formula is walked
// backwards into its key digits, least significant first; the reachability rules come from the
// selection code (a key digit the selection never sets leaves the slot empty), and the tables and
// keys the templates do not cover yet stay empty too:
//   - shadow maps (H = 1, the shadow-map tables), the per-pixel-lighting tables and drawing mode 2;
//   - normal maps in pixel programs that relight per pixel (Direct3D 11 B = 1, Direct3D 9 ps_3_0
//     with B = 1, except toon type 2, which never uses the normal map).
#include "shaders/gen/ShaderTables.h"

#include <initializer_list>

#include "model/draw/ModelShaderCode.h"
#include "shaders/gen/ShaderBuilder.h"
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
    if (family == SHADER_VS_VERTEX_LIGHT) ShaderVertexLightTypes(lv, k.lightTypes);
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
    if (lit) ShaderPixelLightClasses(lp, k.lightClasses);
    k.alphaTest = alphaTest;
    return k;
}

// The program of a Direct3D 11 slot, or an empty text.
std::string D3D11Program(int table, int index, std::string* error) {
    int d[8] = {};
    switch (table) {
    case MV1_D3D11_VS_VERTEX_LIGHT: {
        Digits(index, {20, 4, 2, 3, 2}, d);  // LV, F, B, S, H
        if (d[4]) return std::string();
        return ShaderVertexProgram(SHADER_VS4, VertexKeys(SHADER_VS_VERTEX_LIGHT, d[0], d[1], d[2], d[3], 1), error);
    }
    case MV1_D3D11_VS_UNLIT:
    case MV1_D3D11_VS_OUTLINE: {
        Digits(index, {4, 2, 3}, d);  // F, B, S
        const int family = table == MV1_D3D11_VS_UNLIT ? SHADER_VS_UNLIT : SHADER_VS_OUTLINE;
        return ShaderVertexProgram(SHADER_VS4, VertexKeys(family, 0, d[0], d[1], d[2], 1), error);
    }
    case MV1_D3D11_PS_VERTEX_LIGHT_NORMAL: {
        Digits(index, {2, 10, 2, 5, 2}, d);  // A, LP, B, M, H
        if (d[2] || d[4]) return std::string();
        ShaderPixelKeys k = PixelKeys(1, SHADER_MATERIAL_NORMAL, d[1], d[0]);
        k.multiTexture = d[3];
        return ShaderPixelProgram(SHADER_PS4, k, error);
    }
    case MV1_D3D11_PS_VERTEX_LIGHT_TOON1: {
        Digits(index, {2, 10, 2, 2, 2, 2}, d);  // A, LP, B, P1, D2, H
        if (d[2] || d[5]) return std::string();
        ShaderPixelKeys k = PixelKeys(1, SHADER_MATERIAL_TOON1, d[1], d[0]);
        k.specularGradationAdd = d[3];
        k.diffuseGradationMultiply = d[4];
        return ShaderPixelProgram(SHADER_PS4, k, error);
    }
    case MV1_D3D11_PS_VERTEX_LIGHT_TOON2: {
        Digits(index, {2, 10, 3, 2}, d);  // A, LP, X, H
        if (d[3]) return std::string();
        ShaderPixelKeys k = PixelKeys(1, SHADER_MATERIAL_TOON2, d[1], d[0]);
        k.sphere = d[2];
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
    case MV1_D3D11_PS_UNLIT_TOON2: {
        Digits(index, {2, 2}, d);  // A; the index never exceeds 1
        if (d[1]) return std::string();
        return ShaderPixelProgram(SHADER_PS4, PixelKeys(0, SHADER_MATERIAL_TOON2, 0, d[0]), error);
    }
    default: return std::string();
    }
}

// The program of a Direct3D 9 slot, or an empty text. Tables 7, 13 and 14 take their shader model
// from the device digit (V3, P3); the others are shader model 2.0.
std::string D3D9Program(int table, int index, std::string* error) {
    int d[10] = {};
    switch (table) {
    case MV1_D3D9_VS_VERTEX_LIGHT: {
        Digits(index, {2, 20, 4, 2, 3, 2, 2}, d);  // SP, LV, F, B, S, H, V3
        // LV 0 draws with the unlit programs.
        if (d[1] == 0 || d[5]) return std::string();
        return ShaderVertexProgram(d[6] ? SHADER_VS3 : SHADER_VS2, VertexKeys(SHADER_VS_VERTEX_LIGHT, d[1], d[2], d[3], d[4], d[0]), error);
    }
    case MV1_D3D9_VS_UNLIT:
    case MV1_D3D9_VS_TOON_OUTLINE: {
        Digits(index, {4, 3}, d);  // F, S
        const int family = table == MV1_D3D9_VS_UNLIT ? SHADER_VS_UNLIT : SHADER_VS_OUTLINE;
        return ShaderVertexProgram(SHADER_VS2, VertexKeys(family, 0, d[0], 0, d[1], 0), error);
    }
    case MV1_D3D9_PS_VERTEX_LIGHT_NORMAL: {
        Digits(index, {2, 10, 2, 2, 5, 2, 2}, d);  // SP, LP, B, SM, M, H, P3
        if (d[1] == 0 || d[5] || (d[6] && d[2])) return std::string();
        ShaderPixelKeys k = PixelKeys(1, SHADER_MATERIAL_NORMAL, d[1], 0);
        k.specular = d[0];
        k.specularMap = d[3];
        k.multiTexture = d[4];
        return ShaderPixelProgram(d[6] ? SHADER_PS3 : SHADER_PS2, k, error);
    }
    case MV1_D3D9_PS_VERTEX_LIGHT_TOON: {
        Digits(index, {2, 10, 2, 2, 2, 2, 3, 2, 2, 2}, d);  // SP, LP, B, SM, P1, D2, X, T2, H, P3
        const int sp = d[0], lp = d[1], bump = d[2], p1 = d[4], d2 = d[5], x = d[6], toon2 = d[7], h = d[8], p3 = d[9];
        if (lp == 0 || h) return std::string();
        // X belongs to toon type 2, D2 and P1 to toon type 1, and P1 only with specular on.
        if ((!toon2 && x) || (toon2 && (d2 || p1)) || (p1 && !sp)) return std::string();
        if (p3 && bump && !toon2) return std::string();
        ShaderPixelKeys k = PixelKeys(1, toon2 ? SHADER_MATERIAL_TOON2 : SHADER_MATERIAL_TOON1, lp, 0);
        k.specular = sp;
        k.specularMap = d[3];
        k.specularGradationAdd = p1;
        k.diffuseGradationMultiply = d2;
        k.sphere = x;
        return ShaderPixelProgram(p3 ? SHADER_PS3 : SHADER_PS2, k, error);
    }
    case MV1_D3D9_PS_UNLIT_NORMAL: {
        ShaderPixelKeys k = PixelKeys(0, SHADER_MATERIAL_NORMAL, 0, 0);
        k.multiTexture = index;  // M
        return ShaderPixelProgram(SHADER_PS2, k, error);
    }
    case MV1_D3D9_PS_UNLIT_TOON: {
        Digits(index, {2, 2}, d);  // D2, T2
        if (d[0] && d[1]) return std::string();
        ShaderPixelKeys k = PixelKeys(0, d[1] ? SHADER_MATERIAL_TOON2 : SHADER_MATERIAL_TOON1, 0, 0);
        k.diffuseGradationMultiply = d[0];
        return ShaderPixelProgram(SHADER_PS2, k, error);
    }
    default: return std::string();
    }
}

typedef std::string (*ProgramFn)(int table, int index, std::string* error);

int WalkTables(const int* tableSlots, int tableCount, int slotCount, ProgramFn program, std::vector<ShaderSlotProgram>& slots,
               std::string* error) {
    slots.assign(size_t(slotCount), ShaderSlotProgram());
    size_t at = 0;
    for (int t = 0; t < tableCount; ++t) {
        for (int i = 0; i < tableSlots[t]; ++i, ++at) {
            ShaderSlotProgram& s = slots[at];
            s.table = t;
            s.index = i;
            std::string why;
            s.text = program(t, i, &why);
            if (!why.empty()) {
                if (error != nullptr) *error = "table " + std::to_string(t + 1) + " slot " + std::to_string(i) + ": " + why;
                return -1;
            }
        }
    }
    return 0;
}

}  // namespace

void ShaderVertexLightTypes(int lv, int types[3]) {
    int n = 0;
    for (int t0 = 0; t0 < 4; ++t0)
        for (int t1 = 0; t1 <= t0; ++t1)
            for (int t2 = 0; t2 <= t1; ++t2) {
                if (n++ == lv) {
                    types[0] = t0, types[1] = t1, types[2] = t2;
                    return;
                }
            }
    types[0] = types[1] = types[2] = 0;
}

void ShaderPixelLightClasses(int lp, int classes[3]) {
    int n = 0;
    for (int c0 = 0; c0 < 3; ++c0)
        for (int c1 = 0; c1 <= c0; ++c1)
            for (int c2 = 0; c2 <= c1; ++c2) {
                if (n++ == lp) {
                    classes[0] = c0, classes[1] = c1, classes[2] = c2;
                    return;
                }
            }
    classes[0] = classes[1] = classes[2] = 0;
}

int ShaderD3D9Slots(std::vector<ShaderSlotProgram>& slots, std::string* error) {
    return WalkTables(MV1_D3D9_SHADER_TABLE_SLOTS, MV1_D3D9_SHADER_TABLE_COUNT, MV1_D3D9_SHADER_SLOT_COUNT, D3D9Program, slots, error);
}

int ShaderD3D11Slots(std::vector<ShaderSlotProgram>& slots, std::string* error) {
    return WalkTables(MV1_D3D11_SHADER_TABLE_SLOTS, MV1_D3D11_SHADER_TABLE_COUNT, MV1_D3D11_SHADER_SLOT_COUNT, D3D11Program, slots,
                      error);
}
