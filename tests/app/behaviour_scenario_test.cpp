// Half an hour of simulated behaviour of three characters on writer-made models, with the kit's own
// random numbers (seeded), a cursor that wanders by, and from time to time an order or a drag as
// the four-button menu would give it. After every frame the invariants hold: members of a group
// share one x, no model has more than two animations bound, a posed prop stands on its character,
// nobody is beyond the walking range, blend rates stay in 0..1 and play times inside their
// animations.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Activities.h"
#include "app/CharacterAnimation.h"
#include "app/CursorAvoidance.h"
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

    // An order of the menu to character k (what the mouse interaction does with it).
    void Order(int k, int state) {
        LeaveGroup(app, k);
        CharacterRecord& c = C(k);
        c.state = state;
        if (state == CharacterState_FreeAction) {
            app.phase[k] = Phase_Decide;
            c.bias = WalkBias_None;
        } else if (state == CharacterState_CursorAvoidance) {
            c.bias = WalkBias_None;
        } else if (state == CharacterState_RightStandby) {
            c.targetX = app.walkLimit;
            app.avoiding[k] = 0;
        } else if (state == CharacterState_LeftStandby) {
            c.targetX = -app.walkLimit;
            app.avoiding[k] = 0;
        }
    }
    void Grab(int k) {
        LeaveGroup(app, k);
        C(k).state = CharacterState_Dragged;
        C(k).bias = WalkBias_None;
        app.avoiding[k] = 0;
    }
    void Release(int k, float x) {
        C(k).position[0] = x;
        PlaceRecord(C(k));
        C(k).state = CharacterState_FreeAction;
        app.phase[k] = Phase_Decide;
    }

    void CheckInvariants(int frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        int pairs[3], pairCount = 0, trios = 0;
        for (int k = 0; k < 3; ++k) {
            const CharacterRecord& c = C(k);
            ASSERT_LE(std::fabs(c.position[0]), (float)app.walkLimit + 0.5f) << k;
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
            // Members of a group in their activity (a standby order can leave a former member
            // waiting in its activity pose on its own).
            const bool free = c.state == CharacterState_FreeAction || c.state == CharacterState_CursorAvoidance;
            if (free && c.motion == Motion_Pair && app.phase[k] == Phase_Pair) pairs[pairCount++] = k;
            if (free && c.motion == Motion_Trio && app.phase[k] == Phase_Trio) ++trios;
        }
        if (pairCount == 2) { ASSERT_EQ(C(pairs[0]).position[0], C(pairs[1]).position[0]); }
        if (trios == 3) {
            ASSERT_EQ(C(0).position[0], C(1).position[0]);
            ASSERT_EQ(C(0).position[0], C(2).position[0]);
        }
    }

    // Counts of what the characters did, to see that the scenario went everywhere.
    int seenMotions_[9] = {};
};

TEST_F(ScenarioTest, HalfAnHourOfFreeActionOrdersAndAvoidanceKeepTheInvariants) {
    kit_random_seed(20261212);
    const int orders[4] = {CharacterState_RightStandby, CharacterState_CursorAvoidance, CharacterState_LeftStandby,
                           CharacterState_FreeAction};
    const int frameMs[4] = {16, 17, 16, 33};
    float minX[3] = {1e9f, 1e9f, 1e9f}, maxX[3] = {-1e9f, -1e9f, -1e9f};
    int dragged = -1, releaseAt = -1, t = 0;
    const int frames = 30 * 60 * 1000 / 20;
    for (int f = 1; f <= frames; ++f) {
        // An order about every 40 s, a drag of 3 s about every 100 s.
        if (f % 2000 == 0) {
            const int n = f / 2000, k = n % 3;
            if (k != dragged) Order(k, orders[n % 4]);
        }
        if (f % 5003 == 0 && dragged == -1) {
            dragged = (f / 5003) % 3;
            Grab(dragged);
            releaseAt = f + 150;
        }
        if (f == releaseAt) {
            Release(dragged, 10.0f * (float)(dragged - 1));
            dragged = -1;
        }
        // The cursor wanders along the characters' row, and away from it every other 10 s.
        app.mouseX = (int)(300.0 * std::sin(t / 7000.0));
        app.mouseY = (t / 10000) % 2 ? 440 : 20;
        Frame(frameMs[f % 4]);
        t += frameMs[f % 4];
        CheckInvariants(f);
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
}

}  // namespace
