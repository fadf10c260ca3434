// DrawModels: which of the six models are drawn in each situation (the props' conditions as a
// table), their failure texts, and the text drawn in the window for a model whose handle is gone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/Activities.h"
#include "app/CharacterDrawing.h"
#include "model/ModelCore.h"
#include "model/draw/ModelKitHooks.h"
#include "platform/win32/kit_font.h"
#include "tests/win/kit_session.h"

namespace {

struct Situation {
    const char* what;
    int shown[3];
    int motion[3];
    float blend[3];
    int drawn[6];  // character 0, prop 0, character 1, prop 1, character 2, prop 2
    int group = 0;  // bits of the recorded group; the others are on their own
};

TEST(CharacterDrawing, CharactersWhenShownPropsWhenFadedIntoTheirActivity) {
    const int S = Motion_Solo, P = Motion_Pair, W = Motion_WalkA, T = Motion_Trio;
    const Situation cases[] = {
        {"all standing", {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {1, 0, 1, 0, 1, 0}},
        {"nobody shown", {0, 0, 0}, {S, S, P}, {1, 1, 1}, {0, 0, 0, 0, 0, 0}},
        {"0 walks", {1, 1, 1}, {W, 0, 0}, {1, 1, 1}, {1, 0, 1, 0, 1, 0}},
        {"0 solo, still fading in", {1, 1, 1}, {S, 0, 0}, {0.99f, 1, 1}, {1, 0, 1, 0, 1, 0}},
        {"0 solo, faded in", {1, 1, 1}, {S, 0, 0}, {1, 1, 1}, {1, 1, 1, 0, 1, 0}},
        {"0 solo but not shown", {0, 1, 1}, {S, 0, 0}, {1, 1, 1}, {0, 0, 1, 0, 1, 0}},
        {"1 solo", {1, 1, 1}, {0, S, 0}, {1, 1, 1}, {1, 0, 1, 1, 1, 0}},
        {"2 solo: its prop is for the pair only", {1, 1, 1}, {0, 0, S}, {1, 1, 1}, {1, 0, 1, 0, 1, 0}},
        {"pair of 0 and 2", {1, 1, 1}, {P, 0, P}, {1, 1, 1}, {1, 1, 1, 0, 1, 1}, 5},
        {"pair of 0 and 1", {1, 1, 1}, {P, P, 0}, {1, 1, 1}, {1, 0, 1, 1, 1, 0}, 3},
        {"pair of 1 and 2: neither prop", {1, 1, 1}, {0, P, P}, {1, 1, 1}, {1, 0, 1, 0, 1, 0}, 6},
        {"pair of 0 and 2, 2 still fading", {1, 1, 1}, {P, 0, P}, {1, 1, 0.5f}, {1, 1, 1, 0, 1, 0}, 5},
        {"trio", {1, 1, 1}, {T, T, T}, {1, 1, 1}, {1, 0, 1, 0, 1, 0}, 7},
        {"pair of 0 and 2, 0 hidden", {0, 1, 1}, {P, 0, P}, {1, 1, 1}, {0, 0, 1, 0, 1, 1}, 5},
        // A pair is its recorded members: members an order left alone on one spot in their pair's
        // motion have no props, and neither has the pair {1, 2} beside a lone 0.
        {"lone 0 and 1", {1, 1, 1}, {P, P, 0}, {1, 1, 1}, {1, 0, 1, 0, 1, 0}},
        {"lone 0 and 2", {1, 1, 1}, {P, 0, P}, {1, 1, 1}, {1, 0, 1, 0, 1, 0}},
        {"lone 0, pair of 1 and 2", {1, 1, 1}, {P, P, P}, {1, 1, 1}, {1, 0, 1, 0, 1, 0}, 6},
    };
    for (const Situation& c : cases) {
        SCOPED_TRACE(c.what);
        AppState app;
        for (int k = 0; k < 3; ++k) {
            app.settings.show[k] = (uint8_t)c.shown[k];
            app.characters[k].motion = c.motion[k];
            app.characters[k].blendRate = c.blend[k];
        }
        RecordGroup(app, c.group);
        ModelDrawEntry entries[kModelDrawEntries];
        ListModelsToDraw(app, entries);
        for (int i = 0; i < kModelDrawEntries; ++i) {
            EXPECT_EQ(c.drawn[i] != 0, entries[i].drawn) << "entry " << i;
            EXPECT_EQ(i % 2 ? &app.props[i / 2] : &app.characters[i / 2], entries[i].record) << "entry " << i;
        }
    }
}

TEST(CharacterDrawing, FailureTextsNameEachModel) {
    AppState app;
    ModelDrawEntry entries[kModelDrawEntries];
    ListModelsToDraw(app, entries);
    const char* expected[] = {"1号モデルの描画に失敗", "スマホモデルの描画に失敗", "2号モデルの描画に失敗",
                              "本モデルの描画に失敗",  "3号モデルの描画に失敗",   "モデルの描画に失敗"};
    for (int i = 0; i < kModelDrawEntries; ++i) EXPECT_STREQ(expected[i], entries[i].failureText) << i;
}

// The back buffer's pixels (0x00RRGGBB) of a rectangle, without presenting.
std::vector<uint32_t> ReadRect(int x0, int y0, int w, int h) {
    struct Probe {
        int x0, y0, w, h;
        std::vector<uint32_t> pixels;
    } probe = {x0, y0, w, h, {}};
    kit_graphics_read_screen(
        [](const void* pixels, int pitch, int, int, int rgbaOrder, void* context) {
            Probe* p = static_cast<Probe*>(context);
            for (int y = p->y0; y < p->y0 + p->h; ++y)
                for (int x = p->x0; x < p->x0 + p->w; ++x) {
                    const uint8_t* q = static_cast<const uint8_t*>(pixels) + (size_t)y * pitch + (size_t)x * 4;
                    p->pixels.push_back(((uint32_t)(rgbaOrder ? q[0] : q[2]) << 16) | ((uint32_t)q[1] << 8) |
                                        (rgbaOrder ? q[2] : q[0]));
                }
        },
        &probe);
    return probe.pixels;
}

TEST(CharacterDrawing, FailureTextRisesIntoALowWindow) {
    const struct {
        int windowHeight, textHeight, y;
    } cases[] = {
        {540, 18, 440},  // a 1920-wide monitor
        {462, 18, 440},  // exactly room for it
        {461, 18, 439},
        {384, 18, 362},  // 1366 wide
        {360, 18, 338},  // 1280 wide
        {360, 30, 326},
    };
    for (const auto& c : cases) EXPECT_EQ(c.y, FailureTextY(c.windowHeight, c.textHeight)) << c.windowHeight;
}

// The window of a monitor of the parameter's width (9/32 of it high), with the kit started.
class DrawModelsInWindow : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        KitSessionOptions o;
        o.width = GetParam();
        o.height = GetParam() * 9 / 32;
        kit_session_configure(o);
        MV1InstallKitHooks();
        ASSERT_EQ(0, kit_startup());
        ASSERT_EQ(1, MV1ModelSystemStarted());
    }
    void TearDown() override {
        kit_shutdown();
        kit_set_model_system_hooks(nullptr);
    }
    // White pixels in the rows y0 <= y < y1 of the window's left part, after the pending drawing.
    static int WhiteTextPixels(int y0, int y1) {
        kit_flush_vertex_batch(0);
        int white = 0;
        for (uint32_t p : ReadRect(0, y0, 400, y1 - y0)) white += p == 0xffffffu;
        return white;
    }
};

TEST_P(DrawModelsInWindow, AModelWhoseHandleIsGoneShowsItsTextInsideTheWindow) {
    const int height = GetParam() * 9 / 32;
    AppState app;
    app.settings.show[0] = 1;
    app.settings.show[1] = app.settings.show[2] = 0;
    // A handle that a failed load deleted.
    app.characters[0].model = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
    ASSERT_GT(app.characters[0].model, 0);
    ASSERT_EQ(0, kit_delete_handle(app.characters[0].model));

    ASSERT_EQ(0, kit_clear_draw_target(nullptr));
    DrawModels(app);
    // The text with its outline, at 440 when the window has room below it, else raised.
    const int textHeight = kit_font_line_height() + 2;
    const int y = height >= 440 + textHeight + 4 ? 440 : height - textHeight - 4;
    EXPECT_GT(WhiteTextPixels(y, y + textHeight), 20) << "the failure text is drawn at (50, " << y << ")";
    EXPECT_EQ(WhiteTextPixels(0, height), WhiteTextPixels(y, y + textHeight)) << "and nowhere else";

    // Not shown: not drawn, so no text.
    app.settings.show[0] = 0;
    ASSERT_EQ(0, kit_clear_draw_target(nullptr));
    DrawModels(app);
    EXPECT_EQ(0, WhiteTextPixels(0, height));
}

// 1920, 1366 and 1280 pixels wide: windows 540, 384 and 360 high.
INSTANTIATE_TEST_SUITE_P(MonitorWidths, DrawModelsInWindow, ::testing::Values(1920, 1366, 1280));

}  // namespace
