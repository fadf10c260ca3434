// The frame loop's own pieces: the press-and-release tracker, the frame's elapsed time across the
// clock's wrap, and the always-on-top toggle.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/FrameLoop.h"

namespace {

// One frame's mouse input as the platform reports it: the button bit mask and the cursor position
// that UpdateMouseButtons reads from AppState.
struct Sample {
    int buttons;  // bit 0 left, bit 1 right, bit 2 middle
    int x, y;
};

// Pressed and released are set only on the frame a button's bit changes, while the press and
// release positions stay until the next change. For example, sample 1 sets the left bit at (10,
// 20), giving pressed 1 and pressX 10. Sample 2 keeps the bit, so pressed drops to 0 but pressX
// stays 10. Sample 3 clears the bit at (30, 40), giving released 1 and that release position.
TEST(MouseButtons, PressAndReleaseLastOneFrameEach) {
    AppState app;
    const Sample samples[] = {{0, 1, 1}, {1, 10, 20}, {1, 11, 21}, {0, 30, 40}, {0, 31, 41}, {2, 50, 60}};
    struct Expected {
        int held, pressed, released, pressX, pressY, releaseX, releaseY;
    };
    // Expected left-button state after each sample. The last sample sets only bit 1, so the left
    // button's state from sample 4 carries over unchanged.
    const Expected left[] = {
        {0, 0, 0, 0, 0, 0, 0},     {1, 1, 0, 10, 20, 0, 0},   {1, 0, 0, 10, 20, 0, 0},
        {0, 0, 1, 10, 20, 30, 40}, {0, 0, 0, 10, 20, 30, 40}, {0, 0, 0, 10, 20, 30, 40},
    };
    for (int i = 0; i < 6; ++i) {
        app.mouseButtons = samples[i].buttons;
        app.mouseX = samples[i].x;
        app.mouseY = samples[i].y;
        UpdateMouseButtons(app);
        const Expected& e = left[i];
        EXPECT_EQ(e.held, app.left.held) << "sample " << i;
        EXPECT_EQ(e.pressed, app.left.pressed) << "sample " << i;
        EXPECT_EQ(e.released, app.left.released) << "sample " << i;
        EXPECT_EQ(e.pressX, app.left.pressX) << "sample " << i;
        EXPECT_EQ(e.pressY, app.left.pressY) << "sample " << i;
        EXPECT_EQ(e.releaseX, app.left.releaseX) << "sample " << i;
        EXPECT_EQ(e.releaseY, app.left.releaseY) << "sample " << i;
    }
    // The last sample pressed the right button only.
    EXPECT_EQ(1, app.right.pressed);
    EXPECT_EQ(50, app.right.pressX);
    EXPECT_EQ(0, app.middle.held);
}

// Bit 2 alone presses the middle button. Then the mask 3 clears bit 2 and sets bits 0 and 1, so
// one update both releases the middle button and presses the other two.
TEST(MouseButtons, EachButtonHasItsOwnBit) {
    AppState app;
    app.mouseButtons = 4;
    UpdateMouseButtons(app);
    EXPECT_EQ(1, app.middle.pressed);
    EXPECT_EQ(0, app.left.pressed);
    EXPECT_EQ(0, app.right.pressed);
    app.mouseButtons = 2 | 1;
    UpdateMouseButtons(app);
    EXPECT_EQ(1, app.middle.released);
    EXPECT_EQ(1, app.left.pressed);
    EXPECT_EQ(1, app.right.pressed);
}

// A press counts only when the cursor is over the window on the frame the button goes down. Held
// and released follow the bit wherever the cursor is. Since mouseX is i + 1, the press counted on
// frame 3 records pressX 4.
TEST(MouseButtons, APressCountsOnlyOverOurWindow) {
    AppState app;
    const struct {
        int buttons, onWindow;
        int held, pressed, released, pressX;
    } frames[] = {
        {1, 0, 1, 0, 0, 0},   // pressed in a window over ours
        {1, 1, 1, 0, 0, 0},   // carried onto ours while held: still no press
        {0, 1, 0, 0, 1, 0},   // its release is seen
        {1, 1, 1, 1, 0, 4},   // a press on ours counts
        {1, 0, 1, 0, 0, 4},   // and stays held when the cursor leaves
        {0, 0, 0, 0, 1, 4},
        {1, 0, 1, 0, 0, 4},   // elsewhere again: the last counted press is kept
    };
    for (int i = 0; i < (int)(sizeof(frames) / sizeof(frames[0])); ++i) {
        // The same bit goes into bits 0 and 1, so the left and right buttons follow one script and
        // must give identical results.
        app.mouseButtons = frames[i].buttons | frames[i].buttons << 1;  // left and right alike
        app.mouseOnWindow = (uint8_t)frames[i].onWindow;
        app.mouseX = i + 1;
        UpdateMouseButtons(app);
        for (const MouseButtonState* b : {&app.left, &app.right}) {
            const char* name = b == &app.left ? "left" : "right";
            EXPECT_EQ(frames[i].held, b->held) << name << " frame " << i;
            EXPECT_EQ(frames[i].pressed, b->pressed) << name << " frame " << i;
            EXPECT_EQ(frames[i].released, b->released) << name << " frame " << i;
            EXPECT_EQ(frames[i].pressX, b->pressX) << name << " frame " << i;
        }
    }
}

// Stamps come from a 31-bit counter, so the difference wraps. From 0x7FFFFFF0 to 0x10 is 16 ms up
// to the wrap plus 16 after it, giving 32.
TEST(FrameClock, ElapsedTimeIsTheDifferenceOfTwoStamps) {
    const struct {
        int prev, now;
        float elapsed;
    } cases[] = {
        {1000, 1016, 16.0f},
        {5, 5, 0.0f},
        {0x7FFFFFF0, 0x7FFFFFFF, 15.0f},
        {0x7FFFFFF0, 0x10, 32.0f},  // the 31-bit counter wrapped within the frame
        {0x7FFFFFFF, 0, 1.0f},
    };
    for (const auto& c : cases) {
        AppState app;
        app.prevStamp = c.prev;
        app.nowStamp = c.now;
        EXPECT_EQ(c.elapsed, ElapsedMs(app)) << c.prev << " -> " << c.now;
        EXPECT_EQ((int)c.elapsed, ElapsedMsInt(app)) << c.prev << " -> " << c.now;
    }
}

// A real hidden popup window is created and set as the app's placement window, so
// ApplyTopmostToggle changes actual window styles that topmost() reads back through WS_EX_TOPMOST.
class TopmostToggle : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = CreateWindowExW(0, L"STATIC", L"toggle", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, window_);
        app_.placement.window = window_;
    }
    void TearDown() override { DestroyWindow(window_); }
    bool topmost() const { return (GetWindowLongW(window_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }
    HWND window_ = nullptr;
    AppState app_;
};

TEST_F(TopmostToggle, NothingHappensWithoutARequest) {
    int flag = 0;
    ApplyTopmostToggle(app_, &flag);
    EXPECT_EQ(0, flag);
    EXPECT_FALSE(topmost());
}

// Each request flips the flag between 1 and 0, sets or clears the window's topmost style to match,
// and clears the request. A call with no pending request leaves both the flag and the window
// unchanged.
TEST_F(TopmostToggle, EachRequestFlipsOnceAndIsCleared) {
    int flag = 0;
    app_.topmostToggleRequested = 1;
    ApplyTopmostToggle(app_, &flag);
    EXPECT_EQ(1, flag);
    EXPECT_TRUE(topmost());
    EXPECT_EQ(0, app_.topmostToggleRequested);
    ApplyTopmostToggle(app_, &flag);  // no new request
    EXPECT_TRUE(topmost());
    app_.topmostToggleRequested = 1;
    ApplyTopmostToggle(app_, &flag);
    EXPECT_EQ(0, flag);
    EXPECT_FALSE(topmost());
}

// A flag of 2 on an already topmost window is treated as on, so the first toggle takes it to 0 and
// removes topmost.
TEST_F(TopmostToggle, SettingTwoCountsAsTopmostSoTheFirstToggleClearsIt) {
    SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    int flag = 2;
    app_.topmostToggleRequested = 1;
    ApplyTopmostToggle(app_, &flag);
    EXPECT_EQ(0, flag);
    EXPECT_FALSE(topmost());
}

}  // namespace
