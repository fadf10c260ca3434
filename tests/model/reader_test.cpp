// The MV1 reader on well-formed files: records, links and names, every stored form of vertex data,
// triangle-list vertex layouts and outline lists, materials and textures, skin bones and their users,
// key data, animation sets, shapes and physics, and the base set-up that ends a read.
#include <cmath>
#include <cstring>
#include <vector>

#include "model_test_fixture.h"
#include "mv1_test_image.h"

namespace {

using mv1test::Build;
using mv1test::Model;
using mv1test::Weight;

class ModelReaderTest : public ModelSystemTest {
protected:
    // Reads the built file through the fixture. On failure it reports the last log line, or a note
    // that there was none, and returns nullptr, so callers must ASSERT_NE before using the base.
    // The handle is not released here.
    ModelBase* ReadBase(const Model& m) {
        HandleValue h = Read(Build(m).File());
        EXPECT_GE(h, 0) << (log.empty() ? std::string("no log line") : log.back());
        return h < 0 ? nullptr : MV1GetModelBaseRecord(h);
    }

    // Each stored position is a record of positionStride bytes: three floats of position (12
    // bytes) followed by weight pairs of 8 bytes each. A frame with at most three weights
    // therefore has a stride of 12 + 24 = 36.
    static const MV1PositionWeight* Weights(const MV1FrameBase* f, int position) {
        return reinterpret_cast<const MV1PositionWeight*>(f->positions + (size_t)position * f->positionStride + 12);
    }
    // The position is the first 12 bytes of the same record; the size_t cast keeps the offset from
    // overflowing int.
    static const KitVector& Position(const MV1FrameBase* f, int position) {
        return *reinterpret_cast<const KitVector*>(f->positions + (size_t)position * f->positionStride);
    }
    // Mesh vertices have a size that grows with the texture-coordinate sets, so they are reached
    // by byte offset rather than by array index.
    static const MV1MeshVertex* Vertex(const MV1MeshBase* m, int i) {
        return reinterpret_cast<const MV1MeshVertex*>(reinterpret_cast<const unsigned char*>(m->vertices) +
                                                      (size_t)i * m->vertexSize);
    }
    // Reads straight from the vertices pointer, which is 16-byte aligned for lists the reader
    // allocates itself. The alignment test below goes through MV1TriListVertices instead.
    static const float* ListVertex(const MV1TriListBase* t, int i) {
        return reinterpret_cast<const float*>(static_cast<const unsigned char*>(t->vertices) + (size_t)i * t->vertexSize);
    }
};

// A root with one skinned frame below it: positions with the given weights, two skin bones.
Model SkinnedTriangle(uint16_t type, int maxWeights, const std::vector<std::vector<Weight>>& weights) {
    // Eight bone references alternate between the two skin bones, so any slot from 0 to 7 named by
    // the weights exists on the frame.
    Model m = mv1test::Triangle();
    mv1test::Frame& f = m.frames[0];
    f.maxWeights = (uint16_t)maxWeights;
    f.weights = weights;
    f.boneRefs = {0, 1, 0, 1, 0, 1, 0, 1};
    m.skinBones.resize(2);
    mv1test::TriList& t = m.meshes[0].lists[0];
    t.type = type;
    // Types 1 and 2 carry their own bone list, here slots 0 to 7 in order, so a list position
    // equals its frame slot. Type 3 carries only a maximum number of bones per vertex.
    if (type == 1 || type == 2) t.bones = {0, 1, 2, 3, 4, 5, 6, 7};
    if (type == 3) t.maxBones = 3;
    return m;
}

TEST_F(ModelReaderTest, TriangleReadsIntoLinkedRecords) {
    ModelBase* mb = ReadBase(mv1test::Triangle());
    ASSERT_NE(nullptr, mb);
    EXPECT_EQ(1, mb->frameCount);
    EXPECT_EQ(1, mb->meshCount);
    EXPECT_EQ(1, mb->triListCount);
    EXPECT_EQ(1, mb->materialCount);
    // These header values are taken as stored. polygonTotal stays 5555 although one polygon is
    // found, and that one goes into derivedPolygonTotal, so the two totals must not be confused.
    EXPECT_EQ(0x1234, mb->modelFlags);
    EXPECT_EQ(1, mb->sortMeshesByMaterial);
    EXPECT_EQ(5555, mb->polygonTotal);
    EXPECT_EQ(1, mb->derivedPolygonTotal);
    EXPECT_EQ(3, mb->derivedVertexTotal);
    // A fresh base is referenced by no model yet.
    EXPECT_EQ(0, mb->refCount);
    EXPECT_EQ(std::u16string(u"model"), std::u16string(mb->name));
    EXPECT_EQ(std::u16string(u"test/model.mv1"), std::u16string(mb->fullPath));
    EXPECT_EQ(std::u16string(u"/models/test/"), std::u16string(mb->folder));

    const MV1FrameBase* f = &mb->frames[0];
    EXPECT_STREQ("root", f->name);
    EXPECT_EQ(std::u16string(u"root"), std::u16string(f->wideName));
    // A single frame without a parent is both the first and the last root.
    EXPECT_EQ(f, mb->firstRootFrame);
    EXPECT_EQ(f, mb->lastRootFrame);
    EXPECT_EQ(nullptr, f->parent);
    EXPECT_EQ(&mb->meshes[0], f->firstMesh);
    // A frame's mask words point into the model-wide change tables rather than owning storage of
    // their own.
    EXPECT_EQ(mb->drawChangeTable, f->drawChange.maskWords);
    EXPECT_EQ(mb->matrixChangeTable, f->matrixChange.maskWords);
    EXPECT_EQ(0, f->localMatrixKind);

    const MV1MeshBase* m = &mb->meshes[0];
    EXPECT_EQ(f, m->frame);
    EXPECT_EQ(&mb->materials[0], m->material);
    // The mesh keeps no mask words of its own; its one mask bit, 1 << 1, lives in firstMask.
    EXPECT_EQ(nullptr, m->drawChange.maskWords);
    EXPECT_EQ(1u << 1, m->drawChange.firstMask);
    ASSERT_EQ(1, m->faceCount);
    EXPECT_EQ(0, m->faces[0].vertex[0]);
    EXPECT_EQ(1, m->faces[0].vertex[1]);
    EXPECT_EQ(2, m->faces[0].vertex[2]);

    const MV1TriListBase* t = &mb->triLists[0];
    EXPECT_EQ(m, t->mesh);
    // An unskinned list vertex takes 32 bytes, and the vertex block starts on a 16-byte boundary.
    EXPECT_EQ(32, t->vertexSize);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(t->vertices) % 16);
    // Float 0 is position x and float 3 its w of 1; floats 6 and 7 are checked against the stored
    // triangle.
    const float* v1 = ListVertex(t, 1);
    EXPECT_FLOAT_EQ(1.0f, v1[0]);
    EXPECT_FLOAT_EQ(1.0f, v1[3]);
    EXPECT_FLOAT_EQ(-1.0f, v1[6]);
    EXPECT_FLOAT_EQ(0.0f, v1[7]);
    // Without outline bits every outline factor is 0, so the outline list is empty.
    EXPECT_EQ(0, t->outlineIndexCount);
    // A clean read logs nothing.
    EXPECT_TRUE(log.empty());
}

TEST_F(ModelReaderTest, HeaderTotalsLargerThanTheDataStillRead) {
    mv1test::Built b = Build(mv1test::Triangle());
    // Seven header totals are each raised by 1000. The totals only bound what the data may use, so
    // larger ones are accepted, while the counts placed still come from the records: 3 vertices
    // and 1 face.
    for (uint32_t at : {124u, 140u, 144u, 152u, 156u, 160u, 180u}) b.image.U32(at, b.image.Get32(at) + 1000);
    HandleValue h = Read(b.File());
    ASSERT_GE(h, 0);
    const ModelBase* mb = MV1GetModelBaseRecord(h);
    EXPECT_EQ(3, mb->verticesPlaced[0]);
    EXPECT_EQ(1, mb->meshes[0].faceCount);
}

TEST_F(ModelReaderTest, FileThatIsNotMv1IsRefusedSilently) {
    std::vector<uint8_t> file = Build(mv1test::Triangle()).File();
    // Changing the fourth magic byte turns MV11 into MV12. Such a file is not taken for a damaged
    // model, so, unlike the damage tests, no log line is written.
    file[3] = '2';
    EXPECT_EQ(-1, Read(file));
    EXPECT_EQ(0, LiveBases());
    EXPECT_TRUE(log.empty());
}

TEST_F(ModelReaderTest, QuantisedPositionsSpanTheirRange) {
    Model m = mv1test::Triangle();
    mv1test::Frame& f = m.frames[0];
    f.vertexFlags = 3 | 4;
    // The six header floats give a minimum and a span for each axis, in x, y, z order. As the
    // expectations trace it, a stored value q gives min + span × q / 60000. For x, 30000 gives -2
    // + 4 × 0.5 = 0; for y, 15000 gives 1 + 2 × 0.25 = 1.5.
    const float header[6] = {-2.0f, 4.0f, 1.0f, 2.0f, 0.5f, 1.0f};
    std::memcpy(f.quantHeader, header, sizeof(header));
    f.quantised = {{{0, 0, 0}}, {{60000, 60000, 60000}}, {{30000, 15000, 0}}};
    ModelBase* mb = ReadBase(m);
    ASSERT_NE(nullptr, mb);
    const MV1FrameBase* fr = &mb->frames[0];
    EXPECT_FLOAT_EQ(-2.0f, Position(fr, 0).x);
    EXPECT_FLOAT_EQ(1.0f, Position(fr, 0).y);
    EXPECT_FLOAT_EQ(2.0f, Position(fr, 1).x);
    EXPECT_FLOAT_EQ(3.0f, Position(fr, 1).y);
    EXPECT_FLOAT_EQ(1.5f, Position(fr, 1).z);
    EXPECT_FLOAT_EQ(0.0f, Position(fr, 2).x);
    EXPECT_FLOAT_EQ(1.5f, Position(fr, 2).y);
}

TEST_F(ModelReaderTest, WeightListsEndEarlyAndMakeUpTheirSum) {
    // u8 slots and weights: a single 0.5 stays; 0.25 + 0.5 becomes 0.25 + 0.75; 255 is exactly 1.
    Model m = SkinnedTriangle(0, 3, {{{0, 128}}, {{0, 64}, {1, 128}}, {{1, 255}}});
    ModelBase* mb = ReadBase(m);
    ASSERT_NE(nullptr, mb);
    const MV1FrameBase* f = &mb->frames[0];
    // Three weight slots of 8 bytes follow the 12-byte position.
    EXPECT_EQ(12 + 8 * 3, f->positionStride);
    const MV1PositionWeight* w0 = Weights(f, 0);
    EXPECT_EQ(0, w0[0].boneSlot);
    EXPECT_FLOAT_EQ(128.0f / 255.0f, w0[0].weight);
    // Slot -1 marks where a list shorter than the maximum ends.
    EXPECT_EQ(-1, w0[1].boneSlot);
    const MV1PositionWeight* w1 = Weights(f, 1);
    EXPECT_FLOAT_EQ(64.0f / 255.0f, w1[0].weight);
    // The last weight is made up so the list sums to 1: it becomes 1 - 64/255 = 191/255 instead of
    // the stored 128/255.
    EXPECT_FLOAT_EQ(1.0f - 64.0f / 255.0f, w1[1].weight);
    EXPECT_EQ(-1, w1[2].boneSlot);
    // Compared exactly: 255/255 must give 1.0 with no rounding.
    EXPECT_EQ(1.0f, Weights(f, 2)[0].weight);

    // u16 slots and weights, and a full list without an end marker.
    Model wide = SkinnedTriangle(0, 2, {{{1, 65535}}, {{0, 16384}, {1, 32768}}, {{0, 1}, {1, 2}}});
    // Flags 16 and 32 switch slots and weights to 16 bits, while the low bits 3 keep float normals
    // as in the normal test.
    wide.frames[0].vertexFlags = 3 | 16 | 32;
    mb = ReadBase(wide);
    ASSERT_NE(nullptr, mb);
    f = &mb->frames[0];
    // With 16-bit weights, 65535 is the full weight and again gives exactly 1.
    EXPECT_EQ(1.0f, Weights(f, 0)[0].weight);
    EXPECT_EQ(1, Weights(f, 0)[0].boneSlot);
    // The sum is made up in 16 bits too: 1 - 16384/65535 replaces the stored 32768/65535.
    EXPECT_FLOAT_EQ(1.0f - 16384.0f / 65535.0f, Weights(f, 1)[1].weight);
    // Position 2 fills both of its two slots, so its list ends at the maximum without a -1 marker.
    EXPECT_EQ(1, Weights(f, 2)[1].boneSlot);
}

TEST_F(ModelReaderTest, NormalFormatsScaleToUnitRange) {
    struct Case {
        uint16_t format;
        std::vector<double> raw;
        float expected;
    };
    // Format 1 stores signed bytes over 127, format 2 signed 16-bit values over 32767, and format
    // 3 floats taken as they are. Each raw triple is (v, 0, -v), so x is the expected value and z
    // its negative.
    const Case cases[] = {
        {1, {127, 0, -127, 127, 0, -127, 127, 0, -127}, 1.0f},
        {2, {32767, 0, -32767, 32767, 0, -32767, 32767, 0, -32767}, 1.0f},
        {3, {0.5, 0, -0.5, 0.5, 0, -0.5, 0.5, 0, -0.5}, 0.5f},
    };
    for (const Case& c : cases) {
        Model m = mv1test::Triangle();
        m.frames[0].vertexFlags = c.format;
        m.frames[0].normals = c.raw;
        ModelBase* mb = ReadBase(m);
        ASSERT_NE(nullptr, mb);
        const MV1FrameNormal& n = mb->frames[0].normals[2];
        EXPECT_FLOAT_EQ(c.expected, n.normal.x) << "format " << c.format;
        EXPECT_FLOAT_EQ(-c.expected, n.normal.z) << "format " << c.format;
        // With no tangents in the file, they stay zero.
        EXPECT_EQ(0.0f, n.tangent.x);
    }
    // Nine values per normal carry tangent and binormal.
    Model m = mv1test::Triangle();
    // Flag 64 stores nine values per normal: normal, tangent and binormal. With values 0 to 26,
    // normal 1 holds 9 to 17, so its tangent x is 12 and its binormal z is 17.
    m.frames[0].vertexFlags = 3 | 64;
    m.frames[0].normals.clear();
    for (int i = 0; i < 27; ++i) m.frames[0].normals.push_back(i);
    ModelBase* mb = ReadBase(m);
    ASSERT_NE(nullptr, mb);
    EXPECT_EQ(12.0f, mb->frames[0].normals[1].tangent.x);
    EXPECT_EQ(17.0f, mb->frames[0].normals[1].binormal.z);
}

TEST_F(ModelReaderTest, FramesWithoutNormalsGetFaceNormalsAndTangents) {
    Model m = mv1test::Triangle();
    mv1test::Frame& f = m.frames[0];
    f.vertexFlags = 0;  // no normals in the file
    f.vertexDataFlag = 1;
    f.normals.clear();
    // Four normal records are set aside for the reader to fill, one per position, even though the
    // file stores none.
    f.normalCount = 4;
    // A second, degenerate triangle on its own normal record 3.
    f.positions.push_back({{5, 5, 5}});
    mv1test::Mesh& me = m.meshes[0];
    me.position = {0, 1, 2, 3};
    me.normal = {0, 1, 2, 3};
    me.lists[0].map = {0, 1, 2, 3};
    // The second triangle repeats vertex 3 three times, so its area is zero.
    me.lists[0].indices = {0, 1, 2, 3, 3, 3};
    ModelBase* mb = ReadBase(m);
    ASSERT_NE(nullptr, mb);
    const MV1FrameBase* fr = &mb->frames[0];
    ASSERT_EQ(4, fr->normalCount);
    // Every corner of (1,0,0) - (0,0,0) x (0,1,0) - (0,0,0) gets (0, 0, 1): the winding sets the side.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(0.0f, fr->normals[k].normal.x);
        EXPECT_FLOAT_EQ(0.0f, fr->normals[k].normal.y);
        EXPECT_FLOAT_EQ(1.0f, fr->normals[k].normal.z);
    }
    // The degenerate face has no direction; its corner gets the (-1, -1, -1) marker, normalised.
    const float third = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(-third, fr->normals[3].normal.x, 1e-6);
    EXPECT_NEAR(-third, fr->normals[3].normal.y, 1e-6);
    EXPECT_NEAR(-third, fr->normals[3].normal.z, 1e-6);
    // No texture coordinates: the tangent is (1, 1, 1) normalised.
    EXPECT_NEAR(third, fr->normals[0].tangent.y, 1e-6);
    // The degenerate face is still kept as a face.
    EXPECT_EQ(2, mb->meshes[0].faceCount);
}

TEST_F(ModelReaderTest, MeshVertexFormsAndOutlineBits) {
    Model m = mv1test::Triangle();
    mv1test::Mesh& me = m.meshes[0];
    me.vertexFlags = 1 | (3 << 2) | 16 | 32 | 64;  // u8 positions, u32 normals, packed uv, shared colour, outline
    // With the shared-colour bit set, one diffuse and one specular value stand for all vertices.
    me.diffuse = {0x80ff0000u};
    me.specular = {0x11223344u};
    me.uvSets = 2;
    // Four values per vertex: u and v for each of the two sets.
    me.uv = {0, 1, 0.5f, 0.25f, 1, 0, 0, 0, 0.75f, 1, 1, 1};
    // A stored 1 turns a vertex's outline off: vertex 0 gets factor 1 and vertex 1 gets 0, as
    // checked below.
    me.outline = {0, 1, 0};
    mv1test::TriList& t = me.lists[0];
    t.flags = 2;  // u32 map, u8 indices
    ModelBase* mb = ReadBase(m);
    ASSERT_NE(nullptr, mb);
    const MV1MeshBase* mesh = &mb->meshes[0];
    // 20 bytes of fixed fields plus 8 bytes per set gives 20 + 16 = 36.
    EXPECT_EQ(20 + 8 * 2, mesh->vertexSize);
    const MV1MeshVertex* v1 = Vertex(mesh, 1);
    EXPECT_EQ(1, v1->positionIndex);
    EXPECT_EQ(0x80ff0000u, v1->diffuse);
    EXPECT_EQ(0x11223344u, v1->specular);
    EXPECT_FLOAT_EQ(1.0f, MV1MeshVertexUV(v1)[0]);
    // 0.75 passes through the packed form, so it is compared with a tolerance.
    EXPECT_NEAR(0.75f, MV1MeshVertexUV(Vertex(mesh, 2))[0], 1e-4);
    EXPECT_EQ(1.0f, Vertex(mesh, 0)->outlineFactor);
    EXPECT_EQ(0.0f, v1->outlineFactor);
    // The triangle touches vertex 1, whose outline is off: no outline triangle.
    EXPECT_EQ(0, mb->triLists[0].outlineIndexCount);
}

TEST_F(ModelReaderTest, OutlineListKeepsTrianglesWhoseCornersAllHaveOutlines) {
    Model m = mv1test::Triangle();
    // A fourth position and normal make room for a second triangle (1, 3, 2).
    m.frames[0].positions.push_back({{1, 1, 0}});
    m.frames[0].normalCount = 4;
    m.frames[0].normals.insert(m.frames[0].normals.end(), {0, 0, -1});
    mv1test::Mesh& me = m.meshes[0];
    me.vertexFlags |= 64;
    me.position = {0, 1, 2, 3};
    me.normal = {0, 1, 2, 3};
    // Only vertex 3 has its outline off. Triangle (0, 1, 2) keeps its outline and (1, 3, 2) loses
    // it, which leaves three outline indices: 0, 1, 2.
    me.outline = {0, 0, 0, 1};
    me.lists[0].map = {0, 1, 2, 3};
    me.lists[0].indices = {0, 1, 2, 1, 3, 2};
    ModelBase* mb = ReadBase(m);
    ASSERT_NE(nullptr, mb);
    const MV1TriListBase* t = &mb->triLists[0];
    ASSERT_EQ(3, t->outlineIndexCount);
    EXPECT_EQ(0, t->outlineIndices[0]);
    EXPECT_EQ(2, t->outlineIndices[2]);
    // Outline indices live in the same array, right after the model's six triangle indices.
    EXPECT_EQ(t->indices + 6, t->outlineIndices) << "outline room follows all indices of the model";
}

TEST_F(ModelReaderTest, FourBoneVerticesMapSlotsAndPadWithZero) {
    // Position 0 uses slots 3 and 1 of a frame with at most two weights; position 1 has six.
    Model m = SkinnedTriangle(1, 2, {{{3, 100}, {1, 155}}, {{2, 255}}, {{0, 255}}});
    // The list's bones map list position to frame slot: slot 3 is at position 2 and slot 1 at
    // position 0. Those positions are what the vertex stores as its bone index bytes.
    m.meshes[0].lists[0].bones = {1, 2, 3, 0};
    ModelBase* mb = ReadBase(m);
    ASSERT_NE(nullptr, mb);
    const float* v0 = ListVertex(&mb->triLists[0], 0);
    // From byte 44 on lie the four bone indices, after the four weight floats and the position.
    const unsigned char* slots = reinterpret_cast<const unsigned char*>(v0) + 44;
    EXPECT_FLOAT_EQ(100.0f / 255.0f, v0[0]);
    EXPECT_FLOAT_EQ(155.0f / 255.0f, v0[1]);
    // Only two weights are stored, so weights 2 and 3 and their indices are padded with zero.
    EXPECT_EQ(0.0f, v0[2]);
    EXPECT_EQ(0.0f, v0[3]);
    EXPECT_EQ(2, slots[0]);  // bone slot 3 is the list's third bone
    EXPECT_EQ(0, slots[1]);
    EXPECT_EQ(0, slots[2]);
    EXPECT_FLOAT_EQ(1.0f, v0[7]);  // position w

    // Six weights meet a limit of four per vertex. The fourth keeps 40/255 unchanged, so the two
    // dropped weights are not added into it.
    Model six = SkinnedTriangle(1, 6, {{{0, 40}, {1, 40}, {2, 40}, {3, 40}, {4, 40}, {5, 55}}, {{0, 255}}, {{0, 255}}});
    six.meshes[0].lists[0].bones = {0, 1, 2, 3};
    // Six bone references give the frame slots 0 to 5.
    six.frames[0].boneRefs = {0, 1, 0, 1, 0, 1};
    mb = ReadBase(six);
    ASSERT_NE(nullptr, mb);
    const float* w = ListVertex(&mb->triLists[0], 0);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(w) + 44;
    EXPECT_FLOAT_EQ(40.0f / 255.0f, w[3]);
    EXPECT_EQ(3, s[3]);
}

TEST_F(ModelReaderTest, EightBoneAndFreeBoneLayouts) {
    Model m = SkinnedTriangle(2, 2, {{{5, 255}}, {{6, 100}, {7, 155}}, {{0, 255}}});
    ModelBase* mb = ReadBase(m);
    ASSERT_NE(nullptr, mb);
    const float* v1 = ListVertex(&mb->triLists[0], 1);
    // The eight-bone layout takes 64 bytes per vertex.
    EXPECT_EQ(64, mb->triLists[0].vertexSize);
    EXPECT_FLOAT_EQ(100.0f / 255.0f, v1[0]);
    EXPECT_EQ(7, reinterpret_cast<const unsigned char*>(v1)[45]);  // slot 1 of 0..3 at byte 44
    EXPECT_FLOAT_EQ(1.0f, v1[12]);                                  // position x at byte 48

    // Free bone count: pairs as stored, stopping at the frame's two weights, the rest (-1, 0).
    Model free = SkinnedTriangle(3, 2, {{{4, 100}, {5, 155}}, {{2, 255}}, {{0, 255}}});
    mb = ReadBase(free);
    ASSERT_NE(nullptr, mb);
    const MV1TriListBase* t = &mb->triLists[0];
    // Type 3 takes its per-vertex bone count from the list (3), not from the frame (2).
    EXPECT_EQ(3, t->maxBonesPerVertex);
    EXPECT_EQ(64, t->vertexSize);  // 32 + 8 x 3 rounded to 16
    const MV1PositionWeight* pairs =
        reinterpret_cast<const MV1PositionWeight*>(static_cast<const unsigned char*>(t->vertices) + 32);
    EXPECT_EQ(4, pairs[0].boneSlot);
    EXPECT_EQ(5, pairs[1].boneSlot);
    EXPECT_EQ(-1, pairs[2].boneSlot);
    EXPECT_EQ(0.0f, pairs[2].weight);
}

TEST_F(ModelReaderTest, ListVerticesAreWrittenWhereTheirReadersLookForThem) {
    // A vertex array of its own whose block starts off a 16-byte boundary, as an allocator may
    // hand it out: the records start at the next boundary, for the writer as for every reader.
    ModelBase* mb = ReadBase(SkinnedTriangle(1, 2, {{{0, 255}}, {{1, 100}, {0, 155}}, {{1, 255}}}));
    ASSERT_NE(nullptr, mb);
    MV1TriListBase* list = &mb->triLists[0];
    // The records' total size, count × size, before any realignment.
    const size_t bytes = (size_t)list->vertexCount * list->vertexSize;
    // A copy of the records as the reader wrote them, used as the reference for what the rewrite
    // must produce.
    const std::vector<unsigned char> expected(MV1TriListVertices(list), MV1TriListVertices(list) + bytes);
    void* const kept = list->vertices;
    // 32 spare bytes cover the worst case: the start below is moved by up to 15 bytes, and the
    // records then begin up to 12 bytes later, at the next 16-byte boundary.
    unsigned char* block = static_cast<unsigned char*>(KIT_ALLOC_ZEROED(bytes + 32));
    ASSERT_NE(nullptr, block);
    // Adding (20 - low bits) % 16 puts the pointer 4 bytes past a boundary: low bits 0 give +4,
    // low bits 8 give +12, and low bits 4 give +0.
    list->vertices = block + (20 - (reinterpret_cast<uintptr_t>(block) & 15)) % 16;  // 4 past a boundary

    // Rewriting into the misaligned block must place the records where MV1TriListVertices reads
    // them.
    EXPECT_EQ(0, MV1SetupTriangleListVertices(list));
    EXPECT_EQ(0, std::memcmp(expected.data(), MV1TriListVertices(list), bytes));
    // The list's own block is put back before the test block is freed, so the model's clean-up
    // sees the pointer it allocated.
    list->vertices = kept;
    kit_free(block);
}

TEST_F(ModelReaderTest, MaterialsWithAndWithoutToonRecords) {
    Model m = mv1test::Triangle();
    // A second texture, named "second" and with no image file, which the toon layer uses and the
    // end of the test checks.
    m.textures.resize(2);
    m.textures[1].name = "second";
    mv1test::Material toon;
    toon.name = "toon";
    toon.toon = true;
    // The toon record's sphere fields make texture 1 the sphere map, with blend 1.
    toon.toonRecord.sphere = 1;
    toon.toonRecord.sphereBlend = 1;
    toon.toonRecord.sphereTexture = 1;
    toon.diffuseLayers = {{1, 2}};
    toon.normalLayers = {{0, 0}, {1, 3}};
    // Alpha test: enabled, compare function 5, reference 128.
    toon.alphaTest[0] = 1;
    toon.alphaTest[1] = 5;
    toon.alphaTest[2] = 128;
    m.materials.push_back(toon);
    mv1test::Material badTest;
    badTest.alphaTest[0] = 1;
    badTest.alphaTest[1] = 9;  // no such compare function: no alpha test
    m.materials.push_back(badTest);
    ModelBase* mb = ReadBase(m);
    ASSERT_NE(nullptr, mb);

    const MV1MaterialBase* plain = &mb->materials[0];
    // Without a toon record the material is type 0 and the gradient and sphere fields take
    // defaults: no texture (-1), blends 2, 1 and 2, and an outline alpha of 1.
    EXPECT_EQ(0, plain->type);
    EXPECT_EQ(-1, plain->diffuseGradTexture);
    EXPECT_EQ(2, plain->diffuseGradBlend);
    EXPECT_EQ(1, plain->specularGradBlend);
    EXPECT_EQ(-1, plain->sphereMapTexture);
    EXPECT_EQ(2, plain->sphereMapBlend);
    EXPECT_EQ(1.0f, plain->outlineColor[3]);

    const MV1MaterialBase* t = &mb->materials[1];
    EXPECT_STREQ("toon", t->name);
    EXPECT_EQ(1, t->type);
    EXPECT_EQ(-2, t->specularGradTexture);
    EXPECT_FLOAT_EQ(0.5f, t->outlineWidth);
    EXPECT_FLOAT_EQ(1.5f, t->outlineMinWidth);
    EXPECT_FLOAT_EQ(0.2f, t->outlineColor[1]);
    EXPECT_EQ(1, t->sphereMapTexture);
    EXPECT_EQ(1, t->sphereMapBlend);
    ASSERT_EQ(1, t->diffuseLayerCount);
    EXPECT_EQ(1, t->diffuseLayers[0].texture);
    EXPECT_EQ(2, t->diffuseLayers[0].blend);
    EXPECT_EQ(2, t->normalLayerCount);
    EXPECT_EQ(3, t->normalLayers[1].blend);
    EXPECT_EQ(1, t->alphaTestEnable);
    EXPECT_EQ(5, t->alphaTestFunction);
    // Compare function 9 is not a known one, so the alpha test stays off.
    EXPECT_EQ(0, mb->materials[2].alphaTestEnable);

    // A texture that names no image draws white.
    const MV1TextureBase* tex = &mb->textures[1];
    EXPECT_STREQ("second", tex->name);
    // A handle is still made for the image-less texture, from a built-in colour of width 8.
    EXPECT_GT(tex->graphHandle, 0);
    EXPECT_EQ(1, tex->builtinColorUsed);
    EXPECT_EQ(8, tex->width);
}

TEST_F(ModelReaderTest, TexturesKeepTheirNamesAndSamplerFields) {
    Model m = mv1test::Triangle();
    mv1test::Texture t;
    t.name = "skin";
    t.color = "tex/skin.png";
    t.alpha = "tex/skin_a.png";
    t.bump = 1;
    t.bumpScale = 2.5f;
    t.addressU = 3;
    t.filter = 1;
    // Option 1 sets imageOption1. The scale fields are read only when option 4 is set, so scaleV
    // 0.5 is kept here.
    t.options = 1 | 4;
    t.scaleU = 2.0f;
    t.scaleV = 0.5f;
    m.textures.push_back(t);
    mv1test::Texture plain;
    // Option 2 sets imageOption2.
    plain.options = 2;
    plain.scaleU = 9.0f;  // ignored without option bit 2
    m.textures.push_back(plain);
    ModelBase* mb = ReadBase(m);
    ASSERT_NE(nullptr, mb);
    const MV1TextureBase* a = &mb->textures[0];
    EXPECT_EQ(std::u16string(u"tex/skin.png"), std::u16string(a->wideColorFileName));
    EXPECT_STREQ("tex/skin_a.png", a->alphaFileName);
    EXPECT_EQ(1, a->bumpMap);
    EXPECT_FLOAT_EQ(2.5f, a->bumpScale);
    EXPECT_EQ(3, a->addressU);
    EXPECT_EQ(1, a->filterMode);
    EXPECT_EQ(1, a->imageOption1);
    EXPECT_EQ(0, a->imageOption2);
    EXPECT_FLOAT_EQ(0.5f, a->scaleV);
    const MV1TextureBase* b = &mb->textures[1];
    // Names absent from the file stay null in both narrow and wide form.
    EXPECT_EQ(nullptr, b->colorFileName);
    EXPECT_EQ(nullptr, b->wideAlphaFileName);
    EXPECT_EQ(1, b->imageOption2);
    EXPECT_EQ(1.0f, b->scaleU);
}

TEST_F(ModelReaderTest, SkinBonesAndTheBoneUsersBuiltFromTheFrames) {
    Model m = mv1test::Triangle();
    mv1test::Frame child;
    child.name = "child";
    child.parent = 0;
    // Bone references run in frame order: the root's one, then the child's two, three in all.
    child.boneRefs = {1, 0};
    m.frames[0].boneRefs = {1};
    m.frames.push_back(child);
    m.skinBones.resize(2);
    // Flat matrix index 3 lands in offsetMatrix.m[0][3], that is row 0, column 3.
    m.skinBones[1].matrix[3] = 7.0f;
    m.skinBones[1].pureTranslation = 1;
    ModelBase* mb = ReadBase(m);
    ASSERT_NE(nullptr, mb);
    EXPECT_EQ(3, mb->boneRefCount);
    EXPECT_EQ(&mb->skinBones[1], mb->frames[1].boneRefs[0]);
    EXPECT_EQ(&mb->skinBones[0], mb->frames[1].boneRefs[1]);
    EXPECT_EQ(7.0f, mb->skinBones[1].offsetMatrix.m[0][3]);
    EXPECT_EQ(1, mb->skinBones[1].pureTranslation);
    const MV1SkinBone* b1 = &mb->skinBones[1];
    // Each skin bone lists its users as frame and slot. Bone 1 is slot 0 of frame 0 and slot 0 of
    // frame 1; bone 0 is slot 1 of frame 1.
    ASSERT_EQ(2, b1->userCount);
    EXPECT_EQ(0, b1->firstUser[0].frameIndex);
    EXPECT_EQ(0, b1->firstUser[0].slotIndex);
    EXPECT_EQ(1, b1->firstUser[1].frameIndex);
    EXPECT_EQ(0, b1->firstUser[1].slotIndex);
    ASSERT_EQ(1, mb->skinBones[0].userCount);
    EXPECT_EQ(1, mb->skinBones[0].firstUser[0].slotIndex);
    EXPECT_EQ(&mb->frames[1], mb->frames[0].firstChild);
    EXPECT_EQ(&mb->frames[0], mb->frames[1].parent);
}

TEST_F(ModelReaderTest, Cp932AndUtf8TablesGiveTheSameWideNames) {
    Model m = mv1test::Triangle();
    m.frames[0].name = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";   // テスト
    m.materials[0].name = "\xE8\xA1\xA8";                        // 表: trail byte 0x5C
    // Both table encodings must give the same wide names and the same code page 932 narrow names.
    for (bool utf8 : {true, false}) {
        m.utf8 = utf8;
        ModelBase* mb = ReadBase(m);
        ASSERT_NE(nullptr, mb);
        EXPECT_EQ(std::u16string(u"\u30c6\u30b9\u30c8"), std::u16string(mb->frames[0].wideName)) << utf8;
        EXPECT_EQ(std::u16string(u"\u8868"), std::u16string(mb->materials[0].wideName)) << utf8;
        EXPECT_STREQ("\x95\x5C", mb->materials[0].name) << "narrow names are code page 932";
    }
}

TEST_F(ModelReaderTest, NamesThatAreNotValidTextAreReplacedAndTheModelKept) {
    struct Case {
        bool utf8;
        const char* name;
        std::u16string wide;
    };
    const Case cases[] = {
        {false, "a\x85\x40" "b", u"a\uFFFDb"},      // a lead and trail byte that name no character
        {false, "x\x83", u"x\uFFFD"},               // a lead byte at the end
        {true, "a\xE3\x83" "b", u"a\uFFFDb"},       // a sequence cut short
        {true, "\xFF" "z", u"\uFFFDz"},             // a byte that starts nothing
        {true, "\xC0\xAF", u"\uFFFD\uFFFD"},        // an overlong form
        {true, "\xE3\x83\x86\x80", u"\u30c6\uFFFD"},  // a stray continuation byte after a good one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        Model m = mv1test::Triangle();
        m.utf8 = c.utf8;
        m.frames[0].name = c.name;
        m.materials[0].name = std::string(c.name) + ".";  // a second bad name: still one log line
        ModelBase* mb = ReadBase(m);
        ASSERT_NE(nullptr, mb);
        EXPECT_EQ(c.wide, std::u16string(mb->frames[0].wideName));
        EXPECT_EQ(c.wide + u".", std::u16string(mb->materials[0].wideName));
        // A code page 932 table keeps its own bytes as the narrow names.
        if (!c.utf8) {
            EXPECT_STREQ(c.name, mb->frames[0].name);
        }
        ASSERT_EQ(1u, log.size());
        // The two bad names produce one line, compared up to its first newline.
        EXPECT_EQ("MV1 LoadModel : a name is not valid text, replaced : test/model.mv1", log[0].substr(0, log[0].find('\n')));
    }
}

TEST_F(ModelReaderTest, SharedNamesAreConvertedOnce) {
    // Every record names the same string: the areas sized from the table still hold them all.
    Model m = mv1test::Triangle();
    m.frames[0].name = "same";
    m.materials[0].name = "same";
    m.lights.push_back({"same"});
    m.frames[0].light = 0;
    ModelBase* mb = ReadBase(m);
    ASSERT_NE(nullptr, mb);
    // Equal pointers: the shared string is converted once, and both records point to that one
    // copy.
    EXPECT_EQ(mb->frames[0].wideName, mb->materials[0].wideName);
    EXPECT_EQ(&mb->lights[0], mb->frames[0].light);
    EXPECT_EQ(100u, mb->lights[0].values[0]);
}

// Key-data bytes.
mv1test::KeySet Keys(uint8_t type, uint8_t target, uint16_t flags, std::initializer_list<int> bytes,
                     uint32_t expanded) {
    // Builds a key set from raw key-data bytes. expanded is the byte size the keys take once
    // expanded to floats, and the keyDataUsed check below adds these up.
    mv1test::KeySet k;
    k.type = type;
    k.target = target;
    k.flags = flags;
    for (int b : bytes) k.data.push_back((uint8_t)b);
    k.expandedBytes = expanded;
    return k;
}

TEST_F(ModelReaderTest, KeyDataFormsExpandToFloats) {
    Model m = mv1test::Triangle();
    // 0: one vector key (flag 1) of three floats 1, 2, 3.
    m.keySets.push_back(Keys(1, 1, 1, {0, 0, 0x80, 0x3f, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40}, 12));
    // 1: u8 count 2, fixed step from 0 (flag 32) with a u16 step 5 (flag 64), one float each.
    m.keySets.push_back(Keys(5, 3, 2 | 8 | 32 | 64, {2, 5, 0, 0, 0, 0x80, 0x3f, 0, 0, 0, 0x40}, 8));
    // 2: u16 count 3, packed times base 0 scale 20, values 0, 1, 2; float values.
    m.keySets.push_back(Keys(5, 3, 4 | 128, {3, 0, 0x80, 0x12, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                             12 + 12));
    // 3: packed signed angles (flag 512, no header): 0 gives -pi, 65535 gives +pi.
    m.keySets.push_back(Keys(1, 2, 1 | 256 | 512, {0, 0, 0xff, 0xff, 0, 0}, 12));
    // 4: packed unsigned angles (flag 1024).
    m.keySets.push_back(Keys(1, 2, 1 | 256 | 1024, {0, 0, 0xff, 0xff, 0, 0}, 12));
    // 5: a packed matrix reads no values and so has no keys.
    m.keySets.push_back(Keys(2, 0, 1 | 256, {0x80, 0x10}, 0));
    // 6: a shape weight key (target 18) with its shape index.
    m.keySets.push_back(Keys(5, 18, 1, {7, 0, 0, 0, 0x80, 0x3f}, 4));
    mv1test::AnimSet a;
    a.name = "walk";
    a.totalTime = 40.0f;
    a.flags = 1 | 4;
    a.tracks = {{0, 0, 7}};
    m.animSets.push_back(a);
    ModelBase* mb = ReadBase(m);
    ASSERT_NE(nullptr, mb);

    const MV1KeySet* k = mb->keySets;
    // A single key gets step 1 from start 0 and no time table.
    EXPECT_EQ(1, k[0].keyCount);
    EXPECT_EQ(1.0f, k[0].stepTime);
    EXPECT_EQ(0.0f, k[0].startTime);
    EXPECT_EQ(0, k[0].explicitTimes);
    EXPECT_EQ(3.0f, k[0].values[2]);

    EXPECT_EQ(2, k[1].keyCount);
    EXPECT_EQ(0.0f, k[1].startTime);
    // The fixed 16-bit step, 5, spaces the two keys.
    EXPECT_EQ(5.0f, k[1].stepTime);
    EXPECT_EQ(2.0f, k[1].values[1]);

    ASSERT_EQ(3, k[2].keyCount);
    ASSERT_EQ(1, k[2].explicitTimes);
    // Packed times are base + stored value × scale, so 0, 1 and 2 give 0, 20 and 40.
    EXPECT_EQ(0.0f, k[2].times[0]);
    EXPECT_EQ(20.0f, k[2].times[1]);
    EXPECT_EQ(40.0f, k[2].times[2]);

    // Signed angles map 0 to 65535 onto -pi to +pi; unsigned angles map them onto 0 to 2 pi.
    EXPECT_FLOAT_EQ(-3.1415927f, k[3].values[0]);
    EXPECT_FLOAT_EQ(3.1415927f, k[3].values[1]);
    EXPECT_FLOAT_EQ(0.0f, k[4].values[0]);
    EXPECT_FLOAT_EQ(6.2831855f, k[4].values[1]);

    // A packed matrix gives no keys and adds no bytes.
    EXPECT_EQ(0, k[5].keyCount);
    EXPECT_EQ(7, k[6].shapeIndex);
    EXPECT_EQ(1.0f, k[6].values[0]);
    // The key data used is the sum of the expanded sizes: 12 + 8 + 24 + 12 + 12 + 0 + 4 = 72
    // bytes. Set 2 takes 24 as 12 bytes of times and 12 of values.
    EXPECT_EQ(mb->keyDataUsed, 12 + 8 + 24 + 12 + 12 + 4);

    const MV1AnimSetBase* set = &mb->animSets[0];
    EXPECT_STREQ("walk", set->name);
    EXPECT_EQ(40.0f, set->totalTime);
    // Set flags 1 and 4 turn on additive and flag2.
    EXPECT_EQ(1, set->additive);
    EXPECT_EQ(0, set->matrixEvaluation);
    EXPECT_EQ(1, set->flag2);
    ASSERT_EQ(1, set->trackCount);
    const MV1AnimTrack* t = set->firstTrack;
    EXPECT_EQ(set, t->animSet);
    EXPECT_EQ(&mb->frames[0], t->frame);
    EXPECT_EQ(7, t->keySetCount);
    // The track covers all seven key sets, starting from the first.
    EXPECT_EQ(mb->keySets, t->firstKeySet);
    EXPECT_EQ(11, t->reserved12);
    EXPECT_EQ(t, mb->trackTable[0]);
}

TEST_F(ModelReaderTest, IgnoringScalingDropsScaleKeysAndFrameScales) {
    Model m = mv1test::Triangle();
    m.frames[0].scale[0] = 2.0f;
    m.keySets.push_back(mv1test::FloatKeys(1, 5, {0, 1}, {1, 1, 1, 2, 2, 2}));
    m.keySets.push_back(mv1test::FloatKeys(1, 4, {0, 1}, {1, 1, 1, 2, 2, 2}));
    // With ignoreScaling on, key set 0 (target 5) loses its keys and frame 0's scale of 2 becomes
    // 1, while key set 1 (target 4) keeps both of its keys.
    MV1GlobalLoadSettings.ignoreScaling = 1;
    ModelBase* mb = ReadBase(m);
    ASSERT_NE(nullptr, mb);
    EXPECT_EQ(1.0f, mb->frames[0].scale.x);
    EXPECT_EQ(0, mb->keySets[0].keyCount);
    EXPECT_EQ(2, mb->keySets[1].keyCount);
}

Model ModelWithShapesAndPhysics() {
    Model m = mv1test::Triangle();
    m.meshes[0].hasShapes = 1;
    mv1test::ShapeFrame sf;
    sf.name = "smile";
    mv1test::Shape sh;
    // The shape vertices name mesh vertices 2 and 0, each with its own offsets.
    sh.vertices = {{2, {0.5f, 0, 0}, {0, 0, 1}}, {0, {0, -0.5f, 0}, {0, 0, 0}}};
    sf.shapes.push_back(sh);
    m.shapeFrames.push_back(sf);
    m.physics = true;
    m.gravity = -4.0f;
    m.bodies.resize(2);
    m.bodies[1].name = "tail";
    m.bodies[1].shapeType = 2;
    m.joints.push_back({"hinge", 0, 1});
    return m;
}

TEST_F(ModelReaderTest, ShapesAndPhysicsSections) {
    ModelBase* mb = ReadBase(ModelWithShapesAndPhysics());
    ASSERT_NE(nullptr, mb);
    ASSERT_EQ(1, mb->shapeFrameCount);
    ASSERT_EQ(1, mb->shapeCount);
    EXPECT_STREQ("smile", mb->shapeFrames[0].name);
    EXPECT_EQ(&mb->frames[0], mb->shapeFrames[0].frame);
    EXPECT_EQ(&mb->shapes[0], mb->shapeFrames[0].firstShape);
    EXPECT_EQ(1, mb->frames[0].shapeCount);
    EXPECT_EQ(&mb->shapeFrames[0], mb->frames[0].firstShapeFrame);
    const MV1ShapeBase* s = &mb->shapes[0];
    EXPECT_EQ(&mb->meshes[0], s->mesh);
    ASSERT_EQ(2, s->vertexCount);
    EXPECT_EQ(2, s->vertices[0].meshVertex);
    EXPECT_EQ(0.5f, s->vertices[0].position.x);
    EXPECT_EQ(1.0f, s->vertices[0].normal.z);
    EXPECT_EQ(-0.5f, s->vertices[1].position.y);
    // Two shape vertices are placed, and the totals count the mesh's three vertices and its list's
    // three.
    EXPECT_EQ(2, mb->shapeVerticesPlaced);
    EXPECT_EQ(3, mb->shapeMeshVertexTotal);
    EXPECT_EQ(3, mb->shapeTriListVertexTotal[0]);
    EXPECT_EQ(40, mb->shapeFileValues[0]);
    EXPECT_EQ(60, mb->shapeFileValues[4]);

    EXPECT_EQ(-4.0f, mb->gravity);
    ASSERT_EQ(2, mb->rigidBodyCount);
    EXPECT_STREQ("tail", mb->rigidBodies[1].name);
    EXPECT_EQ(2, mb->rigidBodies[1].shapeType);
    EXPECT_EQ(&mb->frames[0], mb->rigidBodies[1].frame);
    EXPECT_FLOAT_EQ(0.75f, mb->rigidBodies[0].size[2]);
    EXPECT_FLOAT_EQ(1.0f, mb->rigidBodies[0].position[0]);
    EXPECT_EQ(77, mb->rigidBodies[0].reserved);
    ASSERT_EQ(1, mb->jointCount);
    EXPECT_EQ(&mb->rigidBodies[0], mb->joints[0].bodyA);
    EXPECT_EQ(&mb->rigidBodies[1], mb->joints[0].bodyB);
    EXPECT_EQ(23.0f, mb->joints[0].angularSpring[2]);
}

TEST_F(ModelReaderTest, PhysicsModeOneSkipsThePhysicsSection) {
    // Physics mode 1 reads no bodies, no joints and no gravity.
    MV1GlobalLoadSettings.physicsMode = 1;
    ModelBase* mb = ReadBase(ModelWithShapesAndPhysics());
    ASSERT_NE(nullptr, mb);
    EXPECT_EQ(0, mb->rigidBodyCount);
    EXPECT_EQ(nullptr, mb->rigidBodies);
    EXPECT_EQ(0, mb->jointCount);
    EXPECT_EQ(0.0f, mb->gravity);
}

TEST_F(ModelReaderTest, ModelWithoutOptionalSectionsHasNoRecords) {
    // The triangle holds no animation, shape or physics sections, and their pointers stay null
    // rather than pointing at empty blocks.
    ModelBase* mb = ReadBase(mv1test::Triangle());
    ASSERT_NE(nullptr, mb);
    EXPECT_EQ(0, mb->animSetCount);
    EXPECT_EQ(nullptr, mb->animSets);
    EXPECT_EQ(0, mb->shapeFrameCount);
    EXPECT_EQ(nullptr, mb->shapeVertices);
    EXPECT_EQ(0, mb->rigidBodyCount);
    EXPECT_EQ(nullptr, mb->joints);
    EXPECT_EQ(nullptr, mb->keyData);
}

TEST_F(ModelReaderTest, FrameLocalMatrixKinds) {
    Model m = mv1test::Triangle();
    auto add = [&](const char* name) {
        mv1test::Frame f;
        f.name = name;
        f.parent = 0;
        m.frames.push_back(f);
        return &m.frames.back();
    };
    // 1.00000012f is one float step above 1. The scale still counts as one, so frame 1 keeps kind
    // 0 and scaleNotOne 0.
    add("almost one")->scale[2] = 1.00000012f;
    // A rotation of -0.0 counts as zero.
    add("negative zero")->rotation[0] = -0.0f;
    mv1test::Frame* moved = add("moved");
    // A translation alone gives kind 1, with y in localMatrix.m[1][3]; the near-one scale does not
    // raise the kind to 2.
    moved->translation[1] = 2.0f;
    moved->scale[0] = 1.00000012f;
    mv1test::Frame* both = add("pre and post");
    // Flags 4 and 8 bring in pre- and post-rotation, which give kind 2.
    both->flags = 1 | 4 | 8;
    both->preRotation[0] = 0.25f;
    both->postRotation[2] = 0.5f;
    // A real scale gives kind 2, sets scaleNotOne and lands on the matrix diagonal.
    add("scaled")->scale[1] = 2.0f;
    ModelBase* mb = ReadBase(m);
    ASSERT_NE(nullptr, mb);
    EXPECT_EQ(0, mb->frames[1].localMatrixKind);
    EXPECT_EQ(0, mb->frames[1].scaleNotOne);
    EXPECT_EQ(0, mb->frames[2].localMatrixKind);
    EXPECT_EQ(1, mb->frames[3].localMatrixKind);
    EXPECT_EQ(2.0f, mb->frames[3].localMatrix.m[1][3]);
    EXPECT_EQ(2, mb->frames[4].localMatrixKind);
    EXPECT_EQ(0.25f, mb->frames[4].preRotation.x);
    EXPECT_EQ(0.5f, mb->frames[4].postRotation.z);
    EXPECT_EQ(2, mb->frames[5].localMatrixKind);
    EXPECT_EQ(1, mb->frames[5].scaleNotOne);
    EXPECT_FLOAT_EQ(2.0f, mb->frames[5].localMatrix.m[1][1]);
}

TEST_F(ModelReaderTest, MeshTransparencyNeedsFullAlphaBlendAndOpaqueColours) {
    struct Case {
        int blendMode, blendParam;
        float alpha;
        int layerTexture;  // -1 none
        int expected;
    };
    // Only blend mode 1 with parameter 255, a diffuse alpha of 1 and no semi-transparent layer
    // texture leaves the mesh non-transparent. Changing any one of these sets maySemiTransparent.
    const Case cases[] = {
        {1, 255, 1.0f, -1, 0},
        {1, 254, 1.0f, -1, 1},
        {0, 255, 1.0f, -1, 1},
        {1, 255, 0.5f, -1, 1},
        {1, 255, 1.0f, 0, 0},  // the texture is not semi-transparent (no image is loaded)
    };
    for (const Case& c : cases) {
        Model m = mv1test::Triangle();
        m.materials[0].blendMode = c.blendMode;
        m.materials[0].blendParam = c.blendParam;
        m.materials[0].diffuse[3] = c.alpha;
        if (c.layerTexture >= 0) {
            m.textures.resize(1);
            m.materials[0].diffuseLayers = {{c.layerTexture, 0}};
        }
        ModelBase* mb = ReadBase(m);
        ASSERT_NE(nullptr, mb);
        EXPECT_EQ(c.expected, mb->meshes[0].maySemiTransparent) << c.blendMode << " " << c.blendParam << " " << c.alpha;
    }
}

TEST_F(ModelReaderTest, PackDrawNeedsShadersAndNoFreeBoneLists) {
    // Pack drawing is only a request: with no shaders the base does not take it up.
    MV1GlobalLoadSettings.packDrawRequest = 1;
    ModelBase* mb = ReadBase(mv1test::Triangle());
    ASSERT_NE(nullptr, mb);
    EXPECT_EQ(0, mb->packDraw) << "no shaders";

    // With shaders the triangle packs, and the limits follow its 3 vertices, 3 indices and 1
    // matrix.
    kit_shaders_available = 1;
    mb = ReadBase(mv1test::Triangle());
    ASSERT_NE(nullptr, mb);
    EXPECT_EQ(1, mb->packDraw);
    EXPECT_EQ(1, mb->packDrawMatricesPerInstance);
    EXPECT_EQ(3, mb->packDrawMaxVertices);
    EXPECT_EQ(3, mb->packDrawMinIndices);
    EXPECT_EQ(1, mb->packDrawMaxMatrices);

    // A free-bone-count list (type 3) turns pack drawing off, even with shaders.
    mb = ReadBase(SkinnedTriangle(3, 1, {{{0, 255}}, {{0, 255}}, {{0, 255}}}));
    ASSERT_NE(nullptr, mb);
    EXPECT_EQ(0, mb->packDraw) << "free-bone-count lists";
}

}  // namespace
