// The sweeps over the generated media: for each of the six model files, truncations and byte
// changes of its decoded body (densely over the header and record tables, at a stride through
// the vertex and key data) and every allocation failed in turn, each refused with a log line or
// read and posed, with nothing left allocated.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/model/model_test_fixture.h"
#include "tests/model/mv1_sweep.h"

namespace {

const char* kModels[6] = {"model1/kv1g.mv1", "model2/kv2g.mv1", "model3/kv3g.mv1",
                          "item1/sumaho.mv1", "item2/book.mv1", "item3/sumaho.mv1"};

class MediaSweepTest : public ModelSystemTest, public ::testing::WithParamInterface<int> {
protected:
    std::vector<uint8_t> File() {
        std::ifstream in(std::string(TOVALUNA_BINARY_DIR) + "/media/" + kModels[GetParam()], std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST_P(MediaSweepTest, DamagedBodiesAreRefusedOrReadAndPosed) {
    const std::vector<uint8_t> file = File();
    ASSERT_FALSE(file.empty());
    const size_t body = mv1test::DecodedImage(file).size();
    // The header densely, then about sixty positions through the rest (the rich fixture's
    // sweep covers every record table densely).
    const mv1test::SweepCounts c = mv1test::SweepDamage(file, log, 64, body / 60 + 1);
    EXPECT_GT(c.read, 0);
    EXPECT_EQ(0, c.unlogged) << "refused without a log line";
    EXPECT_EQ(0, c.leaked) << "kit blocks left behind";
}

TEST_P(MediaSweepTest, EveryAllocationFailsInTurnWithoutALeak) {
    const std::vector<uint8_t> file = File();
    ASSERT_FALSE(file.empty());
    mv1test::SweepCounts c;
    EXPECT_GT(mv1test::SweepAllocationFailures(file, log, &c), 3);
    EXPECT_EQ(0, c.unlogged) << "refused without a log line; failed at" << c.unloggedSites;
    EXPECT_EQ(0, c.leaked) << "kit blocks left behind";
}

INSTANTIATE_TEST_SUITE_P(Media, MediaSweepTest, ::testing::Range(0, 6));

}  // namespace
