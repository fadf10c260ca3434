// Animation of model instances: binding a ModelBase's animation set to a Model in a slot, the
// slot's play time and per-frame blend rates, finding the current keys, and evaluating a set at
// its time into one transform per animated frame plus shape weights; and the matrix update that
// blends the evaluated transforms into frame world matrices and skin-bone matrices.
//
// Everything is lazy: binding, seeking, rates and unbinding only set and clear flags and change
// bits; MV1UpdateModelMatrices evaluates and blends when the model is drawn or queried.
// Main thread only, no locks.
#pragma once

#include <cstdint>

#include "model/ModelCore.h"
#include "model/ModelMatrix.h"

struct MV1Frame;  // instance frame (instance records)

// ---- records ----------------------------------------------------------------------------------

// Flags of an evaluated track: which values it carries.
enum {
    MV1_TRACK_TRANSLATION = 1,
    MV1_TRACK_SCALE = 2,
    MV1_TRACK_ROTATION = 4,      // rotation angles
    MV1_TRACK_QUATERNION = 8,    // key kind 0
    MV1_TRACK_MATRIX = 16,       // the whole local matrix, nothing else
    MV1_TRACK_QUATERNION7 = 32,  // key kind 7
};

struct MV1AnimKeySetState {
    const MV1KeySet* keySet;
    int shapeIndex;    // target 18: the target frame's shape that receives the weight, -1 none
    float value;       // last evaluated shape weight
    int currentKey;    // last key at or before the current time (0 before the first)
};

struct MV1AnimTrackState {
    const MV1AnimTrack* track;
    MV1Frame* frame;                 // target frame of the model; null while unbound
    unsigned int flags;              // MV1_TRACK_*
    KitVector scale;
    KitVector translation;
    int rotationOrder;               // 0 at creation, never changed
    KitVector rotation;              // radians
    MV1Quaternion quaternion;
    MV1Matrix3x4F matrix;            // with MV1_TRACK_MATRIX
    float* shapeWeights;             // one per shape of the track's own base frame
    unsigned char localBuilt;        // localMatrix matches the values above
    MV1Matrix3x4F localMatrix;
    unsigned char scaleFlag;         // the local matrix carries scale (sticky)
    MV1AnimKeySetState* keySets;
    int shapeWeightCount;            // entries of shapeWeights; every stored shape index is below it
};

// One allocation per bound slot: this header, the track states, then per track its key-set
// states and its shape weights.
struct MV1AnimState {
    const MV1AnimSetBase* animSet;
    unsigned char evaluated;
    float time;
    MV1AnimTrackState* tracks;
};

struct MV1AnimSlot {
    unsigned char inUse;
    unsigned char shapeWeightsOff;   // drawing leaves this slot's shape weights out while set
    int sourceBaseHandle;            // the ModelBase whose set is bound
    int animSetIndex;
    int boundFrameCount;             // frames of the model that received a track
    MV1AnimState* state;
};

// Blend table cell of (frame f, slot s): entry f x capacity + s.
struct MV1AnimBlendCell {
    unsigned char bound;             // the slot's set has a track for this frame
    float rate;                      // 1.0 on binding; not clamped
    MV1AnimTrackState* track;        // null when not bound
};

// ---- binding and play control (Model handles) ---------------------------------------------------

// Binds set `animSetIndex` of the source model's base (the model itself when `sourceModel` is
// negative, by frame position or, with `matchByName`, by frame name). Returns the slot index or -1.
// A set of another model's base holds that base until the slot is unbound, so the source model
// may go first.
int MV1BindAnimSet(int model, int animSetIndex, int sourceModel, int matchByName);
int MV1UnbindAnimSet(int model, int slot);
float MV1GetAnimSlotLength(int model, int slot);  // total time, or -1.0
int MV1SetAnimSlotWeight(int model, int slot, float rate);
int MV1SeekAnimSlot(int model, int slot, float time);

// A set of a ModelBase: by index when `index` >= 0, else the first whose name equals `name`.
MV1AnimSetBase* MV1FindAnimSet(int modelBase, const KitWChar* name, int index);

// ---- states and evaluation ----------------------------------------------------------------------

MV1AnimState* MV1CreateAnimState(const MV1AnimSetBase* animSet);  // null when allocation fails
int MV1FindAnimKeys(MV1AnimState* state, int restart);
// Value of a key set at the state's time: the current key, the next key (key 0 after the last)
// and the factor between them (0 at the last key, never negative, not clamped above).
// Returns 0, or -1 for a key set without keys.
int MV1GetKeyFactor(const MV1KeySet* keySet, int currentKey, float time, int* nextKey, float* factor);
int MV1EvaluateAnimState(MV1AnimState* state);
void MV1EvaluateModelAnims(Model* model);

// ---- matrices -------------------------------------------------------------------------------------

void MV1UpdateModelMatrices(Model* model);
void MV1UpdateSkinBoneMatrices(Model* model, MV1Frame* frame);
// Local matrix of an evaluated track: scale, then rotation (post-rotation, angles, pre-rotation
// with MV1_TRACK_ROTATION; else a quaternion; else none), then translation.
void MV1MakeTrackLocalMatrix(MV1Matrix3x4F* out, unsigned int flags, const KitVector* translation,
                             const KitVector* scale, int rotationOrder, const KitVector* preRotation,
                             const KitVector* rotation, const KitVector* postRotation,
                             const MV1Quaternion* quaternion);
// Rotation matrix of three angles in a rotation order (table sines). -1 for an unknown order.
int MV1RotationByOrderToMatrix3x4F(MV1Matrix3x4F* out, int rotationOrder, const KitVector* angles);

