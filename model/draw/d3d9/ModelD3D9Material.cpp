// Direct3D 9 material, texture and fixed-function states: the material colours and switches with
// their share of the shader indices, the textures for the programmable path and the fixed-function
// stage programs, the outline and plain stages, and the processor lighting of toon vertices.
#include <cmath>
#include <cstring>

#include "model/draw/ModelShaderSelect.h"
#include "model/draw/d3d9/ModelD3D9.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_lights.h"
#include "platform/core/kit_shader_constants.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/d3d9/kit_d3d9_state.h"

namespace {

// Texture-stage operations and arguments.
enum : short {
    // These values equal Direct3D 9's D3DTOP texture operations and D3DTA argument selectors, with
    // ARG_FACTOR as the texture factor and ARG_TEMP as the temporary register. Stage records hold
    // them as shorts.
    OP_DISABLE = 1, OP_SELECT1 = 2, OP_MODULATE = 4, OP_MODULATE2X = 5, OP_ADD = 7,
    OP_BLEND_TEXTURE_ALPHA = 13, OP_BLEND_FACTOR_ALPHA = 14, OP_BLEND_CURRENT_ALPHA = 16,
    ARG_DIFFUSE = 0, ARG_CURRENT = 1, ARG_TEXTURE = 2, ARG_FACTOR = 3, ARG_SPECULAR = 4, ARG_TEMP = 5,
};

// The toon test on the material. Types 1 and 2 take the toon branches for specular, vertex colour
// source, lighting and the gradient, ramp and sphere stages below.
bool IsToon(const MV1Material* m) { return m->base->type == 1 || m->base->type == 2; }

// Null for a null model or an index outside [0, textureCount). Material fields such as the
// gradient indices can be negative, and callers read null as "no texture".
MV1Texture* InstanceTexture(Model* model, int index) {
    if (!model || index < 0 || index >= model->base->textureCount) return nullptr;
    return &model->textures[index];
}

// Address modes and filters of a texture on a sampler; clamp forces clamp addressing.
void SetSampler(int sampler, const MV1Texture* t, bool clamp) {
    // Clamp replaces both U and V with 3, the clamp mode the comment above names. W always gets 3.
    // The fixed-function sphere and gradient stages ask for clamp; every other caller passes the
    // texture's own U and V modes.
    const int u = clamp ? 3 : t->addressU, v = clamp ? 3 : t->addressV;
    kit_d3d9_state_set_texture_address(sampler, u, v, 3);
    // Filter mode 0 gives point filtering with NONE as the third filter. Mode 2 gives anisotropic
    // with linear for the other two. Every other value gives linear with NONE as the third.
    switch (t->filterMode) {
        case 0: kit_d3d9_state_set_sampler_filter(sampler, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE); break;
        case 2: kit_d3d9_state_set_sampler_filter(sampler, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR); break;
        default: kit_d3d9_state_set_sampler_filter(sampler, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE); break;
    }
}

// Used for toon stage 6 and for the shadow-map samplers 8 to 10. Clamp on all three axes and
// linear for all three filters.
void LinearClamp(int sampler) {
    kit_d3d9_state_set_texture_address(sampler, 3, 3, 3);
    kit_d3d9_state_set_sampler_filter(sampler, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
}

// Fills one stage record and never touches stageCount, which the caller keeps. A texture handle of
// zero or below is stored as 0, so a failed lookup (-1) binds nothing. toTemp sends the stage
// result to the temporary register.
void Stage(KitD3D9TextureStages* r, int i, int texture, int coord, short colorOp, short c1, short c2, short alphaOp,
           short a1, short a2, short toTemp = 0) {
    KitD3D9TextureStage& s = r->stages[i];
    s.texture = texture > 0 ? texture : 0;
    s.texCoordIndex = (short)coord;
    s.resultToTemp = toTemp;
    s.colorOp = colorOp, s.colorArg1 = c1, s.colorArg2 = c2;
    s.alphaOp = alphaOp, s.alphaArg1 = a1, s.alphaArg2 = a2;
}

// The graph and sampler of a material texture index for stage `i`; false when there is none.
bool TextureOnStage(Model* model, int index, int stage, int* graph, bool clamp) {
    // Both the instance texture and a positive graph must exist before the sampler is set. On
    // failure the sampler and *graph stay as they were, so the caller's fallback (white, a ramp,
    // or 0) applies.
    MV1Texture* t = InstanceTexture(model, index);
    const int g = MV1_D3D9_TextureGraph(model, index);
    if (!t || g <= 0) return false;
    SetSampler(stage, t, clamp);
    *graph = g;
    return true;
}

// Resolves the sphere-map graph. A texture marked as using a built-in colour maps to white when
// sphereMapBlend is 2 and to black otherwise. The other cases follow MV1_D3D9_TextureGraph's
// order, except that ignoreOwnGraph skips the instance's own graph. Returns -1 when the index
// names no texture.
int SphereGraph(Model* model, const MV1Material* m) {
    MV1Texture* t = InstanceTexture(model, m->sphereMapTexture);
    if (!t) return -1;
    if (t->base->builtinColorUsed) {
        // MV1_D3D9_WhiteTexture creates the fallback textures while the white handle is still
        // negative, and this happens before either handle is read.
        if (MV1WhiteTextureGraph < 0) MV1_D3D9_WhiteTexture();
        return m->sphereMapBlend == 2 ? MV1WhiteTextureGraph : MV1BlackTextureGraph;
    }
    if (t->userGraphFlag) return t->userGraphHandle;
    if (t->ownImages && t->ownGraph > 0 && t->ignoreOwnGraph == 0) return t->ownGraph;
    if (t->base->userGraphFlag) return t->base->userGraphHandle;
    return t->base->graphHandle;
}

// Looks up the built-in ramp for a negative gradient index, then begins the scene again.
// MV1_D3D9_WhiteTexture does the same after creating textures, so drawing stays inside a scene.
int Ramp(int index) {
    const int g = MV1GetBuiltInRampTexture(index);
    kit_d3d9_begin_scene();
    return g;
}

// The texture transform the first diffuse layer asks for: the frame's matrix scaled by the
// texture's U and V scale, or the frame's own. False when none applies.
bool TextureTransform(MV1Mesh* mesh, KitMatrix* out, int* use) {
    // Starts from the frame's transform and switch. If the first diffuse layer's U or V scale
    // differs from 1 by more than 0.0001, the diagonal is scaled and use is forced on. The base is
    // identity when the frame's transform is off. Example: frame off, scaleU 2, scaleV 1 gives
    // identity with m[0][0] = 2.
    const MV1Frame* frame = mesh->frame;
    const MV1Material* m = mesh->material;
    *out = frame->texCoordTransform;
    *use = frame->texCoordTransformOn;
    if (m->diffuseLayerCount > 0) {
        const MV1Texture* t = InstanceTexture(frame->model, m->diffuseLayers[0].texture);
        if (t && (std::fabs(t->scaleU - 1.0f) > 0.0001f || std::fabs(t->scaleV - 1.0f) > 0.0001f)) {
            if (!frame->texCoordTransformOn) kit_matrix_identity(out);
            out->m[0][0] *= t->scaleU;
            out->m[1][1] *= t->scaleV;
            *use = 1;
            return true;
        }
    }
    return *use != 0;
}

// A mesh override of 0 or more replaces the material's blend parameter or mode; a negative
// override falls back to the material.
int BlendParam(const MV1Mesh* mesh) { return mesh->blendParamOverride >= 0 ? mesh->blendParamOverride : mesh->material->blendParam; }
int BlendMode(const MV1Mesh* mesh) { return mesh->blendModeOverride >= 0 ? mesh->blendModeOverride : mesh->material->blendMode; }

// The alpha is blend parameter × opacity, truncated, with negatives taken to 0 and values capped
// at 255; RGB is always white. Example: 255 × 0.5 = 127.5 becomes 127, giving 0x7FFFFFFF. 255 × 1
// gives 0xFFFFFFFF, which DrawAlphaStage treats as nothing to apply.
unsigned int FactorColor(const MV1Mesh* mesh) {
    float a = (float)BlendParam(mesh) * mesh->effectiveDraw.opacity;
    int ai = (int)a;
    if (!(a >= 0.0f)) ai = 0;
    if (ai > 255) ai = 255;
    return ((unsigned int)ai << 24) | 0xFFFFFFu;
}

// The stage after the chain that applies the draw alpha (factor), when it is not opaque white.
int DrawAlphaStage(KitD3D9TextureStages* r, const MV1Mesh* mesh, int s) {
    // Opaque white adds no stage and returns s unchanged. Blend mode 11 blends the current colour
    // towards the factor by the factor's alpha and keeps the current alpha. Every other mode keeps
    // the colour and multiplies the alpha by the factor alpha. Returns the next free stage.
    if (r->factorColor == 0xFFFFFFFFu) return s;
    if (BlendMode(mesh) == 11) Stage(r, s, 0, 0, OP_BLEND_FACTOR_ALPHA, ARG_CURRENT, ARG_FACTOR, OP_SELECT1, ARG_CURRENT, ARG_CURRENT);
    else Stage(r, s, 0, 0, OP_SELECT1, ARG_CURRENT, ARG_CURRENT, OP_MODULATE, ARG_CURRENT, ARG_FACTOR);
    return s + 1;
}

// Stage s is disabled as the chain's terminator, and stageCount = s + 1 includes it, so the device
// sees where the chain ends.
void CloseStages(KitD3D9TextureStages* r, int s) {
    Stage(r, s, 0, 0, OP_DISABLE, ARG_TEXTURE, ARG_CURRENT, OP_DISABLE, ARG_TEXTURE, ARG_CURRENT);
    r->stageCount = s + 1;
}

// Maps 0..1 to 0..255, truncating and clamping at both ends. Example: 0.5 gives 127.5, which
// becomes 127.
unsigned char ToByte(float v) {
    const float x = v * 255.0f;
    return (unsigned char)(x <= 0.0f ? 0 : x >= 255.0f ? 255 : (int)x);
}

}  // namespace

// Creates the fallback textures the first time the white handle is needed and begins the scene
// again after the creation. Callers that need a usable handle still test for a value above 0.
int MV1_D3D9_WhiteTexture(void) {
    if (MV1WhiteTextureGraph < 0) {
        MV1CreateFallbackTextures();
        kit_d3d9_begin_scene();
    }
    return MV1WhiteTextureGraph;
}

// Resolution order: the instance's user graph, then the instance's own graph (own images with a
// positive handle), then the base's user graph, then the base's handle. Returns -1 for an invalid
// index. Unlike SphereGraph, it neither checks ignoreOwnGraph nor maps built-in colours.
int MV1_D3D9_TextureGraph(Model* model, int index) {
    MV1Texture* t = InstanceTexture(model, index);
    if (!t) return -1;
    if (t->userGraphFlag) return t->userGraphHandle;
    if (t->ownImages && t->ownGraph > 0) return t->ownGraph;
    if (t->base->userGraphFlag) return t->base->userGraphHandle;
    return t->base->graphHandle;
}

// ---- A. material state -----------------------------------------------------------------------------

bool MV1_D3D9_ApplyMaterial(int* vs, int* ps, int* pvs, int* pps, KitD3D9TextureStages* r, MV1Mesh* mesh, int* specular) {
    // Sets the device material, cull mode, alpha-test and blend fields of r, the specular and
    // vertex-colour switches, and lighting. It then folds the material's share into the four
    // shader indices in place. MV1_D3D9_RenderMesh draws nothing for the mesh when this returns
    // false.
    Model* model = mesh->frame->model;
    const MV1Material* m = mesh->material;
    const MV1MeshBase* meshBase = mesh->base;
    const MV1DrawState& d = mesh->effectiveDraw;

    KitMaterialParams p;
    std::memcpy(p.diffuse, m->diffuse, sizeof p.diffuse);
    std::memcpy(p.ambient, m->ambient, sizeof p.ambient);
    std::memcpy(p.specular, m->specular, sizeof p.specular);
    std::memcpy(p.emissive, m->emissive, sizeof p.emissive);
    // The per-draw scales multiply each RGBA channel of the four material colours, so a diffuse
    // alpha scale of 0 hides the mesh through the test below.
    if (d.colorScaleOn) {
        for (int i = 0; i < 4; ++i) {
            p.diffuse[i] *= d.diffuseScale[i];
            p.ambient[i] *= d.ambientScale[i];
            p.specular[i] *= d.specularScale[i];
            p.emissive[i] *= d.emissiveScale[i];
        }
    }
    // Returns false when the diffuse alpha after scaling is not above 1e-7, which includes 0 and
    // negatives. No device state has been changed at that point.
    if (!(p.diffuse[3] > 1e-7f)) return false;
    p.power = m->power;
    kit_d3d9_state_set_material(&p);

    // While a shadow map is drawn, cull mode 0 is passed instead of the mesh's own mode, and the
    // blend mode below is forced to 0.
    kit_d3d9_state_set_cull_mode(kit_shadow_map_drawing ? 0 : meshBase->cullMode);

    // Separate alpha blending is switched off, with -1 in its three fields. The alpha test comes
    // from the material, and the factor colour from FactorColor.
    r->separateAlphaBlendEnable = 0;
    r->srcBlendAlpha = r->destBlendAlpha = r->blendOpAlpha = -1;
    r->alphaTestEnable = m->alphaTestEnable;
    r->alphaFunc = m->alphaTestFunction;
    r->alphaRef = m->alphaTestReference;
    r->factorColor = FactorColor(mesh);

    // Mode 0 turns blending off and reads the current device blend back into r. Modes 1 and 2 use
    // ONE as source when the model is premultiplied and SRCALPHA otherwise; the remaining cases
    // use fixed factors.
    const int mode = kit_shadow_map_drawing ? 0 : BlendMode(mesh);
    const int premultipliedSource = model->premultipliedAlpha ? D3DBLEND_ONE : D3DBLEND_SRCALPHA;
    switch (mode) {
        case 0:
            r->alphaBlendEnable = 0;
            kit_d3d9_current_blend(&r->srcBlend, &r->destBlend, &r->blendOp);
            break;
        case 1: r->alphaBlendEnable = 1, r->srcBlend = premultipliedSource, r->destBlend = D3DBLEND_INVSRCALPHA, r->blendOp = D3DBLENDOP_ADD; break;
        case 2: r->alphaBlendEnable = 1, r->srcBlend = premultipliedSource, r->destBlend = D3DBLEND_ONE, r->blendOp = D3DBLENDOP_ADD; break;
        case 4:
        case 11: r->alphaBlendEnable = 1, r->srcBlend = D3DBLEND_ZERO, r->destBlend = D3DBLEND_SRCCOLOR, r->blendOp = D3DBLENDOP_ADD; break;
        case 10: r->alphaBlendEnable = 1, r->srcBlend = D3DBLEND_SRCALPHA, r->destBlend = D3DBLEND_INVSRCALPHA, r->blendOp = D3DBLENDOP_ADD; break;
        case 14: r->alphaBlendEnable = 1, r->srcBlend = D3DBLEND_ONE, r->destBlend = D3DBLEND_ZERO, r->blendOp = D3DBLENDOP_ADD; break;
        default: break;
    }
    // The pixel programs get x = 1 only for mode 11, the mode DrawAlphaStage handles with a
    // factor-alpha blend on the fixed path.
    const float factorMode[4] = {mode == 11 ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
    kit_d3d9_set_shader_constants(&kit_d3d9_shader_constants, KIT_D3D9_CONST_PS_FLOAT, 0, KIT_D3D9_PS_BLEND_PARAMS, factorMode, 1, 1);
    // A provisional count; BindProgrammable and BindFixedFunction rewrite stageCount when the
    // textures are bound.
    r->stageCount = m->diffuseLayerCount;

    const bool toon = IsToon(m);
    // Specular is on when the mesh uses vertex specular or any material specular RGB channel
    // exceeds 1e-5. Toon without shaders turns it off here, and MV1_D3D9_BindTextures turns it off
    // again for any fixed-function toon bind.
    int spec = meshBase->useVertexSpecular || p.specular[0] > 1e-5f || p.specular[1] > 1e-5f || p.specular[2] > 1e-5f;
    if (!kit_shaders_available && toon) spec = 0;
    kit_d3d9_state_set_specular_enable(spec);
    *specular = spec;

    // A toon mesh on the fixed path always takes diffuse and specular from the vertex, because
    // MV1_D3D9_LightCpuVertices writes the lit colours into the copy's colour bytes.
    if (kit_shaders_available || !toon) {
        kit_d3d9_state_set_vertex_diffuse_source(meshBase->useVertexDiffuse);
        kit_d3d9_state_set_vertex_specular_source(meshBase->useVertexSpecular);
    } else {
        kit_d3d9_state_set_vertex_diffuse_source(1);
        kit_d3d9_state_set_vertex_specular_source(1);
    }
    // Toon meshes turn device lighting off. MV1_D3D9_RenderMesh and the outline pass set the kit's
    // lighting state back later.
    if (toon) kit_d3d9_state_set_lighting(0);
    else kit_enable_lighting(kit_light_state.lightingOn);

    // The incoming indices are the light indices the caller copied. The material's facts and the
    // specular switch select the share added to all four indices.
    MV1D3D9ShaderIndexSet ix;
    ix.vs = *vs, ix.ps = *ps, ix.pvs = *pvs, ix.pps = *pps;
    MV1_D3D9_AddMaterialShare(MV1ShaderMaterialKeysOf(MV1ShaderMaterialFactsOf(m), 1, spec), spec, &ix);
    *vs = ix.vs, *ps = ix.ps, *pvs = ix.pvs, *pps = ix.pps;
    return true;
}

// ---- B and C. textures -----------------------------------------------------------------------------

static void BindProgrammable(KitD3D9TextureStages* r, MV1Mesh* mesh) {
    // Binds the textures for the vertex and pixel programs in fixed slots: 0 diffuse, 1 normal, 2
    // specular, 3 and 4 toon gradients, 5 sphere, 6 toon extra, 7 second diffuse layer, 8 to 10
    // shadow maps. It also uploads the texture transform and the toon outline constants.
    Model* model = mesh->frame->model;
    const MV1Material* m = mesh->material;
    const MV1MaterialBase* mb = m->base;

    KitMatrix t;
    int use = 0;
    // Identity unless a transform applies. In that case column c of the 4x4 matrix becomes row c,
    // and the two rows go to two vertex constant registers.
    float rows[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
    if (TextureTransform(mesh, &t, &use)) {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 4; ++k) rows[c][k] = t.m[k][c];
    }
    kit_d3d9_set_shader_constants(&kit_d3d9_shader_constants, KIT_D3D9_CONST_VS_FLOAT, 2, KIT_D3D9_VS_TEXTURE_TRANSFORM, rows, 2, 1);

    // Every stage texture is cleared first, so slots left unset below bind no texture.
    r->stageCount = 0;
    for (int i = 0; i < KIT_D3D9_STAGES; ++i) r->stages[i].texture = 0;
    r->stages[0].texCoordIndex = 0;
    const int white = MV1_D3D9_WhiteTexture();

    int g = 0;
    // Stage 0 always gets a texture, falling back to white. Stage 1 gets the normal map only when
    // one resolves. Stage 2 gets the specular map, or white for toon materials.
    r->stages[0].texture = m->diffuseLayerCount > 0 && TextureOnStage(model, m->diffuseLayers[0].texture, 0, &g, false) ? g : white;
    r->stageCount = 1;
    r->stages[1].texCoordIndex = 1;
    if (mb->normalLayerCount > 0 && TextureOnStage(model, mb->normalLayers[0].texture, 1, &g, false)) {
        r->stages[1].texture = g;
        r->stageCount = 2;
    }
    r->stages[2].texCoordIndex = 2;
    if (m->specularLayerCount > 0 && TextureOnStage(model, m->specularLayers[0].texture, 2, &g, false)) {
        r->stages[2].texture = g;
        r->stageCount = 3;
    } else if (IsToon(m)) {
        r->stages[2].texture = white;
    }
    // Toon only. A negative gradient index means a built-in ramp, except that a type 2 material's
    // diffuse gradient falls back to white. The sphere stage and stageCount 6 appear only for a
    // sphere index of 0 or more. Stage 6 gets a linear clamp sampler.
    if (IsToon(m)) {
        r->stageCount = 5;
        if (m->diffuseGradTexture < 0) r->stages[3].texture = mb->type == 1 ? Ramp(m->diffuseGradTexture) : white;
        else if (TextureOnStage(model, m->diffuseGradTexture, 3, &g, false)) r->stages[3].texture = g;
        r->stages[3].texCoordIndex = 3;
        if (m->specularGradTexture < 0) r->stages[4].texture = Ramp(m->specularGradTexture);
        else if (TextureOnStage(model, m->specularGradTexture, 4, &g, false)) r->stages[4].texture = g;
        r->stages[4].texCoordIndex = 4;
        if (m->sphereMapTexture >= 0) {
            r->stageCount = 6;
            const MV1Texture* st = InstanceTexture(model, m->sphereMapTexture);
            if (st) SetSampler(5, st, false);
            r->stages[5].texture = SphereGraph(model, m);
            r->stages[5].texCoordIndex = 5;
        }
        LinearClamp(6);
        const float color[4] = {m->outlineColor[0], m->outlineColor[1], m->outlineColor[2], m->outlineColor[3]};
        // A zero outline width gives INFINITY instead of a division by zero. All four components
        // carry the same value.
        const float inv = m->outlineWidth != 0.0f ? 1.0f / m->outlineWidth : INFINITY;
        const float inverse[4] = {inv, inv, inv, inv};
        kit_d3d9_set_shader_constants(&kit_d3d9_shader_constants, KIT_D3D9_CONST_PS_FLOAT, 2, KIT_D3D9_PS_OUTLINE_COLOR, color, 1, 1);
        kit_d3d9_set_shader_constants(&kit_d3d9_shader_constants, KIT_D3D9_CONST_PS_FLOAT, 2, KIT_D3D9_PS_OUTLINE_INVERSE_WIDTH, inverse, 1, 1);
    }
    // Stage 7 reads coordinate set 0. The count is fixed at 11 whatever was found, since empty
    // slots hold texture 0.
    r->stages[7].texCoordIndex = 0;
    if (m->diffuseLayerCount >= 2 && TextureOnStage(model, m->diffuseLayers[1].texture, 7, &g, false)) r->stages[7].texture = g;
    r->stageCount = 8;
    for (int k = 0; k < 3; ++k) {
        KitD3D9TextureStage& s = r->stages[8 + k];
        s.texCoordIndex = 0;
        // Only a shadow-map slot with a positive handle gets a texture and the linear clamp
        // sampler; the others get 0.
        s.texture = kit_shadow_map_slots[k] > 0 ? kit_shadow_map_slots[k] : 0;
        if (s.texture) LinearClamp(8 + k);
    }
    r->stageCount = 11;
    kit_d3d9_state_set_texture_stages(r, 1, 1, 1);
    // For type 1 with nothing on stage 6, the brightness volume goes straight to the device after
    // the stage upload. It is recorded in kit_d3d9_model_state.stageTexture[6] as well, so the two
    // agree.
    if (mb->type == 1 && r->stages[6].texture <= 0 && kit_d3d9_brightness_volume) {
        kit_d3d9_set_texture(6, kit_d3d9_brightness_volume);
        kit_d3d9_model_state.stageTexture[6] = kit_d3d9_brightness_volume;
    }
    kit_d3d9_state_reset_texture_coord_index();
}

// Builds the fixed-function stage chain in order. Stage 0 is texture × diffuse. Type 2 with a
// sphere map adds a sphere stage. Toon materials add gradient stages, and other materials add a
// second diffuse layer. The chain ends with the draw-alpha stage and the disabled terminator. s
// always names the next free stage.
static void BindFixedFunction(KitD3D9TextureStages* r, MV1Mesh* mesh) {
    Model* model = mesh->frame->model;
    const MV1Material* m = mesh->material;
    const MV1MaterialBase* mb = m->base;

    KitMatrix t;
    int use = 0;
    TextureTransform(mesh, &t, &use);
    kit_set_texture_transform(use, &t);

    int g = 0;
    // A missing diffuse texture falls back to white, so the modulate still passes the vertex
    // diffuse through.
    const int first = m->diffuseLayerCount > 0 && TextureOnStage(model, m->diffuseLayers[0].texture, 0, &g, false) ? g : MV1_D3D9_WhiteTexture();
    Stage(r, 0, first, 0, OP_MODULATE, ARG_TEXTURE, ARG_DIFFUSE, OP_MODULATE, ARG_TEXTURE, ARG_DIFFUSE);
    int s = 1;
    const bool toon = IsToon(m);
    // Only type 2 with a sphere index of 0 or more and sphere blend other than 3 gets this stage,
    // with a clamp sampler and coordinate set 2. Blend 1 adds the sphere texture and blend 2
    // multiplies by it; a missing graph (-1) becomes 0.
    if (mb->type == 2 && m->sphereMapTexture >= 0 && m->sphereMapBlend != 3) {
        const MV1Texture* st = InstanceTexture(model, m->sphereMapTexture);
        if (st) SetSampler(s, st, true);
        KitD3D9TextureStage& stage = r->stages[s];
        stage.texture = SphereGraph(model, m);
        if (stage.texture < 0) stage.texture = 0;
        stage.texCoordIndex = 2;
        stage.resultToTemp = 0;
        if (m->sphereMapBlend == 1 || m->sphereMapBlend == 2) {
            stage.colorOp = m->sphereMapBlend == 1 ? OP_ADD : OP_MODULATE;
            stage.colorArg1 = ARG_TEXTURE, stage.colorArg2 = ARG_CURRENT;
            stage.alphaOp = OP_SELECT1, stage.alphaArg1 = ARG_CURRENT, stage.alphaArg2 = ARG_CURRENT;
        }
        ++s;
    }
    // The diffuse gradient reads coordinate set 1, which MV1_D3D9_LightCpuVertices fills with the
    // lighting term. Blend 0 blends by the gradient's alpha and blend 2 multiplies.
    if (toon) {
        int grad = 0;
        if (m->diffuseGradTexture < 0) grad = Ramp(m->diffuseGradTexture);
        else if (TextureOnStage(model, m->diffuseGradTexture, s, &g, true)) grad = g;
        KitD3D9TextureStage& stage = r->stages[s];
        stage.texture = grad > 0 ? grad : 0;
        stage.texCoordIndex = 1;
        stage.resultToTemp = 0;
        if (m->diffuseGradBlend == 0 || m->diffuseGradBlend == 2) {
            stage.colorOp = m->diffuseGradBlend == 0 ? OP_BLEND_TEXTURE_ALPHA : OP_MODULATE;
            stage.colorArg1 = ARG_TEXTURE, stage.colorArg2 = ARG_CURRENT;
            stage.alphaOp = OP_SELECT1, stage.alphaArg1 = ARG_CURRENT, stage.alphaArg2 = ARG_CURRENT;
        }
        // Type 1 specular gradient. With the temporary register, the gradient result goes to temp,
        // and the next stage multiplies the specular gradient (set 2) by the vertex specular. A
        // third stage then either blends current and temp by current alpha (blend 0) or adds them
        // (blend 1).
        if (mb->type == 1) {
            const bool temp = kit_d3d9_can_use_temp_register() != 0;
            int spec = 0;
            // Without the temporary register, specular blend 1 always uses the built-in ramp, and
            // the single specular stage adds or blends by texture alpha.
            if (m->specularGradTexture < 0 || (!temp && m->specularGradBlend == 1)) spec = Ramp(m->specularGradTexture);
            else if (TextureOnStage(model, m->specularGradTexture, s + 1, &g, true)) spec = g;
            if (spec < 0) spec = 0;
            if (temp) {
                if (m->specularGradBlend == 0 || m->specularGradBlend == 1) {
                    r->stages[s].resultToTemp = 1;
                    Stage(r, s + 1, spec, 2, OP_MODULATE, ARG_TEXTURE, ARG_SPECULAR, OP_SELECT1, ARG_TEXTURE, ARG_TEXTURE);
                    if (m->specularGradBlend == 0)
                        Stage(r, s + 2, 0, 0, OP_BLEND_CURRENT_ALPHA, ARG_CURRENT, ARG_TEMP, OP_SELECT1, ARG_TEMP, ARG_TEMP);
                    else Stage(r, s + 2, 0, 0, OP_ADD, ARG_TEMP, ARG_CURRENT, OP_SELECT1, ARG_TEMP, ARG_TEMP);
                    s += 3;
                } else {
                    r->stages[s + 1].texture = spec;
                    r->stages[s + 1].texCoordIndex = 2;
                    s += 2;
                }
            } else {
                Stage(r, s + 1, spec, 2, m->specularGradBlend == 1 ? OP_ADD : OP_BLEND_TEXTURE_ALPHA, ARG_TEXTURE, ARG_CURRENT,
                      OP_SELECT1, ARG_CURRENT, ARG_CURRENT);
                s += 2;
            }
        } else {
            // Type 2 toon: a texture-less stage adds the vertex specular, which the processor
            // lighting wrote, to the current colour.
            r->stages[s + 1].texture = 0;
            r->stages[s + 1].resultToTemp = 0;
            r->stages[s + 1].colorOp = OP_ADD, r->stages[s + 1].colorArg1 = ARG_SPECULAR, r->stages[s + 1].colorArg2 = ARG_CURRENT;
            r->stages[s + 1].alphaOp = OP_SELECT1, r->stages[s + 1].alphaArg1 = ARG_CURRENT, r->stages[s + 1].alphaArg2 = ARG_CURRENT;
            s += 2;
        }
    } else if (m->diffuseLayerCount >= 2) {
        // Non-toon with two diffuse layers puts the second layer on stage 1 with set 1. Layer
        // blend 1 adds, 2 multiplies, 3 multiplies by two, and any other value blends by texture
        // alpha.
        int second = 0;
        if (TextureOnStage(model, m->diffuseLayers[1].texture, 1, &g, false)) second = g;
        const int blend = m->diffuseLayers[1].blend;
        const short op = blend == 1 ? OP_ADD : blend == 2 ? OP_MODULATE : blend == 3 ? OP_MODULATE2X : OP_BLEND_TEXTURE_ALPHA;
        Stage(r, 1, second, 1, op, ARG_TEXTURE, ARG_CURRENT, OP_SELECT1, ARG_CURRENT, ARG_CURRENT);
        s = 2;
    }
    s = DrawAlphaStage(r, mesh, s);
    CloseStages(r, s);
    kit_d3d9_state_set_texture_stages(r, 0, 1, 1);
}

void MV1_D3D9_BindTextures(KitD3D9TextureStages* r, MV1Mesh* mesh, int shader, int specular) {
    // The fixed path never enables specular for toon materials, whatever the caller passes.
    if (!shader && IsToon(mesh->material)) specular = 0;
    kit_d3d9_state_set_specular_enable(specular);
    if (shader) BindProgrammable(r, mesh);
    else BindFixedFunction(r, mesh);
}

// ---- D and E. plain and outline stages -------------------------------------------------------------

void MV1_D3D9_ApplyPlainStages(KitD3D9TextureStages* r, MV1Mesh* mesh, int shader) {
    // Shader path: three stages with white on stage 0, matching the outline pass's own shader
    // setup. Fixed path: white × diffuse, then the draw alpha and the terminator.
    const int white = MV1_D3D9_WhiteTexture();
    if (shader) {
        r->stageCount = 3;
        r->stages[0].texture = white > 0 ? white : 0;
        r->stages[0].texCoordIndex = 0;
        kit_d3d9_state_set_texture_stages(r, 1, 1, 1);
        kit_d3d9_state_reset_texture_coord_index();
        return;
    }
    Stage(r, 0, white, 0, OP_MODULATE, ARG_TEXTURE, ARG_DIFFUSE, OP_MODULATE, ARG_TEXTURE, ARG_DIFFUSE);
    CloseStages(r, DrawAlphaStage(r, mesh, 1));
    kit_d3d9_state_set_texture_stages(r, 0, 1, 1);
}

void MV1_D3D9_ApplyOutline(KitD3D9TextureStages* r, MV1Mesh* mesh, float width) {
    const MV1Material* m = mesh->material;
    // The outline colour becomes the diffuse with alpha 1; every other material colour is zero.
    KitMaterialParams p = {};
    p.diffuse[0] = m->outlineColor[0], p.diffuse[1] = m->outlineColor[1], p.diffuse[2] = m->outlineColor[2];
    p.diffuse[3] = 1.0f;
    kit_d3d9_state_set_material(&p);
    const float w[4] = {width, width, width, width};
    kit_d3d9_set_shader_constants(&kit_d3d9_shader_constants, KIT_D3D9_CONST_VS_FLOAT, 2, KIT_D3D9_VS_OUTLINE_WIDTH, w, 1, 1);
    // Cull mode 2 here, unlike the mesh's own cull mode set in MV1_D3D9_ApplyMaterial.
    kit_d3d9_state_set_cull_mode(2);
    r->alphaTestEnable = m->alphaTestEnable;
    r->alphaFunc = m->alphaTestFunction;
    r->alphaRef = m->alphaTestReference;
    r->factorColor = FactorColor(mesh);
    r->separateAlphaBlendEnable = 0;
    // Unlike MV1_D3D9_ApplyMaterial, modes 1 and 10 share plain source-alpha blending, with no
    // premultiplied source. Mode 14 has no case.
    switch (BlendMode(mesh)) {
        case 0:
            r->alphaBlendEnable = 0;
            kit_d3d9_current_blend(&r->srcBlend, &r->destBlend, &r->blendOp);
            break;
        case 1:
        case 10: r->alphaBlendEnable = 1, r->srcBlend = D3DBLEND_SRCALPHA, r->destBlend = D3DBLEND_INVSRCALPHA, r->blendOp = D3DBLENDOP_ADD; break;
        case 2: r->alphaBlendEnable = 1, r->srcBlend = D3DBLEND_SRCALPHA, r->destBlend = D3DBLEND_ONE, r->blendOp = D3DBLENDOP_ADD; break;
        case 4:
        case 11: r->alphaBlendEnable = 1, r->srcBlend = D3DBLEND_ZERO, r->destBlend = D3DBLEND_SRCCOLOR, r->blendOp = D3DBLENDOP_ADD; break;
        default: break;
    }
    r->stageCount = 1;
    kit_d3d9_state_set_specular_enable(0);
    // Lighting stays off for the outline; the outline pass sets the kit's lighting back when it
    // ends.
    kit_d3d9_state_set_lighting(0);
}

// ---- F. processor lighting of toon vertices --------------------------------------------------------

void MV1_D3D9_LightCpuVertices(MV1TriListBase* list, int normalize, const KitMatrix* world) {
    // Lights a list's system-memory copy for the fixed-function toon path. Each vertex gets its
    // diffuse and specular colour bytes plus coordinate sets 1 and 2, which the gradient and
    // sphere stages of BindFixedFunction read. Does nothing when the copy has not been built.
    if (!list->backEnd.cpuVertices) return;
    const MV1MeshBase* mesh = list->mesh;
    const int type = mesh->material ? mesh->material->type : 0;
    const bool sphere = mesh->material && mesh->material->sphereMapTexture >= 0;
    const KitMatrix& view = kit_d3d9_state.viewMatrix;
    const KitMaterialParams& mat = kit_d3d9_lighting.material;
    const float* ga = kit_light_state.globalAmbient;

    // Lights in view space.
    struct ViewLight {
        int type;
        KitVector position, direction;
        D3DLIGHT9 light;
        float cosOuter, cosInner;
    } lights[6];
    int count = 0;
    // Up to six enabled light slots are moved into view space: positions with translation,
    // directions without, and directions normalised.
    for (int i = 0; i < 6; ++i) {
        const KitD3D9LightSlot& slot = kit_d3d9_lighting.slots[i];
        if (!slot.enabled) continue;
        ViewLight& l = lights[count++];
        l.light = slot.light;
        l.type = (int)slot.light.Type;
        const KitVector p = {slot.light.Position.x, slot.light.Position.y, slot.light.Position.z};
        const KitVector d = {slot.light.Direction.x, slot.light.Direction.y, slot.light.Direction.z};
        l.position = {p.x * view.m[0][0] + p.y * view.m[1][0] + p.z * view.m[2][0] + view.m[3][0],
                      p.x * view.m[0][1] + p.y * view.m[1][1] + p.z * view.m[2][1] + view.m[3][1],
                      p.x * view.m[0][2] + p.y * view.m[1][2] + p.z * view.m[2][2] + view.m[3][2]};
        KitVector dv = {d.x * view.m[0][0] + d.y * view.m[1][0] + d.z * view.m[2][0],
                        d.x * view.m[0][1] + d.y * view.m[1][1] + d.z * view.m[2][1],
                        d.x * view.m[0][2] + d.y * view.m[1][2] + d.z * view.m[2][2]};
        const float len = std::sqrt(dv.x * dv.x + dv.y * dv.y + dv.z * dv.z);
        if (len > 0.0f) dv = {dv.x / len, dv.y / len, dv.z / len};
        l.direction = dv;
        // Phi and Theta are full cone angles, so half of each is taken for the cosine thresholds.
        l.cosOuter = std::cos(slot.light.Phi * 0.5f);
        l.cosInner = std::cos(slot.light.Theta * 0.5f);
    }

    // Mesh coordinate sets + 2, capped at 8. Set 2 is written only when this exceeds 2.
    const int sets = MV1_D3D9_MeshTexCoordSets(mesh) + 2 > 8 ? 8 : MV1_D3D9_MeshTexCoordSets(mesh) + 2;
    for (int j = 0; j < list->vertexCount; ++j) {
        // The copy record as read here: position at 0, normal at 12, diffuse bytes at 24, specular
        // at 28, coordinate set 1 at 48 and set 2 at 64.
        unsigned char* v = static_cast<unsigned char*>(list->backEnd.cpuVertices) + (size_t)j * list->backEnd.cpuVertexSize;
        KitVector p, n;
        std::memcpy(&p, v, 12);
        std::memcpy(&n, v + 12, 12);
        // A plain list's copy is frame-local, so position and normal go to world space first.
        // Normalising is forced because the world matrix may scale.
        if (world) {
            const KitMatrix& w = *world;
            const KitVector q = {p.x * w.m[0][0] + p.y * w.m[1][0] + p.z * w.m[2][0] + w.m[3][0],
                                 p.x * w.m[0][1] + p.y * w.m[1][1] + p.z * w.m[2][1] + w.m[3][1],
                                 p.x * w.m[0][2] + p.y * w.m[1][2] + p.z * w.m[2][2] + w.m[3][2]};
            const KitVector m = {n.x * w.m[0][0] + n.y * w.m[1][0] + n.z * w.m[2][0], n.x * w.m[0][1] + n.y * w.m[1][1] + n.z * w.m[2][1],
                                 n.x * w.m[0][2] + n.y * w.m[1][2] + n.z * w.m[2][2]};
            p = q;
            n = m;
            normalize = 1;
        }
        // Into view space.
        const KitVector pv = {p.x * view.m[0][0] + p.y * view.m[1][0] + p.z * view.m[2][0] + view.m[3][0],
                              p.x * view.m[0][1] + p.y * view.m[1][1] + p.z * view.m[2][1] + view.m[3][1],
                              p.x * view.m[0][2] + p.y * view.m[1][2] + p.z * view.m[2][2] + view.m[3][2]};
        KitVector nv = {n.x * view.m[0][0] + n.y * view.m[1][0] + n.z * view.m[2][0], n.x * view.m[0][1] + n.y * view.m[1][1] + n.z * view.m[2][1],
                        n.x * view.m[0][2] + n.y * view.m[1][2] + n.z * view.m[2][2]};
        if (normalize) {
            const float len = std::sqrt(nv.x * nv.x + nv.y * nv.y + nv.z * nv.z);
            if (len > 0.0f) nv = {nv.x / len, nv.y / len, nv.z / len};
        }
        // Unit vector from the vertex to the view-space origin; a vertex at the origin uses (0, 0,
        // -1).
        float eyeLen = std::sqrt(pv.x * pv.x + pv.y * pv.y + pv.z * pv.z);
        const KitVector eye = eyeLen > 0.0f ? KitVector{-pv.x / eyeLen, -pv.y / eyeLen, -pv.z / eyeLen} : KitVector{0, 0, -1};

        float dsum[3] = {0, 0, 0}, lit[3] = {0, 0, 0}, ssum[3] = {0, 0, 0}, ldsum[3] = {0, 0, 0}, lasum[3] = {0, 0, 0};
        float q = 0.0f;
        for (int i = 0; i < count; ++i) {
            const ViewLight& l = lights[i];
            KitVector L;
            float factor = 1.0f;
            // Point and spot lights attenuate by 1 / (a0 + a1·d + a2·d²), or 0 when that sum is
            // not positive. Spot: full inside the inner cone, linear between the cones, 0 outside.
            // Example: cosOuter 0.8, cosInner 0.9 and c 0.85 give 0.5.
            if (l.type == D3DLIGHT_DIRECTIONAL) {
                L = {-l.direction.x, -l.direction.y, -l.direction.z};
            } else {
                KitVector D = {l.position.x - pv.x, l.position.y - pv.y, l.position.z - pv.z};
                const float d = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
                L = d > 0.0f ? KitVector{D.x / d, D.y / d, D.z / d} : KitVector{0, 0, 0};
                const float att = l.light.Attenuation0 + l.light.Attenuation1 * d + l.light.Attenuation2 * d * d;
                factor = att > 0.0f ? 1.0f / att : 0.0f;
                if (l.type == D3DLIGHT_SPOT) {
                    const float c = -(L.x * l.direction.x + L.y * l.direction.y + L.z * l.direction.z);
                    float spot = 0.0f;
                    if (c > l.cosInner) spot = 1.0f;
                    else if (c > l.cosOuter) spot = l.cosInner > l.cosOuter ? (c - l.cosOuter) / (l.cosInner - l.cosOuter) : 1.0f;
                    factor *= spot;
                }
            }
            // Lambert term clamped at 0 and Blinn specular pow(n·h, power); both are scaled by the
            // attenuation and spot factor.
            float ndl = nv.x * L.x + nv.y * L.y + nv.z * L.z;
            if (ndl < 0.0f) ndl = 0.0f;
            ndl *= factor;
            KitVector h = {L.x + eye.x, L.y + eye.y, L.z + eye.z};
            const float hl = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
            float hn = hl > 0.0f ? (h.x * nv.x + h.y * nv.y + h.z * nv.z) / hl : 0.0f;
            float s = hn > 0.0f ? std::pow(hn, mat.power) : 0.0f;
            if (s < 0.0f) s = 0.0f;
            s *= factor;
            const float ld[3] = {l.light.Diffuse.r, l.light.Diffuse.g, l.light.Diffuse.b};
            const float la[3] = {l.light.Ambient.r, l.light.Ambient.g, l.light.Ambient.b};
            const float ls[3] = {l.light.Specular.r, l.light.Specular.g, l.light.Specular.b};
            // dsum and ssum weight by the light terms. ldsum and lasum hold raw light colours,
            // ignoring the angle. lit adds attenuated ambient, and global ambient after the loop.
            // q sums the Lambert terms.
            for (int c = 0; c < 3; ++c) {
                dsum[c] += ndl * ld[c];
                lit[c] += ndl * ld[c] + la[c] * factor;
                ssum[c] += s * ls[c];
                ldsum[c] += ld[c];
                lasum[c] += la[c];
            }
            q += ndl;
        }
        for (int c = 0; c < 3; ++c) lit[c] += ga[c];

        // Vertex colours come from the mesh vertex: the copy's colour bytes hold what this pass
        // wrote the last time, and lighting those again would drift from frame to frame.
        const MV1MeshVertex* mv = MV1_D3D9_MeshVertex(mesh, list->vertexMap[j]);
        unsigned char dc[4], sc[4];
        // Material colours are written in the same B, G, R, A order as the vertex colours, so
        // dc[2] holds red.
        if (mesh->useVertexDiffuse) std::memcpy(dc, &mv->diffuse, 4);  // B, G, R, A
        else dc[2] = ToByte(mat.diffuse[0]), dc[1] = ToByte(mat.diffuse[1]), dc[0] = ToByte(mat.diffuse[2]), dc[3] = ToByte(mat.diffuse[3]);
        if (mesh->useVertexSpecular) std::memcpy(sc, &mv->specular, 4);
        else sc[2] = ToByte(mat.specular[0]), sc[1] = ToByte(mat.specular[1]), sc[0] = ToByte(mat.specular[2]), sc[3] = ToByte(mat.specular[3]);

        unsigned char outD[4], outS[4];
        float* set1 = reinterpret_cast<float*>(v + 32 + 16);
        float* set2 = reinterpret_cast<float*>(v + 32 + 32);
        // Type 1 multiplies the base colours by MV1ToMaxBrightnessRGB's factors. Set 1 gets the
        // largest lit channel and set 2 the largest specular channel, both on u and v.
        if (type == 1) {
            float b[3], sb[3];
            MV1ToMaxBrightnessRGB(dsum[0], dsum[1], dsum[2], &b[0], &b[1], &b[2]);
            MV1ToMaxBrightnessRGB(ssum[0], ssum[1], ssum[2], &sb[0], &sb[1], &sb[2]);
            for (int c = 0; c < 3; ++c) {
                outD[2 - c] = (unsigned char)(dc[2 - c] * b[c]);
                outS[2 - c] = (unsigned char)(sc[2 - c] * sb[c]);
            }
            outD[3] = dc[3], outS[3] = sc[3];
            const float mx = std::fmax(lit[0], std::fmax(lit[1], lit[2]));
            const float sx = std::fmax(ssum[0], std::fmax(ssum[1], ssum[2]));
            set1[0] = set1[1] = mx;
            if (sets > 2) set2[0] = set2[1] = sx;
        } else {
            // Other types: diffuse = base × summed light diffuse + (light ambient + global) × 255,
            // clamped below 255. Set 1 gets q. A sphere map gets set 2 from the view normal, for
            // example nv.x = 1 and nv.y = 0 give (1, 0.5).
            for (int c = 0; c < 3; ++c) {
                float x = dc[2 - c] * ldsum[c] + (lasum[c] + ga[c]) * 255.0f;
                outD[2 - c] = (unsigned char)(x < 0.0f ? 0.0f : x > 254.9999f ? 254.9999f : x);
                float y = sc[2 - c] * ssum[c];
                outS[2 - c] = (unsigned char)(y < 0.0f ? 0.0f : y > 254.9999f ? 254.9999f : y);
            }
            outD[3] = dc[3], outS[3] = sc[3];
            set1[0] = set1[1] = q;
            if (sphere && sets > 2) set2[0] = 0.5f + 0.5f * nv.x, set2[1] = 0.5f - 0.5f * nv.y;
        }
        std::memcpy(v + 24, outD, 4);
        std::memcpy(v + 28, outS, 4);
    }
}

// ---- G. brightness rule and small transforms ---------------------------------------------------------

void MV1ToMaxBrightnessRGB(float r, float g, float b, float* outR, float* outG, float* outB) {
    // Divides each channel by the largest one: (mx − c) / mx subtracted from 1 reduces to c / mx.
    // Example: (0.4, 0.2, 0.1) gives (1, 0.5, 0.25). A near-zero sum, or channels within 1e-5 of
    // each other, gives all 1.
    const float mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
    if (r + g + b < 1e-5f || mx - mn < 1e-5f) {
        *outR = *outG = *outB = 1.0f;
        return;
    }
    auto map = [&](float c) {
        if (c >= mx) return 1.0f;
        if (c <= mn) return 1.0f - (mx - mn) / mx;
        return 1.0f - (1.0f - (c - mn) / (mx - mn)) * (mx - mn) / mx;
    };
    *outR = map(r), *outG = map(g), *outB = map(b);
}

// Row-major 3x4: the fourth column is the translation, added to points.
void MV1TransformPoint3x4F(KitVector* out, const KitVector* p, const MV1Matrix3x4F* m) {
    const KitVector v = *p;
    out->x = m->m[0][0] * v.x + m->m[0][1] * v.y + m->m[0][2] * v.z + m->m[0][3];
    out->y = m->m[1][0] * v.x + m->m[1][1] * v.y + m->m[1][2] * v.z + m->m[1][3];
    out->z = m->m[2][0] * v.x + m->m[2][1] * v.y + m->m[2][2] * v.z + m->m[2][3];
}

// Same as the point transform without the translation column, for normals and directions.
void MV1TransformVector3x4F(KitVector* out, const KitVector* p, const MV1Matrix3x4F* m) {
    const KitVector v = *p;
    out->x = m->m[0][0] * v.x + m->m[0][1] * v.y + m->m[0][2] * v.z;
    out->y = m->m[1][0] * v.x + m->m[1][1] * v.y + m->m[1][2] * v.z;
    out->z = m->m[2][0] * v.x + m->m[2][1] * v.y + m->m[2][2] * v.z;
}

// Double-precision matrix, summed in double and rounded to float at the end; no translation.
void MV1TransformVector3x4D(KitVector* out, const KitVector* p, const MV1Matrix3x4D* m) {
    const double x = p->x, y = p->y, z = p->z;
    out->x = (float)(m->m[0][0] * x + m->m[0][1] * y + m->m[0][2] * z);
    out->y = (float)(m->m[1][0] * x + m->m[1][1] * y + m->m[1][2] * z);
    out->z = (float)(m->m[2][0] * x + m->m[2][1] * y + m->m[2][2] * z);
}
