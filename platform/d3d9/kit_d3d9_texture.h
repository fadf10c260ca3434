// Direct3D 9 textures of the kit's graphs: managed-pool textures (they outlive a device reset)
// made from a graph's pixels (32-bit BGRA or DXT blocks, every mip level). Main thread only.
#pragma once

#include "platform/core/kit_graph.h"

// 0, or -1 (logged) when the device cannot make such a texture.
int kit_d3d9_create_texture(const KitTexturePixels* pixels, KitDeviceTexture* out);
void kit_d3d9_release_texture(KitDeviceTexture* texture);
