// Loading the models of the shown characters and their props in the background, behind the
// loading screen when the settings ask for it, and preparing them for the first frame.
#pragma once

#include "app/AppState.h"

// Queues the loads, waits for them, prepares the models, fills actionTimes and starts the frame
// clock.
void LoadModelsWithLoadingScreen(AppState& app);
