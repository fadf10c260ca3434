// Animation slots and the matrix update on a hand-made model of three root frames: slot indices,
// growth and failures, seeking and lengths, the lazy update (once per change, a rate change
// recomputes frames without evaluating again), the model's own matrix, blending of one and two
// slots including opposite poses that cancel and blends that carry scale, and frames with a pre-
// and a post-rotation.
#include <cmath>
#include <cstring>
#include <vector>

#include "model/ModelAnim.h"
#include "model/ModelInstance.h"
#include "tests/model/model_test_fixture.h"
#include "tests/model/mv1_test_image.h"

namespace {

const float kPi = 3.14159265f;

enum { kWalk = 0, kWave = 1, kTurn = 2, kFlip = 3, kStill = 4, kSetCount = 5 };

// Frames "a" (rest translation (1, 0, 0)), "b" and "c", all roots. Sets:
//   walk  (30): frame a, translation x 0 -> 30 over 0..30
//   wave  (10): frame b, translation y 0 -> 10 over 0..10
//   turn   (0): frame a, a quarter turn about Z (quaternion kind 0)
//   flip   (0): frame a, a half turn about Z
//   still  (0): frame a, translation (0, 0, 0): the identity pose
std::vector<uint8_t> ThreeFrameFile() {
    mv1test::Model m;
    const char* names[] = {"a", "b", "c"};
    for (const char* name : names) {
        mv1test::Frame f;
        f.name = name;
        m.frames.push_back(f);
    }
    m.frames[0].translation[0] = 1.0f;
    const float s45 = std::sin(kPi / 4), c45 = std::cos(kPi / 4);
    m.keySets.push_back(mv1test::FloatKeys(MV1_KEY_FLOAT, 11, {0, 30}, {0, 30}));
    m.keySets.push_back(mv1test::FloatKeys(MV1_KEY_FLOAT, 12, {0, 10}, {0, 10}));
    m.keySets.push_back(mv1test::FloatKeys(MV1_KEY_QUATERNION, 0, {0}, {0, 0, s45, c45}));
    m.keySets.push_back(mv1test::FloatKeys(MV1_KEY_QUATERNION, 0, {0}, {0, 0, 1, 0}));
    m.keySets.push_back(mv1test::FloatKeys(MV1_KEY_VECTOR, 10, {0}, {0, 0, 0}));
    const char* setNames[] = {"walk", "wave", "turn", "flip", "still"};
    const float totals[] = {30, 10, 0, 0, 0};
    const int frames[] = {0, 1, 0, 0, 0};
    for (int i = 0; i < kSetCount; ++i) {
        mv1test::AnimSet a;
        a.name = setNames[i];
        a.totalTime = totals[i];
        mv1test::Track t;
        t.frame = frames[i];
        t.firstKeySet = i;
        t.keySetCount = 1;
        a.tracks.push_back(t);
        m.animSets.push_back(a);
    }
    return mv1test::Build(m).File();
}

class AnimTest : public ModelSystemTest {
protected:
    void SetUp() override {
        ModelSystemTest::SetUp();
        const HandleValue base = Read(ThreeFrameFile());
        ASSERT_GE(base, 0) << (log.empty() ? "" : log.back());
        handle = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
        ASSERT_EQ(0, MV1MakeModel(handle, base, 0));
        model = MV1GetModelRecord(handle);
        ASSERT_NE(nullptr, model);
    }

    const MV1Matrix3x4F& World(int frame) { return model->frames[frame].worldMatrix.f; }

    MV1AnimBlendCell& Cell(int frame, int slot) {
        return model->animBlendTable[(size_t)frame * model->animSlotCapacity + slot];
    }

    bool AllMatrixWordsClear() {
        for (int i = 0; i < model->matrixChangeBytes / 4; ++i)
            if (model->matrixChangeWords[i]) return false;
        return true;
    }

    HandleValue handle = -1;
    Model* model = nullptr;
};

void ExpectMatrix(const MV1Matrix3x4F& expected, const MV1Matrix3x4F& actual, float tolerance) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(expected.m[r][c], actual.m[r][c], tolerance) << r << "," << c;
}

MV1Matrix3x4F Translation(float x, float y, float z) {
    return MV1Matrix3x4F{{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}}};
}

// ---- slots -------------------------------------------------------------------------------------

TEST_F(AnimTest, SlotIndicesAreReusedAndCapacityGrowsByFourKeepingCells) {
    EXPECT_EQ(0, MV1BindAnimSet(handle, kWalk, -1, 0));
    EXPECT_EQ(1, MV1BindAnimSet(handle, kWave, -1, 0));
    EXPECT_EQ(0, MV1UnbindAnimSet(handle, 0));
    EXPECT_EQ(0, MV1BindAnimSet(handle, kWalk, -1, 0));
    EXPECT_EQ(0, MV1SetAnimSlotWeight(handle, 0, 0.25f));
    EXPECT_EQ(0, MV1SetAnimSlotWeight(handle, 1, 0.75f));
    EXPECT_EQ(2, MV1BindAnimSet(handle, kTurn, -1, 0));
    EXPECT_EQ(3, MV1BindAnimSet(handle, kStill, -1, 0));
    EXPECT_EQ(4, model->animSlotCapacity);
    EXPECT_EQ(4, MV1BindAnimSet(handle, kFlip, -1, 0));
    EXPECT_EQ(8, model->animSlotCapacity);
    EXPECT_EQ(5, model->animSlotCount);

    // Earlier slots keep their cells through the re-laid table; the new one starts at rate 1.
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        EXPECT_FLOAT_EQ(0.25f, Cell(f, 0).rate);
        EXPECT_FLOAT_EQ(0.75f, Cell(f, 1).rate);
        EXPECT_FLOAT_EQ(1.0f, Cell(f, 4).rate);
        EXPECT_EQ(f == 0, Cell(f, 0).bound != 0);  // walk drives frame a
        EXPECT_EQ(f == 1, Cell(f, 1).bound != 0);  // wave drives frame b
        EXPECT_EQ(f == 0, Cell(f, 4).bound != 0);
        EXPECT_EQ(0, Cell(f, 5).bound);
        EXPECT_EQ(nullptr, Cell(f, 5).track);
    }
    EXPECT_EQ(&model->animSlots[0].state->tracks[0], Cell(0, 0).track);
    EXPECT_EQ(&model->frames[0], Cell(0, 0).track->frame);
    EXPECT_EQ(&model->frames[1], Cell(1, 1).track->frame);

    // A failed growth leaves the slots as they were.
    for (int s = 5; s < 8; ++s) EXPECT_EQ(s, MV1BindAnimSet(handle, kStill, -1, 0));
    kit_memory_fail_next(1);
    EXPECT_EQ(-1, MV1BindAnimSet(handle, kStill, -1, 0));
    kit_memory_fail_next(0);
    EXPECT_EQ(8, model->animSlotCapacity);
    EXPECT_FLOAT_EQ(0.75f, Cell(1, 1).rate);

    // The ninth binding grows 8 -> 12; there a row's new place overlaps its old one.
    EXPECT_EQ(8, MV1BindAnimSet(handle, kWave, -1, 0));
    EXPECT_EQ(12, model->animSlotCapacity);
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        EXPECT_FLOAT_EQ(0.25f, Cell(f, 0).rate);
        EXPECT_FLOAT_EQ(0.75f, Cell(f, 1).rate);
        EXPECT_EQ(f == 0, Cell(f, 4).bound != 0);
        EXPECT_EQ(f == 1, Cell(f, 8).bound != 0);  // wave drives frame b
        EXPECT_EQ(0, Cell(f, 9).bound);
        EXPECT_EQ(nullptr, Cell(f, 11).track);
    }
    EXPECT_EQ(&model->frames[1], Cell(1, 8).track->frame);
}

TEST_F(AnimTest, NewSlotStartsAtTimeZeroWithRateOneOnEveryFrame) {
    const int slot = MV1BindAnimSet(handle, kWalk, -1, 0);
    ASSERT_EQ(0, slot);
    const MV1AnimSlot& s = model->animSlots[slot];
    EXPECT_EQ(1, s.inUse);
    EXPECT_EQ(0, s.shapeWeightsOff);
    EXPECT_EQ(kWalk, s.animSetIndex);
    EXPECT_EQ(model->baseHandle, s.sourceBaseHandle);
    EXPECT_EQ(1, s.boundFrameCount);
    EXPECT_EQ(0.0f, s.state->time);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(1.0f, Cell(f, slot).rate);
    EXPECT_EQ(0, model->matricesValid);
    EXPECT_EQ(0, model->animsEvaluated);
}

TEST_F(AnimTest, BadArgumentsAreRefusedAndChangeNothing) {
    EXPECT_EQ(-1, MV1BindAnimSet(handle, kSetCount, -1, 0));
    EXPECT_EQ(-1, MV1BindAnimSet(handle, -1, -1, 0));
    EXPECT_EQ(-1, MV1BindAnimSet(handle + 1, kWalk, -1, 0));
    EXPECT_EQ(-1, MV1BindAnimSet(handle, kWalk, model->baseHandle, 0));  // a ModelBase, not a Model
    EXPECT_EQ(0, model->animSlotCount);

    const int slot = MV1BindAnimSet(handle, kWalk, -1, 0);
    const int capacity = model->animSlotCapacity;
    EXPECT_EQ(-1, MV1SeekAnimSlot(handle, 1, 3.0f));          // in range, free
    EXPECT_EQ(-1, MV1SeekAnimSlot(handle, capacity, 3.0f));   // outside
    EXPECT_EQ(-1, MV1SetAnimSlotWeight(handle, 1, 0.5f));
    EXPECT_EQ(-1.0f, MV1GetAnimSlotLength(handle, 1));
    EXPECT_EQ(-1.0f, MV1GetAnimSlotLength(handle + 1, slot));
    EXPECT_EQ(-1, MV1UnbindAnimSet(handle, -1));
    EXPECT_EQ(-1, MV1UnbindAnimSet(handle, capacity));
    EXPECT_EQ(30.0f, MV1GetAnimSlotLength(handle, slot));

    // Unbinding a free slot in range only marks the animations and matrices stale.
    MV1UpdateModelMatrices(model);
    ASSERT_EQ(1, model->matricesValid);
    EXPECT_EQ(0, MV1UnbindAnimSet(handle, 1));
    EXPECT_EQ(0, model->matricesValid);
    EXPECT_EQ(0, model->animsEvaluated);
    EXPECT_EQ(1, model->animSlotCount);
}

TEST_F(AnimTest, SeekingClampsToTheSetsTime) {
    const int slot = MV1BindAnimSet(handle, kWalk, -1, 0);
    const struct {
        float given, stored;
    } cases[] = {{-5, 0}, {12.5f, 12.5f}, {100, 30}, {30, 30}};
    for (const auto& c : cases) {
        EXPECT_EQ(0, MV1SeekAnimSlot(handle, slot, c.given));
        EXPECT_EQ(c.stored, model->animSlots[slot].state->time) << c.given;
        MV1UpdateModelMatrices(model);
        EXPECT_NEAR(c.stored, World(0).m[0][3], 1e-5f) << c.given;
    }
}

// ---- the lazy update -----------------------------------------------------------------------------

TEST_F(AnimTest, MatricesAreRecomputedOncePerChange) {
    const int slot = MV1BindAnimSet(handle, kWalk, -1, 0);
    MV1SeekAnimSlot(handle, slot, 15);
    MV1UpdateModelMatrices(model);
    ExpectMatrix(Translation(15, 0, 0), World(0), 1e-6f);  // the key replaces the rest translation
    EXPECT_EQ(1, model->matricesValid);
    EXPECT_EQ(1, model->animsEvaluated);
    EXPECT_TRUE(AllMatrixWordsClear());

    // A second update without a change computes nothing.
    model->frames[0].worldMatrix.f.m[1][3] = 42.0f;
    MV1UpdateModelMatrices(model);
    EXPECT_EQ(42.0f, World(0).m[1][3]);

    // A rate change recomputes every frame but does not evaluate again: the cached track local
    // matrix (marked here) is what the frame gets.
    MV1AnimTrackState* track = Cell(0, slot).track;
    ASSERT_EQ(1, track->localBuilt);
    track->localMatrix.m[2][3] = 7.0f;
    model->frames[2].worldMatrix.f.m[0][3] = 42.0f;
    EXPECT_EQ(0, MV1SetAnimSlotWeight(handle, slot, 0.5f));
    MV1UpdateModelMatrices(model);
    EXPECT_EQ(0.0f, World(2).m[0][3]);           // frame c, not animated, recomputed
    ExpectMatrix(Translation(15, 0, 7), World(0), 1e-6f);

    // Seeking evaluates again and rebuilds the local matrix.
    MV1SeekAnimSlot(handle, slot, 15);
    MV1UpdateModelMatrices(model);
    ExpectMatrix(Translation(15, 0, 0), World(0), 1e-6f);
}

TEST_F(AnimTest, UnbindingReturnsFramesToRest) {
    const int slot = MV1BindAnimSet(handle, kWalk, -1, 0);
    MV1SeekAnimSlot(handle, slot, 20);
    MV1UpdateModelMatrices(model);
    ExpectMatrix(Translation(20, 0, 0), World(0), 1e-6f);
    EXPECT_EQ(0, MV1UnbindAnimSet(handle, slot));
    EXPECT_EQ(0, model->animSlotCount);
    EXPECT_EQ(nullptr, model->animSlots[slot].state);
    MV1UpdateModelMatrices(model);
    ExpectMatrix(Translation(1, 0, 0), World(0), 0.0f);
}

TEST_F(AnimTest, ASetOfAnotherModelStaysWhileBoundAfterThatModelGoes) {
    // The slot ends by unbinding or with the model that holds it; either way the other model's
    // base goes then, and not before.
    for (const bool unbind : {true, false}) {
        SCOPED_TRACE(unbind ? "unbound" : "freed with the model");
        const HandleValue other = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
        ASSERT_EQ(0, MV1MakeModel(other, Read(ThreeFrameFile()), 0));
        const int slot = MV1BindAnimSet(handle, kWalk, other, 0);
        ASSERT_GE(slot, 0);
        ASSERT_EQ(0, kit_delete_handle(other));
        EXPECT_EQ(2, LiveBases()) << "the slot holds the other model's base";

        ASSERT_EQ(0, MV1SeekAnimSlot(handle, slot, 20));
        EXPECT_EQ(30.0f, MV1GetAnimSlotLength(handle, slot));
        MV1UpdateModelMatrices(model);
        ExpectMatrix(Translation(20, 0, 0), World(0), 1e-6f);

        ASSERT_EQ(0, unbind ? MV1UnbindAnimSet(handle, slot) : kit_delete_handle(handle));
        EXPECT_EQ(unbind ? 1 : 0, LiveBases());
    }
}

TEST_F(AnimTest, ModelMatrixIsScaleThenRotationThenPosition) {
    const KitVector position = {1, 2, 3}, angles = {0, kPi / 2, 0};
    ASSERT_EQ(0, MV1PlaceModel(handle, &position));
    ASSERT_EQ(0, MV1SetModelEulerAngles(handle, &angles));
    // No setter changes the scale; set it as the record holds it.
    model->scale = KitVector{2, 2, 2};
    MV1UpdateModelMatrices(model);
    KitVector out;
    const KitVector in = {1, 0, 0};
    MV1TransformPoint(&out, &in, &model->worldMatrix);
    EXPECT_NEAR(1.0f, out.x, 1e-5f);
    EXPECT_NEAR(2.0f, out.y, 1e-5f);
    EXPECT_NEAR(1.0f, out.z, 1e-5f);
    EXPECT_EQ(1, model->worldMatrixNotIdentity);
    // Frame b rests at the identity: it carries the model's matrix exactly, flag included.
    EXPECT_EQ(0, std::memcmp(&model->worldMatrix.f, &World(1), sizeof(MV1Matrix3x4F)));
    EXPECT_EQ(1, model->frames[1].worldMatrixNotIdentity);

    model->scale = KitVector{1, 1, 1};
    kit_memory_fill(model->matrixChangeWords, 0xff, (size_t)model->matrixChangeBytes);
    model->matricesValid = 0;
    MV1UpdateModelMatrices(model);
    EXPECT_EQ(0, model->worldMatrixNotIdentity);
    EXPECT_EQ(0, model->frames[1].worldMatrixNotIdentity);
}

// ---- blending -------------------------------------------------------------------------------------

TEST_F(AnimTest, BlendingSlotsByTheirRates) {
    const float r45 = std::sqrt(0.5f);
    const MV1Matrix3x4F halfTurn = {{{r45, r45, 0, 8}, {-r45, r45, 0, 0}, {0, 0, 1, 0}}};
    struct Case {
        const char* name;
        int first, second;           // sets; second -1 for a single slot
        float firstRate, secondRate;
        MV1Matrix3x4F expected;      // frame a's world matrix, walk seeked to 15
    };
    const Case cases[] = {
        // A single active slot poses fully, whatever its rate.
        {"walk alone at 0.3", kWalk, -1, 0.3f, 0, Translation(15, 0, 0)},
        // A zero rate drops a slot.
        {"walk 1.0 and turn 0.0", kWalk, kTurn, 1.0f, 0.0f, Translation(15, 0, 0)},
        {"walk 0.0 and turn 0.0: rest", kWalk, kTurn, 0.0f, 0.0f, Translation(1, 0, 0)},
        // Rest plus half of each difference (turn keeps the rest translation 1), rows
        // normalised: an eighth turn, translation 1 + 14 / 2.
        {"walk and turn at 0.5", kWalk, kTurn, 0.5f, 0.5f, halfTurn},
        // Identity and a half turn at 0.5 each cancel the first two rows; they keep the rest
        // rows instead of becoming infinite. Translation: 1 + (0 - 1) / 2 + 0.
        {"still and flip cancel", kStill, kFlip, 0.5f, 0.5f, Translation(0.5f, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int a = MV1BindAnimSet(handle, c.first, -1, 0);
        MV1SeekAnimSlot(handle, a, 15);
        MV1SetAnimSlotWeight(handle, a, c.firstRate);
        int b = -1;
        if (c.second >= 0) {
            b = MV1BindAnimSet(handle, c.second, -1, 0);
            MV1SetAnimSlotWeight(handle, b, c.secondRate);
        }
        MV1UpdateModelMatrices(model);
        ExpectMatrix(c.expected, World(0), 1e-5f);
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 4; ++col) EXPECT_TRUE(std::isfinite(World(0).m[r][col]));
        ExpectMatrix(Translation(0, 0, 0), World(1), 0.0f);  // not animated by these sets
        EXPECT_EQ(0, model->frames[0].worldMatrixNotIdentity);
        MV1UnbindAnimSet(handle, a);
        if (b >= 0) MV1UnbindAnimSet(handle, b);
    }
}

TEST_F(AnimTest, DoublePrecisionGivesTheSamePoses) {
    const KitVector position = {100, -20, 3}, angles = {0.3f, -0.2f, 0.1f};
    MV1PlaceModel(handle, &position);
    MV1SetModelEulerAngles(handle, &angles);
    const int walk = MV1BindAnimSet(handle, kWalk, -1, 0);
    const int turn = MV1BindAnimSet(handle, kTurn, -1, 0);
    MV1SeekAnimSlot(handle, walk, 15);
    MV1SetAnimSlotWeight(handle, walk, 0.7f);
    MV1SetAnimSlotWeight(handle, turn, 0.3f);
    MV1UpdateModelMatrices(model);
    const MV1Matrix3x4F model0 = model->worldMatrix.f, frame0 = World(0), frame1 = World(1);

    struct Restore {
        ~Restore() { kit_use_double_matrices = 0; }
    } restore;
    kit_use_double_matrices = 1;
    kit_memory_fill(model->matrixChangeWords, 0xff, (size_t)model->matrixChangeBytes);
    model->matricesValid = 0;
    MV1UpdateModelMatrices(model);
    const MV1MatrixSlot* slots[] = {&model->worldMatrix, &model->frames[0].worldMatrix, &model->frames[1].worldMatrix};
    const MV1Matrix3x4F* floats[] = {&model0, &frame0, &frame1};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        MV1Matrix3x4F narrowed;
        MV1Matrix3x4DToF(&narrowed, &slots[i]->d);
        ExpectMatrix(*floats[i], narrowed, 2e-5f);
    }
}

// ---- scaled blends and frame pre- and post-rotation -----------------------------------------------

// A set of single-key tracks: (frame, key sets) pairs, each key set at time 0.
struct HandTrack {
    int frame;
    std::vector<mv1test::KeySet> keys;
};

void AddSet(mv1test::Model* m, const char* name, uint32_t flags, const std::vector<HandTrack>& tracks) {
    mv1test::AnimSet a;
    a.name = name;
    a.flags = flags;
    for (const HandTrack& t : tracks) {
        mv1test::Track track;
        track.frame = t.frame;
        track.firstKeySet = (int)m->keySets.size();
        track.keySetCount = (int)t.keys.size();
        for (const mv1test::KeySet& k : t.keys) m->keySets.push_back(k);
        a.tracks.push_back(track);
    }
    m->animSets.push_back(a);
}

mv1test::KeySet Vector(uint8_t target, float x, float y, float z) {
    return mv1test::FloatKeys(MV1_KEY_VECTOR, target, {0}, {x, y, z});
}

// Column-vector rotations about one axis, and the rotation of angles (x, y, z) applied X first.
struct Rotation {
    double m[3][3];
};

Rotation Multiply(const Rotation& a, const Rotation& b) {
    Rotation out = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) out.m[r][c] += a.m[r][k] * b.m[k][c];
    return out;
}

Rotation AboutAxis(int axis, double angle) {
    Rotation out = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const int p = (axis + 1) % 3, q = (axis + 2) % 3;
    out.m[p][p] = std::cos(angle);
    out.m[p][q] = -std::sin(angle);
    out.m[q][p] = std::sin(angle);
    out.m[q][q] = std::cos(angle);
    return out;
}

Rotation AnglesXYZ(double x, double y, double z) {
    return Multiply(AboutAxis(2, z), Multiply(AboutAxis(1, y), AboutAxis(0, x)));
}

MV1Matrix3x4F Placed(const Rotation& r, float x, float y, float z) {
    const float t[3] = {x, y, z};
    MV1Matrix3x4F out;
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c) out.m[row][c] = (float)r.m[row][c];
        out.m[row][3] = t[row];
    }
    return out;
}

class FramePoseTest : public ModelSystemTest {};

// Two slots at 0.5 each on a frame: rest plus half of each difference. Only poses without scale
// are renormalised row by row; a scaled track, a matrix key or a scaled rest frame keep the sum.
TEST_F(FramePoseTest, BlendsThatCarryScaleAreNotRenormalised) {
    enum { kSlide, kGrow, kMatrix, kTurn };
    enum { kPlain, kBig };
    const float quarter = kPi / 2;
    mv1test::Model m;
    mv1test::Frame plain, big;
    plain.name = "plain";
    big.name = "big";
    big.scale[0] = big.scale[1] = big.scale[2] = 2.0f;
    m.frames = {plain, big};
    const mv1test::KeySet unitScale = Vector(5, 1, 1, 1);
    // slide moves both frames to x = 4 (big keeps a unit scale); grow doubles plain; matrix turns
    // plain a quarter about Z through a matrix key (rows of the row-vector form); turn turns both
    // a quarter about Z by angles (big with a unit scale).
    AddSet(&m, "slide", 0, {{kPlain, {Vector(10, 4, 0, 0)}}, {kBig, {Vector(10, 4, 0, 0), unitScale}}});
    AddSet(&m, "grow", 0, {{kPlain, {Vector(5, 2, 2, 2)}}});
    AddSet(&m, "matrix", 0,
           {{kPlain, {mv1test::FloatKeys(MV1_KEY_MATRIX, 0, {0}, {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0})}}});
    AddSet(&m, "turn", 0, {{kPlain, {Vector(0, 0, 0, quarter)}}, {kBig, {Vector(0, 0, 0, quarter), unitScale}}});
    const HandleValue base = Read(mv1test::Build(m).File());
    ASSERT_GE(base, 0) << (log.empty() ? "" : log.back());
    const HandleValue handle = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
    ASSERT_EQ(0, MV1MakeModel(handle, base, 0));
    Model* model = MV1GetModelRecord(handle);

    const float r = std::sqrt(0.5f);
    // Half the identity plus half a quarter turn, moved by half of 4.
    const MV1Matrix3x4F halfTurn = {{{0.5f, -0.5f, 0, 2}, {0.5f, 0.5f, 0, 0}, {0, 0, 1, 0}}};
    const struct {
        const char* name;
        int first, second, frame;
        MV1Matrix3x4F expected;
        unsigned char notIdentity;
    } cases[] = {
        {"unscaled poses are renormalised", kSlide, kTurn, kPlain, {{{r, -r, 0, 2}, {r, r, 0, 0}, {0, 0, 1, 0}}}, 0},
        {"a scaled track", kSlide, kGrow, kPlain, {{{1.5f, 0, 0, 2}, {0, 1.5f, 0, 0}, {0, 0, 1.5f, 0}}}, 1},
        {"a matrix key", kSlide, kMatrix, kPlain, halfTurn, 1},
        {"a scaled rest frame", kSlide, kTurn, kBig, halfTurn, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int a = MV1BindAnimSet(handle, c.first, -1, 0);
        const int b = MV1BindAnimSet(handle, c.second, -1, 0);
        MV1SetAnimSlotWeight(handle, a, 0.5f);
        MV1SetAnimSlotWeight(handle, b, 0.5f);
        MV1UpdateModelMatrices(model);
        ExpectMatrix(c.expected, model->frames[c.frame].worldMatrix.f, 1e-5f);
        EXPECT_EQ(c.notIdentity, model->frames[c.frame].worldMatrixNotIdentity);
        MV1UnbindAnimSet(handle, a);
        MV1UnbindAnimSet(handle, b);
    }
}

// A frame with a pre-rotation P and a post-rotation O turns by O, then its rotation R, then P,
// at rest, through a direct evaluation and through a matrix evaluation alike.
TEST_F(FramePoseTest, PostRotationThenRotationThenPreRotation) {
    const float quarter = kPi / 2;
    mv1test::Model m;
    mv1test::Frame f;
    f.name = "turned";
    f.translation[0] = 1;
    f.translation[1] = 2;
    f.translation[2] = 3;
    f.rotation[1] = 0.4f;
    f.flags = 1 | 4 | 8;
    f.preRotation[2] = quarter;
    f.postRotation[0] = quarter;
    m.frames = {f};
    const KitVector keyed = {0.25f, 0.4f, -0.3f};
    AddSet(&m, "direct", 0, {{0, {Vector(0, keyed.x, keyed.y, keyed.z)}}});
    AddSet(&m, "by matrix", 2, {{0, {Vector(0, keyed.x, keyed.y, keyed.z)}}});
    const HandleValue base = Read(mv1test::Build(m).File());
    ASSERT_GE(base, 0) << (log.empty() ? "" : log.back());
    const HandleValue handle = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
    ASSERT_EQ(0, MV1MakeModel(handle, base, 0));
    Model* model = MV1GetModelRecord(handle);

    const Rotation pre = AboutAxis(2, quarter), post = AboutAxis(0, quarter);
    const struct {
        const char* name;
        int set;  // -1: at rest
        KitVector angles;
    } cases[] = {
        {"at rest", -1, {0, 0.4f, 0}},
        {"direct evaluation", 0, keyed},
        {"matrix evaluation", 1, keyed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int slot = c.set >= 0 ? MV1BindAnimSet(handle, c.set, -1, 0) : -1;
        MV1UpdateModelMatrices(model);
        if (slot >= 0) {
            const unsigned int flags = model->animSlots[slot].state->tracks[0].flags;
            EXPECT_EQ(c.set == 1, flags == (unsigned)MV1_TRACK_MATRIX) << flags;
        }
        const Rotation expected = Multiply(pre, Multiply(AnglesXYZ(c.angles.x, c.angles.y, c.angles.z), post));
        // The model system takes sines from its table: within about 1e-4 of the exact ones.
        ExpectMatrix(Placed(expected, 1, 2, 3), model->frames[0].worldMatrix.f, 2e-4f);
        if (slot >= 0) MV1UnbindAnimSet(handle, slot);
    }
}

}  // namespace
