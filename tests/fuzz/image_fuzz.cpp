// Fuzz target: the base-image decoders on arbitrary bytes, under both settings of the 32-bit BMP
// flag. An image they accept must be sound (sizes in range, its pixels inside its block) and must
// survive everything the model system does with one: the alpha check, the half turn, a bilinear
// scale, and becoming texture pixels with a full mip chain.
// fuzz-sources: platform/core/*.cpp
// fuzz-flags: -DKIT_IMAGE_MAX_SIDE_VALUE=512
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/kit_graph.h"
#include "platform/core/kit_image.h"

namespace {

// Aborts with a message on the first failed condition, so the fuzzer records the input as a crash.
void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "image_fuzz: %s\n", what);
        abort();
    }
}

// Checks the accepted image's sizes and data block first, so the operations below never run on a
// malformed image.
void Exercise(BaseImage* image) {
    Check(image->width >= 1 && image->width <= KIT_IMAGE_MAX_SIDE, "width out of range");
    Check(image->height >= 1 && image->height <= KIT_IMAGE_MAX_SIDE, "height out of range");
    Check(image->pixels != nullptr && image->mipLevels >= 1, "no pixels");
    if (image->colorData.blockFormat == KIT_IMAGE_BLOCK_NONE) {
        Check(image->dataSize >= (size_t)image->pitch * (size_t)image->height, "pixels outside the block");
        // The volatile read of the block's last byte is kept by the compiler, so a block shorter
        // than dataSize shows up under the sanitizers.
        volatile uint8_t sink = static_cast<uint8_t*>(image->pixels)[image->dataSize - 1];
        (void)sink;
        const int code = kit_check_base_image_alpha(image);
        Check(code >= 0 && code <= 3, "alpha code");
        Check(kit_rotate_base_image_180(image) == 0, "half turn refused");
        BaseImage scaled;
        // The target is 3 high; width 10 gives an 11-wide target (upscale) and width 40 gives 7
        // (since 80 > 64), so both directions of the scale get exercised.
        Check(kit_create_base_image_like(image->width * 2 > 64 ? 7 : image->width + 1, 3, image, &scaled) == 0,
              "blank image");
        Check(kit_scale_blit_base_image(image, &scaled, 1) == 0, "scale refused");
        kit_release_base_image(&scaled);
    } else {
        // Block-compressed images skip the pixel operations; only the format range and the first
        // level's size are checked.
        Check(image->colorData.blockFormat >= 1 && image->colorData.blockFormat <= 5, "block format");
        Check(image->dataSize >= kit_block_level_size(image->colorData.blockFormat, image->width, image->height),
              "first level incomplete");
    }
    GraphLoadParams params;
    kit_init_graph_load_params(&params);
    // A count of -1 is used here, and the check after the build walks whatever level list comes
    // back.
    params.mipLevels = -1;
    KitTexturePixels pixels;
    Check(kit_build_texture_pixels(&params, image, nullptr, &pixels) == 0, "texture pixels refused");
    // The last level must start strictly before the end of the buffer; an offset equal to size
    // fails.
    Check(pixels.levels >= 1 && pixels.levelOffset[pixels.levels - 1] < pixels.size, "levels");
    kit_release_texture_pixels(&pixels);
}

}  // namespace

// Each input is loaded twice, once per setting of the zero-alpha BMP flag, each time into a fresh
// BaseImage.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int flag = 0; flag < 2; flag++) {
        kit_set_bmp32_zero_alpha_as_xrgb(flag);
        BaseImage image;
        if (kit_load_base_image(data, size, &image) == 0) {
            Exercise(&image);
        } else {
            // A refused load must leave no pixels; release runs either way, so it has to accept a
            // refused image too.
            Check(image.pixels == nullptr, "a refused image left pixels");
        }
        kit_release_base_image(&image);
    }
    return 0;
}

#ifdef FUZZ_MAKE_SEEDS
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace {

// Callback for the stb writer: appends each chunk of encoded bytes to the vector passed as
// context.
void Append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    // Little-endian, least significant byte first.
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The fclose result counts too, so a failed flush reports failure.
    return fclose(f) == 0 && ok;
}

}  // namespace

// Writes five seed files into the folder; the chained && stops at the first failed write and
// returns 1.
extern "C" int FuzzMakeSeeds(const char* folder) {
    const std::string base = std::string(folder) + "/";
    // Run-length TGA, 4 x 2, 32 bits: a raw packet and runs.
    std::vector<uint8_t> tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 32, 0x28};
    tga.insert(tga.end(), {0x01, 1, 2, 3, 4, 5, 6, 7, 8, 0x81, 9, 9, 9, 9, 0x83, 7, 7, 7, 0});
    // 32-bit BMP, 2 x 2, all alpha bytes 0.
    std::vector<uint8_t> bmp = {'B', 'M'};
    // File size: a 54-byte header plus 16 pixel bytes (2 × 2 × 4).
    Put32(bmp, 54 + 16);
    Put32(bmp, 0);
    Put32(bmp, 54);
    Put32(bmp, 40);
    Put32(bmp, 2);
    Put32(bmp, 2);
    // Two little-endian 16-bit fields: 1, then 32 bits per pixel.
    bmp.insert(bmp.end(), {1, 0, 32, 0});
    for (int i = 0; i < 6; i++) Put32(bmp, 0);
    // Four pixels, each with alpha byte 0.
    for (int i = 0; i < 4; i++) bmp.insert(bmp.end(), {10, 20, 30, 0});
    // DDS DXT5 4 x 4 with one level.
    std::vector<uint8_t> dds = {'D', 'D', 'S', ' '};
    Put32(dds, 124);
    Put32(dds, 0x1007);
    Put32(dds, 4);
    Put32(dds, 4);
    dds.resize(76, 0);
    Put32(dds, 32);
    Put32(dds, 4);
    dds.insert(dds.end(), {'D', 'X', 'T', '5'});
    // Pads the header to 128 bytes, where the pixel data begins.
    dds.resize(128, 0);
    // One 16-byte DXT5 block covers the whole 4 × 4 image.
    dds.insert(dds.end(), 16, 0x33);
    // Raw "BGRA", 2 x 1.
    std::vector<uint8_t> raw = {'B', 'G', 'R', 'A'};
    Put32(raw, 2);
    Put32(raw, 1);
    raw.insert(raw.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    // PNG with alpha.
    std::vector<uint8_t> png;
    const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 9};
    // Row stride 8 = 2 pixels × 4 channels.
    stbi_write_png_to_func(Append, &png, 2, 2, 4, rgba, 8);
    const bool ok = Write(base + "rle.tga", tga) && Write(base + "zero-alpha.bmp", bmp) &&
                    Write(base + "dxt5.dds", dds) && Write(base + "raw.bgra", raw) && Write(base + "alpha.png", png);
    return ok ? 0 : 1;
}
#endif
