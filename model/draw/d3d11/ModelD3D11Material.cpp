// Direct3D 11 material, texture and outline states of a mesh: material colours with the mesh's
// colour scales, cull mode, factor colour and blend mode, the specular and vertex-colour switches,
// the texture-coordinate transform, and the eleven pixel-shader resource slots with their samplers.
#include "model/draw/d3d11/ModelD3D11.h"

#include <cmath>

#include "platform/core/kit_graph.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/d3d11/kit_d3d11_model.h"

namespace {

// Returns null for a negative index or one at or past the base's texture count, so callers can
// pass -1 for "no texture". The bound comes from the model base, but the record is taken from the
// instance's own texture array.
const MV1Texture* texture_at(const MV1Mesh* mesh, int index) {
    const Model* model = mesh->frame->model;
    if (index < 0 || index >= model->base->textureCount) return nullptr;
    return &model->textures[index];
}

// Address modes of the texture, W clamped; point or linear filtering (filter mode 2 is linear too).
void sampler_from(int slot, const MV1Texture* t) {
    kit_d3d11_state_set_texture_address(slot, t->addressU, t->addressV, D3D11_TEXTURE_ADDRESS_CLAMP);
    // Only filter mode 0 gives point filtering; any other value selects linear filtering.
    kit_d3d11_state_set_sampler_filter(slot, t->filterMode == 0 ? D3D11_FILTER_MIN_MAG_MIP_POINT : D3D11_FILTER_MIN_MAG_MIP_LINEAR);
}

// Serves the slots whose views do not come from a model texture (the brightness volume and the
// shadow maps), so no texture record supplies their address or filter modes.
void clamp_linear(int slot) {
    kit_d3d11_state_set_texture_address(slot, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP);
    kit_d3d11_state_set_sampler_filter(slot, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
}

// The view of a material texture (and its sampler), or `fallback` when the index names none.
ID3D11ShaderResourceView* material_view(const MV1Mesh* mesh, int slot, int index, ID3D11ShaderResourceView* fallback) {
    // The sampler of `slot` is set only when the texture exists; with the fallback view, that
    // slot's sampler keeps whatever state the kit already holds.
    const MV1Texture* t = texture_at(mesh, index);
    if (!t) return fallback;
    sampler_from(slot, t);
    return MV1_D3D11_ViewOfTexture(t);
}

// Factor colour and blend mode, shared by the mesh and its outline.
void apply_factor_and_blend(const MV1Mesh* mesh) {
    const MV1Material* m = mesh->material;
    // An override of -1 means "use the material's value". Example: blendParam 255 with opacity 0.5
    // gives a factor alpha of 255 * 0.5 / 255 = 0.5.
    const int param = mesh->blendParamOverride != -1 ? mesh->blendParamOverride : m->blendParam;
    kit_d3d11_state_set_factor_color(1, 1, 1, (float)param * mesh->effectiveDraw.opacity / 255.0f);
    // The factor colour is already set at this point; shadow-map drawing then forces blend mode 0
    // and never reads the blend-mode override.
    if (kit_shadow_map_drawing) {
        kit_d3d11_state_set_blend_mode(0);
        return;
    }
    const int mode = mesh->blendModeOverride != -1 ? mesh->blendModeOverride : m->blendMode;
    const int premultiplied = mesh->frame->model->premultipliedAlpha;
    switch (mode) {
    case 0:
    case 4:
    case 10:
    case 11:
    case 14: kit_d3d11_state_set_blend_mode(mode); break;
    // With premultiplied alpha, modes 1 and 2 are sent on as kit modes 17 and 18; without it they
    // pass through unchanged.
    case 1: kit_d3d11_state_set_blend_mode(premultiplied ? 17 : 1); break;
    case 2: kit_d3d11_state_set_blend_mode(premultiplied ? 18 : 2); break;
    default: break;  // every other value keeps the kit's blend mode
    }
}

}  // namespace

ID3D11ShaderResourceView* MV1_D3D11_ViewOfGraph(int graph) {
    GraphRecord* record = kit_get_graph_record(graph, 0);
    // A graph handle with no record gives a null view.
    return record ? record->device.d3d11View : nullptr;
}

ID3D11ShaderResourceView* MV1_D3D11_ViewOfWhiteTexture(void) {
    // A negative handle means the built-in textures have not been made yet, so the first call
    // creates them.
    if (MV1WhiteTextureGraph < 0) MV1CreateFallbackTextures();
    ID3D11ShaderResourceView* view = MV1_D3D11_ViewOfGraph(MV1WhiteTextureGraph);
    // Until the built-in graphs exist, the kit's own white texture stands in.
    return view ? view : kit_d3d11_white_view();
}

ID3D11ShaderResourceView* MV1_D3D11_ViewOfTexture(const MV1Texture* t) {
    if (!t) return nullptr;
    int graph;
    // Precedence: instance user graph, then the instance's own image graph, then the base's user
    // graph, then the base graph.
    if (t->userGraphFlag) graph = t->userGraphHandle;
    else if (t->ownImages) graph = t->ownGraph;
    else if (t->base->userGraphFlag) graph = t->base->userGraphHandle;
    else graph = t->base->graphHandle;
    return MV1_D3D11_ViewOfGraph(graph);
}

// Colour scales multiply each of the four channels only while colorScaleOn is set. Example:
// diffuse alpha 0.8 with a diffuse scale alpha of 0 gives 0, so the call returns false before any
// state is set.
bool MV1_D3D11_ApplyMaterial(MV1Mesh* mesh) {
    const MV1Material* m = mesh->material;
    const MV1DrawState& d = mesh->effectiveDraw;
    KitMaterialParams p;
    for (int c = 0; c < 4; ++c) {
        p.diffuse[c] = m->diffuse[c];
        p.ambient[c] = m->ambient[c];
        p.specular[c] = m->specular[c];
        p.emissive[c] = m->emissive[c];
        if (d.colorScaleOn) {
            p.diffuse[c] *= d.diffuseScale[c];
            p.ambient[c] *= d.ambientScale[c];
            p.specular[c] *= d.specularScale[c];
            p.emissive[c] *= d.emissiveScale[c];
        }
    }
    if (p.diffuse[3] <= 1e-7f) return false;
    p.power = m->power;
    kit_d3d11_state_set_material(&p);
    // Shadow-map drawing always uses cull mode 0, whatever the mesh asks for.
    kit_d3d11_state_set_cull_mode(kit_shadow_map_drawing ? 0 : mesh->base->cullMode);
    apply_factor_and_blend(mesh);
    // Only the RGB channels of the scaled specular colour are tested; a specular alpha alone never
    // turns specular on.
    const bool specular = mesh->base->useVertexSpecular || p.specular[0] > 1e-5f || p.specular[1] > 1e-5f ||
                          p.specular[2] > 1e-5f;
    kit_d3d11_state_set_specular_enable(specular ? 1 : 0);
    kit_d3d11_state_set_vertex_diffuse_source(mesh->base->useVertexDiffuse);
    kit_d3d11_state_set_vertex_specular_source(mesh->base->useVertexSpecular);
    return true;
}

void MV1_D3D11_BindTextures(MV1Mesh* mesh) {
    const MV1Material* m = mesh->material;
    const MV1MaterialBase* mb = m->base;
    const MV1Frame* frame = mesh->frame;

    // Texture-coordinate transform: the frame's, scaled by the first diffuse texture's UV scale.
    const MV1Texture* first = m->diffuseLayerCount > 0 ? texture_at(mesh, m->diffuseLayers[0].texture) : nullptr;
    // This branch wins whenever either UV scale differs from 1 by more than 0.0001, even when the
    // frame's transform is switched off. Example: scaleU 2 doubles m[0][0] of the frame's matrix.
    if (first && (std::abs(first->scaleU - 1.0f) > 0.0001f || std::abs(first->scaleV - 1.0f) > 0.0001f)) {
        KitMatrix t = frame->texCoordTransform;
        t.m[0][0] *= first->scaleU;
        t.m[1][1] *= first->scaleV;
        kit_d3d11_state_set_texture_matrix(1, &t);
    } else if (frame->texCoordTransformOn) {
        kit_d3d11_state_set_texture_matrix(1, &frame->texCoordTransform);
    } else {
        kit_d3d11_state_set_texture_matrix(0, nullptr);
    }

    ID3D11ShaderResourceView* white = MV1_D3D11_ViewOfWhiteTexture();
    // Every slot is passed to the final call, so slots this mesh does not fill are sent as null
    // rather than left at an earlier mesh's views.
    ID3D11ShaderResourceView* views[KIT_D3D11_PS_RESOURCE_SLOTS] = {};
    // The diffuse and specular slots fall back to white; the normal-map slot (1) and the
    // second-diffuse slot (7) fall back to null.
    views[0] = m->diffuseLayerCount > 0 ? material_view(mesh, 0, m->diffuseLayers[0].texture, white) : white;
    if (mb->normalLayerCount > 0) views[1] = material_view(mesh, 1, mb->normalLayers[0].texture, nullptr);
    views[2] = m->specularLayerCount > 0 ? material_view(mesh, 2, m->specularLayers[0].texture, white) : white;
    // Material types 1 and 2 also fill the toon slots 3 to 6. A negative gradation index selects a
    // built-in ramp by that number, except the type 2 diffuse gradation, which uses white.
    if (mb->type == 1 || mb->type == 2) {
        if (m->diffuseGradTexture >= 0) views[3] = material_view(mesh, 3, m->diffuseGradTexture, nullptr);
        else views[3] = mb->type == 1 ? MV1_D3D11_ViewOfGraph(MV1GetBuiltInRampTexture(m->diffuseGradTexture)) : white;
        if (m->specularGradTexture >= 0) views[4] = material_view(mesh, 4, m->specularGradTexture, nullptr);
        else views[4] = MV1_D3D11_ViewOfGraph(MV1GetBuiltInRampTexture(m->specularGradTexture));
        const MV1Texture* sphere = texture_at(mesh, m->sphereMapTexture);
        if (sphere) {
            sampler_from(5, sphere);
            // A sphere texture using the built-in colour becomes white for sphere blend 2 and
            // black otherwise. Own images with ignoreOwnGraph set go straight to the base's graph,
            // skipping the own graph that MV1_D3D11_ViewOfTexture would pick.
            if (sphere->base->builtinColorUsed) {
                views[5] = m->sphereMapBlend == 2 ? white : MV1_D3D11_ViewOfGraph(MV1BlackTextureGraph);
            } else if (!sphere->userGraphFlag && sphere->ownImages && sphere->ignoreOwnGraph == 0) {
                views[5] = MV1_D3D11_ViewOfGraph(sphere->ownGraph);
            } else if (!sphere->userGraphFlag && sphere->ownImages) {
                views[5] = MV1_D3D11_ViewOfGraph(sphere->base->userGraphFlag ? sphere->base->userGraphHandle
                                                                             : sphere->base->graphHandle);
            } else {
                views[5] = MV1_D3D11_ViewOfTexture(sphere);
            }
        }
        views[6] = kit_d3d11_brightness_volume;
        clamp_linear(6);
    }
    if (m->diffuseLayerCount >= 2) views[7] = material_view(mesh, 7, m->diffuseLayers[1].texture, nullptr);
    // Shadow-map handles 0 or below leave slots 8 to 10 null and their samplers unchanged.
    for (int k = 0; k < 3; ++k) {
        if (kit_shadow_map_slots[k] > 0) {
            views[8 + k] = MV1_D3D11_ViewOfGraph(kit_shadow_map_slots[k]);
            clamp_linear(8 + k);
        }
    }
    kit_d3d11_state_set_ps_resources(0, KIT_D3D11_PS_RESOURCE_SLOTS, views);
}

void MV1_D3D11_ApplyOutline(MV1Mesh* mesh, float width) {
    const MV1Material* m = mesh->material;
    // Value-initialisation leaves the ambient, specular and emissive colours and the power at
    // zero, so only the outline colour (alpha 1) reaches the shader.
    KitMaterialParams p = {};
    p.diffuse[0] = m->outlineColor[0];
    p.diffuse[1] = m->outlineColor[1];
    p.diffuse[2] = m->outlineColor[2];
    p.diffuse[3] = 1.0f;
    kit_d3d11_state_set_material(&p);
    kit_d3d11_state_set_outline_width(width);
    // Outlines always use cull mode 2, even during shadow-map drawing, yet their factor alpha and
    // blend mode follow the mesh exactly as the mesh pass does.
    kit_d3d11_state_set_cull_mode(2);
    apply_factor_and_blend(mesh);
    kit_d3d11_state_set_specular_enable(0);
}
