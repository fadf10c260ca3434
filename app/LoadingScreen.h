// The loading screen shown while the models load in the background: a white panel with the title
// image, a bar that follows the finished loads and a small character icon that walks along under
// it and can be clicked. The arithmetic of one pass is kept apart from the drawing so that it can
// be followed pass by pass.
#pragma once

#include "app/AppState.h"

const int kLoadingPanelWidth = 420;
const int kLoadingPanelHeight = 300;
const int kLoadingIconSize = 128;
const int kLoadingIconY = 150;
const int kLoadingIconStop = 300;    // the icon's offset stops here
const int kLoadingClickShowMs = 500;  // icon 3 shows this long after a click

enum LoadingIcon {
    LoadingIcon_Pending = 1,  // while loads are pending
    LoadingIcon_Done = 2,     // once all are done
    LoadingIcon_Clicked = 3,  // for a while after a click on the icon
};

struct LoadingScreenState {
    int left;        // the panel's left edge on the screen
    int total;       // loads queued: 2 per shown character
    int bar;         // width of the bar's fill
    int offset;      // the icon's distance from the panel's left edge
    bool clicked;
    int clickTime;   // kit millisecond stamp of the click
};

// The state before the first pass.
LoadingScreenState LoadingScreenStart(int screenWidth, int shownCharacters);
// The bar and icon of one pass, given the loads still pending. Returns 1 when the loop ends now
// (everything loaded and the bar full; the pass draws nothing more and is not presented), else 0.
int LoadingScreenAdvance(LoadingScreenState& s, int pending);
// A left press strictly inside the icon (the outline does not count) sets `clicked` and takes the
// press for itself; the click wears off kLoadingClickShowMs after it. `now` is the kit's stamp.
void LoadingScreenClick(LoadingScreenState& s, MouseButtonState& left, int now);
// The icon to draw this pass.
int LoadingScreenIcon(const LoadingScreenState& s, int pending);

// Shows the loading screen until no load is pending, then deletes its images.
void RunLoadingScreen(AppState& app);
