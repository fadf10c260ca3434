// Drawing onto the kit's screen: the draw target, the clear colour, clearing and presenting
// (kit_flip_screen copies the back buffer into the window, through the layered-window path when
// transparency is on), and the drawing-order flushes of kit_model_hooks.h.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/core/kit_types.h"
#include "platform/win32/kit_model_hooks.h"

enum {
    KIT_DRAW_TARGET_BACK_SCREEN = -2,  // the off-screen back buffer that kit_flip_screen presents
};

int kit_set_clear_color(int r, int g, int b);
KitColor kit_get_clear_color(void);
// Later drawing goes to `target`; only the back screen exists. Flushes pending drawing first.
int kit_set_draw_target(int target);
int kit_get_draw_target(void);
// Clears the draw target to the clear colour, and its depth to the far plane. Only the whole
// target can be cleared (a rectangle is refused). 0 on success; -1 without a working device
// (also when the device was lost or removed).
int kit_clear_draw_target(const RECT* area);
// Presents the frame: draws the on-screen log over it, reads the back buffer back and copies it
// into the window, then waits for the next refresh period of the screen mode. 0 or -1.
int kit_flip_screen(void);
// Draws the on-screen log (kit_screen_log_line) over the back buffer. Called by kit_flip_screen.
void kit_draw_screen_log(void);

// The last frame as it was copied into the window: premultiplied 0xAARRGGBB pixels, top row
// first, `width` pixels per row. Null before the first present. For tests and screenshots.
const uint32_t* kit_get_presented_pixels(int* width, int* height);
