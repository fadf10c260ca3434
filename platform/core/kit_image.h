// Base images: images in memory as the kit decodes and builds them, before they become graphs.
// Decoding from file bytes (BMP, PNG, TGA including run-length TGA, DDS, the kit's raw "BGRA"
// format, and JPEG and TIFF where the system has decoders), making blank images, bilinear
// scaling, the half turn and the alpha check. Portable: no device is involved here.
//
// Every plain image is 32 bits per pixel, bytes B, G, R, A (X when the format has no alpha
// channel) in memory, top row first, so callers read and write pixels through `pitch` and
// `pixels` without looking at the masks. Block-compressed images (DDS DXT1 to DXT5) keep their
// 4x4 blocks as stored, with the file's mip levels back to back.
#pragma once

#include <cstddef>

// Pixel format of a base image.
struct ColorData {
    int blockFormat;       // 0 plain pixels; 1 to 5 the block-compressed formats DXT1 to DXT5
    int colorBitDepth;     // bits per pixel: 32 for plain images, 4 (DXT1) or 8 (DXT2 to DXT5)
    int pixelByte;         // bytes per pixel of plain images (4); 0 for block formats
    int hasAlpha;          // the format carries an alpha channel
    unsigned int redMask, greenMask, blueMask, alphaMask;  // of the 32-bit pixel; 0 for block formats
    int redLoc, greenLoc, blueLoc, alphaLoc;               // bit positions of the masks
};

struct BaseImage {
    ColorData colorData;
    int width, height;     // pixels
    int pitch;             // bytes from one row to the next (rows of 4x4 blocks for block formats)
    void* pixels;          // the first level; a kit_alloc block owned by the image
    int mipLevels;         // levels stored back to back (1 for plain images)
    size_t dataSize;       // bytes of all levels
};

enum {
    KIT_IMAGE_BLOCK_NONE = 0,
    KIT_IMAGE_BLOCK_DXT1 = 1,
    KIT_IMAGE_BLOCK_DXT2 = 2,
    KIT_IMAGE_BLOCK_DXT3 = 3,
    KIT_IMAGE_BLOCK_DXT4 = 4,
    KIT_IMAGE_BLOCK_DXT5 = 5,
};

// The largest width or height the kit makes or decodes (no device takes more). The fuzzing build
// lowers it so that each execution stays small.
#ifndef KIT_IMAGE_MAX_SIDE_VALUE
#define KIT_IMAGE_MAX_SIDE_VALUE 16384
#endif
const int KIT_IMAGE_MAX_SIDE = KIT_IMAGE_MAX_SIDE_VALUE;

// Decodes an image file held in memory into `out` (which it owns afterwards; release it with
// kit_release_base_image). The format is told from the bytes, not from a name. 0, or -1 when the
// bytes are not an image the kit reads (then `out` is left empty). Safe on any thread.
int kit_load_base_image(const void* fileData, size_t fileSize, BaseImage* out);

// While set on the calling thread, a 32-bit BMP whose alpha bytes are all 0 loads as an opaque
// image without an alpha channel; while clear, such a BMP keeps its alpha channel (and is fully
// transparent). The setting belongs to the calling thread, so loader threads building textures
// at the same time cannot see each other's setting. Clear by default.
void kit_set_bmp32_zero_alpha_as_xrgb(int on);
int kit_get_bmp32_zero_alpha_as_xrgb(void);

// JPEG and TIFF files go to the system's image decoders, which the Windows layer installs; without
// them such files are refused. The decoder fills `out` as kit_load_base_image would (0 or -1) and
// must be safe on any thread.
typedef int (*KitImageDecoderFn)(const void* fileData, size_t fileSize, BaseImage* out);
void kit_set_system_image_decoder(KitImageDecoderFn decoder);

// A 32-bit image without an alpha channel, all bytes 0. 0 or -1.
int kit_create_xrgb_base_image(int width, int height, BaseImage* out);
// A 32-bit image with an alpha channel, all bytes 0 (used by decoders). 0 or -1.
int kit_create_argb_base_image(int width, int height, BaseImage* out);
// An image of that size in the pixel format of `like` (plain formats only), all bytes 0. 0 or -1.
int kit_create_base_image_like(int width, int height, const BaseImage* like, BaseImage* out);
// Scales the whole source into the whole destination. Both plain, same format. Equal sizes copy
// the pixels; otherwise each destination pixel is the bilinear blend of the four source pixels
// around its centre (edges clamp), per channel, rounded. 0 or -1.
int kit_scale_blit_base_image(const BaseImage* source, BaseImage* destination, int bilinear);
// Turns a plain image by half a turn in place. 0 or -1.
int kit_rotate_base_image_180(BaseImage* image);
// 0: no alpha channel; 1: every alpha 255; 2: alphas only 0 and 255, at least one 0; 3: some alpha
// strictly between 0 and 255. -1 for block-compressed or empty images.
int kit_check_base_image_alpha(const BaseImage* image);
// Frees the pixels and clears the record; an empty record is harmless.
void kit_release_base_image(BaseImage* image);

// Byte size of one level of a block-compressed image (rows of 4x4 blocks of 8 or 16 bytes).
size_t kit_block_level_size(int blockFormat, int width, int height);
