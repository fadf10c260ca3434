// Model loading and the loading screen: the bar and the icon pass by pass for 0 to 3 shown
// characters, the click on the icon and its outline, the failure boxes with each model's caption,
// the outlines taken off every loaded model, and the action times by frequency with the box for a
// bad one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/LoadingScreen.h"
#include "app/ModelLoading.h"
#include "app/Tray.h"
#include "platform/core/kit_log.h"
#include "tests/app/behaviour_fixture.h"
#include "tests/app/box_watcher.h"

namespace {

struct Segment {
    int pending;
    int passes;                // presented passes to run (the loop must not end before)
    int bar, offset, icon;     // afterwards
};

// Runs the passes of `segments`, then passes with nothing pending until the loop ends; returns
// how many of those last passes were presented.
int RunPasses(LoadingScreenState& s, const std::vector<Segment>& segments, const std::string& what) {
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& seg = segments[i];
        for (int p = 0; p < seg.passes; ++p) {
            if (LoadingScreenAdvance(s, seg.pending) != 0) {
                ADD_FAILURE() << what << ": ended in segment " << i << " pass " << p;
                return -1;
            }
        }
        EXPECT_EQ(seg.bar, s.bar) << what << " segment " << i;
        EXPECT_EQ(seg.offset, s.offset) << what << " segment " << i;
        EXPECT_EQ(seg.icon, LoadingScreenIcon(s, seg.pending)) << what << " segment " << i;
    }
    int presented = 0;
    while (LoadingScreenAdvance(s, 0) == 0 && presented < 10000) ++presented;
    return presented;
}

TEST(LoadingScreen, PanelIsCentredOnTheScreen) {
    EXPECT_EQ(750, LoadingScreenStart(1920, 3).left);
    EXPECT_EQ(473, LoadingScreenStart(1366, 1).left);  // 473.0
    EXPECT_EQ(472, LoadingScreenStart(1365, 1).left);  // 472.5 toward zero
    EXPECT_EQ(6, LoadingScreenStart(1920, 3).total);
}

TEST(LoadingScreen, BarAndIconFollowTheFinishedLoads) {
    const int P = LoadingIcon_Pending, D = LoadingIcon_Done;
    const struct {
        int shown;
        std::vector<Segment> segments;
        int lastPresented;  // passes with nothing pending until the loop ends
        int finalBar, finalOffset;
    } cases[] = {
        // Nothing shown: 2 a pass to 420 in 210 presented passes, the icon stops at 300.
        {0, {{0, 150, 300, 300, D}, {0, 1, 302, 300, D}}, 59, 420, 300},
        // One character: two loads, 210 a load.
        {1, {{2, 5, 0, 0, P}, {1, 300, 210, 210, P}, {0, 45, 300, 300, D}}, 60, 420, 300},
        // Two: 105 a load.
        {2, {{4, 3, 0, 0, P}, {3, 200, 105, 105, P}, {1, 100, 205, 205, P}}, 108, 421, 300},
        // Three: 70 a load; the bar follows 1 a pass.
        {3, {{6, 2, 0, 0, P}, {5, 100, 70, 70, P}, {4, 50, 120, 120, P}, {4, 50, 140, 140, P}, {2, 1, 141, 141, P}},
         140, 421, 300},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.shown) + " shown";
        LoadingScreenState s = LoadingScreenStart(1920, c.shown);
        EXPECT_EQ(c.lastPresented, RunPasses(s, c.segments, what)) << what;
        EXPECT_EQ(c.finalBar, s.bar) << what;
        EXPECT_EQ(c.finalOffset, s.offset) << what;
    }
}

TEST(LoadingScreen, ClickInsideTheIconShowsIconThreeForHalfASecond) {
    LoadingScreenState s = LoadingScreenStart(1920, 3);
    s.offset = 10;  // the icon covers x 760..887 and y 150..277
    const struct {
        int x, y;
        bool counts;
    } presses[] = {
        {761, 151, true},  {887, 277, true},  {800, 200, true},   {760, 200, false},
        {888, 200, false}, {800, 150, false}, {800, 278, false}, {700, 200, false},
    };
    for (const auto& p : presses) {
        LoadingScreenState t = s;
        MouseButtonState left = {};
        left.pressed = 1;
        left.held = 1;
        left.pressX = p.x;
        left.pressY = p.y;
        LoadingScreenClick(t, left, 5000);
        EXPECT_EQ(p.counts, t.clicked) << p.x << ", " << p.y;
        EXPECT_EQ(p.counts ? 0 : 1, left.pressed) << "a counted press is taken";
        EXPECT_EQ(p.counts ? LoadingIcon_Clicked : LoadingIcon_Pending, LoadingScreenIcon(t, 3));
        EXPECT_EQ(LoadingIcon_Done, LoadingScreenIcon(t, 0));
    }
    MouseButtonState left = {};
    left.pressed = 1;
    left.pressX = 800;
    left.pressY = 200;
    LoadingScreenClick(s, left, 0x7FFFFF00);  // just before the 31-bit clock wraps
    MouseButtonState none = {};
    LoadingScreenClick(s, none, 243);  // 499 ms later, after the wrap
    EXPECT_TRUE(s.clicked);
    LoadingScreenClick(s, none, 244);
    EXPECT_FALSE(s.clicked);
}

TEST(ModelLoading, HandlesThatCouldNotBeMadeGiveTheirBoxesAndAQuit) {
    AppState app;
    SetDefaultSettings(&app.settings);
    for (int k = 0; k < kCharacterCount; ++k) app.characters[k].model = app.props[k].model = -1;
    kit_screen_log_clear();
    std::vector<SeenBox> boxes;
    {
        BoxWatcher watcher;
        PrepareLoadedModels(app);
        boxes = watcher.boxes();
    }
    const char* captions[] = {
        "Mirrin1号のモデルの読み込みに失敗しました。", "1号のスマートホンのモデルの読み込みに失敗しました。",
        "Mirrin2号のモデルの読み込みに失敗しました。", "本のモデルの読み込みに失敗しました。",
        "Mirrin3号のモデルの読み込みに失敗しました。", "3号のスマホのモデルの読み込みに失敗しました。",
    };
    const std::string about = AboutText;
    const std::string firstLine = about.substr(0, about.find('\n'));
    ASSERT_EQ(6u, boxes.size());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(captions[i], boxes[i].caption) << i;
        EXPECT_EQ(0u, boxes[i].text.find(firstLine)) << i << ": the software information text";
    }
    EXPECT_EQ(1, app.quitRequested);
    // Each placement failed too: three characters and the first two props.
    ASSERT_EQ(5, kit_screen_log_line_count());
    for (int i = 0; i < 5; ++i) EXPECT_STREQ("モデルの移動に失敗", kit_screen_log_line(i)) << i;
    EXPECT_EQ(20.0f, app.characters[1].position[0]);
    EXPECT_EQ(-20.0f, app.characters[2].position[0]);
}

TEST(ModelLoading, OnlyShownCharactersAreCheckedAndAFailedReadGetsNoBox) {
    AppState app;
    SetDefaultSettings(&app.settings);
    app.settings.show[0] = app.settings.show[2] = 0;
    app.characters[1].model = -1;
    app.props[1].model = 0x7000;  // a handle that the loader has deleted: no box for it
    for (int k : {0, 2}) app.characters[k].model = app.props[k].model = -1;
    std::vector<SeenBox> boxes;
    {
        BoxWatcher watcher;
        PrepareLoadedModels(app);
        boxes = watcher.boxes();
    }
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Mirrin2号のモデルの読み込みに失敗しました。", boxes[0].caption);
    EXPECT_EQ(1, app.quitRequested);
}

// The characters are drawn without toon outlines, whatever widths their files give: every
// material of every shown character and prop gets width and minimum pixels 0.
TEST_F(BehaviourTest, LoadedModelsLoseTheOutlinesOfEveryMaterial) {
    mv1test::Model m = mv1test::Triangle();
    m.materials.clear();
    for (int i = 0; i < 3; ++i) {
        mv1test::Material material;
        material.toon = true;
        material.toonRecord.outlineWidth = 0.25f * (float)(i + 1);
        material.toonRecord.outlineMinWidth = 1.0f + (float)i;
        m.materials.push_back(material);
    }
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string path = std::string(temp) + "tovaluna-outlines-" + std::to_string(GetCurrentProcessId()) + ".mv1";
    WriteFile(path, mv1test::Build(m).File());
    std::vector<int> handles;
    for (int k = 0; k < kCharacterCount; ++k) {
        app.characters[k].model = MV1CreateModelFromFile(path.c_str());
        app.props[k].model = MV1CreateModelFromFile(path.c_str());
        handles.push_back(app.characters[k].model);
        handles.push_back(app.props[k].model);
    }
    DeleteFileA(path.c_str());
    for (int handle : handles) {
        ASSERT_GT(handle, 0);
        ASSERT_EQ(3, Record(handle)->base->materialCount);
        EXPECT_EQ(0.75f, Record(handle)->materials[2].outlineWidth) << "the file's width arrived";
    }
    PrepareLoadedModels(app);
    for (size_t h = 0; h < handles.size(); ++h) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(0.0f, Record(handles[h])->materials[i].outlineWidth) << "model " << h << " material " << i;
            EXPECT_EQ(0.0f, Record(handles[h])->materials[i].outlineMinWidth) << "model " << h << " material " << i;
        }
    }
}

TEST(ModelLoading, ActionTimesByFrequency) {
    const struct {
        int frequency;
        int times[7];
    } cases[] = {
        {0, {0, 60000, 6000, 6000, 6000, 60000, 60000}},
        {1, {0, 50000, 5000, 5000, 5000, 50000, 50000}},
        {2, {0, 40000, 4000, 4000, 4000, 40000, 40000}},
    };
    for (const auto& c : cases) {
        AppState app;
        app.settings.actionFrequency = c.frequency;
        FillActionTimes(app);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(c.times[i], app.actionTimes[i]) << c.frequency << " " << i;
        EXPECT_EQ(0, app.quitRequested);
    }
    for (int frequency : {3, -1}) {
        AppState app;
        app.settings.actionFrequency = frequency;
        std::vector<SeenBox> boxes;
        {
            BoxWatcher watcher;
            FillActionTimes(app);
            boxes = watcher.boxes();
        }
        ASSERT_EQ(1u, boxes.size()) << frequency;
        EXPECT_EQ("エラー", boxes[0].caption);
        EXPECT_EQ("行動頻度設定の数値が間違っています。", boxes[0].text);
        EXPECT_EQ(1, app.quitRequested);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(0, app.actionTimes[i]) << frequency;
    }
}

}  // namespace
