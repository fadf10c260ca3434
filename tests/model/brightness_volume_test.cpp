// The brightness rule and the texels of the brightness volume, natively (the devices' copies of the
// texels are read back by the drawing tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "model/draw/ModelBrightnessVolume.h"

namespace {

struct Rgb {
    int r, g, b;
};

TEST(BrightnessRule, KeepsTheHueAtFullBrightness) {
    struct Case {
        Rgb in, out;
    };
    const Case table[] = {
        {{100, 50, 0}, {255, 127, 0}},
        {{200, 100, 50}, {255, 128, 64}},
        {{16, 0, 0}, {255, 0, 0}},
        {{0, 0, 16}, {0, 0, 255}},
        {{50, 200, 100}, {64, 255, 128}},    // the same ratios with the channels moved round
        {{0, 0, 0}, {255, 255, 255}},        // black
        {{90, 90, 90}, {255, 255, 255}},     // grey
        {{200, 200, 100}, {255, 255, 128}},  // two equal largest channels both become 255
        {{100, 200, 200}, {128, 255, 255}},
        {{100, 100, 200}, {128, 128, 255}},  // two equal smallest channels
        {{600, 300, 0}, {255, 255, 0}},      // inputs above 255 count as 255
        {{300, 128, 0}, {255, 128, 0}},
        // Inputs below 0 count as 0; black and the sum are judged on the clamped channels.
        {{-5, 0, 0}, {255, 255, 255}},
        {{-1, 100, 50}, {0, 255, 127}},
        {{-10, 10, 0}, {0, 255, 0}},  // the raw channels add up to 0
        {{INT_MIN, -7, INT_MIN}, {255, 255, 255}},
        {{INT_MAX, INT_MAX, 100}, {255, 255, 100}},  // the raw channels would overflow their sum
    };
    for (const Case& c : table) {
        SCOPED_TRACE(testing::Message() << c.in.r << "," << c.in.g << "," << c.in.b);
        unsigned char r = 1, g = 1, b = 1;
        MV1ToMaxBrightnessRGBInt(c.in.r, c.in.g, c.in.b, &r, &g, &b);
        EXPECT_EQ(c.out.r, r);
        EXPECT_EQ(c.out.g, g);
        EXPECT_EQ(c.out.b, b);
    }
}

// Texel bytes in memory order: B', G', R', 255.
TEST(BrightnessVolume, TexelsHoldTheRuleBlueFirstAndTheDarkCornerWhite) {
    std::vector<unsigned char> bits(MV1_BRIGHTNESS_VOLUME_BYTES, 0);
    MV1FillBrightnessVolume(bits.data(), MV1_BRIGHTNESS_VOLUME_ROW_PITCH, MV1_BRIGHTNESS_VOLUME_SLICE_PITCH);
    auto texel = [&](int x, int y, int z) {
        const unsigned char* t = &bits[(size_t)z * MV1_BRIGHTNESS_VOLUME_SLICE_PITCH + (size_t)y * MV1_BRIGHTNESS_VOLUME_ROW_PITCH + 4 * x];
        return std::vector<int>{t[0], t[1], t[2], t[3]};
    };
    struct Case {
        int x, y, z;
        std::vector<int> bytes;
    };
    const Case cases[] = {
        {0, 0, 0, {255, 255, 255, 255}},
        {7, 7, 7, {255, 255, 255, 255}},
        {3, 0, 0, {255, 255, 255, 255}},      // (6, 0, 0): below 16, white although the rule says red
        {7, 0, 0, {255, 255, 255, 255}},
        {8, 0, 0, {0, 0, 255, 255}},          // (16, 0, 0): red
        {0, 8, 0, {0, 255, 0, 255}},          // green
        {0, 0, 8, {255, 0, 0, 255}},          // blue
        {50, 25, 0, {0, 127, 255, 255}},      // (100, 50, 0) -> (255, 127, 0)
        {100, 50, 25, {64, 128, 255, 255}},   // (200, 100, 50) -> (255, 128, 64)
        {127, 127, 127, {255, 255, 255, 255}},  // grey
        {40, 40, 8, {51, 255, 255, 255}},     // two equal largest: both 255
        {127, 0, 127, {255, 0, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        EXPECT_EQ(c.bytes, texel(c.x, c.y, c.z));
    }
    // Every texel's largest channel is at full brightness and its last byte is 255.
    int wrong = 0;
    for (size_t i = 0; i < bits.size(); i += 4) {
        const int top = std::max(bits[i], std::max(bits[i + 1], bits[i + 2]));
        if (top != 255 || bits[i + 3] != 255) ++wrong;
    }
    EXPECT_EQ(0, wrong);
}

// The fill follows the given pitches, so a device's padded rows and slices take it as they are.
TEST(BrightnessVolume, FillFollowsPaddedPitches) {
    const int row = 128 * 4 + 64, slice = row * 128 + 256;
    std::vector<unsigned char> padded((size_t)slice * 128, 7), tight(MV1_BRIGHTNESS_VOLUME_BYTES);
    MV1FillBrightnessVolume(padded.data(), row, slice);
    MV1FillBrightnessVolume(tight.data(), MV1_BRIGHTNESS_VOLUME_ROW_PITCH, MV1_BRIGHTNESS_VOLUME_SLICE_PITCH);
    int differing = 0;
    for (int z = 0; z < 128; ++z)
        for (int y = 0; y < 128; ++y) {
            differing += std::memcmp(&padded[(size_t)z * slice + (size_t)y * row],
                                     &tight[(size_t)z * MV1_BRIGHTNESS_VOLUME_SLICE_PITCH + (size_t)y * MV1_BRIGHTNESS_VOLUME_ROW_PITCH], 512) != 0;
            EXPECT_EQ(7, padded[(size_t)z * slice + (size_t)y * row + 512]) << "padding after row " << y;
        }
    EXPECT_EQ(0, differing);
}

}  // namespace
