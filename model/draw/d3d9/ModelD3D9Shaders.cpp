// Direct3D 9 model shader selection: the device-dependent share of the four shader indices, kept up
// to date by the kit, and the turning of full indices into slots, shader objects and binds.
#include "model/draw/ModelDispatch.h"
#include "model/draw/ModelShaderCode.h"
#include "model/draw/ModelShaderSelect.h"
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
    const int h = kit_shadow_map_slots[0] > 0 || kit_shadow_map_slots[1] > 0 || kit_shadow_map_slots[2] > 0 ? 1 : 0;
    const int f = kit_d3d9_lighting.fogOn && kit_d3d9_lighting.fogMode >= 1 && kit_d3d9_lighting.fogMode <= 3
                       ? kit_d3d9_lighting.fogMode : 0;
    const MV1D3D9ShaderIndexSet ix = MV1_D3D9_LightShare(t, f, h, kit_shadow_map_drawing ? 1 : 0, nullptr);
    MV1_D3D9_LightIndices.vs = ix.vs;
    MV1_D3D9_LightIndices.ps = ix.ps;
    MV1_D3D9_LightIndices.pvs = ix.pvs;
    MV1_D3D9_LightIndices.pps = ix.pps;
    return 0;
}

namespace {

// The slot's object, made from its code on first use; null when there is no code or it fails.
void* SlotObject(int slot, bool vertex) {
    if (slot < 0 || slot >= MV1_D3D9_SHADER_SLOT_COUNT) return nullptr;
    void*& object = MV1_D3D9_ShaderSlotObject[slot];
    if (object) return object;
    const uint8_t* code = MV1_D3D9_ShaderSlotCodeOf(slot);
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
    const int v3 = kit_d3d9_has_vs3 ? 1 : 0, p3 = kit_d3d9_has_ps3 ? 1 : 0;
    const int vertexSlot = MV1_D3D9_VertexSlotOf(vs, v3), pixelSlot = MV1_D3D9_PixelSlotOf(ps, p3);
    const int pixelLightVertex = MV1_D3D9_PixelLightVertexSlotOf(pvs), pixelLightPixel = MV1_D3D9_PixelLightPixelSlotOf(pps);
    const bool eligible = MV1_D3D9_PixelPairEligible(vs, ps, v3, p3) && MV1_D3D9_ShaderSlotHasCode(pixelLightVertex) &&
                          MV1_D3D9_ShaderSlotHasCode(pixelLightPixel);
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
