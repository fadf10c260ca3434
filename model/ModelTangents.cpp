// Tangents and binormals of a mesh's normal records, from the positions and first texture
// coordinates of its faces, for bump-mapped materials. The reader runs it for every mesh after it
// has generated the normals of frames whose file stores none.
#include "model/ModelReader.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_memory.h"

// Same stride rule as the vertex records elsewhere: entries are vertexSize bytes apart.
static const MV1MeshVertex* MV1TangentVertex(const MV1MeshBase* mesh, int index)
{
    return reinterpret_cast<const MV1MeshVertex*>(reinterpret_cast<const unsigned char*>(mesh->vertices) +
                                                  (size_t)index * mesh->vertexSize);
}

// Zeroes the normal records this mesh uses, sums one tangent and binormal per face into each
// corner's record, then makes each summed pair perpendicular and unit length. Returns 0, or -1
// when the scratch array cannot be allocated.
int MV1ComputeMeshTangents(MV1MeshBase* mesh)
{
    MV1FrameBase* frame = mesh->frame;
    // An empty mesh, or a frame without normal records, has nothing to compute and counts as
    // success.
    if (mesh->vertexCount == 0 || frame->normalCount == 0) return 0;
    // Marks the records this mesh references so that the last pass normalizes only those; records
    // the mesh never names keep their values.
    unsigned char* used = static_cast<unsigned char*>(KIT_ALLOC((size_t)frame->normalCount));
    if (!used) {
        kit_log_printf("頂点の接線と従法線の作成作業に必要なメモリ領域の確保に失敗しました\n");
        return -1;
    }
    kit_memory_fill(used, 0, (size_t)frame->normalCount);

    for (int i = 0; i < mesh->vertexCount; ++i) {
        int n = MV1TangentVertex(mesh, i)->normalIndex;
        used[n] = 1;
        frame->normals[n].tangent = KitVector{0.0f, 0.0f, 0.0f};
        frame->normals[n].binormal = KitVector{0.0f, 0.0f, 0.0f};
    }

    for (int k = 0; k < mesh->faceCount; ++k) {
        const MV1MeshFace* face = &mesh->faces[k];
        const MV1MeshVertex* v[3];
        KitVector p[3];
        // Without a UV set all coordinates stay 0, so d is 0 and every axis takes the fallback,
        // giving tangent (1,1,1) and binormal 0.
        float u[3] = {}, w[3] = {};
        for (int c = 0; c < 3; ++c) {
            v[c] = MV1TangentVertex(mesh, face->vertex[c]);
            p[c] = *reinterpret_cast<const KitVector*>(frame->positions + (size_t)v[c]->positionIndex * frame->positionStride);
            if (mesh->uvSetCount > 0) {
                u[c] = MV1MeshVertexUV(v[c])[0];
                w[c] = MV1MeshVertexUV(v[c])[1];
            }
        }
        const float du1 = u[1] - u[0], dv1 = w[1] - w[0];
        const float du2 = u[2] - u[0], dv2 = w[2] - w[0];
        // Example: UVs (0,0), (1,0), (0,1) give du1 = 1, dv1 = 0, du2 = 0, dv2 = 1, so d = 1.
        const float d = dv2 * du1 - du2 * dv1;
        const float e1[3] = {p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
        const float e2[3] = {p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
        float tangent[3], binormal[3];
        for (int axis = 0; axis < 3; ++axis) {
            // With that d and edges e1 = (1,0,0), e2 = (0,1,0), axis 0 gives x = -1, so tangent x
            // = 1, and axis 1 gives y = -1, so binormal y = 1: the tangent follows e1 and the
            // binormal e2.
            const float x = e2[axis] * dv1 - dv2 * e1[axis];
            const float y = du2 * e1[axis] - e2[axis] * du1;
            // A zero determinant takes the degenerate branch too: dividing by it would spread
            // infinities into every shared normal record.
            if (d * d + x * x + y * y >= 1e-7f && d != 0.0f) {
                tangent[axis] = -x / d;
                binormal[axis] = -y / d;
            } else {
                tangent[axis] = 1.0f;
                binormal[axis] = 0.0f;
            }
        }
        const KitVector t = {tangent[0], tangent[1], tangent[2]};
        const KitVector b = {binormal[0], binormal[1], binormal[2]};
        // Each corner's record gets the face's unnormalized vectors, so a record shared by several
        // faces sums all of them.
        for (int c = 0; c < 3; ++c) {
            MV1FrameNormal* record = &frame->normals[v[c]->normalIndex];
            record->tangent = kit_vector_add(record->tangent, t);
            record->binormal = kit_vector_add(record->binormal, b);
        }
    }

    for (int n = 0; n < frame->normalCount; ++n) {
        if (!used[n]) continue;
        MV1FrameNormal* record = &frame->normals[n];
        // The record's normal is not consulted: nn is rebuilt from t and the summed binormal, and
        // b = nn x t is perpendicular to t; e.g. t (1,0,0) and a sum (0.2,1,0) give nn (0,0,1) and
        // b (0,1,0).
        KitVector t = kit_vector_normalize_value(record->tangent);
        KitVector nn = kit_vector_normalize_value(kit_vector_cross(t, record->binormal));
        KitVector b = kit_vector_normalize_value(kit_vector_cross(nn, t));
        record->tangent = t;
        record->binormal = b;
    }
    kit_free(used);
    return 0;
}
