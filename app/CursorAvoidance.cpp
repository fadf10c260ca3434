// The cursor boxes, the avoidance test and step, UpdateRightStandby and UpdateLeftStandby.
#include "app/CursorAvoidance.h"

#include "app/Activities.h"
#include "app/CharacterAnimation.h"
#include "app/CharacterBehaviour.h"
#include "platform/win32/kit_camera.h"

namespace {

const int kBoxHeight = 200;

// A walk away from a cursor in a far box: 20, 10 or 5 units, whichever stays inside the walking
// range. 0 and the target, or -1 when none does.
int FarBoxTarget(float x, int box, int walkLimit, int* target) {
    const float limit = (float)walkLimit;
    const float steps[] = {20.0f, 10.0f, 5.0f};
    for (float d : steps) {
        if (box == CursorBox_LeftFar && x + d < limit) {
            *target = (int)(x + d);
            return 0;
        }
        if (box == CursorBox_RightFar && x - d > -limit) {
            *target = (int)(x - d);
            return 0;
        }
    }
    return -1;
}

// A run away from a cursor in a near box: 20 or 10 units away from it, or 30 units toward it when
// the range leaves no room. The target, and whether it lies to the right.
int NearBoxTarget(float x, int box, int walkLimit, bool* right) {
    const float limit = (float)walkLimit;
    if (box == CursorBox_LeftNear) {
        *right = true;
        if (x + 20.0f < limit) return (int)(x + 20.0f);
        if (x + 10.0f < limit) return (int)(x + 10.0f);
        *right = false;
        return (int)(x - 30.0f);
    }
    *right = false;
    if (x - 20.0f > -limit) return (int)(x - 20.0f);
    if (x - 10.0f > -limit) return (int)(x - 10.0f);
    *right = true;
    return (int)(x + 30.0f);
}

bool IsNearBox(int box) {
    return box == CursorBox_LeftNear || box == CursorBox_RightNear;
}

bool InActivity(int motion) {
    return motion == Motion_Solo || motion == Motion_Pair || motion == Motion_Trio;
}

// Arrival at a standby target: an activity without a time limit, back in free action. A
// character already in an activity stays as it is (and in its standby state).
void ArriveAtStandby(AppState& app, int k) {
    CharacterRecord& c = app.characters[k];
    if (InActivity(c.motion)) return;
    c.targetX = 0;
    StartActivity(app, k, 0);
    c.state = CharacterState_FreeAction;
}

// A standby step: sets `motion` (with its animation) unless the character already has it. One
// that stands in an activity ends it first, as a running-out activity does: it leaves its group (a
// character that waits at its end in an activity is joined there by one that arrives, and the
// group's drift can carry it back inside the range, from where its standby walks it to the end
// again; left without a word, its partner would stay alone in the group's pose), and its phase
// goes back to deciding, so that a cursor-avoidance order given on the way finds a character that
// decides afresh rather than one that runs the old activity's phase and stays in its run at the
// standby's end.
void KeepMotion(AppState& app, int k, int motion, int animation) {
    CharacterRecord& c = app.characters[k];
    if (c.motion == motion) return;
    if (InActivity(c.motion)) {
        LeaveGroup(app, k);
        app.phase[k] = Phase_Decide;
    }
    c.motion = motion;
    ChangeAnimation(app, k, animation, 0);
}

}  // namespace

int CursorBoxAt(int sx, int sy, int mouseX, int mouseY) {
    if (!(sy - kBoxHeight < mouseY && mouseY < sy)) return CursorBox_None;
    if (sx - 220 < mouseX && mouseX < sx - 120) return CursorBox_LeftFar;
    if (sx - 120 < mouseX && mouseX < sx - 40) return CursorBox_LeftNear;
    if (sx + 40 < mouseX && mouseX < sx + 120) return CursorBox_RightNear;
    if (sx + 120 < mouseX && mouseX < sx + 220) return CursorBox_RightFar;
    return CursorBox_None;
}

int CharacterCursorBox(const AppState& app, int k) {
    const CharacterRecord& c = app.characters[k];
    const KitVector screen = kit_world_to_screen({c.position[0], c.position[1], c.position[2]});
    return CursorBoxAt((int)screen.x, (int)screen.y, app.mouseX, app.mouseY);
}

void AvoidanceTest(AppState& app, int k) {
    CharacterRecord& c = app.characters[k];
    const int box = CharacterCursorBox(app, k);
    int target = 0;
    if ((box == CursorBox_LeftFar || box == CursorBox_RightFar) &&
        FarBoxTarget(c.position[0], box, app.walkLimit, &target) == 0) {
        LeaveGroup(app, k);
        c.targetX = target;
        c.bias = box == CursorBox_LeftFar ? WalkBias_Right : WalkBias_Left;
        c.motion = Motion_WalkA;
        ChangeAnimation(app, k, 1, 0);
        app.phase[k] = Phase_Decide;
        app.avoiding[k] = 1;
        return;
    }
    if (IsNearBox(box)) {
        LeaveGroup(app, k);
        bool right = false;
        c.targetX = NearBoxTarget(c.position[0], box, app.walkLimit, &right);
        c.bias = right ? WalkBias_Right : WalkBias_Left;
        c.motion = Motion_Run;
        ChangeAnimation(app, k, 2, 0);
        app.avoiding[k] = 1;
        app.phase[k] = Phase_Decide;
    }
}

void AvoidanceStep(AppState& app, int k) {
    CharacterRecord& c = app.characters[k];
    const float x = c.position[0];
    const float target = (float)c.targetX;
    if (target - 1.0f < x && x < target + 1.0f) {
        // The phase is already Decide: the next frame decides (or tests the boxes) again.
        c.targetX = 0;
        c.motion = Motion_Stand;
        ChangeAnimation(app, k, 0, 0);
        app.avoiding[k] = 0;
        return;
    }
    if (c.motion == Motion_WalkA) {
        const int box = CharacterCursorBox(app, k);
        if (IsNearBox(box)) {
            bool right = false;  // the bias of the move stays as the walk set it
            c.targetX = NearBoxTarget(x, box, app.walkLimit, &right);
            c.motion = Motion_Run;
            ChangeAnimation(app, k, 2, 0);
        }
    }
    MoveCharacter(app, k);
}

void UpdateRightStandby(AppState& app, int k) {
    CharacterRecord& c = app.characters[k];
    const float target = (float)c.targetX;
    float& x = c.position[0];
    if (x + 20.0f < target) {
        KeepMotion(app, k, Motion_Run, 2);
        x += MovementMs(app) * kSpeedRun;
        PlaceRecord(c);
    } else if (x + 1.0f < target) {
        KeepMotion(app, k, Motion_WalkA, 1);
        x += MovementMs(app) * kSpeedWalkA;
        PlaceRecord(c);
    } else {
        ArriveAtStandby(app, k);
    }
}

void UpdateLeftStandby(AppState& app, int k) {
    CharacterRecord& c = app.characters[k];
    const float target = (float)c.targetX;
    float& x = c.position[0];
    if (x - 20.0f > target) {
        KeepMotion(app, k, Motion_Run, 2);
        x -= MovementMs(app) * kSpeedRun;
        PlaceRecord(c);
    } else if (x - 1.0f > target) {
        KeepMotion(app, k, Motion_WalkA, 1);
        x -= MovementMs(app) * kSpeedWalkALeftStandby;
        PlaceRecord(c);
    } else {
        ArriveAtStandby(app, k);
    }
}
