// Processor skinning of free-bone-count triangle-list vertices: the arithmetic both graphics
// back-ends share. A vertex (the list's vertex size) holds its position from byte 0, its normal from
// byte 16 and (bone index int32, weight float) pairs from byte 32; a bone index of -1 ends the pairs
// early. A first weight of exactly 1.0 takes its bone's matrix as it is; otherwise the matrices are
// summed with their weights (all twelve elements, not normalised, pairs of weight 0 skipped after
// the first) and the sum is applied. Normals take the 3x3 part and are not normalised again.
#pragma once

#include "model/ModelMatrix.h"

struct MV1FreeSkinJob {
    const unsigned char* vertices;  // the list's vertices (already at their 16-byte start)
    int vertexSize;
    int vertexCount;
    int maxPairs;                   // the list's weights per vertex
    const float* positions;         // null: each vertex's own position; else three floats per vertex
    int positionStride;             // bytes between two entries of `positions`
    // Bone index -> matrix; an index outside 0 .. boneCount - 1 (a first index of -1 among them) or a
    // null entry takes `noBone`, the frame's own matrix.
    const MV1MatrixSlot* const* bones;
    int boneCount;
    const MV1MatrixSlot* noBone;
    unsigned char* out;             // position written at byte 0 and normal at byte 12 of each record
    int outStride;
};

// Skins every vertex of the job with the float matrices (doubleMatrices 0) or the double ones
// (results stored as floats).
void MV1SkinFreeBoneVertices(const MV1FreeSkinJob* job, int doubleMatrices);
