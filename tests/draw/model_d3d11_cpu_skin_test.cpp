// Direct3D 11 processor skinning of free-bone-count lists and the shape update, drawn under Wine:
// a free-bone-count capsule against its four-bone copy skinned by the device's shader and against
// skin matrices applied here, and morph weights against models built with the morphed geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/ModelAnim.h"
#include "model/ModelInstance.h"
#include "platform/core/kit_handle.h"
#include "tests/draw/draw_fixture.h"
#include "tools/mv1writer/Mv1WriterBuild.h"

namespace {

// The same capsule with its four-bone lists turned into free-bone-count lists of four pairs.
Mv1WriterModel FreeBoneCapsule() {
    Mv1WriterModel m = SkinnedCapsuleModel(4, 4);
    for (Mv1WriterTriList& l : m.triLists) {
        if (l.vertexType != MV1W_VERTEX_4_BONES) continue;
        l.vertexType = MV1W_VERTEX_FREE_BONES;
        l.maxBonesPerVertex = 4;
        l.boneSlots.clear();
    }
    return m;
}

const MV1TriListBase* FreeList(HandleValue h) {
    const Model* model = MV1GetModelRecord(h);
    if (!model) return nullptr;
    for (int i = 0; i < model->base->triListCount; ++i)
        if (model->base->triLists[i].vertexType == MV1_VERTEX_TYPE_SKIN_FREE) return &model->base->triLists[i];
    return nullptr;
}

// Every processor-skinned position of the list against the frame position's own weights applied
// to the instance's skin matrices here: the largest distance.
float LargestSkinError(HandleValue h, const MV1TriListBase* list) {
    const Model* model = MV1GetModelRecord(h);
    const MV1MeshBase* mesh = list->mesh;
    const MV1FrameBase* fb = mesh->frame;
    const MV1Frame* frame = &model->frames[fb - model->base->frames];
    float worst = 0;
    for (int i = 0; i < list->vertexCount; ++i) {
        const MV1MeshVertex* mv = reinterpret_cast<const MV1MeshVertex*>(
            reinterpret_cast<const unsigned char*>(mesh->vertices) + (size_t)list->vertexMap[i] * mesh->vertexSize);
        const unsigned char* record = fb->positions + (size_t)mv->positionIndex * fb->positionStride;
        const float* p = reinterpret_cast<const float*>(record);
        const MV1PositionWeight* w = reinterpret_cast<const MV1PositionWeight*>(record + 12);
        double q[3] = {0, 0, 0};
        for (int k = 0; k < fb->maxWeights && w[k].boneSlot != -1; ++k) {
            const MV1Matrix3x4F& b = frame->skinBoneMatrices[w[k].boneSlot]->f;
            for (int r = 0; r < 3; ++r) q[r] += w[k].weight * (b.m[r][0] * p[0] + b.m[r][1] * p[1] + b.m[r][2] * p[2] + b.m[r][3]);
        }
        const float* got = reinterpret_cast<const float*>(static_cast<const unsigned char*>(list->backEnd.cpuVertices) +
                                                          (size_t)i * list->backEnd.cpuVertexSize);
        const float d = (float)std::sqrt((got[0] - q[0]) * (got[0] - q[0]) + (got[1] - q[1]) * (got[1] - q[1]) +
                                         (got[2] - q[2]) * (got[2] - q[2]));
        if (d > worst) worst = d;
    }
    return worst;
}

TEST_F(ModelDrawTest, FreeBoneCountCapsuleDrawsAsItsFourBoneCopy) {
    const HandleValue four = Load(SkinnedCapsuleModel(4, 4), "four_bones.mv1");
    const HandleValue free = Load(FreeBoneCapsule(), "free_bones.mv1");
    ASSERT_GE(four, 0);
    ASSERT_GE(free, 0);
    const MV1TriListBase* list = FreeList(free);
    ASSERT_NE(nullptr, list) << "the copy has a free-bone-count list";
    ASSERT_EQ(nullptr, FreeList(four));
    int slots[2];
    for (int i = 0; i < 2; ++i) {
        slots[i] = MV1BindAnimSet(i == 0 ? four : free, 0, -1, 0);
        ASSERT_GE(slots[i], 0);
    }
    for (float time : {10.0f, 4.0f}) {
        SCOPED_TRACE(time);
        for (int i = 0; i < 2; ++i) {
            const HandleValue h = i == 0 ? four : free;
            ASSERT_EQ(0, MV1SeekAnimSlot(h, slots[i], time));
            PlaceModel(h, 320, 90, 0, 0.3f, 0.5f, 0.0f);
        }
        const DrawFrame shader = Draw({four});
        const DrawFrame processor = Draw({free});
        ASSERT_GT(CoveredPixels(processor), 2000);
        // The pose of this frame, not of the first one drawn.
        EXPECT_LT(LargestSkinError(free, list), 1e-3f);
        EXPECT_GT(ExpectMatchesReference(processor, {free}, 3, 1), 500);
        EXPECT_LE(DifferingPixels(shader, processor, 2), 12) << "against the shader-skinned copy";
    }
    for (const std::string& line : log_) ADD_FAILURE() << "log: " << line;
}

// Two instances of one base share the list's slice of the shared buffer: each is skinned again
// for its own mesh draw, so both poses show in one frame.
TEST_F(ModelDrawTest, TwoInstancesOfAFreeBoneCountListShowTheirOwnPoses) {
    const HandleValue a = Load(FreeBoneCapsule(), "free_a.mv1");
    ASSERT_GE(a, 0);
    const HandleValue b = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
    ASSERT_GE(b, 0);
    ASSERT_EQ(0, MV1MakeModel(b, MV1GetModelRecord(a)->base->header.handle, 0));
    const int slot = MV1BindAnimSet(b, 0, -1, 0);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(0, MV1SeekAnimSlot(b, slot, 10));
    PlaceModel(a, 200, 90, 0, 0.3f, 0.5f, 0.0f);
    PlaceModel(b, 440, 90, 0, 0.3f, 0.5f, 0.0f);
    const DrawFrame frame = Draw({a, b});
    EXPECT_GT(ExpectMatchesReference(frame, {a, b}, 3, 1), 800);
    kit_delete_handle(b);
}

// Positions without weights follow their frame, where picking places them: a box whose -X half
// carries no weights (its +X half weight 1 on a bone that stays with the frame) draws as the plain box.
TEST_F(ModelDrawTest, PositionsWithoutWeightsDrawWhereTheirFrameIs) {
    const float diffuse[4] = {0.8f, 0.5f, 0.25f, 1};
    const HandleValue plain = Load(BoxModel(80, diffuse), "plain_box.mv1");
    const HandleValue unweighted =
        Load(WithUnweightedPositions(BoxModel(80, diffuse), [](const float* p) { return p[0] > 0; }), "unweighted_box.mv1");
    ASSERT_GE(plain, 0);
    ASSERT_GE(unweighted, 0);
    ASSERT_NE(nullptr, FreeList(unweighted));
    for (HandleValue h : {plain, unweighted}) PlaceModel(h, 300, 90, 0, 0.4f, 0.6f, 0.0f);
    const DrawFrame expected = Draw({plain});
    const DrawFrame drawn = Draw({unweighted});
    ASSERT_GT(CoveredPixels(expected), 2000);
    EXPECT_LE(DifferingPixels(drawn, expected, 1), 8);
    for (const std::string& line : log_) ADD_FAILURE() << "log: " << line;
}

// Adds to frame 0 a shape made of `vertices` (mesh 0) and an animation set whose one key set runs
// the shape's weight through `values` at `times`.
void AddShapeWithWeightKeys(Mv1WriterModel* m, const char* name, const std::vector<Mv1WriterShapeVertex>& vertices,
                            const std::vector<float>& times, const std::vector<float>& values) {
    Mv1WriterShapeFrame shape;
    shape.name = name;
    shape.frame = 0;
    Mv1WriterShape part;
    part.mesh = 0;
    part.vertices = vertices;
    shape.shapes.push_back(part);
    m->shapeFrames.push_back(shape);
    Mv1WriterAnimSet set;
    set.name = name;
    set.totalTime = times.back() > 0 ? times.back() : 1;
    Mv1WriterTrack track;
    track.frame = 0;
    Mv1WriterKeySet keys;
    keys.type = MV1W_KEY_FLOAT;
    keys.target = MV1W_TARGET_SHAPE;
    keys.shapeIndex = 0;
    keys.timeForm = MV1W_TIMES_FLOAT;
    keys.times = times;
    keys.values = values;
    track.keySets.push_back(keys);
    set.tracks.push_back(track);
    m->animSets.push_back(set);
}

// A box whose shape pushes the vertices of its +X half 40 units further along X, and an animation
// that runs the shape's weight from 0 at time 0 to 1 at time 10.
Mv1WriterModel StretchedBox(float stretch, bool withShape) {
    const float diffuse[4] = {0.8f, 0.5f, 0.25f, 1};
    Mv1WriterModel m = BoxModel(80, diffuse);
    for (Mv1WriterPosition& p : m.frames[0].positions)
        if (p.position[0] > 0) p.position[0] += stretch;
    if (!withShape) return m;
    std::vector<Mv1WriterShapeVertex> vertices;
    for (size_t v = 0; v < m.meshes[0].vertices.size(); ++v) {
        if (m.frames[0].positions[(size_t)m.meshes[0].vertices[v].position].position[0] <= 0) continue;
        Mv1WriterShapeVertex sv;
        sv.meshVertex = (int)v;
        sv.position[0] = 40;
        vertices.push_back(sv);
    }
    AddShapeWithWeightKeys(&m, "stretch", vertices, {0, 10}, {0, 1});
    return m;
}

TEST_F(ModelDrawTest, ShapeWeightsMoveTheDrawnVerticesInProportion) {
    const HandleValue shaped = Load(StretchedBox(0, true), "stretch.mv1");
    ASSERT_GE(shaped, 0);
    const int slot = MV1BindAnimSet(shaped, 0, -1, 0);
    ASSERT_GE(slot, 0);
    struct Case {
        float weight;
        const char* file;
    };
    for (const Case c : {Case{0.5f, "half.mv1"}, Case{1.0f, "whole.mv1"}, Case{0.0f, "none.mv1"}, Case{0.25f, "quarter.mv1"}}) {
        SCOPED_TRACE(c.weight);
        const HandleValue made = Load(StretchedBox(40 * c.weight, false), c.file);
        ASSERT_GE(made, 0);
        ASSERT_EQ(0, MV1SeekAnimSlot(shaped, slot, 10 * c.weight));
        for (HandleValue h : {shaped, made}) PlaceModel(h, 300, 90, 0, 0.4f, 0.6f, 0.0f);
        const DrawFrame morphed = Draw({shaped});
        const DrawFrame built = Draw({made});
        ASSERT_GT(CoveredPixels(built), 2000);
        EXPECT_LE(DifferingPixels(morphed, built, 1), 8);
        kit_delete_handle(made);
    }
    for (const std::string& line : log_) ADD_FAILURE() << "log: " << line;
}

// A free-bone-count list takes its morphed positions from the instance's position array: a shape
// that moves every vertex 30 units along X at weight 0.5 draws as the capsule moved 15 units.
TEST_F(ModelDrawTest, ShapeWeightsReachFreeBoneCountLists) {
    Mv1WriterModel m = FreeBoneCapsule();
    std::vector<Mv1WriterShapeVertex> vertices(m.meshes[0].vertices.size());
    for (size_t v = 0; v < vertices.size(); ++v) {
        vertices[v].meshVertex = (int)v;
        vertices[v].position[0] = 30;
    }
    AddShapeWithWeightKeys(&m, "slide", vertices, {0}, {0.5f});

    const HandleValue shaped = Load(m, "free_slide.mv1");
    const HandleValue plain = Load(FreeBoneCapsule(), "free_plain.mv1");
    ASSERT_GE(shaped, 0);
    ASSERT_GE(plain, 0);
    ASSERT_NE(nullptr, FreeList(shaped));
    ASSERT_GE(MV1BindAnimSet(shaped, 1, -1, 0), 0);
    PlaceModel(shaped, 300, 90, 0);
    PlaceModel(plain, 315, 90, 0);
    const DrawFrame morphed = Draw({shaped});
    const DrawFrame moved = Draw({plain});
    ASSERT_GT(CoveredPixels(moved), 2000);
    EXPECT_LE(DifferingPixels(morphed, moved, 1), 8);
    for (const std::string& line : log_) ADD_FAILURE() << "log: " << line;
}

}  // namespace
