// Model handles: starting only with a device, the handle check, stopping twice, and freeing bases
// with and without instances (a base shared by two instances: instance_test.cpp).
#include "model/ModelInstance.h"
#include "model_test_fixture.h"
#include "mv1_test_image.h"

namespace {

// Adds nothing to the shared model-system fixture.
class ModelHandlesTest : public ModelSystemTest {};

TEST_F(ModelHandlesTest, SystemStartsOnlyWithAHardwareDevice) {
    // Stopped first so the starts below begin from a stopped system.
    MV1StopModelSystem();
    // Without a hardware device the start still reports 0 but leaves the system unstarted, so
    // reads fail and lookups find nothing.
    kit_hardware_graphics_ready = 0;
    EXPECT_EQ(0, MV1StartModelSystem());
    EXPECT_EQ(0, MV1ModelSystemStarted());
    EXPECT_EQ(-1, Read(mv1test::Build(mv1test::Triangle()).File()));
    EXPECT_EQ(nullptr, MV1GetModelBaseRecord(0));
    kit_hardware_graphics_ready = 1;
    EXPECT_EQ(0, MV1StartModelSystem());
    EXPECT_EQ(1, MV1ModelSystemStarted());
}

TEST_F(ModelHandlesTest, HandleCheckRefusesEveryKindOfBadHandle) {
    HandleValue base = Read(mv1test::Build(mv1test::Triangle()).File());
    ASSERT_GE(base, 0);
    ASSERT_NE(nullptr, MV1GetModelBaseRecord(base));
    HandleValue model = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
    ASSERT_NE(nullptr, MV1GetModelRecord(model));

    // The slot bits of a live base, reused to build handles that differ in one field each.
    const int slot = base & KIT_HANDLE_SLOT_MASK;
    struct Case {
        const char* what;
        HandleValue handle;
    };
    // Each handle is wrong in one way: type, slot range, an unused slot, or check bits other than
    // the live record's.
    const Case cases[] = {
        {"negative", -1},
        {"a Model handle where a ModelBase is expected", model},
        {"slot beyond the maximum", (KIT_HANDLE_TYPE_MODEL_BASE << 26) | (base & KIT_HANDLE_CHECK_MASK) | 40000},
        {"empty slot", (KIT_HANDLE_TYPE_MODEL_BASE << 26) | (base & KIT_HANDLE_CHECK_MASK) | (slot + 7)},
        {"check bits of another record", (base & ~KIT_HANDLE_CHECK_MASK) | ((base + 0x10000) & KIT_HANDLE_CHECK_MASK)},
    };
    for (const Case& c : cases) EXPECT_EQ(nullptr, MV1GetModelBaseRecord(c.handle)) << c.what;
    EXPECT_EQ(nullptr, MV1GetModelRecord(base)) << "a ModelBase handle where a Model is expected";

    // A stale handle of a reused slot.
    ASSERT_EQ(0, kit_delete_handle(base));
    HandleValue again = Read(mv1test::Build(mv1test::Triangle()).File());
    ASSERT_EQ(slot, again & KIT_HANDLE_SLOT_MASK);
    EXPECT_EQ(nullptr, MV1GetModelBaseRecord(base));
    EXPECT_NE(nullptr, MV1GetModelBaseRecord(again));
}

TEST_F(ModelHandlesTest, RecordWithAPendingLoadIsRefusedUnlessAsked) {
    // The second argument creates the handle in the loading state; ordinary lookups refuse it
    // until kit_end_handle_async.
    HandleValue loading = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 1, -1);
    ASSERT_GE(loading, 0);
    EXPECT_EQ(nullptr, MV1GetModelRecord(loading));
    EXPECT_NE(nullptr, MV1CheckModelHandle(loading, KIT_HANDLE_TYPE_MODEL, MV1_CHECK_ALLOW_LOADING));
    kit_end_handle_async(loading);
    EXPECT_NE(nullptr, MV1GetModelRecord(loading));
}

TEST_F(ModelHandlesTest, AsyncReadEndsTheLoadingStateOfItsHandle) {
    // An asynchronous read ends the loading state itself, so the plain lookup succeeds.
    HandleValue base = Read(mv1test::Build(mv1test::Triangle()).File(), 1);
    ASSERT_GE(base, 0);
    EXPECT_NE(nullptr, MV1GetModelBaseRecord(base));
}

TEST_F(ModelHandlesTest, StoppingTwiceIsHarmlessAndInvalidatesEveryHandle) {
    HandleValue base = Read(mv1test::Build(mv1test::Triangle()).File());
    ASSERT_GE(base, 0);
    EXPECT_EQ(0, MV1StopModelSystem());
    // The second stop is a no-op that still reports 0.
    EXPECT_EQ(0, MV1StopModelSystem());
    EXPECT_EQ(nullptr, MV1GetModelBaseRecord(base));
    // Even skipping the started check, the stopped system's handles are gone, and a restart does
    // not bring them back.
    EXPECT_EQ(nullptr, MV1CheckModelHandle(base, KIT_HANDLE_TYPE_MODEL_BASE, MV1_CHECK_SKIP_STARTED));
    EXPECT_EQ(0, MV1StartModelSystem());
    EXPECT_EQ(nullptr, MV1GetModelBaseRecord(base));
}

TEST_F(ModelHandlesTest, BaseWithoutInstancesIsFreedByItsDeletion) {
    HandleValue base = Read(mv1test::Build(mv1test::Triangle()).File());
    ASSERT_GE(base, 0);
    // No instance holds the base, so deleting its handle frees it at once.
    EXPECT_EQ(0, MV1GetModelBaseRecord(base)->refCount);
    EXPECT_EQ(0, kit_delete_handle(base));
    EXPECT_EQ(nullptr, MV1GetModelBaseRecord(base));
}

TEST_F(ModelHandlesTest, DeleteAllRemovesInstancesThenBases) {
    HandleValue base = Read(mv1test::Build(mv1test::Triangle()).File());
    HandleValue model = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
    ASSERT_EQ(0, MV1MakeModel(model, base, 0));
    // Deleting the instance drops the last reference to its base, which is freed with it;
    // MV1DeleteAllModelBases then removes bases that never had an instance.
    EXPECT_EQ(0, MV1DeleteAllModels());
    EXPECT_EQ(nullptr, MV1GetModelRecord(model));
    EXPECT_EQ(nullptr, MV1GetModelBaseRecord(base)) << "the instance held the only reference";
    HandleValue other = Read(mv1test::Build(mv1test::Triangle()).File());
    EXPECT_EQ(0, MV1DeleteAllModelBases());
    EXPECT_EQ(nullptr, MV1GetModelBaseRecord(other));
    EXPECT_EQ(0, LiveBases());
}

}  // namespace
