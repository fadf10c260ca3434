// Shape weights into the instance's shape work (see ModelShapes.h).
#include "model/ModelShapes.h"

#include "model/ModelAnim.h"

namespace {

// Vertex records sit vertexSize bytes apart rather than as a plain array, so index 3 with
// vertexSize 48 starts 144 bytes past vertices; the size_t casts keep the product out of int
// range.
const MV1MeshVertex* MeshVertex(const MV1MeshBase* mesh, int index) {
    return reinterpret_cast<const MV1MeshVertex*>(reinterpret_cast<const unsigned char*>(mesh->vertices) +
                                                  (size_t)index * (size_t)mesh->vertexSize);
}

}  // namespace

float MV1ShapeWeight(const Model* model, int frameIndex, int j) {
    // The sum starts from the instance's own weight for the shape, so with no bound animation the
    // result is just that weight.
    float sum = model->frames[frameIndex].firstShape[j].weight;
    for (int s = 0; s < model->animSlotCapacity; ++s) {
        const MV1AnimSlot& slot = model->animSlots[s];
        if (!slot.inUse || slot.shapeWeightsOff) continue;
        // The blend table holds one row per frame with animSlotCapacity cells, so with capacity 4
        // the cell for frame 2, slot 1 is entry 9.
        const MV1AnimBlendCell& cell = model->animBlendTable[(size_t)frameIndex * model->animSlotCapacity + s];
        if (!cell.bound || !cell.track || !cell.track->shapeWeights) continue;
        // A shape the bound track has no weight for counts as 0.
        if (j >= cell.track->shapeWeightCount) continue;
        // Example: own weight 0.2 plus a track weight of 0.5 at rate 0.6 gives 0.2 + 0.3 = 0.5.
        sum += cell.track->shapeWeights[j] * cell.rate;
    }
    return sum;
}

void MV1MorphShapeWork(Model* model, void (*writeFrame)(Model* model, int frameIndex, void* context), void* context) {
    ModelBase* base = model->base;
    for (int mi = 0; mi < base->meshCount; ++mi) {
        const MV1MeshBase* mb = &base->meshes[mi];
        MV1Mesh* mesh = &model->meshes[mi];
        // This pass reads each mesh frame's shapesChanged flag, which the frame pass below clears,
        // so every reset must finish before any flag is cleared.
        if (!mb->hasShapes || !mesh->shapeVertexWork || !mesh->frame->shapesChanged) continue;
        const MV1FrameBase* frame = mb->frame;
        for (int v = 0; v < mb->vertexCount; ++v) {
            const MV1MeshVertex* mv = MeshVertex(mb, v);
            // Positions are read with the frame's positionStride because position records may be
            // wider than one vector.
            mesh->shapeVertexWork[v].position =
                *reinterpret_cast<const KitVector*>(frame->positions + (size_t)mv->positionIndex * frame->positionStride);
            mesh->shapeVertexWork[v].normal = frame->normals[mv->normalIndex].normal;
        }
    }
    for (int fi = 0; fi < base->frameCount; ++fi) {
        const MV1FrameBase* fb = &base->frames[fi];
        MV1Frame* frame = &model->frames[fi];
        if (fb->shapeCount <= 0 || !frame->shapesChanged) continue;
        // The flag is cleared even when shapes are disabled, leaving the work as the reset,
        // unmorphed vertices.
        frame->shapesChanged = 0;
        if (!model->shapesDisabled && frame->firstShape) {
            for (int j = 0; j < fb->shapeCount; ++j) {
                const float w = MV1ShapeWeight(model, fi, j);
                // Written as a negated test so that a NaN weight is skipped along with negative
                // and tiny ones.
                if (!(w >= 1e-7f)) continue;
                const MV1ShapeFrameBase* sf = frame->firstShape[j].base;
                for (int k = 0; k < sf->shapeCount; ++k) {
                    const MV1ShapeBase& sm = sf->firstShape[k];
                    if (!sm.mesh) continue;
                    // The pointer difference gives the mesh's index in base->meshes, which is also
                    // its index in the instance's meshes.
                    MV1ShapeMeshVertex* work = model->meshes[sm.mesh - base->meshes].shapeVertexWork;
                    if (!work) continue;
                    for (int v = 0; v < sm.vertexCount; ++v) {
                        const MV1ShapeVertex& o = sm.vertices[v];
                        if (o.meshVertex < 0 || o.meshVertex >= sm.mesh->vertexCount) continue;
                        MV1ShapeMeshVertex& wv = work[o.meshVertex];
                        // Offsets add up across shapes, e.g. weight 0.5 on an x offset of 2 moves
                        // the vertex by 1.
                        wv.position.x += w * o.position.x, wv.position.y += w * o.position.y, wv.position.z += w * o.position.z;
                        wv.normal.x += w * o.normal.x, wv.normal.y += w * o.normal.y, wv.normal.z += w * o.normal.z;
                    }
                }
            }
        }
        // Called for every changed frame with shapes, even when nothing was added, so the caller
        // still writes the reset vertices.
        if (writeFrame) writeFrame(model, fi, context);
    }
}
