// Direct3D 9 model shader selection: the device-dependent share of the four shader indices, kept up
// to date by the kit, and the turning of full indices into slots, shader objects and binds.
#include "model/draw/ModelDispatch.h"
#include "model/draw/ModelShaderCode.h"
#include "model/draw/d3d9/ModelD3D9.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_lights.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/d3d9/kit_d3d9_state.h"

MV1_D3D9_ShaderIndices MV1_D3D9_LightIndices = {0, 0, 0, 0};
int MV1_D3D9_MoreThanThreeLights = 0;

int MV1_D3D9_UpdateShaderLightIndices(void) {
    if (!kit_shaders_available) return 0;
    int t[6] = {0, 0, 0, 0, 0, 0};
    MV1_D3D9_MoreThanThreeLights = 0;
    if (kit_d3d9_lighting.deviceLighting) {
        for (int i = 0; i < 6; ++i) {
            const KitD3D9LightSlot& slot = kit_d3d9_lighting.slots[i];
            if (!slot.enabled) continue;
            const int type = (int)slot.light.Type;
            t[i] = type >= 1 && type <= 3 ? type : 0;
            if (i >= 3) MV1_D3D9_MoreThanThreeLights = 1;
        }
    }
    int c[3];
    for (int i = 0; i < 3; ++i) c[i] = t[i] == 0 ? 0 : t[i] == 3 ? 2 : 1;
    const int h = kit_shadow_map_slots[0] > 0 || kit_shadow_map_slots[1] > 0 || kit_shadow_map_slots[2] > 0 ? 1 : 0;
    const int f = kit_d3d9_lighting.fogOn && kit_d3d9_lighting.fogMode >= 1 && kit_d3d9_lighting.fogMode <= 3
                       ? kit_d3d9_lighting.fogMode : 0;
    const int k = h + 4 * (kit_shadow_map_drawing ? 1 : 0);
    const int lv = MV1_D3D9_VertexLightCombination[t[0]][t[1]][t[2]];
    const int lp = MV1_D3D9_PixelLightCombination[c[0]][c[1]][c[2]];
    const int l6 = MV1_D3D9_SixLightCombination[t[0]][t[1]][t[2]][t[3]][t[4]][t[5]];
    MV1_D3D9_LightIndices.vs = 2 * (lv + 20 * (f + 24 * k));
    MV1_D3D9_LightIndices.ps = 2 * (lp + 9600 * k);
    MV1_D3D9_LightIndices.pvs = f + 24 * h;
    MV1_D3D9_LightIndices.pps = 2 * (l6 + 40320 * h);
    return 0;
}

namespace {

int Digit(int index, int weight, int radix) { return (index / weight) % radix; }

int VertexSlot(int vs) {
    const int sp = Digit(vs, 1, 2), lv = Digit(vs, 2, 20), f = Digit(vs, 40, 4), b = Digit(vs, 160, 2);
    const int s = Digit(vs, 320, 3), h = Digit(vs, 960, 2), g = Digit(vs, 3840, 3);
    if (g == 2) return MV1_D3D9_ShaderSlot(MV1_D3D9_VS_TOON_OUTLINE, f + 4 * s);
    if (g == 1) return MV1_D3D9_ShaderSlot(MV1_D3D9_VS_SHADOW_MAP, s);
    if (lv == 0) return MV1_D3D9_ShaderSlot(MV1_D3D9_VS_UNLIT, f + 4 * s);
    const int v3 = kit_d3d9_has_vs3 ? 1 : 0;
    return MV1_D3D9_ShaderSlot(MV1_D3D9_VS_VERTEX_LIGHT, sp + 2 * (lv + 20 * (f + 4 * (b + 2 * (s + 3 * (h + 2 * v3))))));
}

int PixelSlot(int ps) {
    const int sp = Digit(ps, 1, 2), lp = Digit(ps, 2, 10), b = Digit(ps, 20, 2), sm = Digit(ps, 40, 2);
    const int p1 = Digit(ps, 80, 2), d2 = Digit(ps, 160, 2), x = Digit(ps, 320, 3), t2 = Digit(ps, 960, 2);
    const int toon = Digit(ps, 1920, 2), m = Digit(ps, 3840, 5), h = Digit(ps, 19200, 2), g = Digit(ps, 76800, 3);
    const int p3 = kit_d3d9_has_ps3 ? 1 : 0;
    if (g == 2) return MV1_D3D9_ShaderSlot(MV1_D3D9_PS_MODE2, 0);
    if (g == 1) {
        return toon ? MV1_D3D9_ShaderSlot(MV1_D3D9_PS_SHADOW_MAP_TOON, d2 + 2 * (x + 3 * t2))
                    : MV1_D3D9_ShaderSlot(MV1_D3D9_PS_SHADOW_MAP_NORMAL, 0);
    }
    if (!toon) {
        if (lp == 0) return MV1_D3D9_ShaderSlot(MV1_D3D9_PS_UNLIT_NORMAL, m);
        return MV1_D3D9_ShaderSlot(MV1_D3D9_PS_VERTEX_LIGHT_NORMAL,
                                   sp + 2 * (lp + 10 * (b + 2 * (sm + 2 * (m + 5 * (h + 2 * p3))))));
    }
    if (lp == 0) return MV1_D3D9_ShaderSlot(MV1_D3D9_PS_UNLIT_TOON, d2 + 2 * t2);
    return MV1_D3D9_ShaderSlot(
        MV1_D3D9_PS_VERTEX_LIGHT_TOON,
        sp + 2 * (lp + 10 * (b + 2 * (sm + 2 * (p1 + 2 * (d2 + 2 * (x + 3 * (t2 + 2 * (h + 2 * p3)))))))));
}

int PixelLightVertexSlot(int pvs) {
    const int f = Digit(pvs, 1, 4), b = Digit(pvs, 4, 2), s = Digit(pvs, 8, 3), h = Digit(pvs, 24, 2);
    return MV1_D3D9_ShaderSlot(MV1_D3D9_VS_PIXEL_LIGHT, f + 4 * (b + 2 * (s + 3 * h)));
}

int PixelLightPixelSlot(int pps) {
    const int sp = Digit(pps, 1, 2), l6 = Digit(pps, 2, 84), b = Digit(pps, 168, 2), sm = Digit(pps, 336, 2);
    const int h = Digit(pps, 80640, 2), toon = Digit(pps, 161280, 2);
    if (!toon) {
        const int m = Digit(pps, 16128, 5);
        return MV1_D3D9_ShaderSlot(MV1_D3D9_PS_PIXEL_LIGHT_NORMAL, sp + 2 * (l6 + 84 * (b + 2 * (sm + 2 * (m + 5 * h)))));
    }
    const int p1 = Digit(pps, 672, 2), d2 = Digit(pps, 1344, 2), x = Digit(pps, 2688, 3), t2 = Digit(pps, 8064, 2);
    return MV1_D3D9_ShaderSlot(
        MV1_D3D9_PS_PIXEL_LIGHT_TOON,
        sp + 2 * (l6 + 84 * (b + 2 * (sm + 2 * (p1 + 2 * (d2 + 2 * (x + 3 * (t2 + 2 * h))))))));
}

// The slot's object, made from its code on first use; null when there is no code or it fails.
void* SlotObject(int slot, bool vertex) {
    if (slot < 0 || slot >= MV1_D3D9_SHADER_SLOT_COUNT) return nullptr;
    void*& object = MV1_D3D9_ShaderSlotObject[slot];
    if (object) return object;
    const uint8_t* code = MV1_D3D9_ShaderSlotCode[slot];
    if (!code) return nullptr;
    const DWORD* tokens = reinterpret_cast<const DWORD*>(code);
    if (vertex) {
        IDirect3DVertexShader9* vs = nullptr;
        if (kit_d3d9_create_vertex_shader(tokens, &vs) != 0) return nullptr;
        object = vs;
    } else {
        IDirect3DPixelShader9* ps = nullptr;
        if (kit_d3d9_create_pixel_shader(tokens, &ps) != 0) return nullptr;
        object = ps;
    }
    return object;
}

void BindVertex(void* object) {
    KitD3D9ModelState& s = kit_d3d9_model_state;
    IDirect3DVertexShader9* shader = static_cast<IDirect3DVertexShader9*>(object);
    if (!kit_d3d9.device || (shader == s.vertexShader && !kit_d3d9_state.reapplyingAll)) return;
    kit_d3d9_set_vertex_shader(shader);
    s.vertexShader = shader;
    s.vertexShaderUserSet = 0;
    s.stateChanged = 1;
}

void BindPixel(void* object) {
    KitD3D9ModelState& s = kit_d3d9_model_state;
    IDirect3DPixelShader9* shader = static_cast<IDirect3DPixelShader9*>(object);
    if (!kit_d3d9.device || (shader == s.pixelShader && !kit_d3d9_state.reapplyingAll)) return;
    kit_d3d9_set_pixel_shader(shader);
    s.pixelShader = shader;
    s.pixelShaderUserSet = 0;
    s.stateChanged = 1;
}

}  // namespace

int MV1_D3D9_SelectShaders(int vs, int pvs, int ps, int pps) {
    if (!kit_shaders_available || MV1_D3D9_ShaderCode.ready.load(std::memory_order_acquire) != 1) return 0;
    if (vs < 0 || pvs < 0 || ps < 0 || pps < 0) return 0;
    const int vertexSlot = VertexSlot(vs), pixelSlot = PixelSlot(ps);
    const int pixelLightVertex = PixelLightVertexSlot(pvs), pixelLightPixel = PixelLightPixelSlot(pps);
    const bool eligible = kit_d3d9_has_vs3 && Digit(vs, 3840, 3) == 0 && Digit(vs, 2, 20) != 0 &&
                          MV1_D3D9_ShaderSlotCode[pixelLightVertex] && kit_d3d9_has_ps3 && Digit(ps, 76800, 3) == 0 &&
                          Digit(ps, 2, 10) != 0 && MV1_D3D9_ShaderSlotCode[pixelLightPixel];
    if (!(MV1_D3D9_MoreThanThreeLights && eligible)) {
        void* v = SlotObject(vertexSlot, true);
        if (v) {
            BindVertex(v);
            void* p = SlotObject(pixelSlot, false);
            if (p) {
                BindPixel(p);
                return 1;
            }
        }
        if (!eligible) return 0;
    }
    void* v = SlotObject(pixelLightVertex, true);
    if (!v) return 0;
    BindVertex(v);
    void* p = SlotObject(pixelLightPixel, false);
    if (!p) return 0;
    BindPixel(p);
    return 1;
}
