// Direct3D 11 mesh drawing: the per-model states, then per mesh its material and textures and one
// DrawIndexed per triangle list and pass from the shared buffers, with the frame's world rows or the
// list's bone rows in the kit's constant buffers; free-bone-count lists are skinned on the processor
// first, pack draw puts several instances in one call, and toon materials get an outline pass.
#include "model/draw/d3d11/ModelD3D11.h"

#include <cmath>
#include <cstring>

#include "model/ModelMatrix.h"
#include "model/draw/ModelShaderCode.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_lights.h"
#include "platform/core/kit_math.h"
#include "platform/d3d11/kit_d3d11_model.h"
#include "platform/d3d11/kit_d3d11_state.h"
#include "platform/win32/kit_camera.h"
#include "platform/win32/kit_graphics.h"
#include "platform/win32/kit_model_hooks.h"

namespace {

void store_rows(float (*rows)[4], const MV1Matrix3x4F& m) {
    std::memcpy(rows, m.m, sizeof m.m);
}

// The three precision cases of a matrix: float as it is; double into a shadow map converted; double
// otherwise multiplied by the view (world first) so that the view can be the identity meanwhile.
void active_rows(float (*rows)[4], const MV1MatrixSlot* matrix, int shadow) {
    if (!kit_use_double_matrices) {
        store_rows(rows, matrix->f);
        return;
    }
    MV1Matrix3x4F f;
    if (shadow) {
        MV1Matrix3x4DToF(&f, &matrix->d);
    } else {
        MV1Matrix3x4D view, product;
        MV1Matrix4x4DToMatrix3x4D(&view, &kit_view_matrix_d);
        MV1MultiplyMatrix3x4D(&product, &matrix->d, &view);
        MV1Matrix3x4DToF(&f, &product);
    }
    store_rows(rows, f);
}

void identity_view(void) {
    KitMatrix identity;
    kit_matrix_identity(&identity);
    kit_d3d11_state_set_view_matrix(&identity);
}

void restore_view(int shadow) {
    if (kit_use_double_matrices && !shadow) kit_d3d11_state_set_view_matrix(kit_get_view_matrix());
}

// Vertex and index buffers of a list: the instance's shape buffer when it has one (then the draw's
// base vertex is 0), else the shared buffer at the list's base vertex.
int bind_buffers(const MV1TriListBase* list, const MV1TriList* instance) {
    const MV1_D3D11_SharedBuffer* b = static_cast<const MV1_D3D11_SharedBuffer*>(list->backEnd.sharedBuffer);
    kit_d3d11_state_set_index_buffer(b->indexBuffer, DXGI_FORMAT_R16_UINT);
    ID3D11Buffer* shape = static_cast<ID3D11Buffer*>(instance->backEndWords[1]);
    kit_d3d11_state_set_vertex_buffer(shape ? shape : b->vertexBuffer, b->vertexSize);
    return shape ? 0 : list->backEnd.startVertex;
}

// Pack draw: up to the list's instances per call, each instance's bone rows (or its copy of the
// frame's world matrix) at rows 3 (j x bone count + k).
void draw_packed(Model* model, MV1Frame* frame, const MV1TriListBase* list, int indexCount, int startIndex, int baseVertex) {
    const ModelBase* base = model->base;
    const int perInstance = base->packDrawMatricesPerInstance;
    const int skinCount = base->skinBoneCount;
    const int frameIndex = (int)(frame - model->frames);
    const int limit = list->packDrawInstanceLimit > 0 ? list->packDrawInstanceLimit : 1;
    const bool plain = list->vertexType == MV1_VERTEX_TYPE_NORMAL;
    float (*rows)[4] = kit_d3d11_skinning_constants.data.rows;
    int done = 0;
    for (int remaining = model->packDrawCount; remaining > 0;) {
        const int n = remaining < limit ? remaining : limit;
        for (int j = 0; j < n; ++j) {
            const MV1Matrix3x4F* block = model->packDrawMatrices + (size_t)(done + j) * perInstance;
            if (plain) {
                if (3 * j + 2 < 162) store_rows(&rows[3 * j], block[skinCount + frameIndex]);
            } else {
                for (int k = 0; k < list->boneCount; ++k) {
                    const int row = 3 * (j * list->boneCount + k);
                    if (row + 2 >= 162) break;
                    const MV1SkinBone* bone = frame->base->boneRefs[list->boneSlots[k]];
                    store_rows(&rows[row], block[bone - base->skinBones]);
                }
            }
        }
        kit_d3d11_skinning_constants.dirty = 1;
        kit_d3d11_apply_state();
        kit_d3d11_draw_indexed(n * indexCount, startIndex, baseVertex);
        done += n;
        remaining -= n;
    }
}

// One list of one pass: its rows, then the draw of `indexCount` indices from `startIndex`.
void draw_list(MV1Mesh* mesh, MV1TriList* instance, int outline, int shadow) {
    MV1TriListBase* list = instance->base;
    MV1Frame* frame = mesh->frame;
    Model* model = frame->model;
    if (!MV1_D3D11_ShaderSetup(mesh, list->vertexType, outline)) return;
    const int baseVertex = bind_buffers(list, instance);
    const int indexCount = outline ? list->outlineIndexCount : list->indexCount;
    const int startIndex = outline ? list->backEnd.outlineStartIndex : list->backEnd.startIndex;
    if (list->vertexType == MV1_VERTEX_TYPE_SKIN_FREE) {
        KitMatrix identity;
        kit_matrix_identity(&identity);
        kit_d3d11_state_set_world_matrix(&identity);
        if (!list->backEnd.skinnedThisDraw) MV1_D3D11_CpuSkinTriList(frame->base, list, frame, instance);
        kit_d3d11_apply_state();
        kit_d3d11_draw_indexed(indexCount, startIndex, baseVertex);
        return;
    }
    if (model->base->packDraw) {
        draw_packed(model, frame, list, indexCount, startIndex, baseVertex);
        return;
    }
    if (list->vertexType == MV1_VERTEX_TYPE_NORMAL) MV1_D3D11_LoadWorldRows(&frame->worldMatrix, shadow);
    else MV1_D3D11_LoadBoneRows(frame, list, shadow);
    kit_d3d11_apply_state();
    kit_d3d11_draw_indexed(indexCount, startIndex, baseVertex);
    restore_view(shadow);
}

// The outline width in model units: widened so that it covers at least the minimum width in pixels
// (1.125 when none is set), measured along the camera's X axis at the frame's position.
float outline_width(const MV1Mesh* mesh) {
    const MV1Material* m = mesh->material;
    float w = m->outlineWidth;
    const MV1MatrixSlot& world = mesh->frame->worldMatrix;
    KitVectorD p;
    if (kit_use_double_matrices) p = KitVectorD{world.d.m[0][3], world.d.m[1][3], world.d.m[2][3]};
    else p = KitVectorD{world.f.m[0][3], world.f.m[1][3], world.f.m[2][3]};
    const KitVectorD axis = {kit_view_matrix_d.m[0][0], kit_view_matrix_d.m[1][0], kit_view_matrix_d.m[2][0]};
    const KitVectorD q = {p.x + w * axis.x, p.y + w * axis.y, p.z + w * axis.z};
    const double d = std::fabs(kit_world_to_screen_d(q).x - kit_world_to_screen_d(p).x);
    const double minimum = m->outlineMinWidth < 1e-7f ? 1.125 : m->outlineMinWidth;
    if (d < minimum) w = d < 1e-8 ? w * 1e7f : (float)(w * (minimum / d));
    return w;
}

}  // namespace

void MV1_D3D11_LoadWorldRows(const MV1MatrixSlot* matrix, int shadow) {
    active_rows(kit_d3d11_base_vertex_constants.data.world, matrix, shadow);
    kit_d3d11_base_vertex_constants.dirty = 1;
    if (kit_use_double_matrices && !shadow) identity_view();
}

void MV1_D3D11_LoadBoneRows(MV1Frame* frame, const MV1TriListBase* list, int shadow) {
    float (*rows)[4] = kit_d3d11_skinning_constants.data.rows;
    const int count = list->boneCount < MV1_MAX_TRILIST_BONES ? list->boneCount : MV1_MAX_TRILIST_BONES;
    for (int k = 0; k < count; ++k) active_rows(&rows[3 * k], frame->skinBoneMatrices[list->boneSlots[k]], shadow);
    kit_d3d11_skinning_constants.dirty = 1;
    if (kit_use_double_matrices && !shadow) identity_view();
}

int MV1_D3D11_PrepareModelStates(Model* model) {
    kit_flush_all_pending_draws();
    kit_apply_lights();
    kit_d3d11_state_set_depth_enable(model->depthTest);
    kit_d3d11_state_set_depth_write(model->depthWrite);
    kit_d3d11_state_set_depth_func(model->depthFunction);
    kit_d3d11_state_set_depth_bias(model->depthBias);
    kit_apply_fog_state();
    for (int s = 0; s < MV1_MODEL_SAMPLERS; ++s) kit_d3d11_state_set_max_anisotropy(s, model->maxAnisotropy[s]);
    kit_d3d11_state_set_fill_mode(model->wireframe ? 2 : 3);
    kit_d3d11_state_set_multiply_alpha(model->premultipliedAlpha);
    // The kit's own drawing binds its states again through the dirty bits of its next draw.
    return 0;
}

void MV1_D3D11_RenderMesh(MV1Mesh* mesh, int triListIndex) {
    if (!kit_graphics_device_valid()) return;
    Model* model = mesh->frame->model;
    const int shadow = kit_use_double_matrices && kit_shadow_maps_in_use() ? 1 : 0;
    kit_d3d11_state_set_topology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    if (!MV1_D3D11_ApplyMaterial(mesh)) return;
    MV1_D3D11_BindTextures(mesh);
    const MV1MeshBase* base = mesh->base;
    for (int i = 0; i < base->triListCount; ++i) base->firstTriList[i].backEnd.skinnedThisDraw = 0;

    // A list without a shared buffer (its base's buffers could not be built) is not drawn.
    auto drawable = [&](int i) {
        return (triListIndex < 0 || triListIndex == i) && mesh->firstTriList[i].base->backEnd.sharedBuffer != nullptr;
    };
    if (!model->meshPassOff) {
        for (int i = 0; i < base->triListCount; ++i) {
            if (drawable(i)) draw_list(mesh, &mesh->firstTriList[i], 0, shadow);
        }
    }
    const MV1Material* m = mesh->material;
    const int type = m->base->type;
    if (model->outlineOff || (type != 1 && type != 2) || (m->outlineWidth <= 1e-6f && m->outlineMinWidth <= 1e-6f)) return;
    MV1_D3D11_ApplyOutline(mesh, outline_width(mesh));
    ID3D11ShaderResourceView* white = MV1_D3D11_ViewOfWhiteTexture();
    kit_d3d11_state_set_ps_resources(0, 1, &white);
    for (int i = 0; i < base->triListCount; ++i) {
        if (drawable(i) && mesh->firstTriList[i].base->outlineIndexCount > 0) draw_list(mesh, &mesh->firstTriList[i], 1, shadow);
    }
}

int MV1_D3D11_RestoreWorldMatrix(void) {
    // The kit's own world matrix is the identity: nothing of the kit draws with another.
    KitMatrix identity;
    kit_matrix_identity(&identity);
    kit_d3d11_state_set_world_matrix(&identity);
    return 0;
}
