// Races between threads, under ThreadSanitizer: a device set-up or tear-down walks every live
// model handle on the main thread while a loader thread deletes the base of its failed load.
#include <atomic>
#include <thread>
#include <vector>

#include "../model/model_test_fixture.h"
#include "../model/mv1_test_image.h"
#include "model/draw/ModelDraw.h"

namespace {

class DeviceWalkTest : public ModelSystemTest {};

TEST_F(DeviceWalkTest, WalksReadNoRecordThatAnotherThreadFrees) {
    const std::vector<uint8_t> file = mv1test::Build(mv1test::Triangle()).File();
    std::vector<HandleValue> bases;
    for (int i = 0; i < 64; ++i) {
        bases.push_back(Read(file));
        ASSERT_GE(bases.back(), 0);
    }

    std::atomic<bool> deleted{false};
    std::thread loader([&] {
        for (HandleValue base : bases) kit_delete_handle(base);
        deleted = true;
    });
    int walks = 0;
    while (!deleted || walks < 2) {
        EXPECT_EQ(0, MV1BuildAllBaseVertexBuffers(0));
        EXPECT_EQ(0, MV1ReleaseAllVertexBuffers());
        ++walks;
    }
    loader.join();
    EXPECT_EQ(0, LiveBases());
}

}  // namespace
