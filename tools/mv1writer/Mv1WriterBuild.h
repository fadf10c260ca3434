// Convenience builders over the MV1 writer's document: append a mesh given as plain vertices and
// triangles (positions and normals go into its frame, weights become bone references), split a
// mesh's triangles into triangle lists of at most 54 bones, and make box and capsule geometry.
// Only what the tests and the asset generator need.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/mv1writer/Mv1Writer.h"

struct Mv1BuildWeight {
    int bone = 0;  // skin-bone index of the model
    float weight = 0.0f;
};

struct Mv1BuildVertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float uv[2] = {0, 0};
    uint32_t diffuse = 0xFFFFFFFFu;
    std::vector<Mv1BuildWeight> weights;
};

// Triangles hold three vertex indices each. Winding: (b - a) x (c - a) points out of the surface
// (clockwise front faces in a left-handed, y-up view).
struct Mv1BuildMesh {
    std::vector<Mv1BuildVertex> vertices;
    std::vector<int> triangles;
};

// Appends `mesh` as a new mesh of `frame` using `material`: one frame position and one frame normal
// per vertex, one texture-coordinate set, weights turned into the frame's bone-reference slots (new
// references are appended to the frame), and the triangles split by Mv1BuildTriLists. The frame
// must not be before the frame of the model's last mesh (meshes stay in frame order). Returns the new
// mesh's index, or -1 (nothing appended).
int Mv1AppendMesh(Mv1WriterModel* model, int frame, int material, const Mv1BuildMesh& mesh);

// Appends triangle lists for `triangles` (mesh-vertex indices, three per triangle) of mesh `mesh`.
// Each triangle takes the vertex type its most-weighted corner needs (0 no weights, 1 up to 4,
// 2 up to 8, 3 more); lists of types 1 and 2 hold at most 54 bones; no list exceeds 65535 vertices
// or indices. The mesh must not be before the mesh of the model's last list. Returns 0 or -1.
int Mv1BuildTriLists(Mv1WriterModel* model, int mesh, const std::vector<int>& triangles);

// A box of the given full size around `centre`: 24 vertices (flat normals), 12 triangles, each face
// with texture coordinates 0..1.
Mv1BuildMesh Mv1MakeBoxMesh(const float centre[3], const float size[3]);

// A capsule along Y centred at the origin: a cylinder of `length` capped by hemispheres of `radius`
// (total height length + 2 radius). `segments` around (at least 3), `rings` per hemisphere (at least
// 1). Rows run from the top pole down; v follows the rows, u goes around.
Mv1BuildMesh Mv1MakeCapsuleMesh(float radius, float length, int segments, int rings);
