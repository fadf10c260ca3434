// DrawModels. Nothing is drawn yet: the step is empty until model drawing exists.
#include "app/CharacterDrawing.h"

void DrawModels(AppState&) {}
