// Inside the kit's 2D drawing: the vertex that the batch collects and the back-ends draw, the
// blend choices, and the calls that the flushes, the present and the graphics end make. Not for
// the application (kit_draw.h has the drawing operations).
#pragma once

#include <cstdint>

#include "platform/core/kit_graph.h"

// One corner of a 2D triangle, in screen pixels of the draw target: pixel (i, j) covers x from i
// to i + 1 and y from j to j + 1, so its centre is at (i + 0.5, j + 0.5).
struct Kit2DVertex {
    float x, y;
    float u, v;
    uint32_t color;  // 0xAARRGGBB
};

enum {
    KIT_2D_BLEND_OPAQUE = 0,  // the source replaces the target
    KIT_2D_BLEND_ALPHA = 1,   // source over target by the source's alpha
};

// Whether 2D drawing can happen now: the kit started with a working device, on the main thread.
int kit_draw2d_ready(void);
// Starts one drawing operation: -1 when nothing can be drawn now. Otherwise it lets a pending
// model batch draw first and makes the batch take `texture` (null: plain colour) and `blend`,
// drawing what is pending when either differs from the batch's.
int kit_draw2d_begin(const KitDeviceTexture* texture, int blend);
// Adds the rectangle (x1, y1)-(x2, y2) with texture coordinates (u1, v1)-(u2, v2) in `color`
// (0xAARRGGBB) to the batch as two triangles. Only after kit_draw2d_begin.
void kit_draw2d_quad(float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2, uint32_t color);
// Draws the pending 2D triangles (kit_flush_vertex_batch calls it).
void kit_draw2d_flush(void);
// Drops the pending triangles and releases the 2D and text objects of the device (graphics end).
void kit_draw2d_release_device_objects(void);
