// Half an hour of simulated behaviour of three characters on writer-made models, with the kit's own
// random numbers (seeded), a cursor that wanders by, now and then a frame of several seconds (a
// stalled machine), and from time to time an order of the four-button menu or a drag, given
// through the real mouse interaction: a press where the character stands, picked through its
// collision grid. After every frame the invariants hold: the recorded members of a group share one
// x, nobody in free action stands alone in a pair's or a trio's motion for a minute, nobody in free
// action or cursor avoidance walks or runs on the spot for 5 s, no model has more than two
// animations bound, a posed prop stands on its character, nobody is beyond the walking range (or
// the farthest drop), blend rates stay in 0..1 and play times inside their animations. Beside it,
// what one long frame does to each kind of movement, and what an order or a drag does to the group
// of the characters it takes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "app/Activities.h"
#include "app/Camera.h"
#include "app/CharacterAnimation.h"
#include "app/CursorAvoidance.h"
#include "app/FrameLoop.h"
#include "app/MouseInteraction.h"
#include "platform/win32/kit_camera.h"
#include "platform/win32/kit_window.h"
#include "tests/app/behaviour_fixture.h"

namespace {

class ScenarioTest : public BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        kit_random_set_source(nullptr);
        ASSERT_EQ(0, kit_set_screen_mode(1920, 540, 32, 60));
        kit_reset_camera();
        app.settings.actionFrequency = 2;
        FillActionTimes(app);
    }

    // Two cards 10 wide and 40 high crossing on the model's vertical axis, so that a character
    // can be picked whichever way it faces; its animations keep it still.
    std::vector<uint8_t> CharacterModelFile() const override {
        mv1test::Model m = mv1test::Triangle();
        mv1test::Frame& f = m.frames[0];
        f.positions = {{{-5, 0, 0}}, {{-5, 40, 0}}, {{5, 40, 0}}, {{5, 0, 0}},
                       {{0, 0, -5}}, {{0, 40, -5}}, {{0, 40, 5}}, {{0, 0, 5}}};
        f.normalCount = 8;
        f.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0};
        mv1test::Mesh& mesh = m.meshes[0];
        mesh.position = {0, 1, 2, 3, 4, 5, 6, 7};
        mesh.normal = {0, 1, 2, 3, 4, 5, 6, 7};
        mesh.lists[0].map = {0, 1, 2, 3, 4, 5, 6, 7};
        mesh.lists[0].indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
        return AnimatedModelFile(kCharacterAnimLengths, 11, m, true);
    }

    // One frame as the frame loop runs it: the mouse sampled (cursor and buttons held), the
    // behaviour step, then the mouse interaction.
    void LoopFrame(int ms, int buttons, int x, int y) {
        CharacterRecord before[kCharacterCount] = {};
        std::copy(app.characters, app.characters + kCharacterCount, before);
        uint8_t taken[kCharacterCount];
        std::copy(app.selected, app.selected + kCharacterCount, taken);
        app.mouseX = x;
        app.mouseY = y;
        app.mouseButtons = buttons;
        UpdateMouseButtons(app);
        app.nowStamp = app.prevStamp + ms;
        UpdateCharacters(app);
        UpdateMouseInteraction(app);
        for (int k = 0; k < kCharacterCount; ++k) taken[k] |= app.selected[k];
        if (watchMoves_) CheckMoves(before, taken, std::min(ms, kMaxMovementMs));
        app.prevStamp = app.nowStamp;
    }

    static bool InActivity(int motion) {
        return motion == Motion_Solo || motion == Motion_Pair || motion == Motion_Trio;
    }

    // The frame's change of every character, for a failure message.
    std::string Scene(const CharacterRecord* before) {
        std::string scene;
        for (int k = 0; k < kCharacterCount; ++k) {
            char line[160];
            std::snprintf(line, sizeof line, "\n%d: state %d->%d motion %d->%d x %.3f->%.3f phase %d avoiding %d", k,
                          before[k].state, C(k).state, before[k].motion, C(k).motion, before[k].position[0],
                          C(k).position[0], app.phase[k], app.avoiding[k]);
            scene += line;
        }
        return scene;
    }

    // What a frame may do to each character, seen from its record before the frame: nobody but a
    // dragged character moves farther than a run carries it in the frame's movement time, or, when
    // it joins a group, than the spot of its partner lies away; nobody is switched into a pair or a
    // trio unless it is recorded in one with another (those that an order or a press takes leave
    // their groups in turn, each keeping its motion for the caller); and every move away from
    // the cursor goes on (walking or running) until it arrives, within the time its longest course
    // takes.
    void CheckMoves(const CharacterRecord* before, const uint8_t* taken, int movementMs) {
        for (int k = 0; k < kCharacterCount; ++k) {
            const CharacterRecord& was = before[k];
            const CharacterRecord& c = C(k);
            // One that joins a group takes its partner's spot (an order in the same frame may take
            // it out again at once).
            const bool joins = !InActivity(was.motion) && InActivity(c.motion);
            if (was.state != CharacterState_Dragged && c.state != CharacterState_Dragged) {
                const float reach = movementMs * kSpeedRun + (joins ? 15.0f : 0.0f) + 0.001f;
                ASSERT_LE(std::fabs(c.position[0] - was.position[0]), reach) << "character " << k << Scene(before);
            }
            if ((c.motion == Motion_Pair || c.motion == Motion_Trio) && c.motion != was.motion && !taken[k]) {
                bool withOthers = false;
                for (int j = 0; j < kCharacterCount; ++j) {
                    withOthers |= j != k && InOneGroup(app, k, j, c.motion);
                }
                ASSERT_TRUE(withOthers) << "character " << k << " switched alone" << Scene(before);
            }
            if (app.avoiding[k]) {
                avoidances_ += avoidingMs_[k] == 0;
                ASSERT_TRUE(c.motion == Motion_WalkA || c.motion == Motion_Run) << "character " << k << Scene(before);
                avoidingMs_[k] += movementMs;
                // 20 units walking, then at most 30 running.
                ASSERT_LE(avoidingMs_[k], 20 / kSpeedWalkA + 30 / kSpeedRun)
                    << "character " << k << "'s move from the cursor never ends";
            } else {
                avoidingMs_[k] = 0;
            }
        }
    }
    bool watchMoves_ = false;
    float avoidingMs_[kCharacterCount] = {};
    int avoidances_ = 0;

    // The screen point of character k's middle, where its cards cross.
    POINT PressPoint(int k) {
        const KitVector s = kit_world_to_screen({C(k).position[0], 20.0f, 0.0f});
        return POINT{(LONG)std::lround(s.x), (LONG)std::lround(s.y)};
    }

    // The screen column in `row` under which a drag puts a character at world x.
    static int DragColumn(float x, int row) {
        const float a = kit_screen_to_world_linear_z({0.0f, (float)row, 0.5f}).x;
        const float b = kit_screen_to_world_linear_z({1000.0f, (float)row, 0.5f}).x;
        return (int)std::lround((x - a) * 1000.0f / (b - a));
    }

    // An order of the menu as the user gives it: a right press on character k (which must pick
    // it), the release over `button` in the next frame. Every character under the press takes
    // the order.
    void Order(int k, int button, int ms) {
        static const int offsets[4][2] = {{0, -100}, {100, 0}, {0, 100}, {-100, 0}};
        static const int states[4] = {CharacterState_FreeAction, CharacterState_RightStandby,
                                      CharacterState_CursorAvoidance, CharacterState_LeftStandby};
        const POINT p = PressPoint(k);
        LoopFrame(ms, kRightButton, p.x, p.y);
        if (Missed(k, InteractionMode_MenuOpen)) return;
        ASSERT_EQ(InteractionMode_MenuOpen, app.interactionMode) << "the press missed character " << k;
        ASSERT_EQ(1, app.selected[k]) << k;
        uint8_t taken[kCharacterCount];
        std::copy(app.selected, app.selected + kCharacterCount, taken);
        LoopFrame(ms, 0, p.x + offsets[button][0], p.y + offsets[button][1]);
        ASSERT_EQ(InteractionMode_Idle, app.interactionMode);
        for (int j = 0; j < kCharacterCount; ++j) {
            if (taken[j]) { ASSERT_EQ(states[button], C(j).state) << j; }
        }
    }
    // The start of a drag: a left press on character k, which must pick it.
    void Grab(int k, int ms) {
        const POINT p = PressPoint(k);
        grabRow_ = p.y;
        LoopFrame(ms, kLeftButton, p.x, p.y);
        if (Missed(k, InteractionMode_Dragging)) return;
        ASSERT_EQ(InteractionMode_Dragging, app.interactionMode) << "the press missed character " << k;
        ASSERT_EQ(1, app.selected[k]) << k;
    }
    // A frame of the drag with the cursor where it puts the dragged characters at world x; with
    // `release` the button goes up there.
    void DragTo(float x, int ms, bool release) {
        LoopFrame(ms, release ? 0 : kLeftButton, DragColumn(x, grabRow_), grabRow_);
        if (!release) return;
        ASSERT_EQ(InteractionMode_Idle, app.interactionMode);
        // Only the dropped characters can stand beyond the range now.
        for (int k = 0; k < kCharacterCount; ++k) farthestDrop_ = std::max(farthestDrop_, std::fabs(C(k).position[0]));
    }
    // The world x under screen column `column` in the row of the drag.
    float DropX(int column) const {
        return kit_screen_to_world_linear_z({(float)column, (float)grabRow_, 0.5f}).x;
    }
    float farthestDrop_ = 0.0f;

    // With mayMiss_, a press that misses character k (one that jumped to its partner's spot in
    // the frame of the press, say) is counted and ends the order or the drag, as for a user.
    bool Missed(int k, int mode) {
        if (!mayMiss_ || (app.interactionMode == mode && app.selected[k])) return false;
        ++misses_;
        return true;
    }

    static const int kLeftButton = 1, kRightButton = 2;
    int grabRow_ = 0;
    bool mayMiss_ = false;
    int misses_ = 0;

    void CheckInvariants(int frame, int ms) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        for (int k = 0; k < 3; ++k) {
            const CharacterRecord& c = C(k);
            if (c.state != CharacterState_Dragged) {
                ASSERT_LE(std::fabs(c.position[0]), std::max((float)app.walkLimit + 0.5f, farthestDrop_)) << k;
            }
            ASSERT_LE(BoundSlots(c.model), 2) << k;
            ASSERT_LE(BoundSlots(P(k).model), 2) << k;
            ASSERT_GE(c.blendRate, 0.0f);
            ASSERT_LE(c.blendRate, 1.0f);
            ASSERT_EQ(app.requestedAnim[k], c.animNo);
            if (c.slot != -1) {
                ASSERT_GE(c.time, 0.0f);
                ASSERT_LE(c.time, c.totalTime);
            }
            if (PropInUse(app, k)) {
                ASSERT_EQ(c.position[0], P(k).position[0]) << "prop " << k;
                ASSERT_DOUBLE_EQ((double)c.position[0], Record(P(k).model)->position.x) << "prop " << k;
                ASSERT_EQ(c.time, P(k).time) << "prop " << k;
            }
            ASSERT_DOUBLE_EQ((double)c.position[0], Record(c.model)->position.x) << k << " is placed";
            // Recorded members of a group share one x; one on its own in a group's motion (an order
            // or a standby can leave it so, the bottom button until the cursor comes) is never left
            // so for long by the characters' own doings.
            const bool group = c.motion == Motion_Pair || c.motion == Motion_Trio;
            bool alone = group;
            for (int j = 0; j < kCharacterCount; ++j) {
                if (j == k || !group || !InOneGroup(app, k, j, c.motion)) continue;
                alone = false;
                ASSERT_EQ(c.position[0], C(j).position[0]) << k << " and " << j << " are one group";
            }
            loneMs_[k] = alone && c.state == CharacterState_FreeAction ? loneMs_[k] + ms : 0;
            ASSERT_LT(loneMs_[k], 60000) << k << " stands alone in motion " << c.motion;
            // Nobody on its own walks or runs on the spot: a frame that begins and ends with it walking
            // from one x (the frame that starts a walk does not count).
            const bool walking = (c.motion == Motion_WalkA || c.motion == Motion_WalkA2 || c.motion == Motion_WalkB ||
                                  c.motion == Motion_Run) &&
                                 (c.state == CharacterState_FreeAction || c.state == CharacterState_CursorAvoidance);
            stillMs_[k] = walking && wasWalking_[k] && c.position[0] == stillX_[k] ? stillMs_[k] + ms : 0;
            stillX_[k] = c.position[0];
            wasWalking_[k] = walking;
            ASSERT_LT(stillMs_[k], 5000) << k << " walks on the spot at " << c.position[0] << " in motion " << c.motion
                                         << ", phase " << app.phase[k];
        }
    }
    int loneMs_[kCharacterCount] = {};
    int stillMs_[kCharacterCount] = {};
    float stillX_[kCharacterCount] = {};
    bool wasWalking_[kCharacterCount] = {};

    // Counts of what the characters did, to see that the scenario went everywhere.
    int seenMotions_[9] = {};
};

TEST_F(ScenarioTest, HalfAnHourOfFreeActionOrdersAndAvoidanceKeepTheInvariants) {
    kit_random_seed(20261212);
    const int buttons[4] = {MenuButton_Right, MenuButton_Bottom, MenuButton_Left, MenuButton_Top};
    const int frameMs[4] = {16, 17, 16, 33};
    const int kStallMs = 4000;
    float minX[3] = {1e9f, 1e9f, 1e9f}, maxX[3] = {-1e9f, -1e9f, -1e9f};
    int dragged = -1, grabAt = -1, releaseAt = -1, t = 0, stalls = 0;
    float grabX = 0.0f;
    const int frames = 30 * 60 * 1000 / 20;
    for (int f = 1; f <= frames; ++f) {
        const int ms = f % 3001 == 0 ? kStallMs : frameMs[f % 4];
        stalls += ms == kStallMs;
        if (dragged >= 0) {
            // The dragged characters glide to x = 10 (k - 1) over 3 s.
            const float to = 10.0f * (float)(dragged - 1);
            const float along = std::min(1.0f, (float)(f - grabAt) / (float)(releaseAt - grabAt));
            DragTo(grabX + (to - grabX) * along, ms, f == releaseAt);
            if (f == releaseAt) dragged = -1;
        } else if (f % 2000 == 0) {
            // An order about every 40 s.
            const int n = f / 2000;
            Order(n % 3, buttons[n % 4], ms);
        } else if (f % 5003 == 0) {
            // A drag of 3 s about every 100 s.
            dragged = (f / 5003) % 3;
            grabX = C(dragged).position[0];
            grabAt = f;
            releaseAt = f + 150;
            Grab(dragged, ms);
        } else {
            // The cursor wanders along the characters' row, and away from it every other 10 s.
            LoopFrame(ms, 0, (int)(300.0 * std::sin(t / 7000.0)), (t / 10000) % 2 ? 440 : 20);
        }
        t += ms;
        CheckInvariants(f, ms);
        if (HasFatalFailure()) return;
        for (int k = 0; k < 3; ++k) {
            ++seenMotions_[C(k).motion];
            minX[k] = std::min(minX[k], C(k).position[0]);
            maxX[k] = std::max(maxX[k], C(k).position[0]);
        }
    }
    for (int m = 0; m < 9; ++m) {
        EXPECT_GT(seenMotions_[m], 0) << "motion " << m << " never happened";
        std::printf("motion %d: %d character frames\n", m, seenMotions_[m]);
    }
    for (int k = 0; k < 3; ++k) EXPECT_GT(maxX[k] - minX[k], 20.0f) << k << " hardly moved";
    EXPECT_GT(stalls, 10);
}

// One frame of several seconds moves a character no further than a tenth of a second would: a
// standby stays short of its end and gets there afterwards, walks and runs stay on their way, a
// group drifts back by one unit; the activity timers, the animations and the turns still take in
// the whole frame.
TEST_F(ScenarioTest, ALongFrameMovesNoFurtherThanATenthOfASecond) {
    const int FA = CharacterState_FreeAction, RS = CharacterState_RightStandby, LS = CharacterState_LeftStandby;
    // Yaws: toward a target on the right or on the left, and toward the viewer.
    const float kRight = kPiF / 2.0f, kLeft = -kPiF / 2.0f, kViewer = kPiF;
    const struct {
        const char* what;
        int members;  // bits of the characters that take part (the others are not shown)
        int state, motion, phase, avoiding;
        float x;  // every member's x
        int target;
        float after;  // every member's x after the long frame
        int anim;  // the animation the members play, before the frame and through it
        float facing;  // every member's yaw after the long frame
    } cases[] = {
        {"right standby, running", 1, RS, Motion_Stand, Phase_Decide, 0, 0.0f, 52, 3.0f, 2, kRight},
        {"right standby, walking the last stretch", 1, RS, Motion_WalkA, Phase_Decide, 0, 50.5f, 52, 51.0f, 1, kRight},
        {"left standby, running", 2, LS, Motion_Stand, Phase_Decide, 0, 0.0f, -52, -3.0f, 2, kLeft},
        {"left standby, walking the last stretch", 2, LS, Motion_WalkA, Phase_Decide, 0, -50.5f, -52, -51.5f, 1, kLeft},
        {"walk A", 1, FA, Motion_WalkA, Phase_WalkA, 0, 0.0f, 20, 0.5f, 1, kRight},
        {"walk B", 4, FA, Motion_WalkB, Phase_WalkB, 0, 0.0f, -20, -1.0f, 3, kLeft},
        {"running away from the cursor", 1, FA, Motion_Run, Phase_Decide, 1, 0.0f, -20, -3.0f, 2, kLeft},
        {"solo of character 2 beyond the limit", 4, FA, Motion_Solo, Phase_Solo, 0, 60.0f, 0, 59.0f, 6, kViewer},
        {"pair of 0 and 2 near the limit", 5, FA, Motion_Pair, Phase_Pair, 0, 51.0f, 0, 50.0f, 7, kViewer},
        {"trio beyond the left limit", 7, FA, Motion_Trio, Phase_Trio, 0, -60.0f, 0, -59.0f, 9, kViewer},
    };
    // Not a whole number of loops of any animation, so that a play time tells how far it went.
    const int kLongMs = 4050, kTimer = 10000;
    const float kTurn = 2.5f;  // radians each member has to turn: 0.01 rad/ms takes 250 ms
    app.mouseX = app.mouseY = 0;  // far from every cursor box
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int k = 0; k < kCharacterCount; ++k) {
            // The others stand aside, out of every group.
            const bool member = (c.members >> k) & 1;
            app.settings.show[k] = member ? 1 : 0;
            C(k).state = member ? c.state : FA;
            C(k).motion = member ? c.motion : Motion_Stand;
            C(k).position[0] = member ? c.x : 0.0f;
            C(k).targetX = c.target;
            C(k).bias = WalkBias_None;
            app.phase[k] = app.lastPhase[k] = member ? c.phase : Phase_Decide;
            app.avoiding[k] = member ? (uint8_t)c.avoiding : 0;
            app.remainingTime[k] = kTimer;
            if (!member) continue;
            // Faded in with no time passing, from the start of the animation.
            ChangeAnimation(app, k, c.anim, 0);
            for (int i = 0; i < 20 && C(k).blendRate < 1.0f; ++i) UpdateAnimation(app, k);
            C(k).time = 0.0f;
            C(k).yaw = c.facing - kTurn;
        }
        RecordGroup(app, c.members);
        Frame(kLongMs);
        for (int k = 0; k < kCharacterCount; ++k) {
            if (!((c.members >> k) & 1)) continue;
            EXPECT_FLOAT_EQ(c.after, C(k).position[0]) << k;
            EXPECT_EQ(c.state, C(k).state) << k << " has not arrived";
            if (app.phase[k] == Phase_Solo || app.phase[k] == Phase_Pair || app.phase[k] == Phase_Trio) {
                EXPECT_EQ(kTimer - kLongMs, app.remainingTime[k]) << k << ": timers count the whole frame";
            }
            EXPECT_EQ(c.anim, C(k).animNo) << k;
            const double frames = kLongMs * 30.0 / 1000.0;
            EXPECT_NEAR(std::fmod(frames, (double)kCharacterAnimLengths[c.anim]), C(k).time, 1e-3)
                << k << ": the animation plays the whole frame";
            EXPECT_FLOAT_EQ(c.facing, C(k).yaw) << k << ": the turn takes in the whole frame";
        }
        if (c.state == FA) continue;
        // The standby goes on at the usual pace and ends at its end of the range.
        const int k = c.members == 1 ? 0 : 1;
        for (int i = 0; i < 2000 && C(k).state != FA; ++i) Frame(16);
        EXPECT_EQ(FA, C(k).state);
        EXPECT_EQ(Motion_Solo, C(k).motion);
        EXPECT_GE(std::fabs(C(k).position[0]), (float)app.walkLimit - 1.1f);
        EXPECT_LE(std::fabs(C(k).position[0]), (float)app.walkLimit);
    }
}

// An order or a drag takes the characters under the press out of their group, and the others of
// the group are told: the members of a group share one x, so one press takes them all, each
// leaving in turn (the first leaves a trio, which turns the other two into a pair; the second
// leaves that pair, which turns the third to its solo loop).
TEST_F(ScenarioTest, AnOrderOrADragTakesTheCharactersUnderThePressOutOfTheirGroup) {
    const int kGrab = -1;
    const struct {
        const char* what;
        int members;  // 3: characters 0 and 1, 7: all three
        int action;   // a menu button, or kGrab
        int motion1, anim1, motion2, anim2;  // afterwards, of characters 1 and 2
    } cases[] = {
        {"pair, free action", 3, MenuButton_Top, Motion_Solo, 6, -1, -1},
        {"pair, right standby", 3, MenuButton_Right, Motion_Solo, 6, -1, -1},
        {"pair, cursor avoidance", 3, MenuButton_Bottom, Motion_Solo, 6, -1, -1},
        {"pair, left standby", 3, MenuButton_Left, Motion_Solo, 6, -1, -1},
        {"pair, drag", 3, kGrab, Motion_Solo, 6, -1, -1},
        {"trio, right standby", 7, MenuButton_Right, Motion_Pair, 8, Motion_Solo, 6},
        {"trio, drag", 7, kGrab, Motion_Pair, 8, Motion_Solo, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The group forms at x = 25, away from where the characters stood when their models were
        // loaded, so that picking sees where they stand now.
        for (int k = 0; k < kCharacterCount; ++k) {
            app.settings.show[k] = (c.members >> k) & 1;
            C(k).state = CharacterState_FreeAction;
            C(k).motion = Motion_Stand;
            C(k).position[0] = 25.0f;
            app.phase[k] = app.lastPhase[k] = Phase_Decide;
            app.avoiding[k] = 0;
        }
        for (int k = 0; k < kCharacterCount; ++k) {
            if (app.settings.show[k]) StartActivity(app, k, 1);
        }
        ASSERT_EQ(c.members == 7 ? Motion_Trio : Motion_Pair, C(1).motion);
        app.mouseX = app.mouseY = 0;
        LoopFrame(16, 0, 0, 0);
        // Looked at in the frame of the order or of the press (a dragged character dangles from
        // the next frame on).
        if (c.action == kGrab) Grab(0, 16);
        else Order(0, c.action, 16);
        if (HasFatalFailure()) return;
        EXPECT_EQ(c.motion1, C(1).motion);
        EXPECT_EQ(c.anim1, C(1).animNo);
        if (c.members == 7) {
            EXPECT_EQ(c.motion2, C(2).motion);
            EXPECT_EQ(c.anim2, C(2).animNo);
        }
        if (c.action == kGrab) DragTo(25.0f, 16, true);
    }
}


// The same world seen through the program's own camera (a unit is some 17 pixels, so that the
// cursor boxes of characters 30 units apart do not meet).
class ProgramCameraTest : public ScenarioTest {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        app.placement.screenWidth = 1920;
        app.placement.screenHeight = 540;
        SetupCamera(app);
    }
    // A cursor point in the row of the characters' feet, below every cursor box.
    POINT Away() {
        const KitVector s = kit_world_to_screen({0.0f, 0.0f, 0.0f});
        return POINT{0, (LONG)s.y + 20};
    }
    void AwayFrame(int ms) {
        const POINT a = Away();
        LoopFrame(ms, 0, a.x, a.y);
    }
};

// Sessions of ordinary use, each with its own seed: an order about every 20 s, a drag about every
// 80 s that drops its character anywhere on the screen, a cursor that chases one character after
// another, and now and then a stall of a few seconds. Besides the invariants of every frame, no
// frame moves anyone farther than it can go, switches anyone into a group it is not recorded in,
// or keeps a move from the cursor from arriving.
TEST_F(ProgramCameraTest, RandomSessionsMoveNobodyFartherThanItCanGoNorIntoAGroupItIsNotRecordedIn) {
    const int kSessions = 12, kSessionMs = 53 * 60 * 1000;
    const int buttons[4] = {MenuButton_Top, MenuButton_Right, MenuButton_Bottom, MenuButton_Left};
    const int frameMs[4] = {16, 17, 16, 33};
    int orders = 0, drags = 0, stalls = 0;
    watchMoves_ = mayMiss_ = true;
    for (int session = 0; session < kSessions; ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        kit_random_seed(7000 + session);
        // The user's own choices, apart from the characters' random numbers.
        std::mt19937 user(session);
        const auto pick = [&user](int n) { return (int)(user() % (uint32_t)n); };
        for (int k = 0; k < kCharacterCount; ++k) {
            CharacterRecord& c = C(k);
            c.state = CharacterState_FreeAction;
            c.motion = Motion_Stand;
            c.bias = WalkBias_None;
            c.targetX = 0;
            c.position[0] = 20.0f * (float)(k - 1);
            ChangeAnimation(app, k, 0, 0);
            PlaceRecord(c);
            app.phase[k] = app.lastPhase[k] = Phase_Decide;
            app.remainingTime[k] = 0;
            app.avoiding[k] = 0;
            app.selected[k] = 0;
            avoidingMs_[k] = 0;
            loneMs_[k] = stillMs_[k] = 0;
            wasWalking_[k] = false;
            RecordGroup(app, 1 << k);
        }
        farthestDrop_ = 0.0f;
        app.interactionMode = InteractionMode_Idle;
        int nextOrder = 5000 + pick(30000), nextDrag = 20000 + pick(120000), nextStall = pick(600000);
        int chased = 0, offset = 0, dragged = -1, dragFrames = 0, dragFrame = 0;
        float dragFrom = 0.0f, dragTo = 0.0f;
        for (int t = 0, f = 0; t < kSessionMs; ++f) {
            int ms = frameMs[f % 4];
            if (t >= nextStall) {
                ms = 2000 + pick(4000);
                nextStall = t + pick(1200000);
                ++stalls;
            }
            if (dragged >= 0) {
                ++dragFrame;
                const float along = (float)dragFrame / (float)dragFrames;
                DragTo(dragFrom + (dragTo - dragFrom) * along, ms, dragFrame == dragFrames);
                if (dragFrame == dragFrames) dragged = -1;
            } else if (t >= nextOrder) {
                Order(pick(3), buttons[pick(4)], ms);
                nextOrder = t + 2 * ms + pick(40000);
                ++orders;
            } else if (t >= nextDrag) {
                dragged = pick(3);
                dragFrom = C(dragged).position[0];
                dragFrames = 30 + pick(150);
                dragFrame = 0;
                Grab(dragged, ms);
                // Dropped anywhere on the screen, past the walking range's ends too.
                dragTo = DropX(pick(app.placement.screenWidth));
                nextDrag = t + pick(160000);
                ++drags;
            } else {
                // The cursor stays with one character for 10 s, sweeping across the boxes beside it
                // in the rows above its feet, then goes on to the next.
                if (f % 600 == 0) {
                    chased = pick(3);
                    offset = pick(4);
                }
                const KitVector s = kit_world_to_screen({C(chased).position[0], 0.0f, 0.0f});
                const int sweep = (int)(250.0 * std::sin((t + offset * 1000) / 900.0));
                const int row = offset == 3 ? (int)s.y + 20 : (int)s.y - 100;  // below the boxes now and then
                LoopFrame(ms, 0, (int)s.x + sweep, row);
            }
            t += ms;
            CheckInvariants(f, ms);
            if (HasFatalFailure()) return;
        }
    }
    std::printf("%d orders, %d drags, %d stalls, %d moves from the cursor, %d presses missed\n", orders, drags, stalls,
                avoidances_, misses_);
    EXPECT_GT(orders, kSessions * 100);
    EXPECT_GT(drags, kSessions * 20);
    EXPECT_GT(avoidances_, kSessions * 20);
}

// The program's camera with the scripted random numbers, for a sequence whose decisions the test
// picks.
class ScriptedScenarioTest : public ProgramCameraTest {
protected:
    void SetUp() override {
        ProgramCameraTest::SetUp();
        kit_random_set_source(&RandomScript::next);
    }
    // Character 0 arrives at the end of a standby (`side` 1 right, -1 left) and `partner`, standing
    // near, joins it for a pair; a standby order to that end and a cursor-avoidance order, each
    // given to both at once, leave 0 there alone in the pair's motion without limit and the
    // partner in its solo activity. The third has an activity without limit at `thirdX`.
    void LeaveCharacter0AloneInAPairAtTheEnd(int side, int partner, float thirdX) {
        const float L = (float)app.walkLimit;
        const int third = kCharacterCount - partner;
        C(0).state = side > 0 ? CharacterState_RightStandby : CharacterState_LeftStandby;
        C(0).targetX = side * app.walkLimit;
        C(0).position[0] = side * (L - 0.5f);
        C(partner).position[0] = side * (L - 4.0f);
        C(third).position[0] = thirdX;
        StartActivity(app, third, 0);
        for (int k = 0; k < kCharacterCount; ++k) PlaceRecord(C(k));
        Rolls({0});  // the partner: an activity, with 0 that has just arrived
        AwayFrame(16);
        ASSERT_EQ(Motion_Pair, C(0).motion);
        ASSERT_EQ(Motion_Pair, C(partner).motion);
        ASSERT_NO_FATAL_FAILURE(Order(0, side > 0 ? MenuButton_Right : MenuButton_Left, 16));
        ASSERT_NO_FATAL_FAILURE(Order(0, MenuButton_Bottom, 16));
        ASSERT_EQ(Motion_Pair, C(0).motion);
        ASSERT_EQ(-1, app.remainingTime[0]);
        ASSERT_EQ(Motion_Solo, C(partner).motion);
    }
};

// A standby order to the two of a pair that already stand in their activity at the end of the
// range leaves the first with the pair's motion on its own; a cursor-avoidance order keeps it so.
// Its former partner wanders off and runs from the cursor just as a third character, sent to the
// same end, arrives and joins the lone member: the trio is those two, and the runner arrives.
TEST_F(ScriptedScenarioTest, AJoinedLonePairMemberMakesATrioOfTwoAndTheRunnerArrives) {
    // Character 0 is a step from the right end of a standby order; 1 stands near it and decides
    // on an activity; 2 has an activity without limit far to the left.
    const float L = (float)app.walkLimit;
    C(0).state = CharacterState_RightStandby;
    C(0).targetX = app.walkLimit;
    C(0).position[0] = L - 0.5f;
    C(1).position[0] = L - 4.0f;
    C(2).position[0] = -30.0f;
    StartActivity(app, 2, 0);
    for (int k = 0; k < kCharacterCount; ++k) PlaceRecord(C(k));
    Rolls({0});  // 1: an activity
    AwayFrame(16);
    ASSERT_EQ(CharacterState_FreeAction, C(0).state);
    ASSERT_EQ(Motion_Pair, C(0).motion);
    ASSERT_EQ(Motion_Pair, C(1).motion);
    ASSERT_EQ(-1, app.remainingTime[0]) << "a standby arrival has no limit";
    ASSERT_EQ(Motion_Solo, C(2).motion);

    // Both are under the press.
    Order(0, MenuButton_Right, 16);
    if (HasFatalFailure()) return;
    AwayFrame(16);
    ASSERT_EQ(CharacterState_RightStandby, C(0).state) << "already in its end activity";
    ASSERT_EQ(CharacterState_RightStandby, C(1).state);
    ASSERT_EQ(Motion_Pair, C(0).motion);
    ASSERT_EQ(Motion_Solo, C(1).motion);
    Order(0, MenuButton_Bottom, 16);
    if (HasFatalFailure()) return;

    // 1's solo time runs out; it walks 30 units to the left.
    Rolls({50, 20, 0, 0});
    for (int i = 0; i < 60 && app.phase[1] != Phase_WalkA; ++i) AwayFrame(1000);
    ASSERT_EQ(Phase_WalkA, app.phase[1]);
    ASSERT_EQ((int)(L - 0.5f - 30.0f), C(1).targetX);
    ASSERT_EQ(0, RollsLeft());
    ASSERT_EQ(Motion_Pair, C(0).motion);
    ASSERT_EQ(Phase_Pair, app.phase[0]);

    // 2 is sent to the right end; as it walks its last unit, the cursor comes up right of 1.
    Order(2, MenuButton_Right, 16);
    if (HasFatalFailure()) return;
    for (int i = 0; i < 1000 && C(2).position[0] < L - 1.0f - 16 * kSpeedWalkA; ++i) AwayFrame(16);
    ASSERT_EQ(CharacterState_RightStandby, C(2).state);
    const KitVector s = kit_world_to_screen({C(1).position[0], 0.0f, 0.0f});
    LoopFrame(16, 0, (int)s.x + 80, (int)s.y - 100);
    ASSERT_EQ(1, app.avoiding[1]);
    ASSERT_EQ(Motion_Run, C(1).motion);
    const int runTarget = C(1).targetX;
    ASSERT_LT((float)runTarget, C(1).position[0]);

    for (int i = 0; i < 200 && app.avoiding[1]; ++i) AwayFrame(16);
    EXPECT_EQ(CharacterState_FreeAction, C(2).state) << "2 arrived";
    for (int k : {0, 2}) {
        EXPECT_EQ(Motion_Trio, C(k).motion) << k;
        EXPECT_EQ(9, C(k).animNo) << k;
    }
    EXPECT_EQ(C(0).position[0], C(2).position[0]);
    EXPECT_EQ(0, app.avoiding[1]) << "the run never arrived";
    EXPECT_EQ(Motion_Stand, C(1).motion);
    EXPECT_NEAR((float)runTarget, C(1).position[0], 1.0f);
}

// A standby order and a cursor-avoidance order to a pair that waits at the right end leave the
// first alone in the pair's motion, without limit; its former partner wanders off and is sent to
// the other end. A third walks up and joins the lone one for a trio of two. When the third's trio
// time runs out, the one left has nobody to play with and goes to its solo loop.
TEST_F(ScriptedScenarioTest, TheLastOfATrioOfTwoGoesToItsSoloLoopWhenTheOtherLeaves) {
    ASSERT_NO_FATAL_FAILURE(LeaveCharacter0AloneInAPairAtTheEnd(1, 1, (float)app.walkLimit - 22.0f));

    // 1's solo time runs out: it walks 30 units to the left and is sent to the left end, where it
    // starts an activity of its own.
    Rolls({50, 20, 0, 0});
    for (int i = 0; i < 60 && app.phase[1] != Phase_WalkA; ++i) AwayFrame(1000);
    for (int i = 0; i < 200 && C(1).motion != Motion_Stand; ++i) AwayFrame(100);
    ASSERT_EQ(Motion_Stand, C(1).motion);
    Order(1, MenuButton_Left, 16);
    if (HasFatalFailure()) return;
    for (int i = 0; i < 500 && C(1).state != CharacterState_FreeAction; ++i) AwayFrame(100);
    ASSERT_EQ(Motion_Solo, C(1).motion);

    // 2 walks 15 units to the right and joins 0: a trio of the two of them.
    Order(2, MenuButton_Top, 16);
    if (HasFatalFailure()) return;
    Rolls({50, 5, 1, 0, 0});
    for (int i = 0; i < 200 && C(2).motion != Motion_Trio; ++i) AwayFrame(100);
    ASSERT_EQ(0, RollsLeft());
    for (int k : {0, 2}) {
        ASSERT_EQ(Motion_Trio, C(k).motion) << k;
        ASSERT_EQ(C(0).position[0], C(k).position[0]) << k;
    }
    ASSERT_EQ(-1, app.remainingTime[0]);

    // 2's trio time runs out; it walks 10 units to the left.
    Rolls({50, 0, 0, 0});
    for (int i = 0; i < 60 && C(2).motion == Motion_Trio; ++i) AwayFrame(1000);
    ASSERT_EQ(0, RollsLeft());
    EXPECT_EQ(Motion_Solo, C(0).motion);
    EXPECT_EQ(6, C(0).animNo) << "the solo loop, not a pose for a partner who is not there";
    EXPECT_EQ(Phase_Solo, app.phase[0]);
    EXPECT_EQ(-1, app.remainingTime[0]);
    EXPECT_EQ(CharacterState_CursorAvoidance, C(0).state);
}

// The same orders at the left end leave 0 alone there in the pair's motion it had with 2. 2
// wanders off and joins 1's endless solo activity in the middle: the pair {1, 2} stays where it
// formed, and nobody is pulled to 0 at the end of the range.
TEST_F(ScriptedScenarioTest, APairFormedAwayFromALoneMemberAtTheEndStaysWhereItFormed) {
    const float L = (float)app.walkLimit;
    ASSERT_NO_FATAL_FAILURE(LeaveCharacter0AloneInAPairAtTheEnd(-1, 2, -L + 35.0f));

    // 2's solo time runs out: it walks 30 units to the right, waits, and joins 1's activity.
    Rolls({50, 20, 1, 0, 0});
    for (int i = 0; i < 60 && app.phase[2] != Phase_WalkA; ++i) AwayFrame(1000);
    for (int i = 0; i < 300 && C(2).motion != Motion_Pair; ++i) AwayFrame(100);
    ASSERT_EQ(0, RollsLeft());
    ASSERT_EQ(Motion_Pair, C(1).motion);
    ASSERT_EQ(Motion_Pair, C(2).motion);
    const float pairX = C(1).position[0];
    const float loneX = C(0).position[0];
    ASSERT_LT(loneX, 5.0f - L) << "0 stands where a pair of 0 and 1 would drift";
    for (int i = 0; i < 10; ++i) AwayFrame(16);
    EXPECT_EQ(pairX, C(1).position[0]);
    EXPECT_EQ(pairX, C(2).position[0]);
    EXPECT_EQ(loneX, C(0).position[0]);
    EXPECT_EQ(Motion_Pair, C(0).motion);
}

// A character that waits at the right end in its activity without limit is sent to the left end;
// its first step takes it out of the activity. A cursor-avoidance order comes while it runs: with
// the cursor away it decides afresh, as after any activity, instead of running on to the standby's
// end and staying there in its run.
TEST_F(ScriptedScenarioTest, ACursorAvoidanceOrderDuringAStandbyRunFromAnActivityDecidesAfresh) {
    OnlyShow({0});
    const float L = (float)app.walkLimit;
    C(0).state = CharacterState_RightStandby;
    C(0).targetX = app.walkLimit;
    C(0).position[0] = L - 0.5f;
    PlaceRecord(C(0));
    AwayFrame(16);
    ASSERT_EQ(Motion_Solo, C(0).motion);
    ASSERT_EQ(-1, app.remainingTime[0]);
    ASSERT_NO_FATAL_FAILURE(Order(0, MenuButton_Left, 16));
    AwayFrame(16);
    ASSERT_EQ(Motion_Run, C(0).motion);
    ASSERT_NO_FATAL_FAILURE(Order(0, MenuButton_Bottom, 16));
    ASSERT_EQ(CharacterState_CursorAvoidance, C(0).state);

    // A walk A of 30 units to the left.
    Rolls({50, 20, 0, 0});
    AwayFrame(16);
    EXPECT_EQ(Phase_WalkA, app.phase[0]);
    EXPECT_EQ(0, RollsLeft());
    for (int i = 0; i < 100 && C(0).motion != Motion_Stand; ++i) AwayFrame(100);
    EXPECT_EQ(Motion_Stand, C(0).motion) << "running on the spot at " << C(0).position[0];
    EXPECT_GT(C(0).position[0], -L + 1.0f);
}

// A left press takes character 2 from its solo activity (or the pair {1, 2} from theirs) in the
// frame in which 0 walks the last step of a right standby beside it. In the next frame 0 arrives
// before the grabbed characters dangle: it starts an activity of its own instead of posing for a
// partner who is being carried away (a pair's member still has the pair's motion, which would make
// 0 a trio of one), and stays so after the drop.
TEST_F(ScriptedScenarioTest, OneArrivingBesideACharacterJustGrabbedDoesNotJoinIt) {
    const float L = (float)app.walkLimit;
    for (const bool pair : {false, true}) {
        SCOPED_TRACE(pair ? "the pair {1, 2}" : "2 alone");
        for (int k = 0; k < kCharacterCount; ++k) {
            C(k).state = CharacterState_FreeAction;
            C(k).motion = Motion_Stand;
            ChangeAnimation(app, k, 0, 0);
            app.phase[k] = app.lastPhase[k] = Phase_Decide;
            app.remainingTime[k] = 0;
            RecordGroup(app, 1 << k);
        }
        if (pair) OnlyShow({0, 1, 2});
        else OnlyShow({0, 2});
        C(1).position[0] = C(2).position[0] = L - 8.0f;
        if (pair) StartActivity(app, 1, 0);
        StartActivity(app, 2, 0);
        ASSERT_EQ(pair ? Motion_Pair : Motion_Solo, C(2).motion);
        C(0).state = CharacterState_RightStandby;
        C(0).targetX = app.walkLimit;
        C(0).position[0] = L - 1.05f;
        for (int k = 0; k < kCharacterCount; ++k) PlaceRecord(C(k));
        ASSERT_NO_FATAL_FAILURE(Grab(2, 16));
        ASSERT_EQ(0, app.selected[0]);
        ASSERT_EQ(pair ? 1 : 0, app.selected[1]);
        ASSERT_EQ(Motion_WalkA, C(0).motion);
        DragTo(L - 8.0f, 16, false);
        ASSERT_EQ(Motion_Dangle, C(2).motion);
        ASSERT_EQ(CharacterState_FreeAction, C(0).state) << "0 arrived";
        EXPECT_EQ(Motion_Solo, C(0).motion);
        EXPECT_EQ(5, C(0).animNo);
        for (int i = 0; i < 20; ++i) DragTo(L - 8.0f - (float)i, 16, false);
        DragTo(0.0f, 16, true);
        EXPECT_EQ(Motion_Solo, C(0).motion);
        EXPECT_EQ(Phase_Solo, app.phase[0]);
        EXPECT_EQ(-1, app.remainingTime[0]);
        for (int j : {1, 2}) EXPECT_EQ(1 << j, app.groupMembers[j]) << j << " is on its own";
    }
}

}  // namespace
