// Direct3D 9 shape update (morph targets into the per-instance shape buffers and shape vertices) and
// the toon-outline position arrays.
#include <cstring>

#include "model/ModelShapes.h"
#include "model/draw/d3d9/ModelD3D9.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_memory.h"
#include "platform/d3d9/kit_d3d9_device.h"

namespace {

// Every list of the frame's meshes with shapes gets the morphed positions: its device shape buffer
// when it has one, and always its shape vertices, which the processor paths read.
void WriteFrame(Model* model, int frameIndex, void* context) {
    // The flag comes from MV1_D3D9_RefreshShapeVertices and is true only when the Direct3D 9 API
    // is active with a device.
    const bool usable = *static_cast<const bool*>(context);
    ModelBase* base = model->base;
    const MV1FrameBase* fb = &base->frames[frameIndex];
    for (int mi = 0; mi < base->meshCount; ++mi) {
        const MV1MeshBase* mb = &base->meshes[mi];
        if (mb->frame != fb || !mb->hasShapes) continue;
        MV1Mesh* mesh = &model->meshes[mi];
        // Meshes without morph work data are skipped, including their shape vertices.
        if (!mesh->shapeVertexWork) continue;
        for (int li = 0; li < mb->triListCount; ++li) {
            MV1TriListBase* list = &mb->firstTriList[li];
            MV1TriList* instance = &model->triLists[list - base->triLists];
            const int type = list->vertexType;
            // Normal lists need the usable flag. Other lists need shader support and must not be
            // of the skin-free type.
            const bool eligible = type == MV1_VERTEX_TYPE_NORMAL ? usable
                                                                 : (type != MV1_VERTEX_TYPE_SKIN_FREE && kit_shaders_available);
            IDirect3DVertexBuffer9* vb = static_cast<IDirect3DVertexBuffer9*>(instance->backEndWords[0]);
            const MV1_D3D9_SharedBuffer* r = static_cast<const MV1_D3D9_SharedBuffer*>(list->backEnd.sharedBuffer);
            // The device buffer is written only when both the buffer and its shared description
            // exist, since the shared record supplies the stride.
            if (eligible && vb && r) {
                void* data = nullptr;
                // The discard lock rewrites the whole buffer. If the lock fails, the buffer is
                // left as is, but the shape vertices below are still updated.
                if (kit_d3d9_lock_buffer(vb, 0, 0, &data, D3DLOCK_DISCARD, 0) == 0 && data) {
                    const int skin = MV1_D3D9_DeviceSkinType(list);
                    const int bump = MV1_D3D9_ListBump(list), sets = MV1_D3D9_MeshTexCoordSets(list->mesh);
                    unsigned char* out = static_cast<unsigned char*>(data);
                    for (int j = 0; j < list->vertexCount; ++j, out += r->stride)
                        MV1_D3D9_WriteDeviceVertex(out, list, j, skin, bump, sets, 0,
                                                   &mesh->shapeVertexWork[list->vertexMap[j]].position);
                    kit_d3d9_unlock_buffer_direct(vb);
                }
            }
            if (instance->shapeVertices) {
                for (int j = 0; j < list->vertexCount; ++j) {
                    void* record = MV1_D3D9_ListVertex(instance->shapeVertices, list, j);
                    *MV1_D3D9_ListVertexPosition(record, type) = mesh->shapeVertexWork[list->vertexMap[j]].position;
                }
            }
        }
    }
}

}  // namespace

int MV1_D3D9_RefreshShapeVertices(HandleValue handle) {
    Model* model = MV1GetModelRecord(handle);
    if (!model) return -1;
    // The flag is cleared before morphing, so a later call does no work until shapes change again.
    if (!model->shapesChanged) return 0;
    model->shapesChanged = 0;
    bool usable = kit_graphics_api == KIT_GRAPHICS_API_D3D9 && kit_d3d9.device != nullptr;
    MV1MorphShapeWork(model, WriteFrame, &usable);
    return 0;
}

bool MV1_D3D9_BuildOutlinePositions(MV1TriListBase* list) {
    // An existing array is kept as it is and reports success.
    if (list->backEnd.outlinePositions) return true;
    if (list->vertexCount <= 0) return false;
    // One spare 16-byte record leaves room to round the start up to 16 bytes. For example, 3
    // vertices get 64 bytes.
    void* p = kit_alloc((size_t)(list->vertexCount + 1) * 16, "ModelD3D9", __LINE__);
    if (!p) return false;
    list->backEnd.outlinePositions = p;
    return true;
}

float* MV1_D3D9_OutlineRecord(MV1TriListBase* list, int j) {
    // The base address is rounded up to a multiple of 16, so 1000 becomes 1008. Record j then
    // begins 4·j floats, or 16·j bytes, after that point.
    uintptr_t at = (reinterpret_cast<uintptr_t>(list->backEnd.outlinePositions) + 15) & ~uintptr_t(15);
    return reinterpret_cast<float*>(at) + 4 * j;
}
