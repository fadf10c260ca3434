// The pieces of the start-up that decide where the window goes: the monitor list, the monitor
// index and the screen height.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/StartUp.h"

namespace {

TEST(StartUp, ScreenIsNineThirtySecondsOfTheDisplayWidth) {
    const struct {
        int width, height;
    } cases[] = {{1920, 540}, {1366, 384}, {1365, 383}, {2560, 720}, {3840, 1080}, {1, 0}};
    for (const auto& c : cases) EXPECT_EQ(c.height, ScreenHeightForWidth(c.width)) << c.width;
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
