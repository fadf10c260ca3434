// Graphs on Windows: loading an image file into a graph by its narrow path, the device-texture
// calls behind the graph handles (and the text textures), and the system image decoders that read
// JPEG and TIFF files for kit_load_base_image. The graph handles themselves are
// platform/core/kit_graph.h.
#pragma once

#include <cstddef>

#include "platform/core/kit_graph.h"
#include "platform/core/kit_image.h"

// Loads an image file (path in code page 932, relative to the current folder) into a 2D graph with
// the default load parameters: keying on with the kit's transparent colour, no mip chain. The
// second argument is always 0. A graph handle, or -1 (logged) when the file cannot be read or is
// no image the kit reads.
HandleValue kit_load_graph(const char* path, int arg);

// A texture of the active back-end from texture pixels; main thread only. 0 or -1.
int kit_graph_device_create(const KitTexturePixels* pixels, KitDeviceTexture* out);
// Draws what is pending first (it may use the texture), then releases it and clears the record.
void kit_graph_device_release(KitDeviceTexture* texture);
// After the device was made: graph handles get their textures through the back-end from now on.
void kit_graph_device_attach(void);
// Before the device ends: every graph's texture is released (the kept pixels stay).
void kit_graph_device_detach(void);

// Decodes an image with the system's image decoders (used for JPEG and TIFF): 32-bit pixels, with
// an alpha channel when any pixel is not opaque. 0 or -1. Safe on loader threads.
int kit_wic_decode_image(const void* fileData, size_t fileSize, BaseImage* out);
