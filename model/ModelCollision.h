// Collision grids and the segment test: a uniform grid of cells over the box of the posed,
// positions-only reference mesh of a Model (frame -1) or of one of its frames. Each cell lists the
// reference polygons whose boxes touch it; a segment test walks the cells under the segment's box,
// tests each listed polygon once and reports the hit nearest to the segment's start.
//
// Main thread only, no locks; an update and a test of the same Model must not overlap.
#pragma once

#include <cstdint>

#include "model/ModelCore.h"
#include "model/ModelRefMesh.h"

struct MV1CollEntry {
    MV1RefPolygon* polygon;
    MV1CollEntry* next;       // next entry of the same cell
};

struct MV1CollEntryBlock {
    int32_t capacity;
    int32_t used;
    MV1CollEntry* entries;    // directly behind these fields
    MV1CollEntryBlock* next;
};

// One allocation: this head, the cell table, then the first entry block with its entries. Cell
// (x, y, z) is entry x + X*y + X*Y*z of the table.
struct MV1CollGrid {
    int32_t cellCount[3];
    KitVector boxMin;
    KitVector boxMax;
    KitVector boxSize;
    KitVector cellSize;
    KitVector inverseCellSize;
    MV1CollEntry** cells;
    MV1CollEntryBlock* firstBlock;
    MV1CollEntryBlock* lastBlock;
};

// A segment test's result; all zero without a hit.
struct MV1CollHit {
    int32_t hit;              // 1 on a hit
    KitVector position;       // where the segment crosses the triangle
    int32_t frameIndex;
    int32_t polygonIndex;     // in the reference mesh
    int32_t materialIndex;
    KitVector triangle[3];
    KitVector normal;         // unit, or (-1, -1, -1) for a triangle too small to have one
};

// Frame -1 is the whole model. Cell counts below 1, or a cell table too large to index, give -1
// and leave any existing grid alone. 0, or -1 for a bad handle, a frame out of range, a failed
// reference-mesh build or no memory.
int MV1BuildCollisionGrid(HandleValue modelHandle, int frameIndex, int cellsX, int cellsY, int cellsZ);
// Brings the grid to the current pose (building a 32 x 8 x 32 grid when there is none). 0 or -1.
int MV1UpdateCollisionGrid(HandleValue modelHandle, int frameIndex);
// The grid is not updated here: the caller keeps it current. Every failure gives the zero record.
MV1CollHit MV1HitTestSegment(HandleValue modelHandle, int frameIndex, KitVector start, KitVector end);
// 0, or -1 for a bad handle or a frame out of range. The up-to-date flag is left as it is.
int MV1ReleaseCollisionGrid(HandleValue modelHandle, int frameIndex);
