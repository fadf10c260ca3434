// The Direct3D 11 shader choice of a triangle list: the keys of the list, its material and the
// kit's light, fog and shadow state give one vertex and one pixel shader slot; the objects are made
// from the slots' byte code at first use and kept until the device ends.
#include "model/draw/d3d11/ModelD3D11.h"

#include "model/draw/ModelShaderCode.h"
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
    const MV1MaterialBase* mb = material->base;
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

    int S = 0;
    if (vertexType == MV1_VERTEX_TYPE_SKIN_4) S = 1;
    else if (vertexType == MV1_VERTEX_TYPE_SKIN_8) S = 2;
    else if (vertexType == MV1_VERTEX_TYPE_NORMAL && base->packDraw) S = 1;
    const int B = mb->normalLayerCount > 0 ? 1 : 0;
    const KitLightState& lights = kit_light_state;
    const int F = lights.fogOn && lights.fogMode >= 1 && lights.fogMode <= 3 ? lights.fogMode : 0;
    const int H = kit_shadow_maps_in_use() ? 1 : 0;
    const int T = mb->type == 1 || mb->type == 2 ? mb->type : 0;
    int M = 0;
    if (mb->diffuseLayerCount >= 2) {
        // A blend value outside 0..3 blends by the texture's alpha, as value 0 does.
        const int blend = material->diffuseLayers[1].blend;
        M = 1 + (blend >= 0 && blend <= 3 ? blend : 0);
    }
    const int D2 = T == 1 && material->diffuseGradBlend == 2 ? 1 : 0;
    const int P1 = T == 1 && material->specularGradBlend == 1 ? 1 : 0;
    int X = 0;
    if (T == 2 && material->sphereMapTexture >= 0) X = material->sphereMapBlend == 1 ? 2 : material->sphereMapBlend == 2 ? 1 : 0;

    int vs = -1, ps = -1;
    bool perPixel = false;
    const bool shadowDrawing = kit_shadow_map_drawing != 0;
    if (outline) {
        if (shadowDrawing) {
            vs = MV1_D3D11_ShaderSlot(MV1_D3D11_VS_SHADOW_OUTLINE, B + 2 * S);
            ps = MV1_D3D11_ShaderSlot(MV1_D3D11_PS_SHADOW_MAP_NORMAL, A);
        } else {
            vs = MV1_D3D11_ShaderSlot(MV1_D3D11_VS_OUTLINE, F + 4 * (B + 2 * S));
            ps = MV1_D3D11_ShaderSlot(MV1_D3D11_PS_UNLIT_NORMAL, A);
        }
    } else if (shadowDrawing) {
        vs = MV1_D3D11_ShaderSlot(MV1_D3D11_VS_SHADOW_MAP, B + 2 * S);
        if (T == 1) ps = MV1_D3D11_ShaderSlot(MV1_D3D11_PS_SHADOW_MAP_TOON1, A + 2 * D2);
        else if (T == 2) ps = MV1_D3D11_ShaderSlot(MV1_D3D11_PS_SHADOW_MAP_TOON2, A + 4 * X);
        else ps = MV1_D3D11_ShaderSlot(MV1_D3D11_PS_SHADOW_MAP_NORMAL, A);
    } else if (!lights.lightingOn) {
        vs = MV1_D3D11_ShaderSlot(MV1_D3D11_VS_UNLIT, F + 4 * (B + 2 * S));
        if (T == 1) ps = MV1_D3D11_ShaderSlot(MV1_D3D11_PS_UNLIT_TOON1, A + 2 * D2);
        else if (T == 2) ps = MV1_D3D11_ShaderSlot(MV1_D3D11_PS_UNLIT_TOON2, A);
        else ps = MV1_D3D11_ShaderSlot(MV1_D3D11_PS_UNLIT_NORMAL, A + 2 * M);
    } else {
        int types[3], classes[3];
        for (int i = 0; i < 3; ++i) {
            types[i] = lights.deviceType[i];
            classes[i] = types[i] == 0 ? 0 : types[i] == KIT_LIGHT_DIRECTIONAL ? 2 : 1;
        }
        const int n = lights.deviceCount;
        const int LV = kit_vertex_light_table[types[0]][types[1]][types[2]];
        const int LP = kit_pixel_light_table[classes[0]][classes[1]][classes[2]];
        int vsPixel = -1, psPixel = -1;
        if (n >= 1) {
            vsPixel = MV1_D3D11_ShaderSlot(MV1_D3D11_VS_PIXEL_LIGHT, F + 4 * (B + 2 * (S + 3 * H)));
            if (T == 1) psPixel = MV1_D3D11_ShaderSlot(MV1_D3D11_PS_PIXEL_LIGHT_TOON1, A + 2 * ((n - 1) + 6 * (B + 2 * (P1 + 2 * (D2 + 2 * H)))));
            else if (T == 2) psPixel = MV1_D3D11_ShaderSlot(MV1_D3D11_PS_PIXEL_LIGHT_TOON2, A + 2 * ((n - 1) + 6 * (X + 3 * H)));
            else psPixel = MV1_D3D11_ShaderSlot(MV1_D3D11_PS_PIXEL_LIGHT_NORMAL, A + 2 * ((n - 1) + 6 * (B + 2 * (M + 5 * H))));
        }
        if (n > 3 && vsPixel >= 0 && has_code(vsPixel) && has_code(psPixel)) {
            vs = vsPixel, ps = psPixel, perPixel = true;
        } else {
            vs = MV1_D3D11_ShaderSlot(MV1_D3D11_VS_VERTEX_LIGHT, LV + 20 * (F + 4 * (B + 2 * (S + 3 * H))));
            if (T == 1) ps = MV1_D3D11_ShaderSlot(MV1_D3D11_PS_VERTEX_LIGHT_TOON1, A + 2 * (LP + 10 * (B + 2 * (P1 + 2 * (D2 + 2 * H)))));
            else if (T == 2) ps = MV1_D3D11_ShaderSlot(MV1_D3D11_PS_VERTEX_LIGHT_TOON2, A + 2 * (LP + 10 * (X + 3 * H)));
            else ps = MV1_D3D11_ShaderSlot(MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, A + 2 * (LP + 10 * (B + 2 * (M + 5 * H))));
        }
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
