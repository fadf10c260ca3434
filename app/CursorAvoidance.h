// Orders that give a character a goal of its own: in cursor avoidance it keeps away from the mouse
// cursor (walking when the cursor is still some way off, running when it is close), and in the two
// standby states it runs and then walks to an end of the walking range and starts an activity
// there.
#pragma once

#include "app/AppState.h"

// Where the cursor is beside a character on screen: four boxes 200 pixels tall above its feet.
enum CursorBox {
    CursorBox_None = 0,
    CursorBox_LeftFar,    // 220 to 120 pixels left of the character
    CursorBox_LeftNear,   // 120 to 40 pixels left
    CursorBox_RightNear,  // 40 to 120 pixels right
    CursorBox_RightFar,   // 120 to 220 pixels right
};

// The box the cursor (mouseX, mouseY) lies strictly inside, relative to the character's screen
// point (sx, sy).
int CursorBoxAt(int sx, int sy, int mouseX, int mouseY);
// The same for character k, whose screen point comes from the kit's camera.
int CharacterCursorBox(const AppState& app, int k);

// Starts an avoidance move when the cursor is in one of character k's boxes (a character in
// CursorAvoidance that is not avoiding yet).
void AvoidanceTest(AppState& app, int k);
// One step of an avoidance move: arrival, a switch to running when the cursor comes close, the
// move itself.
void AvoidanceStep(AppState& app, int k);

// The steps of the two standby states: run, then walk the last stretch to the target, and on
// arrival start (or join) an activity without a time limit and return to free action.
void UpdateRightStandby(AppState& app, int k);
void UpdateLeftStandby(AppState& app, int k);
