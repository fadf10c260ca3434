// Direct3D 9 mesh drawing: the per-model states, the main pass of a mesh list by list (shaders from
// the device buffers, processor skinning, or the fixed-function pipeline from system memory), and
// the toon outline pass.
#include <cmath>
#include <cstring>

#include "model/ModelCpuSkin.h"
#include "model/ModelMatrix.h"
#include "model/draw/ModelShaderSelect.h"
#include "model/draw/d3d9/ModelD3D9.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_lights.h"
#include "platform/core/kit_shader_constants.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/d3d9/kit_d3d9_state.h"
#include "platform/win32/kit_camera.h"
#include "platform/win32/kit_model_hooks.h"

namespace {

enum { BOUND_NONE, BOUND_SHADER, BOUND_FIXED };

KitD3D9TextureStages g_stages = {};
int g_worldIsIdentity = 0;
// Matrices of one call: a list's bones, or a pack draw's instances.
float g_scratch[KIT_D3D9_VS_FLOAT_REGISTERS][4];

// Runs fn(slot) once for each instance a mesh is drawn for: slot null for the model's own matrices,
// or under pack draw each queued instance's slot in the pack-draw matrix buffer (its skin-bone
// matrices in skin-bone order, then its frames' world matrices).
template <typename Fn>
void ForEachInstance(const Model* model, Fn fn) {
    const ModelBase* base = model->base;
    if (!base->packDraw || model->packDrawCount <= 0 || !model->packDrawMatrices) {
        fn(nullptr);
        return;
    }
    for (int k = 0; k < model->packDrawCount; ++k) fn(model->packDrawMatrices + (size_t)k * base->packDrawMatricesPerInstance);
}

// The frame's world matrix, the model's own or (slot not null) a queued instance's.
const MV1Matrix3x4F& WorldMatrix(const MV1Frame* frame, const MV1Matrix3x4F* slot) {
    const Model* model = frame->model;
    return slot ? slot[model->base->skinBoneCount + (frame - model->frames)] : frame->worldMatrix.f;
}

// The matrix of one of the frame's bone references, the model's own or (slot not null) a queued
// instance's. A vertex that names no bone follows its frame.
const MV1Matrix3x4F& BoneMatrix(const MV1Frame* frame, int ref, const MV1Matrix3x4F* slot = nullptr) {
    const MV1MatrixSlot* bone =
        frame->skinBoneMatrices && ref >= 0 && ref < frame->base->boneRefCount ? frame->skinBoneMatrices[ref] : nullptr;
    if (!bone) return WorldMatrix(frame, slot);
    return slot ? slot[bone - frame->model->skinBoneMatrices] : bone->f;
}

void UploadMatrices(int count) {
    if (count > (KIT_D3D9_VS_FLOAT_REGISTERS - KIT_D3D9_VS_MATRICES) / 3) count = (KIT_D3D9_VS_FLOAT_REGISTERS - KIT_D3D9_VS_MATRICES) / 3;
    kit_d3d9_set_shader_constants(&kit_d3d9_shader_constants, KIT_D3D9_CONST_VS_FLOAT, 0, KIT_D3D9_VS_MATRICES, g_scratch, count * 3, 1);
}

void PutMatrix(int at, const MV1Matrix3x4F& m) { std::memcpy(g_scratch[at * 3], m.m, sizeof m.m); }

bool RowsUnscaled(const MV1Matrix3x4F& m) {
    for (int r = 0; r < 3; ++r) {
        const float s = m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2];
        if (s < 0.999f || s > 1.001f) return false;
    }
    return true;
}

bool IsToon(const MV1Mesh* mesh) { return mesh->material->base->type == 1 || mesh->material->base->type == 2; }

const KitMatrix& CachedWorld(MV1Frame* frame) {
    if (!frame->d3d9WorldMatrixValid) {
        MV1Matrix3x4ToMatrix4x4F(&frame->d3d9WorldMatrix, &frame->worldMatrix);
        frame->d3d9WorldMatrixValid = 1;
    }
    return frame->d3d9WorldMatrix;
}

void SetIdentityWorld() {
    if (g_worldIsIdentity) return;
    KitMatrix identity;
    kit_matrix_identity(&identity);
    kit_set_device_world_matrix(&identity);
    g_worldIsIdentity = 1;
}

void UnbindForSystemMemory(DWORD fvf) {
    kit_d3d9_state_set_vertex_shader(nullptr, 0);
    kit_d3d9_state_set_pixel_shader(nullptr, 0);
    kit_d3d9_state_set_index_buffer(nullptr);
    kit_d3d9_state_set_vertex_buffer(nullptr, 0);
    kit_d3d9_state_set_fvf(fvf);
}

void DrawFromCopy(MV1TriListBase* list) {
    UnbindForSystemMemory(MV1_D3D9_CpuVertexFvf(list));
    kit_d3d9_draw_indexed_primitive_up(D3DPT_TRIANGLELIST, 0, list->vertexCount, list->indexCount / 3, list->indices,
                                       D3DFMT_INDEX16, list->backEnd.cpuVertices, list->backEnd.cpuVertexSize);
}

// Skins the list on the processor into its processor-side copy, with the model's own matrices or
// (slot not null) a queued instance's. Returns whether any bone carries a scale (the toon lighting
// then normalises the normals again). A base with free-bone-count lists is never pack-drawn, so
// those are always skinned with the model's own matrices.
bool SkinOnProcessor(MV1Mesh* mesh, MV1TriListBase* list, MV1TriList* instance, const MV1Matrix3x4F* slot) {
    const MV1Frame* frame = mesh->frame;
    const void* source = mesh->base->hasShapes && instance->shapeVertices ? instance->shapeVertices : list->vertices;
    const MV1Matrix3x4F* table[MV1_MAX_TRILIST_BONES];
    bool scaled = false;
    if (list->vertexType != MV1_VERTEX_TYPE_SKIN_FREE) {
        for (int j = 0; j < list->boneCount && j < MV1_MAX_TRILIST_BONES; ++j) {
            table[j] = &BoneMatrix(frame, list->boneSlots[j], slot);
            if (!RowsUnscaled(*table[j])) scaled = true;
        }
    } else {
        for (int j = 0; j < frame->base->boneRefCount; ++j)
            if (!RowsUnscaled(BoneMatrix(frame, j))) scaled = true;
    }
    if (list->vertexType == MV1_VERTEX_TYPE_SKIN_FREE) {
        MV1FreeSkinJob job = {};
        job.vertices = static_cast<const unsigned char*>(source);
        job.vertexSize = list->vertexSize;
        job.vertexCount = list->vertexCount;
        job.maxPairs = list->maxBonesPerVertex;
        job.bones = frame->skinBoneMatrices;
        job.boneCount = frame->skinBoneMatrices ? frame->base->boneRefCount : 0;
        job.noBone = &frame->worldMatrix;  // a vertex that names no bone follows its frame
        job.out = reinterpret_cast<unsigned char*>(MV1_D3D9_CpuPosition(list, 0));
        job.outStride = list->backEnd.cpuVertexSize;
        MV1SkinFreeBoneVertices(&job, 0);
        return scaled;
    }
    for (int v = 0; v < list->vertexCount; ++v) {
        unsigned char* rec = static_cast<unsigned char*>(const_cast<void*>(source)) + (size_t)v * list->vertexSize;
        const KitVector* p = MV1_D3D9_ListVertexPosition(rec, list->vertexType);
        const KitVector* n = MV1_D3D9_ListVertexNormal(rec, list->vertexType);
        float w[8] = {};
        const MV1Matrix3x4F* b[8] = {};
        int count = 0;
        const int limit = list->vertexType == MV1_VERTEX_TYPE_SKIN_4 ? 4 : 8;
        std::memcpy(w, rec, (size_t)limit * 4);
        for (int k = 0; k < limit; ++k) {
            const int bone = k < 4 ? rec[44 + k] : rec[60 + k - 4];
            b[k] = bone < list->boneCount ? table[bone] : &WorldMatrix(frame, slot);
        }
        count = limit;
        const MV1Matrix3x4F* m = b[0];
        MV1Matrix3x4F blended;
        if (w[0] != 1.0f) {
            std::memset(&blended, 0, sizeof blended);
            for (int k = 0; k < count; ++k)
                if (k == 0 || w[k] != 0.0f) MV1AddScaledMatrix3x4F(&blended, b[k], w[k]);
            m = &blended;
        }
        MV1TransformPoint3x4F(MV1_D3D9_CpuPosition(list, v), p, m);
        MV1TransformVector3x4F(MV1_D3D9_CpuPosition(list, v) + 1, n, m);
    }
    return scaled;
}

// Binds the list's buffers (its shape buffer when it has one), loads its matrices and draws it from
// the device buffers: `start` and `primitives` are the triangles or the outline triangles of one
// instance.
void DrawFromBuffers(MV1Mesh* mesh, MV1TriListBase* list, MV1TriList* instance, int start, int primitives) {
    Model* model = mesh->frame->model;
    const ModelBase* base = model->base;
    MV1Frame* frame = mesh->frame;
    const MV1_D3D9_SharedBuffer* r = static_cast<const MV1_D3D9_SharedBuffer*>(list->backEnd.sharedBuffer);
    IDirect3DVertexBuffer9* shape = static_cast<IDirect3DVertexBuffer9*>(instance->backEndWords[0]);
    kit_d3d9_state_set_vertex_buffer(shape ? shape : r->device->vertexBuffer, (int)r->stride);
    kit_d3d9_state_set_index_buffer(r->device->indexBuffer);
    const int baseVertex = shape ? 0 : list->backEnd.startVertex;
    if (!base->packDraw || model->packDrawCount <= 0 || !model->packDrawMatrices) {
        if (list->vertexType == MV1_VERTEX_TYPE_NORMAL) {
            PutMatrix(0, frame->worldMatrix.f);
            UploadMatrices(1);
        } else {
            for (int j = 0; j < list->boneCount; ++j) PutMatrix(j, BoneMatrix(frame, list->boneSlots[j]));
            UploadMatrices(list->boneCount);
        }
        kit_d3d9_draw_indexed_primitive(D3DPT_TRIANGLELIST, baseVertex, 0, list->vertexCount, start, primitives);
        return;
    }
    const int perInstance = base->packDrawMatricesPerInstance;
    const int bones = list->vertexType == MV1_VERTEX_TYPE_NORMAL ? 1 : list->boneCount;
    const int limit = list->packDrawInstanceLimit > 0 ? list->packDrawInstanceLimit : 1;
    int remaining = model->packDrawCount, queued = 0;
    while (remaining > 0) {
        int c = remaining < limit ? remaining : limit;
        if (c * bones > 54) c = bones > 0 ? 54 / bones : 1;
        for (int k = 0; k < c; ++k, ++queued) {
            const MV1Matrix3x4F* slot = model->packDrawMatrices + (size_t)queued * perInstance;
            if (list->vertexType == MV1_VERTEX_TYPE_NORMAL) {
                PutMatrix(k, WorldMatrix(frame, slot));
            } else {
                for (int j = 0; j < bones; ++j) PutMatrix(k * bones + j, BoneMatrix(frame, list->boneSlots[j], slot));
            }
        }
        UploadMatrices(c * bones);
        kit_d3d9_draw_indexed_primitive(D3DPT_TRIANGLELIST, baseVertex, 0, c * list->vertexCount, start, c * primitives);
        remaining -= c;
    }
}

// The world matrices a plain list is drawn with from system memory: its frame's, or under pack
// draw the frame's matrix of every queued instance. Calls fn(3x4 matrix, device matrix) for each.
template <typename Fn>
void ForEachPlainWorld(MV1Mesh* mesh, Fn fn) {
    MV1Frame* frame = mesh->frame;
    ForEachInstance(frame->model, [&](const MV1Matrix3x4F* slot) {
        if (!slot) {
            fn(frame->worldMatrix.f, CachedWorld(frame));
            return;
        }
        const MV1Matrix3x4F& m = WorldMatrix(frame, slot);
        KitMatrix world;
        MV1Matrix3x4FToMatrix4x4F(&world, &m);
        fn(m, world);
    });
}

bool HasDeviceBuffers(const MV1TriListBase* list) {
    const MV1_D3D9_SharedBuffer* r = static_cast<const MV1_D3D9_SharedBuffer*>(list->backEnd.sharedBuffer);
    return r && r->device->vertexBuffer && r->device->indexBuffer;
}

// The declaration never reaches past the vertex: the plain layout keeps room for two sets beyond
// the mesh's own, every other layout ends with the mesh's sets.
int TexCoordCount(const MV1TriListBase* list, int wanted, int bump, int skin) {
    if (bump == 0 && skin == 0) return wanted;
    const int sets = MV1_D3D9_MeshTexCoordSets(list->mesh);
    return wanted < sets ? wanted : sets;
}

// A list drawn with shaders from the device buffers, with its shape buffer when it has one.
void DrawWithShaders(MV1Mesh* mesh, MV1TriListBase* list, MV1TriList* instance, int vs, int* bound, int specular) {
    const int bump = (vs / 160) % 2, skin = (vs / 320) % 3;
    MV1_D3D9_SetVertexDeclaration(bump, skin, TexCoordCount(list, mesh->material->diffuseLayerCount < 2 ? 1 : 2, bump, skin));
    if (*bound != BOUND_SHADER) {
        MV1_D3D9_BindTextures(&g_stages, mesh, 1, specular);
        *bound = BOUND_SHADER;
    }
    DrawFromBuffers(mesh, list, instance, list->backEnd.startIndex, list->indexCount / 3);
}

// A plain list by the fixed-function pipeline: the world matrix on the device, frame-local vertices
// from the processor-side copy, once per world matrix.
void DrawFixedFunction(MV1Mesh* mesh, MV1TriListBase* list, MV1TriList* instance, int* bound, int specular) {
    if (*bound != BOUND_FIXED) {
        MV1_D3D9_BindTextures(&g_stages, mesh, 0, specular);
        *bound = BOUND_FIXED;
    }
    kit_d3d9_state_reset_vertex_shader(0);
    kit_d3d9_state_reset_pixel_shader(0);
    if (!MV1_D3D9_BuildCpuVertices(list)) return;
    if (mesh->base->hasShapes && instance->shapeVertices)
        for (int j = 0; j < list->vertexCount; ++j)
            *MV1_D3D9_CpuPosition(list, j) = *MV1_D3D9_ListVertexPosition(MV1_D3D9_ListVertex(instance->shapeVertices, list, j), 0);
    ForEachPlainWorld(mesh, [&](const MV1Matrix3x4F& m, const KitMatrix& world) {
        kit_set_device_world_matrix(&world);
        g_worldIsIdentity = 0;
        if (IsToon(mesh)) MV1_D3D9_LightCpuVertices(list, !RowsUnscaled(m), &world);
        DrawFromCopy(list);
    });
}

void DrawMainPassList(MV1Mesh* mesh, MV1TriListBase* list, MV1TriList* instance, const MV1_D3D9_ShaderIndices& ix,
                      int* bound, int specular) {
    Model* model = mesh->frame->model;
    const int type = list->vertexType;
    const bool packed = model->base->packDraw != 0;
    if (type == MV1_VERTEX_TYPE_SKIN_4 || type == MV1_VERTEX_TYPE_SKIN_8 || (type == MV1_VERTEX_TYPE_NORMAL && packed)) {
        MV1D3D9ShaderIndexSet listIx;
        listIx.vs = ix.vs, listIx.pvs = ix.pvs;
        MV1_D3D9_AddListShare(type == MV1_VERTEX_TYPE_SKIN_8 ? 2 : 1, &listIx);
        if (HasDeviceBuffers(list) && MV1_D3D9_SelectShaders(listIx.vs, listIx.pvs, ix.ps, ix.pps)) {
            DrawWithShaders(mesh, list, instance, listIx.vs, bound, specular);
            return;
        }
        // A plain list holds no bone weights for the processor skinning to read.
        if (type == MV1_VERTEX_TYPE_NORMAL) {
            DrawFixedFunction(mesh, list, instance, bound, specular);
            return;
        }
    } else if (type == MV1_VERTEX_TYPE_NORMAL) {
        if (HasDeviceBuffers(list) && MV1_D3D9_SelectShaders(ix.vs, ix.pvs, ix.ps, ix.pps)) {
            DrawWithShaders(mesh, list, instance, ix.vs, bound, specular);
            return;
        }
        DrawFixedFunction(mesh, list, instance, bound, specular);
        return;
    } else if (type != MV1_VERTEX_TYPE_SKIN_FREE) {
        return;
    }
    // Processor skinning.
    if (*bound != BOUND_FIXED) {
        MV1_D3D9_BindTextures(&g_stages, mesh, 0, specular);
        *bound = BOUND_FIXED;
    }
    kit_d3d9_state_reset_vertex_shader(0);
    kit_d3d9_state_reset_pixel_shader(0);
    SetIdentityWorld();
    if (!MV1_D3D9_BuildCpuVertices(list)) return;
    ForEachInstance(model, [&](const MV1Matrix3x4F* slot) {
        const bool scaled = SkinOnProcessor(mesh, list, instance, slot);
        if (IsToon(mesh)) MV1_D3D9_LightCpuVertices(list, scaled ? 1 : 0, nullptr);
        DrawFromCopy(list);
    });
}

// The toon outline of one list from system memory: copy positions pushed out along the copy's
// normals. A plain list's records are written once and drawn at each world matrix; a skinned list's
// copy holds the pose of the last instance its main pass skinned, so under pack draw each queued
// instance is skinned again for its own outline.
void DrawOutlineFromCopy(MV1Mesh* mesh, MV1TriListBase* list, MV1TriList* instance, float width, int* mode) {
    if (list->vertexType != MV1_VERTEX_TYPE_NORMAL) SetIdentityWorld();
    if (*mode != BOUND_FIXED) {
        MV1_D3D9_ApplyPlainStages(&g_stages, mesh, 0);
        *mode = BOUND_FIXED;
    }
    kit_d3d9_state_reset_vertex_shader(0);
    kit_d3d9_state_reset_pixel_shader(0);
    if (!MV1_D3D9_BuildCpuVertices(list) || !MV1_D3D9_BuildOutlinePositions(list)) return;
    const float* c = mesh->material->outlineColor;
    auto channel = [](float v) {
        const float x = v * 255.0f;
        return (unsigned int)(x <= 0.0f ? 0 : x >= 255.0f ? 255 : (int)x);
    };
    const unsigned int color = 0xFF000000u | channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
    auto writeRecords = [&] {
        for (int j = 0; j < list->vertexCount; ++j) {
            const KitVector* p = MV1_D3D9_CpuPosition(list, j);
            const KitVector* n = p + 1;
            float* out = MV1_D3D9_OutlineRecord(list, j);
            out[0] = p->x + width * n->x, out[1] = p->y + width * n->y, out[2] = p->z + width * n->z;
            std::memcpy(&out[3], &color, 4);
        }
        UnbindForSystemMemory(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    };
    auto draw = [list] {
        kit_d3d9_draw_indexed_primitive_up(D3DPT_TRIANGLELIST, 0, list->vertexCount, list->outlineIndexCount / 3,
                                           list->outlineIndices, D3DFMT_INDEX16, MV1_D3D9_OutlineRecord(list, 0), 16);
    };
    if (list->vertexType != MV1_VERTEX_TYPE_NORMAL) {
        ForEachInstance(mesh->frame->model, [&](const MV1Matrix3x4F* slot) {
            if (slot) SkinOnProcessor(mesh, list, instance, slot);
            writeRecords();
            draw();
        });
        return;
    }
    writeRecords();
    ForEachPlainWorld(mesh, [&](const MV1Matrix3x4F&, const KitMatrix& world) {
        kit_set_device_world_matrix(&world);
        g_worldIsIdentity = 0;
        draw();
    });
}

void OutlinePass(MV1Mesh* mesh, int triListIndex) {
    Model* model = mesh->frame->model;
    if (model->outlineOff || !IsToon(mesh)) return;
    const MV1Material* m = mesh->material;
    float w = m->outlineWidth;
    if (w > 1e-6f || m->outlineMinWidth > 1e-6f) {
        // Pixel rule: the width projected at the frame's origin along the camera's X axis.
        const MV1Matrix3x4F& world = mesh->frame->worldMatrix.f;
        const KitVectorD p = {world.m[0][3], world.m[1][3], world.m[2][3]};
        const KitMatrixD& view = kit_view_matrix_d;
        const KitVectorD q = {p.x + w * view.m[0][0], p.y + w * view.m[1][0], p.z + w * view.m[2][0]};
        const double d = std::fabs(kit_world_to_screen_d(q).x - kit_world_to_screen_d(p).x);
        const double minimum = m->outlineMinWidth < 1e-7f ? 1.125 : m->outlineMinWidth;
        if (minimum > d) w = d < 1e-8 ? w * 10000000.0f : (float)(w * (minimum / d));

        const int fog = kit_d3d9_lighting.fogOn && kit_d3d9_lighting.fogMode >= 1 && kit_d3d9_lighting.fogMode <= 3 ? kit_d3d9_lighting.fogMode : 0;
        const int outlineVs = MV1_D3D9_OutlineVertexIndex(fog);
        MV1_D3D9_ApplyOutline(&g_stages, mesh, w);
        int mode = BOUND_NONE;
        const MV1MeshBase* mb = mesh->base;
        for (int i = 0; i < mb->triListCount; ++i) {
            if (triListIndex != -1 && triListIndex != i) continue;
            MV1TriListBase* list = &mb->firstTriList[i];
            MV1TriList* instance = &model->triLists[list - model->base->triLists];
            if (list->outlineIndexCount == 0) continue;
            const int type = list->vertexType;
            const bool packed = model->base->packDraw != 0;
            MV1D3D9ShaderIndexSet outlineIx;
            outlineIx.vs = -1;
            if (type == MV1_VERTEX_TYPE_NORMAL && !packed) outlineIx.vs = outlineVs;
            else if (type == MV1_VERTEX_TYPE_SKIN_4 || type == MV1_VERTEX_TYPE_SKIN_8 || type == MV1_VERTEX_TYPE_NORMAL) {
                outlineIx.vs = outlineVs;
                MV1_D3D9_AddListShare(type == MV1_VERTEX_TYPE_SKIN_8 ? 2 : 1, &outlineIx);
            } else if (type != MV1_VERTEX_TYPE_SKIN_FREE) {
                continue;
            }
            const int vs = outlineIx.vs, pvs = outlineIx.pvs;
            if (vs >= 0 && HasDeviceBuffers(list) && MV1_D3D9_SelectShaders(vs, pvs, 0, 0)) {
                // The list's own bump digit, so that the program reads NORMAL0 where the vertices hold it.
                MV1_D3D9_SetVertexDeclaration(MV1_D3D9_ListBump(list), (vs / 320) % 3, 1);
                if (mode != BOUND_SHADER) {
                    const int white = MV1_D3D9_WhiteTexture();
                    g_stages.stageCount = 3;
                    g_stages.stages[0].texture = white > 0 ? white : 0;
                    g_stages.stages[0].texCoordIndex = 0;
                    kit_d3d9_state_set_texture_stages(&g_stages, 1, 1, 1);
                    kit_d3d9_state_reset_texture_coord_index();
                    mode = BOUND_SHADER;
                }
                DrawFromBuffers(mesh, list, instance, list->backEnd.outlineStartIndex, list->outlineIndexCount / 3);
            } else {
                DrawOutlineFromCopy(mesh, list, instance, w, &mode);
            }
        }
    }
    kit_d3d9_state_set_lighting(kit_light_state.lightingOn);
}

}  // namespace

int MV1_D3D9_PrepareModelStates(Model* model) {
    kit_d3d9_select_shader_constant_sets(5);
    kit_flush_all_pending_draws();
    kit_apply_lights();
    g_worldIsIdentity = 0;
    kit_d3d9_begin_scene();
    kit_d3d9_state_set_z_enable(model->depthTest);
    kit_d3d9_state_set_z_write(model->depthWrite);
    kit_d3d9_state_set_z_func(model->depthFunction);
    kit_d3d9_state_set_depth_bias(model->depthBias);
    kit_d3d9_state_set_shade_mode(D3DSHADE_GOURAUD);
    kit_apply_fog_state();
    for (int s = 0; s < MV1_MODEL_SAMPLERS; ++s) kit_d3d9_state_set_max_anisotropy(s, model->maxAnisotropy[s]);
    kit_d3d9_state_set_fill_mode(model->wireframe ? 2 : 3);
    kit_d3d9_model_state.ownDrawPrepared = 0;
    kit_d3d9_model_state.stateChanged = 1;
    const float premultiplied[4] = {model->premultipliedAlpha ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
    kit_d3d9_set_shader_constants(&kit_d3d9_shader_constants, KIT_D3D9_CONST_PS_FLOAT, 0, KIT_D3D9_PS_MULTIPLY_ALPHA, premultiplied, 1, 1);
    return 0;
}

void MV1_D3D9_RenderMesh(MV1Mesh* mesh, int triListIndex) {
    if (!mesh || !kit_d3d9_device_valid()) return;
    // A toon mesh before this one may have left the device's lighting off (its outline pass turns
    // it back on only when it runs); the shader choice of this mesh must see the kit's setting.
    if (kit_d3d9_lighting.deviceLighting != kit_light_state.lightingOn) kit_d3d9_state_set_lighting(kit_light_state.lightingOn);
    MV1_D3D9_ShaderIndices ix = MV1_D3D9_LightIndices;
    int specular = 0;
    if (!MV1_D3D9_ApplyMaterial(&ix.vs, &ix.ps, &ix.pvs, &ix.pps, &g_stages, mesh, &specular)) return;
    Model* model = mesh->frame->model;
    if (!model->meshPassOff) {
        int bound = BOUND_NONE;
        const MV1MeshBase* mb = mesh->base;
        for (int i = 0; i < mb->triListCount; ++i) {
            if (triListIndex != -1 && triListIndex != i) continue;
            MV1TriListBase* list = &mb->firstTriList[i];
            DrawMainPassList(mesh, list, &model->triLists[list - model->base->triLists], ix, &bound, specular);
        }
    }
    OutlinePass(mesh, triListIndex);
}
