// Posing free-bone-count vertices on the processor (see ModelCpuSkin.h).
#include "model/ModelCpuSkin.h"

#include <cstring>

#include "model/ModelCore.h"
#include "model/ModelInstance.h"
#include "platform/core/kit_graphics_state.h"

namespace {

// The twelve elements of a matrix as rows of four, in one precision.
template <typename Real>
struct Precision;
// Each specialisation hands out the first element of one form of the slot, and the code reads the
// rows as twelve consecutive values: row 0 is elements 0 to 3, row 1 is 4 to 7, row 2 is 8 to 11,
// and elements 3, 7 and 11 are the translation.
template <>
struct Precision<float> {
    static const float* Of(const MV1MatrixSlot* s) { return &s->f.m[0][0]; }
    static float* Of(MV1MatrixSlot* s) { return &s->f.m[0][0]; }
};
template <>
struct Precision<double> {
    static const double* Of(const MV1MatrixSlot* s) { return &s->d.m[0][0]; }
    static double* Of(MV1MatrixSlot* s) { return &s->d.m[0][0]; }
};

// Turns bone index -1, any other negative index, an index at or past boneCount and a null table
// into nullptr, which callers treat as "no bone".
inline const MV1MatrixSlot* BoneAt(const MV1MatrixSlot* const* bones, int boneCount, int index) {
    return bones && index >= 0 && index < boneCount ? bones[index] : nullptr;
}

// Copied with memcpy because the pairs need not be aligned; pair k begins k * sizeof pair bytes
// in, so with 8-byte pairs, pair 2 begins at byte 16.
inline MV1PositionWeight PairAt(const unsigned char* pairs, int k) {
    MV1PositionWeight pair;
    std::memcpy(&pair, pairs + (size_t)k * sizeof pair, sizeof pair);
    return pair;
}

template <typename Real>
inline const MV1MatrixSlot* PairsMatrix(const MV1MatrixSlot* const* bones, int boneCount, const MV1MatrixSlot* noBone,
                                        const unsigned char* pairs, int count, MV1MatrixSlot* blend) {
    // A vertex without pairs has not even a first one to read.
    if (count <= 0) return noBone;
    MV1PositionWeight pair = PairAt(pairs, 0);
    const MV1MatrixSlot* first = BoneAt(bones, boneCount, pair.boneSlot);
    if (!first) return noBone;
    // The comparison is exact, so a first weight of 0.9999 is still summed on the blend path.
    if (pair.weight == 1.0f) return first;
    // Summed in a local array, which no bone matrix can overlap, and stored once at the end.
    Real sum[12];
    const Real* m = Precision<Real>::Of(first);
    const Real w0 = (Real)pair.weight;
    // With first pair (bone 1, 0.6) and second pair (bone 3, 0.4), sum becomes 0.6 * M1 + 0.4 *
    // M3.
    for (int i = 0; i < 12; ++i) sum[i] = m[i] * w0;
    for (int k = 1; k < count; ++k) {
        pair = PairAt(pairs, k);
        // Pairs after a -1 are never read, even when they hold bones.
        if (pair.boneSlot == -1) break;
        if (pair.weight == 0.0f) continue;
        const MV1MatrixSlot* bone = BoneAt(bones, boneCount, pair.boneSlot);
        if (!bone) continue;
        const Real* b = Precision<Real>::Of(bone);
        const Real w = (Real)pair.weight;
        for (int i = 0; i < 12; ++i) sum[i] += b[i] * w;
    }
    // blend is written only on this path; the other returns leave it untouched.
    std::memcpy(Precision<Real>::Of(blend), sum, sizeof sum);
    return blend;
}

template <typename Real>
void Skin(const MV1FreeSkinJob& job) {
    // Never more pairs than the record holds.
    const int fits = (job.vertexSize - 32) / 8;
    // With vertexSize 64, fits is (64 - 32) / 8 = 4, so a list claiming 6 pairs reads 4.
    const int pairsRoom = job.maxPairs < fits ? job.maxPairs : fits;
    // A single blend slot serves every vertex; m is used before the next vertex can overwrite it.
    MV1MatrixSlot blend;
    for (int v = 0; v < job.vertexCount; ++v) {
        const unsigned char* record = job.vertices + (size_t)v * (size_t)job.vertexSize;
        // A non-null positions array replaces the record's own position, stepping by
        // positionStride bytes.
        const float* p = job.positions
                             ? reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(job.positions) +
                                                              (size_t)v * (size_t)job.positionStride)
                             : reinterpret_cast<const float*>(record);
        const float* n = reinterpret_cast<const float*>(record + 16);
        const Real* m =
            Precision<Real>::Of(PairsMatrix<Real>(job.bones, job.boneCount, job.noBone, record + 32, pairsRoom, &blend));
        const Real x = p[0], y = p[1], z = p[2];
        const Real nx = n[0], ny = n[1], nz = n[2];
        float* out = reinterpret_cast<float*>(job.out + (size_t)v * (size_t)job.outStride);
        // Only positions add the translation column (elements 3, 7, 11); normals in out[3..5] use
        // the first three columns of each row.
        out[0] = (float)(m[0] * x + m[1] * y + m[2] * z + m[3]);
        out[1] = (float)(m[4] * x + m[5] * y + m[6] * z + m[7]);
        out[2] = (float)(m[8] * x + m[9] * y + m[10] * z + m[11]);
        out[3] = (float)(m[0] * nx + m[1] * ny + m[2] * nz);
        out[4] = (float)(m[4] * nx + m[5] * ny + m[6] * nz);
        out[5] = (float)(m[8] * nx + m[9] * ny + m[10] * nz);
    }
}

}  // namespace

const MV1MatrixSlot* MV1PairsMatrix(const MV1MatrixSlot* const* bones, int boneCount, const MV1MatrixSlot* noBone,
                                    const unsigned char* pairs, int count, int doubleMatrices, MV1MatrixSlot* blend) {
    if (doubleMatrices) return PairsMatrix<double>(bones, boneCount, noBone, pairs, count, blend);
    return PairsMatrix<float>(bones, boneCount, noBone, pairs, count, blend);
}

const MV1MatrixSlot* MV1FramePairsMatrix(const MV1Frame* frame, const unsigned char* pairs, int count,
                                         MV1MatrixSlot* blend) {
    // Without a bone table the count is 0, so every pair misses and the vertex takes the frame's
    // world matrix.
    const int bones = frame->skinBoneMatrices ? frame->base->boneRefCount : 0;
    return MV1PairsMatrix(frame->skinBoneMatrices, bones, &frame->worldMatrix, pairs, count, kit_use_double_matrices,
                          blend);
}

void MV1SkinFreeBoneVertices(const MV1FreeSkinJob* job, int doubleMatrices) {
    // A null bones table is allowed here, because BoneAt turns every lookup into "no bone".
    if (!job || !job->vertices || !job->out || !job->noBone || job->vertexCount <= 0) return;
    if (doubleMatrices) Skin<double>(*job);
    else Skin<float>(*job);
}
