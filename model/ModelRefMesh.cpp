// Reference meshes: building, filling, posing with the same skinning as drawing, bounds and
// release. A mesh keeps one fixed order (frames, then meshes, then triangle lists, then faces or
// vertices), so posing rewrites only the vertex array in place and the polygons stay as built.
// Meshes are sized from the counts the reader derives from the data, never from the file's copies,
// and every allocation starts zeroed so that fields a variant does not write read as 0.
#include "model/ModelRefMesh.h"

#include <cmath>
#include <cstring>

#include "model/ModelAnim.h"
#include "model/ModelCpuSkin.h"
#include "model/ModelInstance.h"
#include "model/ModelVectorLanes.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_memory.h"

namespace {

// The corner of an empty mesh's box on every axis.
const float kEmptyBoxCorner = -1e13f;

// ---- matrices in the active precision ------------------------------------------------------------

inline void MV1StartBlend(MV1MatrixSlot* blend, const MV1MatrixSlot* bone, float weight)
{
    // The first weighted bone starts a blend, with each of the twelve entries scaled by its
    // weight. When the double-matrix flag is set, MV1ScaleMatrix3x4 does this on the slot.
    // Otherwise it is done here on the float member, so the blend stays in the same precision as
    // the bones.
    if (kit_use_double_matrices) {
        MV1ScaleMatrix3x4(blend, bone, weight);
        return;
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) blend->f.m[r][c] = bone->f.m[r][c] * weight;
}

// Adds one more weighted bone onto a blend begun by MV1StartBlend, entry by entry. A blend is
// therefore the plain sum of weight times matrix over its bones. Nothing here rescales the
// weights, so a set that does not sum to 1 scales the posed point.
inline void MV1AddToBlend(MV1MatrixSlot* blend, const MV1MatrixSlot* bone, float weight)
{
    if (kit_use_double_matrices) {
        MV1AddScaledMatrix3x4D(&blend->d, &bone->d, weight);
        return;
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) blend->f.m[r][c] += bone->f.m[r][c] * weight;
}

// A full affine transform: row r of the 3x4 matrix times (x, y, z, 1). The translation column
// m[r][3] is added once, so the point (0, 0, 0) lands exactly on the matrix's translation.
inline void MV1PosePoint(KitVector* out, const KitVector& in, const MV1MatrixSlot* matrix)
{
    if (kit_use_double_matrices) {
        MV1TransformPoint(out, &in, matrix);
        return;
    }
    const MV1Matrix3x4F& m = matrix->f;
    out->x = m.m[0][0] * in.x + m.m[0][1] * in.y + m.m[0][2] * in.z + m.m[0][3];
    out->y = m.m[1][0] * in.x + m.m[1][1] * in.y + m.m[1][2] * in.z + m.m[1][3];
    out->z = m.m[2][0] * in.x + m.m[2][1] * in.y + m.m[2][2] * in.z + m.m[2][3];
}

// The 3x3 part only, without translation; the result is not normalised.
inline void MV1PoseDirection(KitVector* out, const KitVector& in, const MV1MatrixSlot* matrix)
{
    // In double precision the products and sums are done in double and only the finished
    // components are narrowed to float.
    if (kit_use_double_matrices) {
        const MV1Matrix3x4D& m = matrix->d;
        out->x = (float)(m.m[0][0] * in.x + m.m[0][1] * in.y + m.m[0][2] * in.z);
        out->y = (float)(m.m[1][0] * in.x + m.m[1][1] * in.y + m.m[1][2] * in.z);
        out->z = (float)(m.m[2][0] * in.x + m.m[2][1] * in.y + m.m[2][2] * in.z);
        return;
    }
    const MV1Matrix3x4F& m = matrix->f;
    out->x = m.m[0][0] * in.x + m.m[0][1] * in.y + m.m[0][2] * in.z;
    out->y = m.m[1][0] * in.x + m.m[1][1] * in.y + m.m[1][2] * in.z;
    out->z = m.m[2][0] * in.x + m.m[2][1] * in.y + m.m[2][2] * in.z;
}

// The skin matrix of one of the frame's bone references, or null for a number the frame lacks
// (the reader refuses those; this keeps a stray one from reading outside the run).
inline const MV1MatrixSlot* MV1FrameBone(const MV1Frame* frame, int ref)
{
    // A frame with no skin matrix table yields null for every reference, and callers treat null as
    // a bone that contributes nothing.
    if (ref < 0 || ref >= frame->base->boneRefCount || !frame->skinBoneMatrices) return nullptr;
    return frame->skinBoneMatrices[ref];
}

// ---- vertex layouts -----------------------------------------------------------------------------

// Byte offsets of the position and the normal in a list vertex of each type.
inline size_t MV1PositionOffset(int vertexType)
{
    // Skin-4 and skin-8 vertices start with their weights (4 or 8 floats from offset 0), so the
    // position follows them at 16 or 48. Every other type, the free-weight one included, starts
    // with its position at offset 0.
    return vertexType == MV1_VERTEX_TYPE_SKIN_4 ? 16 : vertexType == MV1_VERTEX_TYPE_SKIN_8 ? 48 : 0;
}

inline size_t MV1NormalOffset(int vertexType)
{
    // For both skinned types the normal sits at 32. For skin-8 it lies between the weights and the
    // position, with the bone slots in the gaps at 44 and 60.
    return vertexType == MV1_VERTEX_TYPE_SKIN_4 || vertexType == MV1_VERTEX_TYPE_SKIN_8 ? 32 : 16;
}

inline KitVector MV1ReadVector(const unsigned char* at)
{
    KitVector v;
    // memcpy reads the vector's bytes wherever they sit in a packed record, with no alignment
    // demand on the source.
    std::memcpy(&v, at, sizeof v);
    return v;
}

// ---- posing one list vertex ----------------------------------------------------------------------

// The matrix of a 4- or 8-bone vertex: slot 0 alone when its weight is exactly 1, else the blend of
// every non-zero weight. Slots index the list's bone table, whose entries are bone references.
const MV1MatrixSlot* MV1SlotsMatrix(const MV1Frame* frame, const MV1TriListBase* list, const float* weights,
                                    const unsigned char* slots, int count, MV1MatrixSlot* blend)
{
    // Two lookups per slot: the vertex's slot byte picks an entry of the list's bone table, and
    // that entry is a frame bone reference. A slot at or past the list's bone count gives null
    // rather than reading past the table.
    auto bone = [&](int j) -> const MV1MatrixSlot* {
        if (slots[j] >= list->boneCount) return nullptr;
        return MV1FrameBone(frame, list->boneSlots[slots[j]]);
    };
    const MV1MatrixSlot* first = bone(0);
    // When the first weight is exactly 1, the bone's own matrix is returned and the other weights
    // are never read. The returned pointer then points into the frame's data, not into blend.
    if (weights[0] == 1.0f && first) return first;
    // With the first bone missing, the blend starts from zeros, so only the remaining bones add
    // into it. If every bone is missing, the result is the zero matrix and the vertex poses to (0,
    // 0, 0).
    if (first) MV1StartBlend(blend, first, weights[0]);
    else std::memset(blend, 0, sizeof *blend);
    for (int j = 1; j < count; ++j) {
        // Zero weights are skipped rather than ending the loop, so a later non-zero weight still
        // counts. A missing bone is skipped too, leaving a partial sum.
        if (weights[j] == 0.0f) continue;
        const MV1MatrixSlot* m = bone(j);
        if (m) MV1AddToBlend(blend, m, weights[j]);
    }
    return blend;
}

#ifdef MV1_VECTOR_LANES
// ---- positions-only posing, four lanes at a time -------------------------------------------------
//
// A float 3x4 matrix kept as its four columns, each (row 0, row 1, row 2, 0). Blending and the
// point product then take one vector operation per column, and every lane performs exactly the
// scalar operations in their order (products, then sums left to right, no fused steps), so the
// posed positions are the same to the bit as the scalar ones.
struct MV1Columns {
    // Columns 0 to 2 multiply x, y and z. Column 3 is the translation that is added last.
    __m128 c[4];
};

// Frames with more bone references than this pose through the scalar path.
const int kMaxColumnBones = 256;

inline MV1Columns MV1ColumnsOf(const MV1Matrix3x4F& m)
{
    MV1Columns out;
    // _mm_set_ps takes the highest lane first, so lane 0 holds row 0, lane 2 holds row 2 and lane
    // 3 is 0.
    for (int c = 0; c < 4; ++c) out.c[c] = _mm_set_ps(0.0f, m.m[2][c], m.m[1][c], m.m[0][c]);
    return out;
}

inline __m128 MV1PoseColumns(const KitVector& in, const MV1Columns& m)
{
    // Lane r computes ((m[r][0]*x + m[r][1]*y) + m[r][2]*z) + m[r][3]. That is the same grouping
    // as the scalar expression in MV1PosePoint, evaluated left to right.
    __m128 r = _mm_mul_ps(m.c[0], _mm_set1_ps(in.x));
    r = _mm_add_ps(r, _mm_mul_ps(m.c[1], _mm_set1_ps(in.y)));
    r = _mm_add_ps(r, _mm_mul_ps(m.c[2], _mm_set1_ps(in.z)));
    return _mm_add_ps(r, m.c[3]);
}

// The positions of one frame in the current pose, by the rules of the scalar loop in
// MV1TransformRefMeshFrame, widening lo and hi by each (NaNs leave them alone). False (nothing
// written) when the frame has too many bone references.
bool MV1PosePositionsByColumns(const MV1Frame* frame, MV1RefVertex* out, __m128* lo, __m128* hi)
{
    const MV1FrameBase* fb = frame->base;
    // Without a skin table, bones is 0, so every slot check below fails and each vertex uses the
    // world matrix.
    const int bones = frame->skinBoneMatrices ? fb->boneRefCount : 0;
    if (bones > kMaxColumnBones) return false;
    // The table lives on the stack: 256 entries of four 16-byte columns, 16 KiB at most.
    MV1Columns boneColumns[kMaxColumnBones];
    for (int b = 0; b < bones; ++b) {
        // A null bone entry sends the whole frame back to the scalar path. Because nothing has
        // been written to out yet, the caller can pose the frame again from scratch.
        if (!frame->skinBoneMatrices[b]) return false;
        boneColumns[b] = MV1ColumnsOf(frame->skinBoneMatrices[b]->f);
    }
    const MV1Columns world = MV1ColumnsOf(frame->worldMatrix.f);

    const size_t stride = (size_t)fb->positionStride;
    // A record is a 12-byte position followed by 8-byte bone and weight pairs. A stride of 12
    // gives 0 slots (plain positions), 20 gives 1, and 36 gives 3.
    const int weightSlots = (fb->positionStride - 12) / 8;
    const unsigned char* record = fb->positions;
    const int count = fb->positionCount;
    __m128 low = *lo, high = *hi;
    // Unskinned positions all take the frame's world matrix.
    if (weightSlots <= 0) {
        for (int i = 0; i < count; ++i, record += stride, ++out) {
            KitVector position;
            std::memcpy(&position, record, sizeof position);
            const __m128 posed = MV1PoseColumns(position, world);
            MV1StoreVector(&out->position, posed);
            // minps and maxps return their second operand when either lane is a NaN, so a NaN
            // position leaves the running box unchanged.
            low = _mm_min_ps(posed, low);
            high = _mm_max_ps(posed, high);
        }
        *lo = low;
        *hi = high;
        return true;
    }

    MV1Columns blend;
    for (int i = 0; i < count; ++i, record += stride, ++out) {
        // The position and, in lane 3, the first bone (records with weight slots are at least 20
        // bytes long); only lanes 0 to 2 are used.
        const __m128 position = _mm_loadu_ps(reinterpret_cast<const float*>(record));
        // The first pair sits right after the position.
        MV1PositionWeight pair;
        std::memcpy(&pair, record + 12, sizeof pair);
        // A first slot outside the bone table leaves the vertex on the world matrix, whatever the
        // later pairs hold.
        const MV1Columns* matrix = &world;
        if (pair.boneSlot >= 0 && pair.boneSlot < bones) {
            const MV1Columns& first = boneColumns[pair.boneSlot];
            // A weight of exactly 1 takes the bone's columns as they are, and the rest of the
            // pairs are not read.
            if (pair.weight == 1.0f) {
                matrix = &first;
            } else {
                const __m128 w = _mm_set1_ps(pair.weight);
                for (int c = 0; c < 4; ++c) blend.c[c] = _mm_mul_ps(first.c[c], w);
                for (int j = 1; j < weightSlots; ++j) {
                    std::memcpy(&pair, record + 12 + (size_t)j * 8, sizeof pair);
                    // Slot -1 ends the pair list early. Other negative slots, slots past the table
                    // and zero weights are skipped, and the loop goes on.
                    if (pair.boneSlot == -1) break;
                    if (pair.weight == 0.0f || pair.boneSlot < 0 || pair.boneSlot >= bones) continue;
                    const MV1Columns& m = boneColumns[pair.boneSlot];
                    const __m128 wj = _mm_set1_ps(pair.weight);
                    for (int c = 0; c < 4; ++c) blend.c[c] = _mm_add_ps(blend.c[c], _mm_mul_ps(m.c[c], wj));
                }
                matrix = &blend;
            }
        }
        // Each shuffle broadcasts one coordinate to all four lanes. Lane 3 of the loaded record
        // (the first bone's bytes) is never broadcast, so it does not enter the result.
        __m128 posed = _mm_mul_ps(matrix->c[0], _mm_shuffle_ps(position, position, _MM_SHUFFLE(0, 0, 0, 0)));
        posed = _mm_add_ps(posed, _mm_mul_ps(matrix->c[1], _mm_shuffle_ps(position, position, _MM_SHUFFLE(1, 1, 1, 1))));
        posed = _mm_add_ps(posed, _mm_mul_ps(matrix->c[2], _mm_shuffle_ps(position, position, _MM_SHUFFLE(2, 2, 2, 2))));
        posed = _mm_add_ps(posed, matrix->c[3]);
        MV1StoreVector(&out->position, posed);
        low = _mm_min_ps(posed, low);
        high = _mm_max_ps(posed, high);
    }
    *lo = low;
    *hi = high;
    return true;
}
#endif

// The index is the material's distance into the base material array. A mesh without a material
// also gets 0, the same as the first material.
inline uint16_t MV1MaterialIndex(const ModelBase* base, const MV1MeshBase* mesh)
{
    return mesh->material ? (uint16_t)(mesh->material - base->materials) : 0;
}

// ---- handle and slot ------------------------------------------------------------------------------

Model* MV1MadeModel(HandleValue handle)
{
    // A record whose base or frame array is not in place counts as no model, so callers return -1
    // for it.
    Model* model = MV1GetModelRecord(handle);
    if (!model || !model->base || !model->frames) return nullptr;
    return model;
}

inline int MV1Variant(int transformed, int positionsOnly)
{
    return (transformed ? 2 : 0) + (positionsOnly ? 1 : 0);
}

}  // namespace

MV1RefMesh** MV1RefMeshSlot(Model* model, int frameIndex, int variant, unsigned char** validFlag)
{
    // Frame -1 selects the model-level slot and valid flag. Passing a null validFlag skips
    // reporting the flag.
    if (frameIndex == -1) {
        if (validFlag) *validFlag = &model->refMeshValid[variant];
        return &model->refMeshes[variant];
    }
    // Any negative frame other than -1, or one past the last frame, has no slot.
    if (frameIndex < 0 || frameIndex >= model->base->frameCount) return nullptr;
    MV1Frame* frame = &model->frames[frameIndex];
    if (validFlag) *validFlag = &frame->refMeshValid[variant];
    return &frame->refMeshes[variant];
}

// ---- refresh ----------------------------------------------------------------------------------------

namespace {

// MV1RefreshRefMesh, and with `left` set the part of it that MV1RefreshPosedPositions leaves out.
int MV1RefreshRefMeshLeavingBounds(HandleValue modelHandle, int frameIndex, int transformed, int positionsOnly,
                                   MV1LeftBounds* left)
{
    Model* model = MV1MadeModel(modelHandle);
    if (!model) return -1;
    // The flags are normalised so the variant number stays within 0 to 3.
    transformed = transformed ? 1 : 0;
    positionsOnly = positionsOnly ? 1 : 0;
    // Posing reads the frames' world and skin matrices, so those are brought up to date before
    // anything is posed.
    if (!model->matricesValid) MV1UpdateModelMatrices(model);

    unsigned char* valid = nullptr;
    MV1RefMesh** slot = MV1RefMeshSlot(model, frameIndex, MV1Variant(transformed, positionsOnly), &valid);
    if (!slot) return -1;
    // A missing mesh is built. The build ends by calling the plain refresh, so on this path `left`
    // stays untouched and the bounds are computed in full.
    if (!*slot) return MV1BuildRefMesh(modelHandle, frameIndex, transformed, positionsOnly) == 0 ? 0 : -1;

    // The flag is set before the work, and a mesh already marked valid is returned as it is.
    // Untransformed variants only reach the empty-box case below.
    if (*valid) return 0;
    *valid = 1;
    MV1RefMesh* mesh = *slot;

    // The box of the posed vertices comes out of the vector posing; without it the bounds are
    // computed here as always.
    bool vertexBox = false;
#ifdef MV1_VECTOR_LANES
    // The box starts at +inf and -inf, so the first posed vertex sets both corners.
    __m128 lo = _mm_set1_ps(INFINITY), hi = _mm_set1_ps(-INFINITY);
    // Only the posed, positions-only variant in float precision, with a caller that asked for
    // `left`, may hand its box back instead of computing bounds.
    vertexBox = left && transformed && positionsOnly && !kit_use_double_matrices;
#endif
    if (transformed) {
        // Posing appends from vertexCount, so it restarts at 0. The polygons are untouched, so the
        // frames must be walked in the same order as at build.
        mesh->vertexCount = 0;
        const int first = frameIndex == -1 ? 0 : frameIndex;
        const int last = frameIndex == -1 ? model->base->frameCount - 1 : frameIndex;
        // Collision data built from this mesh becomes stale: the model's for frame -1, else that
        // frame's.
        if (frameIndex == -1) model->collisionValid = 0;
        else model->frames[frameIndex].collisionValid = 0;
        for (int f = first; f <= last; ++f) {
            MV1Frame* frame = &model->frames[f];
#ifdef MV1_VECTOR_LANES
            // The vector path writes this frame's positions at the current end and widens lo and
            // hi. Only then is the count advanced.
            if (vertexBox && MV1PosePositionsByColumns(frame, &mesh->vertices[mesh->vertexCount], &lo, &hi)) {
                mesh->vertexCount += frame->base->positionCount;
                continue;
            }
#endif
            // Once any frame takes the scalar path, the gathered box no longer covers every
            // vertex. It is dropped for the rest of the frames, and full bounds are computed
            // below.
            vertexBox = false;
            MV1TransformRefMeshFrame(frame, positionsOnly, mesh);
        }
    }

    // A mesh with no polygons gets both corners at -1e13 on every axis.
    if (mesh->polygonCount == 0) {
        mesh->boxMin = mesh->boxMax = KitVector{kEmptyBoxCorner, kEmptyBoxCorner, kEmptyBoxCorner};
    } else if (transformed) {
#ifdef MV1_VECTOR_LANES
        // Reached only when every frame went through the vector path, so lo and hi cover all posed
        // vertices.
        if (vertexBox) {
            left->pending = 1;
            MV1StoreVector(&left->vertexMin, lo);
            MV1StoreVector(&left->vertexMax, hi);
            // The polygon boxes and the mesh box keep their old values here. The caller must
            // compute them, as the `left` contract requires.
            return 0;
        }
#endif
        // Only posed variants need new bounds here. Untransformed vertices never move, so their
        // bounds are the ones computed at build.
        MV1ComputeRefMeshBounds(mesh);
    }
    return 0;
}

}  // namespace

int MV1RefreshRefMesh(HandleValue modelHandle, int frameIndex, int transformed, int positionsOnly)
{
    // With no `left`, every refresh computes the bounds in full.
    return MV1RefreshRefMeshLeavingBounds(modelHandle, frameIndex, transformed, positionsOnly, nullptr);
}

int MV1RefreshPosedPositions(HandleValue modelHandle, int frameIndex, MV1LeftBounds* left)
{
    // Cleared first, so every return that does not hand back a box leaves pending at 0, errors
    // included.
    left->pending = 0;
    return MV1RefreshRefMeshLeavingBounds(modelHandle, frameIndex, 1, 1, left);
}

// ---- build ------------------------------------------------------------------------------------------

int MV1BuildRefMesh(HandleValue modelHandle, int frameIndex, int transformed, int positionsOnly)
{
    Model* model = MV1MadeModel(modelHandle);
    if (!model) return -1;
    transformed = transformed ? 1 : 0;
    positionsOnly = positionsOnly ? 1 : 0;
    MV1RefMesh** slot = MV1RefMeshSlot(model, frameIndex, MV1Variant(transformed, positionsOnly), nullptr);
    if (!slot) return -1;

    // An existing mesh is kept, so building a variant that already exists only refreshes it.
    if (!*slot) {
        ModelBase* base = model->base;
        size_t polygons, vertices;
        if (frameIndex == -1) {
            polygons = (size_t)base->derivedPolygonTotal;
            // The vertex array is sized by the frames' shared positions for the positions-only
            // variants, else by their triangle-list vertices.
            vertices = (size_t)(positionsOnly ? base->derivedPositionTotal : base->derivedVertexTotal);
        } else {
            const MV1FrameBase* fb = &base->frames[frameIndex];
            polygons = (size_t)fb->derivedPolygonCount;
            vertices = (size_t)(positionsOnly ? fb->positionCount : fb->derivedVertexCount);
        }
        // One block holds the head, then polygons times the polygon size, then vertices times the
        // vertex size. Releasing it needs a single free.
        const size_t bytes = sizeof(MV1RefMesh) + polygons * sizeof(MV1RefPolygon) + vertices * sizeof(MV1RefVertex);
        MV1RefMesh* mesh = static_cast<MV1RefMesh*>(KIT_ALLOC_ZEROED(bytes));
        if (!mesh) {
            // On failure the slot stays null, so the next build or refresh tries the allocation
            // again.
            kit_log_printf("参照用ポリゴンを格納するメモリ領域の確保に失敗しました\n");
            return -1;
        }
        // The polygons start right after the head, and the vertices right after the last polygon.
        mesh->polygons = reinterpret_cast<MV1RefPolygon*>(mesh + 1);
        mesh->vertices = reinterpret_cast<MV1RefVertex*>(mesh->polygons + polygons);
        // The counts start at 0 because each fill appends at the current counts.
        mesh->polygonCount = 0;
        mesh->vertexCount = 0;

        // The whole-model mesh takes every frame in index order with scope 0. A single-frame mesh
        // takes just that frame with scope 1.
        if (frameIndex == -1) {
            for (int f = 0; f < base->frameCount; ++f)
                MV1FillRefMesh(model, base, &model->frames[f], mesh, 0, transformed, positionsOnly);
        } else {
            MV1FillRefMesh(model, base, &model->frames[frameIndex], mesh, 1, transformed, positionsOnly);
        }
        // Untransformed bounds are computed once here because those vertices never change. Posed
        // ones get their positions and bounds in the refresh below.
        if (!transformed && mesh->polygonCount > 0) MV1ComputeRefMeshBounds(mesh);
        *slot = mesh;
    }

    // For a new posed mesh this writes the vertices, since the fill left their positions at zero.
    // The refresh's result is not passed on.
    MV1RefreshRefMesh(modelHandle, frameIndex, transformed, positionsOnly);
    return 0;
}

// ---- fill -------------------------------------------------------------------------------------------

int MV1FillRefMesh(Model*, ModelBase* base, MV1Frame* frame, MV1RefMesh* mesh, int indexScope, int transformed,
                   int positionsOnly)
{
    const MV1FrameBase* fb = frame->base;
    // The frame index is narrowed to 16 bits to match the polygon field.
    const uint16_t frameIndex = (uint16_t)fb->index;

    if (positionsOnly) {
        // The frame's positions are appended after all earlier frames' vertices. For example,
        // after 100 earlier vertices, position index 5 becomes vertex 105.
        const int first = mesh->vertexCount;
        for (int m = 0; m < fb->meshCount; ++m) {
            const MV1MeshBase* mb = &fb->firstMesh[m];
            const uint16_t material = MV1MaterialIndex(base, mb);
            for (int k = 0; k < mb->faceCount; ++k) {
                const MV1MeshFace* face = &mb->faces[k];
                // polygonCount moves on only after each mesh, so k counts faces within this mesh.
                MV1RefPolygon* p = &mesh->polygons[mesh->polygonCount + k];
                p->frameIndex = frameIndex;
                p->materialIndex = material;
                p->indexScope = indexScope;
                for (int c = 0; c < 3; ++c) {
                    // A face corner indexes the mesh's vertex records, vertexSize bytes apart.
                    // That record's position index names the shared position.
                    const MV1MeshVertex* mv = reinterpret_cast<const MV1MeshVertex*>(
                        reinterpret_cast<const unsigned char*>(mb->vertices) + (size_t)face->vertex[c] * mb->vertexSize);
                    p->vertex[c] = first + mv->positionIndex;
                }
            }
            mesh->polygonCount += mb->faceCount;
        }
        // Posed variants leave the positions for the posing to write and only reserve their room
        // by advancing the count.
        if (!transformed) {
            for (int i = 0; i < fb->positionCount; ++i)
                mesh->vertices[first + i].position =
                    MV1ReadVector(fb->positions + (size_t)i * fb->positionStride);
        }
        mesh->vertexCount += fb->positionCount;
        return 0;
    }

    for (int m = 0; m < fb->meshCount; ++m) {
        const MV1MeshBase* mb = &fb->firstMesh[m];
        const uint16_t material = MV1MaterialIndex(base, mb);
        // At most two texture coordinate sets fit in a reference vertex. A mesh with none copies
        // no coordinates, and those stay 0.
        const int uvSets = mb->uvSetCount < 2 ? mb->uvSetCount : 2;
        for (int l = 0; l < mb->triListCount; ++l) {
            const MV1TriListBase* list = &mb->firstTriList[l];
            // Triangle-list indices are local to the list, so they are offset by where the list's
            // vertices begin.
            const int first = mesh->vertexCount;
            // Leftover indices that do not make a whole triangle are ignored. For example, 7
            // indices give 2 triangles.
            const int triangles = list->indexCount / 3;
            for (int t = 0; t < triangles; ++t) {
                MV1RefPolygon* p = &mesh->polygons[mesh->polygonCount + t];
                p->frameIndex = frameIndex;
                p->materialIndex = material;
                p->indexScope = indexScope;
                // With first = 40, list index 2 becomes mesh vertex 42.
                for (int c = 0; c < 3; ++c) p->vertex[c] = first + list->indices[t * 3 + c];
            }
            mesh->polygonCount += triangles;

            const unsigned char* v = MV1TriListVertices(list);
            const size_t positionAt = MV1PositionOffset(list->vertexType);
            const size_t normalAt = MV1NormalOffset(list->vertexType);
            for (int i = 0; i < list->vertexCount; ++i, v += list->vertexSize) {
                MV1RefVertex* out = &mesh->vertices[first + i];
                // Colours and texture coordinates are copied in every variant because posing never
                // writes them. Only the position and normal wait for the posing when transformed.
                if (!transformed) {
                    out->position = MV1ReadVector(v + positionAt);
                    out->normal = MV1ReadVector(v + normalAt);
                }
                // vertexMap leads from a list vertex back to the mesh vertex that holds its
                // colours and texture coordinates.
                const MV1MeshVertex* mv = reinterpret_cast<const MV1MeshVertex*>(
                    reinterpret_cast<const unsigned char*>(mb->vertices) + (size_t)list->vertexMap[i] * mb->vertexSize);
                std::memcpy(out->diffuse, &mv->diffuse, 4);
                std::memcpy(out->specular, &mv->specular, 4);
                std::memcpy(out->uv, MV1MeshVertexUV(mv), (size_t)uvSets * 2 * sizeof(float));
            }
            mesh->vertexCount += list->vertexCount;
        }
    }
    return 0;
}

// ---- posing -----------------------------------------------------------------------------------------

int MV1TransformRefMeshFrame(MV1Frame* frame, int positionsOnly, MV1RefMesh* mesh)
{
    const MV1FrameBase* fb = frame->base;
    MV1MatrixSlot blend;

    if (positionsOnly) {
        // Writing starts at the current end, right after the vertices of the frames posed before
        // this one.
        MV1RefVertex* out = &mesh->vertices[mesh->vertexCount];
#ifdef MV1_VECTOR_LANES
        __m128 lo = _mm_setzero_ps(), hi = lo;
        // The vector path handles float precision. Double matrices, or a frame it declines, take
        // the scalar loop below.
        if (!kit_use_double_matrices && MV1PosePositionsByColumns(frame, out, &lo, &hi)) {
            mesh->vertexCount += fb->positionCount;
            return 0;
        }
#endif
        // The same record layout as the vector path: 12 bytes of position, then 8-byte pairs.
        const int weightSlots = (fb->positionStride - 12) / 8;
        const unsigned char* record = fb->positions;
        for (int i = 0; i < fb->positionCount; ++i, record += fb->positionStride, ++out) {
            const KitVector position = MV1ReadVector(record);
            // The pairs after the position choose the matrix, with blend as scratch space.
            MV1PosePoint(&out->position, position, MV1FramePairsMatrix(frame, record + 12, weightSlots, &blend));
        }
        mesh->vertexCount += fb->positionCount;
        return 0;
    }

    for (int m = 0; m < fb->meshCount; ++m) {
        const MV1MeshBase* mb = &fb->firstMesh[m];
        for (int l = 0; l < mb->triListCount; ++l) {
            const MV1TriListBase* list = &mb->firstTriList[l];
            const unsigned char* v = MV1TriListVertices(list);
            const size_t positionAt = MV1PositionOffset(list->vertexType);
            const size_t normalAt = MV1NormalOffset(list->vertexType);
            MV1RefVertex* out = &mesh->vertices[mesh->vertexCount];
            for (int i = 0; i < list->vertexCount; ++i, v += list->vertexSize, ++out) {
                // Rigid lists, and any unlisted type, pose with the frame's world matrix.
                const MV1MatrixSlot* matrix = &frame->worldMatrix;
                switch (list->vertexType) {
                case MV1_VERTEX_TYPE_SKIN_4: {
                    float weights[4];
                    std::memcpy(weights, v, sizeof weights);
                    // The four slot bytes sit at 44, just after the normal.
                    matrix = MV1SlotsMatrix(frame, list, weights, v + 44, 4, &blend);
                    break;
                }
                case MV1_VERTEX_TYPE_SKIN_8: {
                    float weights[8];
                    unsigned char slots[8];
                    std::memcpy(weights, v, sizeof weights);
                    // The eight slots are split around the position: four at 44 and four at 60.
                    std::memcpy(slots, v + 44, 4);
                    std::memcpy(slots + 4, v + 60, 4);
                    matrix = MV1SlotsMatrix(frame, list, weights, slots, 8, &blend);
                    break;
                }
                case MV1_VERTEX_TYPE_SKIN_FREE:
                    // Free-weight vertices keep up to maxBonesPerVertex pairs from offset 32.
                    matrix = MV1FramePairsMatrix(frame, v + 32, list->maxBonesPerVertex, &blend);
                    break;
                default:
                    break;
                }
                MV1PosePoint(&out->position, MV1ReadVector(v + positionAt), matrix);
                MV1PoseDirection(&out->normal, MV1ReadVector(v + normalAt), matrix);
            }
            // The next list's vertices follow on directly, as in the build order.
            mesh->vertexCount += list->vertexCount;
        }
    }
    return 0;
}

// ---- bounds -----------------------------------------------------------------------------------------

void MV1ComputeRefMeshBounds(MV1RefMesh* mesh)
{
    if (mesh->polygonCount <= 0) return;
    const MV1RefVertex* vertices = mesh->vertices;
#ifdef MV1_VECTOR_LANES
    // minps (a, b) is a < b ? a : b and maxps (a, b) is a > b ? a : b, lane by lane: the same
    // choices as the scalar comparisons below, signed zeros and NaNs included.
    __m128 lo = MV1LoadVector(vertices[mesh->polygons[0].vertex[0]].position);
    // Both corners are seeded from a real vertex rather than from infinities, so the box never
    // reaches beyond the vertices.
    __m128 hi = lo;
    for (int i = 0; i < mesh->polygonCount; ++i) {
        MV1RefPolygon* p = &mesh->polygons[i];
        const __m128 a = MV1LoadVector(vertices[p->vertex[0]].position);
        const __m128 b = MV1LoadVector(vertices[p->vertex[1]].position);
        const __m128 c = MV1LoadVector(vertices[p->vertex[2]].position);
        const __m128 boxMin = _mm_min_ps(_mm_min_ps(a, b), c);
        const __m128 boxMax = _mm_max_ps(_mm_max_ps(a, b), c);
        // Each polygon keeps its own box as well as widening the mesh box.
        MV1StoreVector(&p->boxMin, boxMin);
        MV1StoreVector(&p->boxMax, boxMax);
        // With a NaN in boxMin, minps returns lo, just as the scalar test below leaves lo
        // unchanged when the comparison is false.
        lo = _mm_min_ps(boxMin, lo);
        hi = _mm_max_ps(boxMax, hi);
    }
    MV1StoreVector(&mesh->boxMin, lo);
    MV1StoreVector(&mesh->boxMax, hi);
#else
    // The scalar path uses the same seed as the vector path.
    KitVector lo = vertices[mesh->polygons[0].vertex[0]].position;
    KitVector hi = lo;
    for (int i = 0; i < mesh->polygonCount; ++i) {
        MV1RefPolygon* p = &mesh->polygons[i];
        const KitVector& a = vertices[p->vertex[0]].position;
        const KitVector& b = vertices[p->vertex[1]].position;
        const KitVector& c = vertices[p->vertex[2]].position;
        // For example, with a.x = 3, b.x = 1 and c.x = 2: a < b fails, then b < c holds, so the
        // minimum is 1.
        p->boxMin.x = a.x < b.x ? (a.x < c.x ? a.x : c.x) : (b.x < c.x ? b.x : c.x);
        p->boxMin.y = a.y < b.y ? (a.y < c.y ? a.y : c.y) : (b.y < c.y ? b.y : c.y);
        p->boxMin.z = a.z < b.z ? (a.z < c.z ? a.z : c.z) : (b.z < c.z ? b.z : c.z);
        p->boxMax.x = a.x > b.x ? (a.x > c.x ? a.x : c.x) : (b.x > c.x ? b.x : c.x);
        p->boxMax.y = a.y > b.y ? (a.y > c.y ? a.y : c.y) : (b.y > c.y ? b.y : c.y);
        p->boxMax.z = a.z > b.z ? (a.z > c.z ? a.z : c.z) : (b.z > c.z ? b.z : c.z);
        // A NaN comparison is false, so a NaN never replaces the running corner.
        if (p->boxMin.x < lo.x) lo.x = p->boxMin.x;
        if (p->boxMin.y < lo.y) lo.y = p->boxMin.y;
        if (p->boxMin.z < lo.z) lo.z = p->boxMin.z;
        if (p->boxMax.x > hi.x) hi.x = p->boxMax.x;
        if (p->boxMax.y > hi.y) hi.y = p->boxMax.y;
        if (p->boxMax.z > hi.z) hi.z = p->boxMax.z;
    }
    mesh->boxMin = lo;
    mesh->boxMax = hi;
#endif
}

// ---- release ----------------------------------------------------------------------------------------

int MV1ReleaseRefMesh(HandleValue modelHandle, int frameIndex, int transformed, int positionsOnly)
{
    Model* model = MV1MadeModel(modelHandle);
    if (!model) return -1;
    unsigned char* valid = nullptr;
    // MV1Variant reads each flag as zero or not, so any non-zero value picks the same slot as 1.
    MV1RefMesh** slot = MV1RefMeshSlot(model, frameIndex, MV1Variant(transformed, positionsOnly), &valid);
    if (!slot) return -1;
    // Releasing an empty slot does nothing and still returns 0.
    if (*slot) {
        // The valid flag is cleared too. Otherwise a rebuilt posed mesh would be taken as up to
        // date and left with its vertices unposed.
        kit_free(*slot);
        *slot = nullptr;
        *valid = 0;
    }
    return 0;
}
