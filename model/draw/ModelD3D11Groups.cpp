// The Direct3D 11 back-end's grouping of triangle lists into shared buffers (see ModelD3D11Groups.h).
#include "model/draw/ModelD3D11Groups.h"

#include "platform/core/kit_memory.h"

int MV1_D3D11_VertexStride(int bump, int skinType) {
    int size = bump ? 88 : 64;
    if (skinType == 1) size += 20;
    if (skinType == 2) size += 40;
    return size;
}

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

int MV1_D3D11_CopiesOf(const MV1TriListBase* list, const ModelBase* base) {
    return base->packDraw && list->packDrawInstanceLimit > 0 ? list->packDrawInstanceLimit : 1;
}

int MV1_D3D11_AssignSharedBuffers(ModelBase* base) {
    for (auto& a : base->vertexGroups)
        for (auto& b : a)
            for (MV1VertexGroup& g : b) g = MV1VertexGroup{};
    base->sharedBufferCount = 0;

    for (int i = 0; i < base->triListCount; ++i) {
        MV1TriListBase* list = &base->triLists[i];
        list->backEnd.sharedBuffer = nullptr;
        const int skin = MV1_D3D11_DeviceSkinType(list, base);
        if (skin < 0) continue;
        const int bump = MV1_D3D11_BumpOf(list);
        const int copies = MV1_D3D11_CopiesOf(list, base);
        const int vertices = list->vertexCount * copies;
        const int indices = (list->indexCount + list->outlineIndexCount) * copies;
        // Direct3D 11 vertices always carry two texture-coordinate sets.
        MV1VertexGroup& g = base->vertexGroups[skin][bump][2];
        MV1_D3D11_SharedBuffer* last = static_cast<MV1_D3D11_SharedBuffer*>(g.last);
        if (!last || last->indexCount + indices >= MV1_D3D11_MAX_SHARED_INDICES ||
            last->vertexCount + vertices >= MV1_D3D11_MAX_SHARED_VERTICES) {
            MV1_D3D11_SharedBuffer* b =
                static_cast<MV1_D3D11_SharedBuffer*>(KIT_ALLOC_ZEROED(sizeof(MV1_D3D11_SharedBuffer)));
            if (!b) return -1;
            b->prev = last;
            if (last) last->next = b;
            else g.first = b;
            g.last = b;
            g.count++;
            base->sharedBufferCount++;
            last = b;
        }
        list->backEnd.sharedBuffer = last;
        list->backEnd.startVertex = last->vertexCount;
        list->backEnd.startIndex = last->indexCount;
        list->backEnd.outlineStartIndex = last->indexCount + list->indexCount * copies;
        last->vertexCount += vertices;
        last->indexCount += indices;
    }
    // A group's last record that received no indices is dropped.
    for (auto& a : base->vertexGroups) {
        for (auto& b : a) {
            for (MV1VertexGroup& g : b) {
                MV1_D3D11_SharedBuffer* last = static_cast<MV1_D3D11_SharedBuffer*>(g.last);
                if (!last || last->indexCount > 0) continue;
                for (int i = 0; i < base->triListCount; ++i) {
                    if (base->triLists[i].backEnd.sharedBuffer == last) base->triLists[i].backEnd.sharedBuffer = nullptr;
                }
                g.last = last->prev;
                if (last->prev) last->prev->next = nullptr;
                else g.first = nullptr;
                g.count--;
                base->sharedBufferCount--;
                kit_free(last);
            }
        }
    }
    return 0;
}
