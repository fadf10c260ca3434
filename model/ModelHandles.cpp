// Start and stop of the model system, its two handle types ("ModelBase" 13 and "Model" 14), the
// handle check every model operation begins with, and the freeing of a ModelBase when its last
// holder lets it go.
#include "model/ModelCore.h"

#include "model/draw/ModelDispatch.h"
#include "platform/core/kit_graph.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_memory.h"

// ---- globals ----------------------------------------------------------------------------------

static unsigned char MV1SystemStarted = 0;

int MV1WhiteTextureGraph = -1;
int MV1BlackTextureGraph = -1;
int MV1ToonRampStepGraph = -1;
int MV1ToonRampSmoothGraph = -1;

MV1Mesh** MV1MeshSortBuffer = nullptr;
int MV1MeshSortCapacity = 0;

// All settings start at 0 except the smoothing angle, 89.5 degrees.
MV1LoadParams MV1GlobalLoadSettings = {0, 1.5620697f, 0, 0, 0, 0, {0, 0, 0}, 0, 0, {0}, 0, {{0}}};

// ---- start and stop ---------------------------------------------------------------------------

int MV1StartModelSystem(void)
{
    // Without a hardware device the system never starts, so no model handle ever passes the check.
    if (MV1SystemStarted || !kit_hardware_graphics_ready) return 0;
    kit_init_handle_type(KIT_HANDLE_TYPE_MODEL_BASE, (int)sizeof(ModelBase), MV1_MAX_MODEL_HANDLES, kit_return_zero,
                         MV1FreeModelBase, u"ModelBase");
    kit_init_handle_type(KIT_HANDLE_TYPE_MODEL, (int)sizeof(Model), MV1_MAX_MODEL_HANDLES, kit_return_zero, MV1FreeModel,
                         u"Model");
    MV1GlobalLoadSettings.smoothingAngle = 1.5620697f;
    MV1WhiteTextureGraph = -1;
    MV1ToonRampStepGraph = -1;
    MV1ToonRampSmoothGraph = -1;
    MV1SystemStarted = 1;
    return 0;
}

int MV1StopModelSystem(void)
{
    if (!MV1SystemStarted) return 0;
    kit_delete_all_handles(KIT_HANDLE_TYPE_MODEL);
    kit_delete_all_handles(KIT_HANDLE_TYPE_MODEL_BASE);
    if (MV1MeshSortBuffer) {
        kit_free(MV1MeshSortBuffer);
        MV1MeshSortBuffer = nullptr;
        MV1MeshSortCapacity = 0;
    }
    MV1PlatformShutdown();
    kit_term_handle_type(KIT_HANDLE_TYPE_MODEL);
    kit_term_handle_type(KIT_HANDLE_TYPE_MODEL_BASE);
    MV1SystemStarted = 0;
    return 0;
}

int MV1ModelSystemStarted(void)
{
    return MV1SystemStarted;
}

int MV1DeleteAllModels(void)
{
    return kit_delete_all_handles(KIT_HANDLE_TYPE_MODEL);
}

int MV1DeleteAllModelBases(void)
{
    return kit_delete_all_handles(KIT_HANDLE_TYPE_MODEL_BASE);
}

// ---- the handle check -------------------------------------------------------------------------

HandleHeader* MV1CheckModelHandle(HandleValue handle, int type, int options)
{
    if (!(options & MV1_CHECK_SKIP_STARTED) && !MV1SystemStarted) return nullptr;
    // Tests 2 to 7 are the kit's own check, whose reads of the table are atomic: loader threads
    // add and remove records while the main thread checks handles.
    HandleHeader* record = kit_get_handle_record(handle, type);
    if (!record) return nullptr;
    if (!(options & MV1_CHECK_ALLOW_LOADING) && kit_handle_async_load_count(record) != 0) return nullptr;
    return record;
}

ModelBase* MV1GetModelBaseRecord(HandleValue handle)
{
    return reinterpret_cast<ModelBase*>(MV1CheckModelHandle(handle, KIT_HANDLE_TYPE_MODEL_BASE, 0));
}

Model* MV1GetModelRecord(HandleValue handle)
{
    return reinterpret_cast<Model*>(MV1CheckModelHandle(handle, KIT_HANDLE_TYPE_MODEL, 0));
}

HandleValue MV1GetModelBaseHandle(HandleValue modelHandle)
{
    Model* model = MV1GetModelRecord(modelHandle);
    if (!model) return -1;
    return model->baseHandle;
}

// ---- freeing a ModelBase ----------------------------------------------------------------------

// Frees an array that its record flags as an allocation of its own.
template <typename T>
static void MV1FreeOwned(T** pointer, int* ownedFlag)
{
    if (*ownedFlag) {
        kit_free(*pointer);
        *pointer = nullptr;
        *ownedFlag = 0;
    }
}

int MV1ReleaseModelBaseReference(ModelBase* mb)
{
    mb->refCount -= 1;
    if (mb->refCount > 0) return 0;
    return kit_delete_handle(mb->header.handle);
}

int MV1FreeModelBase(HandleHeader* record)
{
    ModelBase* mb = reinterpret_cast<ModelBase*>(record);

    // The count says how many hold the base: every Model made from it, and every animation slot
    // of another model that plays one of its sets. Holders give their reference back themselves
    // (MV1ReleaseModelBaseReference), so a delete of the handle while any is left takes none of
    // theirs: the record stays, and goes with the last holder.
    if (mb->refCount > 0) return 1;

    MV1PlatformReleaseBaseBuffers(mb->header.handle);
    MV1PlatformReleaseBaseData();

    if (mb->vertexBlock) {
        kit_free(mb->vertexBlock);
        mb->vertexBlock = nullptr;
    }
    mb->noSkinVertices = mb->skin4Vertices = mb->skin8Vertices = mb->freeBoneVertices = nullptr;
    mb->framePositions = nullptr;
    mb->frameNormals = nullptr;
    mb->meshVertices = nullptr;
    mb->meshFaces = nullptr;
    mb->triListVertexMaps = nullptr;

    for (int i = 0; i < mb->textureCount && mb->textures; ++i) {
        MV1TextureBase* t = &mb->textures[i];
        if (t->namesSeparate) {
            kit_free(t->name);
            kit_free(t->wideName);
            t->name = nullptr;
            t->wideName = nullptr;
        }
        kit_delete_graph(t->graphHandle);
        t->graphHandle = 0;
        if (t->colorPathSeparate) {
            kit_free(t->colorFileName);
            kit_free(t->wideColorFileName);
            t->colorFileName = nullptr;
            t->wideColorFileName = nullptr;
        }
        if (t->alphaPathSeparate) {
            kit_free(t->alphaFileName);
            kit_free(t->wideAlphaFileName);
            t->alphaFileName = nullptr;
            t->wideAlphaFileName = nullptr;
        }
        kit_free(t->colorFileData);
        kit_free(t->alphaFileData);
        t->colorFileData = nullptr;
        t->alphaFileData = nullptr;
    }
    if (mb->texturesSeparate) {
        kit_free(mb->textures);
        mb->textures = nullptr;
    }

    for (int i = 0; i < mb->shapeCount; ++i) MV1FreeOwned(&mb->shapes[i].vertices, &mb->shapes[i].verticesSeparate);
    for (int i = 0; i < mb->frameCount; ++i) MV1FreeOwned(&mb->frames[i].normals, &mb->frames[i].normalsSeparate);
    for (int i = 0; i < mb->meshCount; ++i) MV1FreeOwned(&mb->meshes[i].vertices, &mb->meshes[i].verticesSeparate);
    for (int i = 0; i < mb->triListCount; ++i) {
        MV1TriListBase* t = &mb->triLists[i];
        MV1FreeOwned(&t->vertexMap, &t->vertexMapSeparate);
        MV1FreeOwned(&t->vertices, &t->verticesSeparate);
        MV1PlatformFreeMeshWork(t);
    }
    for (int i = 0; i < mb->animSetCount; ++i) {
        MV1AnimSetBase* a = &mb->animSets[i];
        if (a->namesSeparate) {
            kit_free(a->name);
            kit_free(a->wideName);
            a->name = nullptr;
            a->wideName = nullptr;
        }
    }

    while (mb->extraAllocs) {
        MV1ExtraAlloc* next = mb->extraAllocs->next;
        kit_free(mb->extraAllocs);
        mb->extraAllocs = next;
    }

    kit_free(mb->block);
    mb->block = nullptr;
    return 0;
}
