// Direct3D 11 drawing of the kit's 2D triangles with the kit's own two shaders (shaders/kit2d):
// depth off, no culling, point sampling, blending by the batch's choice. Main thread only.
#pragma once

#include "platform/win32/kit_draw2d.h"

// Draws `count` vertices (a triangle list) with `texture` (null members: plain colour) into the
// bound target. Afterwards every cached state is marked dirty, so the next 3D draw binds its own
// again. 0 or -1.
int kit_d3d11_draw_2d(const Kit2DVertex* vertices, int count, const KitDeviceTexture* texture, int blend);
// Releases the shaders, the buffer and the state objects of 2D drawing.
void kit_d3d11_release_2d(void);
