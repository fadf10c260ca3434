// The Direct3D 11 back-end's grouping of a ModelBase's triangle lists into shared buffers: which
// lists share one vertex and one index buffer, where each list starts in them, and how large each
// buffer is. Plain arithmetic on the records, without the device (the device buffers are made and
// filled by the back-end, ModelD3D11Buffers.cpp), so it also builds and runs without Direct3D.
#pragma once

#include "model/ModelCore.h"

#ifdef _WIN32
#include <d3d11.h>
#else
struct ID3D11Buffer;
#endif

// One device vertex buffer and one index buffer shared by the triangle lists of a vertex group.
struct MV1_D3D11_SharedBuffer {
    int vertexCount;
    int indexCount;
    unsigned char* vertexCopy;    // processor copies, only while the buffers are built
    unsigned short* indexCopy;
    int vertexSize;
    ID3D11Buffer* vertexBuffer;
    ID3D11Buffer* indexBuffer;
    MV1_D3D11_SharedBuffer* next;
    MV1_D3D11_SharedBuffer* prev;
};

enum {
    MV1_D3D11_MAX_SHARED_VERTICES = 0x60000,  // a list that would reach it starts a new buffer
    MV1_D3D11_MAX_SHARED_INDICES = 0xC0000,
};

// Bytes per vertex: 64, or 88 with bump; plus 20 for skin type 1 and 40 for skin type 2.
int MV1_D3D11_VertexStride(int bump, int skinType);
// The device skin type of a list's vertex type (-1: the list gets no buffers) and its bump flag.
int MV1_D3D11_DeviceSkinType(const MV1TriListBase* list, const ModelBase* base);
int MV1_D3D11_BumpOf(const MV1TriListBase* list);
// How many copies of a list the buffers hold: its pack-draw instance limit under pack draw, else 1.
int MV1_D3D11_CopiesOf(const MV1TriListBase* list, const ModelBase* base);

// Clears the group tables and files every list, in order, under a shared-buffer record of its group
// [skin type][bump][2]: a new record when the group has none or when the list would bring the last
// one to 0xC0000 indices or 0x60000 vertices; the list's base vertex, start index and outline start
// index in it. A group's last record that received no indices is dropped. Records are zeroed
// (no copies, no device buffers). 0, or -1 when a record cannot be allocated (the records made so
// far stay filed; the caller gives them back).
int MV1_D3D11_AssignSharedBuffers(ModelBase* base);
