// Graph handles: images made into textures, behind handles of type KIT_HANDLE_TYPE_GRAPH (so every
// valid graph handle is above 0). The portable part: the image-load parameters, the graph record,
// turning base images into the texture's pixels (alpha image, transparent-colour keying, mip
// levels), the handle operations, and the device-texture calls that the Windows layer installs.
// Without installed device calls (native tests: "device present, no back-end") a graph holds its
// size and pixels only.
//
// Each graph keeps the pixels its texture was made from, so that the kit can make the texture
// again after the device was re-created. Device work always runs on the main thread: a call from a
// loader thread hands it over (kit_run_on_main_thread) and waits.
#pragma once

#include <cstddef>

#include "platform/core/kit_handle.h"
#include "platform/core/kit_image.h"
#include "platform/core/kit_types.h"

struct ID3D11Texture2D;
struct ID3D11ShaderResourceView;
struct IDirect3DTexture9;

// The set-up part of the image-load parameters: 32 words, filled by kit_init_graph_setup_params.
// Word 0 is the colour bit depth (32); words 5 and 6 and word 24 (the caller's set-up value) are
// recorded with the graph; nothing else in this kit depends on them.
struct GraphSetupParams {
    int word[32];
};

enum {
    KIT_GRAPH_SETUP_COLOR_BITS = 0,
    KIT_GRAPH_SETUP_CALLER_VALUE = 24,
};

// The image-load parameters (kit_init_graph_load_params gives the defaults).
struct GraphLoadParams {
    GraphSetupParams setup;
    int transparentKeying;     // 1: pixels of transparentColor become fully transparent (default 1)
    KitColor transparentColor; // 0x00RRGGBB (default: the kit's transparent colour)
    int mipLevels;             // 1: no mip chain (default); -1: a full chain; n > 1: n levels
    int closingFlags[3];       // recorded with the graph (defaults 1, 0, 0)
};

// Texture pixel formats: 32-bit B, G, R, A bytes, or the block-compressed formats 1 to 5.
enum {
    KIT_TEXTURE_BGRA8 = 0,
    KIT_TEXTURE_DXT1 = 1,
    KIT_TEXTURE_DXT2 = 2,
    KIT_TEXTURE_DXT3 = 3,
    KIT_TEXTURE_DXT4 = 4,
    KIT_TEXTURE_DXT5 = 5,
};

const int KIT_TEXTURE_MAX_LEVELS = 16;

// The pixels a texture is made from: every mip level, back to back in one kit_alloc block.
struct KitTexturePixels {
    int format;                                  // KIT_TEXTURE_*
    int width, height;                           // of level 0
    int levels;
    size_t levelOffset[KIT_TEXTURE_MAX_LEVELS];  // byte offset of each level in `data`
    int levelPitch[KIT_TEXTURE_MAX_LEVELS];      // bytes per row (per row of 4x4 blocks when compressed)
    unsigned char* data;
    size_t size;
};

// The device objects of a texture: only those of the active back-end are set.
struct KitDeviceTexture {
    ID3D11Texture2D* d3d11Texture;
    ID3D11ShaderResourceView* d3d11View;   // what Direct3D 11 drawing binds
    IDirect3DTexture9* d3d9Texture;        // what Direct3D 9 drawing binds
};

struct GraphRecord {
    HandleHeader head;
    int width, height;          // the image's size
    int movieHandle;            // the movie shown on the graph: always -1 (no graph shows one)
    int asTexture;              // made as a texture (model textures) or as a 2D image
    int discardOnReset;         // deleted instead of restored when the device is re-created
    GraphLoadParams params;     // as the graph was made
    KitTexturePixels pixels;    // kept for restoring the texture
    KitDeviceTexture device;    // null members without a device
};

// Fills the defaults: keying on with the default transparent colour, one mip level, set-up
// (32 bits, word 6 = 1, word 5 = 0), closing flags (1, 0, 0).
void kit_init_graph_load_params(GraphLoadParams* params);
// Fills the set-up part: colour bits, word 6 and word 5 as given, the rest 0.
void kit_init_graph_setup_params(GraphSetupParams* setup, int colorBits, int word6, int word5);
// The colour kit_init_graph_load_params puts in transparentColor. The window layer keeps it equal
// to the kit's transparent colour (black until one is set).
void kit_set_graph_default_transparent_color(KitColor color);

// Makes a graph from a colour image and, when given, an alpha image of the same size whose red
// channel becomes the alpha. reuse 0: a new handle (`handle` is ignored); reuse 1: the graph is
// made again inside `handle`, which keeps its handle, reset variable and discard flag (-1 when
// `handle` is not a live graph, so a handle that was discarded, now -1, gives nothing). With the
// async flag the call may come from a loader thread; the device work runs on the main thread in
// every case. Gives the handle or -1.
HandleValue kit_create_graph_from_base_image(const GraphLoadParams* params, int reuse, HandleValue handle,
                                             const BaseImage* color, const BaseImage* alpha, int asTexture,
                                             int asyncFlag);
// The same from image files held in memory (alphaData may be null).
HandleValue kit_create_graph_from_file_image(const GraphLoadParams* params, int reuse, HandleValue handle,
                                             const void* colorData, size_t colorSize, const void* alphaData,
                                             size_t alphaSize, int asTexture);
int kit_get_graph_size(HandleValue graph, int* width, int* height);
// Deletes a graph; its reset variable becomes -1. -1, 0 and other handles that are not live
// graphs do nothing (result -1).
int kit_delete_graph(HandleValue graph);
int kit_set_graph_discard_on_reset(HandleValue graph, int on);
// The record of a live graph, or null. The second argument is always 0.
GraphRecord* kit_get_graph_record(HandleValue graph, int arg);
// No graph shows a movie (their movie handles are -1): nothing to advance. Returns 0.
int kit_update_movie_frame(int movieHandle, int arg);

// ---- the graph type and the device -----------------------------------------------------------

// Sets up the graph handle type (idempotent; the create calls do it when needed). 0 or -1.
int kit_graph_start(void);
// Deletes every graph and ends the type.
void kit_graph_end(void);

// Device-texture calls, installed by the Windows layer while a device exists. They run on the
// main thread only. create: make `out` from `pixels`, 0 or -1. release: free what create made
// (out is cleared by the caller).
struct KitGraphDeviceCalls {
    int (*createTexture)(const KitTexturePixels* pixels, KitDeviceTexture* out);
    void (*releaseTexture)(KitDeviceTexture* texture);
};
// Null removes them (after first releasing every graph's texture with the old calls).
void kit_set_graph_device_calls(const KitGraphDeviceCalls* calls);
// After the device was re-created: deletes the graphs flagged discard-on-reset (their reset
// variables read -1), then makes every other graph's texture again from its kept pixels. Gives
// how many textures could not be made.
int kit_graph_restore_textures(void);

// Builds texture pixels from a colour image and an optional alpha image with the parameters'
// keying and mip levels. 0 or -1 (sizes differ, block images with an alpha image, no memory).
int kit_build_texture_pixels(const GraphLoadParams* params, const BaseImage* color, const BaseImage* alpha,
                             KitTexturePixels* out);
void kit_release_texture_pixels(KitTexturePixels* pixels);
