// Base images: the built-in run-length TGA images and other TGA packets, 32-bit BMPs with all-zero
// alpha under both settings of the per-thread flag, PNG and 24-bit BMP through the shared decoder,
// JPEG and TIFF handed to the system's decoders, DDS blocks and mip levels, the raw "BGRA" format,
// the alpha-check codes, bilinear
// scaling against hand values, the half turn, and malformed files that must be refused without a
// read outside the bytes given (AddressSanitizer watches every prefix of every sample).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/kit_image.h"
#include "platform/core/kit_memory.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
// GCC 12 does not see that the PNG writer never gives the first row a filter that reads the row
// above it, and warns of reads before the start of a small image.
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

typedef std::vector<uint8_t> Bytes;

void put16(Bytes& b, uint16_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

// ---- image makers ----------------------------------------------------------------------------

Bytes tga_header(int width, int height, int bits, int descriptor, int type = 10) {
    Bytes b = {0, 0, (uint8_t)type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(b, (uint16_t)width);
    put16(b, (uint16_t)height);
    b.push_back((uint8_t)bits);
    b.push_back((uint8_t)descriptor);
    return b;
}

void tga_footer(Bytes& b) {
    put32(b, 0);
    put32(b, 0);
    const char signature[] = "TRUEVISION-XFILE.";
    b.insert(b.end(), signature, signature + sizeof signature);  // with its terminating 0
}

// The three built-in images as the model system stores them: one run packet per run, no packet
// crossing a row.
Bytes builtin_white() {
    Bytes b = tga_header(8, 8, 32, 8);
    for (int row = 0; row < 8; row++) b.insert(b.end(), {0x87, 0xff, 0xff, 0xff, 0xff});
    tga_footer(b);
    return b;
}

Bytes builtin_black() {
    Bytes b = tga_header(8, 8, 24, 0);
    for (int row = 0; row < 8; row++) b.insert(b.end(), {0x87, 0, 0, 0});
    tga_footer(b);
    return b;
}

Bytes builtin_ramp() {
    Bytes b = tga_header(256, 8, 24, 0);
    for (int row = 0; row < 8; row++) {
        for (uint8_t grey : {0x00, 0x55, 0xaa, 0xff}) b.insert(b.end(), {0xbf, grey, grey, grey});
    }
    tga_footer(b);
    return b;
}

// A 32-bit BMP with a 40-byte header (BI_RGB), or a 124-byte header with bit fields when `v5`.
// `pixels` are B, G, R, A per pixel, top row first; the file stores them bottom-up unless topDown.
Bytes bmp32(int width, int height, const std::vector<uint8_t>& pixels, bool v5 = false, bool topDown = false) {
    const uint32_t headerSize = v5 ? 124 : 40;
    const uint32_t dataOffset = 14 + headerSize;
    Bytes b = {'B', 'M'};
    put32(b, dataOffset + (uint32_t)pixels.size());
    put32(b, 0);
    put32(b, dataOffset);
    put32(b, headerSize);
    put32(b, (uint32_t)width);
    put32(b, (uint32_t)(topDown ? -height : height));
    put16(b, 1);
    put16(b, 32);
    put32(b, v5 ? 3 : 0);
    put32(b, (uint32_t)pixels.size());
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    if (v5) {
        put32(b, 0x00ff0000);
        put32(b, 0x0000ff00);
        put32(b, 0x000000ff);
        put32(b, 0xff000000);
        while (b.size() < dataOffset) b.push_back(0);
    }
    for (int y = 0; y < height; y++) {
        const int source = topDown ? y : height - 1 - y;
        b.insert(b.end(), pixels.begin() + source * width * 4, pixels.begin() + (source + 1) * width * 4);
    }
    return b;
}

Bytes dds(int width, int height, const char* code, int mipCount, const Bytes& data, uint32_t caps2 = 0) {
    Bytes b = {'D', 'D', 'S', ' '};
    put32(b, 124);
    put32(b, 0x1 | 0x2 | 0x4 | 0x1000 | (mipCount > 1 ? 0x20000u : 0u));
    put32(b, (uint32_t)height);
    put32(b, (uint32_t)width);
    put32(b, 0);
    put32(b, 0);
    put32(b, (uint32_t)mipCount);
    for (int i = 0; i < 11; i++) put32(b, 0);
    put32(b, 32);
    if (code) {
        put32(b, 0x4);
        b.insert(b.end(), code, code + 4);
        for (int i = 0; i < 5; i++) put32(b, 0);
    } else {
        // Uncompressed 32-bit with alpha: A8R8G8B8.
        put32(b, 0x40 | 0x1);
        put32(b, 0);
        put32(b, 32);
        put32(b, 0x00ff0000);
        put32(b, 0x0000ff00);
        put32(b, 0x000000ff);
        put32(b, 0xff000000);
    }
    put32(b, 0x1000);
    put32(b, caps2);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    EXPECT_EQ(128u, b.size());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes raw_bgra(uint32_t width, uint32_t height, const Bytes& pixels) {
    Bytes b = {'B', 'G', 'R', 'A'};
    put32(b, width);
    put32(b, height);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

void append_to(void* context, void* data, int size) {
    Bytes* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Bytes png(int width, int height, int channels, const Bytes& pixels) {
    Bytes out;
    stbi_write_png_to_func(append_to, &out, width, height, channels, pixels.data(), width * channels);
    return out;
}

// A baseline JPEG of one 8 x 8 grey block: quantisers 1, one Huffman code for DC category 0 and
// one for the end of block, so the scan is the two bits "00" padded with ones.
Bytes flat_grey_jpeg() {
    Bytes b = {0xff, 0xd8, 0xff, 0xdb, 0x00, 0x43, 0x00};
    b.insert(b.end(), 64, 1);
    b.insert(b.end(), {0xff, 0xc0, 0x00, 0x0b, 8, 0, 8, 0, 8, 1, 1, 0x11, 0});
    for (uint8_t table : {0x00, 0x10}) {
        b.insert(b.end(), {0xff, 0xc4, 0x00, 0x14, table, 1});
        b.insert(b.end(), 15, 0);
        b.push_back(0x00);
    }
    b.insert(b.end(), {0xff, 0xda, 0x00, 0x08, 1, 1, 0x00, 0, 63, 0});
    b.insert(b.end(), {0x3f, 0xff, 0xd9});
    return b;
}

// ---- reading images back ---------------------------------------------------------------------

uint32_t pixel(const BaseImage& image, int x, int y) {
    const uint8_t* p = static_cast<const uint8_t*>(image.pixels) + (size_t)y * image.pitch + (size_t)x * 4;
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void set_pixel(BaseImage& image, int x, int y, uint32_t argb) {
    uint8_t* p = static_cast<uint8_t*>(image.pixels) + (size_t)y * image.pitch + (size_t)x * 4;
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(argb >> (8 * i));
}

class BaseImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        blocks_ = kit_memory_live_blocks();
        kit_set_bmp32_zero_alpha_as_xrgb(0);
    }
    void TearDown() override {
        kit_set_bmp32_zero_alpha_as_xrgb(0);
        EXPECT_EQ(blocks_, kit_memory_live_blocks()) << "an image was not released";
    }
    size_t blocks_ = 0;
};

// ---- tests ---------------------------------------------------------------------------------------

TEST_F(BaseImageTest, BuiltInRunLengthTgaImagesDecodeToTheirPixels) {
    const Bytes white = builtin_white(), black = builtin_black(), ramp = builtin_ramp();
    EXPECT_EQ(84u, white.size());
    EXPECT_EQ(76u, black.size());
    EXPECT_EQ(172u, ramp.size());

    BaseImage image;
    ASSERT_EQ(0, kit_load_base_image(white.data(), white.size(), &image));
    EXPECT_EQ(8, image.width);
    EXPECT_EQ(8, image.height);
    EXPECT_EQ(1, image.colorData.hasAlpha);
    EXPECT_EQ(KIT_IMAGE_BLOCK_NONE, image.colorData.blockFormat);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) ASSERT_EQ(0xffffffffu, pixel(image, x, y)) << x << "," << y;
    EXPECT_EQ(1, kit_check_base_image_alpha(&image));
    kit_release_base_image(&image);

    ASSERT_EQ(0, kit_load_base_image(black.data(), black.size(), &image));
    EXPECT_EQ(0, image.colorData.hasAlpha);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) ASSERT_EQ(0u, pixel(image, x, y) & 0xffffffu);
    EXPECT_EQ(0, kit_check_base_image_alpha(&image));
    kit_release_base_image(&image);

    ASSERT_EQ(0, kit_load_base_image(ramp.data(), ramp.size(), &image));
    EXPECT_EQ(256, image.width);
    EXPECT_EQ(8, image.height);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 256; x++) {
            const uint32_t grey = (uint32_t)(x / 64) * 0x55;
            ASSERT_EQ(grey * 0x010101u, pixel(image, x, y) & 0xffffffu) << x << "," << y;
        }
    }
    kit_release_base_image(&image);
}

TEST_F(BaseImageTest, TgaRawAndRunPacketsInBothRowOrders) {
    // 3 x 2: row A = raw packet of two pixels, then a run of one; row B = a run of three.
    const uint8_t rowA[] = {0x01, 1, 2, 3, 4, 5, 6, 0x80, 7, 8, 9};
    const uint8_t rowB[] = {0x82, 10, 11, 12};
    for (int topDown = 0; topDown < 2; topDown++) {
        SCOPED_TRACE(topDown ? "top row first" : "bottom row first");
        Bytes b = tga_header(3, 2, 24, topDown ? 0x20 : 0);
        b.insert(b.end(), rowA, rowA + sizeof rowA);
        b.insert(b.end(), rowB, rowB + sizeof rowB);
        tga_footer(b);
        BaseImage image;
        ASSERT_EQ(0, kit_load_base_image(b.data(), b.size(), &image));
        const int a = topDown ? 0 : 1;  // the image row that row A became
        EXPECT_EQ(0x030201u, pixel(image, 0, a) & 0xffffffu);
        EXPECT_EQ(0x060504u, pixel(image, 1, a) & 0xffffffu);
        EXPECT_EQ(0x090807u, pixel(image, 2, a) & 0xffffffu);
        for (int x = 0; x < 3; x++) EXPECT_EQ(0x0c0b0au, pixel(image, x, 1 - a) & 0xffffffu);
        kit_release_base_image(&image);
    }
}

TEST_F(BaseImageTest, Bmp32WithAllZeroAlphaFollowsTheFlag) {
    // Alpha bytes all 0: opaque without alpha while the flag is set, fully transparent otherwise.
    const std::vector<uint8_t> zeroAlpha = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 1, 2, 3, 0};
    const std::vector<uint8_t> someAlpha = {10, 20, 30, 128, 40, 50, 60, 0, 70, 80, 90, 255, 1, 2, 3, 0};
    struct Case {
        const char* what;
        Bytes file;
        int flag;
        int hasAlpha;
        uint32_t firstPixel;  // 0xAARRGGBB
        int alphaCode;
    };
    const Case cases[] = {
        {"zero alpha, flag set", bmp32(2, 2, zeroAlpha), 1, 0, 0xff1e140au, 0},
        {"zero alpha, flag clear", bmp32(2, 2, zeroAlpha), 0, 1, 0x001e140au, 2},
        {"zero alpha with a version 5 header, flag set", bmp32(2, 2, zeroAlpha, true), 1, 0, 0xff1e140au, 0},
        {"zero alpha with a version 5 header, flag clear", bmp32(2, 2, zeroAlpha, true), 0, 1, 0x001e140au, 2},
        {"zero alpha stored top row first, flag set", bmp32(2, 2, zeroAlpha, false, true), 1, 0, 0xff1e140au, 0},
        {"alpha in use, flag set", bmp32(2, 2, someAlpha), 1, 1, 0x801e140au, 3},
        {"alpha in use, flag clear", bmp32(2, 2, someAlpha), 0, 1, 0x801e140au, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit_set_bmp32_zero_alpha_as_xrgb(c.flag);
        BaseImage image;
        ASSERT_EQ(0, kit_load_base_image(c.file.data(), c.file.size(), &image));
        EXPECT_EQ(2, image.width);
        EXPECT_EQ(2, image.height);
        EXPECT_EQ(c.hasAlpha, image.colorData.hasAlpha);
        EXPECT_EQ(c.firstPixel, pixel(image, 0, 0));
        EXPECT_EQ(0x030201u, pixel(image, 1, 1) & 0xffffffu) << "last pixel";
        EXPECT_EQ(c.alphaCode, kit_check_base_image_alpha(&image));
        kit_release_base_image(&image);
    }
}

TEST_F(BaseImageTest, TheBmpFlagBelongsToTheThreadThatSetIt) {
    const Bytes file = bmp32(1, 1, {1, 2, 3, 0});
    kit_set_bmp32_zero_alpha_as_xrgb(1);
    int otherHasAlpha = -1, otherFlag = -1;
    std::thread other([&] {
        otherFlag = kit_get_bmp32_zero_alpha_as_xrgb();
        BaseImage image;
        if (kit_load_base_image(file.data(), file.size(), &image) == 0) otherHasAlpha = image.colorData.hasAlpha;
        kit_release_base_image(&image);
    });
    other.join();
    EXPECT_EQ(0, otherFlag);
    EXPECT_EQ(1, otherHasAlpha) << "a loader thread saw another thread's setting";
    BaseImage image;
    ASSERT_EQ(0, kit_load_base_image(file.data(), file.size(), &image));
    EXPECT_EQ(0, image.colorData.hasAlpha);
    kit_release_base_image(&image);
}

TEST_F(BaseImageTest, PngAndBmp24GoThroughTheSharedDecoder) {
    BaseImage image;
    // RGBA PNG: alpha channel kept.
    const Bytes rgba = png(2, 1, 4, {255, 0, 0, 255, 0, 0, 255, 64});
    ASSERT_EQ(0, kit_load_base_image(rgba.data(), rgba.size(), &image));
    EXPECT_EQ(1, image.colorData.hasAlpha);
    EXPECT_EQ(0xffff0000u, pixel(image, 0, 0));
    EXPECT_EQ(0x400000ffu, pixel(image, 1, 0));
    EXPECT_EQ(3, kit_check_base_image_alpha(&image));
    kit_release_base_image(&image);

    // RGB PNG: no alpha channel.
    const Bytes rgb = png(1, 2, 3, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(0, kit_load_base_image(rgb.data(), rgb.size(), &image));
    EXPECT_EQ(0, image.colorData.hasAlpha);
    EXPECT_EQ(0x010203u, pixel(image, 0, 0) & 0xffffffu);
    EXPECT_EQ(0x040506u, pixel(image, 0, 1) & 0xffffffu);
    kit_release_base_image(&image);

    // 24-bit BMP.
    Bytes bmp;
    const Bytes bmpPixels = {200, 100, 50, 1, 2, 3};
    stbi_write_bmp_to_func(append_to, &bmp, 2, 1, 3, bmpPixels.data());
    ASSERT_EQ(0, kit_load_base_image(bmp.data(), bmp.size(), &image));
    EXPECT_EQ(0, image.colorData.hasAlpha);
    EXPECT_EQ(0xc86432u, pixel(image, 0, 0) & 0xffffffu);
    EXPECT_EQ(0x010203u, pixel(image, 1, 0) & 0xffffffu);
    kit_release_base_image(&image);
}

TEST_F(BaseImageTest, DdsBlocksAndLevelsAreKeptAsStored) {
    // DXT1 8 x 8 with a full chain: 32 + 8 + 8 + 8 bytes.
    Bytes blocks(56);
    for (size_t i = 0; i < blocks.size(); i++) blocks[i] = (uint8_t)(i * 7 + 1);
    const Bytes file = dds(8, 8, "DXT1", 4, blocks);
    BaseImage image;
    ASSERT_EQ(0, kit_load_base_image(file.data(), file.size(), &image));
    EXPECT_EQ(KIT_IMAGE_BLOCK_DXT1, image.colorData.blockFormat);
    EXPECT_EQ(4, image.mipLevels);
    EXPECT_EQ(56u, image.dataSize);
    EXPECT_EQ(16, image.pitch);  // two blocks of 8 bytes per block row
    EXPECT_EQ(0, memcmp(blocks.data(), image.pixels, blocks.size()));
    EXPECT_EQ(-1, kit_check_base_image_alpha(&image));
    EXPECT_EQ(-1, kit_rotate_base_image_180(&image));
    kit_release_base_image(&image);

    // A file that ends inside its third level keeps the two complete ones.
    const Bytes cut = dds(8, 8, "DXT1", 4, Bytes(blocks.begin(), blocks.begin() + 44));
    ASSERT_EQ(0, kit_load_base_image(cut.data(), cut.size(), &image));
    EXPECT_EQ(2, image.mipLevels);
    kit_release_base_image(&image);

    // DXT5 (16 bytes per block), one level.
    const Bytes dxt5 = dds(4, 4, "DXT5", 1, Bytes(16, 0x5a));
    ASSERT_EQ(0, kit_load_base_image(dxt5.data(), dxt5.size(), &image));
    EXPECT_EQ(KIT_IMAGE_BLOCK_DXT5, image.colorData.blockFormat);
    EXPECT_EQ(1, image.mipLevels);
    kit_release_base_image(&image);

    // Uncompressed A8R8G8B8 becomes a plain image.
    const Bytes argb = dds(2, 1, nullptr, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(0, kit_load_base_image(argb.data(), argb.size(), &image));
    EXPECT_EQ(KIT_IMAGE_BLOCK_NONE, image.colorData.blockFormat);
    EXPECT_EQ(1, image.colorData.hasAlpha);
    EXPECT_EQ(0x04030201u, pixel(image, 0, 0));
    EXPECT_EQ(0x08070605u, pixel(image, 1, 0));
    kit_release_base_image(&image);
}

TEST_F(BaseImageTest, RawBgraAndTheFormatsOfTheSystemDecoders) {
    const Bytes file = raw_bgra(2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    BaseImage image;
    ASSERT_EQ(0, kit_load_base_image(file.data(), file.size(), &image));
    EXPECT_EQ(1, image.colorData.hasAlpha);
    EXPECT_EQ(0x04030201u, pixel(image, 0, 0));
    EXPECT_EQ(0x08070605u, pixel(image, 1, 0));
    kit_release_base_image(&image);

    // JPEG and TIFF: refused without the system's decoders, handed to them when installed.
    const Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    const Bytes jpeg = flat_grey_jpeg();
    for (const Bytes* file : {&tiff, &jpeg}) {
        EXPECT_EQ(-1, kit_load_base_image(file->data(), file->size(), &image)) << "no decoder: not supported";
        kit_set_system_image_decoder([](const void*, size_t size, BaseImage* out) {
            return kit_create_xrgb_base_image((int)size, 1, out);
        });
        ASSERT_EQ(0, kit_load_base_image(file->data(), file->size(), &image));
        EXPECT_EQ((int)file->size(), image.width);
        kit_release_base_image(&image);
        kit_set_system_image_decoder(nullptr);
    }
}

TEST_F(BaseImageTest, AlphaCheckCodes) {
    struct Case {
        const char* what;
        int hasAlpha;
        std::vector<uint8_t> alphas;
        int code;
    };
    const Case cases[] = {
        {"no alpha channel (alpha bytes ignored)", 0, {0, 17, 255}, 0},
        {"all opaque", 1, {255, 255, 255}, 1},
        {"opaque and fully transparent", 1, {255, 0, 255}, 2},
        {"only fully transparent", 1, {0, 0, 0}, 2},
        {"one partly transparent pixel", 1, {255, 0, 254}, 3},
        {"partly transparent without any 0", 1, {1, 255, 255}, 3},
    };
    for (const Case& c : cases) {
        BaseImage image;
        ASSERT_EQ(0, c.hasAlpha ? kit_create_argb_base_image(3, 1, &image) : kit_create_xrgb_base_image(3, 1, &image));
        for (int x = 0; x < 3; x++) set_pixel(image, x, 0, (uint32_t)c.alphas[x] << 24 | 0x123456u);
        EXPECT_EQ(c.code, kit_check_base_image_alpha(&image)) << c.what;
        kit_release_base_image(&image);
    }
}

TEST_F(BaseImageTest, BilinearScaleOfTwoByTwoIntoFourByFour) {
    BaseImage source, destination;
    ASSERT_EQ(0, kit_create_argb_base_image(2, 2, &source));
    // Each channel carries the same pattern scaled differently, so every channel is checked.
    const int values[2][2] = {{0, 100}, {200, 40}};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++) {
            const uint32_t v = (uint32_t)values[y][x];
            set_pixel(source, x, y, (v) | (v / 2) << 8 | (255 - v) << 16 | (v / 4) << 24);
        }
    ASSERT_EQ(0, kit_create_base_image_like(4, 4, &source, &destination));
    EXPECT_EQ(1, destination.colorData.hasAlpha);
    ASSERT_EQ(0, kit_scale_blit_base_image(&source, &destination, 1));
    // Destination centres fall at source positions 0 (clamped), 0.25, 0.75 and 1 (clamped).
    const double blue[4][4] = {{0, 25, 75, 100},
                               {50, 58.75, 76.25, 85},
                               {150, 126.25, 78.75, 55},
                               {200, 160, 80, 40}};
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            const uint32_t p = pixel(destination, x, y);
            EXPECT_EQ((int)(blue[y][x] + 0.5), (int)(p & 0xff)) << x << "," << y;
            EXPECT_NEAR(255 - blue[y][x], (double)((p >> 16) & 0xff), 0.51) << x << "," << y;
        }
    }
    // Equal sizes: a plain copy.
    BaseImage copy;
    ASSERT_EQ(0, kit_create_base_image_like(2, 2, &source, &copy));
    ASSERT_EQ(0, kit_scale_blit_base_image(&source, &copy, 1));
    EXPECT_EQ(0, memcmp(source.pixels, copy.pixels, 16));
    // Halving blends neighbouring pairs.
    BaseImage wide, narrow;
    ASSERT_EQ(0, kit_create_xrgb_base_image(4, 1, &wide));
    for (int x = 0; x < 4; x++) set_pixel(wide, x, 0, (uint32_t)(x * 60));
    ASSERT_EQ(0, kit_create_base_image_like(2, 1, &wide, &narrow));
    ASSERT_EQ(0, kit_scale_blit_base_image(&wide, &narrow, 1));
    EXPECT_EQ(30u, pixel(narrow, 0, 0) & 0xff);
    EXPECT_EQ(150u, pixel(narrow, 1, 0) & 0xff);
    for (BaseImage* image : {&source, &destination, &copy, &wide, &narrow}) kit_release_base_image(image);
}

TEST_F(BaseImageTest, HalfTurnAndBlankImages) {
    for (int size : {2, 3}) {
        BaseImage image;
        ASSERT_EQ(0, kit_create_xrgb_base_image(size, size, &image));
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) set_pixel(image, x, y, (uint32_t)(y * size + x));
        ASSERT_EQ(0, kit_rotate_base_image_180(&image));
        const int last = size * size - 1;
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) EXPECT_EQ((uint32_t)(last - (y * size + x)), pixel(image, x, y));
        kit_release_base_image(&image);
    }
    BaseImage image;
    ASSERT_EQ(0, kit_create_xrgb_base_image(256, 8, &image));
    EXPECT_EQ(1024, image.pitch);
    EXPECT_EQ(0, image.colorData.hasAlpha);
    EXPECT_EQ(32, image.colorData.colorBitDepth);
    EXPECT_EQ(0u, pixel(image, 255, 7));
    kit_release_base_image(&image);
    for (int side : {0, -1, KIT_IMAGE_MAX_SIDE + 1}) {
        EXPECT_EQ(-1, kit_create_xrgb_base_image(side, 4, &image)) << side;
        EXPECT_EQ(nullptr, image.pixels);
    }
    kit_release_base_image(&image);  // harmless on an empty record
}

TEST_F(BaseImageTest, MalformedFilesAreRefusedWithoutReadingOutside) {
    // Every prefix of every sample is decoded from a buffer of exactly that size (so a read past
    // the end is caught). Our own readers must refuse every incomplete file.
    struct Sample {
        const char* what;
        Bytes file;
        bool ownReader;
    };
    const Sample samples[] = {
        {"run-length TGA", builtin_ramp(), false},
        {"BMP32", bmp32(3, 2, std::vector<uint8_t>(24, 9)), true},
        {"BMP32 with bit fields", bmp32(2, 2, std::vector<uint8_t>(16, 9), true), true},
        {"DDS DXT1", dds(8, 8, "DXT1", 1, Bytes(32, 3)), true},
        {"DDS A8R8G8B8", dds(2, 2, nullptr, 1, Bytes(16, 3)), true},
        {"raw BGRA", raw_bgra(2, 2, Bytes(16, 3)), true},
        {"PNG", png(3, 3, 4, Bytes(36, 77)), false},
    };
    for (const Sample& s : samples) {
        for (size_t length = 0; length < s.file.size(); length++) {
            std::vector<uint8_t> prefix(s.file.begin(), s.file.begin() + (long)length);
            BaseImage image;
            const int result = kit_load_base_image(prefix.empty() ? nullptr : prefix.data(), length, &image);
            if (s.ownReader) {
                EXPECT_EQ(-1, result) << s.what << " cut to " << length << " bytes";
            }
            if (result != 0) {
                EXPECT_EQ(nullptr, image.pixels);
            }
            kit_release_base_image(&image);
        }
    }

    // Header values that lie.
    auto patched = [](Bytes file, size_t at, uint32_t value) {
        for (int i = 0; i < 4; i++) file[at + i] = (uint8_t)(value >> (8 * i));
        return file;
    };
    // A PNG whose image-data chunk claims 1 GiB (stb_image would ask for that much at once).
    Bytes pngHugeChunk = png(2, 2, 4, Bytes(16, 5));
    const size_t idat = 8 + 25;  // signature, then the 25-byte header chunk
    ASSERT_EQ(0, memcmp(&pngHugeChunk[idat + 4], "IDAT", 4));
    pngHugeChunk[idat] = 0x40;
    const Bytes bmp = bmp32(2, 2, std::vector<uint8_t>(16, 1));
    const Bytes dxt = dds(8, 8, "DXT1", 1, Bytes(32, 3));
    const Bytes raw = raw_bgra(2, 2, Bytes(16, 3));
    const Bytes broken[] = {
        patched(bmp, 18, 0x40000000u),               // huge width
        patched(bmp, 18, (uint32_t)-2),              // negative width
        patched(bmp, 22, 0x80000000u),               // the most negative height
        patched(bmp, 10, 0xfffffff0u),               // pixel data beyond the file
        patched(bmp, 14, 0xffffff00u),               // header larger than the file
        patched(bmp, 30, 1),                         // run-length compression is not a 32-bit form
        patched(dxt, 16, 0),                         // width 0
        patched(dxt, 12, 100000),                    // height beyond the limit
        patched(dxt, 84, 0x30315844u),               // "DX10": the extended header is not read
        patched(dxt, 112, 0x200),                    // cube map
        patched(dxt, 4, 100),                        // header size wrong
        patched(raw, 4, 0xffffffffu),                // width overflowing the size
        patched(raw, 8, 65536),                      // more rows than bytes
        tga_header(0, 5, 24, 0),                     // TGA without width
        Bytes{'B', 'M', 0, 0},                       // nothing after the magic
        Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10},  // PNG signature only
        Bytes(64, 0xff),                             // noise
        pngHugeChunk,                                // image data claiming a gigabyte
    };
    for (size_t i = 0; i < sizeof broken / sizeof broken[0]; i++) {
        BaseImage image;
        EXPECT_EQ(-1, kit_load_base_image(broken[i].data(), broken[i].size(), &image)) << "case " << i;
        EXPECT_EQ(nullptr, image.pixels);
    }
}

}  // namespace
