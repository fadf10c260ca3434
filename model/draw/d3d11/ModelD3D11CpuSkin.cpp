// Direct3D 11 processor skinning of free-bone-count lists and the shape update. A free-bone-count
// list is skinned into its slice of the shared vertex buffer each time its mesh is drawn (world
// space, drawn with an identity world matrix); morphed vertices go into each instance's shape
// vertex buffers (lists of types 0 to 2) or position arrays (free-bone-count lists, read by the
// skinning).
#include <cstring>

#include "model/ModelCpuSkin.h"
#include "model/ModelShapes.h"
#include "model/draw/d3d11/ModelD3D11.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_memory.h"
#include "platform/d3d11/kit_d3d11_model.h"

namespace {

// The processor copy of a free-bone-count list in the unskinned layout of its shared buffer, made
// once: everything but positions and normals stays as written here.
bool MakeSkinCopy(MV1TriListBase* list, const MV1_D3D11_SharedBuffer* buffer) {
    unsigned char* copy = static_cast<unsigned char*>(KIT_ALLOC((size_t)buffer->vertexSize * list->vertexCount));
    if (!copy) return false;
    const int bump = MV1_D3D11_BumpOf(list);
    unsigned char* out = copy;
    for (int i = 0; i < list->vertexCount; ++i) MV1_D3D11_WriteListVertex(&out, list, i, bump, 0, 0, nullptr);
    list->backEnd.cpuVertices = copy;
    list->backEnd.cpuVertexSize = buffer->vertexSize;
    return true;
}

// Writes the morphed vertices of the lists of frame `frameIndex`'s meshes with shapes.
void WriteFrame(Model* model, int frameIndex, void*) {
    ModelBase* base = model->base;
    const MV1FrameBase* fb = &base->frames[frameIndex];
    for (int m = 0; m < fb->meshCount; ++m) {
        MV1MeshBase* mb = &fb->firstMesh[m];
        const MV1Mesh* mesh = &model->meshes[mb - base->meshes];
        if (!mb->hasShapes || !mesh->shapeVertexWork) continue;
        for (int l = 0; l < mb->triListCount; ++l) {
            MV1TriListBase* list = &mb->firstTriList[l];
            MV1TriList* instance = &model->triLists[list - base->triLists];
            if (list->vertexType == MV1_VERTEX_TYPE_SKIN_FREE) {
                float* positions = static_cast<float*>(instance->backEndWords[0]);
                if (!positions) continue;
                for (int i = 0; i < list->vertexCount; ++i)
                    std::memcpy(positions + 3 * i, &mesh->shapeVertexWork[list->vertexMap[i]].position, 12);
                continue;
            }
            ID3D11Buffer* shape = static_cast<ID3D11Buffer*>(instance->backEndWords[1]);
            const MV1_D3D11_SharedBuffer* b = static_cast<const MV1_D3D11_SharedBuffer*>(list->backEnd.sharedBuffer);
            if (!shape || !b) continue;
            const int bytes = b->vertexSize * list->vertexCount;
            if (MV1_D3D11_ReserveWorkBuffer(bytes) != 0) continue;
            const int skin = MV1_D3D11_DeviceSkinType(list, base);
            const int bump = MV1_D3D11_BumpOf(list);
            unsigned char* out = static_cast<unsigned char*>(MV1_D3D11_WorkBuffer);
            for (int i = 0; i < list->vertexCount; ++i)
                MV1_D3D11_WriteListVertex(&out, list, i, bump, skin, 0, &mesh->shapeVertexWork[list->vertexMap[i]].position.x);
            const D3D11_BOX box = {0, 0, 0, (UINT)bytes, 1, 1};
            kit_d3d11_update_subresource_deferrable(shape, 0, &box, MV1_D3D11_WorkBuffer, 0, 0, 0);
        }
    }
}

}  // namespace

int MV1_D3D11_CpuSkinTriList(MV1FrameBase* frameBase, MV1TriListBase* list, MV1Frame* frame, MV1TriList* instanceList) {
    (void)frameBase;
    if (list->backEnd.skinnedThisDraw) return 0;  // the outline pass reuses the normal pass's result
    const MV1_D3D11_SharedBuffer* buffer = static_cast<const MV1_D3D11_SharedBuffer*>(list->backEnd.sharedBuffer);
    if (!buffer || !buffer->vertexBuffer) return -1;
    if (!list->backEnd.cpuVertices && !MakeSkinCopy(list, buffer)) return -1;

    MV1FreeSkinJob job = {};
    job.vertices = MV1TriListVertices(list);
    job.vertexSize = list->vertexSize;
    job.vertexCount = list->vertexCount;
    job.maxPairs = list->maxBonesPerVertex;
    job.positions = instanceList ? static_cast<const float*>(instanceList->backEndWords[0]) : nullptr;
    job.positionStride = 12;
    job.bones = frame->skinBoneMatrices;
    job.boneCount = frame->skinBoneMatrices ? frame->base->boneRefCount : 0;
    job.noBone = &frame->worldMatrix;  // a vertex that names no bone follows its frame
    job.out = static_cast<unsigned char*>(list->backEnd.cpuVertices);
    job.outStride = list->backEnd.cpuVertexSize;
    MV1SkinFreeBoneVertices(&job, kit_use_double_matrices);

    list->backEnd.skinnedThisDraw = 1;
    const UINT size = (UINT)buffer->vertexSize;
    const D3D11_BOX box = {size * (UINT)list->backEnd.startVertex, 0, 0,
                           size * (UINT)(list->backEnd.startVertex + list->vertexCount), 1, 1};
    kit_d3d11_update_subresource(buffer->vertexBuffer, 0, &box, list->backEnd.cpuVertices, 0, 0);
    return 0;
}

int MV1_D3D11_RefreshShapeVertices(HandleValue handle) {
    Model* model = MV1GetModelRecord(handle);
    if (!model) return -1;
    if (!model->shapesChanged) return 0;
    model->shapesChanged = 0;
    MV1MorphShapeWork(model, WriteFrame, nullptr);
    return 0;
}
