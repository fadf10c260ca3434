// The camera and the walking limit, set once at start-up from the camera distance and height
// settings: the characters stand on the world plane z = 0 at y = 0 and appear at the bottom of
// the wide, low window.
#pragma once

#include "app/AppState.h"

const int kCameraDistanceCount = 7;  // settings 0 (nearest) .. 6 (farthest)
const int kCameraHeightCount = 3;    // settings 0 .. 2
const int kDefaultCameraDistance = 1;

// Distance of the camera from the characters' plane for a distance setting: 1800 + 200 d.
int CameraDistanceForSetting(int distance);
// The fraction of the screen height onto which the line of sight falls.
double CameraHeightFraction(int distance, int height);

// Sets the kit's camera and app.walkLimit; an out-of-range height or distance shows its box and
// sets quitRequested.
void SetupCamera(AppState& app);
