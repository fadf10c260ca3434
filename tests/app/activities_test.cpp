// Activities on writer-made models: pairs form within 10 units of a solo activity and trios
// within 15 units of a pair, with their animations and times; leaving a pair or a trio; and the
// drift that brings a group standing beyond the walking range back inside it.
#include "app/Activities.h"
#include "app/CharacterAnimation.h"
#include "tests/app/behaviour_fixture.h"

namespace {

class ActivitiesTest : public BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        SettleAnimations();
        app.actionTimes[ActionTime_Solo] = 1111;
        app.actionTimes[ActionTime_Pair] = 5555;
        app.actionTimes[ActionTime_Trio] = 6666;
    }
    // Character k in an activity's motion and phase at x, with its animation and remaining time, as
    // a character an order took out of its group is left.
    void InActivityAt(int k, int state, int motion, int anim, float x, int time) {
        const int phase = motion == Motion_Solo ? Phase_Solo : motion == Motion_Pair ? Phase_Pair : Phase_Trio;
        C(k).state = state;
        C(k).position[0] = x;
        C(k).motion = motion;
        ChangeAnimation(app, k, anim, 0);
        app.phase[k] = app.lastPhase[k] = phase;
        app.remainingTime[k] = time;
        PlaceRecord(C(k));
    }
    // Character k waiting after a walk at x (it neither moves nor rolls while the wait lasts).
    void WaitingAt(int k, float x) {
        C(k).state = CharacterState_FreeAction;
        C(k).position[0] = x;
        C(k).motion = Motion_Stand;
        ChangeAnimation(app, k, 0, 0);
        app.phase[k] = app.lastPhase[k] = Phase_WalkA;
        app.remainingTime[k] = 100000;
        PlaceRecord(C(k));
    }
    // Character k in a solo activity at x.
    void SoloAt(int k, float x) {
        C(k).position[0] = x;
        StartActivity(app, k, 1);
        ASSERT_EQ(Motion_Solo, C(k).motion);
    }
};

TEST_F(ActivitiesTest, PairFormsWithinTenUnitsOfASoloActivity) {
    const struct {
        float x;
        bool pair;
    } cases[] = {{8.0f, true}, {10.0f, true}, {-10.0f, true}, {10.01f, false}, {11.0f, false}, {-11.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("x " + std::to_string(c.x));
        OnlyShow({0, 1});
        SoloAt(0, 0.0f);
        app.remainingTime[0] = 700;  // part of its solo time gone
        C(1).position[0] = c.x;
        C(1).motion = Motion_Stand;
        StartActivity(app, 1, 1);
        if (c.pair) {
            EXPECT_EQ(0.0f, C(1).position[0]) << "the joiner takes its partner's spot";
            EXPECT_DOUBLE_EQ(0.0, Record(C(1).model)->position.x);
            for (int k : {0, 1}) {
                EXPECT_EQ(Motion_Pair, C(k).motion) << k;
                EXPECT_EQ(7, C(k).animNo) << k;
                EXPECT_EQ(Phase_Pair, app.phase[k]) << k;
                EXPECT_EQ(Phase_Pair, app.lastPhase[k]) << k;
                EXPECT_EQ(5555, app.remainingTime[k]) << k;
            }
        } else {
            EXPECT_EQ(c.x, C(1).position[0]);
            EXPECT_EQ(Motion_Solo, C(1).motion);
            EXPECT_EQ(5, C(1).animNo);
            EXPECT_EQ(1111, app.remainingTime[1]);
            EXPECT_EQ(700, app.remainingTime[0]);
            EXPECT_EQ(Motion_Solo, C(0).motion);
        }
        LeaveGroup(app, 1);
        for (int k : {0, 1}) {
            C(k).motion = Motion_Stand;
            ChangeAnimation(app, k, 0, 0);
        }
    }
}

TEST_F(ActivitiesTest, PairAnimationsByMembersAndTheSmartphone) {
    const struct {
        int solo, joiner;
        int soloAnim, joinerAnim;
    } cases[] = {{0, 1, 7, 7}, {1, 0, 7, 7}, {0, 2, 8, 7}, {2, 0, 7, 8}, {1, 2, 8, 8}, {2, 1, 8, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.joiner) + " joins " + std::to_string(c.solo));
        OnlyShow({c.solo, c.joiner});
        SoloAt(c.solo, 5.0f);
        C(c.joiner).position[0] = 0.0f;
        StartActivity(app, c.joiner, 1);
        EXPECT_EQ(c.soloAnim, C(c.solo).animNo);
        EXPECT_EQ(c.joinerAnim, C(c.joiner).animNo);
        // Character 0's animation 8 takes its smartphone's animation 1.
        const bool pairWithThree = (c.solo == 0 && c.soloAnim == 8) || (c.joiner == 0 && c.joinerAnim == 8);
        if (c.solo == 0 || c.joiner == 0) { EXPECT_EQ(pairWithThree ? 1 : 0, app.requestedItemAnim[0]); }
        for (int k = 0; k < 3; ++k) {
            C(k).motion = Motion_Stand;
            ChangeAnimation(app, k, 0, 0);
        }
    }
}

TEST_F(ActivitiesTest, TrioFormsWithinFifteenUnitsOfAPairAndKeepsUnlimitedTimes) {
    const struct {
        float x;
        bool trio;
    } cases[] = {{15.0f, true}, {-15.0f, true}, {12.0f, true}, {15.5f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("x " + std::to_string(c.x));
        OnlyShow({0, 1, 2});
        SoloAt(0, 0.0f);
        C(1).position[0] = 3.0f;
        StartActivity(app, 1, 0);  // an untimed pair member (a standby arrival)
        ASSERT_EQ(Motion_Pair, C(1).motion);
        ASSERT_EQ(-1, app.remainingTime[1]);
        C(2).position[0] = c.x;
        C(2).bias = WalkBias_Left;
        StartActivity(app, 2, 1);
        EXPECT_EQ(WalkBias_None, C(2).bias);
        if (c.trio) {
            EXPECT_EQ(0.0f, C(2).position[0]);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(Motion_Trio, C(k).motion) << k;
                EXPECT_EQ(9, C(k).animNo) << k;
                EXPECT_EQ(Phase_Trio, app.phase[k]) << k;
            }
            EXPECT_EQ(6666, app.remainingTime[0]);
            EXPECT_EQ(-1, app.remainingTime[1]) << "no limit stays no limit";
            EXPECT_EQ(6666, app.remainingTime[2]);
        } else {
            EXPECT_EQ(Motion_Solo, C(2).motion);
            EXPECT_EQ(Motion_Pair, C(0).motion);
        }
        for (int k = 0; k < 3; ++k) {
            C(k).motion = Motion_Stand;
            ChangeAnimation(app, k, 0, 0);
        }
    }
}

TEST_F(ActivitiesTest, LeavingAPairSendsThePartnerStraightToItsSoloLoop) {
    OnlyShow({0, 2});
    SoloAt(0, 0.0f);
    C(2).position[0] = 3.0f;
    StartActivity(app, 2, 1);
    ASSERT_EQ(8, C(0).animNo);
    ASSERT_EQ(1, app.requestedItemAnim[0]);
    LeaveGroup(app, 2);
    EXPECT_EQ(Motion_Solo, C(0).motion);
    EXPECT_EQ(6, C(0).animNo) << "the loop, without the solo start";
    EXPECT_EQ(0, app.requestedItemAnim[0]) << "the smartphone back to its animation 0";
    EXPECT_EQ(1111, app.remainingTime[0]);
    EXPECT_EQ(Phase_Solo, app.phase[0]);
    EXPECT_EQ(Motion_Pair, C(2).motion) << "the leaver is the caller's business";
}

TEST_F(ActivitiesTest, LeavingATrioLeavesAPairWithItsAnimations) {
    const struct {
        int leaver;
        int a, animA, b, animB;
    } cases[] = {{0, 1, 8, 2, 8}, {1, 0, 8, 2, 7}, {2, 0, 7, 1, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE("leaver " + std::to_string(c.leaver));
        OnlyShow({0, 1, 2});
        SoloAt(0, 0.0f);
        C(1).position[0] = C(2).position[0] = 1.0f;
        StartActivity(app, 1, 1);
        StartActivity(app, 2, 1);
        ASSERT_EQ(Motion_Trio, C(0).motion);
        app.remainingTime[c.a] = -1;
        LeaveGroup(app, c.leaver);
        EXPECT_EQ(Motion_Pair, C(c.a).motion);
        EXPECT_EQ(Motion_Pair, C(c.b).motion);
        EXPECT_EQ(c.animA, C(c.a).animNo);
        EXPECT_EQ(c.animB, C(c.b).animNo);
        EXPECT_EQ(-1, app.remainingTime[c.a]);
        EXPECT_EQ(5555, app.remainingTime[c.b]);
        EXPECT_EQ(Phase_Pair, app.phase[c.b]);
        EXPECT_EQ(Motion_Trio, C(c.leaver).motion);
        for (int k = 0; k < 3; ++k) {
            C(k).motion = Motion_Stand;
            ChangeAnimation(app, k, 0, 0);
        }
    }
}

TEST_F(ActivitiesTest, LeavingATrioLeavesAloneWhoLeftItBefore) {
    OnlyShow({0, 1, 2});
    SoloAt(0, 0.0f);
    C(1).position[0] = C(2).position[0] = 1.0f;
    StartActivity(app, 1, 1);
    StartActivity(app, 2, 1);
    // An order takes character 0 out of the trio but leaves it its trio motion; then character 1
    // runs from the cursor, which sends 2 to its solo loop.
    LeaveGroup(app, 0);
    LeaveGroup(app, 1);
    C(1).motion = Motion_Run;
    C(1).targetX = -19;
    app.avoiding[1] = 1;
    app.phase[1] = Phase_Decide;
    ASSERT_EQ(Motion_Solo, C(2).motion);
    // Character 0's time runs out: nobody else is in its trio any more.
    LeaveGroup(app, 0);
    EXPECT_EQ(Motion_Run, C(1).motion) << "the run goes on";
    EXPECT_EQ(Phase_Decide, app.phase[1]);
    EXPECT_EQ(Motion_Solo, C(2).motion);
    EXPECT_EQ(6, C(2).animNo);
    EXPECT_EQ(Phase_Solo, app.phase[2]);
}

// A character that an order took out of its pair keeps the pair's motion alone; one that joins it
// makes a trio of the two of them. The third, running from the cursor meanwhile, is no member: it
// keeps running at its own pace and arrives, also while the trio drifts back from beyond the range.
TEST_F(ActivitiesTest, JoiningALonePairMemberLeavesTheCharacterRunningFromTheCursorAlone) {
    const struct {
        float pairX, joinerX;
        bool drifts;  // the trio stands beyond the range (walkLimit 52) and drifts back to it
    } cases[] = {{45.0f, 47.0f, false}, {56.0f, 58.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("lone pair member at x " + std::to_string(c.pairX));
        OnlyShow({0, 1, 2});
        for (int k = 0; k < kCharacterCount; ++k) {
            C(k).state = CharacterState_FreeAction;
            app.avoiding[k] = 0;
        }
        C(0).position[0] = c.pairX;
        C(0).motion = Motion_Pair;
        ChangeAnimation(app, 0, 7, 0);
        app.phase[0] = app.lastPhase[0] = Phase_Pair;
        app.remainingTime[0] = 3000;
        C(1).state = CharacterState_CursorAvoidance;
        C(1).position[0] = 0.0f;
        C(1).targetX = -20;
        C(1).motion = Motion_Run;
        ChangeAnimation(app, 1, 2, 0);
        app.phase[1] = Phase_Decide;
        app.avoiding[1] = 1;
        C(2).position[0] = c.joinerX;
        C(2).motion = Motion_Stand;
        ChangeAnimation(app, 2, 0, 0);

        StartActivity(app, 2, 1);
        for (int k : {0, 2}) {
            EXPECT_EQ(Motion_Trio, C(k).motion) << k;
            EXPECT_EQ(9, C(k).animNo) << k;
            EXPECT_EQ(Phase_Trio, app.phase[k]) << k;
            EXPECT_EQ(6666, app.remainingTime[k]) << k;
            EXPECT_EQ(c.pairX, C(k).position[0]) << k;
        }
        EXPECT_EQ(Motion_Run, C(1).motion);
        EXPECT_EQ(2, C(1).animNo);
        EXPECT_EQ(Phase_Decide, app.phase[1]);
        EXPECT_EQ(0.0f, C(1).position[0]);

        int frames = 0;
        while (app.avoiding[1] && frames < 100) {
            const float before = C(1).position[0];
            Frame(16);
            ++frames;
            EXPECT_LT(C(1).position[0], before + 0.001f) << "frame " << frames << ": the run goes one way";
            EXPECT_GT(C(1).position[0], before - 16 * kSpeedRun - 0.001f) << "frame " << frames;
            EXPECT_EQ(C(0).position[0], C(2).position[0]) << "frame " << frames;
        }
        EXPECT_EQ(0, app.avoiding[1]) << "the run never arrived";
        EXPECT_NEAR(-20.0f, C(1).position[0], 1.0f);
        EXPECT_EQ(Motion_Stand, C(1).motion);
        if (c.drifts) {
            EXPECT_LE(C(0).position[0], 52.0f);
            EXPECT_GT(C(0).position[0], 51.8f);
        } else {
            EXPECT_EQ(c.pairX, C(0).position[0]);
        }
        if (HasFailure()) return;
    }
}

// Character 0 leads a trio's drift: joining a pair beyond the range, it takes both along at once.
TEST_F(ActivitiesTest, TrioJoinedBeyondTheRangeDriftsAsOne) {
    OnlyShow({0, 1, 2});
    SoloAt(1, 57.0f);
    C(2).position[0] = 57.0f;
    StartActivity(app, 2, 1);
    ASSERT_EQ(Motion_Pair, C(1).motion);
    C(0).position[0] = 60.0f;
    Elapsed(100);
    StartActivity(app, 0, 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Motion_Trio, C(k).motion) << k;
        EXPECT_FLOAT_EQ(56.0f, C(k).position[0]) << k;
        EXPECT_DOUBLE_EQ(56.0, Record(C(k).model)->position.x) << k;
    }
}

// A character that an order left alone in a pair's motion is joined by a third: a trio of the two
// of them. When one of them leaves, the other has nobody left to play with and goes to its solo
// loop, keeping no limit if it had none; it must not stand posed for a partner who is not there.
TEST_F(ActivitiesTest, TheLastOfATrioOfTwoGoesToItsSoloLoop) {
    const struct {
        int lone, joiner, leaver;
        int loneTime;  // the lone member's remaining time before the join
        int stays;     // who is left
        int time;      // its remaining time afterwards
    } cases[] = {
        {0, 2, 2, 3000, 0, 1111}, {0, 2, 2, -1, 0, -1}, {0, 2, 0, -1, 2, 1111}, {2, 1, 1, 3000, 2, 1111},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("lone " + std::to_string(c.lone) + ", joiner " + std::to_string(c.joiner) + ", leaver " +
                     std::to_string(c.leaver) + ", time " + std::to_string(c.loneTime));
        OnlyShow({0, 1, 2});
        const int third = kCharacterCount - c.lone - c.joiner;
        InActivityAt(c.lone, CharacterState_CursorAvoidance, Motion_Pair, PairAnimation(c.lone, third), 20.0f,
                     c.loneTime);
        WaitingAt(third, -10.0f);
        WaitingAt(c.joiner, 25.0f);
        StartActivity(app, c.joiner, 1);
        ASSERT_EQ(Motion_Trio, C(c.lone).motion);
        ASSERT_EQ(Motion_Trio, C(c.joiner).motion);
        ASSERT_EQ(Motion_Stand, C(third).motion);

        LeaveGroup(app, c.leaver);
        EXPECT_EQ(Motion_Solo, C(c.stays).motion);
        EXPECT_EQ(6, C(c.stays).animNo) << "the solo loop, without the solo start";
        EXPECT_EQ(Phase_Solo, app.phase[c.stays]);
        EXPECT_EQ(Phase_Solo, app.lastPhase[c.stays]);
        EXPECT_EQ(c.time, app.remainingTime[c.stays]);
        EXPECT_EQ(Motion_Trio, C(c.leaver).motion) << "the leaver is the caller's business";
        EXPECT_EQ(Motion_Stand, C(third).motion);
        EXPECT_EQ(0, C(third).animNo);
    }
}

// A lone member of a pair's motion (an order took it out of its pair and left it its motion, with
// no time limit) is no member of a group formed far away: nobody is switched into a group where it
// does not stand, and nobody is pulled across the screen by a group's drift.
TEST_F(ActivitiesTest, AGroupFormedAwayFromALonePairMemberLeavesItWhereItStands) {
    const int S = Motion_Solo, P = Motion_Pair, T = Motion_Trio;
    const int CA = CharacterState_CursorAvoidance, RS = CharacterState_RightStandby;
    const struct {
        const char* what;
        int state[3], motion[3], anim[3];
        float x[3];
        int joiner;   // starts an activity at its x, in a stand
        int after[3];  // motions afterwards
        float afterX[3];  // x after one more frame of 16 ms
    } cases[] = {
        {"a pair {1, 2} beside 1's solo loop, 0 alone far left",
         {CA, CA, CA}, {P, S, 0}, {7, 6, 0}, {-51.0f, 51.02f, 46.0f}, 2,
         {P, P, P}, {-51.0f, 51.02f, 51.02f}},
        {"a trio {0, 2} beside 0 alone far left, 1 alone far right",
         {CA, RS, CA}, {P, P, 0}, {7, 7, 0}, {-51.0f, 51.02f, -45.0f}, 2,
         {T, P, T}, {-50.84f, 51.02f, -50.84f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnlyShow({0, 1, 2});
        for (int k = 0; k < kCharacterCount; ++k) {
            if (k == c.joiner) {
                WaitingAt(k, c.x[k]);
                C(k).state = c.state[k];
            } else {
                InActivityAt(k, c.state[k], c.motion[k], c.anim[k], c.x[k], -1);
            }
            C(k).targetX = c.state[k] == RS ? app.walkLimit : 0;
        }
        StartActivity(app, c.joiner, 1);
        for (int k = 0; k < kCharacterCount; ++k) {
            EXPECT_EQ(c.after[k], C(k).motion) << k;
            if (k != c.joiner && c.after[k] == c.motion[k]) { EXPECT_EQ(c.anim[k], C(k).animNo) << k; }
        }
        Frame(16);
        for (int k = 0; k < kCharacterCount; ++k) {
            EXPECT_FLOAT_EQ(c.afterX[k], C(k).position[0]) << k;
            EXPECT_DOUBLE_EQ((double)C(k).position[0], Record(C(k).model)->position.x) << k;
        }
    }
}

// The trio's first member leads its drift, whoever it is: a trio of two beyond the range comes
// back inside exactly as a full trio does.
TEST_F(ActivitiesTest, ATrioOfTwoDriftsBackLikeAFullTrio) {
    const int groups[] = {7, 6, 5, 3};  // bits of the members
    float endX[4];
    int frames[4];
    for (int g = 0; g < 4; ++g) {
        SCOPED_TRACE("members " + std::to_string(groups[g]));
        OnlyShow({0, 1, 2});
        for (int k = 0; k < kCharacterCount; ++k) {
            if ((groups[g] >> k) & 1) InActivityAt(k, CharacterState_FreeAction, Motion_Trio, 9, -51.05f, -1);
            else WaitingAt(k, 0.0f);
        }
        RecordGroup(app, groups[g]);
        const int member = groups[g] & 1 ? 0 : 1;
        frames[g] = 0;
        for (float before = 0.0f; before != C(member).position[0] && frames[g] < 1000; ++frames[g]) {
            before = C(member).position[0];
            Frame(16);
            for (int k = 0; k < kCharacterCount; ++k) {
                const bool inGroup = (groups[g] >> k) & 1;
                EXPECT_EQ(inGroup ? C(member).position[0] : 0.0f, C(k).position[0]) << k;
            }
            if (HasFailure()) return;
        }
        endX[g] = C(member).position[0];
        EXPECT_GE(endX[g], -47.0f);
        EXPECT_LT(endX[g], -46.8f);
        EXPECT_EQ(frames[0], frames[g]);
        EXPECT_EQ(endX[0], endX[g]);
    }
}

// Who belongs to a group is recorded when it forms; a character that an order left in its group's
// motion on a spot where a group forms later is no member of it. A pair {1, 2} formed at the right
// end from standby arrivals, then a right standby order went to 2: 1 is in its endless solo loop and
// 2 waits alone in the pair's motion on the same spot. 0 joins 1 there: the pair {0, 1} stays
// together on 1's spot, and 2 stays as it was, neither pulled nor pulling.
TEST_F(ActivitiesTest, APairFormedOnTheSpotOfALeftoverKeepsItsMembersTogether) {
    OnlyShow({0, 1, 2});
    SoloAt(1, 51.2f);
    app.remainingTime[1] = -1;
    C(2).position[0] = 51.2f;
    StartActivity(app, 2, 0);
    ASSERT_EQ(Motion_Pair, C(1).motion);
    // The order to 2.
    LeaveGroup(app, 2);
    C(2).state = CharacterState_RightStandby;
    C(2).targetX = app.walkLimit;
    ASSERT_EQ(Motion_Solo, C(1).motion);
    ASSERT_EQ(Motion_Pair, C(2).motion);
    WaitingAt(0, 46.0f);
    Elapsed(16);
    StartActivity(app, 0, 1);
    for (int i = 0; i < 300; ++i) Frame(16);  // 4.8 s, inside 0's pair time
    for (int k : {0, 1}) {
        EXPECT_EQ(Motion_Pair, C(k).motion) << k;
        EXPECT_EQ(7, C(k).animNo) << k;
        EXPECT_EQ(51.2f, C(k).position[0]) << k;
    }
    EXPECT_EQ(-1, app.remainingTime[1]);
    EXPECT_TRUE(PropInUse(app, 1)) << "1 reads in the pair {0, 1}";
    EXPECT_EQ(Motion_Pair, C(2).motion);
    EXPECT_EQ(8, C(2).animNo);
    EXPECT_EQ(51.2f, C(2).position[0]);
    EXPECT_EQ(CharacterState_RightStandby, C(2).state);
}

// A standby order to 2 of the pair {1, 2} sends 1 to its solo loop; in the next frame 0, updated
// before 2, joins 1 on that spot, and then 2 runs off. 2 left its group when it was ordered, so its
// first standby step tells nobody: the new pair stays a pair.
TEST_F(ActivitiesTest, AStandbyStepLeavesAPairFormedOnItsSpotAlone) {
    OnlyShow({0, 1, 2});
    SoloAt(1, 0.0f);
    C(2).position[0] = 0.0f;
    StartActivity(app, 2, 1);
    LeaveGroup(app, 2);
    C(2).state = CharacterState_RightStandby;
    C(2).targetX = app.walkLimit;
    ASSERT_EQ(Motion_Solo, C(1).motion);
    C(0).state = CharacterState_FreeAction;
    C(0).position[0] = 6.0f;
    C(0).motion = Motion_Stand;
    app.phase[0] = app.lastPhase[0] = Phase_Decide;
    Rolls({0});  // 0: an activity
    Frame(16);
    for (int k : {0, 1}) {
        EXPECT_EQ(Motion_Pair, C(k).motion) << k;
        EXPECT_EQ(7, C(k).animNo) << k;
        EXPECT_EQ(0.0f, C(k).position[0]) << k;
    }
    EXPECT_EQ(Motion_Run, C(2).motion);
}

// 0 stands alone in a trio's motion, which an order left it; the trio of two {1, 2} stands beyond
// the right end. The trio drifts back without 0, and when 1 leaves it, 2 goes to its solo loop
// while 0 keeps its pose.
TEST_F(ActivitiesTest, ALoneTrioMemberIsNoMemberOfATrioOfTwoElsewhere) {
    OnlyShow({0, 1, 2});
    InActivityAt(0, CharacterState_FreeAction, Motion_Trio, 9, -30.0f, -1);
    InActivityAt(1, CharacterState_FreeAction, Motion_Trio, 9, 53.0f, -1);
    InActivityAt(2, CharacterState_FreeAction, Motion_Trio, 9, 53.0f, -1);
    RecordGroup(app, 6);
    Frame(16);
    EXPECT_FLOAT_EQ(52.84f, C(1).position[0]);
    EXPECT_FLOAT_EQ(52.84f, C(2).position[0]);
    EXPECT_EQ(-30.0f, C(0).position[0]);
    LeaveGroup(app, 1);
    EXPECT_EQ(Motion_Solo, C(2).motion);
    EXPECT_EQ(6, C(2).animNo);
    EXPECT_EQ(Motion_Trio, C(0).motion);
    EXPECT_EQ(9, C(0).animNo);
    EXPECT_EQ(Phase_Trio, app.phase[0]);
}

// A drop past the end and an order can leave a character alone in a pair's motion beyond the
// range; a pair elsewhere whose drift row names it must not pull anybody there.
TEST_F(ActivitiesTest, ALonePairMemberBeyondTheRangeDriftsNoPairElsewhere) {
    const struct {
        int lone, loneAnim;
        int pair;  // bits of the pair's members
    } cases[] = {{0, 7, 6}, {1, 8, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE("lone " + std::to_string(c.lone));
        OnlyShow({0, 1, 2});
        for (int k = 0; k < kCharacterCount; ++k) {
            if (k == c.lone) InActivityAt(k, CharacterState_FreeAction, Motion_Pair, c.loneAnim, -53.0f, -1);
            else InActivityAt(k, CharacterState_FreeAction, Motion_Pair, PairAnimation(k, 3 - c.lone - k), 40.0f, -1);
        }
        RecordGroup(app, 1 << c.lone);
        RecordGroup(app, c.pair);
        Frame(16);
        for (int k = 0; k < kCharacterCount; ++k) {
            EXPECT_EQ(k == c.lone ? -53.0f : 40.0f, C(k).position[0]) << k;
            EXPECT_EQ(Motion_Pair, C(k).motion) << k;
        }
    }
}

TEST_F(ActivitiesTest, GroupsBeyondTheRangeDriftBackAtOneHundredthUnitPerMillisecond) {
    // walkLimit 52; 100 ms move a drifting group by 1 unit.
    const int S = Motion_Solo, P = Motion_Pair, T = Motion_Trio, N = Motion_Stand;
    const struct {
        int m0, m1, m2;
        int k;        // whose MoveCharacter runs
        float x;      // every member's x
        float after;  // every member's x afterwards
    } cases[] = {
        {N, N, S, 2, 53.0f, 52.0f},   {N, N, S, 2, 52.0f, 52.0f},   {N, N, S, 2, -45.0f, -44.0f},
        {N, N, S, 2, -44.0f, -44.0f},
        {S, N, N, 0, 60.0f, 60.0f},   {N, S, N, 1, -60.0f, -60.0f},  // solo 0 and 1 never drift
        {P, P, N, 0, 53.0f, 52.0f},   {P, P, N, 0, 49.0f, 49.0f},   {P, P, N, 0, -48.0f, -47.0f},
        {P, P, N, 0, -47.0f, -47.0f}, {P, P, N, 1, 60.0f, 60.0f},   // only the leader drifts the pair
        {P, N, P, 0, 49.0f, 48.0f},   {P, N, P, 0, 47.0f, 47.0f},   {P, N, P, 0, -53.0f, -52.0f},
        {P, N, P, 0, -52.0f, -52.0f}, {P, N, P, 2, 60.0f, 60.0f},
        {N, P, P, 1, 53.0f, 52.0f},   {N, P, P, 1, 52.0f, 52.0f},   {N, P, P, 1, -53.0f, -52.0f},
        {T, T, T, 0, 53.0f, 52.0f},   {T, T, T, 0, -48.0f, -47.0f}, {T, T, T, 0, -47.0f, -47.0f},
        {T, T, T, 1, 60.0f, 60.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("motions " + std::to_string(c.m0) + std::to_string(c.m1) + std::to_string(c.m2) + " k " +
                     std::to_string(c.k) + " x " + std::to_string(c.x));
        const int motions[3] = {c.m0, c.m1, c.m2};
        int group = 0;
        for (int k = 0; k < 3; ++k) {
            C(k).motion = motions[k];
            C(k).position[0] = motions[k] == N ? 0.0f : c.x;
            group |= (motions[k] == P || motions[k] == T) << k;
            RecordGroup(app, 1 << k);
        }
        RecordGroup(app, group);
        Elapsed(100);
        MoveCharacter(app, c.k);
        for (int k = 0; k < 3; ++k) {
            if (motions[k] == N) continue;
            // A pair {0, 1} also drifts character 1; the solo of 2 only itself.
            const bool member = c.m0 == S || c.m1 == S ? k == c.k : true;
            if (!member) continue;
            EXPECT_FLOAT_EQ(c.after, C(k).position[0]) << "member " << k;
            if (c.after != c.x) { EXPECT_DOUBLE_EQ((double)c.after, Record(C(k).model)->position.x) << "member " << k; }
        }
    }
}

TEST_F(ActivitiesTest, PairNearTheRightLimitDriftsUntilFiveUnitsInside) {
    OnlyShow({0, 2});
    SoloAt(0, 49.0f);  // walkLimit - 3
    C(2).position[0] = 45.0f;
    StartActivity(app, 2, 0);
    app.remainingTime[0] = -1;
    ASSERT_EQ(Motion_Pair, C(2).motion);
    int frames = 0;
    while (C(0).position[0] > 47.0f && frames < 100) {
        Frame(50);
        ++frames;
        EXPECT_EQ(C(0).position[0], C(2).position[0]) << "members share one x";
    }
    EXPECT_EQ(4, frames);  // 0.5 units a frame from 49
    EXPECT_FLOAT_EQ(47.0f, C(0).position[0]);
    Frame(50);
    EXPECT_FLOAT_EQ(47.0f, C(0).position[0]);
}

}  // namespace
