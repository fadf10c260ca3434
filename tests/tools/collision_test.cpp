// Reference meshes and collision grids on writer-made models posed by animation: posed reference
// vertices against the skin matrices applied independently; polygons against what the document
// says (corners, frame, material) and their boxes against their corners; the grid's segment test
// against a brute-force test of every triangle over thousands of segments (random, pick lines,
// through vertices and edges, along cell borders, ending on triangles), for several cell counts and
// after the model moved and was posed again; and the edge cases of empty, flat, tiny and
// degenerate geometry, refused arguments and a failed entry-block allocation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/ModelAnim.h"
#include "model/ModelCollision.h"
#include "model/ModelInstance.h"
#include "model/ModelRefMesh.h"
#include "tests/model/model_test_fixture.h"
#include "tools/mv1writer/Mv1Fixtures.h"
#include "tools/mv1writer/Mv1Writer.h"
#include "tools/mv1writer/Mv1WriterBuild.h"

namespace {

// ---- documents --------------------------------------------------------------------------------

Mv1WriterFrame Frame(const char* name, int parent, float x, float y, float z) {
    Mv1WriterFrame f;
    f.name = name;
    f.parent = parent;
    f.translation[0] = x;
    f.translation[1] = y;
    f.translation[2] = z;
    return f;
}

Mv1BuildVertex Vertex(float x, float y, float z, std::vector<Mv1BuildWeight> weights = {}) {
    Mv1BuildVertex v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.normal[2] = -1.0f;
    v.weights = std::move(weights);
    return v;
}

Mv1WriterKeySet Keys(int type, int target, std::vector<float> times, std::vector<float> values) {
    Mv1WriterKeySet k;
    k.type = (uint8_t)type;
    k.target = (uint8_t)target;
    k.timeForm = MV1W_TIMES_FLOAT;
    k.times = std::move(times);
    k.values = std::move(values);
    return k;
}

Mv1WriterTrack Track(int frame, std::vector<Mv1WriterKeySet> keySets) {
    Mv1WriterTrack t;
    t.frame = frame;
    t.keySets = std::move(keySets);
    return t;
}

const float kCapsuleX[4] = {-4.5f, -1.5f, 1.5f, 4.5f};

// A chain of ten bones "b0".."b9" (each 1 up from its parent, turning about Z and X by the
// animation) and a root "skin" holding capsules whose vertices are weighted to 1, 3, 6 and 10
// bones (triangle lists of every vertex type), plus an unskinned box. Set 0 bends the chain.
Mv1WriterModel ChainDocument() {
    Mv1WriterModel m;
    const int bones = 10;
    for (int b = 0; b < bones; ++b) m.frames.push_back(Frame(("b" + std::to_string(b)).c_str(), b - 1, 0, b ? 1.0f : 0, 0));
    m.frames.push_back(Frame("skin", -1, 0, 0, 0));
    const int skin = bones;
    for (int b = 0; b < bones; ++b) {
        Mv1WriterSkinBone bone;
        bone.frame = b;
        bone.offset[7] = -(float)b;  // undo the bind pose: bone b sits b up
        m.skinBones.push_back(bone);
    }
    m.materials.push_back(Mv1WriterMaterial());
    m.materials.push_back(Mv1WriterMaterial());

    // Four capsules side by side, their vertices weighted to 1, 3, 6 and 10 bones (triangle lists of
    // types 1, 1, 2 and 3), nearest bones first with weights falling off and summing to 1.
    const int counts[4] = {1, 3, 6, 10};
    for (int k = 0; k < 4; ++k) {
        Mv1BuildMesh capsule = Mv1MakeCapsuleMesh(1.0f, 7.0f, 9, 3);
        const int count = counts[k];
        float sum = 0;
        for (int j = 0; j < count; ++j) sum += (float)(j + 1);
        for (Mv1BuildVertex& v : capsule.vertices) {
            v.position[0] += kCapsuleX[k];
            v.position[1] += 4.5f;  // from y = 0 to y = 9
            const int centre = (int)std::fmin(9.0f, std::fmax(0.0f, std::floor(v.position[1])));
            for (int j = 0; j < count; ++j) {
                const int bone = (centre + (j % 2 ? -(j + 1) / 2 : j / 2) + 20) % bones;
                v.weights.push_back({bone, (float)(count - j) / sum});
            }
        }
        Mv1AppendMesh(&m, skin, 0, capsule);
    }
    const float centre[3] = {2.5f, 1.0f, 0.5f}, size[3] = {1.0f, 2.0f, 1.5f};
    Mv1AppendMesh(&m, skin, 1, Mv1MakeBoxMesh(centre, size));

    Mv1WriterAnimSet bend;
    bend.name = "bend";
    bend.totalTime = 10;
    for (int b = 1; b < bones; ++b) {
        bend.tracks.push_back(Track(b, {Keys(MV1W_KEY_FLOAT, 3, {0, 10}, {0, 0.25f}),
                                        Keys(MV1W_KEY_FLOAT, 1, {0, 10}, {0, b % 2 ? 0.2f : -0.1f})}));
    }
    m.animSets.push_back(bend);
    return m;
}

// Vertex weights that test the blending rules: a first weight of exactly 1 with a later non-zero
// weight (4-bone and free-bone-count forms), and a lone weight of 0.5.
Mv1WriterModel WeightRulesDocument() {
    Mv1WriterModel m;
    for (int b = 0; b < 10; ++b) m.frames.push_back(Frame(("b" + std::to_string(b)).c_str(), -1, (float)b, 0, 0));
    m.frames.push_back(Frame("skin", -1, 0, 0, 0));
    for (int b = 0; b < 10; ++b) {
        Mv1WriterSkinBone bone;
        bone.frame = b;
        m.skinBones.push_back(bone);
    }
    m.materials.push_back(Mv1WriterMaterial());
    Mv1BuildMesh mesh;
    std::vector<Mv1BuildWeight> many = {{3, 1.0f}};
    for (int b = 4; b < 10; ++b) many.push_back({b, 0.25f});
    many.push_back({1, 0.25f});
    many.push_back({2, 0.25f});
    mesh.vertices = {Vertex(0, 0, 1, {{2, 1.0f}, {5, 0.5f}}), Vertex(0, 1, 1, {{4, 0.5f}}), Vertex(1, 0, 1, many),
                     Vertex(0, 0, 2, {{6, 0.5f}, {7, 0.25f}})};
    mesh.triangles = {0, 1, 3, 0, 2, 1};
    Mv1AppendMesh(&m, 10, 0, mesh);
    return m;
}

// One frame with the given triangles (unskinned), under material 0.
Mv1WriterModel TrianglesDocument(const std::vector<std::vector<float>>& corners) {
    Mv1WriterModel m;
    m.frames.push_back(Frame("root", -1, 0, 0, 0));
    m.materials.push_back(Mv1WriterMaterial());
    if (corners.empty()) return m;
    Mv1BuildMesh mesh;
    for (const std::vector<float>& c : corners) {
        mesh.triangles.push_back((int)mesh.vertices.size());
        mesh.vertices.push_back(Vertex(c[0], c[1], c[2]));
    }
    Mv1AppendMesh(&m, 0, 0, mesh);
    return m;
}

// ---- fixture ----------------------------------------------------------------------------------

class CollisionTest : public ModelSystemTest {
protected:
    HandleValue MakeModel(const Mv1WriterModel& doc) {
        std::vector<uint8_t> file;
        EXPECT_EQ(0, Mv1WriteModel(doc, &file, Mv1WriteOptions()));
        const HandleValue base = Read(file);
        EXPECT_GE(base, 0) << (log.empty() ? std::string() : log.back());
        if (base < 0) return -1;
        const HandleValue handle = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
        EXPECT_EQ(0, MV1MakeModel(handle, base, 0));
        return handle;
    }

    // Binds every set at a time through it (set s at fraction `at` shifted by s).
    static void Pose(HandleValue h, float at) {
        Model* model = MV1GetModelRecord(h);
        for (int s = 0; s < model->base->animSetCount; ++s) {
            int slot = s < model->animSlotCount ? s : MV1BindAnimSet(h, s, -1, 0);
            const float length = MV1GetAnimSlotLength(h, slot);
            MV1SeekAnimSlot(h, slot, length * std::fmod(at + 0.3f * (float)s, 1.0f));
        }
    }
};

// ---- the independent pose ------------------------------------------------------------------------

struct Point {
    double x, y, z;
};

Point Apply(const MV1Matrix3x4F& m, const KitVector& p, bool translate) {
    const double t = translate ? 1.0 : 0.0;
    return Point{m.m[0][0] * (double)p.x + m.m[0][1] * (double)p.y + m.m[0][2] * (double)p.z + t * m.m[0][3],
                 m.m[1][0] * (double)p.x + m.m[1][1] * (double)p.y + m.m[1][2] * (double)p.z + t * m.m[1][3],
                 m.m[2][0] * (double)p.x + m.m[2][1] * (double)p.y + m.m[2][2] * (double)p.z + t * m.m[2][3]};
}

// A frame position through the skin matrices: the sum of weight x (bone matrix x point), the first
// bone alone when its weight is exactly 1, the frame matrix without weights. The same rule moves a
// direction (translate false).
Point SkinPosition(const MV1Frame* frame, int positionIndex, const KitVector& value, bool translate) {
    const MV1FrameBase* fb = frame->base;
    const unsigned char* record = fb->positions + (size_t)positionIndex * fb->positionStride;
    const MV1PositionWeight* pairs = reinterpret_cast<const MV1PositionWeight*>(record + 12);
    const int slots = (fb->positionStride - 12) / 8;
    if (slots == 0 || pairs[0].boneSlot == -1) return Apply(frame->worldMatrix.f, value, translate);
    if (pairs[0].weight == 1.0f) return Apply(frame->skinBoneMatrices[pairs[0].boneSlot]->f, value, translate);
    Point sum = {0, 0, 0};
    for (int j = 0; j < slots && pairs[j].boneSlot != -1; ++j) {
        const Point q = Apply(frame->skinBoneMatrices[pairs[j].boneSlot]->f, value, translate);
        sum.x += pairs[j].weight * q.x;
        sum.y += pairs[j].weight * q.y;
        sum.z += pairs[j].weight * q.z;
    }
    return sum;
}

void ExpectNear(const Point& expected, const KitVector& actual, double tolerance, const char* what) {
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

// Equal as numbers (a zero's sign may go either way).
bool Same(const KitVector& a, const KitVector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The box of a triangle, from its corners.
void CornerBox(const KitVector& a, const KitVector& b, const KitVector& c, KitVector* boxMin, KitVector* boxMax) {
    *boxMin = KitVector{std::fmin(a.x, std::fmin(b.x, c.x)), std::fmin(a.y, std::fmin(b.y, c.y)),
                        std::fmin(a.z, std::fmin(b.z, c.z))};
    *boxMax = KitVector{std::fmax(a.x, std::fmax(b.x, c.x)), std::fmax(a.y, std::fmax(b.y, c.y)),
                        std::fmax(a.z, std::fmax(b.z, c.z))};
}

// Every polygon's box is the per-axis minimum and maximum of its three corners, and the mesh box
// spans the polygon boxes.
void ExpectPolygonBoxes(const MV1RefMesh* mesh) {
    if (mesh->polygonCount == 0) return;
    KitVector lo = mesh->vertices[mesh->polygons[0].vertex[0]].position, hi = lo;
    int failures = 0;
    for (int i = 0; i < mesh->polygonCount; ++i) {
        const MV1RefPolygon& p = mesh->polygons[i];
        KitVector boxMin, boxMax;
        CornerBox(mesh->vertices[p.vertex[0]].position, mesh->vertices[p.vertex[1]].position,
                  mesh->vertices[p.vertex[2]].position, &boxMin, &boxMax);
        if (!(Same(boxMin, p.boxMin) && Same(boxMax, p.boxMax)) && ++failures <= 3)
            ADD_FAILURE() << "polygon " << i << " box (" << p.boxMin.x << ", " << p.boxMin.y << ", " << p.boxMin.z
                          << ") - (" << p.boxMax.x << ", " << p.boxMax.y << ", " << p.boxMax.z << "), corners span ("
                          << boxMin.x << ", " << boxMin.y << ", " << boxMin.z << ") - (" << boxMax.x << ", "
                          << boxMax.y << ", " << boxMax.z << ")";
        lo = KitVector{std::fmin(lo.x, boxMin.x), std::fmin(lo.y, boxMin.y), std::fmin(lo.z, boxMin.z)};
        hi = KitVector{std::fmax(hi.x, boxMax.x), std::fmax(hi.y, boxMax.y), std::fmax(hi.z, boxMax.z)};
    }
    EXPECT_EQ(0, failures);
    EXPECT_TRUE(Same(lo, mesh->boxMin));
    EXPECT_TRUE(Same(hi, mesh->boxMax));
}

// Checks the posed positions-only mesh (model-level: frames one after another) and the posed full
// mesh (list vertices through their mesh vertex's position and normal) against the skin matrices.
void ExpectPosedMeshes(HandleValue h) {
    Model* model = MV1GetModelRecord(h);
    ASSERT_EQ(0, MV1RefreshRefMesh(h, -1, 1, 1));
    ASSERT_EQ(0, MV1RefreshRefMesh(h, -1, 1, 0));
    const MV1RefMesh* positions = model->refMeshes[MV1_REF_POSED_POSITIONS];
    const MV1RefMesh* full = model->refMeshes[MV1_REF_POSED];
    int positionBase = 0, fullIndex = 0;
    for (int f = 0; f < model->base->frameCount; ++f) {
        const MV1Frame* frame = &model->frames[f];
        const MV1FrameBase* fb = frame->base;
        for (int i = 0; i < fb->positionCount; ++i) {
            const KitVector p = *reinterpret_cast<const KitVector*>(fb->positions + (size_t)i * fb->positionStride);
            ExpectNear(SkinPosition(frame, i, p, true), positions->vertices[positionBase + i].position, 1e-4,
                       "positions-only vertex");
        }
        for (int m = 0; m < fb->meshCount; ++m) {
            const MV1MeshBase* mb = &fb->firstMesh[m];
            for (int l = 0; l < mb->triListCount; ++l) {
                const MV1TriListBase* list = &mb->firstTriList[l];
                for (int i = 0; i < list->vertexCount; ++i, ++fullIndex) {
                    const MV1MeshVertex* mv = reinterpret_cast<const MV1MeshVertex*>(
                        reinterpret_cast<const unsigned char*>(mb->vertices) + (size_t)list->vertexMap[i] * mb->vertexSize);
                    const KitVector p =
                        *reinterpret_cast<const KitVector*>(fb->positions + (size_t)mv->positionIndex * fb->positionStride);
                    const MV1RefVertex& out = full->vertices[fullIndex];
                    ExpectNear(SkinPosition(frame, mv->positionIndex, p, true), out.position, 1e-4, "list vertex");
                    ExpectNear(SkinPosition(frame, mv->positionIndex, fb->normals[mv->normalIndex].normal, false),
                               out.normal, 1e-4, "list normal");
                    ASSERT_EQ(0, std::memcmp(out.diffuse, &mv->diffuse, 4));
                }
            }
        }
        positionBase += fb->positionCount;
    }
    EXPECT_EQ(positionBase, positions->vertexCount);
    EXPECT_EQ(fullIndex, full->vertexCount);
    ExpectPolygonBoxes(positions);
    ExpectPolygonBoxes(full);
}

// ---- brute force ---------------------------------------------------------------------------------

KitVector Sub(KitVector a, KitVector b) { return KitVector{a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(KitVector a, KitVector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Every polygon of the posed mesh under the same rules as the grid's test (the triangle's box,
// taken from its corners, against the segment's box, the kit's triangle test, non-degenerate
// triangles, nearest crossing). Returns the nearest squared distance (or -1 without a hit) and
// every polygon that reaches it.
float BruteForce(const MV1RefMesh* mesh, KitVector s, KitVector e, std::vector<int>* nearest,
                 std::vector<KitVector>* points) {
    const KitVector lo = {std::fmin(s.x, e.x), std::fmin(s.y, e.y), std::fmin(s.z, e.z)};
    const KitVector hi = {std::fmax(s.x, e.x), std::fmax(s.y, e.y), std::fmax(s.z, e.z)};
    float best = -1.0f;
    nearest->clear();
    points->clear();
    for (int i = 0; i < mesh->polygonCount; ++i) {
        const MV1RefPolygon& p = mesh->polygons[i];
        const KitVector v0 = mesh->vertices[p.vertex[0]].position, v1 = mesh->vertices[p.vertex[1]].position,
                        v2 = mesh->vertices[p.vertex[2]].position;
        KitVector boxMin, boxMax;
        CornerBox(v0, v1, v2, &boxMin, &boxMax);
        if (boxMin.x > hi.x || lo.x > boxMax.x || boxMin.y > hi.y || lo.y > boxMax.y || boxMin.z > hi.z ||
            lo.z > boxMax.z)
            continue;
        if (!(Dot(Sub(v1, v0), Sub(v1, v0)) > 1e-7f) || !(Dot(Sub(v2, v0), Sub(v2, v0)) > 1e-7f) ||
            !(Dot(Sub(v2, v1), Sub(v2, v1)) > 1e-7f))
            continue;
        const KitHitResult r = kit_hit_test_segment_triangle(s, e, v0, v1, v2);
        if (!r.hit) continue;
        const float d = Dot(Sub(r.position, s), Sub(r.position, s));
        if (best >= 0 && d > best) continue;
        if (best < 0 || d < best) {
            nearest->clear();
            points->clear();
            best = d;
        }
        nearest->push_back(i);
        points->push_back(r.position);
    }
    return best;
}

struct Segment {
    KitVector s, e;
    const char* kind;
};

// Segments of every kind over the posed mesh and its grid.
std::vector<Segment> MakeSegments(const MV1RefMesh* mesh, const MV1CollGrid* grid, unsigned seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    const KitVector lo = mesh->boxMin, hi = mesh->boxMax;
    const KitVector pad = {(hi.x - lo.x) * 0.2f + 0.1f, (hi.y - lo.y) * 0.2f + 0.1f, (hi.z - lo.z) * 0.2f + 0.1f};
    auto inBox = [&] {
        return KitVector{uniform(lo.x - pad.x, hi.x + pad.x), uniform(lo.y - pad.y, hi.y + pad.y),
                         uniform(lo.z - pad.z, hi.z + pad.z)};
    };
    auto vertexOf = [&](int polygon, int corner) { return mesh->vertices[mesh->polygons[polygon].vertex[corner]].position; };
    auto polygon = [&] { return (int)(rng() % (unsigned)mesh->polygonCount); };
    std::vector<Segment> out;
    for (int i = 0; i < 1000; ++i) out.push_back({inBox(), inBox(), "random"});
    for (int i = 0; i < 500; ++i) {
        // A pick line: far in front of the model to far behind it, slightly slanted.
        const float x = uniform(lo.x, hi.x), y = uniform(lo.y, hi.y);
        out.push_back({KitVector{x - uniform(-5, 5), y - uniform(-5, 5), lo.z - 100},
                       KitVector{x + uniform(-5, 5), y + uniform(-5, 5), hi.z + 100}, "pick line"});
    }
    for (int i = 0; i < 400; ++i) {
        const KitVector v = vertexOf(polygon(), (int)(rng() % 3u));
        const KitVector d = Sub(inBox(), v);
        out.push_back({KitVector{v.x + d.x, v.y + d.y, v.z + d.z}, KitVector{v.x - d.x, v.y - d.y, v.z - d.z}, "vertex"});
        out.push_back({KitVector{v.x, v.y, lo.z - 10}, KitVector{v.x, v.y, hi.z + 10}, "vertex along z"});
    }
    for (int i = 0; i < 400; ++i) {
        const int p = polygon();
        const int c = (int)(rng() % 3u);
        const KitVector a = vertexOf(p, c), b = vertexOf(p, (c + 1) % 3);
        const KitVector m = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
        const KitVector d = Sub(inBox(), m);
        out.push_back({KitVector{m.x + d.x, m.y + d.y, m.z + d.z}, KitVector{m.x - d.x, m.y - d.y, m.z - d.z}, "edge"});
    }
    for (int i = 0; i < 200; ++i) {
        const int p = polygon();
        const KitVector a = vertexOf(p, 0), b = vertexOf(p, 1), c = vertexOf(p, 2);
        const KitVector centroid = {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
        out.push_back({inBox(), centroid, "ending on a triangle"});
    }
    // Along the cell borders, the box's faces included, in each axis direction.
    const int* n = grid->cellCount;
    const KitVector& g = grid->boxMin;
    const KitVector& cs = grid->cellSize;
    for (int i = 0; i <= n[0]; i += (n[0] > 8 ? 3 : 1))
        for (int j = 0; j <= n[1]; ++j) {
            const float x = i == n[0] ? grid->boxMax.x : g.x + cs.x * (float)i;
            const float y = j == n[1] ? grid->boxMax.y : g.y + cs.y * (float)j;
            out.push_back({KitVector{x, y, lo.z - 1}, KitVector{x, y, hi.z + 1}, "cell border along z"});
        }
    for (int j = 0; j <= n[1]; ++j)
        for (int k = 0; k <= n[2]; k += (n[2] > 8 ? 3 : 1)) {
            const float y = j == n[1] ? grid->boxMax.y : g.y + cs.y * (float)j;
            const float z = k == n[2] ? grid->boxMax.z : g.z + cs.z * (float)k;
            out.push_back({KitVector{lo.x - 1, y, z}, KitVector{hi.x + 1, y, z}, "cell border along x"});
        }
    return out;
}

// The grid's answer against the brute force for every segment; returns the number of hits.
int ExpectAgreement(HandleValue h, unsigned seed) {
    Model* model = MV1GetModelRecord(h);
    const MV1RefMesh* mesh = model->refMeshes[MV1_REF_POSED_POSITIONS];
    const MV1CollGrid* grid = model->collisionGrid;
    EXPECT_TRUE(mesh && grid);
    if (!mesh || !grid) return 0;
    ExpectPolygonBoxes(mesh);
    int hits = 0, failures = 0;
    std::vector<int> nearest;
    std::vector<KitVector> points;
    for (const Segment& seg : MakeSegments(mesh, grid, seed)) {
        const MV1CollHit r = MV1HitTestSegment(h, -1, seg.s, seg.e);
        const float best = BruteForce(mesh, seg.s, seg.e, &nearest, &points);
        bool ok = r.hit == (best >= 0 ? 1 : 0);
        if (ok && r.hit) {
            ++hits;
            size_t k = 0;
            while (k < nearest.size() && nearest[k] != r.polygonIndex) ++k;
            ok = k < nearest.size() && std::memcmp(&points[k], &r.position, sizeof(KitVector)) == 0;
            const MV1RefPolygon& p = mesh->polygons[r.polygonIndex];
            ok = ok && r.frameIndex == p.frameIndex && r.materialIndex == p.materialIndex;
            for (int c = 0; c < 3; ++c)
                ok = ok && std::memcmp(&r.triangle[c], &mesh->vertices[p.vertex[c]].position, sizeof(KitVector)) == 0;
        }
        if (!ok && ++failures <= 5)
            ADD_FAILURE() << seg.kind << ": grid " << r.hit << " polygon " << r.polygonIndex << ", brute force "
                          << (best >= 0) << " polygon " << (nearest.empty() ? -1 : nearest[0]) << " segment ("
                          << seg.s.x << ", " << seg.s.y << ", " << seg.s.z << ") - (" << seg.e.x << ", " << seg.e.y
                          << ", " << seg.e.z << ")";
    }
    EXPECT_EQ(0, failures);
    return hits;
}

// ---- reference meshes ------------------------------------------------------------------------------

TEST_F(CollisionTest, PosedReferenceMeshesFollowTheSkinMatrices) {
    for (const bool rich : {false, true}) {
        SCOPED_TRACE(rich ? "rich fixture" : "bone chain");
        const HandleValue h = MakeModel(rich ? Mv1MakeRichFixture() : ChainDocument());
        ASSERT_GE(h, 0);
        // Every vertex type is present.
        int types = 0;
        const ModelBase* base = MV1GetModelRecord(h)->base;
        for (int i = 0; i < base->triListCount; ++i) types |= 1 << base->triLists[i].vertexType;
        EXPECT_EQ(15, types);
        for (const float at : {0.0f, 0.4f, 0.85f}) {
            SCOPED_TRACE(at);
            Pose(h, at);
            ExpectPosedMeshes(h);
        }
        const KitVector moved = {12, -3, 40};
        MV1PlaceModel(h, &moved);
        ExpectPosedMeshes(h);
        kit_delete_handle(h);
    }
}

TEST_F(CollisionTest, WeightRules) {
    const HandleValue h = MakeModel(WeightRulesDocument());
    ASSERT_GE(h, 0);
    ASSERT_EQ(0, MV1RefreshRefMesh(h, 10, 1, 1));
    ASSERT_EQ(0, MV1RefreshRefMesh(h, 10, 1, 0));
    const Model* model = MV1GetModelRecord(h);
    const MV1RefMesh* positions = model->frames[10].refMeshes[MV1_REF_POSED_POSITIONS];
    // Bone b sits at x = b with an identity offset, so a bone moves a point by (b, 0, 0).
    const struct {
        int vertex;
        KitVector expected;
    } cases[] = {
        {0, {2, 0, 1}},                    // first weight 1: bone 2 alone, bone 5 ignored
        {1, {2, 0.5f, 0.5f}},              // a lone 0.5: half of bone 4's point, translation too
        {2, {4, 0, 1}},                    // free bone count, first weight 1: bone 3 alone
        {3, {6.5f, 0, 2}},                 // 0.5 x (6, 0, 2) + 0.5 x (7, 0, 2): the file tops the
                                           // last weight up to a sum of 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertex);
        // Weights pass through 16 bits in the file, so 0.5 is 32768 / 65535; 1.0 stays exact.
        ExpectNear(Point{c.expected.x, c.expected.y, c.expected.z}, positions->vertices[c.vertex].position, 1e-4,
                   "vertex");
    }
    // The list vertices agree with the positions, whichever vertex type carries them.
    ExpectPosedMeshes(h);
    // Posed normals are not normalised: the 0.5 vertex's normal is halved.
    bool halved = false;
    const MV1RefMesh* full = model->frames[10].refMeshes[MV1_REF_POSED];
    for (int i = 0; i < full->vertexCount; ++i)
        if (std::fabs(full->vertices[i].position.y - 0.5f) < 1e-4f) halved = std::fabs(full->vertices[i].normal.z + 0.5f) < 1e-4f;
    EXPECT_TRUE(halved);
    kit_delete_handle(h);
}

TEST_F(CollisionTest, UnposedMeshesPolygonOrderAndFrameArguments) {
    const HandleValue h = MakeModel(ChainDocument());
    ASSERT_GE(h, 0);
    Model* model = MV1GetModelRecord(h);
    const int frames = model->base->frameCount;
    const int skin = frames - 1;
    Pose(h, 0.5f);

    // Model-level positions-only: the skin frame's polygons are offset by the position counts of
    // every earlier frame (the bone frames have none, so by 0), and match the frame-level mesh.
    ASSERT_EQ(0, MV1RefreshRefMesh(h, -1, 0, 1));
    ASSERT_EQ(0, MV1RefreshRefMesh(h, skin, 0, 1));
    const MV1RefMesh* whole = model->refMeshes[MV1_REF_PLAIN_POSITIONS];
    const MV1RefMesh* one = model->frames[skin].refMeshes[MV1_REF_PLAIN_POSITIONS];
    ASSERT_EQ(whole->polygonCount, one->polygonCount);
    ASSERT_EQ(model->base->derivedPolygonTotal, whole->polygonCount);
    for (int i = 0; i < whole->polygonCount; ++i) {
        EXPECT_EQ(0, whole->polygons[i].indexScope);
        EXPECT_EQ(1, one->polygons[i].indexScope);
        EXPECT_EQ(skin, whole->polygons[i].frameIndex);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(whole->polygons[i].vertex[c], one->polygons[i].vertex[c]);
    }
    // Unposed vertices are the stored positions; the box covers them.
    const MV1FrameBase* fb = &model->base->frames[skin];
    for (int i = 0; i < fb->positionCount; ++i)
        ASSERT_EQ(0, std::memcmp(&one->vertices[i].position, fb->positions + (size_t)i * fb->positionStride, 12));
    EXPECT_LE(one->boxMin.y, 0.0f);
    EXPECT_GE(one->boxMax.y, 9.0f);

    // The rich fixture has meshes on several frames: model-level indices are offset frame by frame.
    const HandleValue rich = MakeModel(Mv1MakeRichFixture());
    ASSERT_EQ(0, MV1RefreshRefMesh(rich, -1, 1, 1));
    Model* r = MV1GetModelRecord(rich);
    int offset = 0, polygon = 0;
    for (int f = 0; f < r->base->frameCount; ++f) {
        ASSERT_EQ(0, MV1RefreshRefMesh(rich, f, 1, 1));
        const MV1RefMesh* part = r->frames[f].refMeshes[MV1_REF_POSED_POSITIONS];
        for (int i = 0; i < part->polygonCount; ++i, ++polygon)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(offset + part->polygons[i].vertex[c], r->refMeshes[MV1_REF_POSED_POSITIONS]->polygons[polygon].vertex[c]);
        for (int i = 0; i < part->vertexCount; ++i)
            ASSERT_EQ(0, std::memcmp(&part->vertices[i].position,
                                     &r->refMeshes[MV1_REF_POSED_POSITIONS]->vertices[offset + i].position, 12));
        offset += part->vertexCount;
    }

    // A second refresh without a pose change writes nothing: a marked vertex stays marked.
    ASSERT_EQ(0, MV1RefreshRefMesh(h, -1, 1, 1));
    MV1RefMesh* posed = model->refMeshes[MV1_REF_POSED_POSITIONS];
    posed->vertices[0].position.x = 1234.0f;
    EXPECT_EQ(0, MV1RefreshRefMesh(h, -1, 1, 1));
    EXPECT_EQ(1234.0f, posed->vertices[0].position.x);
    Pose(h, 0.6f);
    EXPECT_EQ(0, MV1RefreshRefMesh(h, -1, 1, 1));
    EXPECT_NE(1234.0f, posed->vertices[0].position.x);

    // Frame arguments: -1 is the model, -2 and the frame count are refused everywhere.
    for (const int bad : {-2, frames}) {
        EXPECT_EQ(-1, MV1RefreshRefMesh(h, bad, 1, 1));
        EXPECT_EQ(-1, MV1BuildRefMesh(h, bad, 0, 0));
        EXPECT_EQ(-1, MV1ReleaseRefMesh(h, bad, 1, 1));
        EXPECT_EQ(-1, MV1BuildCollisionGrid(h, bad, 8, 8, 8));
        EXPECT_EQ(-1, MV1UpdateCollisionGrid(h, bad));
        EXPECT_EQ(-1, MV1ReleaseCollisionGrid(h, bad));
        EXPECT_EQ(0, MV1HitTestSegment(h, bad, KitVector{0, 5, -10}, KitVector{0, 5, 10}).hit);
    }
    EXPECT_EQ(-1, MV1RefreshRefMesh(-1, -1, 1, 1));
    EXPECT_EQ(-1, MV1UpdateCollisionGrid(model->baseHandle, -1));
    // Flags count as 1 whatever their value; a release empties the slot and its flag.
    EXPECT_EQ(0, MV1RefreshRefMesh(h, -1, 7, -3));
    EXPECT_EQ(posed, model->refMeshes[MV1_REF_POSED_POSITIONS]);
    EXPECT_EQ(0, MV1ReleaseRefMesh(h, -1, 1, 1));
    EXPECT_EQ(nullptr, model->refMeshes[MV1_REF_POSED_POSITIONS]);
    EXPECT_EQ(0, model->refMeshValid[MV1_REF_POSED_POSITIONS]);
    EXPECT_EQ(0, MV1ReleaseRefMesh(h, -1, 1, 1));
    kit_delete_handle(rich);
    kit_delete_handle(h);
}

// What a reference polygon must hold, worked out from the document: the frame and the material of
// its mesh, and its corners as vertex numbers of the mesh being built (list vertices, or frame
// positions for positions-only meshes, counted from the first frame the mesh covers).
struct ExpectedPolygon {
    int frame, material, vertex[3];
    KitVector corner[3];  // unposed positions
};

std::vector<ExpectedPolygon> DocumentPolygons(const Mv1WriterModel& doc, int onlyFrame, bool positionsOnly) {
    std::vector<ExpectedPolygon> out;
    int first = 0;
    for (int f = 0; f < (int)doc.frames.size(); ++f) {
        if (onlyFrame >= 0 && f != onlyFrame) continue;
        const Mv1WriterFrame& frame = doc.frames[f];
        for (const Mv1WriterTriList& list : doc.triLists) {
            const Mv1WriterMesh& mesh = doc.meshes[list.mesh];
            if (mesh.frame != f) continue;
            for (size_t t = 0; t + 2 < list.indices.size(); t += 3) {
                ExpectedPolygon p;
                p.frame = f;
                p.material = mesh.material;
                for (int c = 0; c < 3; ++c) {
                    const int listVertex = list.indices[t + c];
                    const int position = mesh.vertices[list.vertexMap[listVertex]].position;
                    p.vertex[c] = first + (positionsOnly ? position : listVertex);
                    const float* at = frame.positions[position].position;
                    p.corner[c] = KitVector{at[0], at[1], at[2]};
                }
                out.push_back(p);
            }
            if (!positionsOnly) first += (int)list.vertexMap.size();
        }
        if (positionsOnly) first += (int)frame.positions.size();
    }
    return out;
}

TEST_F(CollisionTest, PolygonsNameTheirCornersAndTheirMeshMaterial) {
    // The rich fixture: meshes on three frames, a mesh of three triangle lists, meshes whose
    // material differs from their own number.
    const Mv1WriterModel doc = Mv1MakeRichFixture();
    const HandleValue h = MakeModel(doc);
    ASSERT_GE(h, 0);
    Pose(h, 0.4f);
    Model* model = MV1GetModelRecord(h);
    std::vector<int> frames = {-1};
    for (int f = 0; f < (int)doc.frames.size(); ++f) frames.push_back(f);
    for (const int frame : frames) {
        for (int variant = 0; variant < 4; ++variant) {
            const int transformed = variant >> 1, positionsOnly = variant & 1;
            SCOPED_TRACE("frame " + std::to_string(frame) + " variant " + std::to_string(variant));
            ASSERT_EQ(0, MV1RefreshRefMesh(h, frame, transformed, positionsOnly));
            const MV1RefMesh* mesh = frame < 0 ? model->refMeshes[variant] : model->frames[frame].refMeshes[variant];
            const std::vector<ExpectedPolygon> expected = DocumentPolygons(doc, frame, positionsOnly != 0);
            ASSERT_EQ((int)expected.size(), mesh->polygonCount);
            for (int i = 0; i < mesh->polygonCount; ++i) {
                const MV1RefPolygon& p = mesh->polygons[i];
                const ExpectedPolygon& e = expected[i];
                ASSERT_EQ(e.frame, p.frameIndex) << i;
                ASSERT_EQ(e.material, p.materialIndex) << i;
                ASSERT_EQ(frame < 0 ? 0 : 1, p.indexScope) << i;
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(e.vertex[c], p.vertex[c]) << i << " corner " << c;
                    if (transformed) continue;
                    // Quantised positions come back within a step of their range.
                    const KitVector& at = mesh->vertices[p.vertex[c]].position;
                    ASSERT_NEAR(e.corner[c].x, at.x, 1e-3f) << i;
                    ASSERT_NEAR(e.corner[c].y, at.y, 1e-3f) << i;
                    ASSERT_NEAR(e.corner[c].z, at.z, 1e-3f) << i;
                }
            }
            ExpectPolygonBoxes(mesh);
        }
    }
    kit_delete_handle(h);
}

// ---- the segment test against brute force ------------------------------------------------------------

TEST_F(CollisionTest, SegmentTestAgreesWithBruteForce) {
    const struct {
        int x, y, z;  // 0: built by the first update (32 x 8 x 32)
    } grids[] = {{8, 8, 8}, {0, 0, 0}, {1, 1, 1}, {3, 5, 7}};
    for (const bool rich : {false, true}) {
        for (const auto& g : grids) {
            SCOPED_TRACE(std::string(rich ? "rich " : "chain ") + std::to_string(g.x) + "x" + std::to_string(g.y) +
                         "x" + std::to_string(g.z));
            const HandleValue h = MakeModel(rich ? Mv1MakeRichFixture() : ChainDocument());
            ASSERT_GE(h, 0);
            Pose(h, 0.3f);
            if (g.x) ASSERT_EQ(0, MV1BuildCollisionGrid(h, -1, g.x, g.y, g.z));
            else ASSERT_EQ(0, MV1UpdateCollisionGrid(h, -1));
            Model* model = MV1GetModelRecord(h);
            EXPECT_EQ(g.x ? g.x : 32, model->collisionGrid->cellCount[0]);
            EXPECT_EQ(g.z ? g.z : 32, model->collisionGrid->cellCount[2]);
            EXPECT_GT(ExpectAgreement(h, 1), 500);

            // Moved and posed again after the grid was built: the update follows.
            const KitVector moved = {-20, 7, 15};
            MV1PlaceModel(h, &moved);
            const KitVector angles = {0, 1.0f, 0.2f};
            MV1SetModelEulerAngles(h, &angles);
            Pose(h, 0.75f);
            ASSERT_EQ(0, MV1UpdateCollisionGrid(h, -1));
            EXPECT_EQ(1, model->collisionValid);
            ExpectPosedMeshes(h);
            EXPECT_GT(ExpectAgreement(h, 2), 500);
            kit_delete_handle(h);
        }
    }
}

// Two triangles that share the corner P, and a slanted segment through P: both are hit at exactly
// the same distance, so the brute force above accepts either. The one met first must win: cells
// in z, y, x order (x innermost), and within a cell the later-registered polygon first. Written
// in axes (u, w, v) with the triangles flat at w = 0 and placed on real axes by each case. A lies
// in the upper u cell only and spans both v cells; B spans both u cells and lies in the upper v
// cell only; two small corner triangles (never hit) stretch the grid box to [0, 2] on u and v.
TEST_F(CollisionTest, TiesGoToThePolygonMetFirst) {
    const float a[3][2] = {{1.5f, 1.5f}, {1.25f, 0.25f}, {1.75f, 0.25f}};
    const float b[3][2] = {{1.5f, 1.5f}, {0.25f, 1.25f}, {0.25f, 1.75f}};
    const float corners[2][3][2] = {{{0, 0}, {0.125f, 0}, {0, 0.125f}}, {{2, 2}, {1.875f, 2}, {2, 1.875f}}};
    const struct {
        int u, v;            // axes of u and v (0 x, 1 y, 2 z); w is the third
        int cellsU, cellsV;  // cells on u and v; one on w
        bool aFirst;         // A registered before B
        char winner;
        const char* why;
    } cases[] = {
        {0, 2, 1, 1, true, 'B', "one cell: B was registered later"},
        {0, 2, 1, 1, false, 'A', "one cell: A was registered later"},
        {0, 2, 2, 1, true, 'B', "x cells: B is met in the lower one"},
        {0, 2, 2, 1, false, 'B', "x cells: B is met in the lower one"},
        {1, 0, 2, 1, true, 'B', "y cells: B is met in the lower one"},
        {1, 0, 2, 1, false, 'B', "y cells: B is met in the lower one"},
        {2, 1, 2, 1, true, 'B', "z cells: B is met in the lower one"},
        {2, 1, 2, 1, false, 'B', "z cells: B is met in the lower one"},
        // Split on both: A's first cell has the lower v, B's the lower u; the outer axis decides.
        {0, 1, 2, 2, true, 'A', "y outside x"},
        {0, 2, 2, 2, true, 'A', "z outside x"},
        {1, 2, 2, 2, true, 'A', "z outside y"},
        {1, 0, 2, 2, false, 'B', "y outside x"},
        {2, 0, 2, 2, false, 'B', "z outside x"},
        {2, 1, 2, 2, false, 'B', "z outside y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.why) + ", u axis " + std::to_string(c.u) + ", v axis " + std::to_string(c.v) +
                     (c.aFirst ? ", A first" : ", B first"));
        const int w = 3 - c.u - c.v;
        auto place = [&](float u, float wValue, float v) {
            float p[3];
            p[c.u] = u;
            p[w] = wValue;
            p[c.v] = v;
            return KitVector{p[0], p[1], p[2]};
        };
        std::vector<std::vector<float>> triangles;
        auto add = [&](const float (*t)[2]) {
            for (int k = 0; k < 3; ++k) {
                const KitVector p = place(t[k][0], 0, t[k][1]);
                triangles.push_back({p.x, p.y, p.z});
            }
        };
        add(c.aFirst ? a : b);
        add(c.aFirst ? b : a);
        add(corners[0]);
        add(corners[1]);
        const HandleValue h = MakeModel(TrianglesDocument(triangles));
        ASSERT_GE(h, 0);
        int counts[3] = {1, 1, 1};
        counts[c.u] = c.cellsU;
        counts[c.v] = c.cellsV;
        ASSERT_EQ(0, MV1BuildCollisionGrid(h, -1, counts[0], counts[1], counts[2]));

        // Its box covers both cells on every split axis; it crosses w = 0 only at P.
        const KitVector start = place(0.5f, -1, 0.5f), end = place(2.5f, 1, 2.5f), corner = place(1.5f, 0, 1.5f);
        std::vector<int> nearest;
        std::vector<KitVector> points;
        BruteForce(MV1GetModelRecord(h)->refMeshes[MV1_REF_POSED_POSITIONS], start, end, &nearest, &points);
        ASSERT_EQ((std::vector<int>{0, 1}), nearest) << "a tie of A and B";
        const MV1CollHit r = MV1HitTestSegment(h, -1, start, end);
        ASSERT_EQ(1, r.hit);
        EXPECT_TRUE(r.position.x == corner.x && r.position.y == corner.y && r.position.z == corner.z);
        EXPECT_EQ((c.winner == 'A') == c.aFirst ? 0 : 1, r.polygonIndex);
        kit_delete_handle(h);
    }
}

TEST_F(CollisionTest, FrameGridsTestOneFrame) {
    const HandleValue h = MakeModel(Mv1MakeRichFixture());
    ASSERT_GE(h, 0);
    Pose(h, 0.5f);
    Model* model = MV1GetModelRecord(h);
    ASSERT_EQ(0, MV1UpdateCollisionGrid(h, -1));
    int tested = 0;
    for (int f = 0; f < model->base->frameCount; ++f) {
        if (model->base->frames[f].derivedPolygonCount == 0) continue;
        ASSERT_EQ(0, MV1BuildCollisionGrid(h, f, 4, 4, 4));
        const MV1RefMesh* mesh = model->frames[f].refMeshes[MV1_REF_POSED_POSITIONS];
        // A line through the centre of each of the frame's polygons hits this frame only.
        for (int i = 0; i < mesh->polygonCount; i += 7) {
            const MV1RefPolygon& p = mesh->polygons[i];
            KitVector c = {0, 0, 0};
            for (int k = 0; k < 3; ++k) {
                c.x += mesh->vertices[p.vertex[k]].position.x / 3;
                c.y += mesh->vertices[p.vertex[k]].position.y / 3;
                c.z += mesh->vertices[p.vertex[k]].position.z / 3;
            }
            const KitVector s = {c.x - 0.01f, c.y + 0.013f, c.z - 50}, e = {c.x + 0.01f, c.y - 0.013f, c.z + 50};
            const MV1CollHit r = MV1HitTestSegment(h, f, s, e);
            if (!r.hit) continue;  // a sliver the line runs along
            EXPECT_EQ(f, r.frameIndex);
            EXPECT_EQ(1, MV1HitTestSegment(h, -1, s, e).hit);
            ++tested;
        }
    }
    EXPECT_GT(tested, 10);
    kit_delete_handle(h);
}

// ---- edge cases ----------------------------------------------------------------------------------------

TEST_F(CollisionTest, EmptyAndFlatModels) {
    const float far = -1e13f;
    const HandleValue empty = MakeModel(TrianglesDocument({}));
    ASSERT_GE(empty, 0);
    ASSERT_EQ(0, MV1BuildCollisionGrid(empty, -1, 8, 8, 8));
    const Model* model = MV1GetModelRecord(empty);
    const MV1RefMesh* mesh = model->refMeshes[MV1_REF_POSED_POSITIONS];
    EXPECT_EQ(0, mesh->polygonCount);
    for (const KitVector* v : {&mesh->boxMin, &mesh->boxMax, (const KitVector*)&model->collisionGrid->boxMin}) {
        EXPECT_EQ(far, v->x);
        EXPECT_EQ(far, v->y);
        EXPECT_EQ(far, v->z);
    }
    EXPECT_EQ(1.0f, model->collisionGrid->cellSize.x);
    EXPECT_EQ(1.0f, model->collisionGrid->cellSize.z);
    EXPECT_EQ(0, MV1HitTestSegment(empty, -1, KitVector{-1, 0, -5}, KitVector{1, 0, 5}).hit);
    EXPECT_EQ(0, MV1HitTestSegment(empty, -1, KitVector{far, far, far}, KitVector{1, 1, 1}).hit);

    // A triangle in the plane z = 2: flat along z, so the cell size there is 1.
    const HandleValue flat = MakeModel(TrianglesDocument({{0, 0, 2}, {0, 4, 2}, {4, 0, 2}}));
    ASSERT_EQ(0, MV1BuildCollisionGrid(flat, -1, 4, 4, 4));
    const MV1CollGrid* grid = MV1GetModelRecord(flat)->collisionGrid;
    EXPECT_EQ(1.0f, grid->cellSize.z);
    EXPECT_EQ(1.0f, grid->cellSize.x);
    EXPECT_EQ(1.0f, grid->inverseCellSize.x);
    const struct {
        KitVector s, e;
        int hit;
    } cases[] = {
        {{1, 1, 0}, {1, 1, 5}, 1},          // straight through
        {{1, 1, 5}, {1, 1, 2}, 1},          // ends exactly on the triangle
        {{1, 1, 2.5f}, {1, 1, 5}, 0},       // stops short
        {{-1, 1, 2}, {5, 1, 2}, 0},         // lies in the triangle's surface
        {{4, 0, 0}, {4, 0, 4}, 1},          // through a corner, on the grid's maximum faces
        {{2, 2, -3}, {2, 2, 3}, 1},         // through the long edge
        {{2.01f, 2.01f, -3}, {2.01f, 2.01f, 3}, 0},
        {{5, 5, 0}, {6, 6, 4}, 0},          // the boxes miss
    };
    for (const auto& c : cases) {
        const MV1CollHit r = MV1HitTestSegment(flat, -1, c.s, c.e);
        EXPECT_EQ(c.hit, r.hit) << c.s.x << ", " << c.s.y << ", " << c.s.z;
        if (r.hit) {
            EXPECT_EQ(2.0f, r.position.z);
            EXPECT_EQ(0.0f, r.normal.x);
            EXPECT_EQ(0.0f, r.normal.y);
            EXPECT_EQ(1.0f, std::fabs(r.normal.z));
        }
    }
    kit_delete_handle(flat);
    kit_delete_handle(empty);
}

TEST_F(CollisionTest, GridBoxLeavesOutVerticesOfNoTriangle) {
    // One triangle, and a vertex that no triangle uses far beside it: the posed vertices reach
    // further than the polygons, but the grid spans the polygons only, after every pose.
    Mv1WriterModel doc = TrianglesDocument({});
    Mv1BuildMesh mesh;
    mesh.vertices = {Vertex(0, 0, 0), Vertex(0, 2, 0), Vertex(2, 0, 0), Vertex(40, -30, 9)};
    mesh.triangles = {0, 1, 2};
    Mv1AppendMesh(&doc, 0, 0, mesh);
    const HandleValue h = MakeModel(doc);
    ASSERT_GE(h, 0);
    ASSERT_EQ(0, MV1BuildCollisionGrid(h, -1, 4, 4, 4));
    const Model* model = MV1GetModelRecord(h);
    for (const float x : {5.0f, -3.0f}) {
        SCOPED_TRACE(x);
        const KitVector at = {x, 0, 0};
        MV1PlaceModel(h, &at);
        ASSERT_EQ(0, MV1UpdateCollisionGrid(h, -1));
        const MV1CollGrid* grid = model->collisionGrid;
        const MV1RefMesh* posed = model->refMeshes[MV1_REF_POSED_POSITIONS];
        EXPECT_EQ(x + 40, posed->vertices[3].position.x);
        for (const KitVector* v : {&grid->boxMin, &posed->boxMin}) {
            EXPECT_EQ(x, v->x);
            EXPECT_EQ(0.0f, v->y);
        }
        for (const KitVector* v : {&grid->boxMax, &posed->boxMax}) {
            EXPECT_EQ(x + 2, v->x);
            EXPECT_EQ(2.0f, v->y);
        }
        EXPECT_EQ(0.5f, grid->cellSize.x);
        const MV1CollHit r = MV1HitTestSegment(h, -1, KitVector{x + 0.5f, 0.5f, -1}, KitVector{x + 0.5f, 0.5f, 1});
        EXPECT_EQ(1, r.hit);
        EXPECT_EQ(0.0f, r.position.z);
        EXPECT_GT(ExpectAgreement(h, 4), 10);
    }
    kit_delete_handle(h);
}

TEST_F(CollisionTest, ASegmentWhoseFarEndOverflowsTheCellArithmeticStillHits) {
    // Two triangles 0.04 apart across a grid of 0.01 cells: a far end 1e37 away takes the cell
    // product past the largest float, to +infinity (the last cell) or -infinity (the first).
    const HandleValue h = MakeModel(TrianglesDocument({{0, 0, 0}, {0, 0.04f, 0}, {0.04f, 0, 0},
                                                      {0, 0, 0.04f}, {0, 0.04f, 0.04f}, {0.04f, 0, 0.04f}}));
    ASSERT_GE(h, 0);
    ASSERT_EQ(0, MV1BuildCollisionGrid(h, -1, 4, 4, 4));
    const struct {
        float farZ;
        int polygon;
        float hitZ;
    } cases[] = {{1e37f, 1, 0.04f}, {-1e37f, 0, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.farZ);
        const MV1CollHit r = MV1HitTestSegment(h, -1, KitVector{0.01f, 0.01f, 0.02f}, KitVector{0.01f, 0.01f, c.farZ});
        ASSERT_EQ(1, r.hit);
        EXPECT_EQ(c.polygon, r.polygonIndex);
        EXPECT_NEAR(c.hitZ, r.position.z, 1e-6f);
    }
    kit_delete_handle(h);
}

TEST_F(CollisionTest, TinyAndDegenerateTriangles) {
    // Along the z axis through (1, 1): a large triangle at z = 10, a tiny one (edges 1e-3) at
    // z = 5 and a degenerate one (an edge of 1e-4) at z = 3, in front of both.
    const HandleValue h = MakeModel(TrianglesDocument({{0, 0, 10}, {0, 4, 10}, {4, 0, 10},
                                                      {0.9995f, 0.9995f, 5}, {0.9995f, 1.001f, 5}, {1.001f, 0.9995f, 5},
                                                      {0, 0, 3}, {3, 3, 3}, {3.0001f, 3, 3}}));
    ASSERT_GE(h, 0);
    ASSERT_EQ(0, MV1BuildCollisionGrid(h, -1, 8, 8, 8));
    MV1CollHit r = MV1HitTestSegment(h, -1, KitVector{1, 1, 0}, KitVector{1, 1, 20});
    ASSERT_EQ(1, r.hit);
    EXPECT_EQ(1, r.polygonIndex);  // the tiny one, with the normal of a vector too short to scale
    EXPECT_EQ(-1.0f, r.normal.x);
    EXPECT_EQ(-1.0f, r.normal.y);
    EXPECT_EQ(-1.0f, r.normal.z);
    // The degenerate triangle hides nothing: through (2, 2) only the large one is hit.
    r = MV1HitTestSegment(h, -1, KitVector{2, 2, 0}, KitVector{2, 2, 20});
    ASSERT_EQ(1, r.hit);
    EXPECT_EQ(0, r.polygonIndex);
    EXPECT_FLOAT_EQ(10.0f, r.position.z);
    EXPECT_EQ(0, r.frameIndex);
    EXPECT_EQ(0, r.materialIndex);
    kit_delete_handle(h);
}

TEST_F(CollisionTest, RebuildingAndRefusedCounts) {
    const HandleValue h = MakeModel(ChainDocument());
    ASSERT_GE(h, 0);
    Model* model = MV1GetModelRecord(h);
    ASSERT_EQ(0, MV1BuildCollisionGrid(h, -1, 8, 8, 8));
    const KitVector s = {kCapsuleX[1], 4, -20}, e = {kCapsuleX[1], 4, 20};
    const MV1CollHit before = MV1HitTestSegment(h, -1, s, e);
    ASSERT_EQ(1, before.hit);

    // Counts below 1 (or a table an int cannot index) are refused and the grid stays.
    for (const int bad : {0, -1})
        EXPECT_EQ(-1, MV1BuildCollisionGrid(h, -1, bad, 8, 8));
    EXPECT_EQ(-1, MV1BuildCollisionGrid(h, -1, 65536, 65536, 2));
    EXPECT_EQ(8, model->collisionGrid->cellCount[0]);
    MV1CollHit again = MV1HitTestSegment(h, -1, s, e);
    EXPECT_EQ(0, std::memcmp(&before, &again, sizeof before));

    // Same counts: only an update. An update without a pose change registers nothing again: an
    // emptied cell table stays empty.
    MV1CollGrid* grid = model->collisionGrid;
    ASSERT_EQ(0, MV1BuildCollisionGrid(h, -1, 8, 8, 8));
    EXPECT_EQ(grid, model->collisionGrid);
    std::vector<MV1CollEntry*> saved(grid->cells, grid->cells + 512);
    std::fill(grid->cells, grid->cells + 512, nullptr);
    ASSERT_EQ(0, MV1UpdateCollisionGrid(h, -1));
    EXPECT_EQ(0, MV1HitTestSegment(h, -1, s, e).hit);
    std::copy(saved.begin(), saved.end(), grid->cells);

    // Other counts: a new grid with everything registered in it.
    ASSERT_EQ(0, MV1BuildCollisionGrid(h, -1, 2, 16, 3));
    EXPECT_EQ(16, model->collisionGrid->cellCount[1]);
    again = MV1HitTestSegment(h, -1, s, e);
    EXPECT_EQ(0, std::memcmp(&before, &again, sizeof before));

    // A release empties the slot; a test then builds a default grid again.
    EXPECT_EQ(0, MV1ReleaseCollisionGrid(h, -1));
    EXPECT_EQ(nullptr, model->collisionGrid);
    EXPECT_EQ(0, MV1ReleaseCollisionGrid(h, -1));
    EXPECT_EQ(1, MV1HitTestSegment(h, -1, s, e).hit);
    EXPECT_EQ(32, model->collisionGrid->cellCount[0]);
    kit_delete_handle(h);
}

// Two triangles: P small at the origin; Q small near (5, 5, 5) with one corner on bone "b", which
// the animation carries back to the origin so that Q then spans the whole grid.
Mv1WriterModel StretchDocument() {
    Mv1WriterModel m;
    m.frames.push_back(Frame("a", -1, 0, 0, 0));
    m.frames.push_back(Frame("b", -1, 0, 0, 0));
    m.frames.push_back(Frame("skin", -1, 0, 0, 0));
    Mv1WriterSkinBone a, b;
    a.frame = 0;
    b.frame = 1;
    m.skinBones = {a, b};
    m.materials.push_back(Mv1WriterMaterial());
    Mv1BuildMesh mesh;
    mesh.vertices = {Vertex(0, 0, 0, {{0, 1}}),         Vertex(0, 0.1f, 0, {{0, 1}}), Vertex(0.1f, 0, 0, {{0, 1}}),
                     Vertex(5, 5, 5, {{0, 1}}),         Vertex(5, 5.1f, 5, {{0, 1}}), Vertex(5.1f, 5, 5, {{1, 1}})};
    mesh.triangles = {0, 1, 2, 3, 4, 5};
    Mv1AppendMesh(&m, 2, 0, mesh);
    Mv1WriterAnimSet move;
    move.name = "move";
    move.totalTime = 10;
    move.tracks.push_back(Track(1, {Keys(MV1W_KEY_VECTOR, 10, {0, 10}, {0, 0, 0, -5, -5, -5})}));
    m.animSets.push_back(move);
    return m;
}

TEST_F(CollisionTest, FailedEntryBlockIsRegisteredAgainByTheNextUpdate) {
    const HandleValue h = MakeModel(StretchDocument());
    ASSERT_GE(h, 0);
    Model* model = MV1GetModelRecord(h);
    const int slot = MV1BindAnimSet(h, 0, -1, 0);
    ASSERT_EQ(0, MV1BuildCollisionGrid(h, -1, 4, 4, 4));
    EXPECT_EQ(nullptr, model->collisionGrid->firstBlock->next);  // two entries fit the first block

    MV1SeekAnimSlot(h, slot, 10);
    kit_memory_fail_next(1);
    EXPECT_EQ(-1, MV1UpdateCollisionGrid(h, -1));
    kit_memory_fail_next(0);
    EXPECT_EQ(0, model->collisionValid);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("コリジョン追加情報を格納するメモリ領域の確保に失敗しました\n", log.back());

    ASSERT_EQ(0, MV1UpdateCollisionGrid(h, -1));
    EXPECT_NE(nullptr, model->collisionGrid->firstBlock->next);
    // Q now reaches from the origin to (5, 5.1, 5): a line through its middle hits it.
    const MV1CollHit r = MV1HitTestSegment(h, -1, KitVector{2.55f, 2.525f, -1}, KitVector{2.55f, 2.525f, 6});
    EXPECT_EQ(1, r.hit);
    EXPECT_EQ(1, r.polygonIndex);
    EXPECT_GT(ExpectAgreement(h, 3), 10);

    // Back to the first pose and out again: the chained blocks are reused, nothing more is made.
    MV1SeekAnimSlot(h, slot, 0);
    ASSERT_EQ(0, MV1UpdateCollisionGrid(h, -1));
    const size_t blocks = kit_memory_live_blocks();
    MV1SeekAnimSlot(h, slot, 10);
    ASSERT_EQ(0, MV1UpdateCollisionGrid(h, -1));
    EXPECT_EQ(blocks, kit_memory_live_blocks());
    kit_delete_handle(h);
}

TEST_F(CollisionTest, FailedAllocationsAreLoggedAndLeaveNothingBehind) {
    const HandleValue h = MakeModel(ChainDocument());
    ASSERT_GE(h, 0);
    Model* model = MV1GetModelRecord(h);
    kit_memory_fail_next(1);
    EXPECT_EQ(-1, MV1BuildCollisionGrid(h, -1, 8, 8, 8));
    kit_memory_fail_next(0);
    EXPECT_EQ("参照用ポリゴンを格納するメモリ領域の確保に失敗しました\n", log.back());
    EXPECT_EQ(nullptr, model->refMeshes[MV1_REF_POSED_POSITIONS]);

    ASSERT_EQ(0, MV1RefreshRefMesh(h, -1, 1, 1));
    kit_memory_fail_next(1);
    EXPECT_EQ(-1, MV1BuildCollisionGrid(h, -1, 8, 8, 8));
    kit_memory_fail_next(0);
    EXPECT_EQ("コリジョン情報を格納するメモリ領域の確保に失敗しました\n", log.back());
    EXPECT_EQ(nullptr, model->collisionGrid);

    ASSERT_EQ(0, MV1BuildCollisionGrid(h, -1, 8, 8, 8));
    kit_memory_fail_next(1);
    EXPECT_EQ(0, MV1HitTestSegment(h, -1, KitVector{kCapsuleX[0], 4, -20}, KitVector{kCapsuleX[0], 4, 20}).hit);
    kit_memory_fail_next(0);
    EXPECT_EQ("当たり判定処理用テンポラリバッファの確保に失敗しました\n", log.back());
    EXPECT_EQ(1, MV1HitTestSegment(h, -1, KitVector{kCapsuleX[0], 4, -20}, KitVector{kCapsuleX[0], 4, 20}).hit);

    // Frame meshes and grids go with the model (the fixture checks that no block is left).
    ASSERT_EQ(0, MV1BuildCollisionGrid(h, model->base->frameCount - 1, 2, 2, 2));
    ASSERT_EQ(0, MV1RefreshRefMesh(h, 3, 0, 0));
    kit_delete_handle(h);
}

}  // namespace
