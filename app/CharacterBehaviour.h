// The characters' behaviour: each frame every shown character takes one step of its state
// machine (free action, standby walks, cursor avoidance, being dragged), and the characters and
// the props in use are posed on their models. In free action a second machine, the phase, chains
// random decisions: an activity on the spot, or a walk at one of two paces followed by a wait.
#pragma once

#include "app/AppState.h"

// The per-frame step of all characters and props.
void UpdateCharacters(AppState& app);

// The step of a character in FreeAction or CursorAvoidance.
void UpdateFreeAction(AppState& app, int k);
// Rolls the next free action: an activity, a walk A or a walk B.
void DecideNextAction(AppState& app, int k);
// Start a walk of 10 to 30 units. 0, or -1 when the character's bias points at a limit that
// leaves no room for the walk (nothing is changed then).
int StartWalkA(AppState& app, int k);
int StartWalkB(AppState& app, int k);
// The step of a walk phase: walk to the target, then wait. -1 in the frame the phase ends, else 0.
int UpdateWalkPhase(AppState& app, int k);
// The step of a dragged character: it dangles (its x follows the mouse elsewhere).
void UpdateDragged(AppState& app, int k);
// Moves a walking or running character toward its target at its motion's speed, never past it;
// for an activity motion it slides the character's group back inside the walking range.
void MoveCharacter(AppState& app, int k);

// Whether prop k is posed (and follows its character) this frame.
bool PropInUse(const AppState& app, int k);
// Whether character k is shown (the settings' show flag).
bool CharacterShown(const AppState& app, int k);
// Places character or prop `record` on its model at its position (the result is not needed).
void PlaceRecord(const CharacterRecord& record);
