// Activities on the spot: a solo activity, or a pair or trio activity with the characters that
// stand next to the one starting it; leaving a group; and the drift that slides a group standing
// beyond the walking range back inside it.
#pragma once

#include "app/AppState.h"

// Starts or joins an activity for character k: a trio with a pair within 15 units, a pair with a
// solo activity within 10 units (never with a character being dragged), else a solo activity. With
// `timed` the activity gets its time from actionTimes, else it has no limit (-1). 0.
int StartActivity(AppState& app, int k, int timed);
// Called before character k is taken out of its activity. When k's motion is an activity (solo,
// pair or trio), the others of its recorded group are told and k is recorded on its own: two left
// of a trio become a pair; the one left of a pair, or of a trio of two, goes back to its solo loop.
// For any other motion it does nothing. Changes only the other members' activities. 0.
int LeaveGroup(AppState& app, int k);
// Whether characters a and b are members of one group in the activity `motion`: both in that
// motion, and each in the other's recorded group.
bool InOneGroup(const AppState& app, int a, int b, int motion);
// Records the characters of `members` (one bit each) as one group.
void RecordGroup(AppState& app, int members);
// The animation character `member` plays in the pair it forms with character `other`.
int PairAnimation(int member, int other);
// Slides the group that character k leads back toward the walking range at 0.01 units per
// elapsed millisecond (run by MoveCharacter for activity motions).
void DriftGroup(AppState& app, int k);
