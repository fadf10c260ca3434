// Convenience builders of the MV1 writer: mesh appending, triangle-list splitting, box and capsule.
#include "tools/mv1writer/Mv1WriterBuild.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/core/kit_log.h"

namespace {

// List vertices are addressed by the u16 indices of Mv1WriterTriList::indices, so a list can map
// at most 65535 mesh vertices.
constexpr size_t kMaxListVertices = 0xFFFF;
// 0xFFFF % 3 is 0, so the cap is 65535 indices, which is 21845 whole triangles; subtracting the
// remainder keeps the cap on a triangle boundary.
constexpr size_t kMaxListIndices = 0xFFFF - 0xFFFF % 3;

// Maps a weight count to the list type whose slots can hold it: 0 gives no skin, 1..4 and 5..8 the
// two slotted types, 9 or more the free-bone type.
int VertexTypeFor(size_t weights) {
    if (weights == 0) return MV1W_VERTEX_NO_SKIN;
    if (weights <= 4) return MV1W_VERTEX_4_BONES;
    if (weights <= 8) return MV1W_VERTEX_8_BONES;
    return MV1W_VERTEX_FREE_BONES;
}

// Puts (a, b, c) in the winding whose face normal agrees with the corners' normals.
void AddOrientedTriangle(const std::vector<Mv1BuildVertex>& v, int a, int b, int c, std::vector<int>* out) {
    const float* pa = v[a].position;
    const float* pb = v[b].position;
    const float* pc = v[c].position;
    float e1[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    float e2[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
    // Face normal as the cross product (b - a) x (c - a); its direction follows the winding as
    // given.
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    float dot = 0.0f;
    for (int corner : {a, b, c})
        for (int k = 0; k < 3; ++k) dot += n[k] * v[corner].normal[k];
    // A negative summed dot product means the given winding faces away from the corner normals, so
    // b and c trade places. A zero sum, such as for a degenerate triangle, keeps the given order.
    if (dot < 0.0f) std::swap(b, c);
    out->insert(out->end(), {a, b, c});
}

}  // namespace

// Splits the mesh's triangles into lists grouped by vertex type, in type order 0..3, keeping the
// triangles' own order within each type. Lists are built locally and appended only on success, so
// a refusal leaves the model unchanged. An empty triangle vector adds no list and returns 0.
int Mv1BuildTriLists(Mv1WriterModel* model, int mesh, const std::vector<int>& triangles) {
    if (!model || mesh < 0 || static_cast<size_t>(mesh) >= model->meshes.size() || triangles.size() % 3) {
        kit_log_printf("MV1 Writer Error : no mesh %d for %zu triangle indices", mesh, triangles.size());
        return -1;
    }
    // Triangle lists must run by mesh in non-decreasing order. Appending lists of an earlier mesh
    // after a later one would break that.
    if (!model->triLists.empty() && model->triLists.back().mesh > mesh) {
        kit_log_printf("MV1 Writer Error : triangle lists of mesh %d would come after a later mesh's", mesh);
        return -1;
    }
    const Mv1WriterMesh& m = model->meshes[mesh];
    const Mv1WriterFrame& frame = model->frames[m.frame];
    auto weightsOf = [&](int meshVertex) -> const std::vector<Mv1WriterWeight>& {
        return frame.positions[m.vertices[meshVertex].position].weights;
    };
    // Each corner must name a mesh vertex whose position exists in the frame, because weightsOf
    // reads the position's weights. A negative position becomes a huge size_t and is refused here.
    for (int v : triangles)
        if (v < 0 || static_cast<size_t>(v) >= m.vertices.size() ||
            static_cast<size_t>(m.vertices[v].position) >= frame.positions.size()) {
            kit_log_printf("MV1 Writer Error : triangle names mesh vertex %d of %zu", v, m.vertices.size());
            return -1;
        }

    std::vector<Mv1WriterTriList> lists;
    for (int type = MV1W_VERTEX_NO_SKIN; type <= MV1W_VERTEX_FREE_BONES; ++type) {
        const bool slotted = type == MV1W_VERTEX_4_BONES || type == MV1W_VERTEX_8_BONES;
        Mv1WriterTriList list;
        // Lets a corner that is shared by several triangles of one list reuse its list vertex
        // instead of adding a new one.
        std::map<int, uint16_t> listVertexOf;  // mesh vertex -> list vertex
        // Flushes the current list only if it holds triangles, then resets the list, its type and
        // the vertex map. The final call after the triangle loop writes out the last list.
        auto startList = [&]() {
            if (!list.indices.empty()) lists.push_back(list);
            list = Mv1WriterTriList();
            list.mesh = mesh;
            list.vertexType = type;
            listVertexOf.clear();
        };
        startList();
        for (size_t t = 0; t < triangles.size(); t += 3) {
            const int corners[3] = {triangles[t], triangles[t + 1], triangles[t + 2]};
            // A triangle's type comes from the corner with the most weights. For example, corners
            // with 2, 4 and 6 weights put the triangle in an 8-bone list.
            size_t most = 0;
            for (int c : corners) most = std::max(most, weightsOf(c).size());
            if (VertexTypeFor(most) != type) continue;
            // On the first attempt a triangle that would overflow the bone, vertex or index caps
            // starts a new list and is retried. The second attempt adds it without checking the
            // caps.
            for (int attempt = 0; attempt < 2; ++attempt) {
                std::vector<int> newBones;
                size_t newVertices = 0;
                for (int c : corners) {
                    if (!listVertexOf.count(c)) ++newVertices;
                    // Only the slotted types gather bone slots, as the distinct frame slots that
                    // are not yet in the list. Free-bone lists keep boneSlots empty and record
                    // maxBonesPerVertex instead.
                    if (slotted)
                        for (const Mv1WriterWeight& w : weightsOf(c))
                            if (std::find(list.boneSlots.begin(), list.boneSlots.end(), w.slot) == list.boneSlots.end() &&
                                std::find(newBones.begin(), newBones.end(), w.slot) == newBones.end())
                                newBones.push_back(w.slot);
                }
                bool fits = list.boneSlots.size() + newBones.size() <= MV1W_MAX_LIST_BONES &&
                            list.vertexMap.size() + newVertices <= kMaxListVertices &&
                            list.indices.size() + 3 <= kMaxListIndices;
                if (!fits && attempt == 0) {
                    startList();  // a fresh list always holds one triangle (24 bones at most)
                    continue;
                }
                list.boneSlots.insert(list.boneSlots.end(), newBones.begin(), newBones.end());
                for (int c : corners) {
                    auto found = listVertexOf.find(c);
                    if (found == listVertexOf.end()) {
                        found = listVertexOf.emplace(c, static_cast<uint16_t>(list.vertexMap.size())).first;
                        list.vertexMap.push_back(c);
                    }
                    list.indices.push_back(found->second);
                    if (type == MV1W_VERTEX_FREE_BONES)
                        list.maxBonesPerVertex = std::max(list.maxBonesPerVertex, static_cast<int>(weightsOf(c).size()));
                }
                break;
            }
        }
        startList();
    }
    // Because the last existing list's mesh is at most this mesh, appending at the end keeps the
    // lists ordered by mesh.
    model->triLists.insert(model->triLists.end(), lists.begin(), lists.end());
    return 0;
}

// Returns the new mesh's index, or -1. The mesh is appended after the model's existing meshes, so
// frames must be given in non-decreasing order.
int Mv1AppendMesh(Mv1WriterModel* model, int frame, int material, const Mv1BuildMesh& mesh) {
    if (!model || frame < 0 || static_cast<size_t>(frame) >= model->frames.size()) {
        kit_log_printf("MV1 Writer Error : no frame %d to append a mesh to", frame);
        return -1;
    }
    if (!model->meshes.empty() && model->meshes.back().frame > frame) {
        kit_log_printf("MV1 Writer Error : a mesh of frame %d would come after a later frame's", frame);
        return -1;
    }
    for (const Mv1BuildVertex& v : mesh.vertices)
        for (const Mv1BuildWeight& w : v.weights)
            if (w.bone < 0 || static_cast<size_t>(w.bone) >= model->skinBones.size()) {
                kit_log_printf("MV1 Writer Error : a vertex weight names skin bone %d of %zu", w.bone,
                               model->skinBones.size());
                return -1;
            }
    // Work on copies so that a refusal leaves the model as it was.
    Mv1WriterFrame f = model->frames[frame];
    Mv1WriterMesh out;
    out.frame = frame;
    out.material = material;
    out.uvSetCount = 1;
    // Each build vertex gets its own new position and normal at the end of the frame's arrays,
    // with no sharing. Mesh vertex i therefore points at firstPosition + i and firstNormal + i.
    int firstPosition = static_cast<int>(f.positions.size());
    int firstNormal = static_cast<int>(f.normals.size());
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const Mv1BuildVertex& v = mesh.vertices[i];
        Mv1WriterPosition p;
        std::copy(v.position, v.position + 3, p.position);
        for (const Mv1BuildWeight& w : v.weights) {
            // Weights name skin bones, but a position stores slots into the frame's boneRefs. A
            // bone not yet referenced is appended to boneRefs. For example, boneRefs {5} and a
            // vertex with weights on bones 5 and 7 give slots 0 and 1, and boneRefs becomes {5,
            // 7}.
            auto slot = std::find(f.boneRefs.begin(), f.boneRefs.end(), w.bone);
            if (slot == f.boneRefs.end()) slot = f.boneRefs.insert(f.boneRefs.end(), w.bone);
            p.weights.push_back({static_cast<int>(slot - f.boneRefs.begin()), w.weight});
        }
        f.positions.push_back(p);
        Mv1WriterNormal n;
        std::copy(v.normal, v.normal + 3, n.normal);
        f.normals.push_back(n);
        Mv1WriterMeshVertex mv;
        mv.position = firstPosition + static_cast<int>(i);
        mv.normal = firstNormal + static_cast<int>(i);
        mv.diffuse = v.diffuse;
        mv.uv[0][0] = v.uv[0];
        mv.uv[0][1] = v.uv[1];
        out.vertices.push_back(mv);
    }
    Mv1WriterFrame saved = model->frames[frame];
    size_t listsBefore = model->triLists.size();
    // The frame is committed before the lists are built because Mv1BuildTriLists reads the weights
    // through model->frames. On failure, the saved frame, the mesh count and the list count are
    // all restored.
    model->frames[frame] = f;
    model->meshes.push_back(out);
    int index = static_cast<int>(model->meshes.size() - 1);
    if (Mv1BuildTriLists(model, index, mesh.triangles)) {
        model->meshes.pop_back();
        model->triLists.resize(listsBefore);
        model->frames[frame] = saved;
        return -1;
    }
    return index;
}

// Builds 24 vertices (4 per face, so each face has flat normals) and 12 triangles, each wound so
// that it faces outward along its face normal.
Mv1BuildMesh Mv1MakeBoxMesh(const float centre[3], const float size[3]) {
    Mv1BuildMesh box;
    // Each face: its normal axis and sign, and the two in-face axes.
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            // The two in-face axes cycle from the normal axis. For example, axis 0 gives u = 1 and
            // w = 2.
            int u = (axis + 1) % 3, w = (axis + 2) % 3;
            int first = static_cast<int>(box.vertices.size());
            // Corners 0..3 take the signs (-,-), (+,-), (+,+), (-,+) on (u, w). This runs around
            // the face, so the triangles (0,1,2) and (0,2,3) cover it without overlap.
            for (int corner = 0; corner < 4; ++corner) {
                float su = (corner == 1 || corner == 2) ? 1.0f : -1.0f;
                float sw = (corner >= 2) ? 1.0f : -1.0f;
                Mv1BuildVertex v;
                v.position[axis] = centre[axis] + sign * size[axis] * 0.5f;
                v.position[u] = centre[u] + su * size[u] * 0.5f;
                v.position[w] = centre[w] + sw * size[w] * 0.5f;
                v.normal[axis] = static_cast<float>(sign);
                v.uv[0] = su > 0 ? 1.0f : 0.0f;
                // v is flipped: the corner with negative w gets v = 1.
                v.uv[1] = sw > 0 ? 0.0f : 1.0f;
                box.vertices.push_back(v);
            }
            AddOrientedTriangle(box.vertices, first, first + 1, first + 2, &box.triangles);
            AddOrientedTriangle(box.vertices, first, first + 2, first + 3, &box.triangles);
        }
    return box;
}

// Builds a capsule along y, centred at the origin, with rows * (segments + 1) vertices. segments
// is raised to at least 3 and rings to at least 1.
Mv1BuildMesh Mv1MakeCapsuleMesh(float radius, float length, int segments, int rings) {
    Mv1BuildMesh capsule;
    segments = std::max(segments, 3);
    rings = std::max(rings, 1);
    const double pi = 3.14159265358979323846;
    const int rows = 2 * (rings + 1);  // top hemisphere rows, then bottom hemisphere rows
    for (int row = 0; row < rows; ++row) {
        bool top = row <= rings;
        // Rows rings and rings + 1 both have phi = pi/2 but are offset by +length/2 and -length/2,
        // which forms the cylinder. For example, rings = 1 gives 4 rows with phi 0, pi/2, pi/2, pi
        // and y values r + L/2, L/2, -L/2, -r - L/2.
        double phi = (top ? row : row - 1) * (pi / 2) / rings;  // 0 at the top pole, pi at the bottom
        double y = std::cos(phi) * radius + (top ? 0.5 : -0.5) * length;
        double ringRadius = std::sin(phi) * radius;
        // The column at theta = 2pi repeats the first column's position so that u can run from 0
        // to 1 across the seam.
        for (int col = 0; col <= segments; ++col) {
            double theta = 2 * pi * col / segments;
            Mv1BuildVertex v;
            v.normal[0] = static_cast<float>(std::sin(phi) * std::cos(theta));
            v.normal[1] = static_cast<float>(std::cos(phi));
            v.normal[2] = static_cast<float>(std::sin(phi) * std::sin(theta));
            v.position[0] = static_cast<float>(ringRadius * std::cos(theta));
            v.position[1] = static_cast<float>(y);
            v.position[2] = static_cast<float>(ringRadius * std::sin(theta));
            v.uv[0] = static_cast<float>(col) / segments;
            v.uv[1] = static_cast<float>(row) / (rows - 1);
            capsule.vertices.push_back(v);
        }
    }
    const int stride = segments + 1;
    for (int row = 0; row + 1 < rows; ++row)
        for (int col = 0; col < segments; ++col) {
            int a = row * stride + col, b = a + 1, c = a + stride, d = c + 1;
            // Row 0 lies on the top pole, where a and b coincide, so only the triangle reaching
            // down to the next row is kept. The same holds for the last row at the bottom pole,
            // which leaves segments * 4 * rings triangles in all, for example 12 for 3 segments
            // and 1 ring.
            if (row != 0) AddOrientedTriangle(capsule.vertices, a, b, d, &capsule.triangles);  // not at the top pole
            if (row + 1 != rows - 1) AddOrientedTriangle(capsule.vertices, a, d, c, &capsule.triangles);  // nor the bottom
        }
    return capsule;
}
