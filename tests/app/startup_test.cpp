// The pieces of the start-up that decide where the window goes: the monitor list, the monitor
// index, the screen size and the window's place on its monitor.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app/StartUp.h"

namespace {

TEST(StartUp, ScreenIsNineThirtySecondsOfTheDisplayWidth) {
    const struct {
        int width, height;
    } cases[] = {{1920, 540}, {1366, 384}, {1365, 383}, {2560, 720}, {3840, 1080}, {1, 0}};
    for (const auto& c : cases) EXPECT_EQ(c.height, ScreenHeightForWidth(c.width)) << c.width;
}

TEST(StartUp, WindowSitsOnTheBottomEdgeOfItsMonitorWhereverThatLies) {
    const struct {
        RECT monitor;
        int displayWidth, displayHeight;
        int x, y, width, height;
    } cases[] = {
        {{0, 0, 1920, 1080}, 1920, 1080, 0, 540, 1920, 540},
        {{1920, 0, 3286, 768}, 1366, 768, 1920, 384, 1366, 384},        // right of the first
        {{1920, 312, 3286, 1080}, 1366, 768, 1920, 696, 1366, 384},     // and lower down
        {{-1280, -224, 0, 800}, 1280, 1024, -1280, 440, 1280, 360},     // left of it, reaching above
        {{0, -1080, 1920, 0}, 1920, 1080, 0, -540, 1920, 540},          // above it
        {{-2560, -1440, 0, 0}, 2560, 1440, -2560, -720, 2560, 720},     // up and to the left
    };
    for (const auto& c : cases) {
        WindowPlacement placement = {};
        PlaceWindowOnMonitor(c.monitor, c.displayWidth, c.displayHeight, &placement);
        const std::string what = std::to_string(c.monitor.left) + "," + std::to_string(c.monitor.top);
        EXPECT_EQ(c.x, placement.x) << what;
        EXPECT_EQ(c.y, placement.y) << what;
        EXPECT_EQ(c.width, placement.screenWidth) << what;
        EXPECT_EQ(c.height, placement.screenHeight) << what;
        // The window's bottom edge is the monitor's.
        EXPECT_EQ(c.monitor.bottom, placement.y + placement.screenHeight) << what;
    }
}

TEST(StartUp, MonitorIndexMustNameAnEnumeratedMonitor) {
    const struct {
        int index, enumerated, chosen;
    } cases[] = {
        {0, 1, 0}, {1, 2, 1}, {2, 2, 0},  // one past the end
        {5, 1, 0}, {-1, 2, 0},            // a damaged file
        {0, 0, 0}, {1, 0, 0},             // nothing enumerated
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.chosen, ChooseMonitorIndex(c.index, c.enumerated)) << c.index << " of " << c.enumerated;
    }
}

TEST(StartUp, MonitorListKeepsEnumerationOrderAndNeverOverruns) {
    MonitorRectList list;
    list.rects.resize(2);
    RECT a = {0, 0, 1920, 1080}, b = {1920, 0, 3286, 768}, c = {-1280, 0, 0, 1024};
    LPARAM data = reinterpret_cast<LPARAM>(&list);
    EXPECT_TRUE(CollectMonitorRect(nullptr, nullptr, &a, data));
    EXPECT_TRUE(CollectMonitorRect(nullptr, nullptr, &b, data));
    // A monitor more than the system reported a moment before is dropped.
    EXPECT_FALSE(CollectMonitorRect(nullptr, nullptr, &c, data));
    ASSERT_EQ(2, list.count);
    EXPECT_TRUE(EqualRect(&a, &list.rects[0]));
    EXPECT_TRUE(EqualRect(&b, &list.rects[1]));

    MonitorRectList empty;
    EXPECT_FALSE(CollectMonitorRect(nullptr, nullptr, &a, reinterpret_cast<LPARAM>(&empty)));
    EXPECT_EQ(0, empty.count);
}

}  // namespace
