// UpdateCharacters. The characters do not act yet: the step is empty until their behaviour is
// built.
#include "app/CharacterBehaviour.h"

void UpdateCharacters(AppState&) {}
