// UpdateCharacters, the free action with its decisions and walks, the dragged state and the
// movement toward a target.
#include "app/CharacterBehaviour.h"

#include "app/Activities.h"
#include "app/CharacterAnimation.h"
#include "app/CursorAvoidance.h"
#include "model/ModelCollision.h"
#include "model/ModelInstance.h"
#include "platform/core/kit_clock.h"

namespace {

bool IsActivity(int phase) {
    return phase == Phase_Solo || phase == Phase_Pair || phase == Phase_Trio;
}

float MotionSpeed(int motion) {
    switch (motion) {
    case Motion_WalkA: return kSpeedWalkA;
    case Motion_WalkA2: return kSpeedWalkA2;
    case Motion_Run: return kSpeedRun;
    case Motion_WalkB: return kSpeedWalkB;
    default: return 0.0f;
    }
}

// A countdown step: remaining minus the frame's elapsed milliseconds, in signed 32-bit
// arithmetic. Callers only count down a positive remainder, so the difference always fits.
int CountDown(const AppState& app, int remaining) {
    return (int)((long long)remaining - (long long)ElapsedMsInt(app));
}

// The target of a walk of d units from the character's x, by the rules both walks share: a random
// direction unless the bias chooses it, turning back from a limit the walk would reach unless the
// bias forbids it. Sets targetX and the idle wait of a walk A; returns -1 on a refusal.
int ChooseWalkTarget(AppState& app, int k) {
    CharacterRecord& c = app.characters[k];
    const float d = (float)(kit_random(20) + 10);
    bool right;
    if (c.bias == WalkBias_None) right = kit_random(1) == 1;
    else right = c.bias == WalkBias_Right;
    const float x = c.position[0];
    const float limit = (float)app.walkLimit;
    if (right) {
        if (x + d < limit) c.targetX = (int)(x + d);
        else if (c.bias == WalkBias_Right) return -1;
        else c.targetX = (int)(x - d);  // the reversed target is not tested against the other limit
        app.remainingTime[k] = app.actionTimes[ActionTime_IdleAfterWalkARight];
    } else {
        if (x - d > -limit) c.targetX = (int)(x - d);
        else if (c.bias == WalkBias_Left) return -1;
        else c.targetX = (int)(x + d);
        app.remainingTime[k] = app.actionTimes[ActionTime_IdleAfterWalkALeft];
    }
    return 0;
}

void PoseProp(AppState& app, int k) {
    CharacterRecord& p = app.props[k];
    const CharacterRecord& c = app.characters[k];
    for (int i = 0; i < 3; ++i) p.position[i] = c.position[i];
    PlaceRecord(p);
    p.yaw = c.yaw;
    const KitVector angles = {0.0f, p.yaw + kPiF, 0.0f};
    MV1SetModelEulerAngles(p.model, &angles);
    UpdateItemAnimation(app, k);
    MV1UpdateCollisionGrid(p.model, -1);
}

}  // namespace

bool CharacterShown(const AppState& app, int k) {
    return app.settings.show[k] != 0;
}

void PlaceRecord(const CharacterRecord& record) {
    const KitVector position = {record.position[0], record.position[1], record.position[2]};
    MV1PlaceModel(record.model, &position);
}

bool PropInUse(const AppState& app, int k) {
    const CharacterRecord* c = app.characters;
    const bool pair02 = InOneGroup(app, 0, 2, Motion_Pair);
    switch (k) {
    case 0: return c[0].blendRate == 1.0f && (c[0].motion == Motion_Solo || pair02);
    case 1:
        return c[1].blendRate == 1.0f && (c[1].motion == Motion_Solo || InOneGroup(app, 1, 0, Motion_Pair) ||
                                          InOneGroup(app, 1, 2, Motion_Pair));
    case 2: return c[2].blendRate == 1.0f && pair02;
    default: return false;
    }
}

void UpdateCharacters(AppState& app) {
    for (int k = 0; k < kCharacterCount; ++k) {
        if (!CharacterShown(app, k)) continue;
        switch (app.characters[k].state) {
        case CharacterState_FreeAction:
        case CharacterState_CursorAvoidance: UpdateFreeAction(app, k); break;
        case CharacterState_RightStandby: UpdateRightStandby(app, k); break;
        case CharacterState_LeftStandby: UpdateLeftStandby(app, k); break;
        case CharacterState_Dragged: UpdateDragged(app, k); break;
        default: break;
        }
    }
    // A character that is not shown has model 0: these calls fail on it without effect.
    for (int k = 0; k < kCharacterCount; ++k) {
        UpdateFacing(app, k);
        UpdateAnimation(app, k);
        MV1UpdateCollisionGrid(app.characters[k].model, -1);
    }
    for (int k = 0; k < kCharacterCount; ++k) {
        if (PropInUse(app, k)) PoseProp(app, k);
    }
}

void UpdateFreeAction(AppState& app, int k) {
    if (app.avoiding[k]) {
        AvoidanceStep(app, k);
        return;
    }
    CharacterRecord& c = app.characters[k];
    if (c.state == CharacterState_CursorAvoidance) AvoidanceTest(app, k);
    if (app.avoiding[k]) return;
    // Each step reads the phase afresh: a phase that one step ends lets a later step run now.
    if (IsActivity(app.phase[k])) {
        // A remaining time of -1 (no limit) never counts down.
        if (app.remainingTime[k] > 0 && c.motion != Motion_Stand) {
            app.remainingTime[k] = CountDown(app, app.remainingTime[k]);
            if (app.remainingTime[k] < 1) {
                LeaveGroup(app, k);
                app.remainingTime[k] = 0;
                c.targetX = 0;
                c.motion = Motion_Stand;  // the activity's animation plays on until the next change
                app.phase[k] = Phase_Decide;
            }
        }
        MoveCharacter(app, k);
    }
    if (app.phase[k] == Phase_WalkA || app.phase[k] == Phase_WalkA2) UpdateWalkPhase(app, k);
    if (app.phase[k] == Phase_WalkB) UpdateWalkPhase(app, k);
    if (app.phase[k] == Phase_Decide) DecideNextAction(app, k);
}

void DecideNextAction(AppState& app, int k) {
    const int r = kit_random(99);
    const bool biased = app.characters[k].bias != WalkBias_None;
    if (r <= 19) {
        // Never two activities in a row: the character rolls again next frame.
        if (!IsActivity(app.lastPhase[k])) StartActivity(app, k, 1);
    } else if (r <= 79) {
        if (StartWalkA(app, k) == -1 && biased) StartActivity(app, k, 1);
    } else {
        if (StartWalkB(app, k) == -1 && biased) StartActivity(app, k, 1);
    }
}

int StartWalkA(AppState& app, int k) {
    if (ChooseWalkTarget(app, k) != 0) return -1;
    CharacterRecord& c = app.characters[k];
    if (kit_random(1) == 0) {
        c.motion = Motion_WalkA;
        ChangeAnimation(app, k, 1, 0);
        app.phase[k] = app.lastPhase[k] = Phase_WalkA;
    } else {
        c.motion = Motion_WalkA2;
        ChangeAnimation(app, k, 4, 0);
        app.phase[k] = app.lastPhase[k] = Phase_WalkA2;
    }
    return 0;
}

int StartWalkB(AppState& app, int k) {
    if (ChooseWalkTarget(app, k) != 0) return -1;
    app.remainingTime[k] = app.actionTimes[ActionTime_IdleAfterWalkB];
    app.characters[k].motion = Motion_WalkB;
    ChangeAnimation(app, k, 3, 0);
    app.phase[k] = app.lastPhase[k] = Phase_WalkB;
    return 0;
}

int UpdateWalkPhase(AppState& app, int k) {
    CharacterRecord& c = app.characters[k];
    if (app.remainingTime[k] < 1) {
        app.remainingTime[k] = 0;
        app.phase[k] = Phase_Decide;
        return -1;
    }
    // Arrived and waiting: the remaining time is the wait after the walk.
    if (c.motion == Motion_Stand) {
        app.remainingTime[k] = CountDown(app, app.remainingTime[k]);
        return 0;
    }
    const float x = c.position[0];
    const float target = (float)c.targetX;
    if (x <= target - 1.0f || x >= target + 1.0f) {
        MoveCharacter(app, k);
    } else {
        c.targetX = 0;
        c.motion = Motion_Stand;
        ChangeAnimation(app, k, 0, 0);
    }
    return 0;
}

void UpdateDragged(AppState& app, int k) {
    CharacterRecord& c = app.characters[k];
    if (c.state == CharacterState_Dragged && c.motion != Motion_Dangle) {
        ChangeAnimation(app, k, 10, 0);
        c.motion = Motion_Dangle;
    }
}

void MoveCharacter(AppState& app, int k) {
    CharacterRecord& c = app.characters[k];
    switch (c.motion) {
    case Motion_WalkA:
    case Motion_WalkA2:
    case Motion_Run:
    case Motion_WalkB: {
        const float step = MovementMs(app) * MotionSpeed(c.motion);
        const float target = (float)c.targetX;
        float& x = c.position[0];
        if (x < target) {
            x += step;
            if (x > target) x = target;
        } else if (x > target) {
            x -= step;
            if (x < target) x = target;
        } else {
            return;
        }
        PlaceRecord(c);
        break;
    }
    case Motion_Solo:
    case Motion_Pair:
    case Motion_Trio:
        DriftGroup(app, k);
        break;
    default:
        break;
    }
}
