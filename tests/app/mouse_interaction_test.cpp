// UpdateMouseInteraction with real models: flat characters 10 world units wide standing on a
// 1920 x 540 screen's camera, picked through their collision grids. Presses that hit one, two or
// no characters; the drag that follows the cursor and the walk bias its release leaves; the menu's
// buttons, their rims and the orders a release over each gives; presses ignored while a drag or
// the menu is under way.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <vector>

#include "app/FrameLoop.h"
#include "app/MouseInteraction.h"
#include "model/ModelCollision.h"
#include "model/ModelCore.h"
#include "model/ModelReader.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_text.h"
#include "platform/win32/kit_camera.h"
#include "platform/win32/kit_window.h"
#include "tests/model/mv1_test_image.h"

namespace {

const int kLeft = 1, kRight = 2;

// A rectangle 10 wide and 40 high standing on y = 0 in the plane z = 0, centred on x = 0.
std::vector<uint8_t> StandingCard() {
    mv1test::Model m = mv1test::Triangle();
    mv1test::Frame& f = m.frames[0];
    f.positions = {{{-5, 0, 0}}, {{-5, 40, 0}}, {{5, 40, 0}}, {{5, 0, 0}}};
    f.normalCount = 4;
    f.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
    mv1test::Mesh& mesh = m.meshes[0];
    mesh.position = {0, 1, 2, 3};
    mesh.normal = {0, 1, 2, 3};
    mesh.lists[0].map = {0, 1, 2, 3};
    mesh.lists[0].indices = {0, 1, 2, 0, 2, 3};
    return mv1test::Build(m).File();
}

class MouseInteractionTest : public ::testing::Test {
protected:
    void SetUp() override { Start(); }

    void TearDown() override { MV1StopModelSystem(); }

    // A fresh AppState and model system, for each case of a table.
    void Restart() {
        MV1StopModelSystem();
        app = AppState();
        Start();
    }

    void Start() {
        kit_init_char_code_settings();
        kit_init_sine_table();
        kit_set_headless_device_for_tests();
        ASSERT_EQ(0, MV1StartModelSystem());
        ASSERT_EQ(0, kit_set_screen_mode(1920, 540, 32, 60));
        kit_reset_camera();
        SetDefaultSettings(&app.settings);
        const std::vector<uint8_t> file = StandingCard();
        MV1LoadRequest request = {};
        request.params = MV1GlobalLoadSettings;
        request.image = file.data();
        request.imageSize = (int)file.size();
        request.path = u"card.mv1";
        request.name = u"card";
        const HandleValue base = MV1ReadModelFile(&request, 0);
        ASSERT_GE(base, 0);
        for (int k = 0; k < kCharacterCount; ++k) {
            const HandleValue model = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
            ASSERT_EQ(0, MV1MakeModel(model, base, 0));
            app.characters[k].model = model;
            app.characters[k].state = CharacterState_FreeAction;
        }
        Place(0, -300);
        Place(1, 0);
        Place(2, 300);
    }

    void Place(int k, float x) {
        app.characters[k].position[0] = x;
        const KitVector p = {x, 0, 0};
        MV1PlaceModel(app.characters[k].model, &p);
        MV1BuildCollisionGrid(app.characters[k].model, -1, 8, 8, 8);
        MV1UpdateCollisionGrid(app.characters[k].model, -1);
    }

    // The screen point of a world point on the characters' plane.
    static POINT Screen(float x, float y) {
        const KitVector s = kit_world_to_screen(KitVector{x, y, 0});
        return POINT{(LONG)std::lround(s.x), (LONG)std::lround(s.y)};
    }

    // One frame with the given buttons down and the cursor at (x, y).
    void Frame(int buttons, int x, int y) {
        app.mouseButtons = buttons;
        app.mouseX = x;
        app.mouseY = y;
        UpdateMouseButtons(app);
        EXPECT_EQ(0, UpdateMouseInteraction(app));
    }

    int Selected() const { return app.selected[0] | app.selected[1] << 1 | app.selected[2] << 2; }

    AppState app;
};

TEST_F(MouseInteractionTest, LeftPressSelectsWhatTheLineHits) {
    const struct {
        const char* what;
        float x1;          // where character 1 stands (0 and 2 stay at -300 and 300)
        float pressX, pressY;  // world point under the press
        int shown;         // show flags
        int selected;      // bits
        int mode;
    } cases[] = {
        {"one character", 0, 2, 20, 7, 2, InteractionMode_Dragging},
        {"two overlapping", 297, 300, 30, 7, 6, InteractionMode_Dragging},
        {"overlap, one not shown", 297, 300, 30, 3, 2, InteractionMode_Dragging},
        {"empty space", 0, 150, 20, 7, 0, InteractionMode_Idle},
        {"above the head", 0, 0, 41, 7, 0, InteractionMode_Idle},
        {"the edge of a card", 0, 4.5f, 1, 7, 2, InteractionMode_Dragging},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        Place(1, c.x1);
        for (int k = 0; k < 3; ++k) app.settings.show[k] = (c.shown >> k) & 1;
        const POINT p = Screen(c.pressX, c.pressY);
        Frame(kLeft, p.x, p.y);
        EXPECT_EQ(c.selected, Selected());
        EXPECT_EQ(c.mode, app.interactionMode);
        for (int k = 0; k < 3; ++k) {
            const bool taken = (c.selected >> k) & 1;
            EXPECT_EQ(taken ? CharacterState_Dragged : CharacterState_FreeAction, app.characters[k].state);
            EXPECT_EQ(taken ? p.x : 0, app.grabX[k]);
        }
    }
}

TEST_F(MouseInteractionTest, DragFollowsTheCursorAndItsReleaseLeavesABias) {
    const struct {
        int releaseDx;  // pixels from the press
        int presetBias; // set during the drag, to show what an unmoved release keeps
        int bias;
    } cases[] = {{40, WalkBias_None, WalkBias_Right}, {-3, WalkBias_Right, WalkBias_Left}, {0, WalkBias_Left, WalkBias_Left}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.releaseDx);
        Restart();
        app.avoiding[1] = 1;
        app.phase[1] = Phase_WalkB;
        app.characters[1].bias = WalkBias_Left;
        const POINT p = Screen(0, 20);
        Frame(kLeft, p.x, p.y);
        ASSERT_EQ(InteractionMode_Dragging, app.interactionMode);
        EXPECT_EQ(WalkBias_None, app.characters[1].bias);
        EXPECT_EQ(0, app.avoiding[1]);

        // While held, the character's x is the world x under the cursor, beyond any limit too.
        for (const int dx : {250, 1500, c.releaseDx}) {
            Frame(kLeft, p.x + dx, p.y + 37);
            const KitVector w = kit_screen_to_world_linear_z(KitVector{(float)(p.x + dx), (float)(p.y + 37), 0.5f});
            EXPECT_EQ(w.x, app.characters[1].position[0]);
            EXPECT_EQ(0.0f, app.characters[1].position[1]);
            EXPECT_EQ((double)w.x, MV1GetModelRecord(app.characters[1].model)->position.x);
        }
        // A right press during the drag is ignored.
        Frame(kLeft | kRight, p.x + c.releaseDx, p.y);
        EXPECT_EQ(InteractionMode_Dragging, app.interactionMode);
        app.characters[1].bias = c.presetBias;

        Frame(kRight, p.x + c.releaseDx, p.y);
        EXPECT_EQ(InteractionMode_Idle, app.interactionMode);
        EXPECT_EQ(0, Selected());
        EXPECT_EQ(CharacterState_FreeAction, app.characters[1].state);
        EXPECT_EQ(Phase_Decide, app.phase[1]);
        EXPECT_EQ(c.bias, app.characters[1].bias);
        // The right button still held from the drag opens nothing: its press was in the past.
        Frame(kRight, p.x, p.y);
        EXPECT_EQ(InteractionMode_Idle, app.interactionMode);
    }
}

TEST_F(MouseInteractionTest, MenuOrdersByTheButtonUnderTheRelease) {
    const int walkLimit = 123;
    struct Expected {
        int state, targetX, bias, phase, avoiding;
    };
    const Expected unchanged = {CharacterState_FreeAction, 7, WalkBias_Left, Phase_Pair, 1};
    const struct {
        const char* what;
        int dx, dy;  // release point from the menu centre
        Expected e;
    } cases[] = {
        {"top", 0, -100, {CharacterState_FreeAction, 7, WalkBias_None, Phase_Decide, 1}},
        {"right", 100, 0, {CharacterState_RightStandby, walkLimit, WalkBias_Left, Phase_Pair, 0}},
        {"bottom", 0, 100, {CharacterState_CursorAvoidance, 7, WalkBias_None, Phase_Pair, 1}},
        {"left", -100, 0, {CharacterState_LeftStandby, -walkLimit, WalkBias_Left, Phase_Pair, 0}},
        {"right button's outer rim", 160, 0, {CharacterState_RightStandby, walkLimit, WalkBias_Left, Phase_Pair, 0}},
        {"left button's rim, diagonally", -100 - 36, 48, {CharacterState_LeftStandby, -walkLimit, WalkBias_Left, Phase_Pair, 0}},
        {"just outside the top button", 0, -161, unchanged},
        {"the menu centre", 0, 0, unchanged},
        {"between two buttons", 71, -71, unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        app.walkLimit = walkLimit;
        Place(2, 0);  // characters 1 and 2 overlap
        for (int k = 1; k < 3; ++k) {
            app.characters[k].targetX = 7;
            app.characters[k].bias = WalkBias_Left;
            app.phase[k] = Phase_Pair;
            app.avoiding[k] = 1;
        }
        const POINT p = Screen(1, 25);
        Frame(kRight, p.x, p.y);
        ASSERT_EQ(InteractionMode_MenuOpen, app.interactionMode);
        EXPECT_EQ(6, Selected());
        EXPECT_EQ(p.x, app.menuCentre[0]);
        EXPECT_EQ(p.y, app.menuCentre[1]);
        const int centres[4][2] = {{0, -100}, {100, 0}, {0, 100}, {-100, 0}};
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(p.x + centres[b][0], app.menuButtons[b].centreX);
            EXPECT_EQ(p.y + centres[b][1], app.menuButtons[b].centreY);
            EXPECT_EQ(60, app.menuButtons[b].radius);
        }
        // While the menu is open a left press is ignored and the menu stays.
        Frame(kRight | kLeft, p.x + c.dx, p.y + c.dy);
        EXPECT_EQ(InteractionMode_MenuOpen, app.interactionMode);
        EXPECT_EQ(CharacterState_FreeAction, app.characters[1].state);

        Frame(kLeft, p.x + c.dx, p.y + c.dy);
        EXPECT_EQ(InteractionMode_Idle, app.interactionMode);
        EXPECT_EQ(0, Selected());
        for (int k = 1; k < 3; ++k) {
            EXPECT_EQ(c.e.state, app.characters[k].state) << k;
            EXPECT_EQ(c.e.targetX, app.characters[k].targetX) << k;
            EXPECT_EQ(c.e.bias, app.characters[k].bias) << k;
            EXPECT_EQ(c.e.phase, app.phase[k]) << k;
            EXPECT_EQ(c.e.avoiding, app.avoiding[k]) << k;
        }
        // Character 0 was not hit and got nothing.
        EXPECT_EQ(CharacterState_FreeAction, app.characters[0].state);
        EXPECT_EQ(0, app.characters[0].targetX);
    }
}

TEST_F(MouseInteractionTest, RightPressOnEmptySpaceOpensNothing) {
    const POINT p = Screen(150, 20);
    Frame(kRight, p.x, p.y);
    EXPECT_EQ(InteractionMode_Idle, app.interactionMode);
    EXPECT_EQ(0, Selected());
    EXPECT_EQ(0, app.menuCentre[0]);
    EXPECT_EQ(0, app.menuButtons[0].radius);
    // The held button never opens the menu later, even over a character.
    const POINT q = Screen(0, 20);
    Frame(kRight, q.x, q.y);
    EXPECT_EQ(InteractionMode_Idle, app.interactionMode);
}

TEST_F(MouseInteractionTest, CursorOverAButtonIncludesItsRim) {
    app.menuButtons[1] = MenuButton{500, 200, 60};
    const struct {
        int x, y;
        bool over;
    } cases[] = {{500, 200, true}, {560, 200, true}, {561, 200, false}, {536, 248, true},
                 {537, 248, false}, {458, 158, true}, {457, 157, false}, {500, 140, true}};
    for (const auto& c : cases) {
        app.mouseX = c.x;
        app.mouseY = c.y;
        EXPECT_EQ(c.over, CursorOverMenuButton(app, 1)) << c.x << ", " << c.y;
    }
}

}  // namespace
