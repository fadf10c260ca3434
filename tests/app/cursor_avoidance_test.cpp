// Cursor avoidance and standby on writer-made models, with the kit's first camera, which shows one
// world unit per pixel (a character at world x stands on screen column x, row 540): the four boxes and
// their edges, the walk and run targets near the limits, the switch to running, arrival, and both
// standbys with their speeds and their arrival.
#include "app/Activities.h"
#include "app/CursorAvoidance.h"
#include "platform/win32/kit_camera.h"
#include "platform/win32/kit_window.h"
#include "tests/app/behaviour_fixture.h"

namespace {

TEST(CursorBoxes, CursorMustLieStrictlyInsideABox) {
    const int sx = 500, sy = 300;
    const struct {
        int x, y, box;
    } cases[] = {
        {281, 250, CursorBox_LeftFar},   {379, 250, CursorBox_LeftFar},   {280, 250, CursorBox_None},
        {380, 250, CursorBox_None},      {381, 250, CursorBox_LeftNear},  {459, 250, CursorBox_LeftNear},
        {460, 250, CursorBox_None},      {500, 250, CursorBox_None},      {540, 250, CursorBox_None},
        {541, 250, CursorBox_RightNear}, {619, 250, CursorBox_RightNear}, {620, 250, CursorBox_None},
        {621, 250, CursorBox_RightFar},  {719, 250, CursorBox_RightFar},  {720, 250, CursorBox_None},
        {350, 101, CursorBox_LeftFar},   {350, 299, CursorBox_LeftFar},   {350, 100, CursorBox_None},
        {350, 300, CursorBox_None},      {600, 301, CursorBox_None},      {900, 250, CursorBox_None},
    };
    for (const auto& c : cases) EXPECT_EQ(c.box, CursorBoxAt(sx, sy, c.x, c.y)) << c.x << ", " << c.y;
}

class CursorAvoidanceTest : public BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        ASSERT_EQ(0, kit_set_screen_mode(1920, 540, 32, 60));
        kit_reset_camera();
        const KitVector s = kit_world_to_screen({10.0f, 0.0f, 0.0f});
        ASSERT_EQ(10.0f, s.x);
        ASSERT_EQ(540.0f, s.y);
        SettleAnimations();
    }
    // The cursor `dx` pixels right of character k's screen column, 100 rows above its feet.
    void CursorBeside(int k, int dx) {
        app.mouseX = (int)C(k).position[0] + dx;
        app.mouseY = 440;
    }
};

TEST_F(CursorAvoidanceTest, BoxesGiveWalkAndRunTargetsWithinTheRange) {
    OnlyShow({0});
    const struct {
        float x;
        int dx;
        bool moves;
        int target, bias, motion, animation;
    } cases[] = {
        {0.0f, -150, true, 20, WalkBias_Right, Motion_WalkA, 1},
        {35.0f, -150, true, 45, WalkBias_Right, Motion_WalkA, 1},  // 55 is beyond the limit
        {45.0f, -150, true, 50, WalkBias_Right, Motion_WalkA, 1},
        {47.5f, -150, false, 0, WalkBias_None, Motion_Stand, 0},   // no room even for 5
        {0.0f, 150, true, -20, WalkBias_Left, Motion_WalkA, 1},
        {-40.5f, 150, true, -50, WalkBias_Left, Motion_WalkA, 1},  // 20 is too far; -50.5 toward zero
        {-47.5f, 150, false, 0, WalkBias_None, Motion_Stand, 0},
        {0.0f, -80, true, 20, WalkBias_Right, Motion_Run, 2},
        {3.7f, -80, true, 23, WalkBias_Right, Motion_Run, 2},
        {35.0f, -80, true, 45, WalkBias_Right, Motion_Run, 2},
        {42.5f, -80, true, 12, WalkBias_Left, Motion_Run, 2},      // no room: 30 toward the cursor
        {0.0f, 80, true, -20, WalkBias_Left, Motion_Run, 2},
        {-42.5f, 80, true, -12, WalkBias_Right, Motion_Run, 2},
        {0.0f, -120, false, 0, WalkBias_None, Motion_Stand, 0},    // on the edge of two boxes
        {0.0f, 30, false, 0, WalkBias_None, Motion_Stand, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("x " + std::to_string(c.x) + " cursor " + std::to_string(c.dx));
        C(0).state = CharacterState_CursorAvoidance;
        C(0).position[0] = c.x;
        C(0).motion = Motion_Stand;
        C(0).bias = WalkBias_None;
        C(0).targetX = 0;
        app.avoiding[0] = 0;
        app.phase[0] = Phase_WalkA;  // a wait after a walk: the avoidance leaves it for Decide
        app.remainingTime[0] = 777;
        CursorBeside(0, c.dx);
        AvoidanceTest(app, 0);
        EXPECT_EQ(c.moves ? 1 : 0, app.avoiding[0]);
        EXPECT_EQ(c.target, C(0).targetX);
        EXPECT_EQ(c.bias, C(0).bias);
        EXPECT_EQ(c.motion, C(0).motion);
        EXPECT_EQ(c.animation, C(0).animNo);
        EXPECT_EQ(c.moves ? Phase_Decide : Phase_WalkA, app.phase[0]);
        EXPECT_EQ(777, app.remainingTime[0]) << "the time is left for the next decision";
        ChangeAnimation(app, 0, 0, 0);
    }
}

TEST_F(CursorAvoidanceTest, AvoidingTakesTheCharacterOutOfItsPair) {
    OnlyShow({0, 1});
    C(0).position[0] = 0.0f;
    StartActivity(app, 0, 1);
    C(1).position[0] = 0.0f;
    StartActivity(app, 1, 1);
    ASSERT_EQ(Motion_Pair, C(0).motion);
    C(1).state = CharacterState_CursorAvoidance;
    CursorBeside(1, 100);
    AvoidanceTest(app, 1);
    EXPECT_EQ(Motion_Run, C(1).motion);
    EXPECT_EQ(Motion_Solo, C(0).motion);
    EXPECT_EQ(6, C(0).animNo);
}

TEST_F(CursorAvoidanceTest, WalkAwaySwitchesToRunningWhenTheCursorFollowsThenArrives) {
    OnlyShow({0});
    C(0).state = CharacterState_CursorAvoidance;
    CursorBeside(0, -150);
    Frame(100);
    ASSERT_EQ(Motion_WalkA, C(0).motion);
    ASSERT_EQ(20, C(0).targetX);
    Frame(100);
    EXPECT_FLOAT_EQ(0.5f, C(0).position[0]);
    // The cursor follows to 80 pixels left of the character: it runs, from where it is.
    CursorBeside(0, -80);
    Frame(100);
    EXPECT_EQ(Motion_Run, C(0).motion);
    EXPECT_EQ(20, C(0).targetX) << "(int)(0.5 + 20)";
    EXPECT_EQ(WalkBias_Right, C(0).bias);
    EXPECT_FLOAT_EQ(3.5f, C(0).position[0]);
    app.mouseX = app.mouseY = 0;
    int frames = 0;
    while (app.avoiding[0] && frames < 100) {
        Frame(100);
        ++frames;
    }
    // 3.5 + 3 x 6 = 20 (clamped at the target on the sixth move), arrival on the seventh frame.
    EXPECT_EQ(7, frames);
    EXPECT_FLOAT_EQ(20.0f, C(0).position[0]);
    EXPECT_EQ(Motion_Stand, C(0).motion);
    EXPECT_EQ(0, C(0).targetX);
    EXPECT_EQ(0, C(0).animNo);
    EXPECT_EQ(Phase_Decide, app.phase[0]);
    // Next frame: the cursor is away, so the character decides again.
    Rolls({50, 0, 0});  // walk A, 10 units, pace A: the avoidance's bias chose the direction
    Frame(16);
    EXPECT_EQ(Phase_WalkA, app.phase[0]);
    EXPECT_EQ(30, C(0).targetX);
}

TEST_F(CursorAvoidanceTest, RunningAvoidanceIgnoresTheBoxesUntilArrival) {
    OnlyShow({0});
    C(0).state = CharacterState_CursorAvoidance;
    CursorBeside(0, 100);
    Frame(100);
    ASSERT_EQ(Motion_Run, C(0).motion);
    ASSERT_EQ(-20, C(0).targetX);
    CursorBeside(0, -150);  // a far box on the other side: no new move while running
    Frame(100);
    EXPECT_EQ(-20, C(0).targetX);
    EXPECT_FLOAT_EQ(-3.0f, C(0).position[0]);
}

TEST_F(CursorAvoidanceTest, RightStandbyRunsThenWalksAtHalfAHundredthAndStartsAnUntimedActivity) {
    OnlyShow({1});
    C(1).position[0] = 0.0f;
    C(1).state = CharacterState_RightStandby;
    C(1).targetX = app.walkLimit;
    int runs = 0, walks = 0;
    float last = C(1).position[0];
    for (int i = 0; i < 200 && C(1).state == CharacterState_RightStandby; ++i) {
        Frame(100);
        const float step = C(1).position[0] - last;
        last = C(1).position[0];
        if (C(1).state != CharacterState_RightStandby) break;
        if (C(1).motion == Motion_Run) {
            EXPECT_FLOAT_EQ(3.0f, step);
            ++runs;
        } else {
            EXPECT_EQ(Motion_WalkA, C(1).motion);
            EXPECT_EQ(1, C(1).animNo);
            EXPECT_FLOAT_EQ(0.5f, step);
            ++walks;
        }
    }
    EXPECT_EQ(11, runs);   // 0 to 33: the run ends once x + 20 >= 52
    EXPECT_EQ(36, walks);  // 33 to 51
    EXPECT_FLOAT_EQ(51.0f, C(1).position[0]);
    EXPECT_EQ(CharacterState_FreeAction, C(1).state);
    EXPECT_EQ(Motion_Solo, C(1).motion);
    EXPECT_EQ(-1, app.remainingTime[1]);
    EXPECT_EQ(0, C(1).targetX);
}

TEST_F(CursorAvoidanceTest, LeftStandbyWalksItsLastStretchAtAHundredth) {
    OnlyShow({2});
    C(2).position[0] = 0.0f;
    C(2).state = CharacterState_LeftStandby;
    C(2).targetX = -app.walkLimit;
    int runs = 0, walks = 0;
    float last = 0.0f;
    for (int i = 0; i < 200 && C(2).state == CharacterState_LeftStandby; ++i) {
        Frame(100);
        const float step = last - C(2).position[0];
        last = C(2).position[0];
        if (C(2).state != CharacterState_LeftStandby) break;
        if (C(2).motion == Motion_Run) {
            EXPECT_FLOAT_EQ(3.0f, step);
            ++runs;
        } else {
            EXPECT_FLOAT_EQ(1.0f, step);
            ++walks;
        }
    }
    EXPECT_EQ(11, runs);
    EXPECT_EQ(18, walks);
    EXPECT_FLOAT_EQ(-51.0f, C(2).position[0]);
    EXPECT_EQ(CharacterState_FreeAction, C(2).state);
    EXPECT_EQ(-1, app.remainingTime[2]);
}

TEST_F(CursorAvoidanceTest, ALongFrameLeavesAStandbyShortOfItsTargetAndItJoinsAGroupThere) {
    OnlyShow({0, 1});
    C(0).position[0] = 60.0f;
    StartActivity(app, 0, 1);
    C(1).position[0] = 50.5f;
    C(1).state = CharacterState_RightStandby;
    C(1).targetX = 52;
    Frame(3000);  // one long frame of the last stretch moves as far as 100 ms would: 0.5 units
    EXPECT_FLOAT_EQ(51.0f, C(1).position[0]);
    EXPECT_EQ(CharacterState_RightStandby, C(1).state);
    Frame(16);
    // Arrival where it stands: within 10 of character 0's solo activity, so they pair.
    EXPECT_EQ(CharacterState_FreeAction, C(1).state);
    EXPECT_EQ(Motion_Pair, C(1).motion);
    EXPECT_EQ(60.0f, C(1).position[0]);
    EXPECT_EQ(-1, app.remainingTime[1]);
    EXPECT_EQ(app.actionTimes[ActionTime_Pair], app.remainingTime[0]);
}

TEST_F(CursorAvoidanceTest, StandbyOfACharacterInAnActivityWaitsInItsActivity) {
    OnlyShow({1});
    C(1).position[0] = 51.5f;
    StartActivity(app, 1, 1);
    C(1).state = CharacterState_RightStandby;
    C(1).targetX = 52;
    for (int i = 0; i < 5; ++i) Frame(100);
    EXPECT_EQ(CharacterState_RightStandby, C(1).state);
    EXPECT_EQ(Motion_Solo, C(1).motion);
    EXPECT_FLOAT_EQ(51.5f, C(1).position[0]);
}

// A character that waits at its end in an activity is joined there by one that arrives; the drift
// carries the new group back inside the range, and the waiting one's standby walks it to its end
// again. It leaves the group as it goes: the one that joined it goes to its solo loop instead of
// staying alone in the group's pose.
TEST_F(CursorAvoidanceTest, AStandbyWalkingOnLeavesTheGroupItWasJoinedIn) {
    OnlyShow({0, 1, 2});
    for (int k = 0; k < kCharacterCount; ++k) {
        C(k).state = CharacterState_LeftStandby;
        C(k).targetX = -52;
        app.remainingTime[k] = -1;
    }
    // 1 and 2 were a pair at the end when a standby order took both: 1 kept the pair's motion.
    C(1).position[0] = C(2).position[0] = -51.05f;
    C(1).motion = Motion_Pair;
    ChangeAnimation(app, 1, 8, 0);
    app.phase[1] = app.lastPhase[1] = Phase_Pair;
    C(2).motion = Motion_Solo;
    ChangeAnimation(app, 2, 6, 0);
    app.phase[2] = app.lastPhase[2] = Phase_Solo;
    // 0 walks its last stretch and arrives in this frame.
    C(0).position[0] = -51.11f;
    C(0).motion = Motion_WalkA;
    ChangeAnimation(app, 0, 1, 0);
    Frame(16);
    EXPECT_EQ(CharacterState_FreeAction, C(0).state);
    EXPECT_EQ(Motion_Solo, C(0).motion);
    EXPECT_EQ(6, C(0).animNo);
    EXPECT_EQ(Phase_Solo, app.phase[0]);
    EXPECT_EQ(-1, app.remainingTime[0]);
    EXPECT_FLOAT_EQ(-50.89f, C(0).position[0]) << "drifted with 1 before 1 walked on";
    EXPECT_EQ(CharacterState_LeftStandby, C(1).state);
    EXPECT_EQ(Motion_WalkA, C(1).motion);
    EXPECT_FLOAT_EQ(-51.05f, C(1).position[0]);
    EXPECT_EQ(Motion_Solo, C(2).motion);
    EXPECT_EQ(6, C(2).animNo);
}

}  // namespace
