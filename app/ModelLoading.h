// Loading the models of the shown characters and their props in the background, behind the
// loading screen when the settings ask for it, and preparing them for the first frame.
#pragma once

#include "app/AppState.h"

// The model files of character k and of its prop, relative to the working folder.
extern const char* const kCharacterModelPaths[kCharacterCount];
extern const char* const kPropModelPaths[kCharacterCount];

// Queues the loads, waits for them, prepares the models, fills actionTimes and starts the frame
// clock.
void LoadModelsWithLoadingScreen(AppState& app);

// The steps after the wait, each on its own (LoadModelsWithLoadingScreen runs them in this
// order): the failure boxes, outlines and first placement; collision grids and first animations;
// the action times from the action frequency (a box and a quit request for a bad one).
void PrepareLoadedModels(AppState& app);
void StartCharacters(AppState& app);
void FillActionTimes(AppState& app);
