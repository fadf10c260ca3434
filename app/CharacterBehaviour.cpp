// UpdateCharacters. The characters do not act yet: the step is empty until their behaviour is
// built.
#include "app/CharacterBehaviour.h"

void UpdateCharacters(AppState&) {}

// Activities do not exist yet either, so no one is ever in a group.
int LeaveGroup(AppState&, int) { return 0; }
