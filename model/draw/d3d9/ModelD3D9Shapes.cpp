// Direct3D 9 shape update (morph targets into the per-instance shape buffers and shape vertices) and
// the toon-outline position arrays.
#include <cstring>

#include "model/ModelAnim.h"
#include "model/draw/d3d9/ModelD3D9.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_memory.h"
#include "platform/d3d9/kit_d3d9_device.h"

namespace {

const MV1MeshVertex* MeshVertex(const MV1MeshBase* mesh, int index) {
    return reinterpret_cast<const MV1MeshVertex*>(reinterpret_cast<const unsigned char*>(mesh->vertices) +
                                                  (size_t)index * (size_t)mesh->vertexSize);
}

// The shape weight that animation slot s gives shape j of frame f (0 when it gives none).
float AnimationShapeWeight(const Model* model, int frameIndex, int j) {
    float sum = 0.0f;
    for (int s = 0; s < model->animSlotCapacity; ++s) {
        const MV1AnimSlot& slot = model->animSlots[s];
        if (!slot.inUse || slot.shapeWeightsOff) continue;
        const MV1AnimBlendCell& cell = model->animBlendTable[(size_t)frameIndex * model->animSlotCapacity + s];
        if (!cell.bound || !cell.track || !cell.track->shapeWeights || !cell.track->track) continue;
        const MV1FrameBase* trackFrame = cell.track->track->frame;
        if (!trackFrame || j >= trackFrame->shapeCount) continue;
        sum += cell.track->shapeWeights[j] * cell.rate;
    }
    return sum;
}

}  // namespace

int MV1_D3D9_RefreshShapeVertices(HandleValue handle) {
    Model* model = MV1GetModelRecord(handle);
    if (!model) return -1;
    if (!model->shapesChanged) return 0;
    model->shapesChanged = 0;
    const bool usable = kit_graphics_api == KIT_GRAPHICS_API_D3D9 && kit_d3d9.device != nullptr;
    ModelBase* base = model->base;

    for (int mi = 0; mi < base->meshCount; ++mi) {
        const MV1MeshBase* mb = &base->meshes[mi];
        MV1Mesh* mesh = &model->meshes[mi];
        if (!mb->hasShapes || !mesh->shapeVertexWork) continue;
        if (!mesh->frame->shapesChanged) continue;
        const MV1FrameBase* frame = mb->frame;
        for (int v = 0; v < mb->vertexCount; ++v) {
            const MV1MeshVertex* mv = MeshVertex(mb, v);
            mesh->shapeVertexWork[v].position =
                *reinterpret_cast<const KitVector*>(frame->positions + (size_t)mv->positionIndex * frame->positionStride);
            mesh->shapeVertexWork[v].normal = frame->normals[mv->normalIndex].normal;
        }
    }

    for (int fi = 0; fi < base->frameCount; ++fi) {
        const MV1FrameBase* fb = &base->frames[fi];
        MV1Frame* frame = &model->frames[fi];
        if (fb->shapeCount <= 0 || !frame->shapesChanged) continue;
        frame->shapesChanged = 0;
        if (!model->shapesDisabled && frame->firstShape) {
            for (int j = 0; j < fb->shapeCount; ++j) {
                const MV1Shape& shape = frame->firstShape[j];
                const float w = shape.weight + AnimationShapeWeight(model, fi, j);
                if (!(w >= 1e-7f)) continue;
                const MV1ShapeFrameBase* sf = shape.base;
                for (int k = 0; k < sf->shapeCount; ++k) {
                    const MV1ShapeBase& sm = sf->firstShape[k];
                    if (!sm.mesh) continue;
                    MV1Mesh* target = &model->meshes[sm.mesh - base->meshes];
                    if (!target->shapeVertexWork) continue;
                    for (int v = 0; v < sm.vertexCount; ++v) {
                        const MV1ShapeVertex& o = sm.vertices[v];
                        if (o.meshVertex < 0 || o.meshVertex >= sm.mesh->vertexCount) continue;
                        MV1ShapeMeshVertex& wv = target->shapeVertexWork[o.meshVertex];
                        wv.position.x += w * o.position.x, wv.position.y += w * o.position.y, wv.position.z += w * o.position.z;
                        wv.normal.x += w * o.normal.x, wv.normal.y += w * o.normal.y, wv.normal.z += w * o.normal.z;
                    }
                }
            }
        }
        // Every list of the frame's meshes with shapes gets the morphed positions: its device shape
        // buffer when it has one, and always its shape vertices, which the processor paths read.
        for (int mi = 0; mi < base->meshCount; ++mi) {
            const MV1MeshBase* mb = &base->meshes[mi];
            if (mb->frame != fb || !mb->hasShapes) continue;
            MV1Mesh* mesh = &model->meshes[mi];
            if (!mesh->shapeVertexWork) continue;
            for (int li = 0; li < mb->triListCount; ++li) {
                MV1TriListBase* list = &mb->firstTriList[li];
                MV1TriList* instance = &model->triLists[list - base->triLists];
                const int type = list->vertexType;
                const bool eligible = type == MV1_VERTEX_TYPE_NORMAL ? usable
                                                                     : (type != MV1_VERTEX_TYPE_SKIN_FREE && kit_shaders_available);
                IDirect3DVertexBuffer9* vb = static_cast<IDirect3DVertexBuffer9*>(instance->backEndWords[0]);
                const MV1_D3D9_SharedBuffer* r = static_cast<const MV1_D3D9_SharedBuffer*>(list->backEnd.sharedBuffer);
                if (eligible && vb && r) {
                    void* data = nullptr;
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
    return 0;
}

bool MV1_D3D9_BuildOutlinePositions(MV1TriListBase* list) {
    if (list->backEnd.outlinePositions) return true;
    if (list->vertexCount <= 0) return false;
    void* p = kit_alloc((size_t)(list->vertexCount + 1) * 16, "ModelD3D9", __LINE__);
    if (!p) return false;
    list->backEnd.outlinePositions = p;
    return true;
}

float* MV1_D3D9_OutlineRecord(MV1TriListBase* list, int j) {
    uintptr_t at = (reinterpret_cast<uintptr_t>(list->backEnd.outlinePositions) + 15) & ~uintptr_t(15);
    return reinterpret_cast<float*>(at) + 4 * j;
}
