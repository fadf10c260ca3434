// Character animation and facing: switching a character's or a prop's animation with a cross-fade
// from the previous one over ten frames, advancing play times and weights each frame (a prop keeps
// its character's play time), and turning a character toward where it walks or toward the viewer.
#pragma once

#include "app/AppState.h"

// pi and 2 pi as the floats the facing arithmetic uses.
const float kPiF = 3.1415927f;
const float kTwoPiF = 6.2831855f;

// Switches character k to animation n. A request for the number last requested does nothing.
// `drop` 1 unbinds the current animation at once (no cross-fade); every caller but
// UpdateAnimation passes 0.
void ChangeAnimation(AppState& app, int k, int n, int drop);
// Switches prop k to animation n of its model (a request for the last number does nothing).
void ChangeItemAnimation(AppState& app, int k, int n);

// Advances character k's animations by one frame: the fade weight by 0.1, the play times by the
// frame's elapsed time at 30 animation frames a second.
void UpdateAnimation(AppState& app, int k);
// Advances prop k's animations by one frame, its play time locked to character k's.
void UpdateItemAnimation(AppState& app, int k);

// Turns character k by at most 0.01 radians per elapsed millisecond toward where it walks (or
// toward the viewer when it does not walk) and sets its model's rotation.
void UpdateFacing(AppState& app, int k);
