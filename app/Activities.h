// Activities on the spot: a solo activity, or a pair or trio activity with the characters that
// stand next to the one starting it; leaving a group; and the drift that slides a group standing
// beyond the walking range back inside it.
#pragma once

#include "app/AppState.h"

// Starts or joins an activity for character k: a trio with a pair within 15 units, a pair with a
// solo activity within 10 units, else a solo activity. With `timed` the activity gets its time
// from actionTimes, else it has no limit (-1). 0.
int StartActivity(AppState& app, int k, int timed);
// Called before character k is taken out of its activity: the others of its group where it
// stands are told. Two left of a trio become a pair; the one left of a pair, or of a trio of two,
// goes back to its solo loop. Changes only the other members. 0.
int LeaveGroup(AppState& app, int k);
// Whether characters a and b are members of one group in the activity `motion`: both in that
// motion where the group stands. Members share one x exactly (a joiner takes its partner's spot and
// the drift moves them together), while a character that an order left in its group's motion on its
// own stays where it was or is joined by others elsewhere.
bool InOneGroup(const AppState& app, int a, int b, int motion);
// The animation character `member` plays in the pair it forms with character `other`.
int PairAnimation(int member, int other);
// Slides the group that character k leads back toward the walking range at 0.01 units per
// elapsed millisecond (run by MoveCharacter for activity motions).
void DriftGroup(AppState& app, int k);
