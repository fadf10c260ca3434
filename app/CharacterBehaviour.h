// The characters' behaviour: each frame every shown character takes one step of its state
// machine (free action, standby walks, cursor avoidance, being dragged), and the characters and
// the props in use are posed on their models.
#pragma once

#include "app/AppState.h"

// The per-frame step of all characters and props.
void UpdateCharacters(AppState& app);

// Called before character k is taken out of its activity: the other members of its group carry
// on as a smaller group. 0.
int LeaveGroup(AppState& app, int k);
