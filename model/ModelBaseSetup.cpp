// Set-up of a freshly read ModelBase: what the file does not store but drawing, posing and
// instances need. The local matrix of every frame, the may-be-semi-transparent flag of every mesh,
// the pack-draw limits, the drawable vertices of every triangle list (in the layout of its vertex
// type) and the toon-outline index lists. None of these steps can fail; they trust the records,
// which the reader has checked.
#include <cstring>

#include "model/ModelReader.h"
#include "model/draw/ModelDispatch.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_math.h"

// ---- frame local matrices ---------------------------------------------------------------------

static bool MV1IsNonZero(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return (bits & 0x7fffffffu) != 0;  // -0.0 counts as zero
}

static bool MV1ScaleIsNotOne(float s)
{
    return s < 0.9999999f || s > 1.0000001f;  // a NaN compares false: unscaled
}

void MV1ComputeBaseFrameMatrices(ModelBase* base)
{
    for (int i = 0; i < base->frameCount; ++i) {
        MV1FrameBase* f = &base->frames[i];
        f->scaleNotOne = MV1ScaleIsNotOne(f->scale.x) || MV1ScaleIsNotOne(f->scale.y) || MV1ScaleIsNotOne(f->scale.z);
        const bool rotated = MV1IsNonZero(f->rotation.x) || MV1IsNonZero(f->rotation.y) || MV1IsNonZero(f->rotation.z);
        const bool translated =
            MV1IsNonZero(f->translation.x) || MV1IsNonZero(f->translation.y) || MV1IsNonZero(f->translation.z);

        KitMatrix k;
        if ((f->flags & (4 | 8)) || rotated || f->scaleNotOne) {
            f->localMatrixKind = 2;
            MV1MakeFrameLocalMatrix((f->flags & 4) ? &f->preRotation : nullptr, &f->rotation,
                                    (f->flags & 8) ? &f->postRotation : nullptr, &f->scale, &f->translation, nullptr, &k,
                                    f->rotationOrder);
        } else if (translated) {
            f->localMatrixKind = 1;
            kit_matrix_translation(&k, f->translation.x, f->translation.y, f->translation.z);
        } else {
            f->localMatrixKind = 0;
            kit_matrix_identity(&k);
        }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) f->localMatrix.m[r][c] = k.m[c][r];
    }
}

// ---- mesh transparency ------------------------------------------------------------------------

void MV1ClassifyBaseMeshTransparency(ModelBase* base)
{
    for (int i = 0; i < base->meshCount; ++i) {
        MV1MeshBase* mesh = &base->meshes[i];
        const MV1MaterialBase* material = mesh->material;
        mesh->maySemiTransparent = 1;
        if (material->blendMode != 1 || material->blendParam != 255) continue;
        const bool colorOpaque =
            mesh->useVertexDiffuse ? mesh->vertexColorsNotOpaque == 0 : material->diffuse[3] == 1.0f;
        if (!colorOpaque) continue;
        if (material->diffuseLayerCount > 0) {
            int texture = material->diffuseLayers[0].texture;
            if (texture >= 0 && base->textures[texture].semiTransparent) continue;
        }
        mesh->maySemiTransparent = 0;
    }
}

// ---- pack-draw limits -------------------------------------------------------------------------

void MV1ComputePackDrawLimits(ModelBase* base)
{
    bool possible = base->triListCount > 0 && kit_shaders_available != 0 && base->shapeCount == 0;
    for (int i = 0; possible && i < base->triListCount; ++i)
        if (base->triLists[i].vertexType == MV1_VERTEX_TYPE_SKIN_FREE) possible = false;
    if (!possible) {
        base->packDraw = 0;
        return;
    }

    base->packDrawMaxVertices = base->packDrawMaxIndices = base->packDrawMaxMatrices = 0;
    base->packDrawMinVertices = base->packDrawMinIndices = base->packDrawMinMatrices = 0x7fffffff;
    for (int i = 0; i < base->triListCount; ++i) {
        const MV1TriListBase* t = &base->triLists[i];
        const int matrices = t->vertexType == MV1_VERTEX_TYPE_NORMAL ? 1 : t->boneCount;
        const int indices = t->indexCount + t->outlineIndexCount;
        // A list that draws nothing (or names no matrix) takes no part in the limits.
        if (t->vertexCount == 0 || indices == 0 || matrices == 0) continue;
        if (matrices > base->packDrawMaxMatrices) base->packDrawMaxMatrices = matrices;
        if (matrices < base->packDrawMinMatrices) base->packDrawMinMatrices = matrices;
        if (indices > base->packDrawMaxIndices) base->packDrawMaxIndices = indices;
        if (indices < base->packDrawMinIndices) base->packDrawMinIndices = indices;
        if (t->vertexCount > base->packDrawMaxVertices) base->packDrawMaxVertices = t->vertexCount;
        if (t->vertexCount < base->packDrawMinVertices) base->packDrawMinVertices = t->vertexCount;
    }
    if (base->packDrawMaxVertices && base->packDrawMaxIndices && base->packDrawMaxMatrices) {
        MV1PlatformComputePackLimits(base);
        base->packDrawMatricesPerInstance = base->skinBoneCount + base->frameCount;
    } else {
        base->packDraw = 0;
    }
}

// ---- triangle-list vertices -------------------------------------------------------------------

static void MV1PutFloats(unsigned char* at, const float* values, int count)
{
    std::memcpy(at, values, (size_t)count * 4);
}

// The index of the first of the list's bone slots equal to `slot` (0 when none is).
static unsigned char MV1ListBoneIndex(const MV1TriListBase* list, int slot)
{
    for (int s = 0; s < list->boneCount; ++s)
        if (list->boneSlots[s] == slot) return (unsigned char)s;
    return 0;
}

int MV1SetupTriangleListVertices(MV1TriListBase* list)
{
    const MV1MeshBase* mesh = list->mesh;
    const MV1FrameBase* frame = mesh->frame;
    unsigned char* out = MV1TriListVertices(list);
    for (int i = 0; i < list->vertexCount; ++i, out += list->vertexSize) {
        const MV1MeshVertex* mv = reinterpret_cast<const MV1MeshVertex*>(
            reinterpret_cast<const unsigned char*>(mesh->vertices) + (size_t)list->vertexMap[i] * mesh->vertexSize);
        const unsigned char* record = frame->positions + (size_t)mv->positionIndex * frame->positionStride;
        const KitVector* p = reinterpret_cast<const KitVector*>(record);
        const MV1PositionWeight* pairs = reinterpret_cast<const MV1PositionWeight*>(record + 12);
        const KitVector* n = &frame->normals[mv->normalIndex].normal;
        const float position[4] = {p->x, p->y, p->z, 1.0f};
        const float normal[4] = {n->x, n->y, n->z, 0.0f};

        switch (list->vertexType) {
        case MV1_VERTEX_TYPE_NORMAL:
            MV1PutFloats(out, position, 4);
            MV1PutFloats(out + 16, normal, 4);
            break;
        case MV1_VERTEX_TYPE_SKIN_4:
        case MV1_VERTEX_TYPE_SKIN_8: {
            const int limit = list->vertexType == MV1_VERTEX_TYPE_SKIN_4 ? 4 : 8;
            float weights[8] = {};
            unsigned char slots[8] = {};
            for (int j = 0; j < limit && j < frame->maxWeights && pairs[j].boneSlot != -1; ++j) {
                weights[j] = pairs[j].weight;
                slots[j] = MV1ListBoneIndex(list, pairs[j].boneSlot);
            }
            if (limit == 4) {
                MV1PutFloats(out, weights, 4);
                MV1PutFloats(out + 16, position, 4);
                MV1PutFloats(out + 32, normal, 3);
                std::memcpy(out + 44, slots, 4);
            } else {
                MV1PutFloats(out, weights, 8);
                MV1PutFloats(out + 32, normal, 3);
                std::memcpy(out + 44, slots, 4);
                MV1PutFloats(out + 48, position, 3);
                std::memcpy(out + 60, slots + 4, 4);
            }
            break;
        }
        case MV1_VERTEX_TYPE_SKIN_FREE: {
            MV1PutFloats(out, position, 4);
            MV1PutFloats(out + 16, normal, 4);
            MV1PositionWeight* dst = reinterpret_cast<MV1PositionWeight*>(out + 32);
            // A position holds only the frame's maximum weights, so copying stops there too.
            int j = 0;
            for (; j < list->maxBonesPerVertex && j < frame->maxWeights && pairs[j].boneSlot != -1; ++j) dst[j] = pairs[j];
            for (; j < list->maxBonesPerVertex; ++j) {
                dst[j].boneSlot = -1;
                dst[j].weight = 0.0f;
            }
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

// ---- toon-outline index lists -----------------------------------------------------------------

void MV1BuildOutlineIndexList(MV1TriListBase* list)
{
    list->outlineIndexCount = 0;
    if (list->indexCount == 0) return;
    const MV1MeshBase* mesh = list->mesh;
    auto factor = [&](unsigned short index) {
        const MV1MeshVertex* mv = reinterpret_cast<const MV1MeshVertex*>(
            reinterpret_cast<const unsigned char*>(mesh->vertices) + (size_t)list->vertexMap[index] * mesh->vertexSize);
        return mv->outlineFactor;
    };
    int count = 0;
    for (int k = 0; k + 2 < list->indexCount; k += 3) {
        const unsigned short* tri = &list->indices[k];
        if (factor(tri[0]) < 1e-4f || factor(tri[1]) < 1e-4f || factor(tri[2]) < 1e-4f) continue;
        list->outlineIndices[count++] = tri[0];
        list->outlineIndices[count++] = tri[1];
        list->outlineIndices[count++] = tri[2];
    }
    list->outlineIndexCount = (unsigned short)count;
}

// ---- what follows from the geometry -----------------------------------------------------------

// Counts taken from the data: triangles and list vertices per frame and model, positions per
// model, and the totals that size an instance's shape work.
static void MV1ComputeDerivedCounts(ModelBase* mb)
{
    mb->derivedPolygonTotal = mb->derivedVertexTotal = mb->derivedPositionTotal = 0;
    mb->shapeMeshVertexTotal = mb->shapeFreeBoneBytes = 0;
    for (int& total : mb->shapeTriListVertexTotal) total = 0;
    for (int fi = 0; fi < mb->frameCount; ++fi) {
        MV1FrameBase* f = &mb->frames[fi];
        f->derivedPolygonCount = f->derivedVertexCount = 0;
        for (int mi = 0; mi < f->meshCount; ++mi) {
            const MV1MeshBase* m = &f->firstMesh[mi];
            for (int j = 0; j < m->triListCount; ++j) {
                f->derivedPolygonCount += m->firstTriList[j].indexCount / 3;
                f->derivedVertexCount += m->firstTriList[j].vertexCount;
            }
        }
        mb->derivedPolygonTotal += f->derivedPolygonCount;
        mb->derivedVertexTotal += f->derivedVertexCount;
        mb->derivedPositionTotal += f->positionCount;
    }
    for (int i = 0; i < mb->meshCount; ++i) {
        const MV1MeshBase* m = &mb->meshes[i];
        if (!m->hasShapes) continue;
        mb->shapeMeshVertexTotal += m->vertexCount;
        for (int j = 0; j < m->triListCount; ++j) {
            const MV1TriListBase* t = &m->firstTriList[j];
            if (t->vertexType == MV1_VERTEX_TYPE_SKIN_FREE) mb->shapeFreeBoneBytes += t->vertexCount * t->vertexSize;
            else mb->shapeTriListVertexTotal[t->vertexType] += t->vertexCount;
        }
    }
}

void MV1SetupBaseGeometry(ModelBase* base)
{
    MV1ComputeDerivedCounts(base);
    // The outline lists name list vertices as they were; they are built again below, after the
    // limits, which (as when reading) count no outline indices.
    for (int i = 0; i < base->triListCount; ++i) base->triLists[i].outlineIndexCount = 0;
    if (base->packDraw) MV1ComputePackDrawLimits(base);
    for (int i = 0; i < base->triListCount; ++i) {
        MV1SetupTriangleListVertices(&base->triLists[i]);
        MV1BuildOutlineIndexList(&base->triLists[i]);
    }
}

int MV1ReworkBaseFrames(HandleValue baseHandle, int async, bool (*rework)(MV1FrameBase* frame, void* context),
                        void* context)
{
    ModelBase* base = MV1GetModelBaseRecord(baseHandle);
    if (!base) return -1;
    // An instance's work areas (reference meshes, shape work, pack-draw matrices) were sized from
    // the base's counts when it was made; a rework would change the counts under them.
    if (base->instanceCount > 0) {
        kit_log_printf("MV1 base rework Error : refused, the model base already has instances\n");
        return -1;
    }
    MV1PlatformReleaseBaseBuffers(baseHandle);
    bool reworked = true;
    for (int f = 0; f < base->frameCount && reworked; ++f) {
        if (base->frames[f].meshCount > 0) reworked = rework(&base->frames[f], context);
    }
    // The frames reworked so far changed their lists, so what follows from them is set up again,
    // after a failure too; the device buffers then stay released.
    MV1SetupBaseGeometry(base);
    if (!reworked) return -1;
    MV1PlatformBuildBaseBuffers(baseHandle, async);
    return 0;
}
