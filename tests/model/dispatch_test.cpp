// Back-end dispatch without a back-end, and the shader-code set-up's ready flag and lock: exactly
// one of several threads fills the tables, a failed fill is tried again, and the graphics end makes
// the next set-up fill again.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "model/draw/ModelDispatch.h"
#include "model_test_fixture.h"
#include "mv1_test_image.h"

namespace {

class ModelDispatchTest : public ModelSystemTest {};

TEST_F(ModelDispatchTest, WithoutABackEndEveryOperationDoesNothing) {
    HandleValue base = Read(mv1test::Build(mv1test::Triangle()).File());
    ASSERT_GE(base, 0);
    ModelBase* mb = MV1GetModelBaseRecord(base);
    // A value no call should touch, so the check after the pack-limit call shows it was left
    // alone.
    mb->packDrawInstanceLimit = 123;
    // With no back-end, every call returns 0, whatever handle or null pointer it is given.
    EXPECT_EQ(0, MV1PlatformBeginModel(nullptr));
    MV1PlatformRenderMesh(nullptr, -1);
    EXPECT_EQ(0, MV1PlatformEndModel());
    MV1PlatformComputePackLimits(mb);
    EXPECT_EQ(123, mb->packDrawInstanceLimit);
    EXPECT_EQ(0, MV1PlatformUpdateShapes(-1));
    EXPECT_EQ(0, MV1PlatformBuildBaseBuffers(base, 0));
    EXPECT_EQ(0, MV1PlatformBuildModelBuffers(-1, 1));
    EXPECT_EQ(0, MV1PlatformReleaseBaseData());
    EXPECT_EQ(0, MV1PlatformFreeMeshWork(&mb->triLists[0]));
    EXPECT_EQ(0, MV1PlatformReleaseBaseBuffers(base));
    EXPECT_EQ(0, MV1PlatformReleaseModelBuffers(-1));
    EXPECT_EQ(0, MV1PlatformShutdown());
    EXPECT_EQ(0, MV1SetupShaderCode());
}

TEST_F(ModelDispatchTest, PackLimitsFitSixteenBitIndicesAndFiftyFourMatrices) {
    HandleValue base = Read(mv1test::Build(mv1test::Triangle()).File());
    ModelBase* mb = MV1GetModelBaseRecord(base);
    ASSERT_NE(nullptr, mb);
    // One vertex, index and matrix per instance, so the 54-matrix cap binds. The list's own limit
    // gets the same value.
    mb->packDrawMinVertices = 3;
    mb->packDrawMinIndices = 3;
    mb->packDrawMinMatrices = 1;
    MV1ComputePackInstanceLimits(mb);
    EXPECT_EQ(54, mb->packDrawInstanceLimit);
    EXPECT_EQ(54, mb->triLists[0].packDrawInstanceLimit);
    // At 4000 vertices per instance only 16 instances fit in the 65536 vertices that sixteen-bit
    // indices can address, so 16 becomes the limit.
    mb->packDrawMinVertices = 4000;
    MV1ComputePackInstanceLimits(mb);
    EXPECT_EQ(16, mb->packDrawInstanceLimit);
}

// The number of SlowFill calls so far, and how many further calls must fail before one succeeds.
std::atomic<int> g_fills{0};
std::atomic<int> g_failuresLeft{0};

int SlowFill(MV1ShaderCodeState* state) {
    g_fills++;
    // The sleep keeps the fill running long enough for the other threads to reach the set-up while
    // it is in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (g_failuresLeft > 0) {
        g_failuresLeft--;
        return 0;
    }
    // A successful fill leaves a buffer, so a release shows up as the buffer set back to null.
    state->buffer = kit_alloc(64, __FILE__, __LINE__);
    return 1;
}

TEST(ModelShaderCodeTest, ConcurrentSetUpsFillOnceAndAllSeeReady) {
    MV1ShaderCodeState state;
    state.ready = 0;
    state.buffer = nullptr;
    state.textUnpacked = 0;
    // A zeroed lock, handed to every set-up and deleted at the end of the test.
    KitCriticalSection lock = {nullptr, nullptr, 0};
    g_fills = 0;
    g_failuresLeft = 0;
    std::vector<std::thread> threads;
    std::atomic<int> readyResults{0};
    // Four threads race into the set-up; only one may call the fill, and all four must get 1.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            if (MV1RunShaderCodeSetup(&state, &lock, "test", 1, SlowFill) == 1) readyResults++;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(1, g_fills.load());
    EXPECT_EQ(4, readyResults.load());
    EXPECT_NE(nullptr, state.buffer);

    // The graphics end frees the code; the next set-up fills again.
    MV1ReleaseShaderCode(&state);
    EXPECT_EQ(0, state.ready.load());
    EXPECT_EQ(nullptr, state.buffer);
    EXPECT_EQ(1, MV1RunShaderCodeSetup(&state, &lock, "test", 1, SlowFill));
    EXPECT_EQ(2, g_fills.load());
    MV1ReleaseShaderCode(&state);
    kit_critical_section_delete(&lock);
}

TEST(ModelShaderCodeTest, FailedFillLeavesTheCodeUnreadyForTheNextTry) {
    MV1ShaderCodeState state;
    state.ready = 0;
    state.buffer = nullptr;
    state.textUnpacked = 0;
    KitCriticalSection lock = {nullptr, nullptr, 0};
    g_fills = 0;
    g_failuresLeft = 1;
    // The failing fill makes the set-up return 0 and leaves the state unready. So the second call
    // fills again instead of reporting ready.
    EXPECT_EQ(0, MV1RunShaderCodeSetup(&state, &lock, "test", 1, SlowFill));
    EXPECT_EQ(0, state.ready.load());
    EXPECT_EQ(1, MV1RunShaderCodeSetup(&state, &lock, "test", 1, SlowFill));
    EXPECT_EQ(2, g_fills.load());
    MV1ReleaseShaderCode(&state);
    kit_critical_section_delete(&lock);
}

}  // namespace
