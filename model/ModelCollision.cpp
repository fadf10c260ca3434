// Collision grids over the posed reference mesh, and the segment test against them. The grid
// re-registers every polygon when the pose changed; entry storage grows in blocks that later poses
// reuse, so a steady sequence of poses allocates nothing after the first frames.
//
// Cell indices are clamped into the table whatever the coordinates (NaN and anything below the box
// count as cell 0, anything beyond it, +infinity too, as the last cell), so a stray vertex or
// segment can never reach outside it.
#include "model/ModelCollision.h"

#include <climits>
#include <cmath>
#include <cstring>


#include "model/ModelInstance.h"
#include "model/ModelVectorLanes.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_memory.h"

namespace {

// Counts an update builds with when asked for a grid that does not exist yet.
const int kDefaultCells[3] = {32, 8, 32};

Model* MV1CollisionModel(HandleValue handle)
{
    Model* model = reinterpret_cast<Model*>(
        MV1CheckModelHandle(handle, KIT_HANDLE_TYPE_MODEL, MV1_CHECK_SKIP_STARTED));
    if (!model || !model->base || !model->frames) return nullptr;
    return model;
}

// The grid slot and up-to-date flag of the model (frame -1) or of a frame; false when the frame
// index is out of range.
bool MV1GridSlot(Model* model, int frameIndex, MV1CollGrid*** grid, unsigned char** valid)
{
    if (frameIndex == -1) {
        *grid = &model->collisionGrid;
        *valid = &model->collisionValid;
        return true;
    }
    if (frameIndex < 0 || frameIndex >= model->base->frameCount) return false;
    *grid = &model->frames[frameIndex].collisionGrid;
    *valid = &model->frames[frameIndex].collisionValid;
    return true;
}

MV1RefMesh* MV1GridMesh(Model* model, int frameIndex)
{
    MV1RefMesh** slot = MV1RefMeshSlot(model, frameIndex, MV1_REF_POSED_POSITIONS, nullptr);
    return slot ? *slot : nullptr;
}

inline float MV1Axis(const KitVector& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// trunc((value - minimum) x inverse), clamped into 0..count - 1: NaN and -infinity give 0, and
// +infinity (a far coordinate whose product overflows) gives count - 1.
inline int MV1CellIndex(float value, float minimum, float inverse, int count)
{
    const float t = (value - minimum) * inverse;
    if (!(t >= 0.0f)) return 0;
    if (t >= (float)count) return count - 1;
    const int cell = (int)t;
    return cell < count ? cell : count - 1;
}


inline bool MV1BoxesMiss(const KitVector& aMin, const KitVector& aMax, const KitVector& bMin, const KitVector& bMax)
{
    return aMin.x > bMax.x || bMin.x > aMax.x || aMin.y > bMax.y || bMin.y > aMax.y || aMin.z > bMax.z ||
           bMin.z > aMax.z;
}

inline float MV1SquaredLength(const KitVector& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

void MV1FreeGrid(MV1CollGrid* grid)
{
    if (!grid) return;
    MV1CollEntryBlock* block = grid->firstBlock->next;
    while (block) {
        MV1CollEntryBlock* next = block->next;
        kit_free(block);
        block = next;
    }
    kit_free(grid);
}

MV1CollEntryBlock* MV1NewBlock(int capacity)
{
    MV1CollEntryBlock* block = static_cast<MV1CollEntryBlock*>(
        KIT_ALLOC(sizeof(MV1CollEntryBlock) + (size_t)capacity * sizeof(MV1CollEntry)));
    if (!block) return nullptr;
    block->capacity = capacity;
    block->used = 0;
    block->entries = reinterpret_cast<MV1CollEntry*>(block + 1);
    block->next = nullptr;
    return block;
}

}  // namespace

// ---- building -----------------------------------------------------------------------------------

int MV1BuildCollisionGrid(HandleValue modelHandle, int frameIndex, int cellsX, int cellsY, int cellsZ)
{
    Model* model = MV1CollisionModel(modelHandle);
    if (!model) return -1;
    MV1CollGrid** slot;
    unsigned char* valid;
    if (!MV1GridSlot(model, frameIndex, &slot, &valid)) return -1;
    // The cell index is an int, so the table must stay within what an int counts.
    if (cellsX < 1 || cellsY < 1 || cellsZ < 1 || (int64_t)cellsX * cellsY * cellsZ > INT_MAX) return -1;

    if (!MV1GridMesh(model, frameIndex) && MV1RefreshRefMesh(modelHandle, frameIndex, 1, 1) != 0) return -1;
    MV1RefMesh* mesh = MV1GridMesh(model, frameIndex);
    if (!mesh) return -1;

    MV1CollGrid* grid = *slot;
    if (!grid || grid->cellCount[0] != cellsX || grid->cellCount[1] != cellsY || grid->cellCount[2] != cellsZ) {
        MV1FreeGrid(grid);
        *slot = nullptr;
        const size_t cells = (size_t)cellsX * cellsY * cellsZ;
        const size_t capacity = 2 * (size_t)mesh->polygonCount;
        const size_t bytes = sizeof(MV1CollGrid) + cells * sizeof(MV1CollEntry*) + sizeof(MV1CollEntryBlock) +
                             capacity * sizeof(MV1CollEntry);
        grid = static_cast<MV1CollGrid*>(KIT_ALLOC(bytes));
        if (!grid) {
            kit_log_printf("コリジョン情報を格納するメモリ領域の確保に失敗しました\n");
            return -1;
        }
        grid->cells = reinterpret_cast<MV1CollEntry**>(grid + 1);
        MV1CollEntryBlock* block = reinterpret_cast<MV1CollEntryBlock*>(grid->cells + cells);
        block->capacity = (int32_t)capacity;
        block->used = 0;
        block->entries = reinterpret_cast<MV1CollEntry*>(block + 1);
        block->next = nullptr;
        grid->firstBlock = grid->lastBlock = block;
        *slot = grid;
        *valid = 0;
    }
    grid->cellCount[0] = cellsX;
    grid->cellCount[1] = cellsY;
    grid->cellCount[2] = cellsZ;

    MV1UpdateCollisionGrid(modelHandle, frameIndex);
    return 0;
}

// ---- updating -----------------------------------------------------------------------------------

namespace {

// The grid's box, its size and the cell sizes for a mesh box.
void MV1SetGridBox(MV1CollGrid* grid, const KitVector& boxMin, const KitVector& boxMax)
{
    grid->boxMin = boxMin;
    grid->boxMax = boxMax;
    grid->boxSize = kit_vector_subtract(grid->boxMax, grid->boxMin);
    float* size = &grid->cellSize.x;
    float* inverse = &grid->inverseCellSize.x;
    for (int axis = 0; axis < 3; ++axis) {
        float s = MV1Axis(grid->boxSize, axis) / (float)grid->cellCount[axis];
        if (s < 1e-5f) s = 1.0f;
        size[axis] = s;
        inverse[axis] = 1.0f / s;
    }
}

// Entries are handed out from the current block through a cursor; the block's used count is
// written back when it fills or when registration ends.
struct MV1EntryCursor {
    MV1CollEntryBlock* block;
    MV1CollEntry* at;
    MV1CollEntry* end;
};

inline MV1EntryCursor MV1FirstEntry(MV1CollGrid* grid)
{
    MV1EntryCursor cursor = {grid->firstBlock, grid->firstBlock->entries,
                             grid->firstBlock->entries + grid->firstBlock->capacity};
    return cursor;
}

// Registers p in every cell of x0..x1, y0..y1, z0..z1 (z, then y, then x innermost), moving on to
// the next block (or a new one of the mesh's polygon count) whenever the current one is full.
// False when a block could not be had (logged).
bool MV1RegisterInCells(MV1CollGrid* grid, MV1EntryCursor* cursor, int polygonCount, MV1RefPolygon* p, int x0,
                        int y0, int z0, int x1, int y1, int z1)
{
    const size_t countX = (size_t)grid->cellCount[0];
    const size_t plane = countX * (size_t)grid->cellCount[1];
    for (int z = z0; z <= z1; ++z) {
        for (int y = y0; y <= y1; ++y) {
            MV1CollEntry** row = &grid->cells[countX * y + plane * z];
            for (int x = x0; x <= x1; ++x) {
                if (cursor->at == cursor->end) {
                    MV1CollEntryBlock* block = cursor->block;
                    block->used = block->capacity;
                    if (!block->next) {
                        MV1CollEntryBlock* added = MV1NewBlock(polygonCount);
                        if (!added) {
                            kit_log_printf("コリジョン追加情報を格納するメモリ領域の確保に失敗しました\n");
                            return false;
                        }
                        block->next = added;
                        grid->lastBlock = added;
                    }
                    cursor->block = block->next;
                    cursor->at = cursor->block->entries;
                    cursor->end = cursor->at + cursor->block->capacity;
                }
                cursor->at->polygon = p;
                cursor->at->next = row[x];
                row[x] = cursor->at++;
            }
        }
    }
    return true;
}

// Registration through the scalar MV1CellIndex, on the stored polygon boxes.
int MV1RegisterPolygonsScalar(MV1CollGrid* grid, MV1RefMesh* mesh)
{
    const int countX = grid->cellCount[0], countY = grid->cellCount[1], countZ = grid->cellCount[2];
    const KitVector& lo = grid->boxMin;
    const KitVector& inv = grid->inverseCellSize;
    MV1EntryCursor cursor = MV1FirstEntry(grid);
    for (int i = 0; i < mesh->polygonCount; ++i) {
        MV1RefPolygon* p = &mesh->polygons[i];
        const int x0 = MV1CellIndex(p->boxMin.x, lo.x, inv.x, countX);
        const int y0 = MV1CellIndex(p->boxMin.y, lo.y, inv.y, countY);
        const int z0 = MV1CellIndex(p->boxMin.z, lo.z, inv.z, countZ);
        const int x1 = MV1CellIndex(p->boxMax.x, lo.x, inv.x, countX);
        const int y1 = MV1CellIndex(p->boxMax.y, lo.y, inv.y, countY);
        const int z1 = MV1CellIndex(p->boxMax.z, lo.z, inv.z, countZ);
        if (!MV1RegisterInCells(grid, &cursor, mesh->polygonCount, p, x0, y0, z0, x1, y1, z1)) return -1;
    }
    cursor.block->used = (int32_t)(cursor.at - cursor.block->entries);
    return 0;
}

#ifdef MV1_VECTOR_LANES
// MV1CellIndex on the three axes at once: the same product, the same clamps (negative and NaN give
// 0; count or more, +infinity too, gives count - 1) and truncation toward zero. maxps (t, 0) is
// t > 0 ? t : 0, so NaN and negative values (-0 included) become 0 before the conversion.
inline __m128i MV1CellIndices(__m128 value, __m128 minimum, __m128 inverse, __m128 lastCell)
{
    const __m128 t = _mm_mul_ps(_mm_sub_ps(value, minimum), inverse);
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), lastCell));
}

// A vertex position with the float behind it (the normal's x, in the same record) in lane 3; only
// lanes 0 to 2 of what is made from it are ever stored or compared.
inline __m128 MV1LoadPosition(const MV1RefVertex& v)
{
    return _mm_loadu_ps(&v.position.x);
}

// Both corners of a polygon box: minimum and the maximum's x in one store, then the maximum's y, z.
inline void MV1StoreBox(MV1RefPolygon* p, __m128 boxMin, __m128 boxMax)
{
    const __m128 maxXMinZ = _mm_shuffle_ps(boxMax, boxMin, _MM_SHUFFLE(2, 2, 0, 0));
    _mm_storeu_ps(&p->boxMin.x, _mm_shuffle_ps(boxMin, maxXMinZ, _MM_SHUFFLE(0, 2, 1, 0)));
    _mm_storel_pi(reinterpret_cast<__m64*>(&p->boxMax.y), _mm_shuffle_ps(boxMax, boxMax, _MM_SHUFFLE(3, 3, 2, 1)));
}

// The place of cell (x, y, z) in the table, from the three indices in lanes 0 to 2:
// x + countX * y + plane * z (below INT_MAX, as the table size is).
inline size_t MV1CellPlace(__m128i cell, __m128i weights, __m128i countX)
{
    const __m128i xz = _mm_mul_epu32(cell, weights);
    const __m128i y = _mm_mul_epu32(_mm_srli_epi64(cell, 32), countX);
    const __m128i sum = _mm_add_epi32(xz, y);
    return (size_t)(uint32_t)_mm_cvtsi128_si32(_mm_add_epi32(sum, _mm_unpackhi_epi64(sum, sum)));
}

// Polygons are taken four at a time: first their boxes and cell ranges, then their entries. A box
// at most two cells wide on every axis (nearly all of them) has one of eight shapes, whose cells
// lie at fixed offsets from its first cell; wider boxes go through MV1RegisterInCells.
const int kGroup = 4;

struct MV1GroupCells {
    alignas(16) int32_t low[kGroup][4];
    alignas(16) int32_t high[kGroup][4];
    size_t firstCell[kGroup];
    // For a box of one cell, or two along one axis: the second cell's distance from the first (0
    // for one cell); else the box's shape, or -1 when it is wider than two cells on some axis.
    size_t secondCell[kGroup];
    int shape[kGroup];
    bool pair[kGroup];
};

struct MV1LaneGrid {
    __m128 lo, inverse, lastCell;
    __m128i weights, countX;
    size_t offsets[8][8];
    int offsetCount[8];
};

// Box (computed from the vertices and stored, or read) and cell range of one polygon.
template <bool computeBoxes>
inline void MV1PolygonCells(const MV1LaneGrid& g, const MV1RefVertex* vertices, MV1RefPolygon* p, __m128* meshLo,
                            __m128* meshHi, MV1GroupCells* out, int k)
{
    __m128 boxMin, boxMax;
    if (computeBoxes) {
        // minps (a, b) is a < b ? a : b and maxps (a, b) is a > b ? a : b: the choices of
        // MV1ComputeRefMeshBounds, signed zeros and NaNs included.
        const __m128 a = MV1LoadPosition(vertices[p->vertex[0]]);
        const __m128 b = MV1LoadPosition(vertices[p->vertex[1]]);
        const __m128 c = MV1LoadPosition(vertices[p->vertex[2]]);
        boxMin = _mm_min_ps(_mm_min_ps(a, b), c);
        boxMax = _mm_max_ps(_mm_max_ps(a, b), c);
        MV1StoreBox(p, boxMin, boxMax);
        *meshLo = _mm_min_ps(boxMin, *meshLo);
        *meshHi = _mm_max_ps(boxMax, *meshHi);
    } else {
        boxMin = MV1LoadVector(p->boxMin);
        boxMax = MV1LoadVector(p->boxMax);
    }
    const __m128i low = MV1CellIndices(boxMin, g.lo, g.inverse, g.lastCell);
    const __m128i high = MV1CellIndices(boxMax, g.lo, g.inverse, g.lastCell);
    const __m128i span = _mm_sub_epi32(high, low);
    const __m128i one = _mm_set1_epi32(1);
    // Worked out without branches: which shape a box has is as good as random from one polygon to
    // the next.
    const int wide = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(span, one))) & 7;
    const int twoWide = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(span, one))) & 7;
    out->shape[k] = twoWide | -(wide != 0);
    out->pair[k] = (wide | (twoWide & (twoWide - 1))) == 0;
    _mm_store_si128(reinterpret_cast<__m128i*>(out->low[k]), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(out->high[k]), high);
    out->firstCell[k] = MV1CellPlace(low, g.weights, g.countX);
    out->secondCell[k] = MV1CellPlace(span, g.weights, g.countX);
}

// The entries of one polygon whose cells were found; false when a block could not be had. A box of
// one or two cells takes the same two steps either way, without a branch on which: the second
// entry of a one-cell box goes to a spare list head and the cursor does not move past it, so the
// next entry overwrites it.
inline bool MV1PolygonEntries(MV1CollGrid* grid, const MV1LaneGrid& g, MV1EntryCursor* cursor, int polygonCount,
                              MV1RefPolygon* p, const MV1GroupCells& cells, int k, MV1CollEntry** spare)
{
    if (cells.pair[k] && cursor->end - cursor->at >= 2) {
        MV1CollEntry** const first = &grid->cells[cells.firstCell[k]];
        const size_t step = cells.secondCell[k];
        // Chosen by a mask rather than a branch, which would guess wrong on about every third box.
        const uintptr_t two = 0 - (uintptr_t)(step != 0);
        MV1CollEntry** const second = reinterpret_cast<MV1CollEntry**>(
            (reinterpret_cast<uintptr_t>(first + step) & two) | (reinterpret_cast<uintptr_t>(spare) & ~two));
        MV1CollEntry* const at = cursor->at;
        at[0].polygon = p;
        at[0].next = *first;
        *first = &at[0];
        at[1].polygon = p;
        at[1].next = *second;
        *second = &at[1];
        cursor->at = at + 1 + (step != 0);
        return true;
    }
    const int shape = cells.shape[k];
    if (shape >= 0 && cursor->end - cursor->at >= 8) {
        MV1CollEntry** const head = &grid->cells[cells.firstCell[k]];
        const size_t* const offsets = g.offsets[shape];
        const int n = g.offsetCount[shape];
        MV1CollEntry* at = cursor->at;
        for (int j = 0; j < n; ++j, ++at) {
            at->polygon = p;
            at->next = head[offsets[j]];
            head[offsets[j]] = at;
        }
        cursor->at = at;
        return true;
    }
    MV1EntryCursor moved = *cursor;
    const bool ok = MV1RegisterInCells(grid, &moved, polygonCount, p, cells.low[k][0], cells.low[k][1],
                                       cells.low[k][2], cells.high[k][0], cells.high[k][1], cells.high[k][2]);
    *cursor = moved;
    return ok;
}

template <bool computeBoxes>
int MV1RegisterPolygonsByLanes(MV1CollGrid* grid, MV1RefMesh* mesh, KitVector* meshMin, KitVector* meshMax)
{
    const int countX = grid->cellCount[0], countY = grid->cellCount[1], countZ = grid->cellCount[2];
    const size_t plane = (size_t)countX * countY;
    MV1LaneGrid g;
    // Shape bit a: the box spans two cells on axis a. Offsets in z, y, x order (x innermost).
    for (int shape = 0; shape < 8; ++shape) {
        int n = 0;
        for (int z = 0; z <= (shape >> 2 & 1); ++z)
            for (int y = 0; y <= (shape >> 1 & 1); ++y)
                for (int x = 0; x <= (shape & 1); ++x) g.offsets[shape][n++] = (size_t)x + (size_t)countX * y + plane * z;
        g.offsetCount[shape] = n;
    }
    g.lo = MV1LoadVector(grid->boxMin);
    g.inverse = MV1LoadVector(grid->inverseCellSize);
    g.lastCell = _mm_set_ps(0.0f, (float)(countZ - 1), (float)(countY - 1), (float)(countX - 1));
    g.weights = _mm_set_epi32(0, (int)(uint32_t)plane, 0, 1);
    g.countX = _mm_set_epi32(0, 0, 0, countX);

    const MV1RefVertex* const vertices = mesh->vertices;
    MV1RefPolygon* const polygons = mesh->polygons;
    const int polygonCount = mesh->polygonCount;
    __m128 meshLo = _mm_setzero_ps(), meshHi = meshLo;
    if (computeBoxes && polygonCount > 0) meshLo = meshHi = MV1LoadPosition(vertices[polygons[0].vertex[0]]);
    MV1EntryCursor cursor = MV1FirstEntry(grid);
    MV1GroupCells cells;
    MV1CollEntry* spare = nullptr;

    int i = 0;
    for (; i + kGroup <= polygonCount; i += kGroup) {
        MV1RefPolygon* const group = &polygons[i];
        for (int k = 0; k < kGroup; ++k)
            MV1PolygonCells<computeBoxes>(g, vertices, &group[k], &meshLo, &meshHi, &cells, k);
        for (int k = 0; k < kGroup; ++k)
            if (!MV1PolygonEntries(grid, g, &cursor, polygonCount, &group[k], cells, k, &spare)) goto failed;
    }
    for (; i < polygonCount; ++i) {
        MV1PolygonCells<computeBoxes>(g, vertices, &polygons[i], &meshLo, &meshHi, &cells, 0);
        if (!MV1PolygonEntries(grid, g, &cursor, polygonCount, &polygons[i], cells, 0, &spare)) goto failed;
    }
    cursor.block->used = (int32_t)(cursor.at - cursor.block->entries);
    if (computeBoxes) {
        MV1StoreVector(meshMin, meshLo);
        MV1StoreVector(meshMax, meshHi);
    }
    return 0;

failed:
    // The boxes of the polygons not reached yet are still owed.
    if (computeBoxes) MV1ComputeRefMeshBounds(mesh);
    return -1;
}

// Per-axis counts up to this are exact in a float, so the clamp to count - 1 can be done before
// the conversion to int; larger grids register through the scalar MV1CellIndex.
const int kMaxVectorCells = 1 << 24;
#endif

// Registers every polygon of the mesh in the grid's cells, from an empty table. With
// `computeBoxes` (only where the vector path exists) each polygon's box is computed from its
// vertices on the way, exactly as MV1ComputeRefMeshBounds computes it, and the mesh box they make
// is returned in meshMin and meshMax; otherwise the stored boxes are used. 0, or -1 when an entry
// block could not be had (logged; the mesh's boxes are complete all the same).
int MV1RegisterPolygons(MV1CollGrid* grid, MV1RefMesh* mesh, bool computeBoxes, KitVector* meshMin,
                        KitVector* meshMax)
{
    const int countX = grid->cellCount[0], countY = grid->cellCount[1], countZ = grid->cellCount[2];
    kit_memory_fill(grid->cells, 0, (size_t)countX * countY * countZ * sizeof(MV1CollEntry*));
#ifdef MV1_VECTOR_LANES
    if (countX <= kMaxVectorCells && countY <= kMaxVectorCells && countZ <= kMaxVectorCells)
        return computeBoxes ? MV1RegisterPolygonsByLanes<true>(grid, mesh, meshMin, meshMax)
                            : MV1RegisterPolygonsByLanes<false>(grid, mesh, nullptr, nullptr);
    if (computeBoxes) {
        MV1ComputeRefMeshBounds(mesh);
        *meshMin = mesh->boxMin;
        *meshMax = mesh->boxMax;
    }
#else
    (void)computeBoxes;
    (void)meshMin;
    (void)meshMax;
#endif
    return MV1RegisterPolygonsScalar(grid, mesh);
}

}  // namespace

int MV1UpdateCollisionGrid(HandleValue modelHandle, int frameIndex)
{
    Model* model = MV1CollisionModel(modelHandle);
    if (!model) return -1;
    MV1CollGrid** slot;
    unsigned char* valid;
    if (!MV1GridSlot(model, frameIndex, &slot, &valid)) return -1;
    if (!*slot &&
        MV1BuildCollisionGrid(modelHandle, frameIndex, kDefaultCells[0], kDefaultCells[1], kDefaultCells[2]) != 0)
        return -1;

    // A mesh posed again may come back without its polygon boxes: registration computes them in
    // the same pass, on a grid box taken from the posed vertices. Where some vertex belongs to no
    // polygon (or a coordinate is NaN) that box is not the mesh's; the polygons are then
    // registered once more on the mesh's own box.
    MV1LeftBounds left;
    MV1RefreshPosedPositions(modelHandle, frameIndex, &left);
    MV1CollGrid* grid = *slot;
    MV1RefMesh* mesh = MV1GridMesh(model, frameIndex);
    if (*valid || !grid || !mesh) {
        if (left.pending && mesh) MV1ComputeRefMeshBounds(mesh);
        if (*valid) return 0;
        return -1;
    }
    *valid = 1;

    if (left.pending) {
        MV1SetGridBox(grid, left.vertexMin, left.vertexMax);
        KitVector meshMin = {}, meshMax = {};
        if (MV1RegisterPolygons(grid, mesh, true, &meshMin, &meshMax) != 0) {
            // Registered again by the next update rather than kept incomplete.
            *valid = 0;
            return -1;
        }
        mesh->boxMin = meshMin;
        mesh->boxMax = meshMax;
        if (std::memcmp(&meshMin, &left.vertexMin, sizeof meshMin) == 0 &&
            std::memcmp(&meshMax, &left.vertexMax, sizeof meshMax) == 0)
            return 0;
    }
    MV1SetGridBox(grid, mesh->boxMin, mesh->boxMax);
    if (MV1RegisterPolygons(grid, mesh, false, nullptr, nullptr) != 0) {
        *valid = 0;
        return -1;
    }
    return 0;
}

// ---- the segment test ---------------------------------------------------------------------------

MV1CollHit MV1HitTestSegment(HandleValue modelHandle, int frameIndex, KitVector start, KitVector end)
{
    MV1CollHit result = {};
    Model* model = MV1CollisionModel(modelHandle);
    if (!model) return result;
    MV1CollGrid** slot;
    unsigned char* valid;
    if (!MV1GridSlot(model, frameIndex, &slot, &valid)) return result;
    if (!*slot && MV1UpdateCollisionGrid(modelHandle, frameIndex) != 0) return result;
    MV1CollGrid* grid = *slot;
    MV1RefMesh* mesh = MV1GridMesh(model, frameIndex);
    if (!grid || !mesh) return result;

    const KitVector segMin = {start.x < end.x ? start.x : end.x, start.y < end.y ? start.y : end.y,
                              start.z < end.z ? start.z : end.z};
    const KitVector segMax = {start.x > end.x ? start.x : end.x, start.y > end.y ? start.y : end.y,
                              start.z > end.z ? start.z : end.z};
    if (MV1BoxesMiss(segMin, segMax, grid->boxMin, grid->boxMax)) return result;
    // Nothing registered, nothing to hit (and no empty buffer to ask for).
    if (mesh->polygonCount <= 0) return result;

    unsigned char* visited = static_cast<unsigned char*>(KIT_ALLOC(((size_t)mesh->polygonCount + 7) / 8));
    if (!visited) {
        kit_log_printf("当たり判定処理用テンポラリバッファの確保に失敗しました\n");
        return result;
    }
    kit_memory_fill(visited, 0, ((size_t)mesh->polygonCount + 7) / 8);

    const int countX = grid->cellCount[0], countY = grid->cellCount[1], countZ = grid->cellCount[2];
    const KitVector& lo = grid->boxMin;
    const KitVector& inv = grid->inverseCellSize;
    const int x0 = MV1CellIndex(segMin.x, lo.x, inv.x, countX), x1 = MV1CellIndex(segMax.x, lo.x, inv.x, countX);
    const int y0 = MV1CellIndex(segMin.y, lo.y, inv.y, countY), y1 = MV1CellIndex(segMax.y, lo.y, inv.y, countY);
    const int z0 = MV1CellIndex(segMin.z, lo.z, inv.z, countZ), z1 = MV1CellIndex(segMax.z, lo.z, inv.z, countZ);

    const MV1RefVertex* vertices = mesh->vertices;
    const MV1RefPolygon* held = nullptr;
    float heldDistance = 0.0f;
    KitVector heldPoint = {};
    const float tiny = 1e-7f;
    for (int z = z0; z <= z1; ++z) {
        for (int y = y0; y <= y1; ++y) {
            MV1CollEntry* const* row = &grid->cells[(size_t)countX * y + (size_t)countX * countY * z];
            for (int x = x0; x <= x1; ++x) {
                for (const MV1CollEntry* e = row[x]; e; e = e->next) {
                    const MV1RefPolygon* p = e->polygon;
                    const size_t index = (size_t)(p - mesh->polygons);
                    const unsigned char bit = (unsigned char)(1u << (index & 7));
                    if (visited[index >> 3] & bit) continue;
                    visited[index >> 3] |= bit;
                    if (MV1BoxesMiss(segMin, segMax, p->boxMin, p->boxMax)) continue;
                    const KitVector& v0 = vertices[p->vertex[0]].position;
                    const KitVector& v1 = vertices[p->vertex[1]].position;
                    const KitVector& v2 = vertices[p->vertex[2]].position;
                    const KitHitResult hit = kit_hit_test_segment_triangle(start, end, v0, v1, v2);
                    if (!hit.hit) continue;
                    const float distance = MV1SquaredLength(kit_vector_subtract(hit.position, start));
                    if (held && !(distance < heldDistance)) continue;
                    const bool degenerate = !(MV1SquaredLength(kit_vector_subtract(v1, v0)) > tiny) ||
                                            !(MV1SquaredLength(kit_vector_subtract(v2, v0)) > tiny) ||
                                            !(MV1SquaredLength(kit_vector_subtract(v2, v1)) > tiny);
                    if (degenerate) continue;
                    held = p;
                    heldDistance = distance;
                    heldPoint = hit.position;
                }
            }
        }
    }

    if (held) {
        const KitVector& v0 = vertices[held->vertex[0]].position;
        const KitVector& v1 = vertices[held->vertex[1]].position;
        const KitVector& v2 = vertices[held->vertex[2]].position;
        result.hit = 1;
        result.position = heldPoint;
        result.frameIndex = held->frameIndex;
        result.polygonIndex = (int32_t)(held - mesh->polygons);
        result.materialIndex = held->materialIndex;
        result.triangle[0] = v0;
        result.triangle[1] = v1;
        result.triangle[2] = v2;
        result.normal =
            kit_vector_normalize_value(kit_vector_cross(kit_vector_subtract(v1, v0), kit_vector_subtract(v2, v0)));
    }
    kit_free(visited);
    return result;
}

// ---- releasing ----------------------------------------------------------------------------------

int MV1ReleaseCollisionGrid(HandleValue modelHandle, int frameIndex)
{
    Model* model = MV1CollisionModel(modelHandle);
    if (!model) return -1;
    MV1CollGrid** slot;
    unsigned char* valid;
    if (!MV1GridSlot(model, frameIndex, &slot, &valid)) return -1;
    MV1CollGrid* grid = *slot;
    *slot = nullptr;
    MV1FreeGrid(grid);
    return 0;
}
