// The sweeps over the writer's rich fixture (every record kind, skinning of each form, key data in
// every form, shapes, physics): every damaged body is refused with a log line or read and posed,
// with nothing left allocated; every allocation of the road fails once in turn.
#include <gtest/gtest.h>

#include "tests/model/model_test_fixture.h"
#include "tests/model/mv1_sweep.h"
#include "tools/mv1writer/Mv1Fixtures.h"
#include "tools/mv1writer/Mv1Writer.h"

namespace {

class RobustnessSweepTest : public ModelSystemTest {
protected:
    std::vector<uint8_t> RichFile() {
        std::vector<uint8_t> file;
        EXPECT_EQ(0, Mv1WriteModel(Mv1MakeRichFixture(), &file, Mv1WriteOptions()));
        return file;
    }
};

TEST_F(RobustnessSweepTest, EveryTruncationAndByteChangeIsRefusedOrReadAndPosed) {
    const std::vector<uint8_t> file = RichFile();
    // The header and the record tables lie at the start; vertex and key data after.
    const size_t body = mv1test::DecodedImage(file).size();
    const mv1test::SweepCounts c = mv1test::SweepDamage(file, log, 1024, body / 300 + 1);
    EXPECT_GT(c.read, 0);
    EXPECT_GT(c.refused, 0);
    EXPECT_EQ(0, c.unlogged) << "refused without a log line";
    EXPECT_EQ(0, c.leaked) << "kit blocks left behind";
    RecordProperty("runs", c.runs);
}

TEST_F(RobustnessSweepTest, EveryAllocationFailsInTurnWithoutALeak) {
    const std::vector<uint8_t> file = RichFile();
    mv1test::SweepCounts c;
    const int allocations = mv1test::SweepAllocationFailures(file, log, &c);
    EXPECT_GT(allocations, 3);
    EXPECT_EQ(0, c.unlogged) << "refused without a log line; failed at" << c.unloggedSites;
    EXPECT_EQ(0, c.leaked) << "kit blocks left behind";
    EXPECT_GE(c.read, 1) << "the last run, with no failure left, reads the model";
}

}  // namespace
