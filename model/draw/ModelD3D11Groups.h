// The Direct3D 11 back-end's shared-buffer records and the vertex group of each triangle list, for the
// shared grouping (ModelSharedBuffers.h). Plain arithmetic on the records, without the device (the
// device buffers are made and filled by the back-end, ModelD3D11Buffers.cpp), so it also builds and
// runs without Direct3D.
#pragma once

#include <cstddef>

#include "model/ModelCore.h"
#include "model/draw/ModelSharedBuffers.h"

#ifdef _WIN32
#include <d3d11.h>
#else
struct ID3D11Buffer;
#endif

// One device vertex buffer and one index buffer shared by the triangle lists of a vertex group.
struct MV1_D3D11_SharedBuffer {
    MV1SharedBufferHead head;     // counts and the group's chain
    unsigned char* vertexCopy;    // processor copies, only while the buffers are built
    unsigned short* indexCopy;
    int vertexSize;
    ID3D11Buffer* vertexBuffer;
    ID3D11Buffer* indexBuffer;
};
static_assert(offsetof(MV1_D3D11_SharedBuffer, head) == 0, "the shared grouping reaches the record through its head");

// Bytes per vertex: 64, or 88 with bump; plus 20 for skin type 1 and 40 for skin type 2.
int MV1_D3D11_VertexStride(int bump, int skinType);
// The device skin type of a list's vertex type (-1: the list gets no buffers) and its bump flag.
int MV1_D3D11_DeviceSkinType(const MV1TriListBase* list, const ModelBase* base);
int MV1_D3D11_BumpOf(const MV1TriListBase* list);
// How many copies of a list the buffers hold: its pack-draw instance limit under pack draw, else 1.
int MV1_D3D11_CopiesOf(const MV1TriListBase* list, const ModelBase* base);

// MV1AssignSharedBuffers with the groups [skin type][bump][2] (the vertices always carry two
// texture-coordinate sets) and zeroed records (no copies, no device buffers). 0, or -1 when a record
// cannot be allocated (the records made so far stay filed; the caller gives them back).
int MV1_D3D11_AssignSharedBuffers(ModelBase* base);
