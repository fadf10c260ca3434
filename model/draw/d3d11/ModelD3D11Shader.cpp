// The Direct3D 11 shader choice of a triangle list: the keys of the list, its material and the
// kit's light, fog and shadow state give one vertex and one pixel shader slot; the objects are made
// from the slots' byte code at first use and kept until the device ends.
#include "model/draw/d3d11/ModelD3D11.h"

#include "model/draw/ModelShaderCode.h"
#include "model/draw/ModelShaderSelect.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_lights.h"
#include "platform/core/kit_log.h"
#include "platform/d3d11/kit_d3d11_model.h"

namespace {

// The object of a slot, made from its code when missing; null when it cannot be made.
void* slot_object(int slot, bool vertex) {
    void*& object = MV1_D3D11_ShaderSlotObject[slot];
    if (object) return object;
    const MV1D3D11ShaderCodeEntry& code = MV1_D3D11_ShaderSlotCode[slot];
    if (!code.code) return nullptr;
    const int made = vertex ? kit_d3d11_create_vertex_shader(code.code, (size_t)code.size,
                                                             reinterpret_cast<ID3D11VertexShader**>(&object))
                            : kit_d3d11_create_pixel_shader(code.code, (size_t)code.size,
                                                            reinterpret_cast<ID3D11PixelShader**>(&object));
    if (made != 0) object = nullptr;
    return object;
}

bool has_code(int slot) { return MV1_D3D11_ShaderSlotCode[slot].code != nullptr; }

}  // namespace

int MV1_D3D11_ShaderSetup(MV1Mesh* mesh, int vertexType, int outline) {
    if (MV1_D3D11_SetupShaderCode() != 1) return 0;  // at once when the tables are ready
    const MV1Material* material = mesh->material;
    const ModelBase* base = mesh->frame->model->base;

    // Alpha test: A = 1 except for "greater", which the A = 0 programs do with the reference.
    int A = 0;
    if (material->alphaTestEnable) {
        A = material->alphaTestFunction != 5 ? 1 : 0;
        kit_d3d11_state_set_alpha_test_ref(material->alphaTestReference);
        kit_d3d11_state_set_alpha_test_func(material->alphaTestFunction);
    } else {
        kit_d3d11_state_set_alpha_test_ref(-1);
    }

    MV1D3D11ShaderState state;
    if (vertexType == MV1_VERTEX_TYPE_SKIN_4) state.S = 1;
    else if (vertexType == MV1_VERTEX_TYPE_SKIN_8) state.S = 2;
    else if (vertexType == MV1_VERTEX_TYPE_NORMAL && base->packDraw) state.S = 1;
    const KitLightState& lights = kit_light_state;
    state.F = lights.fogOn && lights.fogMode >= 1 && lights.fogMode <= 3 ? lights.fogMode : 0;
    state.H = kit_shadow_maps_in_use() ? 1 : 0;
    state.A = A;
    state.outline = outline ? 1 : 0;
    state.shadowDrawing = kit_shadow_map_drawing != 0;
    state.lightingOn = lights.lightingOn ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
        const int type = lights.deviceType[i];
        state.types[i] = type >= 0 && type <= KIT_LIGHT_DIRECTIONAL ? type : 0;
    }
    state.lightCount = lights.deviceCount;
    state.material = MV1ShaderMaterialKeysOf(MV1ShaderMaterialFactsOf(material), 0, 1);
    const int B = state.material.B, S = state.S;

    const MV1D3D11ShaderChoice choice = MV1_D3D11_ChooseShaderSlots(state);
    int vs = choice.vs, ps = choice.ps;
    bool perPixel = false;
    if (MV1_D3D11_WantsPixelLighting(state) && choice.pixelVs >= 0 && has_code(choice.pixelVs) && has_code(choice.pixelPs)) {
        vs = choice.pixelVs, ps = choice.pixelPs, perPixel = true;
    }

    void* vertexShader = slot_object(vs, true);
    if (!vertexShader) {
        kit_log_printf(perPixel ? "MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"
                                : "MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n");
        return 0;
    }
    kit_d3d11_state_set_vertex_shader(static_cast<ID3D11VertexShader*>(vertexShader), 0);
    void* pixelShader = slot_object(ps, false);
    if (!pixelShader) {
        kit_log_printf(perPixel ? "MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                                : "MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n");
        return 0;
    }
    kit_d3d11_state_set_pixel_shader(static_cast<ID3D11PixelShader*>(pixelShader), 0);
    // A list whose input layout cannot be made is skipped rather than drawn with another layout.
    if (Graphics_D3D11_InputLayout_Model_Create(B, S) != 0) return 0;
    kit_d3d11_state_set_input_layout(MV1_D3D11_InputLayouts[B * 3 + S]);
    return 1;
}
