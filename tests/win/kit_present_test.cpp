// The arithmetic of a present: read-back pixels into layered-window pixels, and the pacing wait.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/win32/kit_present.h"

namespace {

const KitColor kKey = 0x006400;  // (0, 100, 0)

struct ConvertCase {
    const char* what;
    uint8_t bytes[4];  // as the back buffer holds them
    int rgbaOrder;
    int useKey;
    uint32_t expected;
};

TEST(LayeredPixels, KeyColourBecomesTransparentAndEverythingElseOpaque) {
    const ConvertCase cases[] = {
        {"key colour, BGRA", {0, 100, 0, 255}, 0, 1, 0x00000000u},
        {"key colour with alpha 0 in the buffer", {0, 100, 0, 0}, 0, 1, 0x00000000u},
        {"one step off in green", {0, 101, 0, 255}, 0, 1, 0xff006500u},
        {"one step off in blue", {1, 100, 0, 255}, 0, 1, 0xff006401u},
        {"black stays opaque", {0, 0, 0, 255}, 0, 1, 0xff000000u},
        {"colour with alpha 0 in the buffer is still opaque", {60, 30, 200, 0}, 0, 1, 0xffc81e3cu},
        {"RGBA order swaps red and blue", {200, 30, 60, 255}, 1, 1, 0xffc81e3cu},
        {"key colour in RGBA order", {0, 100, 0, 255}, 1, 1, 0x00000000u},
        {"no key: the key colour stays", {0, 100, 0, 255}, 0, 0, 0xff006400u},
    };
    for (const ConvertCase& c : cases) {
        uint32_t out = 0x12345678u;
        kit_convert_to_layered_pixels(c.bytes, 4, 1, 1, c.rgbaOrder, c.useKey, kKey, &out);
        EXPECT_EQ(c.expected, out) << c.what;
    }
}

TEST(LayeredPixels, RowsFollowThePitchAndComeOutTopFirst) {
    // 3 x 2 pixels with 4 bytes of padding per row; the padding holds the key colour's bytes to
    // show that it is never read as a pixel.
    const int pitch = 16;
    std::vector<uint8_t> source(pitch * 2, 0);
    auto put = [&](int x, int y, uint8_t b, uint8_t g, uint8_t r) {
        uint8_t* p = &source[y * pitch + x * 4];
        p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    };
    put(0, 0, 1, 2, 3);
    put(1, 0, 0, 100, 0);
    put(2, 0, 4, 5, 6);
    put(0, 1, 0, 100, 0);
    put(1, 1, 7, 8, 9);
    put(2, 1, 10, 11, 12);
    source[12] = 0, source[13] = 100, source[14] = 0;
    std::vector<uint32_t> out(6, 0xdeadbeefu);
    kit_convert_to_layered_pixels(source.data(), pitch, 3, 2, 0, 1, kKey, out.data());
    const std::vector<uint32_t> expected = {0xff030201u, 0, 0xff060504u, 0, 0xff090807u, 0xff0c0b0au};
    EXPECT_EQ(expected, out);
}

// The present hands the window only the rectangle that differs from the frame it already shows.
TEST(LayeredPixels, ChangedAreaBoundsEveryPixelThatDiffersFromThePreviousFrame) {
    const int w = 5, h = 4;
    std::vector<uint8_t> frame(w * h * 4, 0);
    for (size_t i = 1; i < frame.size(); i += 4) frame[i] = 100;  // all key colour
    std::vector<uint32_t> out(w * h, 0xdeadbeefu);
    KitChangedArea area = {-1, -1, -1, -1};
    kit_convert_to_layered_pixels(frame.data(), w * 4, w, h, 0, 1, kKey, out.data(), &area);
    EXPECT_EQ(std::vector<uint32_t>(w * h, 0u), out);
    EXPECT_EQ(0, area.left);
    EXPECT_EQ(0, area.top);
    EXPECT_EQ(w, area.right);
    EXPECT_EQ(h, area.bottom);

    // The same frame again changes nothing.
    kit_convert_to_layered_pixels(frame.data(), w * 4, w, h, 0, 1, kKey, out.data(), &area);
    EXPECT_EQ(area.left, area.right) << "empty";
    EXPECT_EQ(area.top, area.bottom) << "empty";

    // Two pixels far apart: (3, 1) and (1, 2). The rectangle spans both, right and bottom exclusive.
    frame[(1 * w + 3) * 4 + 0] = 7;
    frame[(2 * w + 1) * 4 + 2] = 9;
    kit_convert_to_layered_pixels(frame.data(), w * 4, w, h, 0, 1, kKey, out.data(), &area);
    EXPECT_EQ(1, area.left);
    EXPECT_EQ(1, area.top);
    EXPECT_EQ(4, area.right);
    EXPECT_EQ(3, area.bottom);
    EXPECT_EQ(0xff006407u, out[1 * w + 3]);
    EXPECT_EQ(0xff096400u, out[2 * w + 1]);

    // Turning them back into the key colour is a change too.
    frame[(1 * w + 3) * 4 + 0] = 0;
    kit_convert_to_layered_pixels(frame.data(), w * 4, w, h, 0, 1, kKey, out.data(), &area);
    EXPECT_EQ(3, area.left);
    EXPECT_EQ(1, area.top);
    EXPECT_EQ(4, area.right);
    EXPECT_EQ(2, area.bottom);
    EXPECT_EQ(0u, out[1 * w + 3]);
}

TEST(PresentPacing, WaitsForTheNextPeriodAndRestartsAfterALongStall) {
    const int64_t period = 1000;
    int64_t deadline = 0;
    struct Step {
        int64_t now;
        int64_t wait;
        int64_t deadlineAfter;
    };
    const Step steps[] = {
        {5000, 0, 6000},     // first present: at once
        {5300, 700, 7000},   // early: wait until the period is over
        {7100, 0, 8000},     // a little late: no wait, the cadence is kept
        {7400, 600, 9000},   // so the next one waits for its own slot
        {12000, 0, 13000},   // a stall of several periods starts afresh
        {12990, 10, 14000},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.wait, kit_plan_present_wait(&deadline, s.now, period)) << "at " << s.now;
        EXPECT_EQ(s.deadlineAfter, deadline) << "at " << s.now;
    }
}

TEST(PresentPacing, NoRefreshRateMeansNoWait) {
    int64_t deadline = 0;
    EXPECT_EQ(0, kit_plan_present_wait(&deadline, 100, 0));
    EXPECT_EQ(0, deadline);
}

}  // namespace
