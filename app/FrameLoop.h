// The frame loop and the shut-down that follows it, the once-a-frame mouse sampling and the
// press-and-release tracker that the loading screen shares.
#pragma once

#include "app/AppState.h"

// Reads the kit's mouse buttons, the position and whether the cursor is over our window into the
// AppState, then UpdateMouseButtons.
void SampleMouse(AppState& app);
// Updates the three MouseButtonState records from the sampled bits and position: pressed and
// released are 1 only in the frame of the change. A press counts only while the cursor is over
// our window (mouseOnWindow); one that does not count is still held until its release.
void UpdateMouseButtons(AppState& app);

// Applies a pending always-on-top toggle to the window and clears the request. `topmost` is the
// loop's own idea of the current state (any non-zero value counts as topmost).
void ApplyTopmostToggle(AppState& app, int* topmost);

// Runs frames until the kit reports the end, clearing fails or a quit is requested, then removes
// the tray icon and menu and ends the kit. `topmost` is the always-on-top setting. Returns 0.
int RunFrameLoop(AppState& app, int topmost);
