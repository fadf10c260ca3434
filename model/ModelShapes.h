// The shape (morph target) arithmetic both graphics back-ends share: the per-mesh shape work of an
// instance reset to the unmorphed vertices and the weighted shape offsets added to it. The
// back-ends then write the morphed vertices of each changed frame in their own layouts.
#pragma once

#include "model/ModelInstance.h"

// The total weight of shape j of frame `frameIndex`: the instance shape's own weight plus, for every
// animation slot whose shape weights count, the bound track's weight j times the slot's blend rate.
float MV1ShapeWeight(const Model* model, int frameIndex, int j);

// Resets the shape work of every mesh with shapes whose frame's shapes changed, then, frame by frame
// in order, clears each changed frame's flag, adds its shapes (unless the model's shapes are
// disabled; a total weight below 1e-7 adds nothing) and calls writeFrame (model, frame index,
// context) so that the caller writes the morphed vertices of that frame's meshes. Shape offsets
// that name no mesh vertex of a mesh with shape work are left out.
void MV1MorphShapeWork(Model* model, void (*writeFrame)(Model* model, int frameIndex, void* context), void* context);
