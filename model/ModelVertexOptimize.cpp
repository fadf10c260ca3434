// Vertex optimisation of a freshly read ModelBase: bit-identical frame positions are merged, then
// byte-identical mesh vertices, then triangle-list vertices that name the same mesh vertex. Runs
// once per model at load time, when the load asks for it.
#include <cstring>

#include "model/ModelReader.h"
#include "model/draw/ModelDispatch.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_memory.h"

namespace {

unsigned char* PositionRecord(MV1FrameBase* frame, int i) {
    return frame->positions + (size_t)i * (size_t)frame->positionStride;
}

// Pairs before the first bone slot -1, counted up to the frame's weights per position.
int PairCount(const MV1FrameBase* frame, const unsigned char* record) {
    const MV1PositionWeight* pairs = reinterpret_cast<const MV1PositionWeight*>(record + 12);
    int n = 0;
    while (n < frame->maxWeights && pairs[n].boneSlot != -1) ++n;
    return n;
}

bool SamePosition(const MV1FrameBase* frame, const unsigned char* a, const unsigned char* b) {
    if (std::memcmp(a, b, 12) != 0) return false;
    const int n = PairCount(frame, a);
    return n == PairCount(frame, b) && std::memcmp(a + 12, b + 12, (size_t)n * 8) == 0;
}

unsigned char* MeshVertexBytes(MV1MeshBase* mesh, int i) {
    return reinterpret_cast<unsigned char*>(mesh->vertices) + (size_t)i * (size_t)mesh->vertexSize;
}

unsigned char* ListVertexBytes(MV1TriListBase* list, int i) {
    return MV1TriListVertices(list) + (size_t)i * list->vertexSize;
}

// The work tables: a merged flag, the element each one is merged into, and the compacted numbers.
struct Work {
    unsigned char* merged;
    int* into;
    int* renumber;
    int* firstUse;
};

// Compacts `count` records of `size` bytes, keeping the unmerged ones in order, and fills
// renumber[] for them. Returns the kept count.
int Compact(unsigned char* records, size_t size, int count, const Work& w) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (w.merged[i]) continue;
        if (kept != i) std::memmove(records + (size_t)kept * size, records + (size_t)i * size, size);
        w.renumber[i] = kept++;
    }
    return kept;
}

// Where element i ends up: its own number, or that of the element it was merged into.
int Final(const Work& w, int i) { return w.renumber[w.into[i]]; }

// Shape vertices of the frame that move mesh `mesh` are renumbered through the merge and the
// compaction. Two entries that now name one vertex would move it twice: the later one goes.
void RenumberShapeVertices(MV1FrameBase* frame, const MV1MeshBase* mesh, int oldCount, const Work& w, int newCount) {
    for (int s = 0; s < frame->shapeCount; ++s) {
        MV1ShapeFrameBase* sf = &frame->firstShapeFrame[s];
        for (int k = 0; k < sf->shapeCount; ++k) {
            MV1ShapeBase* shape = &sf->firstShape[k];
            if (shape->mesh != mesh) continue;
            for (int i = 0; i < newCount; ++i) w.firstUse[i] = -1;
            int kept = 0;
            for (int v = 0; v < shape->vertexCount; ++v) {
                MV1ShapeVertex sv = shape->vertices[v];
                if (sv.meshVertex >= 0 && sv.meshVertex < oldCount) {
                    sv.meshVertex = Final(w, sv.meshVertex);
                    if (w.firstUse[sv.meshVertex] >= 0) continue;
                    w.firstUse[sv.meshVertex] = kept;
                }
                shape->vertices[kept++] = sv;
            }
            shape->vertexCount = kept;
        }
    }
}

// Triangle-list vertices that name the same mesh vertex as an earlier one are merged into it.
void OptimizeListVertices(MV1TriListBase* list, int meshVertexCount, const Work& w) {
    const int count = list->vertexCount;
    for (int i = 0; i < meshVertexCount; ++i) w.firstUse[i] = -1;
    bool any = false;
    for (int j = 0; j < count; ++j) {
        w.merged[j] = 0;
        w.into[j] = j;
        const int m = list->vertexMap[j];
        if (m < 0 || m >= meshVertexCount) continue;
        if (w.firstUse[m] < 0) {
            w.firstUse[m] = j;
        } else {
            w.merged[j] = 1;
            w.into[j] = w.firstUse[m];
            any = true;
        }
    }
    if (!any) return;
    int kept = 0;
    for (int j = 0; j < count; ++j) {
        if (w.merged[j]) continue;
        list->vertexMap[kept] = list->vertexMap[j];
        if (kept != j) std::memmove(ListVertexBytes(list, kept), ListVertexBytes(list, j), list->vertexSize);
        w.renumber[j] = kept++;
    }
    for (int k = 0; k < list->indexCount; ++k) {
        if (list->indices[k] < count) list->indices[k] = (unsigned short)Final(w, list->indices[k]);
    }
    list->vertexCount = kept;
}

void OptimizeMeshVertices(MV1FrameBase* frame, MV1MeshBase* mesh, const Work& w) {
    const int count = mesh->vertexCount;
    const size_t size = (size_t)mesh->vertexSize;
    bool any = false;
    for (int i = 0; i < count; ++i) w.merged[i] = 0, w.into[i] = i;
    for (int l = 0; l < count; ++l) {
        if (w.merged[l]) continue;
        const unsigned char* a = MeshVertexBytes(mesh, l);
        for (int c = l + 1; c < count; ++c) {
            if (w.merged[c] || std::memcmp(a, MeshVertexBytes(mesh, c), size) != 0) continue;
            w.merged[c] = 1;
            w.into[c] = l;
            any = true;
        }
    }
    if (!any) return;
    const int kept = Compact(reinterpret_cast<unsigned char*>(mesh->vertices), size, count, w);
    for (int f = 0; f < mesh->faceCount; ++f)
        for (int& corner : mesh->faces[f].vertex)
            if (corner >= 0 && corner < count) corner = Final(w, corner);
    for (int l = 0; l < mesh->triListCount; ++l) {
        MV1TriListBase* list = &mesh->firstTriList[l];
        for (int j = 0; j < list->vertexCount; ++j)
            if (list->vertexMap[j] >= 0 && list->vertexMap[j] < count) list->vertexMap[j] = Final(w, list->vertexMap[j]);
    }
    RenumberShapeVertices(frame, mesh, count, w, kept);
    mesh->vertexCount = kept;
    for (int l = 0; l < mesh->triListCount; ++l) MV1PlatformFreeMeshWork(&mesh->firstTriList[l]);
    for (int l = 0; l < mesh->triListCount; ++l) OptimizeListVertices(&mesh->firstTriList[l], kept, w);
}

}  // namespace

int MV1OptimizeFrameVertices(MV1FrameBase* frame) {
    if (!frame || frame->meshCount <= 0) return 0;
    int n = frame->positionCount;
    for (int m = 0; m < frame->meshCount; ++m) {
        const MV1MeshBase* mesh = &frame->firstMesh[m];
        if (mesh->vertexCount > n) n = mesh->vertexCount;
        for (int l = 0; l < mesh->triListCount; ++l)
            if (mesh->firstTriList[l].vertexCount > n) n = mesh->firstTriList[l].vertexCount;
    }
    if (n <= 0) return 0;
    unsigned char* block = static_cast<unsigned char*>(KIT_ALLOC((size_t)n * 13));
    if (!block) {
        kit_log_printf("頂点情報最適化処理用のメモリの確保に失敗しました\n");
        return -1;
    }
    int* tables = reinterpret_cast<int*>(block);
    Work w = {block + (size_t)n * 12, tables, tables + n, tables + 2 * (size_t)n};

    // Positions: bit-identical coordinates and identical (slot, weight) pairs.
    const int count = frame->positionCount;
    bool any = false;
    for (int i = 0; i < count; ++i) w.merged[i] = 0, w.into[i] = i;
    for (int i = 0; i < count; ++i) {
        if (w.merged[i]) continue;
        const unsigned char* a = PositionRecord(frame, i);
        for (int k = i + 1; k < count; ++k) {
            if (w.merged[k] || !SamePosition(frame, a, PositionRecord(frame, k))) continue;
            w.merged[k] = 1;
            w.into[k] = i;
            any = true;
        }
    }
    // With every position distinct nothing else is looked at.
    if (any) {
        frame->positionCount = Compact(frame->positions, (size_t)frame->positionStride, count, w);
        for (int m = 0; m < frame->meshCount; ++m) {
            MV1MeshBase* mesh = &frame->firstMesh[m];
            for (int v = 0; v < mesh->vertexCount; ++v) {
                MV1MeshVertex* mv = reinterpret_cast<MV1MeshVertex*>(MeshVertexBytes(mesh, v));
                if (mv->positionIndex >= 0 && mv->positionIndex < count) mv->positionIndex = Final(w, mv->positionIndex);
            }
        }
        for (int m = 0; m < frame->meshCount; ++m) OptimizeMeshVertices(frame, &frame->firstMesh[m], w);
    }
    kit_free(block);
    return 0;
}

int MV1OptimizeBaseVertices(HandleValue baseHandle) {
    return MV1ReworkBaseFrames(
        baseHandle, 1, [](MV1FrameBase* frame, void*) { return MV1OptimizeFrameVertices(frame) == 0; }, nullptr);
}
