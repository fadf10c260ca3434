// The model shader choice of both back-ends as plain arithmetic: the light-combination numbers, a
// material's shader keys, the Direct3D 11 slot formulas, the Direct3D 9 index shares and the
// decoding of a Direct3D 9 index into its slot. The back-ends call these with their live state;
// the reachability walk (ModelShaderReach.h) calls the same functions over every state, so that the
// shader generator fills exactly the slots a draw can ask for.
//
// Header-only: the shader generator, which runs before the `model` library exists, uses it too.
#pragma once

#include <cstdint>

#include "model/ModelInstance.h"
#include "model/draw/ModelShaderCode.h"
#include "platform/core/kit_lights.h"

// ---- light combinations ------------------------------------------------------------------------

// Each table numbers the non-increasing sequences in lexicographic order from 0; any other entry
// is 0. Vertex table: light types t0 >= t1 >= t2 of device slots 0..2 (0 none, 1 point, 2 spot,
// 3 directional), numbers 0..19. Pixel table: classes (0 none, 1 point or spot, 2 directional),
// numbers 0..9. Six-light table: the types of all six slots, numbers 0..83.
struct MV1LightCombinationTables {
    uint16_t vertex[4][4][4];
    uint16_t pixel[3][3][3];
    uint16_t six[4][4][4][4][4][4];
    // The inverse readings: the sequence of each number.
    uint8_t vertexTypes[20][3];
    uint8_t pixelClasses[10][3];
    uint8_t sixTypes[84][6];
};

constexpr MV1LightCombinationTables MV1BuildLightCombinationTables() {
    MV1LightCombinationTables t{};
    int n = 0;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b <= a; ++b)
            for (int c = 0; c <= b; ++c) {
                t.vertex[a][b][c] = uint16_t(n);
                t.vertexTypes[n][0] = uint8_t(a), t.vertexTypes[n][1] = uint8_t(b), t.vertexTypes[n][2] = uint8_t(c);
                ++n;
            }
    n = 0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b <= a; ++b)
            for (int c = 0; c <= b; ++c) {
                t.pixel[a][b][c] = uint16_t(n);
                t.pixelClasses[n][0] = uint8_t(a), t.pixelClasses[n][1] = uint8_t(b), t.pixelClasses[n][2] = uint8_t(c);
                ++n;
            }
    n = 0;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b <= a; ++b)
            for (int c = 0; c <= b; ++c)
                for (int d = 0; d <= c; ++d)
                    for (int e = 0; e <= d; ++e)
                        for (int f = 0; f <= e; ++f) {
                            t.six[a][b][c][d][e][f] = uint16_t(n);
                            const int s[6] = {a, b, c, d, e, f};
                            for (int i = 0; i < 6; ++i) t.sixTypes[n][i] = uint8_t(s[i]);
                            ++n;
                        }
    return t;
}

inline constexpr MV1LightCombinationTables MV1_LIGHT_COMBINATIONS = MV1BuildLightCombinationTables();
// The names both back-ends index by (Direct3D 11 reads the vertex and pixel tables too).
inline constexpr const auto& MV1_D3D9_VertexLightCombination = MV1_LIGHT_COMBINATIONS.vertex;
inline constexpr const auto& MV1_D3D9_PixelLightCombination = MV1_LIGHT_COMBINATIONS.pixel;
inline constexpr const auto& MV1_D3D9_SixLightCombination = MV1_LIGHT_COMBINATIONS.six;

static_assert(MV1_LIGHT_COMBINATIONS.vertex[3][3][3] == 19 && MV1_LIGHT_COMBINATIONS.pixel[2][2][2] == 9, "three directional lights");
static_assert(MV1_LIGHT_COMBINATIONS.six[3][3][3][3][3][3] == 83 && MV1_LIGHT_COMBINATIONS.six[3][0][0][0][0][0] == 28,
              "six-light numbering");

// Class of a light type for the pixel tables: 0 none, 1 point or spot, 2 directional.
constexpr int MV1LightClass(int type) { return type == 0 ? 0 : type == 3 ? 2 : 1; }

// ---- material keys -------------------------------------------------------------------------------

// What a material contributes to the shader choice.
struct MV1ShaderMaterialKeys {
    int T = 0;   // 0 normal, 1 toon type 1, 2 toon type 2
    int M = 0;   // 0 with fewer than two diffuse layers, else 1 + the second layer's blend (0..3)
    int D2 = 0;  // toon 1 and diffuse-gradation blend 2
    int P1 = 0;  // toon 1 and specular-gradation blend 1 (and, when asked for, specular on)
    int X = 0;   // toon 2 with a sphere map: 2 for blend 1 (add), 1 for blend 2 (multiply)
    int B = 0;   // normal-map layer
    int SM = 0;  // specular-map layer
};

struct MV1ShaderMaterialFacts {
    int type = 0;
    int diffuseGradBlend = 0, specularGradBlend = 0;
    int sphereMapTexture = -1, sphereMapBlend = 0;
    int diffuseLayerCount = 0, secondLayerBlend = 0;
    int normalLayerCount = 0, specularLayerCount = 0;
};

// The facts of an instance material: type, layer counts and the second layer's blend from its base,
// the gradation and sphere-map settings and the specular layers from the instance.
inline MV1ShaderMaterialFacts MV1ShaderMaterialFactsOf(const MV1Material* m) {
    const MV1MaterialBase* mb = m->base;
    MV1ShaderMaterialFacts f;
    f.type = mb->type;
    f.diffuseGradBlend = m->diffuseGradBlend;
    f.specularGradBlend = m->specularGradBlend;
    f.sphereMapTexture = m->sphereMapTexture;
    f.sphereMapBlend = m->sphereMapBlend;
    f.diffuseLayerCount = mb->diffuseLayerCount;
    f.secondLayerBlend = mb->diffuseLayerCount >= 2 ? mb->diffuseLayers[1].blend : 0;
    f.normalLayerCount = mb->normalLayerCount;
    f.specularLayerCount = m->specularLayerCount;
    return f;
}

// `p1NeedsSpecular`: Direct3D 9 keys P1 only while specular is on (`specular`); Direct3D 11 always.
inline MV1ShaderMaterialKeys MV1ShaderMaterialKeysOf(const MV1ShaderMaterialFacts& m, int p1NeedsSpecular, int specular) {
    MV1ShaderMaterialKeys k;
    k.T = m.type == 1 || m.type == 2 ? m.type : 0;
    // A blend value outside 0..3 blends by the texture's alpha, as value 0 does.
    if (m.diffuseLayerCount >= 2) k.M = 1 + (m.secondLayerBlend >= 0 && m.secondLayerBlend <= 3 ? m.secondLayerBlend : 0);
    k.D2 = k.T == 1 && m.diffuseGradBlend == 2 ? 1 : 0;
    k.P1 = k.T == 1 && m.specularGradBlend == 1 && (!p1NeedsSpecular || specular) ? 1 : 0;
    if (k.T == 2 && m.sphereMapTexture >= 0) k.X = m.sphereMapBlend == 1 ? 2 : m.sphereMapBlend == 2 ? 1 : 0;
    k.B = m.normalLayerCount > 0 ? 1 : 0;
    k.SM = m.specularLayerCount > 0 ? 1 : 0;
    return k;
}

// The fog digit: the fog mode (1 exponential, 2 exponential squared, 3 linear) while fog is on.
inline int MV1_FogDigit(int fogOn, int fogMode) { return fogOn && fogMode >= 1 && fogMode <= 3 ? fogMode : 0; }

// ---- Direct3D 11 ----------------------------------------------------------------------------------

struct MV1D3D11ShaderState {
    int outline = 0;        // the toon outline pass
    int shadowDrawing = 0;  // drawing into a shadow map
    int lightingOn = 1;
    int types[3] = {0, 0, 0};  // device light slots 0..2 by type
    int lightCount = 0;     // n, enabled device lights
    int F = 0, H = 0, S = 0, A = 0;
    MV1ShaderMaterialKeys material;
};

// Slots (package positions) of the pair to draw with, and of the per-pixel pair that replaces it
// when more than three lights are on and both of its slots hold code (-1 when there is none).
struct MV1D3D11ShaderChoice {
    int vs = -1, ps = -1;
    int pixelVs = -1, pixelPs = -1;
};

inline MV1D3D11ShaderChoice MV1_D3D11_ChooseShaderSlots(const MV1D3D11ShaderState& s) {
    const MV1ShaderMaterialKeys& m = s.material;
    const int A = s.A, B = m.B, S = s.S, F = s.F, H = s.H;
    MV1D3D11ShaderChoice c;
    auto slot = [](int table, int index) { return MV1_D3D11_ShaderSlot(table, index); };
    if (s.outline) {
        if (s.shadowDrawing) {
            c.vs = slot(MV1_D3D11_VS_SHADOW_OUTLINE, B + 2 * S);
            c.ps = slot(MV1_D3D11_PS_SHADOW_MAP_NORMAL, A);
        } else {
            c.vs = slot(MV1_D3D11_VS_OUTLINE, F + 4 * (B + 2 * S));
            c.ps = slot(MV1_D3D11_PS_UNLIT_NORMAL, A);
        }
    } else if (s.shadowDrawing) {
        c.vs = slot(MV1_D3D11_VS_SHADOW_MAP, B + 2 * S);
        if (m.T == 1) c.ps = slot(MV1_D3D11_PS_SHADOW_MAP_TOON1, A + 2 * m.D2);
        else if (m.T == 2) c.ps = slot(MV1_D3D11_PS_SHADOW_MAP_TOON2, A + 4 * m.X);
        else c.ps = slot(MV1_D3D11_PS_SHADOW_MAP_NORMAL, A);
    } else if (!s.lightingOn) {
        c.vs = slot(MV1_D3D11_VS_UNLIT, F + 4 * (B + 2 * S));
        if (m.T == 1) c.ps = slot(MV1_D3D11_PS_UNLIT_TOON1, A + 2 * m.D2);
        else if (m.T == 2) c.ps = slot(MV1_D3D11_PS_UNLIT_TOON2, A);
        else c.ps = slot(MV1_D3D11_PS_UNLIT_NORMAL, A + 2 * m.M);
    } else {
        int classes[3];
        for (int i = 0; i < 3; ++i) classes[i] = MV1LightClass(s.types[i]);
        const int LV = MV1_D3D9_VertexLightCombination[s.types[0]][s.types[1]][s.types[2]];
        const int LP = MV1_D3D9_PixelLightCombination[classes[0]][classes[1]][classes[2]];
        const int n = s.lightCount;
        if (n >= 1 && n <= 6) {
            c.pixelVs = slot(MV1_D3D11_VS_PIXEL_LIGHT, F + 4 * (B + 2 * (S + 3 * H)));
            if (m.T == 1) c.pixelPs = slot(MV1_D3D11_PS_PIXEL_LIGHT_TOON1, A + 2 * ((n - 1) + 6 * (B + 2 * (m.P1 + 2 * (m.D2 + 2 * H)))));
            else if (m.T == 2) c.pixelPs = slot(MV1_D3D11_PS_PIXEL_LIGHT_TOON2, A + 2 * ((n - 1) + 6 * (m.X + 3 * H)));
            else c.pixelPs = slot(MV1_D3D11_PS_PIXEL_LIGHT_NORMAL, A + 2 * ((n - 1) + 6 * (B + 2 * (m.M + 5 * H))));
        }
        c.vs = slot(MV1_D3D11_VS_VERTEX_LIGHT, LV + 20 * (F + 4 * (B + 2 * (S + 3 * H))));
        if (m.T == 1) c.ps = slot(MV1_D3D11_PS_VERTEX_LIGHT_TOON1, A + 2 * (LP + 10 * (B + 2 * (m.P1 + 2 * (m.D2 + 2 * H)))));
        else if (m.T == 2) c.ps = slot(MV1_D3D11_PS_VERTEX_LIGHT_TOON2, A + 2 * (LP + 10 * (m.X + 3 * H)));
        else c.ps = slot(MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, A + 2 * (LP + 10 * (B + 2 * (m.M + 5 * H))));
    }
    return c;
}

// The per-pixel pair replaces the per-vertex one with more than three lights (when it has code).
inline bool MV1_D3D11_WantsPixelLighting(const MV1D3D11ShaderState& s) { return s.lightingOn && s.lightCount > 3; }

// The keys of one triangle list of vertex type `vertexType` drawn with `material` (in the toon
// outline pass when `outline`), under the kit's lights and fog, with shadow maps in use or not and
// while drawing into a shadow map or not.
inline MV1D3D11ShaderState MV1_D3D11_ShaderStateOf(const MV1Material* material, int vertexType, int packDraw, int outline,
                                                   const KitLightState& lights, int shadowMapsInUse, int shadowDrawing) {
    MV1D3D11ShaderState s;
    // A = 1 except for "greater", which the A = 0 programs do with the reference.
    s.A = material->alphaTestEnable && material->alphaTestFunction != 5 ? 1 : 0;
    if (vertexType == MV1_VERTEX_TYPE_SKIN_4) s.S = 1;
    else if (vertexType == MV1_VERTEX_TYPE_SKIN_8) s.S = 2;
    else if (vertexType == MV1_VERTEX_TYPE_NORMAL && packDraw) s.S = 1;
    s.F = MV1_FogDigit(lights.fogOn, lights.fogMode);
    s.H = shadowMapsInUse ? 1 : 0;
    s.outline = outline ? 1 : 0;
    s.shadowDrawing = shadowDrawing ? 1 : 0;
    s.lightingOn = lights.lightingOn ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
        const int type = lights.deviceType[i];
        s.types[i] = type >= 0 && type <= 3 ? type : 0;
    }
    s.lightCount = lights.deviceCount;
    s.material = MV1ShaderMaterialKeysOf(MV1ShaderMaterialFactsOf(material), 0, 1);
    return s;
}

// The log lines of a shader object that cannot be made: vertex or pixel shader, of the per-pixel
// pair ("その１") or any other ("その２").
inline const char* MV1_D3D11_ShaderFailureText(int perPixel, int vertex) {
    if (vertex) {
        return perPixel ? "MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"
                        : "MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n";
    }
    return perPixel ? "MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                    : "MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n";
}

// Picks the pair of `s`, makes its objects and binds them: 1 when both are bound, 0 when one cannot
// be made (`*failure` then holds its log line; a vertex shader bound before stays bound). The
// device is reached through three callables: `hasCode(slot)` tells whether a slot holds byte code,
// `object(slot, vertex)` gives the slot's shader object, made at first use (null when it cannot be
// made), and `bind(object, vertex)` binds one.
template <class HasCode, class Object, class Bind>
int MV1_D3D11_BindShaderPair(const MV1D3D11ShaderState& s, HasCode hasCode, Object object, Bind bind, const char** failure) {
    const MV1D3D11ShaderChoice choice = MV1_D3D11_ChooseShaderSlots(s);
    int vs = choice.vs, ps = choice.ps, perPixel = 0;
    if (MV1_D3D11_WantsPixelLighting(s) && choice.pixelVs >= 0 && hasCode(choice.pixelVs) && hasCode(choice.pixelPs)) {
        vs = choice.pixelVs, ps = choice.pixelPs, perPixel = 1;
    }
    void* vertexShader = object(vs, true);
    if (!vertexShader) {
        *failure = MV1_D3D11_ShaderFailureText(perPixel, 1);
        return 0;
    }
    bind(vertexShader, true);
    void* pixelShader = object(ps, false);
    if (!pixelShader) {
        *failure = MV1_D3D11_ShaderFailureText(perPixel, 0);
        return 0;
    }
    bind(pixelShader, false);
    *failure = nullptr;
    return 1;
}

// The vertex program an input layout of (B, S) is created against: per-vertex lighting, light
// combination 0, no fog, no shadow.
inline int MV1_D3D11_InputLayoutSlot(int B, int S) { return MV1_D3D11_ShaderSlot(MV1_D3D11_VS_VERTEX_LIGHT, 80 * (B + 2 * S)); }

// ---- Direct3D 9 -----------------------------------------------------------------------------------

// The four shader indices: per-vertex vertex and pixel shader, per-pixel vertex and pixel shader.
struct MV1D3D9ShaderIndexSet {
    int vs = 0, pvs = 0, ps = 0, pps = 0;
};

// The light types t0..t5 of the device slots: a slot's type (1 point, 2 spot, 3 directional) while
// lighting is on and the slot is enabled, else 0. Returns 1 when a light in slot 3, 4 or 5 is on.
inline int MV1_D3D9_LightTypesOf(int lightingOn, const int enabled[6], const int types[6], int t[6]) {
    int moreThanThree = 0;
    for (int i = 0; i < 6; ++i) {
        t[i] = 0;
        if (!lightingOn || !enabled[i]) continue;
        t[i] = types[i] >= 1 && types[i] <= 3 ? types[i] : 0;
        if (i >= 3) moreThanThree = 1;
    }
    return moreThanThree;
}

// The device-dependent share: light types of device slots 0..5, fog mode F, shadow maps in use H,
// drawing into a shadow map. `moreThanThree` is set when a light in slot 3, 4 or 5 is on.
inline MV1D3D9ShaderIndexSet MV1_D3D9_LightShare(const int types[6], int F, int H, int shadowDrawing, int* moreThanThree) {
    const int* t = types;
    int c[3];
    for (int i = 0; i < 3; ++i) c[i] = MV1LightClass(t[i]);
    const int k = H + 4 * (shadowDrawing ? 1 : 0);
    const int lv = MV1_D3D9_VertexLightCombination[t[0]][t[1]][t[2]];
    const int lp = MV1_D3D9_PixelLightCombination[c[0]][c[1]][c[2]];
    const int l6 = MV1_D3D9_SixLightCombination[t[0]][t[1]][t[2]][t[3]][t[4]][t[5]];
    MV1D3D9ShaderIndexSet ix;
    ix.vs = 2 * (lv + 20 * (F + 24 * k));
    ix.ps = 2 * (lp + 9600 * k);
    ix.pvs = F + 24 * H;
    ix.pps = 2 * (l6 + 40320 * H);
    if (moreThanThree) *moreThanThree = t[3] != 0 || t[4] != 0 || t[5] != 0;
    return ix;
}

// The material's share, added to all four indices (`specular`: specular on for the material).
inline void MV1_D3D9_AddMaterialShare(const MV1ShaderMaterialKeys& m, int specular, MV1D3D9ShaderIndexSet* ix) {
    if (m.T == 1) {
        ix->ps += 1920, ix->pps += 161280;
        if (m.D2) ix->ps += 160, ix->pps += 1344;
        if (m.P1) ix->ps += 80, ix->pps += 672;
    }
    if (m.T == 2) {
        ix->ps += 2880, ix->pps += 169344;
        if (m.X == 1) ix->ps += 320, ix->pps += 2688;
        if (m.X == 2) ix->ps += 640, ix->pps += 5376;
    }
    ix->ps += 3840 * m.M, ix->pps += 16128 * m.M;
    if (m.B) ix->vs += 160, ix->ps += 20, ix->pvs += 4, ix->pps += 168;
    if (specular) ix->vs += 1, ix->ps += 1, ix->pps += 1;
    if (m.SM) ix->ps += 40, ix->pps += 336;
}

// The list's share: skin type S (1 four bones or a pack-drawn plain list, 2 eight bones).
inline void MV1_D3D9_AddListShare(int S, MV1D3D9ShaderIndexSet* ix) {
    ix->vs += 320 * S;
    ix->pvs += 8 * S;
}

// The toon outline pass's vertex index (its pixel index is 0; its per-pixel indices are the
// list's share only).
inline int MV1_D3D9_OutlineVertexIndex(int F) { return 7680 + 40 * F; }

inline int MV1_D3D9_IndexDigit(int index, int weight, int radix) { return (index / weight) % radix; }

// Slots of full indices; `v3` / `p3`: the device has vertex / pixel shader model 3.0.
inline int MV1_D3D9_VertexSlotOf(int vs, int v3) {
    auto d = MV1_D3D9_IndexDigit;
    const int sp = d(vs, 1, 2), lv = d(vs, 2, 20), f = d(vs, 40, 4), b = d(vs, 160, 2);
    const int s = d(vs, 320, 3), h = d(vs, 960, 2), g = d(vs, 3840, 3);
    if (g == 2) return MV1_D3D9_ShaderSlot(MV1_D3D9_VS_TOON_OUTLINE, f + 4 * s);
    if (g == 1) return MV1_D3D9_ShaderSlot(MV1_D3D9_VS_SHADOW_MAP, s);
    if (lv == 0) return MV1_D3D9_ShaderSlot(MV1_D3D9_VS_UNLIT, f + 4 * s);
    return MV1_D3D9_ShaderSlot(MV1_D3D9_VS_VERTEX_LIGHT, sp + 2 * (lv + 20 * (f + 4 * (b + 2 * (s + 3 * (h + 2 * v3))))));
}

inline int MV1_D3D9_PixelSlotOf(int ps, int p3) {
    auto d = MV1_D3D9_IndexDigit;
    const int sp = d(ps, 1, 2), lp = d(ps, 2, 10), b = d(ps, 20, 2), sm = d(ps, 40, 2);
    const int p1 = d(ps, 80, 2), d2 = d(ps, 160, 2), x = d(ps, 320, 3), t2 = d(ps, 960, 2);
    const int toon = d(ps, 1920, 2), m = d(ps, 3840, 5), h = d(ps, 19200, 2), g = d(ps, 76800, 3);
    if (g == 2) return MV1_D3D9_ShaderSlot(MV1_D3D9_PS_MODE2, 0);
    if (g == 1) {
        return toon ? MV1_D3D9_ShaderSlot(MV1_D3D9_PS_SHADOW_MAP_TOON, d2 + 2 * (x + 3 * t2))
                    : MV1_D3D9_ShaderSlot(MV1_D3D9_PS_SHADOW_MAP_NORMAL, 0);
    }
    if (!toon) {
        if (lp == 0) return MV1_D3D9_ShaderSlot(MV1_D3D9_PS_UNLIT_NORMAL, m);
        return MV1_D3D9_ShaderSlot(MV1_D3D9_PS_VERTEX_LIGHT_NORMAL, sp + 2 * (lp + 10 * (b + 2 * (sm + 2 * (m + 5 * (h + 2 * p3))))));
    }
    if (lp == 0) return MV1_D3D9_ShaderSlot(MV1_D3D9_PS_UNLIT_TOON, d2 + 2 * t2);
    return MV1_D3D9_ShaderSlot(MV1_D3D9_PS_VERTEX_LIGHT_TOON,
                               sp + 2 * (lp + 10 * (b + 2 * (sm + 2 * (p1 + 2 * (d2 + 2 * (x + 3 * (t2 + 2 * (h + 2 * p3)))))))));
}

inline int MV1_D3D9_PixelLightVertexSlotOf(int pvs) {
    auto d = MV1_D3D9_IndexDigit;
    const int f = d(pvs, 1, 4), b = d(pvs, 4, 2), s = d(pvs, 8, 3), h = d(pvs, 24, 2);
    return MV1_D3D9_ShaderSlot(MV1_D3D9_VS_PIXEL_LIGHT, f + 4 * (b + 2 * (s + 3 * h)));
}

inline int MV1_D3D9_PixelLightPixelSlotOf(int pps) {
    auto d = MV1_D3D9_IndexDigit;
    const int sp = d(pps, 1, 2), l6 = d(pps, 2, 84), b = d(pps, 168, 2), sm = d(pps, 336, 2);
    const int h = d(pps, 80640, 2), toon = d(pps, 161280, 2);
    if (!toon) {
        const int m = d(pps, 16128, 5);
        return MV1_D3D9_ShaderSlot(MV1_D3D9_PS_PIXEL_LIGHT_NORMAL, sp + 2 * (l6 + 84 * (b + 2 * (sm + 2 * (m + 5 * h)))));
    }
    const int p1 = d(pps, 672, 2), d2 = d(pps, 1344, 2), x = d(pps, 2688, 3), t2 = d(pps, 8064, 2);
    return MV1_D3D9_ShaderSlot(MV1_D3D9_PS_PIXEL_LIGHT_TOON,
                               sp + 2 * (l6 + 84 * (b + 2 * (sm + 2 * (p1 + 2 * (d2 + 2 * (x + 3 * (t2 + 2 * h))))))));
}

// The per-pixel pair may stand in for the per-vertex one (before asking whether its slots hold
// code): shader model 3.0 on both stages, the normal drawing mode, and a light in slots 0..2.
inline bool MV1_D3D9_PixelPairEligible(int vs, int ps, int v3, int p3) {
    auto d = MV1_D3D9_IndexDigit;
    return v3 && p3 && d(vs, 3840, 3) == 0 && d(vs, 2, 20) != 0 && d(ps, 76800, 3) == 0 && d(ps, 2, 10) != 0;
}

// Turns full indices into a bound pair: the per-vertex pair, unless more than three lights are on
// and the per-pixel pair is eligible (shader model 3.0 on both stages, the normal drawing mode, a
// light in slots 0..2, code in both per-pixel slots), in which case the per-pixel pair; a per-vertex
// slot without code or whose object cannot be made falls back to an eligible per-pixel pair.
// 1 when both shaders are bound, 0 when no pair could be (a vertex shader bound on the way stays
// bound). The callables are those of MV1_D3D11_BindShaderPair.
template <class HasCode, class Object, class Bind>
int MV1_D3D9_BindShaderPair(int vs, int pvs, int ps, int pps, int v3, int p3, int moreThanThree, HasCode hasCode,
                            Object object, Bind bind) {
    const int vertexSlot = MV1_D3D9_VertexSlotOf(vs, v3), pixelSlot = MV1_D3D9_PixelSlotOf(ps, p3);
    const int pixelLightVertex = MV1_D3D9_PixelLightVertexSlotOf(pvs), pixelLightPixel = MV1_D3D9_PixelLightPixelSlotOf(pps);
    const bool eligible = MV1_D3D9_PixelPairEligible(vs, ps, v3, p3) && hasCode(pixelLightVertex) && hasCode(pixelLightPixel);
    if (!(moreThanThree && eligible)) {
        void* v = object(vertexSlot, true);
        if (v) {
            bind(v, true);
            void* p = object(pixelSlot, false);
            if (p) {
                bind(p, false);
                return 1;
            }
        }
        if (!eligible) return 0;
    }
    void* v = object(pixelLightVertex, true);
    if (!v) return 0;
    bind(v, true);
    void* p = object(pixelLightPixel, false);
    if (!p) return 0;
    bind(p, false);
    return 1;
}

// ---- tables ---------------------------------------------------------------------------------------

// The table a package slot lies in.
inline int MV1_D3D11_TableOfSlot(int slot) {
    int t = 0;
    while (t + 1 < MV1_D3D11_SHADER_TABLE_COUNT && MV1_D3D11_SHADER_TABLE_FIRST.at[t + 1] <= slot) ++t;
    return t;
}
inline int MV1_D3D9_TableOfSlot(int slot) {
    int t = 0;
    while (t + 1 < MV1_D3D9_SHADER_TABLE_COUNT && MV1_D3D9_SHADER_TABLE_FIRST.at[t + 1] <= slot) ++t;
    return t;
}

// Whether a table holds vertex shaders (else pixel shaders).
inline bool MV1_D3D11_IsVertexTable(int table) {
    return table == MV1_D3D11_VS_PIXEL_LIGHT || table == MV1_D3D11_VS_SHADOW_OUTLINE || table == MV1_D3D11_VS_OUTLINE ||
           table == MV1_D3D11_VS_SHADOW_MAP || table == MV1_D3D11_VS_UNLIT || table == MV1_D3D11_VS_VERTEX_LIGHT;
}
inline bool MV1_D3D9_IsVertexTable(int table) {
    return table == MV1_D3D9_VS_PIXEL_LIGHT || table == MV1_D3D9_VS_TOON_OUTLINE || table == MV1_D3D9_VS_SHADOW_MAP ||
           table == MV1_D3D9_VS_UNLIT || table == MV1_D3D9_VS_VERTEX_LIGHT;
}
