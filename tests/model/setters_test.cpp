// Change bits and the instance setters: runs of bits, setters that change nothing (no flush, no
// bit), the outline setters' flush and draw bits, the placement setters' matrix bits, and every
// setter's refusal of a bad or still-loading handle.
#include <cmath>
#include <cstring>
#include <limits>

#include "model/ModelInstance.h"
#include "model_test_fixture.h"
#include "mv1_test_image.h"
#include "platform/core/kit_draw_order.h"

namespace {

// Each case gives a run's first bit and length, then the word count, first word, first-bit mask
// and mask words the maker must produce; the first word is the bit divided by 32, so bit 37 lands
// in word 1 as mask 0x20 and bit 64 in word 2.
TEST(ModelChangeBits, RangesCoverTheirBitsAcrossWordBoundaries) {
    struct Case {
        int bit, count;
        unsigned int words, firstWord, firstMask;
        std::vector<unsigned int> masks;
    };
    // For {30, 4}, bits 30 to 33 span words 0 and 1. The first mask is bit 30 alone (0x40000000),
    // and the mask words are 0xC0000000 (bits 30 and 31) and 0x3 (bits 32 and 33).
    const Case cases[] = {
        {30, 4, 2, 0, 0x40000000u, {0xC0000000u, 0x00000003u}},
        {0, 1, 1, 0, 0x00000001u, {0x00000001u}},
        {37, 3, 1, 1, 0x00000020u, {0x000000E0u}},
        {31, 34, 3, 0, 0x80000000u, {0x80000000u, 0xFFFFFFFFu, 0x00000001u}},
        {64, 32, 1, 2, 0x00000001u, {0xFFFFFFFFu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        MV1ChangeBits bits;
        // Called without mask storage, the maker only returns how many mask words the run needs.
        // The caller can size the buffer from that count; the second call, with storage, returns
        // 0.
        EXPECT_EQ((int)c.words, MV1MakeChangeBitRange(&bits, nullptr, c.bit, c.count)) << "sizing pass";
        std::vector<unsigned int> masks(c.words, 0);
        EXPECT_EQ(0, MV1MakeChangeBitRange(&bits, masks.data(), c.bit, c.count));
        EXPECT_EQ((int)c.firstWord, bits.firstWord);
        EXPECT_EQ(c.firstMask, bits.firstMask);
        EXPECT_EQ(c.words, bits.wordCount);
        EXPECT_EQ(masks.data(), bits.maskWords);
        EXPECT_EQ(c.masks, masks);
    }
    // An empty run touches no word unless it starts inside one; with mask words it gives that count.
    MV1ChangeBits bits;
    unsigned int mask = 0xffu;
    EXPECT_EQ(1, MV1MakeChangeBitRange(&bits, &mask, 5, 0));
    EXPECT_EQ(0u, mask);
    EXPECT_EQ(0, MV1MakeChangeBitRange(&bits, nullptr, 32, 0));
}

TEST(ModelChangeBits, SettingAndClearingRuns) {
    unsigned int live[3] = {0, 0, 0};
    unsigned int masks[2] = {0, 0};  // only the first mask word is cleared by the maker
    MV1ChangeBits run;
    // Bits 30 to 33 of live, which spans words 0 and 1 as in the range test.
    MV1MakeChangeBitRange(&run, masks, 30, 4);
    MV1ChangeLink link = {&run, &live[0]};
    MV1SetChangeFlags(&link);
    EXPECT_EQ(0xC0000000u, live[0]);
    EXPECT_EQ(0x3u, live[1]);
    EXPECT_TRUE(MV1ChangeLinkIsSet(&link));
    MV1ClearChangeFlags(&link);
    EXPECT_EQ(0u, live[0]);
    EXPECT_EQ(0u, live[1]);

    // A run whose first bit is set counts as set: its other bits stay as they are.
    live[0] = 0x40000000u;
    MV1SetChangeFlags(&link);
    EXPECT_EQ(0x40000000u, live[0]);
    EXPECT_EQ(0u, live[1]);

    // A single-bit run has no mask words.
    MV1ChangeBits single = {2, nullptr, 1, 0x10u};
    MV1ChangeLink one = {&single, &live[2]};
    // Bit 0 is set beforehand to show that setting and clearing touch only the run's bit 0x10.
    live[2] = 0x1u;
    MV1SetChangeFlags(&one);
    EXPECT_EQ(0x11u, live[2]);
    MV1ClearChangeFlags(&one);
    EXPECT_EQ(0x1u, live[2]);
}

// Two materials; meshes 0 and 2 use material 0 (mesh 2 on the child frame), mesh 1 material 1.
mv1test::Model TwoMaterialModel() {
    mv1test::Model m = mv1test::Triangle();
    // The child copies frame 0 and is parented to it, so mesh 2 sits on a second frame whose
    // semi-transparency decision the outline test checks.
    mv1test::Frame child = m.frames[0];
    child.name = "child";
    child.parent = 0;
    m.frames.push_back(child);
    m.materials.resize(2);
    // Material 0 gets the outline values 0.5 and 1.5 that the no-op test passes back; material 1
    // keeps its defaults.
    m.materials[0].toon = true;
    m.materials[0].toonRecord.outlineWidth = 0.5f;
    m.materials[0].toonRecord.outlineMinWidth = 1.5f;
    mv1test::Mesh second = m.meshes[0];
    second.material = 1;
    m.meshes.push_back(second);
    mv1test::Mesh third = m.meshes[0];
    third.frame = 1;
    m.meshes.push_back(third);
    return m;
}

// Builds an instance on a base read from the two-material image. The vertex batch drawer is hooked
// so each flush of pending draws is counted. Every change word is cleared, so any bit a setter
// sets can be seen.
class ModelSettersTest : public ModelSystemTest {
protected:
    void SetUp() override {
        ModelSystemTest::SetUp();
        flushes = 0;
        // The drawer hook takes a plain function with no context, which is why the counter is
        // static and reset in each SetUp.
        kit_set_vertex_batch_drawer(&ModelSettersTest::CountFlush);
        HandleValue base = Read(mv1test::Build(TwoMaterialModel()).File());
        ASSERT_GE(base, 0);
        handle = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
        // The record fetched after this call is the instance the tests read and change directly.
        ASSERT_EQ(0, MV1MakeModel(handle, base, 0));
        model = MV1GetModelRecord(handle);
        // As after the first draw and matrix update: nothing stale.
        std::memset(model->drawChangeWords, 0, (size_t)model->drawChangeBytes);
        std::memset(model->matrixChangeWords, 0, (size_t)model->matrixChangeBytes);
        model->matricesValid = 1;
    }
    void TearDown() override {
        kit_set_vertex_batch_drawer(nullptr);
        ModelSystemTest::TearDown();
    }

    bool NothingStale() const {
        // The change areas are sized in bytes and read as 32-bit words.
        for (int i = 0; i < model->drawChangeBytes / 4; ++i)
            if (model->drawChangeWords[i]) return false;
        for (int i = 0; i < model->matrixChangeBytes / 4; ++i)
            if (model->matrixChangeWords[i]) return false;
        // A setter that changes placement clears matricesValid, so it must still be 1.
        return model->matricesValid == 1;
    }

    static void CountFlush() { ++flushes; }
    static int flushes;

    HandleValue handle = -1;
    Model* model = nullptr;
};
int ModelSettersTest::flushes = 0;

TEST_F(ModelSettersTest, OutlineSettersGivenTheStoredValueDoNothing) {
    // The values equal what TwoMaterialModel stored in material 0. Both setters return 0 without
    // drawing pending batches or marking anything.
    EXPECT_EQ(0, MV1SetOutlineThickness(handle, 0, 0.5f));
    EXPECT_EQ(0, MV1SetOutlineMinPixels(handle, 0, 1.5f));
    EXPECT_EQ(0, flushes) << "no pending batch is drawn";
    EXPECT_TRUE(NothingStale());
}

TEST_F(ModelSettersTest, OutlineSettersFlushStoreAndMarkTheMeshesOfTheirMaterial) {
    for (bool minPixels : {false, true}) {
        SCOPED_TRACE(minPixels);
        // Each pass starts clean: draw bits cleared, flush count zeroed and every
        // semi-transparency decision marked as made. The pass then sees only what its own setter
        // does.
        std::memset(model->drawChangeWords, 0, (size_t)model->drawChangeBytes);
        flushes = 0;
        model->semiTransDecided = 1;
        for (int i = 0; i < 2; ++i) model->frames[i].semiTransDecided = 1;
        for (int i = 0; i < 3; ++i) model->meshes[i].semiTransDecided = 1;

        // Either setter must draw the pending batch before the stored width changes, which the
        // flush count of 1 shows.
        const int r = minPixels ? MV1SetOutlineMinPixels(handle, 0, 3.0f) : MV1SetOutlineThickness(handle, 0, 2.0f);
        EXPECT_EQ(0, r);
        EXPECT_EQ(1, flushes);
        EXPECT_EQ(minPixels ? 3.0f : 2.0f,
                  minPixels ? model->materials[0].outlineMinWidth : model->materials[0].outlineWidth);
        // The instance holds its own material values; the base material still has 1.5.
        EXPECT_EQ(1.5f, model->base->materials[0].outlineMinWidth) << "the base keeps its value";

        // Meshes 0 and 2 use the material: their draw bits are set and their semi-transparency,
        // their frames' and the model's are decided again; mesh 1 is untouched.
        EXPECT_TRUE(MV1ChangeLinkIsSet(&model->meshes[0].drawChange));
        EXPECT_TRUE(MV1ChangeLinkIsSet(&model->meshes[2].drawChange));
        EXPECT_FALSE(MV1ChangeLinkIsSet(&model->meshes[1].drawChange));
        EXPECT_FALSE(MV1ChangeLinkIsSet(&model->frames[0].drawChange)) << "only the mesh bits";
        EXPECT_EQ(0, model->meshes[0].semiTransDecided);
        EXPECT_EQ(0, model->meshes[2].semiTransDecided);
        EXPECT_EQ(1, model->meshes[1].semiTransDecided);
        EXPECT_EQ(0, model->frames[0].semiTransDecided);
        EXPECT_EQ(0, model->frames[1].semiTransDecided);
        EXPECT_EQ(0, model->semiTransDecided);
        // Outline changes touch only draw state, so the matrices stay valid.
        EXPECT_EQ(1, model->matricesValid);
    }
}

TEST_F(ModelSettersTest, ANanOutlineWidthNeverEqualsAndIsStoredAgain) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares unequal to everything, itself included, so each call counts as a change: two
    // calls, two flushes.
    EXPECT_EQ(0, MV1SetOutlineThickness(handle, 1, nan));
    EXPECT_EQ(0, MV1SetOutlineThickness(handle, 1, nan));
    EXPECT_EQ(2, flushes);
    EXPECT_TRUE(std::isnan(model->materials[1].outlineWidth));
}

TEST_F(ModelSettersTest, PlacingComparesNumbersRotatingComparesBitPatterns) {
    const KitVector zero = {0.0f, 0.0f, 0.0f};
    const KitVector negativeZero = {-0.0f, 0.0f, 0.0f};
    // Position is compared as numbers: 0.0 equals the stored origin and -0.0 equals 0.0, so
    // neither call changes anything.
    EXPECT_EQ(0, MV1PlaceModel(handle, &zero));
    EXPECT_EQ(0, MV1PlaceModel(handle, &negativeZero));
    EXPECT_EQ(0, MV1SetModelEulerAngles(handle, &zero));
    EXPECT_TRUE(NothingStale()) << "-0.0 places where 0.0 does; equal angles change nothing";

    // Angles compare bit patterns, so -0.0 differs from the stored 0.0. The matrices are
    // invalidated and every matrix change word is filled.
    EXPECT_EQ(0, MV1SetModelEulerAngles(handle, &negativeZero));
    EXPECT_EQ(0, model->matricesValid) << "-0.0 is another angle";
    EXPECT_TRUE(std::signbit(model->rotation.x));
    for (int i = 0; i < model->matrixChangeBytes / 4; ++i) EXPECT_EQ(0xffffffffu, model->matrixChangeWords[i]);

    // A NaN angle equals the same NaN.
    const KitVector nanAngles = {std::numeric_limits<float>::quiet_NaN(), 1.0f, 2.0f};
    EXPECT_EQ(0, MV1SetModelEulerAngles(handle, &nanAngles));
    // The state is cleared by hand after the first NaN call, so the second call with the same bits
    // can be seen to change nothing.
    model->matricesValid = 1;
    std::memset(model->matrixChangeWords, 0, (size_t)model->matrixChangeBytes);
    EXPECT_EQ(0, MV1SetModelEulerAngles(handle, &nanAngles));
    EXPECT_TRUE(NothingStale());

    const KitVector there = {1.0f, -2.5f, 1e20f};
    EXPECT_EQ(0, MV1PlaceModel(handle, &there));
    // The stored coordinates read back exactly, 1e20f included.
    EXPECT_EQ(1.0, model->position.x);
    EXPECT_EQ(-2.5, model->position.y);
    EXPECT_EQ((double)1e20f, model->position.z);
    EXPECT_EQ(0, model->matricesValid);
    EXPECT_EQ(0xffffffffu, model->matrixChangeWords[0]);
    EXPECT_EQ(0, flushes) << "placement flushes nothing";
    EXPECT_EQ(0u, model->drawChangeWords[0]);
}

TEST_F(ModelSettersTest, WhenTheModelBitIsSetPlacingLeavesTheOtherBitsAlone) {
    // Bit 0 of the first matrix word is set beforehand. A setter that finds it set marks nothing
    // more and only clears matricesValid.
    model->matrixChangeWords[0] = 0x1u;
    const KitVector p = {3.0f, 0.0f, 0.0f};
    EXPECT_EQ(0, MV1PlaceModel(handle, &p));
    EXPECT_EQ(0x1u, model->matrixChangeWords[0]);
    const KitVector a = {0.0f, 1.0f, 0.0f};
    EXPECT_EQ(0, MV1SetModelEulerAngles(handle, &a));
    EXPECT_EQ(0x1u, model->matrixChangeWords[0]);
    EXPECT_EQ(0, model->matricesValid);
}

TEST_F(ModelSettersTest, MaterialCountsAndRefusals) {
    EXPECT_EQ(2, MV1CountMaterials(handle));
    EXPECT_EQ(2, MV1CountBaseMaterials(model->baseHandle));
    // Counting base materials takes the base handle; an instance handle is refused with -1.
    EXPECT_EQ(-1, MV1CountBaseMaterials(handle)) << "a Model handle is not a ModelBase handle";
    // Material indices run 0 to 1 here, so 2 and -1 are refused before any flush.
    EXPECT_EQ(-1, MV1SetOutlineThickness(handle, 2, 1.0f));
    EXPECT_EQ(-1, MV1SetOutlineMinPixels(handle, -1, 1.0f));
    EXPECT_EQ(0, flushes);

    // While the load is pending every setter and query refuses the handle and changes nothing.
    kit_begin_handle_async(handle, -1);
    const KitVector v = {5.0f, 5.0f, 5.0f};
    EXPECT_EQ(-1, MV1CountMaterials(handle));
    EXPECT_EQ(-1, MV1SetOutlineThickness(handle, 0, 9.0f));
    EXPECT_EQ(-1, MV1SetOutlineMinPixels(handle, 0, 9.0f));
    EXPECT_EQ(-1, MV1PlaceModel(handle, &v));
    EXPECT_EQ(-1, MV1SetModelEulerAngles(handle, &v));
    kit_end_handle_async(handle);
    EXPECT_TRUE(NothingStale());
    // After the load ends, the width, the position and every change word show that the refused
    // calls stored nothing.
    EXPECT_EQ(0.5f, model->materials[0].outlineWidth);
    EXPECT_EQ(0.0, model->position.x);
}

}  // namespace
