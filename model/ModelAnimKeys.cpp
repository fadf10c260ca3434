// Animation states and key evaluation: making a state for a set, finding the current key of
// every key set for the state's time, the factor between a key and the next, and evaluating a
// set at its time into one transform per track (direct evaluation of values, or matrix
// evaluation when the set asks for it or a rotation key jumps by more than a quarter turn),
// plus shape weights.
//
// Key times come from files: the key search clamps every quotient in floating point before it
// becomes an index, so a zero step, a zero total time or a huge time never leaves 0 .. N - 1.
#include <cmath>
#include <cstddef>

#include "model/ModelAnim.h"
#include "model/ModelInstance.h"
#include "platform/core/kit_memory.h"

// ---- what evaluation tells the instance ------------------------------------------------------------

static inline const MV1FrameBase* MV1TrackRestFrame(const MV1AnimTrackState* track)
{
    // Unbound track states have no frame, so evaluation falls back to identity rest values for
    // them.
    return track->frame ? track->frame->base : nullptr;
}

// The track's frame (and what hangs below it) must be recomputed.
static inline void MV1MarkTrackFrameMoved(MV1AnimTrackState* track)
{
    // A track state whose binding paired it with no model frame still gets evaluated, but there is
    // nothing to invalidate.
    if (!track->frame) return;
    track->frame->model->matricesValid = 0;
    MV1SetChangeFlags(&track->frame->matrixChange);
}

// Stores a shape weight: the key-set state always keeps the value, but the weight array is written
// only when binding paired a shape index. The frame and model are flagged for re-morphing only
// when the weight moves by at least 1e-7, so a weight held steady across frames causes no shape
// update.
static void MV1StoreShapeWeight(MV1AnimTrackState* track, MV1AnimKeySetState* keySetState, float value)
{
    keySetState->value = value;
    if (keySetState->shapeIndex == -1) return;
    float* weight = &track->shapeWeights[keySetState->shapeIndex];
    if (track->frame && std::fabs(*weight - value) >= 1e-7f) {
        track->frame->shapesChanged = 1;
        track->frame->model->shapesChanged = 1;
    }
    *weight = value;
}

// ---- states ----------------------------------------------------------------------------------------

static size_t MV1AlignUp(size_t size, size_t alignment)
{
    // Rounds up to a multiple of the alignment, e.g. size 20 with alignment 8 gives (20 + 7) / 8 *
    // 8 = 24.
    return (size + alignment - 1) / alignment * alignment;
}

// The count comes from the track's own base frame in the source set, not from the model frame it
// gets bound to, which is why binding drops shape indices at or beyond it.
static int MV1TrackShapeCount(const MV1AnimTrack* track)
{
    return track->frame ? track->frame->shapeCount : 0;
}

// A track's run after the track states: its key-set states, then its shape weights, padded so
// that the next track's key-set states stay aligned.
static size_t MV1TrackRunSize(const MV1AnimTrack* track)
{
    // Example: two key sets and three shapes take 2 key-set states plus 12 bytes of weights
    // rounded up to the key-set state alignment (16 if that alignment is 8).
    return (size_t)track->keySetCount * sizeof(MV1AnimKeySetState) +
           MV1AlignUp((size_t)MV1TrackShapeCount(track) * sizeof(float), alignof(MV1AnimKeySetState));
}

MV1AnimState* MV1CreateAnimState(const MV1AnimSetBase* animSet)
{
    // The size is the header padded to the track-state alignment, the track-state array padded to
    // the key-set-state alignment, then one run per track; the layout loop below must advance by
    // exactly the same amounts.
    const size_t header = MV1AlignUp(sizeof(MV1AnimState), alignof(MV1AnimTrackState));
    const size_t tracks = MV1AlignUp((size_t)animSet->trackCount * sizeof(MV1AnimTrackState), alignof(MV1AnimKeySetState));
    size_t size = header + tracks;
    for (int t = 0; t < animSet->trackCount; ++t) size += MV1TrackRunSize(&animSet->firstTrack[t]);

    // Zeroed memory is the initial state: time 0, not evaluated, every currentKey 0, frame null,
    // flags 0, rotationOrder 0 and all shape weights 0.
    unsigned char* block = static_cast<unsigned char*>(KIT_ALLOC_ZEROED(size));
    if (!block) return nullptr;

    MV1AnimState* state = reinterpret_cast<MV1AnimState*>(block);
    state->animSet = animSet;
    state->tracks = reinterpret_cast<MV1AnimTrackState*>(block + header);
    unsigned char* run = block + header + tracks;
    for (int t = 0; t < animSet->trackCount; ++t) {
        const MV1AnimTrack* track = &animSet->firstTrack[t];
        MV1AnimTrackState* ts = &state->tracks[t];
        ts->track = track;
        ts->keySets = reinterpret_cast<MV1AnimKeySetState*>(run);
        for (int k = 0; k < track->keySetCount; ++k) {
            ts->keySets[k].keySet = &track->firstKeySet[k];
            // -1 until binding pairs the key set with a shape of the target frame.
            ts->keySets[k].shapeIndex = -1;
        }
        run += (size_t)track->keySetCount * sizeof(MV1AnimKeySetState);
        ts->shapeWeights = reinterpret_cast<float*>(run);
        ts->shapeWeightCount = MV1TrackShapeCount(track);
        run += MV1AlignUp((size_t)ts->shapeWeightCount * sizeof(float), alignof(MV1AnimKeySetState));
    }
    return state;
}

// ---- finding keys ----------------------------------------------------------------------------------

// A key position computed in floating point, clamped to 0 .. count - 1 before it becomes an int
// (truncated towards zero; NaN gives 0).
static int MV1ClampKey(float position, int count)
{
    // Negative positions and NaN both fail this test and give key 0.
    if (!(position > 0.0f)) return 0;
    // Example: with 10 keys, 12.7 gives 9 and 3.9 gives 3.
    if (position >= (float)(count - 1)) return count - 1;
    return (int)position;
}

// Evenly spaced keys get their index directly from start and step; keys with explicit times walk
// from a starting key to the last key at or before the time. Without restart the walk starts from
// the previous currentKey, which is cheap for small forward steps. Always returns 0.
int MV1FindAnimKeys(MV1AnimState* state, int restart)
{
    const MV1AnimSetBase* set = state->animSet;
    const float time = state->time;
    const float total = set->totalTime;
    for (int t = 0; t < set->trackCount; ++t) {
        MV1AnimTrackState* ts = &state->tracks[t];
        for (int k = 0; k < ts->track->keySetCount; ++k) {
            MV1AnimKeySetState* kss = &ts->keySets[k];
            const MV1KeySet* ks = kss->keySet;
            const int count = ks->keyCount;
            // An empty key set keeps key 0; MV1GetKeyFactor then returns -1 and evaluation skips
            // it.
            if (count <= 0) {
                kss->currentKey = 0;
                continue;
            }
            if (ks->explicitTimes != 1) {
                // Example: start 0, step 0.5, time 1.3 gives 2.6, so key 2.
                kss->currentKey = ks->stepTime == 0.0f ? 0 : MV1ClampKey((time - ks->startTime) / ks->stepTime, count);
                continue;
            }
            int c = kss->currentKey;
            // Restart guesses a key in proportion to the time, e.g. 10 keys, time 1.5 of total 2
            // gives 7.5, so key 7; the walk below corrects the guess.
            if (restart) c = total > 0.0f ? MV1ClampKey((float)count * (time / total), count) : 0;
            const float* times = ks->times;
            // Forward while the next key is not after the time, else backward while the current
            // key is after it; the backward walk stops at key 0, so a time before the first key
            // leaves key 0.
            if (times[c] <= time) {
                while (c < count - 1 && times[c + 1] <= time) ++c;
            } else {
                while (c > 0 && times[c] > time) --c;
            }
            kss->currentKey = c;
        }
    }
    return 0;
}

int MV1GetKeyFactor(const MV1KeySet* keySet, int currentKey, float time, int* nextKey, float* factor)
{
    const int count = keySet->keyCount;
    if (count <= 0) return -1;
    // At or past the last key the value is that key exactly: factor 0 toward key 0, with no
    // interpolation across the wrap.
    if (currentKey >= count - 1) {
        *nextKey = 0;
        *factor = 0.0f;
        return 0;
    }
    *nextKey = currentKey + 1;
    float u;
    if (keySet->explicitTimes != 1) {
        const float step = keySet->stepTime;
        // A zero step found key 0; it stands alone.
        u = step == 0.0f ? 0.0f : (time - ((float)currentKey * step + keySet->startTime)) / step;
    } else {
        const float* times = keySet->times;
        // Example: keys at 1.0 and 2.0 with time 1.25 give 0.25.
        u = (time - times[currentKey]) / (times[currentKey + 1] - times[currentKey]);
    }
    // A time before the current key, as before the first key, would give a negative factor; it is
    // held at 0 so the current key's value is used.
    if (u < 0.0f) u = 0.0f;
    *factor = u;
    return 0;
}

// ---- evaluation helpers ----------------------------------------------------------------------------

static inline float MV1Lerp(float a, float b, float u)
{
    return a + (b - a) * u;
}

// A rotation key whose step between two keys exceeds a quarter turn cannot be interpolated as
// angles.
static inline bool MV1RotationJumps(float difference)
{
    // Each component is tested separately; 1.5707964 is a quarter turn in radians.
    return difference < -1.5707964f || difference > 1.5707964f;
}

int MV1RotationByOrderToMatrix3x4F(MV1Matrix3x4F* out, int rotationOrder, const KitVector* a)
{
    switch (rotationOrder) {
    case MV1_ROTATE_XYZ: MV1RotationXYZToMatrix3x4F(out, a->x, a->y, a->z); return 0;
    case MV1_ROTATE_XZY: MV1RotationXZYToMatrix3x4F(out, a->x, a->y, a->z); return 0;
    case MV1_ROTATE_YZX: MV1RotationYZXToMatrix3x4F(out, a->x, a->y, a->z); return 0;
    case MV1_ROTATE_YXZ: MV1RotationYXZToMatrix3x4F(out, a->x, a->y, a->z); return 0;
    case MV1_ROTATE_ZXY: MV1RotationZXYToMatrix3x4F(out, a->x, a->y, a->z); return 0;
    case MV1_ROTATE_ZYX: MV1RotationZYXToMatrix3x4F(out, a->x, a->y, a->z); return 0;
    default: return -1;
    }
}

// All twelve entries are blended, translation column included; a blend of two rotation matrices is
// generally not a pure rotation.
static void MV1LerpMatrix(MV1Matrix3x4F* out, const MV1Matrix3x4F* a, const MV1Matrix3x4F* b, float u)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = MV1Lerp(a->m[r][c], b->m[r][c], u);
}

// Float4 keys use the kind-7 conversion, every other quaternion key the ordinary one.
static void MV1QuaternionOfKind(MV1Matrix3x4F* out, int kind, const MV1Quaternion* q)
{
    if (kind == MV1_KEY_FLOAT4) MV1QuaternionKind7ToMatrix3x4F(out, q);
    else MV1QuaternionToMatrix3x4F(out, q);
}

struct MV1RestValues {
    KitVector translation;
    KitVector scale;
    KitVector rotation;
    MV1Quaternion quaternion;
};

// A bound track starts from its frame's rest pose so channels without keys keep rest values; an
// unbound one starts from zero translation and rotation, unit scale and the identity quaternion
// (0, 0, 0, 1).
static MV1RestValues MV1TrackRestValues(const MV1AnimTrackState* track)
{
    const MV1FrameBase* rest = MV1TrackRestFrame(track);
    if (!rest) return MV1RestValues{{0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0, 1}};
    return MV1RestValues{rest->translation, rest->scale, rest->rotation,
                         {rest->quaternion[0], rest->quaternion[1], rest->quaternion[2], rest->quaternion[3]}};
}

// ---- direct evaluation -----------------------------------------------------------------------------

enum { MV1_EVAL_DONE = 0, MV1_EVAL_JUMP = 1 };

static int MV1EvaluateTrackDirect(MV1AnimState* state, MV1AnimTrackState* ts, int* quaternionKind)
{
    // Additive sets add vector and float channel values onto the rest values; quaternion and
    // matrix keys replace them either way.
    const bool additive = state->animSet->additive == 1;
    const float time = state->time;
    // Cleared first, so a track that returns a jump is left with no flags until the matrix pass
    // rewrites it.
    ts->flags = 0;
    MV1RestValues v = MV1TrackRestValues(ts);
    bool matrixRead = false;

    for (int k = 0; k < ts->track->keySetCount; ++k) {
        MV1AnimKeySetState* kss = &ts->keySets[k];
        const MV1KeySet* ks = kss->keySet;
        int c = kss->currentKey, n;
        float u;
        if (MV1GetKeyFactor(ks, c, time, &n, &u) < 0) continue;

        switch (ks->type) {
        case MV1_KEY_QUATERNION:
        case MV1_KEY_FLOAT4: {
            const MV1Quaternion* keys = reinterpret_cast<const MV1Quaternion*>(ks->values);
            // quaternionKind is shared across every track through the pointer and ends up as the
            // type of the last quaternion key set seen.
            MV1SlerpQuaternion(&keys[c], &keys[n], u, &v.quaternion);
            *quaternionKind = ks->type;
            break;
        }
        case MV1_KEY_VECTOR: {
            const float* a = ks->values + 3 * c;
            const float* b = ks->values + 3 * n;
            const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            KitVector* target;
            switch (ks->target) {
            // Vector targets: 0 writes rotation angles, 5 scale, 10 translation; other targets are
            // ignored.
            case 0:
                // Returning here stops the whole direct pass; the caller re-evaluates every track,
                // including ones already done, by matrix.
                if (MV1RotationJumps(d[0]) || MV1RotationJumps(d[1]) || MV1RotationJumps(d[2])) return MV1_EVAL_JUMP;
                target = &v.rotation;
                break;
            case 5: target = &v.scale; break;
            case 10: target = &v.translation; break;
            default: target = nullptr; break;
            }
            if (!target) break;
            const KitVector value = {a[0] + d[0] * u, a[1] + d[1] * u, a[2] + d[2] * u};
            if (additive) {
                target->x += value.x;
                target->y += value.y;
                target->z += value.z;
            } else {
                *target = value;
            }
            break;
        }
        case MV1_KEY_MATRIX: {
            // Keys hold four rows of three (a row-vector matrix); the track matrix is its transpose.
            const float* a = ks->values + 12 * c;
            const float* b = ks->values + 12 * n;
            for (int col = 0; col < 4; ++col)
                for (int r = 0; r < 3; ++r) ts->matrix.m[r][col] = MV1Lerp(a[3 * col + r], b[3 * col + r], u);
            // Once any matrix key set is read the track is matrix-only and the vector values below
            // are never stored.
            matrixRead = true;
            break;
        }
        case MV1_KEY_FLOAT: {
            const float a = ks->values[c];
            const float d = ks->values[n] - a;
            const unsigned int target = ks->target;
            // Float targets 1 to 3 are rotation axes and the only ones checked for jumps; 6 to 8
            // are scale and 11 to 13 translation axes.
            if (target >= 1 && target <= 3 && MV1RotationJumps(d)) return MV1_EVAL_JUMP;
            const float value = a + d * u;
            float* component = nullptr;
            if (target >= 1 && target <= 3) component = &v.rotation.x + (target - 1);
            else if (target >= 6 && target <= 8) component = &v.scale.x + (target - 6);
            else if (target >= 11 && target <= 13) component = &v.translation.x + (target - 11);
            else if (target == MV1_KEY_TARGET_SHAPE) MV1StoreShapeWeight(ts, kss, value);
            if (component) *component = additive ? *component + value : value;
            break;
        }
        default: break;
        }
    }

    // The matrix path leaves translation, scale, rotation and quaternion holding whatever an
    // earlier evaluation put there.
    if (matrixRead) {
        ts->flags = MV1_TRACK_MATRIX;
    } else {
        ts->translation = v.translation;
        ts->scale = v.scale;
        ts->rotation = v.rotation;
        ts->quaternion = v.quaternion;
        unsigned int flags = 0;
        // Flags come from comparing against identity, so a keyed channel that evaluates to
        // identity, e.g. translation (0, 0, 0), gets no flag.
        if (v.translation.x != 0.0f || v.translation.y != 0.0f || v.translation.z != 0.0f) flags |= MV1_TRACK_TRANSLATION;
        if (v.scale.x != 1.0f || v.scale.y != 1.0f || v.scale.z != 1.0f) flags |= MV1_TRACK_SCALE;
        if (v.rotation.x != 0.0f || v.rotation.y != 0.0f || v.rotation.z != 0.0f) flags |= MV1_TRACK_ROTATION;
        const MV1Quaternion& q = v.quaternion;
        // A non-identity quaternion replaces the rotation-angle flag, so local matrices use only
        // one rotation source.
        if (q.x != 0.0f || q.y != 0.0f || q.z != 0.0f || q.w != 1.0f) {
            flags &= ~(unsigned int)MV1_TRACK_ROTATION;
            flags |= *quaternionKind == MV1_KEY_FLOAT4 ? MV1_TRACK_QUATERNION7 : MV1_TRACK_QUATERNION;
        }
        ts->flags = flags;
    }
    // The local matrix is stale now and must be rebuilt from the new values before use.
    ts->localBuilt = 0;
    MV1MarkTrackFrameMoved(ts);
    return MV1_EVAL_DONE;
}

// ---- matrix evaluation -----------------------------------------------------------------------------

static int MV1EvaluateTrackMatrix(MV1AnimState* state, MV1AnimTrackState* ts, int* quaternionKind)
{
    const float time = state->time;
    const int order = ts->rotationOrder;
    MV1RestValues v = MV1TrackRestValues(ts);
    // The rotation pair starts at the rest angles so axes without keys keep them. A factor of -1
    // means no key of that kind was seen; keyed factors are never negative.
    KitVector a0 = v.rotation, a1 = v.rotation;
    MV1Quaternion q0 = v.quaternion, q1 = v.quaternion;
    float fVector = -1.0f, fQuaternion = -1.0f;
    float fAxis[3] = {-1.0f, -1.0f, -1.0f};

    for (int k = 0; k < ts->track->keySetCount; ++k) {
        MV1AnimKeySetState* kss = &ts->keySets[k];
        const MV1KeySet* ks = kss->keySet;
        int c = kss->currentKey, n;
        float u;
        if (MV1GetKeyFactor(ks, c, time, &n, &u) < 0) continue;

        switch (ks->type) {
        case MV1_KEY_QUATERNION:
        case MV1_KEY_FLOAT4: {
            const MV1Quaternion* keys = reinterpret_cast<const MV1Quaternion*>(ks->values);
            q0 = keys[c];
            q1 = keys[n];
            fQuaternion = u;
            *quaternionKind = ks->type;
            break;
        }
        case MV1_KEY_VECTOR: {
            const float* a = ks->values + 3 * c;
            const float* b = ks->values + 3 * n;
            // Rotation vectors keep both end keys for the matrix blend below; scale and
            // translation are blended at once and, unlike the direct pass, never added to rest
            // values.
            if (ks->target == 0) {
                a0 = KitVector{a[0], a[1], a[2]};
                a1 = KitVector{b[0], b[1], b[2]};
                fVector = u;
            } else if (ks->target == 5 || ks->target == 10) {
                KitVector* target = ks->target == 5 ? &v.scale : &v.translation;
                *target = KitVector{MV1Lerp(a[0], b[0], u), MV1Lerp(a[1], b[1], u), MV1Lerp(a[2], b[2], u)};
            }
            break;
        }
        case MV1_KEY_FLOAT: {
            const float a = ks->values[c];
            const float b = ks->values[n];
            const unsigned int target = ks->target;
            // Per-axis rotation keys record both ends and their own factor, so each axis can sit
            // at a different point between its keys.
            if (target >= 1 && target <= 3) {
                (&a0.x)[target - 1] = a;
                (&a1.x)[target - 1] = b;
                fAxis[target - 1] = u;
            } else if (target >= 6 && target <= 8) {
                (&v.scale.x)[target - 6] = MV1Lerp(a, b, u);
            } else if (target >= 11 && target <= 13) {
                (&v.translation.x)[target - 11] = MV1Lerp(a, b, u);
            } else if (target == MV1_KEY_TARGET_SHAPE) {
                MV1StoreShapeWeight(ts, kss, MV1Lerp(a, b, u));
            }
            break;
        }
        default: break;  // matrix keys and unknown kinds
        }
    }

    MV1Matrix3x4F m;
    // Rotation source by priority: vector rotation keys, then quaternion keys, then no rotation
    // keys (rest angles), then per-axis float keys. Testing against -0.5 separates any real factor
    // from the -1 sentinel.
    if (fVector > -0.5f) {
        MV1Matrix3x4F r0, r1;
        // Both conversions use the same order, so only the first can fail.
        if (MV1RotationByOrderToMatrix3x4F(&r0, order, &a0) < 0) return -1;
        MV1RotationByOrderToMatrix3x4F(&r1, order, &a1);
        MV1LerpMatrix(&m, &r0, &r1, fVector);
    } else if (fQuaternion >= 0.0f) {
        // Only reached with quaternion keys, whose type is one of these two; the check keeps a bad
        // kind from choosing a conversion.
        if (*quaternionKind != MV1_KEY_QUATERNION && *quaternionKind != MV1_KEY_FLOAT4) return -1;
        MV1Matrix3x4F r0, r1;
        MV1QuaternionOfKind(&r0, *quaternionKind, &q0);
        MV1QuaternionOfKind(&r1, *quaternionKind, &q1);
        MV1LerpMatrix(&m, &r0, &r1, fQuaternion);
    } else if (fAxis[0] == -1.0f && fAxis[1] == -1.0f && fAxis[2] == -1.0f) {
        if (MV1RotationByOrderToMatrix3x4F(&m, order, &a0) < 0) return -1;
    } else {
        // Sine and cosine are interpolated per axis, not the angle, so a key pair more than a
        // quarter turn apart turns the short way through the blended matrix.
        if (order < MV1_ROTATE_XYZ || order > MV1_ROTATE_ZYX) return -1;
        // Zero-initialised, so translation columns and off-plane entries stay 0.
        MV1Matrix3x4F axis[3] = {};
        for (int i = 0; i < 3; ++i) {
            float s, c;
            // Example for Y (i = 1): p = 2 and q = 0, so m[1][1] = 1, m[2][2] = m[0][0] = c,
            // m[2][0] = -s and m[0][2] = s.
            MV1TableSinCos((&a0.x)[i], &s, &c);
            if (fAxis[i] != -1.0f) {
                float s1, c1;
                MV1TableSinCos((&a1.x)[i], &s1, &c1);
                s = s + (s1 - s) * fAxis[i];
                c = c + (c1 - c) * fAxis[i];
            }
            // The two rows and columns of the axis's plane: (1, 2) for X, (2, 0) for Y, (0, 1) for Z.
            const int p = (i + 1) % 3, q = (i + 2) % 3;
            axis[i].m[i][i] = 1.0f;
            axis[i].m[p][p] = c;
            axis[i].m[p][q] = -s;
            axis[i].m[q][p] = s;
            axis[i].m[q][q] = c;
        }
        // Each row names the axes multiplied in order, first times second times third.
        static const int sequence[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
        const int* seq = sequence[order];
        MV1Matrix3x4F first;
        MV1MultiplyMatrix3x4F(&first, &axis[seq[0]], &axis[seq[1]]);
        MV1MultiplyMatrix3x4F(&m, &first, &axis[seq[2]]);
    }

    const MV1FrameBase* rest = MV1TrackRestFrame(ts);
    // Flag bit 8 of the rest frame adds the post-rotation on the left and bit 4 the pre-rotation
    // on the right, giving post x rotation x pre.
    if (rest && (rest->flags & 8)) {
        MV1Matrix3x4F post, product;
        if (MV1RotationByOrderToMatrix3x4F(&post, order, &rest->postRotation) < 0) return -1;
        MV1MultiplyMatrix3x4F(&product, &post, &m);
        m = product;
    }
    if (rest && (rest->flags & 4)) {
        MV1Matrix3x4F pre, product;
        if (MV1RotationByOrderToMatrix3x4F(&pre, order, &rest->preRotation) < 0) return -1;
        MV1MultiplyMatrix3x4F(&product, &m, &pre);
        m = product;
    }

    // Translation is written last, replacing whatever the blend or axis products left in column 3.
    m.m[0][3] = v.translation.x;
    m.m[1][3] = v.translation.y;
    m.m[2][3] = v.translation.z;
    // Scaling columns 0 to 2 multiplies by a diagonal scale on the right, so scale applies before
    // rotation; unit scale skips it.
    if (v.scale.x != 1.0f || v.scale.y != 1.0f || v.scale.z != 1.0f) {
        for (int r = 0; r < 3; ++r) {
            m.m[r][0] *= v.scale.x;
            m.m[r][1] *= v.scale.y;
            m.m[r][2] *= v.scale.z;
        }
    }
    // Matrix evaluation always yields a matrix-only track.
    ts->matrix = m;
    ts->flags = MV1_TRACK_MATRIX;
    ts->localBuilt = 0;
    MV1MarkTrackFrameMoved(ts);
    return 0;
}

// ---- evaluating a state ------------------------------------------------------------------------------

int MV1EvaluateAnimState(MV1AnimState* state)
{
    // The evaluated flag makes later calls free until a seek clears it.
    if (state->evaluated) return 0;
    const MV1AnimSetBase* set = state->animSet;
    int quaternionKind = 0;
    bool byMatrix = set->matrixEvaluation != 0;
    // The direct pass runs first; one jumping rotation key in any track moves the whole set to
    // matrix evaluation, so all tracks stay consistent.
    if (!byMatrix) {
        for (int t = 0; t < set->trackCount; ++t) {
            if (MV1EvaluateTrackDirect(state, &state->tracks[t], &quaternionKind) == MV1_EVAL_JUMP) {
                byMatrix = true;
                break;
            }
        }
    }
    if (byMatrix) {
        for (int t = 0; t < set->trackCount; ++t)
            if (MV1EvaluateTrackMatrix(state, &state->tracks[t], &quaternionKind) < 0) return -1;
    }
    state->evaluated = 1;
    return 0;
}
