// Direct3D 9 vertex formats and buffers: the shared vertex and index buffers of each vertex group,
// the per-instance shape buffers, the processor-side vertex copies and the declaration choice.
#include <cstring>

#include "model/draw/ModelDispatch.h"
#include "model/draw/d3d9/ModelD3D9.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_memory.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/d3d9/kit_d3d9_state.h"

namespace {

// Element offsets of a device vertex layout: normal, tangent, binormal (0 when absent), colours and
// the first texture coordinate.
struct Layout {
    int normal, tangent, binormal, color0, color1, texcoord;
};
// Indexed [skin][bump]. Each row starts after the 12-byte position. Skin 1 adds 4 index bytes and
// 4 weights, putting the normal at 32. Skin 2 adds 8 index bytes and 8 weights, putting the normal
// at 52. Bump layouts put tangent and binormal right after the normal, pushing the colours and
// texture coordinates back by 24.
const Layout kLayouts[3][2] = {
    {{12, 0, 0, 24, 28, 32}, {36, 12, 24, 48, 52, 56}},
    {{32, 0, 0, 44, 48, 52}, {56, 32, 44, 68, 72, 76}},
    {{52, 0, 0, 64, 68, 72}, {76, 52, 64, 88, 92, 96}},
};

// Copies `count` four-byte floats with memcpy, so `at` may sit at any byte offset inside a vertex.
void PutFloats(unsigned char* at, const float* values, int count) { std::memcpy(at, values, (size_t)count * 4); }

MV1VertexGroup& GroupOf(ModelBase* base, int skin, int bump, int sets) { return base->vertexGroups[skin][bump][sets]; }

bool GraphicsUsable() {
    // All three must hold: hardware graphics ready, Direct3D 9 as the active API, and a device
    // object present.
    return kit_hardware_graphics_ready && kit_graphics_api == KIT_GRAPHICS_API_D3D9 && kit_d3d9.device != nullptr;
}

// Runs fn(group, skin, bump, sets) for the 54 vertex groups in group order.
template <typename Fn>
void ForEachGroup(ModelBase* base, Fn fn) {
    // Skin is the outer loop and sets the inner one, so a group's position in this order is skin *
    // 18 + bump * 9 + sets.
    for (int skin = 0; skin < 3; ++skin)
        for (int bump = 0; bump < 2; ++bump)
            for (int sets = 0; sets < 9; ++sets) fn(GroupOf(base, skin, bump, sets), skin, bump, sets);
}

// Gives back every record of every group (buffers unlocked and released) and clears the lists'
// references to them.
void FreeAllRecords(ModelBase* base, int async) {
    // The next pointer is read before the record is freed. A buffer whose data pointer is still
    // set is locked, so it is unlocked before being released.
    ForEachGroup(base, [&](MV1VertexGroup& g, int, int, int) {
        MV1_D3D9_SharedBuffer* r = static_cast<MV1_D3D9_SharedBuffer*>(g.first);
        while (r) {
            MV1_D3D9_SharedBuffer* next = static_cast<MV1_D3D9_SharedBuffer*>(r->head.next);
            if (r->device->vertexBuffer) {
                if (r->vertexData) kit_d3d9_unlock_buffer(r->device->vertexBuffer, async);
                kit_d3d9_release_deferrable(r->device->vertexBuffer, async);
            }
            if (r->device->indexBuffer) {
                if (r->indexData) kit_d3d9_unlock_buffer(r->device->indexBuffer, async);
                kit_d3d9_release_deferrable(r->device->indexBuffer, async);
            }
            kit_free(r);
            r = next;
        }
        // Resets the group to an empty chain so a later assignment starts from nothing.
        g = MV1VertexGroup{};
    });
    base->sharedBufferCount = 0;
    // Lists keep no pointer into freed records, and their start offsets return to 0.
    for (int i = 0; i < base->triListCount; ++i) {
        MV1TriListBackEnd& be = base->triLists[i].backEnd;
        be.sharedBuffer = nullptr;
        be.startVertex = be.startIndex = be.outlineStartIndex = 0;
    }
}

int InstancesPerCall(const ModelBase* base, const MV1TriListBase* list) {
    // Without pack drawing a list holds one copy. With pack drawing a limit of 0 or below also
    // gives one copy.
    if (!base->packDraw) return 1;
    return list->packDrawInstanceLimit > 0 ? list->packDrawInstanceLimit : 1;
}

// The vertex group of a list and the copies its buffers hold; lists of a free bone count get none.
int PlaceList(const ModelBase* base, const MV1TriListBase* list, MV1SharedBufferPlace* at) {
    at->skin = MV1_D3D9_DeviceSkinType(list);
    // Lists of a free bone count return -1 and get no shared buffer.
    if (at->skin < 0) return -1;
    at->bump = MV1_D3D9_ListBump(list);
    at->sets = MV1_D3D9_MeshTexCoordSets(list->mesh);
    at->copies = InstancesPerCall(base, list);
    return 0;
}

void* NewRecord() {
    MV1_D3D9_SharedBuffer* r =
        static_cast<MV1_D3D9_SharedBuffer*>(kit_alloc(sizeof(MV1_D3D9_SharedBuffer), "ModelD3D9", __LINE__));
    if (!r) return nullptr;
    // Zeroing leaves both buffers, both data pointers and the counts empty. The device pointer
    // then aims into the record itself, so the record must stay where it was allocated.
    std::memset(r, 0, sizeof *r);
    r->device = &r->devicePart;
    return r;
}

// The placement and allocation rules handed to MV1AssignSharedBuffers, which chains each list's
// record into its group.
const MV1SharedBufferRule kGrouping = {PlaceList, NewRecord};

}  // namespace

const MV1MeshVertex* MV1_D3D9_MeshVertex(const MV1MeshBase* mesh, int index) {
    // Mesh vertices are variable-size records, so they are reached by byte offset rather than by
    // array index.
    return reinterpret_cast<const MV1MeshVertex*>(reinterpret_cast<const unsigned char*>(mesh->vertices) +
                                                  (size_t)index * (size_t)mesh->vertexSize);
}

int MV1_D3D9_MeshTexCoordSets(const MV1MeshBase* mesh) {
    const int sets = mesh->uvSetCount;
    // Clamps to 1..8. Example: 0 sets gives 1 (the zero set), and 10 gives 8.
    return sets < 1 ? 1 : sets > 8 ? 8 : sets;
}

int MV1_D3D9_DeviceSkinType(const MV1TriListBase* list) {
    switch (list->vertexType) {
        // Plain lists of a pack-draw model use the skin 1 layout, so each copy can carry its own
        // index (3 * copy) with a weight of 1.
        case MV1_VERTEX_TYPE_NORMAL: return list->mesh->frame->model->packDraw ? 1 : 0;
        case MV1_VERTEX_TYPE_SKIN_4: return 1;
        case MV1_VERTEX_TYPE_SKIN_8: return 2;
        default: return -1;
    }
}

int MV1_D3D9_ListBump(const MV1TriListBase* list) {
    const MV1MaterialBase* material = list->mesh->material;
    return material && material->normalLayerCount > 0 ? 1 : 0;
}

unsigned int MV1_D3D9_GroupStride(int skin, int bump, int sets) {
    // Example: skin 1, no bump, 2 sets gives 52 + 32 = 84 bytes.
    static const unsigned int base[3][2] = {{64, 56}, {52, 76}, {72, 96}};
    return base[skin][bump] + 16u * (unsigned int)sets;
}

DWORD MV1_D3D9_GroupFvf(int skin, int bump, int sets) {
    // Only the plain group (skin 0, no bump) has a fixed-function format; every other group
    // returns 0 and is drawn through a vertex declaration.
    if (skin != 0 || bump != 0) return 0;
    return (D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR) | kit_d3d9_fvf_texture_part[sets];
}

KitVector* MV1_D3D9_ListVertexPosition(void* record, int vertexType) {
    unsigned char* r = static_cast<unsigned char*>(record);
    switch (vertexType) {
        // Skinned records begin with their weights: 16 bytes for four bones, 32 bytes for eight,
        // so the position follows at 16 or 48.
        case MV1_VERTEX_TYPE_SKIN_4: return reinterpret_cast<KitVector*>(r + 16);
        case MV1_VERTEX_TYPE_SKIN_8: return reinterpret_cast<KitVector*>(r + 48);
        default: return reinterpret_cast<KitVector*>(r);
    }
}

KitVector* MV1_D3D9_ListVertexNormal(void* record, int vertexType) {
    unsigned char* r = static_cast<unsigned char*>(record);
    switch (vertexType) {
        case MV1_VERTEX_TYPE_SKIN_4:
        // Both skinned layouts keep the normal at 32, while plain records keep it at 16, right
        // after the position.
        case MV1_VERTEX_TYPE_SKIN_8: return reinterpret_cast<KitVector*>(r + 32);
        default: return reinterpret_cast<KitVector*>(r + 16);
    }
}

void MV1_D3D9_WriteDeviceVertex(unsigned char* out, const MV1TriListBase* list, int j, int skin, int bump, int sets,
                                int copy, const KitVector* position) {
    const MV1MeshBase* mesh = list->mesh;
    const MV1MeshVertex* mv = MV1_D3D9_MeshVertex(mesh, list->vertexMap[j]);
    const MV1FrameNormal& n = mesh->frame->normals[mv->normalIndex];
    void* record = MV1_D3D9_ListVertex(list->vertices, list, j);
    const KitVector* p = position ? position : MV1_D3D9_ListVertexPosition(record, list->vertexType);
    const Layout& lay = kLayouts[skin][bump];
    // The whole stride is zeroed first, so any element the layout lacks, and any padding, is
    // written as 0.
    std::memset(out, 0, MV1_D3D9_GroupStride(skin, bump, sets));
    PutFloats(out, &p->x, 3);
    const unsigned char* rec = static_cast<const unsigned char*>(record);
    if (skin == 1) {
        unsigned char idx[4] = {0, 0, 0, 0};
        float w[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        if (list->vertexType == MV1_VERTEX_TYPE_NORMAL) {
            // Example: copy 2 gives index 6 with weight 1. Each index is three times its bone or
            // copy number.
            idx[0] = (unsigned char)(3 * copy);
        } else {
            std::memcpy(w, rec, 16);
            // Indices are offset per copy by boneCount and stored as one byte. Example: bone 2,
            // copy 1, boneCount 10 gives 3 * (2 + 10) = 36.
            for (int k = 0; k < 4; ++k) idx[k] = (unsigned char)(3 * (rec[44 + k] + copy * list->boneCount));
        }
        std::memcpy(out + 12, idx, 4);
        PutFloats(out + 16, w, 4);
    } else if (skin == 2) {
        unsigned char idx[8];
        for (int k = 0; k < 4; ++k) idx[k] = (unsigned char)(3 * (rec[44 + k] + copy * list->boneCount));
        for (int k = 0; k < 4; ++k) idx[4 + k] = (unsigned char)(3 * (rec[60 + k] + copy * list->boneCount));
        std::memcpy(out + 12, idx, 4);
        std::memcpy(out + 16, idx + 4, 4);
        // Copies the eight weights that open the skin 8 record into the 32 bytes after the two
        // index groups.
        std::memcpy(out + 20, rec, 32);
    }
    PutFloats(out + lay.normal, &n.normal.x, 3);
    if (bump) {
        PutFloats(out + lay.tangent, &n.tangent.x, 3);
        PutFloats(out + lay.binormal, &n.binormal.x, 3);
    }
    std::memcpy(out + lay.color0, &mv->diffuse, 4);
    std::memcpy(out + lay.color1, &mv->specular, 4);
    const float* uv = MV1MeshVertexUV(mv);
    // Each set is four floats with z and w fixed at 1. A set beyond the mesh's own UV sets, as in
    // the zero set of a mesh without any, keeps u and v at 0.
    for (int i = 0; i < sets; ++i) {
        float t[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        if (i < mesh->uvSetCount) t[0] = uv[2 * i], t[1] = uv[2 * i + 1];
        PutFloats(out + lay.texcoord + 16 * i, t, 4);
    }
}

// Returns -1 without a device or with any argument outside its range.
int MV1_D3D9_SetVertexDeclaration(int bump, int skin, int texCoordCount) {
    if (!kit_d3d9.device) return -1;
    if (bump < 0 || bump > 1 || skin < 0 || skin > 2 || texCoordCount < 0 || texCoordCount > 8) return -1;
    // Index bump * 27 + skin * 9 + count. Example: bump 1, skin 2, 3 sets gives 27 + 18 + 3 = 48.
    IDirect3DVertexDeclaration9* d = kit_d3d9_model_declarations[bump * 27 + skin * 9 + texCoordCount];
    KitD3D9ModelState& s = kit_d3d9_model_state;
    // The call is skipped when the same declaration is already set, unless every state is being
    // reapplied. Clearing the cached FVF makes the next FVF set reach the device.
    if (d != s.declaration || kit_d3d9_state.reapplyingAll) {
        kit_d3d9_set_vertex_declaration(d);
        s.declaration = d;
        s.fvf = 0;
        s.stateChanged = 1;
    }
    return 0;
}

// Returns 0 without work when graphics are not usable or buffers are ready. Otherwise the steps
// run in order: assign records, create and lock buffers, fill them, unlock and drop empty records,
// mark ready, build instance buffers. Any failure frees every record and returns -1.
int MV1_D3D9_CreateBaseBuffers(HandleValue handle, int async) {
    if (!GraphicsUsable()) return 0;
    ModelBase* base = MV1GetModelBaseRecord(handle);
    if (!base) return -1;
    if (base->buffersReady) return 0;

    if (MV1AssignSharedBuffers(base, &kGrouping) != 0) {
        FreeAllRecords(base, async);
        return -1;
    }

    // Device buffers, locked for filling.
    bool failed = false;
    ForEachGroup(base, [&](MV1VertexGroup& g, int skin, int bump, int sets) {
        for (auto* r = static_cast<MV1_D3D9_SharedBuffer*>(g.first); r && !failed;
             r = static_cast<MV1_D3D9_SharedBuffer*>(r->head.next)) {
            r->stride = MV1_D3D9_GroupStride(skin, bump, sets);
            r->device->fvf = MV1_D3D9_GroupFvf(skin, bump, sets);
            const bool plain = skin == 0 && bump == 0;
            // Groups needing shaders get no buffers when shaders are unavailable; the unlock pass
            // drops those records.
            if (!plain && !kit_shaders_available) continue;
            MV1_D3D9_DevicePart* d = r->device;
            // The first failing step stops the chain. The loop's `!failed` test then ends this
            // group, and every later group's loop ends at once.
            failed = kit_d3d9_create_vertex_buffer((int)(r->head.vertexCount * r->stride), D3DUSAGE_WRITEONLY, d->fvf, D3DPOOL_DEFAULT,
                                                   &d->vertexBuffer, async) != 0 ||
                     kit_d3d9_lock_buffer(d->vertexBuffer, 0, 0, &r->vertexData, 0, async) != 0 ||
                     kit_d3d9_create_index_buffer(r->head.indexCount * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                                  &d->indexBuffer, async) != 0 ||
                     kit_d3d9_lock_buffer(d->indexBuffer, 0, 0, &r->indexData, 0, async) != 0;
        }
    });
    if (failed) {
        FreeAllRecords(base, async);
        return -1;
    }

    // Vertices and indices of every list whose record has buffers.
    for (int i = 0; i < base->triListCount; ++i) {
        MV1TriListBase* list = &base->triLists[i];
        MV1_D3D9_SharedBuffer* r = static_cast<MV1_D3D9_SharedBuffer*>(list->backEnd.sharedBuffer);
        // Records without both locked data pointers were never filled, so their lists are passed
        // over.
        if (!r || !r->vertexData || !r->indexData) continue;
        const int skin = MV1_D3D9_DeviceSkinType(list);
        const int bump = MV1_D3D9_ListBump(list), sets = MV1_D3D9_MeshTexCoordSets(list->mesh);
        const int copies = InstancesPerCall(base, list);
        // The copies of a list lie back to back from its start vertex. Each copy's indices are
        // shifted by copy * vertexCount; example: with 100 vertices, index 5 of copy 1 becomes
        // 105.
        unsigned char* out = static_cast<unsigned char*>(r->vertexData) + (size_t)r->stride * list->backEnd.startVertex;
        for (int c = 0; c < copies; ++c)
            for (int j = 0; j < list->vertexCount; ++j, out += r->stride)
                MV1_D3D9_WriteDeviceVertex(out, list, j, skin, bump, sets, c, nullptr);
        unsigned short* idx = static_cast<unsigned short*>(r->indexData) + list->backEnd.startIndex;
        for (int c = 0; c < copies; ++c)
            for (int k = 0; k < list->indexCount; ++k) *idx++ = (unsigned short)(list->indices[k] + c * list->vertexCount);
        // Outline indices share the list's index buffer, starting at outlineStartIndex, and use
        // the same per-copy shift.
        unsigned short* outline = static_cast<unsigned short*>(r->indexData) + list->backEnd.outlineStartIndex;
        for (int c = 0; c < copies; ++c)
            for (int k = 0; k < list->outlineIndexCount; ++k)
                *outline++ = (unsigned short)(list->outlineIndices[k] + c * list->vertexCount);
    }

    // Unlock; records without buffers leave their chains.
    ForEachGroup(base, [&](MV1VertexGroup& g, int, int, int) {
        MV1_D3D9_SharedBuffer* r = static_cast<MV1_D3D9_SharedBuffer*>(g.first);
        while (r) {
            MV1_D3D9_SharedBuffer* next = static_cast<MV1_D3D9_SharedBuffer*>(r->head.next);
            MV1_D3D9_DevicePart* d = r->device;
            // A record keeps its place only when it has both buffers; otherwise whichever buffer
            // exists is released and the record leaves its group's chain.
            if (d->vertexBuffer && d->indexBuffer) {
                kit_d3d9_unlock_buffer(d->vertexBuffer, async);
                kit_d3d9_unlock_buffer(d->indexBuffer, async);
                r->vertexData = r->indexData = nullptr;
            } else {
                if (d->vertexBuffer) kit_d3d9_release_deferrable(d->vertexBuffer, async);
                if (d->indexBuffer) kit_d3d9_release_deferrable(d->indexBuffer, async);
                MV1DropSharedBuffer(base, &g, r);
            }
            r = next;
        }
    });
    base->buffersReady = 1;

    for (Model* m = base->firstInstance; m; m = m->nextInstance)
        if (m->header.asyncLoadCount == 0) MV1PlatformBuildModelBuffers(m->header.handle, async);
    return 0;
}

// Gives each instance a dynamic vertex buffer of one copy for every list whose mesh has shapes.
// Plain lists need usable graphics; skinned lists need shaders and a fixed bone count.
int MV1_D3D9_CreateShapeBuffers(HandleValue handle, int async) {
    if (!MV1ModelSystemStarted()) return -1;
    Model* model = static_cast<Model*>(
        static_cast<void*>(MV1CheckModelHandle(handle, KIT_HANDLE_TYPE_MODEL, async ? MV1_CHECK_ALLOW_LOADING : 0)));
    if (!model) return -1;
    const bool usable = GraphicsUsable();
    if (!usable && !kit_shaders_available) return 0;
    ModelBase* base = model->base;
    for (int i = 0; i < base->triListCount; ++i) {
        MV1TriListBase* list = &base->triLists[i];
        if (!list->mesh->hasShapes) continue;
        const int type = list->vertexType;
        if (type == MV1_VERTEX_TYPE_NORMAL ? !usable : (type == MV1_VERTEX_TYPE_SKIN_FREE || !kit_shaders_available)) continue;
        MV1TriList* instance = &model->triLists[i];
        MV1_D3D9_SharedBuffer* r = static_cast<MV1_D3D9_SharedBuffer*>(list->backEnd.sharedBuffer);
        // Lists that already have a buffer, or whose base list has no shared record, are left as
        // they are.
        if (instance->backEndWords[0] || !r) continue;
        IDirect3DVertexBuffer9* vb = nullptr;
        kit_d3d9_create_vertex_buffer((int)(r->stride * (unsigned)list->vertexCount), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                      r->device->fvf, D3DPOOL_DEFAULT, &vb, async);
        instance->backEndWords[0] = vb;
        // The model and the list's frame are both marked as having changed shapes; the frame index
        // comes from pointer difference within the base's frame array.
        model->shapesChanged = 1;
        const int frameIndex = (int)(list->mesh->frame - base->frames);
        model->frames[frameIndex].shapesChanged = 1;
    }
    return 0;
}

int MV1_D3D9_DestroyBaseBuffers(HandleValue handle) {
    ModelBase* base = MV1GetModelBaseRecord(handle);
    if (!base) return -1;
    if (!base->buffersReady) return 0;
    // A loader thread never touches the device itself.
    FreeAllRecords(base, kit_is_main_thread() ? 0 : 1);
    base->buffersReady = 0;
    for (Model* m = base->firstInstance; m; m = m->nextInstance)
        if (m->header.asyncLoadCount == 0) MV1PlatformReleaseModelBuffers(m->header.handle);
    return 0;
}

int MV1_D3D9_DestroyModelBuffers(HandleValue handle) {
    Model* model = static_cast<Model*>(static_cast<void*>(MV1CheckModelHandle(handle, KIT_HANDLE_TYPE_MODEL, MV1_CHECK_ALLOW_LOADING)));
    if (!model) return -1;
    // An instance without list records has nothing to release.
    if (!model->triLists) return 0;
    for (int i = 0; i < model->base->triListCount; ++i) {
        MV1TriList* instance = &model->triLists[i];
        IDirect3DVertexBuffer9* vb = static_cast<IDirect3DVertexBuffer9*>(instance->backEndWords[0]);
        // Each slot is cleared after release, so a second call finds nothing to release.
        if (vb) kit_d3d9_release_deferrable(vb, kit_is_main_thread() ? 0 : 1);
        instance->backEndWords[0] = nullptr;
    }
    return 0;
}

int MV1_D3D9_FreeTriListCopies(MV1TriListBase* list) {
    if (!list) return 0;
    // Both copies are freed and their pointers cleared, so BuildCpuVertices will build again on
    // its next call.
    if (list->backEnd.cpuVertices) kit_free(list->backEnd.cpuVertices);
    if (list->backEnd.outlinePositions) kit_free(list->backEnd.outlinePositions);
    list->backEnd.cpuVertices = nullptr;
    list->backEnd.outlinePositions = nullptr;
    list->backEnd.cpuVertexSize = 0;
    return 0;
}

DWORD MV1_D3D9_CpuVertexFvf(const MV1TriListBase* list) {
    // Two extra sets sit after the mesh's own sets, capped at eight. Example: 7 mesh sets gives 9,
    // capped to 8.
    const int sets = MV1_D3D9_MeshTexCoordSets(list->mesh) + 2;
    return (D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR) | kit_d3d9_fvf_texture_part[sets > 8 ? 8 : sets];
}

bool MV1_D3D9_BuildCpuVertices(MV1TriListBase* list) {
    // An existing copy is kept as it is and counts as success.
    if (list->backEnd.cpuVertices) return true;
    const MV1MeshBase* mesh = list->mesh;
    const int uv = MV1_D3D9_MeshTexCoordSets(mesh);
    // Room for the mesh's sets and the two toon gradation sets, within the format's eight.
    const int sets = uv + 2 > 8 ? 8 : uv + 2;
    // Example: 3 mesh sets gives 5 sets, so 32 + 80 = 112 bytes per vertex.
    const int size = 32 + 16 * sets;
    // Returns false for a list with no vertices or when allocation fails.
    if (list->vertexCount <= 0) return false;
    unsigned char* copy = static_cast<unsigned char*>(kit_alloc((size_t)size * (size_t)list->vertexCount, "ModelD3D9", __LINE__));
    if (!copy) return false;
    std::memset(copy, 0, (size_t)size * (size_t)list->vertexCount);
    for (int j = 0; j < list->vertexCount; ++j) {
        unsigned char* out = copy + (size_t)j * size;
        const MV1MeshVertex* mv = MV1_D3D9_MeshVertex(mesh, list->vertexMap[j]);
        // Only plain lists get their position and normal here; other lists keep zeros in these 24
        // bytes.
        if (list->vertexType == MV1_VERTEX_TYPE_NORMAL) {
            void* record = MV1_D3D9_ListVertex(list->vertices, list, j);
            PutFloats(out, &MV1_D3D9_ListVertexPosition(record, 0)->x, 3);
            PutFloats(out + 12, &MV1_D3D9_ListVertexNormal(record, 0)->x, 3);
        }
        std::memcpy(out + 24, &mv->diffuse, 4);
        std::memcpy(out + 28, &mv->specular, 4);
        const float* t = MV1MeshVertexUV(mv);
        // Only the mesh's own sets are written; the extra sets after them stay zero from the
        // memset.
        for (int i = 0; i < uv; ++i) {
            float v[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            if (i < mesh->uvSetCount) v[0] = t[2 * i], v[1] = t[2 * i + 1];
            PutFloats(out + 32 + 16 * i, v, 4);
        }
    }
    list->backEnd.cpuVertices = copy;
    list->backEnd.cpuVertexSize = size;
    return true;
}
