// Direct3D 9 drawing of the kit's 2D triangles through the fixed-function pipeline (pre-transformed
// vertices): depth off, no culling, point sampling, blending by the batch's choice. The device's
// states are captured before and put back after, so the kit's cached states stay true. Main
// thread only.
#pragma once

#include "platform/win32/kit_draw2d.h"

// Draws `count` vertices (a triangle list) with `texture` (null members: plain colour). 0 or -1.
int kit_d3d9_draw_2d(const Kit2DVertex* vertices, int count, const KitDeviceTexture* texture, int blend);
// Releases the state block and the white texture of 2D drawing.
void kit_d3d9_release_2d(void);
