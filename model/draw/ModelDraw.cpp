// The draw core: MV1RenderModel with its culling and mesh lists, the draw-state refresh down the
// frame tree, and the per-mesh semi-transparency decision. The back-end is reached only through
// the dispatch (MV1Platform*), so this file is the same for Direct3D 11, Direct3D 9 and the
// no-back-end road of the native tests.
#include "model/draw/ModelDraw.h"

#include "model/ModelMatrix.h"
#include "model/draw/ModelDispatch.h"
#include "platform/core/kit_graph.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_memory.h"
#include "platform/core/kit_view_cull.h"

int MV1SemiTransDrawMode = 0;

// ---- draw-state refresh -----------------------------------------------------------------------

namespace {

void MV1CopyScales(MV1DrawState* to, const MV1DrawState* from)
{
    for (int i = 0; i < 4; ++i) {
        to->diffuseScale[i] = from->diffuseScale[i];
        to->ambientScale[i] = from->ambientScale[i];
        to->specularScale[i] = from->specularScale[i];
        to->emissiveScale[i] = from->emissiveScale[i];
    }
}

// Combines the parent's effective state `p` with a node's own state into its effective state.
// With neither scaled, the effective scales are left as they were: the clear flag says they are
// not used.
void MV1Propagate(const MV1DrawState* p, const MV1DrawState* own, MV1DrawState* effective,
                  unsigned char* semiTransDecided)
{
    if (!p->colorScaleOn) {
        if (own->colorScaleOn) MV1CopyScales(effective, own);
        effective->colorScaleOn = own->colorScaleOn;
    } else if (!own->colorScaleOn) {
        MV1CopyScales(effective, p);
        effective->colorScaleOn = 1;
    } else {
        for (int i = 0; i < 4; ++i) {
            effective->diffuseScale[i] = p->diffuseScale[i] * own->diffuseScale[i];
            effective->ambientScale[i] = p->ambientScale[i] * own->ambientScale[i];
            effective->specularScale[i] = p->specularScale[i] * own->specularScale[i];
            effective->emissiveScale[i] = p->emissiveScale[i] * own->emissiveScale[i];
        }
        effective->colorScaleOn = 1;
    }
    effective->opacity = p->opacity * own->opacity;
    effective->visible = (own->visible && p->visible) ? 1 : 0;
    *semiTransDecided = 0;
}

void MV1PropagateIntoFrame(MV1Frame* frame)
{
    const MV1DrawState* p = frame->parent ? &frame->parent->effectiveDraw : &frame->model->draw;
    MV1Propagate(p, &frame->ownDraw, &frame->effectiveDraw, &frame->semiTransDecided);
}

void MV1PropagateIntoMesh(MV1Mesh* mesh)
{
    MV1Propagate(&mesh->frame->effectiveDraw, &mesh->ownDraw, &mesh->effectiveDraw, &mesh->semiTransDecided);
}

struct MV1RefreshEntry {
    MV1Frame* frame;
    bool followSiblings;
};

}  // namespace

void MV1RefreshDrawState(MV1Frame* frame, MV1Mesh* mesh)
{
    if (!frame) {
        if (!mesh) return;
        frame = mesh->frame;
    }
    if (!MV1ChangeLinkIsSet(&frame->drawChange)) {
        if (mesh) {
            MV1PropagateIntoMesh(mesh);
            MV1ClearChangeFlags(&mesh->drawChange);
        }
        return;
    }

    Model* model = frame->model;
    MV1RefreshEntry stack[MV1_MAX_FRAME_DEPTH + 1];
    int depth = 0;
    if (model->drawChangeWords[0] & 1u) {
        // The whole model was flagged: every top-level frame and its subtree.
        kit_memory_fill(model->drawChangeWords, 0, (size_t)model->drawChangeBytes);
        if (model->topFrameCount <= 0) return;
        stack[depth++] = MV1RefreshEntry{model->topFrames[0], true};
    } else {
        // Start at the highest stale ancestor: its parent's effective state is current.
        while (frame->parent && MV1ChangeLinkIsSet(&frame->parent->drawChange)) frame = frame->parent;
        MV1ClearChangeFlags(&frame->drawChange);
        stack[depth++] = MV1RefreshEntry{frame, false};
    }

    // Depth first, children before the next sibling, so the stack holds one entry per level. The
    // reader refuses trees deeper than the stack.
    while (depth > 0) {
        const MV1RefreshEntry entry = stack[--depth];
        MV1Frame* f = entry.frame;
        MV1PropagateIntoFrame(f);
        for (int i = 0; i < f->base->meshCount; ++i) MV1PropagateIntoMesh(&f->firstMesh[i]);
        if (entry.followSiblings && f->nextSibling && depth <= MV1_MAX_FRAME_DEPTH)
            stack[depth++] = MV1RefreshEntry{f->nextSibling, true};
        if (f->firstChild && depth <= MV1_MAX_FRAME_DEPTH) stack[depth++] = MV1RefreshEntry{f->firstChild, true};
    }
}

// ---- semi-transparency ------------------------------------------------------------------------

namespace {

// Whether a model texture draws with alpha: a user graph set on the instance wins, then the
// instance's own images, then a user graph of the base texture, then the base image.
bool MV1TextureSemiTransparent(const MV1Texture* texture)
{
    const MV1TextureBase* base = texture->base;
    if (texture->userGraphFlag) return texture->userGraphSemiTransparent != 0;
    if (texture->ownImages) return texture->ownSemiTransparent != 0;
    if (base->userGraphFlag) return base->userGraphSemiTransparent != 0;
    return base->semiTransparent != 0;
}

bool MV1MeshIsOpaque(const Model* model, const MV1Mesh* mesh)
{
    const MV1Material* material = mesh->material;
    const int blendMode = mesh->blendModeOverride != -1 ? mesh->blendModeOverride : material->blendMode;
    const int blendParam = mesh->blendParamOverride != -1 ? mesh->blendParamOverride : material->blendParam;
    if (blendMode != 1 || blendParam != 255) return false;
    if (mesh->base->useVertexDiffuse) {
        if (mesh->base->vertexColorsNotOpaque) return false;
    } else {
        if (material->diffuse[3] != 1.0f) return false;
        if (mesh->effectiveDraw.colorScaleOn && mesh->effectiveDraw.diffuseScale[3] != 1.0f) return false;
    }
    if (mesh->effectiveDraw.opacity != 1.0f) return false;
    if (material->diffuseLayerCount > 0) {
        const int index = material->diffuseLayers[0].texture;
        if (index >= 0 && index < model->base->textureCount && MV1TextureSemiTransparent(&model->textures[index]))
            return false;
    }
    return true;
}

int MV1DecideTransparency(const Model* model, MV1Mesh* mesh)
{
    if (MV1ChangeLinkIsSet(&mesh->drawChange)) MV1RefreshDrawState(nullptr, mesh);
    if (mesh->semiTransDecided) return mesh->semiTransparent;
    mesh->semiTransparent = MV1MeshIsOpaque(model, mesh) ? 0 : 1;
    mesh->semiTransDecided = 1;
    return mesh->semiTransparent;
}

}  // namespace

int MV1DecideMeshTransparency(HandleValue modelHandle, int meshIndex)
{
    Model* model = MV1GetModelRecord(modelHandle);
    if (!model || !model->base) return -1;
    if (meshIndex < 0 || meshIndex >= model->base->meshCount) return -1;
    return MV1DecideTransparency(model, &model->meshes[meshIndex]);
}

// ---- drawing ----------------------------------------------------------------------------------

namespace {

// Grows the sort buffer to three lists of `meshCount` meshes; false when that fails (the buffer is
// then gone, so the next draw allocates again).
bool MV1ReserveSortBuffer(int meshCount)
{
    if (meshCount <= MV1MeshSortCapacity) return true;
    kit_free(MV1MeshSortBuffer);
    MV1MeshSortBuffer = static_cast<MV1Mesh**>(KIT_ALLOC(sizeof(MV1Mesh*) * 3 * (size_t)meshCount));
    if (!MV1MeshSortBuffer) {
        MV1MeshSortCapacity = 0;
        return false;
    }
    MV1MeshSortCapacity = meshCount;
    return true;
}

// True when the frame's box, carried into the world by its matrix, lies wholly outside the view.
bool MV1FrameOutsideView(const MV1Frame* frame)
{
    const KitVector& a = frame->base->boxMin;
    const KitVector& b = frame->base->boxMax;
    const KitVector local[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
                                {a.x, b.y, b.z}, {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}};
    KitVector world[8];
    for (int i = 0; i < 8; ++i) MV1TransformPoint(&world[i], &local[i], &frame->worldMatrix);
    return kit_box_outside_view(world) == 1;
}

// Inserts `mesh` into `list` (of `count` entries) before the first mesh of a greater material
// index, so equal indices keep their arrival order.
void MV1InsertByMaterial(MV1Mesh** list, int count, MV1Mesh* mesh, const ModelBase* base)
{
    const ptrdiff_t material = mesh->base->material - base->materials;
    int at = count;
    for (int i = 0; i < count; ++i)
        if (list[i]->base->material - base->materials > material) {
            at = i;
            break;
        }
    for (int i = count; i > at; --i) list[i] = list[i - 1];
    list[at] = mesh;
}

void MV1UpdateMovieTextures(Model* model)
{
    for (int i = 0; i < model->base->textureCount; ++i) {
        const MV1Texture* texture = &model->textures[i];
        if (!texture->userGraphFlag) continue;
        const GraphRecord* graph = kit_get_graph_record(texture->userGraphHandle, 0);
        if (graph && graph->movieHandle != -1) kit_update_movie_frame(graph->movieHandle, 0);
    }
}

}  // namespace

int MV1RenderModel(Model* model)
{
    if (!MV1ModelSystemStarted()) return -1;
    ModelBase* base = model->base;

    MV1UpdateMovieTextures(model);

    // The back-end's model start draws a pending batch first, and that draw may grow the sort
    // buffer: drawn here, before the lists are taken from the buffer, it cannot move them.
    if (MV1PendingPackModel && MV1PendingPackModel != model) MV1FlushPendingPack();

    const int n = base->meshCount;
    if (!MV1ReserveSortBuffer(n)) return -1;
    // n, not the capacity, separates the lists.
    MV1Mesh** listA = MV1MeshSortBuffer;
    MV1Mesh** listB = MV1MeshSortBuffer + n;
    MV1Mesh** listC = MV1MeshSortBuffer + 2 * n;
    int countA = 0, countB = 0, countC = 0;

    if (base->shapeCount > 0) MV1PlatformUpdateShapes(model->header.handle);
    MV1PlatformBeginModel(model);

    const bool mayCull = !base->packDraw && !kit_shadow_map_drawing;
    for (int i = 0; i < base->frameCount; ++i) {
        MV1Frame* frame = &model->frames[i];
        const MV1FrameBase* frameBase = frame->base;
        if (frameBase->meshCount <= 0) continue;
        if (MV1ChangeLinkIsSet(&frame->drawChange)) MV1RefreshDrawState(frame, nullptr);
        if (!frame->effectiveDraw.visible) continue;
        if (mayCull && frameBase->noViewTest == 0 && MV1FrameOutsideView(frame)) continue;

        for (int k = 0; k < frameBase->meshCount; ++k) {
            MV1Mesh* mesh = &frame->firstMesh[k];
            if (MV1ChangeLinkIsSet(&mesh->drawChange)) MV1RefreshDrawState(nullptr, mesh);
            if (!mesh->effectiveDraw.visible) continue;
            if (base->sortMeshesByMaterial) {
                MV1InsertByMaterial(listA, countA++, mesh, base);
                continue;
            }
            if (!mesh->semiTransDecided) MV1DecideTransparency(model, mesh);
            if (!mesh->semiTransparent) listA[countA++] = mesh;
            else if (!mesh->base->maySemiTransparent) listB[countB++] = mesh;
            else listC[countC++] = mesh;
        }
    }

    const int mode = MV1SemiTransDrawMode;
    if (mode == 0 || mode == 2)
        for (int i = 0; i < countA; ++i) MV1PlatformRenderMesh(listA[i], -1);
    if (mode == 0 || mode == 1) {
        for (int i = 0; i < countB; ++i) MV1PlatformRenderMesh(listB[i], -1);
        for (int i = 0; i < countC; ++i) MV1PlatformRenderMesh(listC[i], -1);
    }

    MV1PlatformEndModel();
    model->packDrawCount = 0;
    return 0;
}
