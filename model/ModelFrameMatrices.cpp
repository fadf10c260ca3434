// The matrix update of a model instance: the model's world matrix from its placement, the bound
// animations blended per frame by their rates, every stale frame's world matrix down the tree,
// and the skin-bone matrices the back-ends upload for skinning. Only what the change bits name
// is recomputed, and nothing while the matrices-valid flag is set; no allocation.
//
// Matrices follow the kit's precision switch (float unless kit_use_double_matrices is set);
// base local matrices, bone offsets and track matrices are always float.
#include "model/ModelAnim.h"
#include "model/ModelInstance.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_memory.h"

// Reference meshes of the two transformed variants (transformed x 2 + positions-only).
enum { MV1_REF_TRANSFORMED = 2, MV1_REF_TRANSFORMED_POSITIONS = 3 };

static inline void MV1ClearTransformedRefMeshes(unsigned char* valid)
{
    valid[MV1_REF_TRANSFORMED] = 0;
    valid[MV1_REF_TRANSFORMED_POSITIONS] = 0;
}

static const MV1Matrix3x4F MV1Identity3x4F = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// ---- products in the active precision ------------------------------------------------------------

// out = local then parent.
static inline void MV1LocalThenParent(MV1MatrixSlot* out, const MV1Matrix3x4F* local, const MV1MatrixSlot* parent)
{
    if (kit_use_double_matrices) MV1MultiplyMatrix3x4FD(&out->d, local, &parent->d);
    else MV1MultiplyMatrix3x4F(&out->f, local, &parent->f);
}

// out = the translation of local, then parent.
static inline void MV1TranslationThenParent(MV1MatrixSlot* out, const MV1Matrix3x4F* local,
                                            const MV1MatrixSlot* parent)
{
    if (kit_use_double_matrices) MV1MultiplyTranslation3x4FD(&out->d, local, &parent->d);
    else MV1MultiplyTranslation3x4F(&out->f, local, &parent->f);
}

static inline void MV1CopySlot(MV1MatrixSlot* out, const MV1MatrixSlot* in)
{
    if (kit_use_double_matrices) out->d = in->d;
    else out->f = in->f;
}

// ---- local matrices ----------------------------------------------------------------------------------

void MV1MakeTrackLocalMatrix(MV1Matrix3x4F* out, unsigned int flags, const KitVector* translation,
                             const KitVector* scale, int rotationOrder, const KitVector* preRotation,
                             const KitVector* rotation, const KitVector* postRotation,
                             const MV1Quaternion* quaternion)
{
    *out = MV1Identity3x4F;
    if (flags & MV1_TRACK_ROTATION) {
        MV1RotationByOrderToMatrix3x4F(out, rotationOrder, rotation);
        if (postRotation) {
            MV1Matrix3x4F post = MV1Identity3x4F, product;
            MV1RotationByOrderToMatrix3x4F(&post, rotationOrder, postRotation);
            MV1MultiplyMatrix3x4F(&product, &post, out);
            *out = product;
        }
        if (preRotation) {
            MV1Matrix3x4F pre = MV1Identity3x4F, product;
            MV1RotationByOrderToMatrix3x4F(&pre, rotationOrder, preRotation);
            MV1MultiplyMatrix3x4F(&product, out, &pre);
            *out = product;
        }
    } else if (flags & MV1_TRACK_QUATERNION) {
        MV1QuaternionToMatrix3x4F(out, quaternion);
    } else if (flags & MV1_TRACK_QUATERNION7) {
        MV1QuaternionKind7ToMatrix3x4F(out, quaternion);
    }
    if (flags & MV1_TRACK_TRANSLATION) {
        out->m[0][3] = translation->x;
        out->m[1][3] = translation->y;
        out->m[2][3] = translation->z;
    } else {
        out->m[0][3] = out->m[1][3] = out->m[2][3] = 0.0f;
    }
    if (flags & MV1_TRACK_SCALE) {
        for (int r = 0; r < 3; ++r) {
            out->m[r][0] *= scale->x;
            out->m[r][1] *= scale->y;
            out->m[r][2] *= scale->z;
        }
    }
}

// Builds a track's local matrix once per evaluation, with its frame's pre- and post-rotation.
static void MV1BuildTrackLocal(MV1AnimTrackState* ts, const MV1FrameBase* frame)
{
    MV1MakeTrackLocalMatrix(&ts->localMatrix, ts->flags, &ts->translation, &ts->scale, ts->rotationOrder,
                            (frame->flags & 4) ? &frame->preRotation : nullptr, &ts->rotation,
                            (frame->flags & 8) ? &frame->postRotation : nullptr, &ts->quaternion);
    ts->localBuilt = 1;
}

static inline bool MV1ScaleOutsideOne(float s)
{
    return s < 0.9999999f || s > 1.0000001f;
}

// ---- the model's own matrix ------------------------------------------------------------------------

// W = scale, then rotation (X, then Y, then Z), then translation by the position.
static void MV1BuildModelWorldMatrix(Model* model)
{
    model->worldMatrixNotIdentity = 0;
    const KitVector s = model->scale;
    const bool unitScale = s.x == 1.0f && s.y == 1.0f && s.z == 1.0f;
    if (!unitScale) model->worldMatrixNotIdentity = 1;
    const KitVector& r = model->rotation;

    if (kit_use_double_matrices) {
        MV1Matrix3x4D scale = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
        if (!unitScale) {
            scale.m[0][0] = s.x;
            scale.m[1][1] = s.y;
            scale.m[2][2] = s.z;
        }
        MV1Matrix3x4D rotation, scaled;
        MV1RotationXYZToMatrix3x4D(&rotation, r.x, r.y, r.z);
        const MV1Matrix3x4D move = {{{1, 0, 0, model->position.x}, {0, 1, 0, model->position.y},
                                     {0, 0, 1, model->position.z}}};
        MV1MultiplyMatrix3x4D(&scaled, &scale, &rotation);
        MV1MultiplyMatrix3x4D(&model->worldMatrix.d, &scaled, &move);
        return;
    }
    MV1Matrix3x4F scale = MV1Identity3x4F;
    if (!unitScale) {
        scale.m[0][0] = s.x;
        scale.m[1][1] = s.y;
        scale.m[2][2] = s.z;
    }
    MV1Matrix3x4F rotation, scaled;
    MV1RotationXYZToMatrix3x4F(&rotation, r.x, r.y, r.z);
    const MV1Matrix3x4F move = {{{1, 0, 0, (float)model->position.x},
                                 {0, 1, 0, (float)model->position.y},
                                 {0, 0, 1, (float)model->position.z}}};
    MV1MultiplyMatrix3x4F(&scaled, &scale, &rotation);
    MV1MultiplyMatrix3x4F(&model->worldMatrix.f, &scaled, &move);
}

// ---- blending --------------------------------------------------------------------------------------

// The frame at rest under its parent: identity and translation-only local matrices skip the full
// product.
static void MV1RestFrame(MV1Frame* frame, const MV1MatrixSlot* parent, unsigned char parentFlag)
{
    const MV1FrameBase* fb = frame->base;
    if (fb->localMatrixKind == 0) {
        MV1CopySlot(&frame->worldMatrix, parent);
        frame->worldMatrixNotIdentity = parentFlag;
        return;
    }
    if (fb->localMatrixKind == 1) MV1TranslationThenParent(&frame->worldMatrix, &fb->localMatrix, parent);
    else MV1LocalThenParent(&frame->worldMatrix, &fb->localMatrix, parent);
    frame->worldMatrixNotIdentity = (fb->scaleNotOne || parentFlag) ? 1 : 0;
}

// A frame's local pose is its rest local matrix B plus the rate-weighted differences between each
// active slot's pose and B; a single active slot poses the frame fully whatever its rate.
static void MV1BlendFrame(Model* model, MV1Frame* frame, int frameIndex, const MV1MatrixSlot* parent,
                          unsigned char parentFlag)
{
    const MV1FrameBase* fb = frame->base;
    const int capacity = model->animSlotCapacity;
    MV1AnimBlendCell* cells = &model->animBlendTable[(size_t)frameIndex * capacity];
    int active = 0;
    MV1AnimBlendCell* only = nullptr;
    for (int s = 0; s < capacity; ++s) {
        if (cells[s].bound && cells[s].rate != 0.0f) {
            if (++active == 1) only = &cells[s];
        }
    }

    if (active == 0) {
        MV1RestFrame(frame, parent, parentFlag);
        return;
    }

    if (active == 1) {
        MV1AnimTrackState* ts = only->track;
        if (ts->flags & MV1_TRACK_MATRIX) {
            MV1LocalThenParent(&frame->worldMatrix, &ts->matrix, parent);
            frame->worldMatrixNotIdentity = 1;
            return;
        }
        if (!ts->localBuilt) {
            MV1BuildTrackLocal(ts, fb);
            if (ts->flags & MV1_TRACK_SCALE) ts->scaleFlag = 1;
        }
        MV1LocalThenParent(&frame->worldMatrix, &ts->localMatrix, parent);
        frame->worldMatrixNotIdentity = ts->scaleFlag;
        return;
    }

    const MV1Matrix3x4F* rest = &fb->localMatrix;
    MV1Matrix3x4F blend = {};
    unsigned char notIdentity = 0;
    for (int s = 0; s < capacity; ++s) {
        MV1AnimBlendCell* cell = &cells[s];
        if (!cell->bound || cell->rate == 0.0f) continue;
        MV1AnimTrackState* ts = cell->track;
        const MV1Matrix3x4F* pose;
        if (ts->flags & MV1_TRACK_MATRIX) {
            pose = &ts->matrix;
            notIdentity = 1;
        } else {
            if (!ts->localBuilt) {
                MV1BuildTrackLocal(ts, fb);
                if ((ts->flags & MV1_TRACK_SCALE) && (MV1ScaleOutsideOne(ts->scale.x) ||
                                                      MV1ScaleOutsideOne(ts->scale.y) ||
                                                      MV1ScaleOutsideOne(ts->scale.z)))
                    ts->scaleFlag = 1;
            }
            if (ts->scaleFlag) notIdentity = 1;
            pose = &ts->localMatrix;
        }
        if (cell->rate == 1.0f) MV1AddMatrixDifference3x4F(&blend, pose, rest);
        else MV1AddScaledMatrixDifference3x4F(&blend, pose, rest, cell->rate);
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) blend.m[r][c] += rest->m[r][c];
    if (fb->scaleNotOne) notIdentity = 1;
    if (!notIdentity) {
        // Unscaled poses: take the scale out that blending rotations brings in. A row that
        // cancelled to nothing keeps the rest pose's row, which is unscaled whenever this runs.
        for (int r = 0; r < 3; ++r) {
            const float lengthSquared =
                blend.m[r][0] * blend.m[r][0] + blend.m[r][1] * blend.m[r][1] + blend.m[r][2] * blend.m[r][2];
            if (lengthSquared == 0.0f) {
                for (int c = 0; c < 3; ++c) blend.m[r][c] = rest->m[r][c];
                continue;
            }
            const float inverse = 1.0f / kit_sqrt(lengthSquared);
            for (int c = 0; c < 3; ++c) blend.m[r][c] *= inverse;
        }
    }
    MV1LocalThenParent(&frame->worldMatrix, &blend, parent);
    if (parentFlag) notIdentity = 1;
    frame->worldMatrixNotIdentity = notIdentity;
}

// ---- skin bones ------------------------------------------------------------------------------------

void MV1UpdateSkinBoneMatrices(Model* model, MV1Frame* frame)
{
    const MV1FrameBase* fb = frame->base;
    const ModelBase* base = model->base;
    for (int b = 0; b < fb->skinBoneCount; ++b) {
        const MV1SkinBone* bone = &fb->firstSkinBone[b];
        MV1MatrixSlot* out = &model->skinBoneMatrices[bone - base->skinBones];
        if (bone->pureTranslation) MV1TranslationThenParent(out, &bone->offsetMatrix, &frame->worldMatrix);
        else MV1LocalThenParent(out, &bone->offsetMatrix, &frame->worldMatrix);
        for (int u = 0; u < bone->userCount; ++u)
            MV1ClearTransformedRefMeshes(model->frames[bone->firstUser[u].frameIndex].refMeshValid);
    }
}

// ---- the update ------------------------------------------------------------------------------------

void MV1UpdateModelMatrices(Model* model)
{
    if (model->matricesValid == 1) return;
    MV1ClearTransformedRefMeshes(model->refMeshValid);
    if (!model->animsEvaluated) MV1EvaluateModelAnims(model);

    // Bit 0 of the matrix words stands for the model itself.
    if (model->matrixChangeWords[0] & 1u) MV1BuildModelWorldMatrix(model);

    const bool animated = model->animSlotCount > 0;
    const int frameCount = model->base->frameCount;
    for (int f = 0; f < frameCount; ++f) {
        MV1Frame* frame = &model->frames[f];
        if (!MV1ChangeLinkIsSet(&frame->matrixChange)) continue;
        MV1ClearTransformedRefMeshes(frame->refMeshValid);
        frame->worldMatrixNotIdentity = 0;

        // Parents come before their children in the frame array, so the parent is current.
        const MV1MatrixSlot* parent = &model->worldMatrix;
        unsigned char parentFlag = model->worldMatrixNotIdentity;
        if (!frame->base->ignoreParent && frame->parent) {
            parent = &frame->parent->worldMatrix;
            parentFlag = frame->parent->worldMatrixNotIdentity;
        }

        if (animated) MV1BlendFrame(model, frame, f, parent, parentFlag);
        else MV1RestFrame(frame, parent, parentFlag);

        frame->d3d9WorldMatrixValid = 0;
        MV1UpdateSkinBoneMatrices(model, frame);
    }

    kit_memory_fill(model->matrixChangeWords, 0, (size_t)model->matrixChangeBytes);
    model->matricesValid = 1;
}
