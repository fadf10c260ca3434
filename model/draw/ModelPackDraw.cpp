// Submitting models for drawing, and pack draw: instances of a ModelBase that allows it are queued
// (their skin-bone and frame matrices copied into the instance's pack-draw buffer) and drawn in
// one go when anything else is about to be drawn or changed. At most one instance is pending. Also
// the kit's device set-up and tear-down entries for every model's device buffers.
#include "model/ModelAnim.h"
#include "model/draw/ModelDispatch.h"
#include "model/draw/ModelDraw.h"
#include "platform/core/kit_draw_order.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_memory.h"

Model* MV1PendingPackModel = nullptr;

int MV1FlushPendingPack(void)
{
    Model* pending = MV1PendingPackModel;
    if (!pending) return 0;
    // Cleared first: a flush that the drawing itself triggers finds nothing pending.
    MV1PendingPackModel = nullptr;
    return MV1RenderModel(pending);
}

namespace {

// Instances in one batch: the base's limit, but never more than the instance's own buffer holds
// (it was sized from the limit of the time the instance was made).
int MV1PackBatchLimit(const Model* model)
{
    const int limit = model->base->packDrawInstanceLimit;
    return limit < model->packDrawCapacity ? limit : model->packDrawCapacity;
}

// Pack draw needs room for at least one instance; a base whose limit was never computed (no
// back-end computed one) draws each instance at once.
bool MV1UsesPackDraw(const Model* model)
{
    const ModelBase* base = model->base;
    return base->packDraw && MV1PackBatchLimit(model) > 0 &&
           base->packDrawMatricesPerInstance == base->skinBoneCount + base->frameCount;
}

void MV1CopyPackMatrix(MV1Matrix3x4F* to, const MV1MatrixSlot* from)
{
    if (kit_use_double_matrices) MV1Matrix3x4DToF(to, &from->d);
    else *to = from->f;
}

void MV1QueuePackInstance(Model* model)
{
    const ModelBase* base = model->base;
    if (MV1PendingPackModel && MV1PendingPackModel != model) MV1FlushPendingPack();
    const int limit = MV1PackBatchLimit(model);
    if (model->packDrawCount >= limit) {
        // A full batch is drawn first. It can only still be full when that draw failed; its
        // matrices are then dropped rather than written past the buffer.
        if (MV1PendingPackModel) MV1FlushPendingPack();
        if (model->packDrawCount >= limit) model->packDrawCount = 0;
    }

    MV1Matrix3x4F* slot =
        model->packDrawMatrices + (size_t)model->packDrawCount * (size_t)base->packDrawMatricesPerInstance;
    for (int i = 0; i < base->skinBoneCount; ++i) MV1CopyPackMatrix(slot++, &model->skinBoneMatrices[i]);
    for (int i = 0; i < base->frameCount; ++i) MV1CopyPackMatrix(slot++, &model->frames[i].worldMatrix);
    model->packDrawCount += 1;
    MV1PendingPackModel = model;
}

}  // namespace

int MV1SubmitModelDraw(HandleValue modelHandle)
{
    Model* model = MV1GetModelRecord(modelHandle);
    if (!model || !model->base) return -1;
    if (!model->draw.visible) return 0;
    kit_flush_vertex_batch(0);
    if (!model->matricesValid) MV1UpdateModelMatrices(model);
    if (!MV1UsesPackDraw(model)) {
        // Its own failure (no system, no sort buffer) is not the caller's.
        MV1RenderModel(model);
        return 0;
    }
    MV1QueuePackInstance(model);
    return 0;
}

// ---- device set-up and tear-down --------------------------------------------------------------

namespace {

bool MV1HandleTypeSetUp(int type)
{
    const KitHandleTable* table = kit_handle_table(type);
    return table && table->isSetUp;
}

void MV1FlushAllPendingDraws(void)
{
    kit_flush_vertex_batch(0);
    MV1FlushPendingPack();
}

// Every live handle of a type, lowest slot first. Each handle is read under the type's lock, since
// a loader thread may free a record meanwhile; the walk goes on after its slot, so a handle added
// while it runs is met too.
template <typename Fn>
void MV1ForEachLiveHandle(int type, Fn fn)
{
    int slot = 0;
    for (HandleValue handle; (handle = kit_next_live_handle(type, &slot)) != -1; ++slot) fn(handle);
}

}  // namespace

int MV1BuildAllBaseVertexBuffers(int async)
{
    if (!MV1HandleTypeSetUp(KIT_HANDLE_TYPE_MODEL_BASE)) return -1;
    MV1FlushAllPendingDraws();
    // A base that fails simply has no buffers; its lists are skipped when drawn.
    MV1ForEachLiveHandle(KIT_HANDLE_TYPE_MODEL_BASE,
                         [async](HandleValue handle) { MV1PlatformBuildBaseBuffers(handle, async); });
    return 0;
}

int MV1ReleaseAllVertexBuffers(void)
{
    MV1FlushAllPendingDraws();
    // A load still running may be building buffers: each handle waits for its own load first.
    if (MV1HandleTypeSetUp(KIT_HANDLE_TYPE_MODEL_BASE))
        MV1ForEachLiveHandle(KIT_HANDLE_TYPE_MODEL_BASE, [](HandleValue handle) {
            kit_wait_handle_async(handle);
            MV1PlatformReleaseBaseBuffers(handle);
        });
    if (MV1HandleTypeSetUp(KIT_HANDLE_TYPE_MODEL))
        MV1ForEachLiveHandle(KIT_HANDLE_TYPE_MODEL, [](HandleValue handle) {
            kit_wait_handle_async(handle);
            MV1PlatformReleaseModelBuffers(handle);
        });
    return 0;
}
