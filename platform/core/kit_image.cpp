// Base images (see kit_image.h): the decoders, blank images, scaling, the half turn and the alpha
// check. PNG, TGA and the BMPs other than 32-bit ones go through stb_image. 32-bit BMPs have a
// reader of their own because stb_image makes one whose alpha bytes are all 0 opaque whatever the
// caller wants; DDS and the raw "BGRA" format have small readers of their own too. JPEG and TIFF go
// to the system's decoders: the JPEG reader of the stb_image release at hand reads and writes
// outside its tables on malformed files. Every reader checks each size against the bytes it was
// given before it reads.
#include "platform/core/kit_image.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/core/kit_memory.h"

// stb_image, limited to the three formats it reads for the kit, never touching files, with the
// kit's size limit (larger images are refused before anything is allocated for their pixels).
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS KIT_IMAGE_MAX_SIDE_VALUE
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wtype-limits"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#elif defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#elif defined(__clang__)
#pragma clang diagnostic pop
#endif

// ---- types and state ------------------------------------------------------------------------

namespace {

thread_local int t_bmp32ZeroAlphaAsXrgb = 0;
KitImageDecoderFn g_systemDecoder = nullptr;

// Little-endian reads from a buffer whose size the caller has checked.
uint16_t read16(const uint8_t* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}

uint32_t read32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

int32_t read32s(const uint8_t* p) {
    return (int32_t)read32(p);
}

bool side_ok(int64_t side) {
    return side >= 1 && side <= KIT_IMAGE_MAX_SIDE;
}

ColorData plain_color_data(int hasAlpha) {
    ColorData c = {};
    c.blockFormat = KIT_IMAGE_BLOCK_NONE;
    c.colorBitDepth = 32;
    c.pixelByte = 4;
    c.hasAlpha = hasAlpha ? 1 : 0;
    c.redMask = 0x00ff0000u;
    c.greenMask = 0x0000ff00u;
    c.blueMask = 0x000000ffu;
    c.alphaMask = hasAlpha ? 0xff000000u : 0u;
    c.redLoc = 16;
    c.greenLoc = 8;
    c.blueLoc = 0;
    c.alphaLoc = hasAlpha ? 24 : 0;
    return c;
}

int make_plain(int width, int height, int hasAlpha, BaseImage* out) {
    *out = BaseImage{};
    if (!side_ok(width) || !side_ok(height)) return -1;
    const size_t size = (size_t)width * (size_t)height * 4;
    void* pixels = KIT_ALLOC(size);
    if (!pixels) return -1;
    kit_memory_fill(pixels, 0, size);
    out->colorData = plain_color_data(hasAlpha);
    out->width = width;
    out->height = height;
    out->pitch = width * 4;
    out->pixels = pixels;
    out->mipLevels = 1;
    out->dataSize = size;
    return 0;
}

bool is_plain(const BaseImage* image) {
    return image && image->pixels && image->colorData.blockFormat == KIT_IMAGE_BLOCK_NONE &&
           image->colorData.pixelByte == 4 && image->width > 0 && image->height > 0 && image->pitch >= image->width * 4;
}

uint8_t* row_of(const BaseImage* image, int y) {
    return static_cast<uint8_t*>(image->pixels) + (size_t)y * (size_t)image->pitch;
}

// ---- channel masks (32-bit BMP, uncompressed DDS) ---------------------------------------------

struct MaskChannel {
    uint32_t mask;
    int shift;
    uint32_t max;  // largest value of the field
};

// A mask must be one run of set bits; 0 means the channel is absent.
bool mask_channel(uint32_t mask, MaskChannel* out) {
    *out = MaskChannel{mask, 0, 0};
    if (mask == 0) return true;
    int shift = 0;
    while (!((mask >> shift) & 1u)) shift++;
    uint32_t field = mask >> shift;
    if (field & (field + 1)) return false;  // not contiguous
    out->shift = shift;
    out->max = field;
    return true;
}

uint8_t mask_value(uint32_t pixel, const MaskChannel& c) {
    if (!c.mask) return 0;
    uint32_t v = (pixel & c.mask) >> c.shift;
    if (c.max == 255) return (uint8_t)v;
    return (uint8_t)((v * 255u + c.max / 2) / c.max);
}

// Converts rows of 2-, 3- or 4-byte pixels described by masks into a plain image.
int convert_masked(const uint8_t* rows, size_t rowStride, int bottomUp, int width, int height, int bytesPerPixel,
                   const uint32_t masks[4], int wantAlpha, BaseImage* out) {
    MaskChannel r, g, b, a;
    if (!mask_channel(masks[0], &r) || !mask_channel(masks[1], &g) || !mask_channel(masks[2], &b) ||
        !mask_channel(masks[3], &a)) {
        return -1;
    }
    if (!wantAlpha) a = MaskChannel{0, 0, 0};
    if (make_plain(width, height, a.mask != 0, out) != 0) return -1;
    for (int y = 0; y < height; y++) {
        const uint8_t* src = rows + (size_t)(bottomUp ? height - 1 - y : y) * rowStride;
        uint8_t* dst = row_of(out, y);
        for (int x = 0; x < width; x++) {
            const uint8_t* p = src + (size_t)x * (size_t)bytesPerPixel;
            uint32_t v = p[0];
            if (bytesPerPixel > 1) v |= (uint32_t)p[1] << 8;
            if (bytesPerPixel > 2) v |= (uint32_t)p[2] << 16;
            if (bytesPerPixel > 3) v |= (uint32_t)p[3] << 24;
            dst[x * 4 + 0] = mask_value(v, b);
            dst[x * 4 + 1] = mask_value(v, g);
            dst[x * 4 + 2] = mask_value(v, r);
            dst[x * 4 + 3] = a.mask ? mask_value(v, a) : 255;
        }
    }
    return 0;
}

// ---- 32-bit BMP -----------------------------------------------------------------------------

enum { BMP_RGB = 0, BMP_BITFIELDS = 3, BMP_ALPHABITFIELDS = 6 };

// The bit count of a BMP, or 0 when the bytes are not a BMP with a header we can read.
int bmp_bit_count(const uint8_t* p, size_t size) {
    if (size < 30 || p[0] != 'B' || p[1] != 'M') return 0;
    uint32_t headerSize = read32(p + 14);
    if (headerSize < 40) return 0;  // the old 12-byte core header has no 32-bit form
    return read16(p + 28);
}

int load_bmp32(const uint8_t* p, size_t size, BaseImage* out) {
    const uint32_t headerSize = read32(p + 14);
    if (size < 14 + (size_t)headerSize || size < 54) return -1;
    const int32_t width = read32s(p + 18);
    const int32_t rawHeight = read32s(p + 22);
    const uint32_t compression = read32(p + 30);
    const uint32_t dataOffset = read32(p + 10);
    if (rawHeight == INT32_MIN) return -1;
    const int64_t height = rawHeight < 0 ? -(int64_t)rawHeight : rawHeight;
    if (!side_ok(width) || !side_ok(height)) return -1;

    // The fourth byte of a 32-bit pixel is alpha for this kit unless masks say otherwise.
    uint32_t masks[4] = {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u};
    if (compression == BMP_BITFIELDS || compression == BMP_ALPHABITFIELDS) {
        const size_t maskAt = 14 + 40;
        const int maskCount = compression == BMP_ALPHABITFIELDS ? 4 : 3;
        if (headerSize >= 52) {
            // Version 2+ headers hold the masks themselves (version 3+ also the alpha mask).
            for (int i = 0; i < 3; i++) masks[i] = read32(p + maskAt + 4 * i);
            masks[3] = headerSize >= 56 ? read32(p + maskAt + 12) : 0;
        } else {
            if (size < maskAt + 4 * (size_t)maskCount) return -1;
            for (int i = 0; i < maskCount; i++) masks[i] = read32(p + maskAt + 4 * i);
            if (maskCount == 3) masks[3] = 0;
        }
    } else if (compression != BMP_RGB) {
        return -1;
    }

    const size_t rowBytes = (size_t)width * 4;
    if (dataOffset > size || (size - dataOffset) / rowBytes < (size_t)height) return -1;
    const uint8_t* rows = p + dataOffset;

    int keepAlpha = masks[3] != 0;
    if (keepAlpha && t_bmp32ZeroAlphaAsXrgb) {
        MaskChannel a;
        if (!mask_channel(masks[3], &a)) return -1;
        bool allZero = true;
        for (int64_t y = 0; y < height && allZero; y++) {
            const uint8_t* row = rows + (size_t)y * rowBytes;
            for (int x = 0; x < width; x++) {
                if (read32(row + (size_t)x * 4) & masks[3]) {
                    allZero = false;
                    break;
                }
            }
        }
        if (allZero) keepAlpha = 0;
    }
    return convert_masked(rows, rowBytes, rawHeight > 0, width, (int)height, 4, masks, keepAlpha, out);
}

// ---- DDS ------------------------------------------------------------------------------------

const uint32_t DDSD_MIPMAPCOUNT = 0x20000;
const uint32_t DDPF_ALPHAPIXELS = 0x1;
const uint32_t DDPF_FOURCC = 0x4;
const uint32_t DDPF_RGB = 0x40;
const uint32_t DDSCAPS2_CUBEMAP = 0x200;
const uint32_t DDSCAPS2_VOLUME = 0x200000;

uint32_t fourcc(const char* s) {
    return (uint32_t)(uint8_t)s[0] | ((uint32_t)(uint8_t)s[1] << 8) | ((uint32_t)(uint8_t)s[2] << 16) |
           ((uint32_t)(uint8_t)s[3] << 24);
}

int full_chain_levels(int width, int height) {
    int levels = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        levels++;
    }
    return levels;
}

int load_dds(const uint8_t* p, size_t size, BaseImage* out) {
    const size_t dataAt = 128;
    if (size < dataAt || read32(p + 4) != 124) return -1;
    const uint32_t flags = read32(p + 8);
    const int64_t height = read32(p + 12);
    const int64_t width = read32(p + 16);
    const uint32_t mipCount = read32(p + 28);
    const uint32_t pfFlags = read32(p + 80);
    const uint32_t code = read32(p + 84);
    const uint32_t bitCount = read32(p + 88);
    const uint32_t caps2 = read32(p + 112);
    if (!side_ok(width) || !side_ok(height)) return -1;
    if (caps2 & (DDSCAPS2_CUBEMAP | DDSCAPS2_VOLUME)) return -1;
    const uint8_t* data = p + dataAt;
    const size_t available = size - dataAt;

    if (pfFlags & DDPF_FOURCC) {
        static const char* const kCodes[] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5"};
        int format = 0;
        for (int i = 0; i < 5; i++) {
            if (code == fourcc(kCodes[i])) format = i + 1;
        }
        if (!format) return -1;  // other codes, the extended header among them, are not read
        int levels = (flags & DDSD_MIPMAPCOUNT) && mipCount > 1 ? (int)mipCount : 1;
        const int most = full_chain_levels((int)width, (int)height);
        if (levels > most) levels = most;
        // Keep the complete levels the file holds; the first one must be there.
        size_t total = 0;
        int w = (int)width, h = (int)height, kept = 0;
        for (int level = 0; level < levels; level++) {
            const size_t levelSize = kit_block_level_size(format, w, h);
            if (available - total < levelSize) break;
            total += levelSize;
            kept++;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        if (kept == 0) return -1;
        void* pixels = KIT_ALLOC(total);
        if (!pixels) return -1;
        kit_memory_copy(pixels, data, total);
        *out = BaseImage{};
        out->colorData.blockFormat = format;
        out->colorData.colorBitDepth = format == KIT_IMAGE_BLOCK_DXT1 ? 4 : 8;
        out->colorData.hasAlpha = 1;
        out->width = (int)width;
        out->height = (int)height;
        out->pitch = (int)(kit_block_level_size(format, (int)width, 4));
        out->pixels = pixels;
        out->mipLevels = kept;
        out->dataSize = total;
        return 0;
    }
    if (pfFlags & DDPF_RGB) {
        if (bitCount != 16 && bitCount != 24 && bitCount != 32) return -1;
        const int bytes = (int)bitCount / 8;
        const size_t rowBytes = (size_t)width * (size_t)bytes;
        if (available / rowBytes < (size_t)height) return -1;
        uint32_t masks[4] = {read32(p + 92), read32(p + 96), read32(p + 100), read32(p + 104)};
        const int wantAlpha = (pfFlags & DDPF_ALPHAPIXELS) != 0;
        return convert_masked(data, rowBytes, 0, (int)width, (int)height, bytes, masks, wantAlpha, out);
    }
    return -1;
}

// ---- the kit's raw "BGRA" format ---------------------------------------------------------------
// "BGRA", width and height as 32-bit little-endian numbers, then width x height pixels of bytes
// B, G, R, A, top row first. Always has an alpha channel.

int load_raw_bgra(const uint8_t* p, size_t size, BaseImage* out) {
    if (size < 12) return -1;
    const int64_t width = read32(p + 4);
    const int64_t height = read32(p + 8);
    if (!side_ok(width) || !side_ok(height)) return -1;
    const size_t bytes = (size_t)width * (size_t)height * 4;
    if (size - 12 < bytes) return -1;
    if (make_plain((int)width, (int)height, 1, out) != 0) return -1;
    kit_memory_copy(out->pixels, p + 12, bytes);
    return 0;
}

// ---- PNG chunks ---------------------------------------------------------------------------------
// stb_image grows its buffer to a chunk's stated length before it reads the chunk, so a few bytes
// that claim a huge image-data chunk make it ask for gigabytes; and it copies an empty first
// image-data chunk from a null buffer. Files with a chunk that claims more bytes than the file has
// left (stb_image would fail on them afterwards anyway) or with an empty first image-data chunk
// (no encoder writes one) are refused first.

bool png_chunks_fit(const uint8_t* p, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    if (size < 8 || memcmp(p, kSignature, 8) != 0) return true;
    size_t pos = 8;
    bool sawData = false;
    while (size - pos >= 8) {
        const size_t length = ((size_t)p[pos] << 24) | ((size_t)p[pos + 1] << 16) | ((size_t)p[pos + 2] << 8) |
                              (size_t)p[pos + 3];
        if (length > size - pos - 8 || size - pos - 8 - length < 4) return false;
        if (memcmp(p + pos + 4, "IDAT", 4) == 0) {
            if (!sawData && length == 0) return false;
            sawData = true;
        }
        if (memcmp(p + pos + 4, "IEND", 4) == 0) return true;
        pos += 12 + length;
    }
    return true;
}

// ---- stb_image formats ------------------------------------------------------------------------

int load_with_stb(const uint8_t* p, size_t size, BaseImage* out) {
    if (size > 0x7fffffff) return -1;
    if (!png_chunks_fit(p, size)) return -1;
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(p, (int)size, &width, &height, &channels)) return -1;
    if (!side_ok(width) || !side_ok(height)) return -1;
    stbi_uc* rgba = stbi_load_from_memory(p, (int)size, &width, &height, &channels, 4);
    if (!rgba) return -1;
    int result = -1;
    if (side_ok(width) && side_ok(height)) {
        // Formats with an alpha channel report 2 or 4 channels; a PNG whose transparency comes
        // from a key colour reports 3 but has transparent pixels all the same.
        int hasAlpha = channels == 2 || channels == 4;
        const size_t count = (size_t)width * (size_t)height;
        for (size_t i = 0; i < count && !hasAlpha; i++) {
            if (rgba[i * 4 + 3] != 255) hasAlpha = 1;
        }
        if (make_plain(width, height, hasAlpha, out) == 0) {
            uint8_t* dst = static_cast<uint8_t*>(out->pixels);
            for (size_t i = 0; i < count; i++) {
                dst[i * 4 + 0] = rgba[i * 4 + 2];
                dst[i * 4 + 1] = rgba[i * 4 + 1];
                dst[i * 4 + 2] = rgba[i * 4 + 0];
                dst[i * 4 + 3] = hasAlpha ? rgba[i * 4 + 3] : 255;
            }
            result = 0;
        }
    }
    stbi_image_free(rgba);
    return result;
}

}  // namespace

// ---- public functions -------------------------------------------------------------------------

int kit_load_base_image(const void* fileData, size_t fileSize, BaseImage* out) {
    if (!out) return -1;
    *out = BaseImage{};
    if (!fileData || fileSize < 4) return -1;
    const uint8_t* p = static_cast<const uint8_t*>(fileData);
    int result;
    if (memcmp(p, "DDS ", 4) == 0) {
        result = load_dds(p, fileSize, out);
    } else if (memcmp(p, "BGRA", 4) == 0) {
        result = load_raw_bgra(p, fileSize, out);
    } else if (memcmp(p, "II*\0", 4) == 0 || memcmp(p, "MM\0*", 4) == 0 || (p[0] == 0xff && p[1] == 0xd8)) {
        // TIFF, and JPEG (which starts with its start-of-image marker).
        result = g_systemDecoder ? g_systemDecoder(fileData, fileSize, out) : -1;
    } else if (bmp_bit_count(p, fileSize) == 32) {
        result = load_bmp32(p, fileSize, out);
    } else {
        result = load_with_stb(p, fileSize, out);
    }
    if (result != 0) kit_release_base_image(out);
    return result;
}

void kit_set_bmp32_zero_alpha_as_xrgb(int on) {
    t_bmp32ZeroAlphaAsXrgb = on ? 1 : 0;
}

int kit_get_bmp32_zero_alpha_as_xrgb(void) {
    return t_bmp32ZeroAlphaAsXrgb;
}

void kit_set_system_image_decoder(KitImageDecoderFn decoder) {
    g_systemDecoder = decoder;
}

int kit_create_xrgb_base_image(int width, int height, BaseImage* out) {
    return out ? make_plain(width, height, 0, out) : -1;
}

int kit_create_argb_base_image(int width, int height, BaseImage* out) {
    return out ? make_plain(width, height, 1, out) : -1;
}

int kit_create_base_image_like(int width, int height, const BaseImage* like, BaseImage* out) {
    if (!out) return -1;
    *out = BaseImage{};
    if (!like || like->colorData.blockFormat != KIT_IMAGE_BLOCK_NONE || like->colorData.pixelByte != 4) return -1;
    if (make_plain(width, height, like->colorData.hasAlpha, out) != 0) return -1;
    out->colorData = like->colorData;
    return 0;
}

int kit_scale_blit_base_image(const BaseImage* source, BaseImage* destination, int bilinear) {
    if (!is_plain(source) || !is_plain(destination)) return -1;
    const int sw = source->width, sh = source->height;
    const int dw = destination->width, dh = destination->height;
    if (sw == dw && sh == dh) {
        for (int y = 0; y < sh; y++) kit_memory_copy(row_of(destination, y), row_of(source, y), (size_t)sw * 4);
        return 0;
    }
    // Where each destination column falls in the source is the same on every row: worked out once.
    struct Column {
        int x0, x1;
        double tx;
    };
    Column* columns = static_cast<Column*>(KIT_ALLOC(sizeof(Column) * (size_t)dw));
    if (!columns) return -1;
    for (int x = 0; x < dw; x++) {
        Column& c = columns[x];
        if (!bilinear) {
            c.x0 = (int)((x + 0.5) * sw / dw);
            if (c.x0 >= sw) c.x0 = sw - 1;
            c.x1 = c.x0;
            c.tx = 0;
            continue;
        }
        // Destination pixel centres mapped into the source, in source pixel units.
        double fx = (x + 0.5) * sw / dw - 0.5;
        if (fx < 0) fx = 0;
        if (fx > sw - 1) fx = sw - 1;
        c.x0 = (int)fx;
        c.x1 = c.x0 + 1 < sw ? c.x0 + 1 : c.x0;
        c.tx = fx - c.x0;
    }
    for (int y = 0; y < dh; y++) {
        uint8_t* dst = row_of(destination, y);
        double fy = (y + 0.5) * sh / dh - 0.5;
        if (fy < 0) fy = 0;
        if (fy > sh - 1) fy = sh - 1;
        int y0 = (int)fy;
        int y1 = y0 + 1 < sh ? y0 + 1 : y0;
        double ty = fy - y0;
        if (!bilinear) {
            y0 = (int)((y + 0.5) * sh / dh);
            if (y0 >= sh) y0 = sh - 1;
        }
        const uint8_t* r0 = row_of(source, y0);
        const uint8_t* r1 = row_of(source, y1);
        for (int x = 0; x < dw; x++) {
            const Column& col = columns[x];
            if (!bilinear) {
                kit_memory_copy(dst + x * 4, r0 + col.x0 * 4, 4);
                continue;
            }
            const double tx = col.tx;
            const uint8_t* a0 = r0 + col.x0 * 4;
            const uint8_t* a1 = r0 + col.x1 * 4;
            const uint8_t* b0 = r1 + col.x0 * 4;
            const uint8_t* b1 = r1 + col.x1 * 4;
            for (int c = 0; c < 4; c++) {
                double top = a0[c] * (1 - tx) + a1[c] * tx;
                double bottom = b0[c] * (1 - tx) + b1[c] * tx;
                double v = top * (1 - ty) + bottom * ty;
                // v is never negative, so truncating v + 0.5 rounds as floor would.
                dst[x * 4 + c] = (uint8_t)(int)(v + 0.5);
            }
        }
    }
    kit_free(columns);
    return 0;
}

int kit_rotate_base_image_180(BaseImage* image) {
    if (!is_plain(image)) return -1;
    const int w = image->width, h = image->height;
    for (int y = 0; y < (h + 1) / 2; y++) {
        uint32_t* top = reinterpret_cast<uint32_t*>(row_of(image, y));
        uint32_t* bottom = reinterpret_cast<uint32_t*>(row_of(image, h - 1 - y));
        // The middle row of an odd height is reversed against itself: only half of it swaps.
        const int count = top == bottom ? w / 2 : w;
        for (int x = 0; x < count; x++) {
            uint32_t t = top[x];
            top[x] = bottom[w - 1 - x];
            bottom[w - 1 - x] = t;
        }
    }
    return 0;
}

int kit_check_base_image_alpha(const BaseImage* image) {
    if (!is_plain(image)) return -1;
    if (!image->colorData.hasAlpha) return 0;
    int sawZero = 0;
    for (int y = 0; y < image->height; y++) {
        const uint8_t* row = row_of(image, y);
        for (int x = 0; x < image->width; x++) {
            const uint8_t a = row[x * 4 + 3];
            if (a == 0) {
                sawZero = 1;
            } else if (a != 255) {
                return 3;
            }
        }
    }
    return sawZero ? 2 : 1;
}

void kit_release_base_image(BaseImage* image) {
    if (!image) return;
    kit_free(image->pixels);
    *image = BaseImage{};
}

size_t kit_block_level_size(int blockFormat, int width, int height) {
    const size_t blockBytes = blockFormat == KIT_IMAGE_BLOCK_DXT1 ? 8 : 16;
    const size_t across = ((size_t)(width > 0 ? width : 1) + 3) / 4;
    const size_t down = ((size_t)(height > 0 ? height : 1) + 3) / 4;
    return across * down * blockBytes;
}
