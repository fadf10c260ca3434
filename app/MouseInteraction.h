// Picking characters with the mouse: a left press starts a drag, a right press opens the
// four-button menu whose release gives an order.
#pragma once

#include "app/AppState.h"

// One step per frame, after the characters were drawn. 0.
int UpdateMouseInteraction(AppState& app);
