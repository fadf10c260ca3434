// Freeing a model instance (the terminate callback of the "Model" handle type): it releases what
// the instance holds and gives back its reference to the ModelBase it was made from.
#include "model/ModelCore.h"

#include "model/draw/ModelDispatch.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_memory.h"

int MV1FreeModel(HandleHeader* record)
{
    Model* model = reinterpret_cast<Model*>(record);
    ModelBase* base = model->base;
    if (base) {
        MV1PlatformReleaseModelBuffers(model->header.handle);

        // Unlink from the base's instances and drop the reference; the base goes with the last one.
        if (model->prevInstance) model->prevInstance->nextInstance = model->nextInstance;
        else base->firstInstance = model->nextInstance;
        if (model->nextInstance) model->nextInstance->prevInstance = model->prevInstance;
        else base->lastInstance = model->prevInstance;
        model->prevInstance = nullptr;
        model->nextInstance = nullptr;
        base->instanceCount -= 1;
        model->base = nullptr;
        kit_delete_handle(model->baseHandle);
    }
    kit_free(model->block);
    model->block = nullptr;
    return 0;
}
