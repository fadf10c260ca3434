// Drawing the shown characters and the props in use, with a line of text for each model that
// cannot be drawn.
#pragma once

#include "app/AppState.h"

void DrawModels(AppState& app);
