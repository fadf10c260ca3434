// Drawing onto the kit's screen: the draw target, the clear colour, clearing and presenting
// (kit_flip_screen copies the back buffer into the window, through the layered-window path when
// transparency is on), 2D drawing and text, and the drawing-order flushes of kit_model_hooks.h.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/core/kit_handle.h"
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

// The last frame presented, as it was copied into the window: premultiplied 0xAARRGGBB pixels,
// top row first, `width` pixels per row. Null before the first present. For tests and
// screenshots. A present may leave its frame waiting for the next one (Direct3D 11): this call
// then brings it into the copy and the window first.
const uint32_t* kit_get_presented_pixels(int* width, int* height);

// ---- 2D drawing ---------------------------------------------------------------------------------
// Onto the draw target, over what is there, without depth; coordinates in pixels, (0, 0) at the
// top-left. Each operation first lets a pending model batch draw; the kit's own triangles collect
// in a batch that kit_flush_vertex_batch draws (every device-state setter, model drawing, clear
// and present call it). Plain shapes are opaque. Main thread only; 0, or -1 when nothing could be
// drawn (no started kit or working device, a handle that is not a live graph).

// The kit's packed colour 0x00RRGGBB.
KitColor kit_make_color(int r, int g, int b);
// The pixels x1 <= x < x2, y1 <= y < y2 (the corners may come in any order): all of them when
// `filled`, else the 1-pixel frame along the inside of that area.
int kit_draw_rectangle(int x1, int y1, int x2, int y2, KitColor color, int filled);
// The pixels (px, py) with (px - x)^2 + (py - y)^2 <= radius^2: all of them when `filled`, else
// the ring of those outside radius - thickness. No anti-aliasing, so the edge never mixes with
// the transparent colour.
int kit_draw_circle(int x, int y, int radius, KitColor color, int filled, int thickness);
// A graph at its own size with its top-left at (x, y). With `transparent` its alpha decides
// coverage (keyed pixels vanish); without, it is copied opaque. Images keep their pixels exactly.
int kit_draw_graph_at(int x, int y, HandleValue graph, int transparent);
// A graph stretched over the pixels x1 <= x < x2, y1 <= y < y2 (nearest pixel sampling).
int kit_draw_graph_stretched(int x1, int y1, int x2, int y2, HandleValue graph, int transparent);
// Text (code page 932, '\n' starts a line) in the kit's default font with its top-left at (x, y)
// and a 1-pixel outline in `edgeColor` around every glyph (0 gives a black outline).
int kit_draw_text(int x, int y, const char* text, KitColor color, KitColor edgeColor);
// The same without an outline, the text made with the C library's printf rules from `format`.
int kit_draw_text_formatted(int x, int y, KitColor color, const char* format, ...);
