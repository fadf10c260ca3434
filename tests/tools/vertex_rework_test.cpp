// Vertex optimisation and normal recalculation as the reader runs them when the load asks: merged
// duplicates leave every triangle as it was, and recalculated normals of a cube and a sphere match
// the analytic ones; shapes follow both; tangents and binormals follow the texture coordinates.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/ModelRefMesh.h"
#include "model/ModelShapes.h"
#include "tests/model/model_test_fixture.h"
#include "tools/mv1writer/Mv1Writer.h"
#include "tools/mv1writer/Mv1WriterBuild.h"

namespace {

struct P3 {
    float x, y, z;
};

// One frame, one material, one mesh with a vertex per position (normal i, texture coordinates from
// `uvs` when given) and the triangles split into lists by the writer.
Mv1WriterModel Surface(const std::vector<P3>& positions, const std::vector<int>& triangles, const std::vector<P3>& uvs = {}) {
    Mv1WriterModel m;
    Mv1WriterFrame frame;
    frame.name = "surface";
    for (size_t i = 0; i < positions.size(); ++i) {
        Mv1WriterPosition p;
        p.position[0] = positions[i].x, p.position[1] = positions[i].y, p.position[2] = positions[i].z;
        frame.positions.push_back(p);
        Mv1WriterNormal n;
        n.normal[1] = 1;
        frame.normals.push_back(n);
    }
    m.frames.push_back(frame);
    m.materials.push_back(Mv1WriterMaterial());
    Mv1WriterMesh mesh;
    for (size_t i = 0; i < positions.size(); ++i) {
        Mv1WriterMeshVertex v;
        v.position = v.normal = (int)i;
        if (!uvs.empty()) v.uv[0][0] = uvs[i].x, v.uv[0][1] = uvs[i].y;
        mesh.vertices.push_back(v);
    }
    m.meshes.push_back(mesh);
    Mv1BuildTriLists(&m, 0, triangles);
    return m;
}

// A closed cube of 8 corners, each face two triangles wound outwards.
Mv1WriterModel Cube() {
    std::vector<P3> corners;
    for (int i = 0; i < 8; ++i) corners.push_back({i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f});
    // Quads as (a, b, c, d) around each face; (b - a) x (c - a) points out.
    const int quads[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    std::vector<int> triangles;
    for (const auto& q : quads) triangles.insert(triangles.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    return Surface(corners, triangles);
}

// A sphere of radius 1 around the origin: rings of `around` positions between two poles, every
// position shared by the triangles around it.
Mv1WriterModel Sphere(int around, int rings) {
    std::vector<P3> p = {{0, 1, 0}};
    for (int r = 1; r < rings; ++r) {
        const double theta = M_PI * r / rings;
        for (int a = 0; a < around; ++a) {
            const double phi = 2 * M_PI * a / around;
            p.push_back({(float)(std::sin(theta) * std::cos(phi)), (float)std::cos(theta), (float)(std::sin(theta) * std::sin(phi))});
        }
    }
    p.push_back({0, -1, 0});
    const int bottom = (int)p.size() - 1;
    auto ring = [&](int r, int a) { return 1 + (r - 1) * around + (a % around); };
    std::vector<int> t;
    for (int a = 0; a < around; ++a) t.insert(t.end(), {0, ring(1, a + 1), ring(1, a)});
    for (int r = 1; r + 1 < rings; ++r)
        for (int a = 0; a < around; ++a)
            t.insert(t.end(), {ring(r, a), ring(r, a + 1), ring(r + 1, a + 1), ring(r, a), ring(r + 1, a + 1), ring(r + 1, a)});
    for (int a = 0; a < around; ++a) t.insert(t.end(), {bottom, ring(rings - 1, a), ring(rings - 1, a + 1)});
    return Surface(p, t);
}

// What a triangle shows at each corner, through the list's vertex map and the mesh vertex.
struct Corner {
    float position[3], normal[3], uv[2];
    bool operator==(const Corner& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

std::vector<Corner> Triangles(const ModelBase* base) {
    std::vector<Corner> out;
    for (int l = 0; l < base->triListCount; ++l) {
        const MV1TriListBase* list = &base->triLists[l];
        const MV1MeshBase* mesh = list->mesh;
        const MV1FrameBase* frame = mesh->frame;
        for (int i = 0; i < list->indexCount; ++i) {
            const MV1MeshVertex* mv = reinterpret_cast<const MV1MeshVertex*>(
                reinterpret_cast<const unsigned char*>(mesh->vertices) + (size_t)list->vertexMap[list->indices[i]] * mesh->vertexSize);
            Corner c = {};
            std::memcpy(c.position, frame->positions + (size_t)mv->positionIndex * frame->positionStride, 12);
            std::memcpy(c.normal, &frame->normals[mv->normalIndex].normal, 12);
            if (mesh->uvSetCount > 0) std::memcpy(c.uv, MV1MeshVertexUV(mv), 8);
            out.push_back(c);
        }
    }
    return out;
}

const MV1MeshVertex* VertexOf(const MV1MeshBase* mesh, int i) {
    return reinterpret_cast<const MV1MeshVertex*>(reinterpret_cast<const unsigned char*>(mesh->vertices) + (size_t)i * mesh->vertexSize);
}

const float* PositionOf(const ModelBase* b, const MV1MeshVertex* mv) {
    return reinterpret_cast<const float*>(b->frames[0].positions + (size_t)mv->positionIndex * b->frames[0].positionStride);
}

// A shape of frame 0 moving mesh 0's vertices `vertices` by `offset` (normal difference `normalX`).
void AddShape(Mv1WriterModel* m, const std::vector<int>& vertices, const P3& offset, float normalX = 0) {
    Mv1WriterShapeFrame shape;
    shape.name = "shape";
    Mv1WriterShape part;
    for (int v : vertices) {
        Mv1WriterShapeVertex sv;
        sv.meshVertex = v;
        sv.position[0] = offset.x, sv.position[1] = offset.y, sv.position[2] = offset.z;
        sv.normal[0] = normalX;
        part.vertices.push_back(sv);
    }
    shape.shapes.push_back(part);
    m->shapeFrames.push_back(shape);
}

class VertexReworkTest : public ModelSystemTest {
protected:
    HandleValue ReadWith(const Mv1WriterModel& m, int optimize, int recalc, float angle = 1.5620697f) {
        std::vector<uint8_t> file;
        if (Mv1WriteModel(m, &file, Mv1WriteOptions()) != 0) return -1;
        MV1GlobalLoadSettings.optimizeVertices = optimize;
        MV1GlobalLoadSettings.recalcNormals = recalc;
        MV1GlobalLoadSettings.smoothingAngle = angle;
        return Read(file);
    }
};

// ---- vertex optimisation ---------------------------------------------------------------------------

// A quad whose two triangles each have three vertices of their own: the two shared corners are
// written twice, bit for bit.
Mv1WriterModel SplitQuad() {
    const std::vector<P3> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<P3> uv = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    Mv1WriterModel m = Surface(p, {0, 1, 2, 3, 4, 5}, uv);
    for (Mv1WriterMeshVertex& v : m.meshes[0].vertices) v.normal = 0;  // one normal for the flat quad
    return m;
}

// Bumps the float at `offset` of position record `i` of frame 0 by one bit.
void BumpBit(ModelBase* b, int i, int offset) {
    unsigned char* at = b->frames[0].positions + (size_t)i * b->frames[0].positionStride + offset;
    uint32_t bits;
    std::memcpy(&bits, at, 4);
    ++bits;
    std::memcpy(at, &bits, 4);
}

TEST_F(VertexReworkTest, OptimisationMergesDuplicatesAndKeepsEveryTriangle) {
    Mv1WriterModel weighted = SplitQuad();
    weighted.frames[0].boneRefs = {0};
    weighted.skinBones.push_back(Mv1WriterSkinBone());
    for (Mv1WriterPosition& p : weighted.frames[0].positions) p.weights = {{0, 0.5f}};
    Mv1WriterModel negativeZero = SplitQuad();
    negativeZero.frames[0].positions[3].position[2] = -0.0f;
    // Every position distinct, yet two mesh vertices alike: nothing changes at all.
    Mv1WriterModel distinct = Surface({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2});
    distinct.meshes[0].vertices.push_back(distinct.meshes[0].vertices[2]);
    distinct.triLists.clear();
    Mv1BuildTriLists(&distinct, 0, {0, 1, 3});

    struct Case {
        const char* what;
        const Mv1WriterModel* model;
        void (*change)(ModelBase*);  // applied to the read base before it is optimised
        int positions, meshVertices, listVertices;
    };
    const Case cases[] = {
        {"duplicated corners", nullptr, nullptr, 4, 4, 4},
        {"duplicated weighted corners", &weighted, nullptr, 4, 4, 4},
        // The first pair's weight of the copy of corner 0 one bit away: that corner stays apart.
        {"weights one bit apart", &weighted, [](ModelBase* b) { BumpBit(b, 3, 16); }, 5, 5, 5},
        {"0.0 against -0.0", &negativeZero, nullptr, 5, 5, 5},
        {"distinct positions", &distinct, nullptr, 3, 4, 3},
    };
    const Mv1WriterModel quad = SplitQuad();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HandleValue h = ReadWith(c.model ? *c.model : quad, 0, 0);
        ASSERT_GE(h, 0);
        ModelBase* b = MV1GetModelBaseRecord(h);
        if (c.change) c.change(b);
        const std::vector<Corner> before = Triangles(b);
        ASSERT_EQ(0, MV1OptimizeFrameVertices(&b->frames[0]));
        for (int l = 0; l < b->triListCount; ++l) MV1SetupTriangleListVertices(&b->triLists[l]);
        EXPECT_EQ(c.positions, b->frames[0].positionCount);
        EXPECT_EQ(c.meshVertices, b->meshes[0].vertexCount);
        int listVertices = 0;
        for (int l = 0; l < b->triListCount; ++l) listVertices += b->triLists[l].vertexCount;
        EXPECT_EQ(c.listVertices, listVertices);
        EXPECT_TRUE(before == Triangles(b)) << "every triangle shows what it showed";
        kit_delete_handle(h);
    }
    EXPECT_TRUE(log.empty());
}

// The reader optimises when the load asks, and sets the list vertices up from what is left.
TEST_F(VertexReworkTest, ReaderOptimisesWhenTheLoadAsks) {
    const HandleValue h = ReadWith(SplitQuad(), 1, 0);
    ASSERT_GE(h, 0);
    const ModelBase* b = MV1GetModelBaseRecord(h);
    EXPECT_EQ(4, b->frames[0].positionCount);
    const MV1TriListBase* list = &b->triLists[0];
    ASSERT_EQ(4, list->vertexCount);
    for (int i = 0; i < list->vertexCount; ++i)
        EXPECT_EQ(0, std::memcmp(static_cast<const unsigned char*>(list->vertices) + (size_t)i * list->vertexSize,
                                 PositionOf(b, VertexOf(list->mesh, list->vertexMap[i])), 12));
    kit_delete_handle(h);
}

// Shape vertices follow the merged mesh vertices, and a vertex named twice is moved once.
TEST_F(VertexReworkTest, OptimisationKeepsShapesOnTheMergedVertices) {
    Mv1WriterModel m = SplitQuad();
    AddShape(&m, {2, 4, 5}, {0, 0, 1});
    const HandleValue h = ReadWith(m, 1, 0);
    ASSERT_GE(h, 0);
    const ModelBase* b = MV1GetModelBaseRecord(h);
    const MV1ShapeBase& s = b->shapeFrames[0].firstShape[0];
    ASSERT_EQ(2, s.vertexCount);
    for (int i = 0; i < s.vertexCount; ++i)
        EXPECT_EQ(1.0f, PositionOf(b, VertexOf(&b->meshes[0], s.vertices[i].meshVertex))[1]) << "the shape moves the top corners";
    EXPECT_NE(s.vertices[0].meshVertex, s.vertices[1].meshVertex);
    kit_delete_handle(h);
}

// ---- normal recalculation ------------------------------------------------------------------------

float Dot(const float a[3], const KitVector& b) { return a[0] * b.x + a[1] * b.y + a[2] * b.z; }

TEST_F(VertexReworkTest, CubeNormalsFollowTheSmoothingAngle) {
    // At 89.5 degrees the 90-degree edges stay sharp: every corner takes its face's normal. At 91
    // degrees the faces around each corner share one normal: the sum of its triangles' normals.
    for (const float degrees : {89.5f, 91.0f}) {
        SCOPED_TRACE(degrees);
        const HandleValue h = ReadWith(Cube(), 0, 1, degrees * 3.14159265f / 180.0f);
        ASSERT_GE(h, 0);
        const ModelBase* b = MV1GetModelBaseRecord(h);
        const std::vector<Corner> corners = Triangles(b);
        ASSERT_EQ(36u, corners.size());
        for (size_t t = 0; t < corners.size(); t += 3) {
            KitVector face = kit_vector_normalize_value(kit_vector_cross(
                KitVector{corners[t + 1].position[0] - corners[t].position[0], corners[t + 1].position[1] - corners[t].position[1],
                          corners[t + 1].position[2] - corners[t].position[2]},
                KitVector{corners[t + 2].position[0] - corners[t].position[0], corners[t + 2].position[1] - corners[t].position[1],
                          corners[t + 2].position[2] - corners[t].position[2]}));
            for (size_t c = t; c < t + 3; ++c) {
                const float* n = corners[c].normal;
                if (degrees < 90) {
                    EXPECT_NEAR(1.0f, Dot(n, face), 1e-5f) << "corner " << c;
                    continue;
                }
                // The triangles at this corner, summed unweighted, independently of the fans.
                KitVector sum = {0, 0, 0};
                for (size_t u = 0; u < corners.size(); u += 3) {
                    bool touches = false;
                    for (size_t k = u; k < u + 3; ++k) touches = touches || std::memcmp(corners[k].position, corners[c].position, 12) == 0;
                    if (!touches) continue;
                    sum = kit_vector_add(sum, kit_vector_normalize_value(kit_vector_cross(
                        KitVector{corners[u + 1].position[0] - corners[u].position[0], corners[u + 1].position[1] - corners[u].position[1],
                                  corners[u + 1].position[2] - corners[u].position[2]},
                        KitVector{corners[u + 2].position[0] - corners[u].position[0], corners[u + 2].position[1] - corners[u].position[1],
                                  corners[u + 2].position[2] - corners[u].position[2]})));
                }
                EXPECT_NEAR(1.0f, Dot(n, kit_vector_normalize_value(sum)), 1e-5f) << "corner " << c;
            }
        }
        EXPECT_EQ(degrees < 90 ? 24 : 8, b->meshes[0].vertexCount);
        EXPECT_EQ(degrees < 90 ? 24 : 8, b->frames[0].normalCount);
        EXPECT_FLOAT_EQ(degrees * 3.14159265f / 180.0f, b->frames[0].smoothingAngle);
        kit_delete_handle(h);
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(VertexReworkTest, SphereNormalsPointAwayFromTheCentre) {
    const HandleValue h = ReadWith(Sphere(32, 16), 0, 1);
    ASSERT_GE(h, 0);
    const ModelBase* b = MV1GetModelBaseRecord(h);
    EXPECT_EQ(b->frames[0].positionCount, b->meshes[0].vertexCount) << "one normal per position";
    float worst = 1;
    for (const Corner& c : Triangles(b)) {
        const KitVector radial = kit_vector_normalize_value(KitVector{c.position[0], c.position[1], c.position[2]});
        worst = std::min(worst, Dot(c.normal, radial));
        EXPECT_NEAR(1.0f, std::sqrt(Dot(c.normal, KitVector{c.normal[0], c.normal[1], c.normal[2]})), 1e-5f);
    }
    EXPECT_GT(worst, 0.9995f) << "within two degrees of the analytic normal";
    kit_delete_handle(h);
}

// Two triangles over one edge, the second wound the other way: even at a wide angle no fan crosses
// into it, so the shared corners keep a normal per triangle.
TEST_F(VertexReworkTest, NoFanCrossesIntoAFaceWoundTheOtherWay) {
    const std::vector<P3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.2f}};
    for (const bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        const HandleValue h = ReadWith(Surface(p, flipped ? std::vector<int>{0, 1, 2, 1, 2, 3} : std::vector<int>{0, 1, 2, 2, 1, 3}),
                                       0, 1, 3.0f);
        ASSERT_GE(h, 0);
        EXPECT_EQ(flipped ? 6 : 4, MV1GetModelBaseRecord(h)->meshes[0].vertexCount);
        kit_delete_handle(h);
    }
}

// After recalculation every mesh vertex at a moved position is moved, with no normal difference.
TEST_F(VertexReworkTest, RecalculationRebuildsShapesOnTheNewVertices) {
    Mv1WriterModel m = Cube();
    AddShape(&m, {7}, {0.5f, 0.5f, 0.5f}, 1.0f);  // corner (1, 1, 1)
    const HandleValue h = ReadWith(m, 0, 1);
    ASSERT_GE(h, 0);
    const ModelBase* b = MV1GetModelBaseRecord(h);
    const MV1ShapeBase& s = b->shapeFrames[0].firstShape[0];
    ASSERT_EQ(3, s.vertexCount) << "the corner's three face vertices";
    for (int i = 0; i < s.vertexCount; ++i) {
        const MV1MeshVertex* mv = VertexOf(&b->meshes[0], s.vertices[i].meshVertex);
        EXPECT_EQ(7, mv->positionIndex);
        EXPECT_EQ(0.5f, s.vertices[i].position.x);
        EXPECT_EQ(0.0f, s.vertices[i].normal.x);
    }
    kit_delete_handle(h);
}

}  // namespace

namespace {

// The base-level entries refuse a bad handle and rework every frame of a good one.
TEST_F(VertexReworkTest, BaseEntriesReworkEveryFrameOfAValidBase) {
    EXPECT_EQ(-1, MV1OptimizeBaseVertices(-1));
    EXPECT_EQ(-1, MV1RecalcBaseNormals(12345, 1.0f, 0));
    const HandleValue h = ReadWith(SplitQuad(), 0, 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(0, MV1OptimizeBaseVertices(h));
    EXPECT_EQ(4, MV1GetModelBaseRecord(h)->frames[0].positionCount);
    ASSERT_EQ(0, MV1RecalcBaseNormals(h, 0.5f, 0));
    EXPECT_EQ(0.5f, MV1GetModelBaseRecord(h)->frames[0].smoothingAngle);
    const MV1FrameBase& frame = MV1GetModelBaseRecord(h)->frames[0];
    EXPECT_EQ(4, frame.normalCount) << "one fan around each corner of the flat quad";
    for (int i = 0; i < frame.normalCount; ++i) EXPECT_NEAR(1.0f, frame.normals[i].normal.z, 1e-6f);
    EXPECT_EQ(4, MV1GetModelBaseRecord(h)->meshes[0].vertexCount);
    kit_delete_handle(h);
}

// An instance is sized from its base's counts when it is made: its posed reference mesh and its
// shape work would be too small for a reworked base. So a rework is refused while the base has an
// instance, with one log line, and the instance goes on working.
TEST_F(VertexReworkTest, BaseEntriesRefuseABaseThatHasInstances) {
    Mv1WriterModel m = Cube();
    AddShape(&m, {7}, {0.5f, 0.5f, 0.5f});  // corner (1, 1, 1)
    const struct {
        const char* what;
        int (*rework)(HandleValue base);
    } entries[] = {
        {"normal recalculation", [](HandleValue base) { return MV1RecalcBaseNormals(base, 1.5620697f, 0); }},
        {"vertex optimisation", [](HandleValue base) { return MV1OptimizeBaseVertices(base); }},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.what);
        const HandleValue h = ReadWith(m, 0, 0);
        ASSERT_GE(h, 0);
        const HandleValue model = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
        ASSERT_EQ(0, MV1MakeModel(model, h, 0));
        Model* instance = MV1GetModelRecord(model);
        ASSERT_EQ(0, MV1RefreshRefMesh(model, -1, 1, 0));

        log.clear();
        EXPECT_EQ(-1, entry.rework(h));
        EXPECT_EQ(std::vector<std::string>{"MV1 base rework Error : refused, the model base already has instances\n"}, log);
        EXPECT_EQ(8, MV1GetModelBaseRecord(h)->meshes[0].vertexCount) << "the base is left as it was";

        // The posed reference mesh, posed again at a new place, and the shape work still fit what
        // the base holds.
        const KitVector at = {0.0f, 2.0f, 0.0f};
        ASSERT_EQ(0, MV1PlaceModel(model, &at));
        ASSERT_EQ(0, MV1RefreshRefMesh(model, -1, 1, 0));
        const MV1RefMesh* posed = *MV1RefMeshSlot(instance, -1, MV1_REF_POSED, nullptr);
        EXPECT_EQ(12, posed->polygonCount);
        EXPECT_EQ(8, posed->vertexCount);
        for (int i = 0; i < posed->vertexCount; ++i) EXPECT_NEAR(2.0f, posed->vertices[i].position.y, 1.0001f) << i;
        instance->frames[0].firstShape[0].weight = 1.0f;
        instance->frames[0].shapesChanged = 1;
        MV1MorphShapeWork(instance, nullptr, nullptr);
        EXPECT_EQ(1.5f, instance->meshes[0].shapeVertexWork[7].position.x) << "the shape moves its corner";

        kit_delete_handle(model);  // the base goes with it
    }
    EXPECT_EQ(0, LiveBases());
}

// Each allocation of a recalculation fails in turn: the failing step's own text (the tangent
// step's among them) reaches the log whole, and every text that the recalculation of a cube with
// a shape can meet is met.
TEST_F(VertexReworkTest, RecalculationMemoryTextsReachTheLogWhole) {
    Mv1WriterModel m = Cube();
    AddShape(&m, {7}, {0.5f, 0.5f, 0.5f});
    const std::vector<std::string> texts = {
        "法線再計算用のメモリの確保に失敗しました\n",
        "法線再計算用のメモリの確保に失敗しました_2\n",
        "法線再計算用のメモリの確保に失敗しました_3\n",
        "法線再計算で法線を格納するメモリの確保に失敗しました\n",
        "法線再計算に使用する作業用メモリの確保に失敗しました\n",
        "法線再計算に使用する作業用メモリの確保に失敗しました_2\n",
        "法線再計算に使用する作業用メモリの確保に失敗しました_3\n",
        "トライアングルリストのメッシュ頂点インデックス格納用メモリの確保に失敗しました\n",
        "トライアングルリストの座標データ格納用メモリの確保に失敗しました\n",
        "シェイプ頂点データ格納用メモリの確保に失敗しました\n",
        "頂点の接線と従法線の作成作業に必要なメモリ領域の確保に失敗しました\n",
    };
    std::vector<int> met(texts.size());
    for (int n = 0;; ++n) {
        const HandleValue h = ReadWith(m, 0, 0);
        ASSERT_GE(h, 0);
        log.clear();
        kit_memory_fail_after(n);
        MV1RecalcBaseNormals(h, 1.5620697f, 0);
        const bool forced = !kit_memory_fail_pending();
        kit_memory_fail_after(-1);
        kit_delete_handle(h);
        if (!forced) break;
        SCOPED_TRACE(n);
        ASSERT_EQ(1u, log.size());
        const auto text = std::find(texts.begin(), texts.end(), log[0]);
        EXPECT_NE(texts.end(), text) << log[0];
        if (text != texts.end()) met[text - texts.begin()] = 1;
    }
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_TRUE(met[i]) << texts[i];
}

// ---- tangents -------------------------------------------------------------------------------------

struct D3 {
    double x, y, z;
};

D3 operator-(D3 a, D3 b) { return D3{a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(double k, D3 a) { return D3{k * a.x, k * a.y, k * a.z}; }
D3 Cross(D3 a, D3 b) { return D3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Unit length; (-1, -1, -1) for a vector too short to scale, as the model system's rule has it.
D3 Unit(D3 a) {
    const double squared = a.x * a.x + a.y * a.y + a.z * a.z;
    if (squared < 1e-7) return D3{-1, -1, -1};
    return (1 / std::sqrt(squared)) * a;
}

// The tangent and binormal of one triangle: the directions in which u and v grow across it, from
// E1 = du1 T + dv1 B and E2 = du2 T + dv2 B, made orthonormal about the tangent. Coordinates that
// span no area give no direction: the tangent falls back to (1, 1, 1) and the binormal to none.
void ReferenceTangent(const P3 p[3], const P3 uv[3], D3* tangent, D3* binormal) {
    const D3 e1 = D3{p[1].x, p[1].y, p[1].z} - D3{p[0].x, p[0].y, p[0].z};
    const D3 e2 = D3{p[2].x, p[2].y, p[2].z} - D3{p[0].x, p[0].y, p[0].z};
    const double du1 = uv[1].x - uv[0].x, dv1 = uv[1].y - uv[0].y, du2 = uv[2].x - uv[0].x, dv2 = uv[2].y - uv[0].y;
    const double det = du1 * dv2 - du2 * dv1;
    D3 t = {1, 1, 1}, b = {0, 0, 0};
    if (det != 0) {
        t = (1 / det) * (dv2 * e1 - dv1 * e2);
        b = (1 / det) * (du1 * e2 - du2 * e1);
    }
    *tangent = Unit(t);
    *binormal = Unit(Cross(Unit(Cross(*tangent, b)), *tangent));
}

TEST_F(VertexReworkTest, TangentsFollowTheTextureCoordinates) {
    const struct {
        const char* name;
        P3 p[3], uv[3];
    } cases[] = {
        {"u along x, v along y", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
        {"slanted", {{0.5f, -1, 2}, {2, 0.5f, 1}, {-1, 1.5f, 3}}, {{0.1f, 0.2f, 0}, {0.9f, 0.4f, 0}, {0.3f, 0.8f, 0}}},
        {"mirrored", {{0.5f, -1, 2}, {2, 0.5f, 1}, {-1, 1.5f, 3}}, {{0.9f, 0.2f, 0}, {0.1f, 0.4f, 0}, {0.7f, 0.8f, 0}}},
        {"v along z, u mostly against x", {{0, 0, 0}, {0, 0, 2}, {-3, 1, 0}}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}},
        // Collinear coordinates span no area; the tangent must not divide by that.
        {"collinear coordinates", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mv1WriterModel m = Surface({c.p[0], c.p[1], c.p[2]}, {0, 1, 2}, {c.uv[0], c.uv[1], c.uv[2]});
        m.frames[0].encoding.normalFormat = 0;  // the reader makes the normals, then the tangents
        const HandleValue h = ReadWith(m, 0, 0);
        ASSERT_GE(h, 0);
        const MV1FrameBase& frame = MV1GetModelBaseRecord(h)->frames[0];
        D3 tangent, binormal;
        ReferenceTangent(c.p, c.uv, &tangent, &binormal);
        for (int i = 0; i < 3; ++i) {
            const MV1FrameNormal& n = frame.normals[i];
            EXPECT_NEAR(tangent.x, n.tangent.x, 1e-5) << i;
            EXPECT_NEAR(tangent.y, n.tangent.y, 1e-5) << i;
            EXPECT_NEAR(tangent.z, n.tangent.z, 1e-5) << i;
            EXPECT_NEAR(binormal.x, n.binormal.x, 1e-5) << i;
            EXPECT_NEAR(binormal.y, n.binormal.y, 1e-5) << i;
            EXPECT_NEAR(binormal.z, n.binormal.z, 1e-5) << i;
        }
        kit_delete_handle(h);
    }
}

// A rework asked of a loaded base leaves it as reading with that rework does: the counts that size
// reference meshes, every list's drawable vertices and its outline indices. A reference mesh of an
// instance made afterwards then holds every reworked vertex in a block sized for them.
TEST_F(VertexReworkTest, BaseEntriesLeaveTheBaseAsReadingWithTheReworkDoes) {
    const float angle = 1.5620697f;
    struct Case {
        const char* what;
        Mv1WriterModel model;
        int optimize, recalc;
    };
    const Case cases[] = {
        {"split quad optimised", SplitQuad(), 1, 0},
        {"cube recalculated at the default angle", Cube(), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HandleValue expected = ReadWith(c.model, c.optimize, c.recalc, angle);
        const HandleValue h = ReadWith(c.model, 0, 0);
        ASSERT_GE(expected, 0);
        ASSERT_GE(h, 0);
        ASSERT_EQ(0, c.optimize ? MV1OptimizeBaseVertices(h) : MV1RecalcBaseNormals(h, angle, 0));
        const ModelBase* want = MV1GetModelBaseRecord(expected);
        const ModelBase* got = MV1GetModelBaseRecord(h);
        EXPECT_EQ(want->derivedPolygonTotal, got->derivedPolygonTotal);
        EXPECT_EQ(want->derivedVertexTotal, got->derivedVertexTotal);
        EXPECT_EQ(want->derivedPositionTotal, got->derivedPositionTotal);
        EXPECT_EQ(want->frames[0].derivedVertexCount, got->frames[0].derivedVertexCount);
        ASSERT_EQ(want->triListCount, got->triListCount);
        for (int l = 0; l < got->triListCount; ++l) {
            const MV1TriListBase& a = want->triLists[l];
            const MV1TriListBase& b = got->triLists[l];
            ASSERT_EQ(a.vertexCount, b.vertexCount) << "list " << l;
            EXPECT_EQ(0, std::memcmp(MV1TriListVertices(&a), MV1TriListVertices(&b), (size_t)a.vertexCount * a.vertexSize))
                << "list " << l << " vertices";
            ASSERT_EQ(a.outlineIndexCount, b.outlineIndexCount) << "list " << l;
            EXPECT_EQ(0, std::memcmp(a.outlineIndices, b.outlineIndices, (size_t)a.outlineIndexCount * 2))
                << "list " << l << " outline indices";
        }

        const HandleValue model = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
        ASSERT_EQ(0, MV1MakeModel(model, h, 0));
        ASSERT_EQ(0, MV1RefreshRefMesh(model, -1, 0, 0));
        const MV1RefMesh* mesh = *MV1RefMeshSlot(MV1GetModelRecord(model), -1, MV1_REF_PLAIN, nullptr);
        EXPECT_EQ(want->derivedPolygonTotal, mesh->polygonCount);
        EXPECT_EQ(want->derivedVertexTotal, mesh->vertexCount);
        kit_delete_handle(model);
        kit_delete_handle(expected);
    }
    EXPECT_EQ(0, LiveBases());
    EXPECT_TRUE(log.empty());
}

}  // namespace
