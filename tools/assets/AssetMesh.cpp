// Parametric surfaces, smooth normals and distance weights of the asset generator.
#include "tools/assets/AssetMesh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace {

// Quantises each coordinate to 1/2000 unit, so points that agree to within rounding share a key
// for welding. Two points either side of a rounding boundary still get different keys.
std::tuple<long, long, long> Key(const float p[3]) {
    return {std::lround(p[0] * 2000.0f), std::lround(p[1] * 2000.0f), std::lround(p[2] * 2000.0f)};
}

}  // namespace

// Each component is sign(x)·|x|^(2/e). At e = 2 the power is 1, giving the ellipse (rx sin a, 0,
// −rz cos a), so a = 0 lies at (0, 0, −rz). At e = 4 the power is 0.5, which pushes values towards
// ±1: at a = 45°, sin 0.707 becomes 0.84, so the ring is squarer.
V3 AssetRingPoint(float a, float rx, float rz, float e) {
    const float s = std::sin(a), c = std::cos(a);
    const float p = 2.0f / e;
    const float sx = (s < 0 ? -1.0f : 1.0f) * std::pow(std::fabs(s), p);
    const float cz = (c < 0 ? -1.0f : 1.0f) * std::pow(std::fabs(c), p);
    return {rx * sx, 0, -rz * cz};
}

// Vertices are appended to the part's mesh. Triangle indices stay local to this call until the
// end, where `first` is added to each.
int AssetAddSurface(AssetPart* part, int nu, int nv, bool wrapU, const AssetSurfaceFn& f, const AssetUvFn& uv,
                    const V3* awayFrom) {
    Mv1BuildMesh& m = part->mesh;
    const int first = (int)m.vertices.size();
    const int cols = nu + 1;
    std::vector<V3> pos;
    pos.reserve((size_t)cols * (nv + 1));
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i) {
            const float u = (float)i / nu, v = (float)j / nv;
            // With wrapU, the last column evaluates f at u = 0, so its position matches the first
            // column exactly. Its uv still uses u = 1, which keeps the texture seam.
            const V3 p = f(wrapU && i == nu ? 0.0f : u, v);
            pos.push_back(p);
            Mv1BuildVertex vert;
            vert.position[0] = p.x;
            vert.position[1] = p.y;
            vert.position[2] = p.z;
            if (uv) {
                uv(u, v, p, vert.uv);
            } else {
                vert.uv[0] = u;
                vert.uv[1] = v;
            }
            m.vertices.push_back(vert);
        }
    // Triangles, skipping the ones that collapse at poles.
    std::vector<int> tris;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            // a is grid cell (i, j), b the next column, c the next row and d the diagonal. Each
            // quad splits along b–c.
            const int a = j * cols + i, b = a + 1, c = a + cols, d = c + 1;
            const int quad[2][3] = {{a, c, b}, {b, c, d}};
            for (const auto& t : quad) {
                const V3 n = Cross(pos[t[1]] - pos[t[0]], pos[t[2]] - pos[t[0]]);
                // Triangles whose cross product is near zero are dropped, such as those where a
                // row collapses to a single pole point.
                if (Length(n) < 1e-9f) continue;
                tris.insert(tris.end(), {t[0], t[1], t[2]});
            }
        }
    // Orientation: away from the centroid, or from the given point.
    V3 centre;
    for (const V3& p : pos) centre = centre + p;
    centre = centre * (1.0f / pos.size());
    if (awayFrom) centre = *awayFrom;
    // Sums each triangle's area-weighted normal dotted with the vector from `centre` to the
    // triangle's centroid. A negative total means more area faces inward. The whole patch is then
    // flipped at once by swapping two indices of every triangle, so the majority decides for every
    // face.
    double facing = 0;
    for (size_t t = 0; t < tris.size(); t += 3) {
        const V3 a = pos[tris[t]], b = pos[tris[t + 1]], c = pos[tris[t + 2]];
        facing += Dot(Cross(b - a, c - a), (a + b + c) * (1.0f / 3) - centre);
    }
    const bool flip = facing < 0;
    if (flip)
        for (size_t t = 0; t < tris.size(); t += 3) std::swap(tris[t + 1], tris[t + 2]);
    // Smooth normals, welded across coinciding points.
    std::vector<V3> normals(pos.size());
    // The unnormalised cross product weights each face's share by its area.
    for (size_t t = 0; t < tris.size(); t += 3) {
        const V3 a = pos[tris[t]], b = pos[tris[t + 1]], c = pos[tris[t + 2]];
        const V3 n = Cross(b - a, c - a);
        for (int k = 0; k < 3; ++k) normals[tris[t + k]] = normals[tris[t + k]] + n;
    }
    // Welding covers only this call's vertices. Seam and pole copies with equal keys all receive
    // the same summed normal; vertices from earlier calls are not included.
    std::map<std::tuple<long, long, long>, V3> welded;
    for (size_t i = 0; i < pos.size(); ++i) {
        const float p[3] = {pos[i].x, pos[i].y, pos[i].z};
        welded[Key(p)] = welded[Key(p)] + normals[i];
    }
    for (size_t i = 0; i < pos.size(); ++i) {
        Mv1BuildVertex& vert = m.vertices[first + i];
        // vert.position holds the same floats as pos[i], so the lookup hits the same key.
        const V3 n = Normalize(welded[Key(vert.position)]);
        vert.normal[0] = n.x;
        vert.normal[1] = n.y;
        vert.normal[2] = n.z;
    }
    for (int t : tris) m.triangles.push_back(first + t);
    return first;
}

// t is clamped to [0, 1], so points beyond either end measure to that endpoint. A zero-length
// segment measures to a.
float AssetSegmentDistance(V3 p, V3 a, V3 b) {
    const V3 ab = b - a;
    const float l2 = Dot(ab, ab);
    const float t = l2 > 1e-12f ? Clamp01(Dot(p - a, ab) / l2) : 0.0f;
    return Length(p - (a + ab * t));
}

// For each vertex, each candidate gets (1 / (d + 0.05 + bias))^sharpness; the 0.05 keeps a point
// on the bone finite. The list is sorted descending, with stable ties in candidate order, cut to
// maxBones and normalised. Shares under 0.004 are dropped and the rest renormalised. For example,
// with sharpness 2 and distances 1 and 2, the raw values 0.907 and 0.238 become weights 0.79 and
// 0.21.
void AssetWeightByDistance(AssetPart* part, int firstVertex, const std::vector<AssetBone>& bones,
                           const std::vector<int>& candidates, int maxBones, float sharpness,
                           const std::vector<float>& bias) {
    for (size_t i = firstVertex; i < part->mesh.vertices.size(); ++i) {
        Mv1BuildVertex& v = part->mesh.vertices[i];
        const V3 p{v.position[0], v.position[1], v.position[2]};
        std::vector<std::pair<float, int>> ws;
        for (size_t c = 0; c < candidates.size(); ++c) {
            const int b = candidates[c];
            const float d = AssetSegmentDistance(p, bones[b].world, bones[b].tip) + 0.05f + (c < bias.size() ? bias[c] : 0);
            ws.push_back({std::pow(1.0f / d, sharpness), b});
        }
        std::stable_sort(ws.begin(), ws.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
        if ((int)ws.size() > maxBones) ws.resize(maxBones);
        float total = 0;
        for (auto& w : ws) total += w.first;
        v.weights.clear();
        for (auto& w : ws) {
            const float weight = w.first / total;
            if (weight < 0.004f) continue;
            v.weights.push_back({w.second, weight});
        }
        float kept = 0;
        for (auto& w : v.weights) kept += w.weight;
        for (auto& w : v.weights) w.weight /= kept;
    }
}
