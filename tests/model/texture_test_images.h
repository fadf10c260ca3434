// Image file writers for the texture tests, the texture fuzz target's seeds and the texture
// benchmark: PNG (stored deflate blocks), 24- and 32-bit BMP, TGA (plain and run-length), DDS
// (32-bit masks and DXT1). Pixels are 0xAARRGGBB, top row first. Header-only, no dependencies, so
// that native tests, Windows tests and the fuzzing build share them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace teximg {

// Holds pixels row-major, top row first, one 0xAARRGGBB word each; `argb` must have width × height
// entries.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    // Indexes y × width + x; callers keep x and y inside the image.
    uint32_t at(int x, int y) const { return argb[(size_t)y * width + x]; }
};

// A pattern that tells every pixel apart: red from x, green from y, blue from both, alpha as given.
inline Image Pattern(int width, int height, uint8_t alpha = 255) {
    // Example: Pattern(4, 2) pixel (2, 1) at alpha 255 gives red 74, green 53, blue 33, that is
    // 0xFF4A3521; the & 255 wraps coordinates past the byte range.
    Image image{width, height, std::vector<uint32_t>((size_t)width * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.argb[(size_t)y * width + x] = ((uint32_t)alpha << 24) | ((uint32_t)(x * 37 & 255) << 16) |
                                                 ((uint32_t)(y * 53 & 255) << 8) | (uint32_t)((x + y) * 11 & 255);
    return image;
}

inline Image Solid(int width, int height, uint32_t argb) {
    return Image{width, height, std::vector<uint32_t>((size_t)width * height, argb)};
}

// Writes the low 16 bits little-endian, as BMP, TGA, DDS and deflate's stored-block lengths need.
inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}

// Big-endian, the byte order of PNG lengths, sizes and CRCs.
inline void Put32Be(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back((uint8_t)(v >> (8 * i)));
}

// ---- PNG --------------------------------------------------------------------------------------------

inline uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
    // The inversion on entry and exit lets a caller pass an earlier result as `crc` to continue
    // over data split across calls.
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the reflected
        // CRC-32 polynomial is XORed in without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void PngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    Put32Be(out, (uint32_t)data.size());
    // The chunk CRC covers the type and the data but not the length word.
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    Put32Be(out, Crc32(body.data(), body.size()));
}

// 8-bit RGBA (or RGB when `alpha` is false), filter 0 on every row, deflate stored blocks.
inline std::vector<uint8_t> Png(const Image& image, bool alpha = true) {
    const int channels = alpha ? 4 : 3;
    std::vector<uint8_t> raw;
    for (int y = 0; y < image.height; ++y) {
        // Each scanline starts with its filter-type byte; 0 means the bytes follow unchanged.
        raw.push_back(0);
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.at(x, y);
            raw.push_back((uint8_t)(p >> 16));
            raw.push_back((uint8_t)(p >> 8));
            raw.push_back((uint8_t)p);
            if (alpha) raw.push_back((uint8_t)(p >> 24));
        }
    }
    // A zlib header for deflate without a preset dictionary; the stored blocks below carry the
    // data uncompressed.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    // A do-while writes one final block of length 0 even when `raw` is empty.
    do {
        // A stored block holds at most 65535 bytes because LEN is 16 bits; 70000 raw bytes become
        // blocks of 65535 and 4465.
        const size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        // Sets the final-block bit only on the last block; the block-type bits stay 0 for stored.
        z.push_back(pos + n == raw.size() ? 1 : 0);
        Put16(z, (uint32_t)n);
        // NLEN is the one's complement of LEN, masked to 16 bits.
        Put16(z, (uint32_t)~n & 0xffff);
        z.insert(z.end(), raw.begin() + (long)pos, raw.begin() + (long)(pos + n));
        pos += n;
    } while (pos < raw.size());
    // The Adler-32 of the uncompressed bytes closes the zlib stream, big-endian.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    Put32Be(z, (b << 16) | a);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    std::vector<uint8_t> header;
    Put32Be(header, (uint32_t)image.width);
    Put32Be(header, (uint32_t)image.height);
    // Bit depth 8, colour type 6 (RGBA) or 2 (RGB), then compression, filter and interlace all 0.
    header.insert(header.end(), {8, (uint8_t)(channels == 4 ? 6 : 2), 0, 0, 0});
    PngChunk(out, "IHDR", header);
    PngChunk(out, "IDAT", z);
    PngChunk(out, "IEND", {});
    return out;
}

// ---- BMP --------------------------------------------------------------------------------------------

// Bottom-up, BI_RGB. 32-bit pixels keep their alpha byte as given.
inline std::vector<uint8_t> Bmp(const Image& image, int bits) {
    const int bytes = bits / 8;
    // Rows pad to a multiple of 4 bytes: width 5 at 24 bits takes 15 bytes, padded to 16.
    const size_t row = ((size_t)image.width * bytes + 3) & ~(size_t)3;
    std::vector<uint8_t> out = {'B', 'M'};
    // The 54 is the 14-byte file header plus the 40-byte info header, which is also the pixel data
    // offset written after it.
    Put32(out, (uint32_t)(54 + row * image.height));
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, (uint32_t)image.width);
    Put32(out, (uint32_t)image.height);
    Put16(out, 1);
    Put16(out, (uint32_t)bits);
    // Compression (BI_RGB is 0), image size, both resolutions and both palette counts are left 0.
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    // A positive height means bottom-up storage, so the last image row is written first.
    for (int y = image.height - 1; y >= 0; --y) {
        const size_t start = out.size();
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.at(x, y);
            out.push_back((uint8_t)p);
            out.push_back((uint8_t)(p >> 8));
            out.push_back((uint8_t)(p >> 16));
            if (bytes == 4) out.push_back((uint8_t)(p >> 24));
        }
        // Zero-fills the row to its padded length.
        out.resize(start + row, 0);
    }
    return out;
}

// ---- TGA --------------------------------------------------------------------------------------------

// Top-left origin; type 2 (plain) or type 10 (run-length, runs within each row). 24 or 32 bits.
inline std::vector<uint8_t> Tga(const Image& image, int bits, bool rle) {
    const int bytes = bits / 8;
    // No image ID and no colour map; only the image type differs between plain and run-length.
    std::vector<uint8_t> out = {0, 0, (uint8_t)(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(out, (uint32_t)image.width);
    Put16(out, (uint32_t)image.height);
    out.push_back((uint8_t)bits);
    // 0x20 marks a top-left origin, matching the top-first loop; 32-bit images also declare 8
    // alpha bits.
    out.push_back((uint8_t)(0x20 | (bytes == 4 ? 8 : 0)));
    auto pixel = [&](uint32_t p) {
        out.push_back((uint8_t)p);
        out.push_back((uint8_t)(p >> 8));
        out.push_back((uint8_t)(p >> 16));
        if (bytes == 4) out.push_back((uint8_t)(p >> 24));
    };
    for (int y = 0; y < image.height; ++y) {
        int x = 0;
        while (x < image.width) {
            if (!rle) {
                pixel(image.at(x++, y));
                continue;
            }
            int run = 1;
            while (x + run < image.width && run < 128 && image.at(x + run, y) == image.at(x, y)) ++run;
            if (run > 1) {
                // Example: a row A A A B writes 0x82 A, then 0x00 B.
                out.push_back((uint8_t)(0x80 | (run - 1)));
                pixel(image.at(x, y));
                x += run;
            } else {
                // A raw packet of a single pixel; header 0 means a count of one.
                out.push_back(0);
                pixel(image.at(x++, y));
            }
        }
    }
    return out;
}

// ---- DDS --------------------------------------------------------------------------------------------

inline std::vector<uint8_t> DdsHeader(int width, int height, uint32_t flags, uint32_t pfFlags, uint32_t fourcc,
                                      uint32_t bits, const uint32_t masks[4], uint32_t mips) {
    std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
    // The header size field is 124; with the 4-byte magic the header ends at byte 128.
    Put32(out, 124);
    Put32(out, flags);
    Put32(out, (uint32_t)height);
    Put32(out, (uint32_t)width);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, mips);
    // Zero-fills up to the pixel-format structure at byte 76, whose own size 32 follows.
    out.resize(76, 0);
    Put32(out, 32);
    Put32(out, pfFlags);
    Put32(out, fourcc);
    Put32(out, bits);
    // A null `masks` writes zero masks, as the compressed format uses.
    for (int i = 0; i < 4; ++i) Put32(out, masks ? masks[i] : 0);
    Put32(out, 0x1000);
    out.resize(128, 0);
    return out;
}

// Uncompressed 32-bit A8R8G8B8.
inline std::vector<uint8_t> Dds32(const Image& image) {
    const uint32_t masks[4] = {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u};
    std::vector<uint8_t> out = DdsHeader(image.width, image.height, 0x100F, 0x41, 0, 32, masks, 0);
    // Little-endian words of 0xAARRGGBB put bytes in B, G, R, A order, which the masks above
    // describe.
    for (uint32_t p : image.argb) Put32(out, p);
    return out;
}

// DXT1 of a solid colour (RGB565 `colour`), one mip level; `levels` > 1 adds a chain of them.
inline std::vector<uint8_t> DdsDxt1Solid(int width, int height, uint16_t colour, int levels = 1) {
    std::vector<uint8_t> out =
        DdsHeader(width, height, 0x81007 | (levels > 1 ? 0x20000 : 0), 0x4, 0x31545844u, 0, nullptr, (uint32_t)levels);
    int w = width, h = height;
    for (int level = 0; level < levels; ++level) {
        // Blocks cover 4×4 texels, rounded up: 5×3 needs 2×1 = 2 blocks.
        const int blocks = ((w + 3) / 4) * ((h + 3) / 4);
        for (int i = 0; i < blocks; ++i) {
            // Equal endpoints with all index bits 0 give every texel `colour`.
            Put16(out, colour);
            Put16(out, colour);
            Put32(out, 0);
        }
        // Each level halves, clamped at 1: 5×3, then 2×1, then 1×1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return out;
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The fclose result counts too, since buffered bytes may only be written when the file closes.
    return fclose(f) == 0 && ok;
}

}  // namespace teximg
