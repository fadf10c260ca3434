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

// Works out the light, fog and shadow part of the four model shader indices from the kit's
// Direct3D 9 lighting and shadow-map state and stores it in MV1_D3D9_LightIndices. It also records
// whether more than three lights are in use. MV1_D3D9_SelectShaders takes the full indices and
// passes them to MV1_D3D9_BindShaderPair, along with callbacks that check slot code, get slot
// objects and bind them. Shader objects are created on first use and cached in
// MV1_D3D9_ShaderSlotObject.
MV1_D3D9_ShaderIndices MV1_D3D9_LightIndices = {0, 0, 0, 0};
// Holds the return value of MV1_D3D9_LightTypesOf from the last update and is passed to
// MV1_D3D9_BindShaderPair on each selection.
int MV1_D3D9_MoreThanThreeLights = 0;

int MV1_D3D9_UpdateShaderLightIndices(void) {
    // Without shader support it returns at once, so both globals keep their previous values.
    if (!kit_shaders_available) return 0;
    int enabled[6], types[6], t[6];
    for (int i = 0; i < 6; ++i) {
        enabled[i] = kit_d3d9_lighting.slots[i].enabled;
        types[i] = (int)kit_d3d9_lighting.slots[i].light.Type;
    }
    MV1_D3D9_MoreThanThreeLights = MV1_D3D9_LightTypesOf(kit_d3d9_lighting.deviceLighting, enabled, types, t);
    // The shadow digit is 1 when any of the first three shadow-map slots holds a positive value,
    // and 0 otherwise.
    const int h = kit_shadow_map_slots[0] > 0 || kit_shadow_map_slots[1] > 0 || kit_shadow_map_slots[2] > 0 ? 1 : 0;
    const int f = MV1_FogDigit(kit_d3d9_lighting.fogOn, kit_d3d9_lighting.fogMode);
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
    // An out-of-range slot yields null and touches no cache entry.
    if (slot < 0 || slot >= MV1_D3D9_SHADER_SLOT_COUNT) return nullptr;
    void*& object = MV1_D3D9_ShaderSlotObject[slot];
    // A cached object is returned whatever the vertex flag says, so a slot's first creation
    // decides its shader kind.
    if (object) return object;
    const uint8_t* code = MV1_D3D9_ShaderSlotCodeOf(slot);
    if (!code) return nullptr;
    const DWORD* tokens = reinterpret_cast<const DWORD*>(code);
    if (vertex) {
        IDirect3DVertexShader9* vs = nullptr;
        // On a failed creation the cache stays null, so the next request for this slot tries
        // again.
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
    // A set is skipped when there is no device, or when the same shader is already bound and the
    // kit is not reapplying all state.
    if (!kit_d3d9.device || (shader == s.vertexShader && !kit_d3d9_state.reapplyingAll)) return;
    kit_d3d9_set_vertex_shader(shader);
    s.vertexShader = shader;
    // Binding from here clears the user-set flag and marks the model state as changed.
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
    // Nothing is bound until the shader code reports ready as exactly 1, read with acquire
    // ordering.
    if (!kit_shaders_available || MV1_D3D9_ShaderCode.ready.load(std::memory_order_acquire) != 1) return 0;
    // Any negative index makes the call return 0 without binding.
    if (vs < 0 || pvs < 0 || ps < 0 || pps < 0) return 0;
    auto hasCode = [](int slot) { return MV1_D3D9_ShaderSlotHasCode(slot) != 0; };
    auto bind = [](void* object, bool vertex) {
        if (vertex) BindVertex(object);
        else BindPixel(object);
    };
    return MV1_D3D9_BindShaderPair(vs, pvs, ps, pps, kit_d3d9_has_vs3 ? 1 : 0, kit_d3d9_has_ps3 ? 1 : 0,
                                   MV1_D3D9_MoreThanThreeLights, hasCode, SlotObject, bind);
}
