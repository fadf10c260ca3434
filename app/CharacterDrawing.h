// Drawing the shown characters and the props in use, with a line of text for each model that
// cannot be drawn.
#pragma once

#include "app/AppState.h"

// One of the six models of a frame, in drawing order: characters and their props interleaved.
struct ModelDrawEntry {
    const CharacterRecord* record;
    bool drawn;               // its condition holds this frame
    const char* failureText;  // drawn at (50, FailureTextY) when the model cannot be drawn
};

// Where the failure texts go: x = 50 and y = 440, raised on a window too low for that (the window
// is 9/32 of the monitor's width high, 360 pixels on a 1280-wide one) so that the text ends 4
// pixels above the window's bottom edge.
const int kFailureTextX = 50;
const int kFailureTextY = 440;
int FailureTextY(int windowHeight, int textHeight);

const int kModelDrawEntries = 2 * kCharacterCount;

// The six models and whether each is drawn this frame: a character when it is shown; its prop
// when the character is shown, has fully faded into its current animation and is in the activity
// that uses the prop.
void ListModelsToDraw(const AppState& app, ModelDrawEntry out[kModelDrawEntries]);

// Draws the models of the list whose condition holds; each that fails writes its text.
void DrawModels(AppState& app);
