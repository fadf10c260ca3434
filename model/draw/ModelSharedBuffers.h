// The grouping of a ModelBase's triangle lists into shared buffer records, the same for every
// drawing back-end: which lists share one vertex and one index buffer, where each list starts in
// them, and how large each buffer is. Plain arithmetic on the records, without a device: the
// back-end says which vertex group a list belongs to and makes its own records, which start with
// MV1SharedBufferHead, and makes and fills the device buffers afterwards.
#pragma once

#include "model/ModelCore.h"

// The start of every back-end's shared-buffer record.
struct MV1SharedBufferHead {
    int vertexCount;
    int indexCount;
    void* next;  // the group's next and previous record
    void* prev;
};

enum {
    // A list that would bring a record to either count starts the group's next record.
    MV1_SHARED_BUFFER_VERTEX_LIMIT = 0x60000,
    MV1_SHARED_BUFFER_INDEX_LIMIT = 0xC0000,
};

// Where a list's vertices go: its vertex group [skin][bump][sets] and how many copies of the list the
// buffers hold (the pack-draw instance limit under pack draw, else 1).
struct MV1SharedBufferPlace {
    int skin, bump, sets;
    int copies;
};

struct MV1SharedBufferRule {
    // The place of a list: 0, or -1 when the list gets no buffers.
    int (*place)(const ModelBase* base, const MV1TriListBase* list, MV1SharedBufferPlace* at);
    // A new record, every byte 0 but what the back-end sets itself, or null when it cannot be made.
    void* (*newRecord)();
};

// Clears the group tables and the shared-buffer count and files every list, in order, under a record
// of its group: a new record when the group has none or when the list would bring the last one to a
// limit above; the list's base vertex, start index and outline start index in it (outline indices
// follow the list's indices, both times the copies). A group's last record that received no indices
// is dropped. A list without a place keeps no record. 0, or -1 when a record cannot be made (the
// records made so far stay filed; the caller gives them back).
int MV1AssignSharedBuffers(ModelBase* base, const MV1SharedBufferRule* rule);

// Takes `record` out of its group's chain, clears the lists that refer to it, counts it off and
// frees it (the back-end has given back what it holds).
void MV1DropSharedBuffer(ModelBase* base, MV1VertexGroup* group, void* record);
