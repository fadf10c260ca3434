// The Direct3D 11 back-end's shared-buffer records and vertex groups (see ModelD3D11Groups.h).
#include "model/draw/ModelD3D11Groups.h"

#include "platform/core/kit_memory.h"

// Example: bump with skin type 2 gives 88 + 40 = 128 bytes; a skin type other than 1 or 2 (0, or
// the -1 that marks an unknown type) adds nothing.
int MV1_D3D11_VertexStride(int bump, int skinType) {
    int size = bump ? 88 : 64;
    if (skinType == 1) size += 20;
    if (skinType == 2) size += 40;
    return size;
}

// Normal vertices are placed with the four-bone skinned ones (type 1) under pack draw, and
// free-bone lists with the unskinned ones (type 0); any other vertex type gives -1.
int MV1_D3D11_DeviceSkinType(const MV1TriListBase* list, const ModelBase* base) {
    switch (list->vertexType) {
    case MV1_VERTEX_TYPE_NORMAL: return base->packDraw ? 1 : 0;
    case MV1_VERTEX_TYPE_SKIN_4: return 1;
    case MV1_VERTEX_TYPE_SKIN_8: return 2;
    case MV1_VERTEX_TYPE_SKIN_FREE: return 0;
    default: return -1;
    }
}

int MV1_D3D11_BumpOf(const MV1TriListBase* list) {
    return list->mesh && list->mesh->material && list->mesh->material->normalLayerCount > 0 ? 1 : 0;
}

// Pack draw with a limit of 0, as MV1ComputePackInstanceLimits leaves free-bone and empty lists,
// still gives one copy.
int MV1_D3D11_CopiesOf(const MV1TriListBase* list, const ModelBase* base) {
    return base->packDraw && list->packDrawInstanceLimit > 0 ? list->packDrawInstanceLimit : 1;
}

namespace {

// A list whose skin type is -1 fails here before any other field is set.
int PlaceList(const ModelBase* base, const MV1TriListBase* list, MV1SharedBufferPlace* at) {
    at->skin = MV1_D3D11_DeviceSkinType(list, base);
    if (at->skin < 0) return -1;
    at->bump = MV1_D3D11_BumpOf(list);
    at->sets = 2;
    at->copies = MV1_D3D11_CopiesOf(list, base);
    return 0;
}

void* NewRecord() { return KIT_ALLOC_ZEROED(sizeof(MV1_D3D11_SharedBuffer)); }

// The placing rule and the record maker handed to the shared grouping.
const MV1SharedBufferRule kGrouping = {PlaceList, NewRecord};

}  // namespace

int MV1_D3D11_AssignSharedBuffers(ModelBase* base) { return MV1AssignSharedBuffers(base, &kGrouping); }
