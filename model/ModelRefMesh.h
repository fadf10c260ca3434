// Reference meshes: flat copies of the triangles of a whole Model (frame -1) or of one of its
// frames, kept in system memory for queries on the processor. Four variants per model and per
// frame, chosen by two flags: transformed (the current pose, skinned and in world space, or the
// vertices as stored) and positions-only (the frames' shared positions, or the triangle-list
// vertices with normals, texture coordinates and colours). The variant number is
// transformed x 2 + positions-only. A variant is built on first use and kept; transformed ones are
// posed again after the matrix update marked them stale.
//
// Main thread only, no locks; a refresh must not overlap a matrix update of the same Model.
#pragma once

#include <cstdint>

#include "model/ModelCore.h"

struct MV1RefPolygon {
    uint16_t frameIndex;      // base frame the polygon comes from
    uint16_t materialIndex;   // in the ModelBase material array
    int32_t indexScope;       // 0 built for the whole model, 1 for one frame
    int32_t vertex[3];        // into this mesh's vertex array
    KitVector boxMin;
    KitVector boxMax;
};

struct MV1RefVertex {
    KitVector position;
    KitVector normal;
    float uv[2][2];           // sets 0 and 1
    uint8_t diffuse[4];       // as stored in the mesh vertex
    uint8_t specular[4];
};

// One allocation: this head, the polygons, then the vertices.
struct MV1RefMesh {
    int32_t polygonCount;
    int32_t vertexCount;
    KitVector boxMin;
    KitVector boxMax;
    MV1RefPolygon* polygons;
    MV1RefVertex* vertices;
};

// Variant numbers.
enum {
    MV1_REF_PLAIN = 0,
    MV1_REF_PLAIN_POSITIONS = 1,
    MV1_REF_POSED = 2,
    MV1_REF_POSED_POSITIONS = 3,
};

// Frame -1 is the whole model; flags count as 1 when non-zero. Each returns 0, or -1 for a bad
// handle, a frame index out of range or (build and refresh) no memory.
int MV1RefreshRefMesh(HandleValue modelHandle, int frameIndex, int transformed, int positionsOnly);
int MV1BuildRefMesh(HandleValue modelHandle, int frameIndex, int transformed, int positionsOnly);
int MV1ReleaseRefMesh(HandleValue modelHandle, int frameIndex, int transformed, int positionsOnly);

// For the collision grid's update, which computes the polygon boxes in its own pass over the
// polygons: MV1RefreshRefMesh (handle, frame, 1, 1), except that when it poses the mesh again it
// may leave the polygon boxes and the mesh box undone and say so in `left`, with the box of the
// posed vertices. The caller must then compute them (MV1ComputeRefMeshBounds gives them).
struct MV1LeftBounds {
    int pending;
    KitVector vertexMin, vertexMax;
};
int MV1RefreshPosedPositions(HandleValue modelHandle, int frameIndex, MV1LeftBounds* left);

// Appends one frame's polygons and (unless transformed) its stored vertices. 0.
int MV1FillRefMesh(Model* model, ModelBase* base, MV1Frame* frame, MV1RefMesh* mesh, int indexScope, int transformed,
                   int positionsOnly);
// Appends one frame's vertices in the current pose. 0.
int MV1TransformRefMeshFrame(MV1Frame* frame, int positionsOnly, MV1RefMesh* mesh);
// Every polygon box and the mesh box; a mesh without polygons is left alone.
void MV1ComputeRefMeshBounds(MV1RefMesh* mesh);

// The slot of a variant: the model's for frame -1, else the frame's; null for a frame out of range.
MV1RefMesh** MV1RefMeshSlot(Model* model, int frameIndex, int variant, unsigned char** validFlag);
