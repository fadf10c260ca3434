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

void bind_shader(void* object, bool vertex) {
    if (vertex) kit_d3d11_state_set_vertex_shader(static_cast<ID3D11VertexShader*>(object), 0);
    else kit_d3d11_state_set_pixel_shader(static_cast<ID3D11PixelShader*>(object), 0);
}

}  // namespace

int MV1_D3D11_ShaderSetup(MV1Mesh* mesh, int vertexType, int outline) {
    if (MV1_D3D11_SetupShaderCode() != 1) return 0;  // at once when the tables are ready
    const MV1Material* material = mesh->material;
    const ModelBase* base = mesh->frame->model->base;

    if (material->alphaTestEnable) {
        kit_d3d11_state_set_alpha_test_ref(material->alphaTestReference);
        kit_d3d11_state_set_alpha_test_func(material->alphaTestFunction);
    } else {
        kit_d3d11_state_set_alpha_test_ref(-1);  // every pixel passes
    }
    const MV1D3D11ShaderState state = MV1_D3D11_ShaderStateOf(material, vertexType, base->packDraw, outline, kit_light_state,
                                                              kit_shadow_maps_in_use(), kit_shadow_map_drawing);
    const char* failure = nullptr;
    const int bound = MV1_D3D11_BindShaderPair(state, has_code, slot_object, bind_shader, &failure);
    if (!bound) {
        kit_log_printf("%hs", failure);
        return 0;
    }
    // A list whose input layout cannot be made is skipped rather than drawn with another layout.
    const int B = state.material.B, S = state.S;
    if (Graphics_D3D11_InputLayout_Model_Create(B, S) != 0) return 0;
    kit_d3d11_state_set_input_layout(MV1_D3D11_InputLayouts[B * 3 + S]);
    return 1;
}
