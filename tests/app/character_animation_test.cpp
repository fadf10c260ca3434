// Character animation and facing on writer-made models: the first fade-in, the ten-frame
// cross-fade, a change during a fade, the end of the solo start, the prop locked to its
// character's time, failed binds, and the facing angles with their turn rate.
#include <cmath>

#include "app/CharacterAnimation.h"
#include "tests/app/behaviour_fixture.h"

namespace {

class AnimationTest : public BehaviourTest {};

TEST_F(AnimationTest, StartBindsAnimationZeroAndFadesItInOverTenFrames) {
    for (int k = 0; k < kCharacterCount; ++k) {
        EXPECT_EQ(0, C(k).animNo) << k;
        EXPECT_EQ(0, app.requestedAnim[k]) << k;
        EXPECT_EQ(-1, C(k).prevSlot) << k;
        EXPECT_EQ(kCharacterAnimLengths[0], C(k).totalTime) << k;
        EXPECT_EQ(0.0f, C(k).blendRate) << k;
        EXPECT_EQ(kPiF, C(k).yaw) << k;
        EXPECT_EQ(0, app.requestedItemAnim[k]) << k;
        EXPECT_EQ(kPropAnimLengths[0], P(k).totalTime) << k;
    }
    EXPECT_EQ(20.0f, C(1).position[0]);
    EXPECT_EQ(-20.0f, C(2).position[0]);
    Elapsed(16);
    for (int frame = 1; frame <= 10; ++frame) {
        UpdateAnimation(app, 0);
        if (frame < 10) { EXPECT_LT(C(0).blendRate, 1.0f) << frame; }
    }
    EXPECT_EQ(1.0f, C(0).blendRate);
}

TEST_F(AnimationTest, CrossFadeTakesTenFramesThenUnbindsThePrevious) {
    SettleAnimations();
    const int model = C(0).model;
    const int oldSlot = C(0).slot;
    Elapsed(100);
    ChangeAnimation(app, 0, 1, 0);
    EXPECT_EQ(1, C(0).animNo);
    EXPECT_EQ(0, C(0).prevAnimNo);
    EXPECT_EQ(oldSlot, C(0).prevSlot);
    EXPECT_EQ(0.0f, C(0).blendRate);
    EXPECT_EQ(0.0f, C(0).time);
    EXPECT_EQ(kCharacterAnimLengths[1], C(0).totalTime);
    EXPECT_EQ(2, BoundSlots(model));
    // Frames of different lengths: the fade counts frames, the play times count milliseconds.
    const int frames[10] = {16, 33, 5, 16, 16, 100, 16, 16, 16, 16};
    float expectedTime = 0.0f;
    for (int i = 0; i < 10; ++i) {
        Elapsed(frames[i]);
        const float prevBefore = C(0).prevTime;
        UpdateAnimation(app, 0);
        expectedTime += (float)frames[i] / 1000.0f * 30.0f;
        EXPECT_FLOAT_EQ(expectedTime, C(0).time) << i;
        if (i < 9) {
            EXPECT_EQ(2, BoundSlots(model)) << i;
            EXPECT_NE(-1, C(0).prevSlot) << i;
            EXPECT_GT(C(0).prevTime, prevBefore) << i << ": the fading animation plays on";
        }
    }
    EXPECT_EQ(1.0f, C(0).blendRate);
    EXPECT_EQ(-1, C(0).prevSlot);
    EXPECT_EQ(1, BoundSlots(model));
}

TEST_F(AnimationTest, ChangeDuringAFadeDropsTheFadingAnimation) {
    SettleAnimations();
    const int model = C(0).model;
    ChangeAnimation(app, 0, 1, 0);
    const int walkSlot = C(0).slot;
    Elapsed(16);
    for (int i = 0; i < 4; ++i) UpdateAnimation(app, 0);
    const float walkTime = C(0).time;
    ChangeAnimation(app, 0, 2, 0);
    // The walk, current until now, fades out from weight 1 at its own time; animation 0 is gone.
    EXPECT_EQ(walkSlot, C(0).prevSlot);
    EXPECT_EQ(walkTime, C(0).prevTime);
    EXPECT_EQ(kCharacterAnimLengths[1], C(0).prevTotalTime);
    EXPECT_EQ(0.0f, C(0).blendRate);
    EXPECT_EQ(2, BoundSlots(model));
    EXPECT_EQ(1, C(0).prevAnimNo);
    EXPECT_EQ(2, C(0).animNo);
}

TEST_F(AnimationTest, RequestingTheLastRequestedAnimationDoesNothing) {
    SettleAnimations();
    ChangeAnimation(app, 0, 3, 0);
    const int slot = C(0).slot;
    Elapsed(16);
    UpdateAnimation(app, 0);
    const float rate = C(0).blendRate;
    ChangeAnimation(app, 0, 3, 0);
    EXPECT_EQ(slot, C(0).slot);
    EXPECT_EQ(rate, C(0).blendRate);
    // Even after a failed bind: animation 42 does not exist.
    ChangeAnimation(app, 0, 42, 0);
    EXPECT_EQ(-1, C(0).slot);
    ASSERT_EQ(1, kit_screen_log_line_count());
    EXPECT_STREQ("アニメーションのアタッチに失敗", kit_screen_log_line(0));
    ChangeAnimation(app, 0, 42, 0);
    EXPECT_EQ(1, kit_screen_log_line_count());
    // The failed current animation is skipped, the previous one still fades out.
    for (int i = 0; i < 10; ++i) UpdateAnimation(app, 0);
    EXPECT_EQ(-1, C(0).prevSlot);
    EXPECT_EQ(0, BoundSlots(C(0).model));
}

TEST_F(AnimationTest, EndOfTheSoloStartSwitchesToTheLoopWithoutAFade) {
    SettleAnimations();
    const int model = C(1).model;
    ChangeAnimation(app, 1, 5, 0);
    Elapsed(16);
    for (int i = 0; i < 10; ++i) UpdateAnimation(app, 1);
    ASSERT_EQ(5, C(1).animNo);
    // 15 animation frames are 500 ms: the frame that passes the end starts animation 6.
    C(1).time = 14.0f;
    Elapsed(50);
    UpdateAnimation(app, 1);
    EXPECT_EQ(6, C(1).animNo);
    EXPECT_EQ(6, app.requestedAnim[1]);
    EXPECT_EQ(1.0f, C(1).blendRate);
    EXPECT_EQ(-1, C(1).prevSlot);
    EXPECT_EQ(1, BoundSlots(model));
    EXPECT_EQ(kCharacterAnimLengths[6], C(1).totalTime);
    // This frame's elapsed time went to the loop.
    EXPECT_FLOAT_EQ(1.5f, C(1).time);
}

TEST_F(AnimationTest, SoloStartDuringAFadeUnbindsBothEarlierSlots) {
    SettleAnimations();
    ChangeAnimation(app, 1, 5, 0);  // still fading in from animation 0
    C(1).time = 14.9f;
    Elapsed(100);
    UpdateAnimation(app, 1);
    EXPECT_EQ(6, C(1).animNo);
    EXPECT_EQ(-1, C(1).prevSlot);
    EXPECT_EQ(1, BoundSlots(C(1).model));
}

TEST_F(AnimationTest, PlayTimeWrapsAtTheEndAndZeroLengthStaysAtZero) {
    SettleAnimations();
    C(2).time = 39.0f;  // animation 0 is 40 long
    Elapsed(100);       // + 3
    UpdateAnimation(app, 2);
    EXPECT_FLOAT_EQ(2.0f, C(2).time);
    // An animation whose length could not be read keeps its time at 0 instead of NaN.
    C(2).totalTime = 0.0f;
    UpdateAnimation(app, 2);
    EXPECT_EQ(0.0f, C(2).time);
}

TEST_F(AnimationTest, CharacterZeroSoloLoopAndPairWithThreeSwitchTheSmartphone) {
    SettleAnimations();
    ChangeAnimation(app, 0, 8, 0);
    EXPECT_EQ(1, app.requestedItemAnim[0]);
    EXPECT_EQ(kPropAnimLengths[1], P(0).totalTime);
    EXPECT_EQ(0.0f, P(0).blendRate);
    ChangeAnimation(app, 0, 6, 0);
    EXPECT_EQ(0, app.requestedItemAnim[0]);
    EXPECT_EQ(kPropAnimLengths[0], P(0).totalTime);
    // Other characters' animations 6 and 8 leave the props alone.
    ChangeAnimation(app, 1, 8, 0);
    ChangeAnimation(app, 2, 6, 0);
    EXPECT_EQ(0, app.requestedItemAnim[1]);
    EXPECT_EQ(0, app.requestedItemAnim[2]);
}

TEST_F(AnimationTest, PropKeepsItsCharactersTimeAndKeepsTheFadedAnimationBound) {
    SettleAnimations();
    ChangeAnimation(app, 0, 8, 0);  // prop 0 to its animation 1 (70 long), character 8 (55 long)
    Elapsed(1000);
    for (int i = 0; i < 12; ++i) {
        UpdateAnimation(app, 0);
        UpdateItemAnimation(app, 0);
        EXPECT_EQ(C(0).time, P(0).time) << i;
    }
    EXPECT_EQ(1.0f, P(0).blendRate);
    // The character's 55-frame animation wrapped; the prop followed it, not its own length.
    EXPECT_FLOAT_EQ(std::fmod(12.0f * 30.0f, 55.0f), P(0).time);
    EXPECT_NE(-1, P(0).prevSlot);
    EXPECT_EQ(2, BoundSlots(P(0).model));
}

TEST_F(AnimationTest, FacingAnglesByMotionAndTarget) {
    const struct {
        int motion;
        float x;
        int target;
        float wanted;
    } cases[] = {
        {Motion_Stand, 0.0f, 30, kPiF},     {Motion_Solo, 0.0f, 30, kPiF},
        {Motion_Pair, 0.0f, 30, kPiF},      {Motion_Trio, 0.0f, -30, kPiF},
        {Motion_Dangle, 0.0f, 30, kPiF},    {Motion_WalkA, 0.0f, 30, 1.5707964f},
        {Motion_Run, 5.0f, -30, -1.5707964f}, {Motion_WalkB, 10.0f, 11, 1.5707964f},
        {Motion_WalkA2, -3.5f, -4, -1.5707964f}, {Motion_WalkA, 7.0f, 7, 0.0f},  // on the target
    };
    for (const auto& c : cases) {
        C(0).motion = c.motion;
        C(0).position[0] = c.x;
        C(0).targetX = c.target;
        C(0).yaw = c.wanted + 0.25f;
        Elapsed(1000);  // enough to turn all the way
        UpdateFacing(app, 0);
        EXPECT_EQ(c.wanted, C(0).yaw) << "motion " << c.motion << " x " << c.x << " target " << c.target;
        const Model* m = Record(C(0).model);
        EXPECT_FLOAT_EQ(c.wanted + kPiF, m->rotation.y);
    }
}

TEST_F(AnimationTest, TurnsAtMostOneHundredthRadianPerMillisecondTheShortWay) {
    const struct {
        float yaw;
        int motion, target;
        int ms;
        float after;
    } cases[] = {
        // Facing the viewer, starting a walk to the right: a quarter turn down at 0.01/ms.
        {kPiF, Motion_WalkA, 30, 16, kPiF - 0.16f},
        {kPiF, Motion_WalkA, 30, 200, 1.5707964f},  // never past the wanted angle
        // Walking left (-pi/2) back to facing the viewer (pi): the short way is down through
        // -pi, so the difference 3pi/2 becomes -pi/2 (the angle is kept beyond pi).
        {-1.5707964f, Motion_Stand, 0, 10, kPiF + 1.5707964f - 0.1f},
        {-1.5707964f, Motion_Stand, 0, 0, kPiF + 1.5707964f},  // no time: no turn (the same angle)
    };
    for (const auto& c : cases) {
        C(0).yaw = c.yaw;
        C(0).motion = c.motion;
        C(0).targetX = c.target;
        C(0).position[0] = 0.0f;
        Elapsed(c.ms);
        UpdateFacing(app, 0);
        EXPECT_NEAR(c.after, C(0).yaw, 1e-5) << "from " << c.yaw << " in " << c.ms << " ms";
    }
}

}  // namespace
