// Free action on writer-made models with scripted rolls and a scripted clock: walk targets at the
// limits, truncation and the bias refusals, the decision rolls, walking and arriving, the idle
// wait, the end of an activity, the dragged state, movement speeds, and which props are posed.
#include "app/Activities.h"
#include "app/CharacterAnimation.h"
#include "tests/app/behaviour_fixture.h"

namespace {

class FreeActionTest : public BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        SettleAnimations();
        // Distinct waits, so that each test sees which one a walk took.
        app.actionTimes[ActionTime_IdleAfterWalkARight] = 2002;
        app.actionTimes[ActionTime_IdleAfterWalkALeft] = 3003;
        app.actionTimes[ActionTime_IdleAfterWalkB] = 4004;
    }
};

TEST_F(FreeActionTest, WalkTargetsTurnBackAtTheLimitAreTruncatedAndRespectTheBias) {
    const struct {
        float x;
        int bias;
        std::vector<int> rolls;  // distance - 10, then direction (no bias), then pace
        int result, target, remaining, motion, animation;
    } cases[] = {
        {0.0f, WalkBias_None, {0, 1, 0}, 0, 10, 2002, Motion_WalkA, 1},
        {0.0f, WalkBias_None, {20, 0, 1}, 0, -30, 3003, Motion_WalkA2, 4},
        {50.0f, WalkBias_None, {0, 1, 0}, 0, 40, 2002, Motion_WalkA, 1},    // 60 reaches 52: back
        {41.0f, WalkBias_None, {0, 1, 0}, 0, 51, 2002, Motion_WalkA, 1},    // 51 < 52
        {42.0f, WalkBias_None, {0, 1, 0}, 0, 32, 2002, Motion_WalkA, 1},    // 52 is not inside
        {-50.0f, WalkBias_None, {0, 0, 0}, 0, -40, 3003, Motion_WalkA, 1},
        {3.7f, WalkBias_None, {0, 0, 0}, 0, -6, 3003, Motion_WalkA, 1},     // -6.3 toward zero
        {3.7f, WalkBias_None, {5, 1, 0}, 0, 18, 2002, Motion_WalkA, 1},     // 18.7
        {50.0f, WalkBias_Right, {0}, -1, 0, 0, Motion_Stand, 0},             // refused, no more rolls
        {-50.0f, WalkBias_Left, {0}, -1, 0, 0, Motion_Stand, 0},
        {-50.0f, WalkBias_Right, {20, 0}, 0, -20, 2002, Motion_WalkA, 1},    // the bias chooses right
        {30.0f, WalkBias_Left, {0, 1}, 0, 20, 3003, Motion_WalkA2, 4},
        // The reversed target is not tested against the other limit (a limit of 12 here).
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("x " + std::to_string(c.x) + " bias " + std::to_string(c.bias));
        C(0).position[0] = c.x;
        C(0).bias = c.bias;
        C(0).motion = Motion_Stand;
        C(0).targetX = 0;
        app.remainingTime[0] = 0;
        app.phase[0] = Phase_Decide;
        for (int r : c.rolls) Rolls({r});
        EXPECT_EQ(c.result, StartWalkA(app, 0));
        EXPECT_EQ(0, RollsLeft());
        EXPECT_EQ(c.target, C(0).targetX);
        EXPECT_EQ(c.remaining, app.remainingTime[0]);
        EXPECT_EQ(c.motion, C(0).motion);
        if (c.result == 0) {
            EXPECT_EQ(c.animation, C(0).animNo);
            const int phase = c.motion == Motion_WalkA ? Phase_WalkA : Phase_WalkA2;
            EXPECT_EQ(phase, app.phase[0]);
            EXPECT_EQ(phase, app.lastPhase[0]);
            ChangeAnimation(app, 0, 0, 0);  // back to standing for the next case
        } else {
            EXPECT_EQ(Phase_Decide, app.phase[0]);
        }
    }
    // A narrow range: both ways reach a limit; the turned-back walk leaves the range.
    app.walkLimit = 12;
    C(0).position[0] = 5.0f;
    C(0).bias = WalkBias_None;
    Rolls({10, 1, 0});  // 20 to the right: 25 >= 12, back to -15
    EXPECT_EQ(0, StartWalkA(app, 0));
    EXPECT_EQ(-15, C(0).targetX);
}

TEST_F(FreeActionTest, WalkBTakesOneDirectionRollAndItsOwnWait) {
    const struct {
        float x;
        int bias;
        std::vector<int> rolls;
        int result, target;
    } cases[] = {
        {0.0f, WalkBias_None, {5, 1}, 0, 15},
        {0.0f, WalkBias_None, {5, 0}, 0, -15},
        {45.0f, WalkBias_None, {0, 1}, 0, 35},
        {45.0f, WalkBias_Right, {0}, -1, 0},
        {-45.0f, WalkBias_Left, {0}, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("x " + std::to_string(c.x));
        C(1).position[0] = c.x;
        C(1).bias = c.bias;
        C(1).targetX = 0;
        C(1).motion = Motion_Stand;
        app.remainingTime[1] = 0;
        for (int r : c.rolls) Rolls({r});
        EXPECT_EQ(c.result, StartWalkB(app, 1));
        EXPECT_EQ(0, RollsLeft());
        EXPECT_EQ(c.target, C(1).targetX);
        if (c.result == 0) {
            EXPECT_EQ(4004, app.remainingTime[1]);
            EXPECT_EQ(Motion_WalkB, C(1).motion);
            EXPECT_EQ(3, C(1).animNo);
            EXPECT_EQ(Phase_WalkB, app.phase[1]);
            ChangeAnimation(app, 1, 0, 0);
        }
    }
}

TEST_F(FreeActionTest, DecisionRollsChooseActivityWalkAOrWalkB) {
    OnlyShow({0});
    const struct {
        int roll;
        int lastPhase;
        int bias;
        float x;
        std::vector<int> more;
        int phase, motion;
    } cases[] = {
        {0, 0, WalkBias_None, 0.0f, {}, Phase_Solo, Motion_Solo},
        {19, Phase_WalkB, WalkBias_None, 0.0f, {}, Phase_Solo, Motion_Solo},
        {19, Phase_Solo, WalkBias_None, 0.0f, {}, Phase_Decide, Motion_Stand},  // never two in a row
        {19, Phase_Pair, WalkBias_None, 0.0f, {}, Phase_Decide, Motion_Stand},
        {20, Phase_Solo, WalkBias_None, 0.0f, {0, 1, 0}, Phase_WalkA, Motion_WalkA},
        {79, 0, WalkBias_None, 0.0f, {0, 1, 1}, Phase_WalkA2, Motion_WalkA2},
        {80, 0, WalkBias_None, 0.0f, {0, 1}, Phase_WalkB, Motion_WalkB},
        {99, 0, WalkBias_None, 0.0f, {0, 0}, Phase_WalkB, Motion_WalkB},
        // A biased walk with no room starts an activity instead, even right after one.
        {50, Phase_Solo, WalkBias_Right, 50.0f, {0}, Phase_Solo, Motion_Solo},
        {90, 0, WalkBias_Left, -50.0f, {0}, Phase_Solo, Motion_Solo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("roll " + std::to_string(c.roll));
        C(0).position[0] = c.x;
        C(0).bias = c.bias;
        C(0).motion = Motion_Stand;
        app.phase[0] = Phase_Decide;
        app.lastPhase[0] = c.lastPhase;
        app.remainingTime[0] = 0;
        Rolls({c.roll});
        for (int r : c.more) Rolls({r});
        DecideNextAction(app, 0);
        EXPECT_EQ(0, RollsLeft());
        EXPECT_EQ(c.phase, app.phase[0]);
        EXPECT_EQ(c.motion, C(0).motion);
        if (c.motion == Motion_Solo) {
            EXPECT_EQ(app.actionTimes[ActionTime_Solo], app.remainingTime[0]);
            EXPECT_EQ(WalkBias_None, C(0).bias) << "an activity clears the bias";
        }
        ChangeAnimation(app, 0, 0, 0);
    }
}

TEST_F(FreeActionTest, WalkArrivesWithinOneUnitThenWaitsThenDecidesAgain) {
    OnlyShow({0});
    // Walk A of 30 units to the right: 0.005 units/ms, 6 seconds.
    Rolls({20, 20, 1, 0});  // decide: walk A; 30 units; right; pace A
    Frame(16);
    ASSERT_EQ(Phase_WalkA, app.phase[0]);
    ASSERT_EQ(30, C(0).targetX);
    ASSERT_EQ(0.0f, C(0).position[0]) << "the deciding frame does not move";
    int frames = 0;
    while (C(0).motion == Motion_WalkA && frames < 1000) {
        Frame(100);
        ++frames;
        EXPECT_LE(C(0).position[0], 30.0f);
        EXPECT_EQ(2002, app.remainingTime[0]) << "the wait does not count while walking";
    }
    // 0.5 units a frame: x reaches 29.5 on frame 59 (within 1 unit), the walk ends on frame 60
    // without moving.
    EXPECT_EQ(60, frames);
    EXPECT_FLOAT_EQ(29.5f, C(0).position[0]);
    EXPECT_EQ(Motion_Stand, C(0).motion);
    EXPECT_EQ(0, C(0).targetX);
    EXPECT_EQ(0, C(0).animNo);
    // The wait: 2002 ms in 1000 ms frames, then the phase ends and the same frame decides.
    Frame(1000);
    Frame(1000);
    EXPECT_EQ(2, app.remainingTime[0]);
    EXPECT_EQ(Phase_WalkA, app.phase[0]);
    Frame(1000);
    EXPECT_EQ(-998, app.remainingTime[0]);
    EXPECT_EQ(Phase_WalkA, app.phase[0]);
    Rolls({10});  // the next frame: the phase ends and a solo activity starts at once
    Frame(16);
    EXPECT_EQ(Phase_Solo, app.phase[0]);
    EXPECT_EQ(0, RollsLeft());
}

TEST_F(FreeActionTest, ActivityCountsDownEndsWithoutChangingTheAnimationAndRefusesAnotherAtOnce) {
    OnlyShow({1});
    C(1).position[0] = 0.0f;
    Rolls({5});
    Frame(16);
    ASSERT_EQ(Motion_Solo, C(1).motion);
    ASSERT_EQ(50000, app.remainingTime[1]);
    Frame(49000);
    EXPECT_EQ(1000, app.remainingTime[1]);
    // The end: remaining 1000 - 1000 = 0 < 1. The decision of the same frame rolls an activity,
    // which is refused, so the character stands with the solo animation still playing.
    Rolls({0});
    Frame(1000);
    EXPECT_EQ(Motion_Stand, C(1).motion);
    EXPECT_EQ(Phase_Decide, app.phase[1]);
    EXPECT_EQ(0, app.remainingTime[1]);
    EXPECT_EQ(6, C(1).animNo);
    Rolls({19});
    Frame(16);
    EXPECT_EQ(Phase_Decide, app.phase[1]);
    Rolls({85, 0, 0});
    Frame(16);
    EXPECT_EQ(Phase_WalkB, app.phase[1]);
}

TEST_F(FreeActionTest, UntimedActivityNeverCountsDown) {
    OnlyShow({2});
    StartActivity(app, 2, 0);
    EXPECT_EQ(-1, app.remainingTime[2]);
    for (int i = 0; i < 100; ++i) Frame(1000);
    EXPECT_EQ(-1, app.remainingTime[2]);
    EXPECT_EQ(Phase_Solo, app.phase[2]);
}

TEST_F(FreeActionTest, MovementSpeedsAndTheClampAtTheTarget) {
    const struct {
        int motion;
        float from;
        int target;
        int ms;
        float to;
    } cases[] = {
        {Motion_WalkA, 0.0f, 10, 100, 0.5f},   {Motion_WalkA2, 0.0f, -10, 100, -0.5f},
        {Motion_WalkB, 0.0f, 10, 100, 1.0f},   {Motion_Run, 0.0f, -10, 100, -3.0f},
        {Motion_Run, 9.0f, 10, 100, 10.0f},    // clamped on the target
        {Motion_Run, -9.5f, -10, 100, -10.0f},
        {Motion_WalkA, 10.0f, 10, 100, 10.0f},  // on the target: nothing
        {Motion_Stand, 0.0f, 10, 100, 0.0f},   {Motion_Dangle, 0.0f, 10, 100, 0.0f},
    };
    for (const auto& c : cases) {
        C(0).motion = c.motion;
        C(0).position[0] = c.from;
        C(0).targetX = c.target;
        Elapsed(c.ms);
        MoveCharacter(app, 0);
        EXPECT_FLOAT_EQ(c.to, C(0).position[0]) << "motion " << c.motion << " from " << c.from;
        if (c.to != c.from) { EXPECT_DOUBLE_EQ((double)c.to, Record(C(0).model)->position.x) << "placed"; }
    }
}

TEST_F(FreeActionTest, DraggedCharacterDanglesOnce) {
    OnlyShow({0});
    C(0).state = CharacterState_Dragged;
    Frame(16);
    EXPECT_EQ(Motion_Dangle, C(0).motion);
    EXPECT_EQ(10, C(0).animNo);
    const int slot = C(0).slot;
    Frame(16);
    EXPECT_EQ(slot, C(0).slot);
}

TEST_F(FreeActionTest, PropsArePosedOnlyInTheirActivities) {
    const struct {
        int m0, m1, m2;
        bool prop0, prop1, prop2;
        int group;  // bits of the recorded group; the others are on their own
    } cases[] = {
        {Motion_Stand, Motion_Stand, Motion_Stand, false, false, false, 0},
        {Motion_Solo, Motion_Solo, Motion_Solo, true, true, false, 0},
        {Motion_WalkA, Motion_WalkA, Motion_WalkA, false, false, false, 0},
        {Motion_Pair, Motion_Pair, Motion_Stand, false, true, false, 3},  // pair {0, 1}
        {Motion_Pair, Motion_Stand, Motion_Pair, true, false, true, 5},   // pair {0, 2}
        {Motion_Stand, Motion_Pair, Motion_Pair, false, true, false, 6},  // pair {1, 2}: prop 1 posed
        {Motion_Trio, Motion_Trio, Motion_Trio, false, false, false, 7},
        // A pair is its recorded members: lone members on one spot (an order left each in its
        // pair's motion) pose nothing; beside a lone 0, the pair {1, 2} poses prop 1.
        {Motion_Pair, Motion_Pair, Motion_Stand, false, false, false, 0},
        {Motion_Pair, Motion_Stand, Motion_Pair, false, false, false, 0},
        {Motion_Pair, Motion_Pair, Motion_Pair, false, true, false, 6},
    };
    for (const auto& c : cases) {
        for (int k = 0; k < 3; ++k) RecordGroup(app, 1 << k);
        RecordGroup(app, c.group);
        C(0).motion = c.m0;
        C(1).motion = c.m1;
        C(2).motion = c.m2;
        for (int k = 0; k < 3; ++k) C(k).blendRate = 1.0f;
        EXPECT_EQ(c.prop0, PropInUse(app, 0)) << c.m0 << c.m1 << c.m2;
        EXPECT_EQ(c.prop1, PropInUse(app, 1)) << c.m0 << c.m1 << c.m2;
        EXPECT_EQ(c.prop2, PropInUse(app, 2)) << c.m0 << c.m1 << c.m2;
        // Not before the activity has fully faded in.
        for (int k = 0; k < 3; ++k) C(k).blendRate = 0.99999f;
        EXPECT_FALSE(PropInUse(app, 0) || PropInUse(app, 1) || PropInUse(app, 2));
    }
}

TEST_F(FreeActionTest, PosedPropFollowsItsCharacter) {
    OnlyShow({1});
    C(1).position[0] = 12.5f;
    StartActivity(app, 1, 1);
    C(1).yaw = 1.0f;
    for (int i = 0; i < 10; ++i) Frame(16);
    ASSERT_EQ(1.0f, C(1).blendRate);
    Frame(16);
    EXPECT_EQ(12.5f, P(1).position[0]);
    EXPECT_DOUBLE_EQ(12.5, Record(P(1).model)->position.x);
    EXPECT_EQ(C(1).yaw, P(1).yaw);
    EXPECT_FLOAT_EQ(C(1).yaw + kPiF, Record(P(1).model)->rotation.y);
    EXPECT_EQ(C(1).time, P(1).time);
}

}  // namespace
