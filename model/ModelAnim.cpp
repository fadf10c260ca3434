// Animation slots of a model instance: binding a set to a slot (pairing the model's frames with
// the source model's frames by position or by name), unbinding, seeking, blend rates, the set's
// length, finding a set of a ModelBase, and evaluating every bound slot before the matrix update.
//
// The slot array and the blend table are one allocation: `capacity` slot records, then one cell
// per (frame, slot), frame-major. The capacity grows four slots at a time and never shrinks, so
// slot indices the application holds stay valid. Nothing here logs: failures return -1.
#include "model/ModelAnim.h"

#include <cstddef>

#include "model/ModelInstance.h"
#include "platform/core/kit_file.h"
#include "platform/core/kit_memory.h"

// ---- helpers ---------------------------------------------------------------------------------------

// A made instance behind a valid handle whose load is over, or null.
static Model* MV1GetAnimModel(int handle)
{
    Model* model = MV1GetModelRecord(handle);
    return model && model->base ? model : nullptr;
}

// The bound slot `slot` of a model, or null for an index outside the capacity or a free slot.
static MV1AnimSlot* MV1GetBoundSlot(Model* model, int slot)
{
    if (slot < 0 || slot >= model->animSlotCapacity) return nullptr;
    MV1AnimSlot* s = &model->animSlots[slot];
    return s->inUse ? s : nullptr;
}

static inline MV1AnimBlendCell* MV1BlendCell(Model* model, int frame, int slot)
{
    return &model->animBlendTable[(size_t)frame * model->animSlotCapacity + slot];
}

// Shape weights of bound slots feed the shape updates: those frames must morph again.
static void MV1MarkShapesChanged(Model* model)
{
    model->shapesChanged = 1;
    for (int f = 0; f < model->base->frameCount; ++f)
        if (model->base->frames[f].shapeCount > 0) model->frames[f].shapesChanged = 1;
}

// The time a slot plays at: 0 .. total, and the total itself when it is negative.
static float MV1ClampSlotTime(const MV1AnimSetBase* set, float time)
{
    if (time > set->totalTime) return set->totalTime;
    return time > 0.0f ? time : 0.0f;
}

// Four more slots: the table is re-laid from stride `capacity` to `capacity + 4`, last row first
// so that no row is overwritten before it moved. On failure nothing changes.
static int MV1GrowAnimSlots(Model* model)
{
    const int capacity = model->animSlotCapacity;
    const int grown = capacity + 4;
    const size_t frames = (size_t)model->base->frameCount;
    const size_t size = (size_t)grown * (sizeof(MV1AnimSlot) + frames * sizeof(MV1AnimBlendCell));
    unsigned char* block = static_cast<unsigned char*>(KIT_REALLOC(model->animSlots, size));
    if (!block) return -1;

    MV1AnimBlendCell* oldTable = reinterpret_cast<MV1AnimBlendCell*>(block + (size_t)capacity * sizeof(MV1AnimSlot));
    MV1AnimBlendCell* newTable = reinterpret_cast<MV1AnimBlendCell*>(block + (size_t)grown * sizeof(MV1AnimSlot));
    // Rows move up, last row first, so no row is overwritten before it has moved; a row and its
    // new place can overlap, hence a move rather than a copy.
    for (size_t f = frames; f-- > 0;) {
        kit_memory_move(newTable + f * grown, oldTable + f * capacity, (size_t)capacity * sizeof(MV1AnimBlendCell));
        kit_memory_fill(newTable + f * grown + capacity, 0, 4 * sizeof(MV1AnimBlendCell));
    }
    MV1AnimSlot* slots = reinterpret_cast<MV1AnimSlot*>(block);
    kit_memory_fill(slots + capacity, 0, 4 * sizeof(MV1AnimSlot));

    model->animSlots = slots;
    model->animBlendTable = newTable;
    model->animSlotCapacity = grown;
    return 0;
}

// ---- frame pairing ---------------------------------------------------------------------------------

struct MV1BindContext {
    Model* model;
    Model* source;
    MV1AnimSlot* slot;
    int slotIndex;
    bool byName;
    const MV1AnimSetBase* set;
    MV1AnimTrack* const* tracksByFrame;  // the source base's row of its track table for the set
};

// The index of the shape of `frame` named like shape `sourceIndex` of `sourceFrame`, or -1.
static int MV1MatchShapeByName(const MV1FrameBase* frame, const MV1FrameBase* sourceFrame, int sourceIndex)
{
    if (sourceIndex < 0 || sourceIndex >= sourceFrame->shapeCount) return -1;
    const KitWChar* name = sourceFrame->firstShapeFrame[sourceIndex].wideName;
    if (!name) return -1;
    for (int j = 0; j < frame->shapeCount; ++j) {
        const KitWChar* candidate = frame->firstShapeFrame[j].wideName;
        if (candidate && kit_wide_string_compare(candidate, name) == 0) return j;
    }
    return -1;
}

static void MV1BindFramePair(MV1BindContext* ctx, MV1Frame* frame, const MV1Frame* sourceFrame)
{
    const MV1AnimTrack* track = ctx->tracksByFrame[sourceFrame - ctx->source->frames];
    if (!track || !ctx->set->firstTrack) return;
    // The file names each track's set and each set's run of tracks separately; a track outside
    // its set's run has no state.
    const ptrdiff_t position = track - ctx->set->firstTrack;
    if (position < 0 || position >= ctx->set->trackCount) return;
    MV1AnimTrackState* ts = &ctx->slot->state->tracks[position];
    const int frameIndex = (int)(frame - ctx->model->frames);
    MV1AnimBlendCell* cell = MV1BlendCell(ctx->model, frameIndex, ctx->slotIndex);
    cell->bound = 1;
    cell->track = ts;
    ts->frame = frame;
    ctx->slot->boundFrameCount += 1;

    for (int k = 0; k < track->keySetCount; ++k) {
        const MV1KeySet* ks = &track->firstKeySet[k];
        if (ks->target != MV1_KEY_TARGET_SHAPE) continue;
        int shape = ctx->byName ? MV1MatchShapeByName(frame->base, track->frame, ks->shapeIndex) : ks->shapeIndex;
        // Weights live in an array sized for the track's own frame; an index beyond it has
        // nowhere to go.
        if (shape < 0 || shape >= ts->shapeWeightCount) shape = -1;
        ts->keySets[k].shapeIndex = shape;
    }
}

static const MV1Frame* MV1FindFrameByName(MV1Frame* const* frames, int count, const MV1FrameBase* like)
{
    for (int i = 0; i < count; ++i) {
        const KitWChar* a = frames[i]->base->wideName;
        if (a && like->wideName && kit_wide_string_compare(a, like->wideName) == 0) return frames[i];
    }
    return nullptr;
}

// Pairs the children of two paired frames (or the two models' top-level frames), depth first.
static void MV1BindFrameLists(MV1BindContext* ctx, MV1Frame* const* frames, int count, MV1Frame* const* sourceFrames,
                              int sourceCount)
{
    if (ctx->byName) {
        for (int i = 0; i < count; ++i) {
            MV1Frame* frame = frames[i];
            const MV1Frame* partner = MV1FindFrameByName(sourceFrames, sourceCount, frame->base);
            if (!partner) continue;
            MV1BindFramePair(ctx, frame, partner);
            MV1BindFrameLists(ctx, frame->children, frame->childCount, partner->children, partner->childCount);
        }
        return;
    }
    const int pairs = count < sourceCount ? count : sourceCount;
    for (int i = 0; i < pairs; ++i) {
        MV1BindFramePair(ctx, frames[i], sourceFrames[i]);
        MV1BindFrameLists(ctx, frames[i]->children, frames[i]->childCount, sourceFrames[i]->children,
                          sourceFrames[i]->childCount);
    }
}

// ---- public operations -----------------------------------------------------------------------------

MV1AnimSetBase* MV1FindAnimSet(int modelBase, const KitWChar* name, int index)
{
    ModelBase* base = MV1GetModelBaseRecord(modelBase);
    if (!base) return nullptr;
    if (index < 0) {
        if (!name) return nullptr;
        for (int i = 0; i < base->animSetCount; ++i) {
            const KitWChar* setName = base->animSets[i].wideName;
            if (setName && kit_wide_string_compare(setName, name) == 0) return &base->animSets[i];
        }
        return nullptr;
    }
    return index < base->animSetCount ? &base->animSets[index] : nullptr;
}

int MV1BindAnimSet(int modelHandle, int animSetIndex, int sourceModel, int matchByName)
{
    Model* model = MV1GetAnimModel(modelHandle);
    if (!model) return -1;
    Model* source = model;
    if (sourceModel < 0) matchByName = 0;
    else source = MV1GetAnimModel(sourceModel);
    if (!source) return -1;
    if (animSetIndex < 0 || animSetIndex >= source->base->animSetCount) return -1;
    MV1AnimSetBase* set = MV1FindAnimSet(source->baseHandle, nullptr, animSetIndex);
    if (!set) return -1;
    MV1AnimTrack* const* row = source->base->trackTable + (size_t)animSetIndex * source->base->frameCount;

    if (model->animSlotCount >= model->animSlotCapacity && MV1GrowAnimSlots(model) < 0) return -1;
    int slotIndex = 0;
    while (slotIndex < model->animSlotCapacity && model->animSlots[slotIndex].inUse) ++slotIndex;
    if (slotIndex >= model->animSlotCapacity) return -1;

    MV1AnimState* state = MV1CreateAnimState(set);
    if (!state) return -1;
    // The slot reads the source's set, tracks and keys for as long as it is bound, so it holds
    // another model's base: deleting that model then leaves the base to the slot.
    if (source->base != model->base) source->base->refCount += 1;

    MV1AnimSlot* slot = &model->animSlots[slotIndex];
    slot->inUse = 1;
    slot->shapeWeightsOff = 0;
    slot->sourceBaseHandle = source->baseHandle;
    slot->animSetIndex = animSetIndex;
    slot->boundFrameCount = 0;
    slot->state = state;
    for (int f = 0; f < model->base->frameCount; ++f) {
        MV1AnimBlendCell* cell = MV1BlendCell(model, f, slotIndex);
        cell->bound = 0;
        cell->rate = 1.0f;
        cell->track = nullptr;
    }

    MV1BindContext ctx = {model, source, slot, slotIndex, matchByName != 0, set, row};
    MV1BindFrameLists(&ctx, model->topFrames, model->topFrameCount, source->topFrames, source->topFrameCount);

    MV1MarkShapesChanged(model);
    model->animSlotCount += 1;
    model->animsEvaluated = 0;
    model->matricesValid = 0;

    state->time = MV1ClampSlotTime(set, 0.0f);
    MV1FindAnimKeys(state, 1);
    return slotIndex;
}

int MV1UnbindAnimSet(int modelHandle, int slotIndex)
{
    Model* model = MV1GetAnimModel(modelHandle);
    if (!model) return -1;
    if (slotIndex < 0 || slotIndex >= model->animSlotCapacity) return -1;
    MV1AnimSlot* slot = &model->animSlots[slotIndex];
    if (slot->inUse) {
        MV1AnimState* state = slot->state;
        for (int t = 0; t < state->animSet->trackCount; ++t) {
            MV1AnimTrackState* ts = &state->tracks[t];
            if (!ts->frame) continue;
            model->matricesValid = 0;
            MV1SetChangeFlags(&ts->frame->matrixChange);
        }
        kit_free(state);
        slot->state = nullptr;
        slot->inUse = 0;
        for (int f = 0; f < model->base->frameCount; ++f) {
            MV1AnimBlendCell* cell = MV1BlendCell(model, f, slotIndex);
            cell->bound = 0;
            cell->track = nullptr;
        }
        MV1MarkShapesChanged(model);
        model->animSlotCount -= 1;
        if (slot->sourceBaseHandle != model->baseHandle) {
            HandleHeader* source = MV1CheckModelHandle(slot->sourceBaseHandle, KIT_HANDLE_TYPE_MODEL_BASE,
                                                       MV1_CHECK_SKIP_STARTED | MV1_CHECK_ALLOW_LOADING);
            if (source) MV1ReleaseModelBaseReference(reinterpret_cast<ModelBase*>(source));
        }
    }
    model->animsEvaluated = 0;
    model->matricesValid = 0;
    return 0;
}

float MV1GetAnimSlotLength(int modelHandle, int slotIndex)
{
    Model* model = MV1GetAnimModel(modelHandle);
    if (!model) return -1.0f;
    MV1AnimSlot* slot = MV1GetBoundSlot(model, slotIndex);
    if (!slot) return -1.0f;
    return slot->state->animSet->totalTime;
}

int MV1SetAnimSlotWeight(int modelHandle, int slotIndex, float rate)
{
    Model* model = MV1GetAnimModel(modelHandle);
    if (!model) return -1;
    if (!MV1GetBoundSlot(model, slotIndex)) return -1;
    for (int f = 0; f < model->base->frameCount; ++f) MV1BlendCell(model, f, slotIndex)->rate = rate;
    // The evaluated poses stay; only the blend changes, for every frame.
    kit_memory_fill(model->matrixChangeWords, 0xff, (size_t)model->matrixChangeBytes);
    model->matricesValid = 0;
    MV1MarkShapesChanged(model);
    return 0;
}

int MV1SeekAnimSlot(int modelHandle, int slotIndex, float time)
{
    Model* model = MV1GetAnimModel(modelHandle);
    if (!model) return -1;
    MV1AnimSlot* slot = MV1GetBoundSlot(model, slotIndex);
    if (!slot) return -1;
    MV1AnimState* state = slot->state;
    state->evaluated = 0;
    model->animsEvaluated = 0;
    model->matricesValid = 0;
    state->time = MV1ClampSlotTime(state->animSet, time);
    MV1FindAnimKeys(state, 1);
    return 0;
}

void MV1EvaluateModelAnims(Model* model)
{
    for (int s = 0; s < model->animSlotCapacity; ++s) {
        MV1AnimSlot* slot = &model->animSlots[s];
        if (slot->inUse && !slot->state->evaluated) MV1EvaluateAnimState(slot->state);
    }
    model->animsEvaluated = 1;
}
