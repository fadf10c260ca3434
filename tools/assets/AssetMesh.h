// Surface building of the asset generator: parametric patches (lathe, swept and tube surfaces are
// all functions of (u, v)) with smooth normals, turned out of their surface, and skin weights from
// the distance to bone segments.
#pragma once

#include <functional>
#include <vector>

#include "tools/assets/AssetGen.h"
#include "tools/mv1writer/Mv1WriterBuild.h"

// One mesh in the making: vertices (position, normal, uv, weights) and triangles.
struct AssetPart {
    int material = 0;
    bool doubleSided = false;
    Mv1BuildMesh mesh;
};

using AssetSurfaceFn = std::function<V3(float u, float v)>;
using AssetUvFn = std::function<void(float u, float v, V3 p, float* uv)>;

// Adds a grid of (nu + 1) x (nv + 1) vertices over u, v in [0, 1]. With `wrapU` the u = 0 and u = 1
// columns are the same place (normals welded, texture seam kept). Triangles face away from the
// surface's centroid (or from `awayFrom` when given: open patches and shells). Normals are smoothed across
// points that coincide (seams, poles). `uv` null: (u, v). Returns the first vertex index.
int AssetAddSurface(AssetPart* part, int nu, int nv, bool wrapU, const AssetSurfaceFn& f, const AssetUvFn& uv = nullptr,
                    const V3* awayFrom = nullptr);

// Weights of every vertex from `firstVertex` on: the inverse distance (to the power `sharpness`)
// to the segment of each candidate bone, the largest `maxBones` kept, normalised. Bones refer to
// `bones` (skin-bone index = bone index). `bias` (per candidate, optional) adds to a distance.
void AssetWeightByDistance(AssetPart* part, int firstVertex, const std::vector<AssetBone>& bones,
                           const std::vector<int>& candidates, int maxBones, float sharpness,
                           const std::vector<float>& bias = {});

// Distance from p to the segment a-b.
float AssetSegmentDistance(V3 p, V3 a, V3 b);

// Superellipse ring point: angle `a` (0 at -Z, the front, growing towards +X), radii rx, rz,
// exponent e (2 an ellipse, larger squarer).
V3 AssetRingPoint(float a, float rx, float rz, float e);
