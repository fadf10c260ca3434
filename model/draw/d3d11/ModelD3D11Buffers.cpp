// Direct3D 11 vertex formats and device buffers of the model system: the six vertex layouts and
// their input layouts, the vertex and index buffers a ModelBase shares among its instances (one
// pair per run of lists of a vertex group, every list drawn with its own start index and base
// vertex), the per-instance shape buffers, and the back-end's common work buffer.
#include "model/draw/d3d11/ModelD3D11.h"

#include <cstring>

#include "model/draw/ModelDispatch.h"
#include "model/draw/ModelShaderCode.h"
#include "model/draw/ModelShaderSelect.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_memory.h"
#include "platform/d3d11/kit_d3d11_device.h"
#include "platform/d3d11/kit_d3d11_model.h"

// Filled one at a time by Graphics_D3D11_InputLayout_Model_Create and emptied by
// MV1_D3D11_ReleaseInputLayouts.
ID3D11InputLayout* MV1_D3D11_InputLayouts[6];
// Only MV1_D3D11_ReserveWorkBuffer grows it; it keeps its size until MV1_D3D11_FreeWorkBuffer.
void* MV1_D3D11_WorkBuffer = nullptr;
int MV1_D3D11_WorkBufferSize = 0;

// ---- vertex formats ----------------------------------------------------------------------------

static void put(unsigned char** out, const void* data, size_t bytes) {
    // Copies raw bytes and moves the cursor; the caller's buffer must have room for the whole
    // vertex stride.
    std::memcpy(*out, data, bytes);
    *out += bytes;
}

// For example 0xFF102030 is written as the bytes 0x10, 0x20, 0x30, 0xFF.
static void put_colour(unsigned char** out, unsigned int argb) {
    // 0xAARRGGBB lies in memory as blue, green, red, alpha; the vertex wants red, green, blue, alpha.
    const unsigned char rgba[4] = {(unsigned char)(argb >> 16), (unsigned char)(argb >> 8), (unsigned char)argb,
                                   (unsigned char)(argb >> 24)};
    put(out, rgba, 4);
}

static void put_uv(unsigned char** out, const float* uv) {
    // Each set fills a four-float TEXCOORD element, so a missing set still takes 16 bytes, as (0,
    // 0, 1, 1).
    const float v[4] = {uv ? uv[0] : 0.0f, uv ? uv[1] : 0.0f, 1.0f, 1.0f};
    put(out, v, 16);
}

void MV1_D3D11_PackVertex(unsigned char** out, const float position[3], const float normal[3], unsigned int diffuse,
                          unsigned int specular, const float* uv0, const float* uv1, const float* tangent,
                          const float* binormal, const unsigned char* slots0, const float* weights0,
                          const unsigned char* slots1, const float* weights1) {
    // The write order matches the offsets of layout_elements: position 0, normal 12, colours 24
    // and 28, texture sets 32 and 48, tangent 64 and binormal 76.
    put(out, position, 12);
    put(out, normal, 12);
    put_colour(out, diffuse);
    put_colour(out, specular);
    put_uv(out, uv0);
    put_uv(out, uv1);
    // Strides that follow: no bump and no skin 64 bytes; bump with eight bones 88 + 4 + 16 + 4 +
    // 16 = 128 bytes.
    if (tangent) put(out, tangent, 12);
    if (binormal) put(out, binormal, 12);
    if (slots0) put(out, slots0, 4);
    if (weights0) put(out, weights0, 16);
    if (slots1) put(out, slots1, 4);
    if (weights1) put(out, weights1, 16);
}

// ---- input layouts ------------------------------------------------------------------------------

static int layout_elements(int bump, int skin, D3D11_INPUT_ELEMENT_DESC* e) {
    int n = 0;
    // Every element reads from input slot 0, per vertex, at a fixed byte offset within one
    // interleaved vertex.
    auto add = [&](const char* name, UINT index, DXGI_FORMAT format, UINT offset) {
        e[n++] = {name, index, format, 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
    };
    add("POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0);
    add("NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 12);
    add("COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 24);
    add("COLOR", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 28);
    add("TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 32);
    add("TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 48);
    if (bump) {
        add("TANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT, 64);
        add("BINORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 76);
    }
    // Bone data follows the texture sets, or the binormal when bump is on.
    const UINT s = bump ? 88 : 64;
    if (skin >= 1) {
        add("BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, s);
        add("BLENDWEIGHT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, s + 4);
    }
    if (skin == 2) {
        // The second bone set starts 20 bytes later, after the first set's 4 slot bytes and 16
        // weight bytes.
        add("BLENDINDICES", 1, DXGI_FORMAT_R8G8B8A8_UINT, s + 20);
        add("BLENDWEIGHT", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, s + 24);
    }
    return n;
}

int Graphics_D3D11_InputLayout_Model_Create(int bump, int skinType) {
    // Out-of-range arguments would index outside the six layouts, so they return -1.
    if (!kit_d3d11.device || bump < 0 || bump > 1 || skinType < 0 || skinType > 2) return -1;
    ID3D11InputLayout*& layout = MV1_D3D11_InputLayouts[bump * 3 + skinType];
    // A layout already made is kept, so repeated calls cost nothing.
    if (layout) return 0;
    // The layout takes its input signature from the per-vertex-lighting vertex shader of light
    // combination 0, no fog and no shadow; every vertex shader of the pair has the same signature.
    const int slot = MV1_D3D11_InputLayoutSlot(bump, skinType);
    const MV1D3D11ShaderCodeEntry& code = MV1_D3D11_ShaderSlotCode[slot];
    void*& object = MV1_D3D11_ShaderSlotObject[slot];
    // The vertex shader object of the same slot is made here too when missing and stored in the
    // shared slot table, so later shader binding finds it; a slot with no code counts as a
    // failure.
    if (!object && (!code.code || kit_d3d11_create_vertex_shader(code.code, (size_t)code.size,
                                                                 reinterpret_cast<ID3D11VertexShader**>(&object)) != 0)) {
        kit_log_printf("Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
        return -1;
    }
    // At most 12 elements: six common ones, two for bump and four for two bone sets.
    D3D11_INPUT_ELEMENT_DESC elements[12];
    const int count = layout_elements(bump, skinType, elements);
    // The layout is built against the slot's byte code, and its result is returned as this
    // function's result.
    return kit_d3d11_create_input_layout(elements, count, code.code, (size_t)code.size, &layout);
}

int MV1_D3D11_ReleaseInputLayouts(void) {
    if (!kit_d3d11.device) return -1;
    // Without a device nothing is released and -1 is returned.
    for (ID3D11InputLayout*& layout : MV1_D3D11_InputLayouts) {
        kit_d3d11_release_input_layout(layout);
        layout = nullptr;
    }
    return 0;
}

// ---- base buffers ---------------------------------------------------------------------------------

static MV1VertexGroup& group_of(ModelBase* base, int skin, int bump) {
    // The buffer loops of MV1_D3D11_CreateBaseBuffers reach records only through sets index 2 of
    // each skin and bump.
    return base->vertexGroups[skin][bump][2];
}

// Every shared-buffer record of the base goes: copies freed, device buffers released (handed to the
// main thread with `async`), group tables and list references cleared.
static void drop_all_buffers(ModelBase* base, int async) {
    // The walk covers all 3 x 2 x 9 groups, every sets index included.
    for (int skin = 0; skin < 3; ++skin) {
        for (int bump = 0; bump < 2; ++bump) {
            for (int uv = 0; uv < 9; ++uv) {
                MV1VertexGroup& g = base->vertexGroups[skin][bump][uv];
                MV1_D3D11_SharedBuffer* b = static_cast<MV1_D3D11_SharedBuffer*>(g.first);
                while (b) {
                    // The next record is read before the current one is freed.
                    MV1_D3D11_SharedBuffer* next = static_cast<MV1_D3D11_SharedBuffer*>(b->head.next);
                    kit_free(b->vertexCopy);
                    kit_free(b->indexCopy);
                    // With `async` the release may be deferred rather than done at once.
                    kit_d3d11_release_buffer_deferrable(b->vertexBuffer, async);
                    kit_d3d11_release_buffer_deferrable(b->indexBuffer, async);
                    kit_free(b);
                    b = next;
                }
                g = MV1VertexGroup{};
            }
        }
    }
    base->sharedBufferCount = 0;
    // List offsets are zeroed along with the records, so no list keeps a pointer to freed memory.
    for (int i = 0; i < base->triListCount; ++i) {
        MV1TriListBackEnd& be = base->triLists[i].backEnd;
        be.sharedBuffer = nullptr;
        be.startVertex = 0;
        be.startIndex = 0;
        be.outlineStartIndex = 0;
    }
}

// Position, bone slots (list-slot indices) and weights of list vertex i in the triangle-list layout.
struct ListVertex {
    // Points into the list's own vertex data; nothing is copied.
    const float* position;
    unsigned char slots[8];
    float weights[8];
};

static ListVertex read_list_vertex(const MV1TriListBase* list, int i) {
    ListVertex v = {};
    const unsigned char* p = MV1TriListVertices(list) + (size_t)i * list->vertexSize;
    switch (list->vertexType) {
    case MV1_VERTEX_TYPE_SKIN_4:
        std::memcpy(v.weights, p, 16);
        v.position = reinterpret_cast<const float*>(p + 16);
        std::memcpy(v.slots, p + 44, 4);
        break;
    case MV1_VERTEX_TYPE_SKIN_8:
        std::memcpy(v.weights, p, 32);
        std::memcpy(v.slots, p + 44, 4);
        v.position = reinterpret_cast<const float*>(p + 48);
        std::memcpy(v.slots + 4, p + 60, 4);
        break;
    default: v.position = reinterpret_cast<const float*>(p); break;
    }
    return v;
}

// Writes list vertex i in the layout of (bump, skin) with bone slots raised by `slotShift` (pack
// draw copies); a plain list in the skinned layout takes slot `slotShift` with weight 1.
void MV1_D3D11_WriteListVertex(unsigned char** out, const MV1TriListBase* list, int i, int bump, int skin, int slotShift,
                               const float* position) {
    const MV1MeshBase* mesh = list->mesh;
    const MV1FrameBase* frame = mesh->frame;
    const MV1MeshVertex* mv = reinterpret_cast<const MV1MeshVertex*>(
        reinterpret_cast<const unsigned char*>(mesh->vertices) + (size_t)list->vertexMap[i] * mesh->vertexSize);
    const MV1FrameNormal& n = frame->normals[mv->normalIndex];
    const float* uv = MV1MeshVertexUV(mv);
    const ListVertex v = read_list_vertex(list, i);
    unsigned char slots[8] = {};
    float weights[8] = {};
    // Slot values are written times 3: a plain list in copy 4 gets slot 12 with weight 1.
    if (list->vertexType == MV1_VERTEX_TYPE_NORMAL) {
        slots[0] = (unsigned char)(3 * slotShift);
        weights[0] = 1.0f;
    } else {
        // Skinned slots are shifted by the copy, then tripled: slot 3 in a copy shifted by 10
        // becomes 39.
        for (int k = 0; k < 8; ++k) slots[k] = (unsigned char)(3 * (v.slots[k] + slotShift));
        std::memcpy(weights, v.weights, sizeof weights);
    }
    // With no texture sets both pointers are null and both sets become (0, 0, 1, 1); with one set
    // the second is (0, 0, 1, 1).
    MV1_D3D11_PackVertex(out, position ? position : v.position, &n.normal.x, mv->diffuse, mv->specular,
                         mesh->uvSetCount > 0 ? uv : nullptr, mesh->uvSetCount > 1 ? uv + 2 : nullptr,
                         bump ? &n.tangent.x : nullptr, bump ? &n.binormal.x : nullptr, skin >= 1 ? slots : nullptr,
                         skin >= 1 ? weights : nullptr, skin == 2 ? slots + 4 : nullptr, skin == 2 ? weights + 4 : nullptr);
}

// The base's lists are filed into records, device buffers and zeroed processor copies are made per
// record, the copies are filled list by list, uploaded and freed, then the instances' buffers are
// built. Any failure drops every record and returns -1.
int MV1_D3D11_CreateBaseBuffers(HandleValue baseHandle, int async) {
    ModelBase* base = reinterpret_cast<ModelBase*>(
        MV1CheckModelHandle(baseHandle, KIT_HANDLE_TYPE_MODEL_BASE, 0));
    if (!base) return -1;
    // A base whose buffers are ready is left as it is.
    if (base->buffersReady) return 0;

    const int pack = base->packDraw ? 1 : 0;
    if (MV1_D3D11_AssignSharedBuffers(base) != 0) goto failed;
    // Device buffers and processor copies.
    for (int skin = 0; skin < 3; ++skin) {
        for (int bump = 0; bump < 2; ++bump) {
            for (auto* b = static_cast<MV1_D3D11_SharedBuffer*>(group_of(base, skin, bump).first); b;
                 b = static_cast<MV1_D3D11_SharedBuffer*>(b->head.next)) {
                // The stride depends only on the group's bump and skin, so all lists in a record
                // share it.
                b->vertexSize = MV1_D3D11_VertexStride(bump, skin);
                // Default usage: the buffer is filled by a subresource update, not by mapping.
                D3D11_BUFFER_DESC desc = {(UINT)(b->vertexSize * b->head.vertexCount), D3D11_USAGE_DEFAULT,
                                          D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
                if (kit_d3d11_create_buffer(&desc, &b->vertexBuffer, async) != 0) goto failed;
                b->vertexCopy = static_cast<unsigned char*>(KIT_ALLOC_ZEROED(desc.ByteWidth));
                if (!b->vertexCopy) goto failed;
                // Indices are 16-bit, two bytes each.
                desc.ByteWidth = (UINT)(2 * b->head.indexCount);
                desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
                if (kit_d3d11_create_buffer(&desc, &b->indexBuffer, async) != 0) goto failed;
                b->indexCopy = static_cast<unsigned short*>(KIT_ALLOC_ZEROED(desc.ByteWidth));
                if (!b->indexCopy) goto failed;
            }
        }
    }
    // Fill the copies list by list.
    for (int i = 0; i < base->triListCount; ++i) {
        MV1TriListBase* list = &base->triLists[i];
        MV1_D3D11_SharedBuffer* b = static_cast<MV1_D3D11_SharedBuffer*>(list->backEnd.sharedBuffer);
        // Lists without a record or without both buffers are skipped.
        if (!b || !b->vertexBuffer || !b->indexBuffer) continue;
        const int skin = MV1_D3D11_DeviceSkinType(list, base);
        const int bump = MV1_D3D11_BumpOf(list);
        // Free-bone-count lists under pack draw get no vertices here; their slice stays zero.
        if (list->vertexType == MV1_VERTEX_TYPE_SKIN_FREE && pack) continue;
        const int limit = MV1_D3D11_CopiesOf(list, base);
        // The list's vertices start at its base vertex times the stride, and its copies follow one
        // after another.
        unsigned char* out = b->vertexCopy + (size_t)b->vertexSize * list->backEnd.startVertex;
        for (int k = 0; k < limit; ++k) {
            // A plain list moves one slot per copy, a skinned list a whole bone set: with 5 bones,
            // copy 2 shifts slots by 10.
            const int shift = list->vertexType == MV1_VERTEX_TYPE_NORMAL ? k : k * list->boneCount;
            for (int v = 0; v < list->vertexCount; ++v) MV1_D3D11_WriteListVertex(&out, list, v, bump, skin, shift, nullptr);
        }
        unsigned short* tri = b->indexCopy + list->backEnd.startIndex;
        unsigned short* outline = b->indexCopy + list->backEnd.outlineStartIndex;
        for (int k = 0; k < limit; ++k) {
            // Each copy's indices point at that copy's vertices: with 100 vertices, copy 3 adds
            // 300. Values stay relative to the list's base vertex.
            const unsigned short add = (unsigned short)(k * list->vertexCount);
            for (int j = 0; j < list->indexCount; ++j) *tri++ = (unsigned short)(list->indices[j] + add);
            for (int j = 0; j < list->outlineIndexCount; ++j) *outline++ = (unsigned short)(list->outlineIndices[j] + add);
        }
    }
    // Upload and free the copies.
    for (int skin = 0; skin < 3; ++skin) {
        for (int bump = 0; bump < 2; ++bump) {
            for (auto* b = static_cast<MV1_D3D11_SharedBuffer*>(group_of(base, skin, bump).first); b;
                 b = static_cast<MV1_D3D11_SharedBuffer*>(b->head.next)) {
                // The boxes cover each whole buffer in bytes, matching the sizes the buffers were
                // made with.
                const D3D11_BOX vbox = {0, 0, 0, (UINT)(b->vertexSize * b->head.vertexCount), 1, 1};
                const D3D11_BOX ibox = {0, 0, 0, (UINT)(2 * b->head.indexCount), 1, 1};
                kit_d3d11_update_subresource_deferrable(b->vertexBuffer, 0, &vbox, b->vertexCopy, 0, 0, async);
                kit_d3d11_update_subresource_deferrable(b->indexBuffer, 0, &ibox, b->indexCopy, 0, 0, async);
                kit_free(b->vertexCopy);
                kit_free(b->indexCopy);
                b->vertexCopy = nullptr;
                b->indexCopy = nullptr;
            }
        }
    }
    // Instances still loading (a non-zero asyncLoadCount) are skipped when the instance buffers
    // are built.
    base->buffersReady = 1;
    for (Model* m = base->firstInstance; m; m = m->nextInstance) {
        if (m->header.asyncLoadCount == 0) MV1PlatformBuildModelBuffers(m->header.handle, async);
    }
    return 0;

// All records made so far are dropped, and buffersReady stays 0.
failed:
    drop_all_buffers(base, async);
    return -1;
}

// Free-bone-count lists with shapes get a processor array of 12 bytes per vertex in word 0, and
// other lists a device vertex buffer of stride times vertex count in word 1. Any new buffer marks
// the model and frame shapes as changed.
int MV1_D3D11_CreateShapeBuffers(HandleValue modelHandle, int async) {
    Model* model = reinterpret_cast<Model*>(
        MV1CheckModelHandle(modelHandle, KIT_HANDLE_TYPE_MODEL, async ? MV1_CHECK_ALLOW_LOADING : 0));
    if (!model || !model->base) return -1;
    ModelBase* base = model->base;
    for (int f = 0; f < base->frameCount; ++f) {
        MV1FrameBase* frame = &base->frames[f];
        if (frame->shapeCount <= 0) continue;
        for (int m = 0; m < frame->meshCount; ++m) {
            MV1MeshBase* mesh = &frame->firstMesh[m];
            if (!mesh->hasShapes) continue;
            for (int l = 0; l < mesh->triListCount; ++l) {
                MV1TriListBase* list = &mesh->firstTriList[l];
                // The instance list has the same index as its base list, found by pointer
                // difference.
                MV1TriList* instance = &model->triLists[list - base->triLists];
                bool made = false;
                if (list->vertexType == MV1_VERTEX_TYPE_SKIN_FREE) {
                    // Existing buffers are kept, so repeated calls only make missing ones.
                    if (!instance->backEndWords[0]) {
                        instance->backEndWords[0] = KIT_ALLOC_ZEROED((size_t)12 * list->vertexCount);
                        if (!instance->backEndWords[0]) return -1;
                        made = true;
                    }
                } else {
                    MV1_D3D11_SharedBuffer* b = static_cast<MV1_D3D11_SharedBuffer*>(list->backEnd.sharedBuffer);
                    // Lists without a shared record get no shape buffer, since the stride comes
                    // from the record.
                    if (!instance->backEndWords[1] && b) {
                        D3D11_BUFFER_DESC desc = {(UINT)(b->vertexSize * list->vertexCount), D3D11_USAGE_DEFAULT,
                                                  D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
                        ID3D11Buffer* buffer = nullptr;
                        // On failure, buffers made earlier in this call stay attached to their
                        // lists.
                        if (kit_d3d11_create_buffer(&desc, &buffer, async) != 0) return -1;
                        instance->backEndWords[1] = buffer;
                        made = true;
                    }
                }
                if (made) {
                    model->shapesChanged = 1;
                    model->frames[f].shapesChanged = 1;
                }
            }
        }
    }
    return 0;
}

int MV1_D3D11_DestroyBaseBuffers(HandleValue baseHandle) {
    ModelBase* base = MV1GetModelBaseRecord(baseHandle);
    if (!base) return -1;
    if (!base->buffersReady) return 0;
    // Released where we are, unless a loader thread is the caller (a failed load's base).
    drop_all_buffers(base, 1);
    base->buffersReady = 0;
    // Instances still loading are skipped.
    for (Model* m = base->firstInstance; m; m = m->nextInstance) {
        if (m->header.asyncLoadCount == 0) MV1PlatformReleaseModelBuffers(m->header.handle);
    }
    return 0;
}

int MV1_D3D11_DestroyModelBuffers(HandleValue modelHandle) {
    Model* model = reinterpret_cast<Model*>(MV1CheckModelHandle(modelHandle, KIT_HANDLE_TYPE_MODEL, MV1_CHECK_ALLOW_LOADING));
    if (!model || !model->base) return -1;
    // A model without instance lists has nothing to release.
    if (!model->triLists) return 0;
    for (int i = 0; i < model->base->triListCount; ++i) {
        MV1TriList& list = model->triLists[i];
        kit_free(list.backEndWords[0]);
        list.backEndWords[0] = nullptr;
        // Release is always passed the deferred flag, as for a base.
        kit_d3d11_release_buffer_deferrable(static_cast<ID3D11Buffer*>(list.backEndWords[1]), 1);
        list.backEndWords[1] = nullptr;
    }
    return 0;
}

// A null list is accepted and returns 0.
int MV1_D3D11_FreeSkinCopy(MV1TriListBase* list) {
    if (!list) return 0;
    kit_free(list->backEnd.cpuVertices);
    list->backEnd.cpuVertices = nullptr;
    list->backEnd.cpuVertexSize = 0;
    return 0;
}

int MV1_D3D11_ReserveWorkBuffer(int bytes) {
    // The buffer only grows; a request it already covers changes nothing.
    if (MV1_D3D11_WorkBufferSize >= bytes) return 0;
    // The old contents are not kept across a resize.
    kit_free(MV1_D3D11_WorkBuffer);
    MV1_D3D11_WorkBuffer = nullptr;
    MV1_D3D11_WorkBufferSize = 0;
    // Adds 16384 bytes of slack and rounds to 16: 100 bytes give (100 + 16399) & ~15 = 16496.
    const int size = (bytes + 16399) & ~15;
    MV1_D3D11_WorkBuffer = KIT_ALLOC(size);
    // On failure the buffer is null and its size 0.
    if (!MV1_D3D11_WorkBuffer) {
        kit_log_printf("モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )\n", size);
        return -1;
    }
    MV1_D3D11_WorkBufferSize = size;
    return 0;
}

// Safe to call repeatedly; it leaves a null buffer and size 0.
int MV1_D3D11_FreeWorkBuffer(void) {
    kit_free(MV1_D3D11_WorkBuffer);
    MV1_D3D11_WorkBuffer = nullptr;
    MV1_D3D11_WorkBufferSize = 0;
    return 0;
}
