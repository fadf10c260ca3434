// Direct3D 11 textures of the kit's graphs: made from a graph's pixels (32-bit BGRA or DXT blocks,
// every mip level), read only by shaders. Main thread only.
#pragma once

#include "platform/core/kit_graph.h"

// 0, or -1 (logged) when the device cannot make such a texture.
int kit_d3d11_create_texture(const KitTexturePixels* pixels, KitDeviceTexture* out);
void kit_d3d11_release_texture(KitDeviceTexture* texture);
