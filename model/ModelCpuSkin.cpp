// Processor skinning of free-bone-count vertices (see ModelCpuSkin.h).
#include "model/ModelCpuSkin.h"

#include "model/ModelCore.h"

namespace {

template <typename Real>
struct Precision;
template <>
struct Precision<float> {
    static const float* Of(const MV1MatrixSlot* s) { return &s->f.m[0][0]; }
};
template <>
struct Precision<double> {
    static const double* Of(const MV1MatrixSlot* s) { return &s->d.m[0][0]; }
};

// The twelve elements of a matrix as rows of four, in the job's precision.
template <typename Real>
const Real* BoneElements(const MV1FreeSkinJob& job, int index) {
    const MV1MatrixSlot* slot = index >= 0 && index < job.boneCount ? job.bones[index] : nullptr;
    return Precision<Real>::Of(slot ? slot : job.noBone);
}

template <typename Real>
void Skin(const MV1FreeSkinJob& job) {
    // Never more pairs than the record holds.
    const int fits = (job.vertexSize - 32) / 8;
    const int pairsRoom = job.maxPairs < fits ? job.maxPairs : fits;
    for (int v = 0; v < job.vertexCount; ++v) {
        const unsigned char* record = job.vertices + (size_t)v * (size_t)job.vertexSize;
        const float* p = job.positions
                             ? reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(job.positions) +
                                                              (size_t)v * (size_t)job.positionStride)
                             : reinterpret_cast<const float*>(record);
        const float* n = reinterpret_cast<const float*>(record + 16);
        const MV1PositionWeight* pairs = reinterpret_cast<const MV1PositionWeight*>(record + 32);
        const Real* m;
        Real sum[12];
        if (pairsRoom <= 0) {
            m = Precision<Real>::Of(job.noBone);
        } else {
            m = BoneElements<Real>(job, pairs[0].boneSlot);
            const float w0 = pairs[0].weight;
            if (w0 != 1.0f) {
                for (int i = 0; i < 12; ++i) sum[i] = (Real)w0 * m[i];
                for (int k = 1; k < pairsRoom; ++k) {
                    const int bone = pairs[k].boneSlot;
                    if (bone == -1) break;
                    const float w = pairs[k].weight;
                    if (w == 0.0f) continue;
                    const Real* b = BoneElements<Real>(job, bone);
                    for (int i = 0; i < 12; ++i) sum[i] += (Real)w * b[i];
                }
                m = sum;
            }
        }
        const Real x = p[0], y = p[1], z = p[2];
        const Real nx = n[0], ny = n[1], nz = n[2];
        float* out = reinterpret_cast<float*>(job.out + (size_t)v * (size_t)job.outStride);
        out[0] = (float)(m[0] * x + m[1] * y + m[2] * z + m[3]);
        out[1] = (float)(m[4] * x + m[5] * y + m[6] * z + m[7]);
        out[2] = (float)(m[8] * x + m[9] * y + m[10] * z + m[11]);
        out[3] = (float)(m[0] * nx + m[1] * ny + m[2] * nz);
        out[4] = (float)(m[4] * nx + m[5] * ny + m[6] * nz);
        out[5] = (float)(m[8] * nx + m[9] * ny + m[10] * nz);
    }
}

}  // namespace

void MV1SkinFreeBoneVertices(const MV1FreeSkinJob* job, int doubleMatrices) {
    if (!job || !job->vertices || !job->out || !job->noBone || job->vertexCount <= 0) return;
    if (doubleMatrices) Skin<double>(*job);
    else Skin<float>(*job);
}
