// The kit's millisecond counter and random numbers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/kit_clock.h"

namespace {

TEST(KitRandomTest, CoversExactlyZeroToMax) {
    kit_random_seed(12345u);
    const int maxima[] = {1, 20, 99};
    for (int max : maxima) {
        std::vector<int> seen(max + 1, 0);
        for (int i = 0; i < 200 * (max + 1); i++) {
            int r = kit_random(max);
            ASSERT_GE(r, 0) << "max " << max;
            ASSERT_LE(r, max) << "max " << max;
            seen[r]++;
        }
        for (int v = 0; v <= max; v++) {
            // 200 expected per value; far below half would mean a skewed mapping.
            EXPECT_GT(seen[v], 100) << "value " << v << " of 0.." << max;
        }
    }
}

TEST(KitRandomTest, NonPositiveMaxGivesZero) {
    kit_random_seed(1u);
    for (int i = 0; i < 100; i++) {
        EXPECT_EQ(0, kit_random(0));
        EXPECT_EQ(0, kit_random(-5));
    }
}

TEST(KitRandomTest, SeedMakesTheSequenceRepeat) {
    kit_random_seed(777u);
    std::vector<int> first;
    for (int i = 0; i < 50; i++) first.push_back(kit_random(1000000));
    kit_random_seed(777u);
    for (int i = 0; i < 50; i++) EXPECT_EQ(first[i], kit_random(1000000));
}

int ScriptedAnswer(int max) {
    return max == 99 ? 150 : max == 20 ? -4 : 7;
}

TEST(KitRandomTest, ASourceOfTheTestsAnswersWithinZeroToMax) {
    kit_random_set_source(&ScriptedAnswer);
    EXPECT_EQ(99, kit_random(99));  // clamped from 150
    EXPECT_EQ(0, kit_random(20));   // clamped from -4
    EXPECT_EQ(7, kit_random(30));
    EXPECT_EQ(0, kit_random(0));    // a non-positive max never asks the source
    kit_random_set_source(nullptr);
    kit_random_seed(5);
    const int first = kit_random(1000000);
    kit_random_seed(5);
    EXPECT_EQ(first, kit_random(1000000)) << "the generator is back";
}

TEST(KitClockTest, ThirtyOneBitsAndMovingForward) {
    int before = kit_get_time_ms();
    EXPECT_GE(before, 0);
    int previous = before;
    for (int i = 0; i < 1000; i++) {
        int now = kit_get_time_ms();
        EXPECT_GE(now, 0);
        // Differences are taken unsigned and masked to 31 bits, so the wrap at 2^31 is no step back.
        EXPECT_LT(((unsigned)now - (unsigned)previous) & 0x7fffffffu, 1000u);
        previous = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    unsigned elapsed = ((unsigned)kit_get_time_ms() - (unsigned)before) & 0x7fffffffu;
    EXPECT_GE(elapsed, 25u);
    EXPECT_LT(elapsed, 5000u);
}

}  // namespace
