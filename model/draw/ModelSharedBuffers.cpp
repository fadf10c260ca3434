// The grouping of triangle lists into shared buffer records (see ModelSharedBuffers.h).
#include "model/draw/ModelSharedBuffers.h"

#include "platform/core/kit_memory.h"

namespace {

// Every record the rule makes begins with MV1SharedBufferHead, so a record pointer can be read as
// its head.
MV1SharedBufferHead* HeadOf(void* record) { return static_cast<MV1SharedBufferHead*>(record); }

}  // namespace

int MV1AssignSharedBuffers(ModelBase* base, const MV1SharedBufferRule* rule) {
    for (auto& a : base->vertexGroups)
        for (auto& b : a)
            for (MV1VertexGroup& g : b) g = MV1VertexGroup{};
    base->sharedBufferCount = 0;

    // Lists are filed in list order and only ever into their group's last record, so the lists of
    // one record are adjacent in list order.
    for (int i = 0; i < base->triListCount; ++i) {
        MV1TriListBase* list = &base->triLists[i];
        list->backEnd.sharedBuffer = nullptr;
        MV1SharedBufferPlace at;
        if (rule->place(base, list, &at) != 0) continue;
        // Each copy takes the list's full vertex and index counts: 100 vertices, 300 indices and
        // 60 outline indices with 4 copies need 400 vertices and 1440 indices.
        const int vertices = list->vertexCount * at.copies;
        const int indices = (list->indexCount + list->outlineIndexCount) * at.copies;
        MV1VertexGroup& g = base->vertexGroups[at.skin][at.bump][at.sets];
        MV1SharedBufferHead* last = HeadOf(g.last);
        // The test is >=, so no record reaches a limit: 0x5FF00 vertices plus 0x100 would make
        // 0x60000 and opens a new record. A list over a limit on its own still goes whole into a
        // fresh, empty record.
        if (!last || last->indexCount + indices >= MV1_SHARED_BUFFER_INDEX_LIMIT ||
            last->vertexCount + vertices >= MV1_SHARED_BUFFER_VERTEX_LIMIT) {
            void* fresh = rule->newRecord();
            if (!fresh) return -1;
            HeadOf(fresh)->prev = g.last;
            if (last) last->next = fresh;
            else g.first = fresh;
            g.last = fresh;
            g.count++;
            base->sharedBufferCount++;
            last = HeadOf(fresh);
        }
        // The list starts at the record's counts before it is added, so lists sit back to back in
        // the record.
        list->backEnd.sharedBuffer = g.last;
        list->backEnd.startVertex = last->vertexCount;
        list->backEnd.startIndex = last->indexCount;
        // Start index 1000, 300 indices and 4 copies give an outline start of 1000 + 1200 = 2200.
        list->backEnd.outlineStartIndex = last->indexCount + list->indexCount * at.copies;
        last->vertexCount += vertices;
        last->indexCount += indices;
    }

    // Only each group's last record is checked; dropping it also clears the lists filed there.
    for (auto& a : base->vertexGroups)
        for (auto& b : a)
            for (MV1VertexGroup& g : b)
                if (g.last && HeadOf(g.last)->indexCount == 0) MV1DropSharedBuffer(base, &g, g.last);
    return 0;
}

// The record is released with kit_free, so newRecord must give memory that kit_free can release.
void MV1DropSharedBuffer(ModelBase* base, MV1VertexGroup* group, void* record) {
    MV1SharedBufferHead* r = HeadOf(record);
    if (r->prev) HeadOf(r->prev)->next = r->next;
    else group->first = r->next;
    if (r->next) HeadOf(r->next)->prev = r->prev;
    else group->last = r->prev;
    for (int i = 0; i < base->triListCount; ++i)
        if (base->triLists[i].backEnd.sharedBuffer == record) base->triLists[i].backEnd.sharedBuffer = nullptr;
    group->count--;
    base->sharedBufferCount--;
    kit_free(record);
}
