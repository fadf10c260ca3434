// Posing free-bone-count vertices on the processor: the one rule that drawing on both back-ends,
// the reference meshes (picking) and the model's box share, and the skinning of a whole list.
//
// A vertex holds (bone index int32, weight float) pairs. A first pair without a bone (no pairs at
// all, bone -1 as the reader stores it for a position without weights, an index outside the table
// or a null entry) poses the vertex by the frame's own matrix, unweighted and alone. A first weight
// of exactly 1.0 takes its bone's matrix as it is. Otherwise the matrices are summed with their
// weights (all twelve elements, not normalised) from the first pair on, until a bone index of -1;
// later pairs of weight 0 or without a bone add nothing. Normals take the 3x3 part of the matrix
// and are not normalised again.
#pragma once

#include "model/ModelMatrix.h"

struct MV1Frame;

// The matrix of a vertex whose `count` pairs start at `pairs` (8 bytes each, any alignment):
// `noBone`, an entry of `bones` (bone index -> matrix, `boneCount` entries) or `blend`, which the
// sum is written to. `doubleMatrices` says which form of the matrices is read and summed.
const MV1MatrixSlot* MV1PairsMatrix(const MV1MatrixSlot* const* bones, int boneCount, const MV1MatrixSlot* noBone,
                                    const unsigned char* pairs, int count, int doubleMatrices, MV1MatrixSlot* blend);

// The same for a vertex of an instance frame: its bone references, its world matrix without a bone,
// in the active precision (kit_use_double_matrices).
const MV1MatrixSlot* MV1FramePairsMatrix(const MV1Frame* frame, const unsigned char* pairs, int count,
                                         MV1MatrixSlot* blend);

// A free-bone-count list to skin: each vertex (the list's vertex size) holds its position from byte
// 0, its normal from byte 16 and its pairs from byte 32.
struct MV1FreeSkinJob {
    const unsigned char* vertices;  // the list's vertices (already at their 16-byte start)
    int vertexSize;
    int vertexCount;
    int maxPairs;                   // the list's weights per vertex
    const float* positions;         // null: each vertex's own position; else three floats per vertex
    int positionStride;             // bytes between two entries of `positions`
    const MV1MatrixSlot* const* bones;  // bone index -> matrix
    int boneCount;
    const MV1MatrixSlot* noBone;    // the frame's own matrix, for a vertex without a bone
    unsigned char* out;             // position written at byte 0 and normal at byte 12 of each record
    int outStride;
};

// Skins every vertex of the job with the float matrices (doubleMatrices 0) or the double ones
// (results stored as floats).
void MV1SkinFreeBoneVertices(const MV1FreeSkinJob* job, int doubleMatrices);
