// Picking characters with the mouse: a left press on a character starts a drag that moves it
// sideways until the button is released; a right press on a character opens a menu of four round
// buttons around the press point, and releasing the button over one of them gives its order to
// every character the press hit. Props are never picked.
#pragma once

#include "app/AppState.h"

// The menu buttons in the order of AppState::menuButtons.
enum MenuButtonIndex {
    MenuButton_Top = 0,     // free action
    MenuButton_Right = 1,   // right standby
    MenuButton_Bottom = 2,  // cursor avoidance
    MenuButton_Left = 3,    // left standby
};

// One step per frame, after the characters were drawn. 0.
int UpdateMouseInteraction(AppState& app);

// Whether the sampled cursor lies on the menu button or inside it (its rim included).
bool CursorOverMenuButton(const AppState& app, int button);
