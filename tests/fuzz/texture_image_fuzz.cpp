// Fuzz target: the model texture image builder on arbitrary colour and alpha files with arbitrary
// bump, half-turn, zero-alpha-BMP and device-limit settings, then the whole texture load with
// given data (which makes a graph). A build either fails (both images empty) or gives sound images:
// pixels inside their blocks, and with both images the same size, which the graph accepts; nothing
// is left allocated afterwards.
//
// Input: byte 0 flags (bit 0 bump, bit 1 half turn, bit 2 zero-alpha BMPs opaque, bit 3 colour
// file, bit 4 alpha file, bits 5-7 device limit 16 << n), byte 1 bump scale choice, bytes 2-3 the
// colour file's length (little-endian); then the colour file and, after it, the alpha file.
// fuzz-sources: model/*.cpp model/draw/*.cpp
// fuzz-sources: platform/core/*.cpp
// fuzz-flags: -DKIT_IMAGE_MAX_SIDE_VALUE=512 -I/usr/include/bullet -lBulletDynamics -lBulletCollision -lLinearMath
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/ModelCore.h"
#include "model/ModelTexture.h"
#include "platform/core/kit_graph.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_memory.h"
#include "platform/core/kit_text.h"

// The device-less kit never sets up shader code: empty packages stand in for the generated ones.
char MV1_D3D9_ShaderPackage[] = "";
char MV1_D3D11_ShaderPackage[] = "";
extern const size_t MV1_D3D9_ShaderPackageLength = 0;
extern const size_t MV1_D3D11_ShaderPackageLength = 0;

namespace {

const float kScales[8] = {0.0f, 1e-9f, 0.5f, 1.0f, 2.0f, 10.0f, -1.0f, 1e6f};

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "texture_image_fuzz: %s\n", what);
        abort();
    }
}

void IgnoreLog(const char*, void*) {}

void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    kit_log_set_file_path("/dev/null");
    kit_log_set_hook(IgnoreLog, nullptr);
    kit_init_char_code_settings();
    kit_set_headless_device_for_tests();
}

void CheckImage(const BaseImage* image) {
    Check(image->pixels != nullptr, "no pixels");
    Check(image->width >= 1 && image->height >= 1, "empty image");
    if (image->colorData.blockFormat == KIT_IMAGE_BLOCK_NONE) {
        Check(image->dataSize >= (size_t)image->pitch * (size_t)image->height, "pixels outside the block");
        volatile uint8_t sink = static_cast<uint8_t*>(image->pixels)[image->dataSize - 1];
        (void)sink;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    if (size < 4) return 0;
    const int flags = data[0];
    const float scale = kScales[data[1] & 7];
    size_t colorSize = (size_t)data[2] | ((size_t)data[3] << 8);
    const uint8_t* body = data + 4;
    const size_t rest = size - 4;
    if (colorSize > rest) colorSize = rest;
    const uint8_t* color = flags & 8 ? body : nullptr;
    const uint8_t* alpha = flags & 16 ? body + colorSize : nullptr;
    const int alphaSize = (int)(rest - colorSize);
    kit_max_texture_size = 16 << ((flags >> 5) & 7);

    const size_t blocks = kit_memory_live_blocks();
    BaseImage c, a;
    kit_set_bmp32_zero_alpha_as_xrgb(flags & 4);
    const int built = MV1CreateTextureColorBaseImage(&c, &a, color, (int)colorSize, alpha, alphaSize, flags & 1, scale,
                                                     flags & 2);
    kit_set_bmp32_zero_alpha_as_xrgb(0);
    if (built == 0) {
        CheckImage(&c);
        if (alpha) {
            CheckImage(&a);
            if (color) Check(a.width == c.width && a.height == c.height, "colour and alpha sizes differ");
        } else {
            Check(a.pixels == nullptr, "an alpha image without alpha bytes");
        }
        if (c.colorData.blockFormat == KIT_IMAGE_BLOCK_NONE) {
            GraphLoadParams params;
            kit_init_graph_load_params(&params);
            params.mipLevels = -1;
            KitTexturePixels pixels;
            Check(kit_build_texture_pixels(&params, &c, alpha ? &a : nullptr, &pixels) == 0, "texture pixels refused");
            kit_release_texture_pixels(&pixels);
        }
    } else {
        Check(c.pixels == nullptr && a.pixels == nullptr, "a failed build left pixels");
    }
    kit_release_base_image(&c);
    kit_release_base_image(&a);

    // The whole load with the bytes given: a graph or a refusal, and nothing kept.
    void* colorData = const_cast<uint8_t*>(color);
    void* alphaData = const_cast<uint8_t*>(alpha);
    int cs = (int)colorSize, as = alphaSize, graph = -1, semi = 0, builtin = 0;
    if (MV1LoadTextureImages(&colorData, &cs, &alphaData, &as, &graph, &semi, &builtin, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, flags & 1, scale, flags & 2, flags & 4, nullptr, 1, 1,
                             0) == 0) {
        Check(graph > 0, "no graph");
        Check(semi == 0 || semi == 1, "semi-transparent flag");
        kit_delete_graph(graph);
    } else {
        Check(graph == -1, "a refused load kept its graph");
    }
    Check(colorData == color && alphaData == alpha, "given bytes were replaced");
    Check(kit_memory_live_blocks() == blocks, "blocks left behind");
    return 0;
}

#ifdef FUZZ_MAKE_SEEDS
#include "tests/model/texture_test_images.h"

namespace {

std::vector<uint8_t> Seed(int flags, int scale, const std::vector<uint8_t>& color, const std::vector<uint8_t>& alpha) {
    std::vector<uint8_t> out = {(uint8_t)flags, (uint8_t)scale, (uint8_t)color.size(), (uint8_t)(color.size() >> 8)};
    out.insert(out.end(), color.begin(), color.end());
    out.insert(out.end(), alpha.begin(), alpha.end());
    return out;
}

}  // namespace

extern "C" int FuzzMakeSeeds(const char* folder) {
    const std::string base = std::string(folder) + "/";
    using namespace teximg;
    const std::vector<uint8_t> png = Png(Pattern(5, 3, 200));
    const std::vector<uint8_t> grey = Png(Solid(3, 3, 0xFF808080), false);
    const std::vector<uint8_t> white(MV1WhiteTgaImage, MV1WhiteTgaImage + sizeof MV1WhiteTgaImage);
    const std::vector<uint8_t> ramp(MV1StepRampTgaImage, MV1StepRampTgaImage + sizeof MV1StepRampTgaImage);
    const int limit256 = 4 << 5, limit32 = 1 << 5;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } seeds[] = {
        {"png-alpha", Seed(8 | 16 | limit256, 3, png, grey)},
        {"png-bump", Seed(8 | 1 | limit256, 4, Png(Pattern(4, 4)), {})},
        {"bmp32-zero", Seed(8 | 4 | 2 | limit32, 0, Bmp(Pattern(7, 2, 0), 32), {})},
        {"bmp24-alpha-only", Seed(16 | limit256, 0, {}, Bmp(Pattern(3, 5), 24))},
        {"tga-rle", Seed(8 | 2 | limit32, 0, Tga(Pattern(9, 6), 32, true), white)},
        {"tga-ramp", Seed(8 | limit256, 0, ramp, {})},
        {"dds-masks", Seed(8 | 16 | limit256, 0, Dds32(Pattern(6, 10)), Tga(Pattern(2, 2), 24, false))},
        {"dds-dxt1", Seed(8 | limit256, 0, DdsDxt1Solid(8, 8, 0xF800, 4), {})},
    };
    for (const auto& s : seeds)
        if (!WriteFile(base + s.name, s.bytes)) return 1;
    return 0;
}
#endif
