// Model texture creation from a 1024 x 1024 PNG held in memory, as a model read makes it: decoding,
// the texture image, the texture pixels with their full mip chain and the graph (no device), then
// deleting the graph. Also a 1000 x 1000 PNG, which is scaled up to 1024 x 1024 on the way, and the
// image build alone. Goal: 30 ms or less for the 1024 x 1024 texture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_models.h"
#include "model/ModelTexture.h"
#include "platform/core/kit_graph.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace {

void Append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// A texture-like picture: smooth colour bands with repeatable noise, so that the file compresses
// the way painted textures do. RGBA, fully opaque.
std::vector<uint8_t> MakePng(int side) {
    std::vector<uint8_t> rgba((size_t)side * side * 4);
    uint32_t h = 2166136261u;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            h = (h ^ (uint32_t)(x * 31 + y)) * 16777619u;
            const int noise = (int)(h >> 28) - 8;
            uint8_t* p = &rgba[((size_t)y * side + x) * 4];
            p[0] = (uint8_t)(128 + 100 * ((x / 64) % 2) + noise);
            p[1] = (uint8_t)(60 + (y * 120) / side + noise);
            p[2] = (uint8_t)(90 + ((x + y) % 96) + noise);
            p[3] = 255;
        }
    }
    std::vector<uint8_t> png;
    stbi_write_png_to_func(Append, &png, side, side, 4, rgba.data(), side * 4);
    return png;
}

void CreateTexture(benchmark::State& state) {
    BenchStartModelSystem();
    const std::vector<uint8_t> png = MakePng((int)state.range(0));
    for (auto _ : state) {
        void* color = const_cast<uint8_t*>(png.data());
        void* alpha = nullptr;
        int colorSize = (int)png.size(), alphaSize = 0, graph = -1, semi = 0, builtin = 0;
        if (MV1LoadTextureImages(&color, &colorSize, &alpha, &alphaSize, &graph, &semi, &builtin, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1.0f, 0, 0, nullptr, 1, 1, 0) != 0) {
            state.SkipWithError("the texture could not be made");
            break;
        }
        kit_delete_graph(graph);
    }
    state.counters["file_bytes"] = (double)png.size();
    MV1StopModelSystem();
}
BENCHMARK(CreateTexture)->Arg(1024)->Arg(1000)->Unit(benchmark::kMillisecond);

void BuildTextureImage(benchmark::State& state) {
    BenchStartModelSystem();
    const std::vector<uint8_t> png = MakePng(1024);
    for (auto _ : state) {
        BaseImage color, alpha;
        if (MV1CreateTextureColorBaseImage(&color, &alpha, png.data(), (int)png.size(), nullptr, 0, 0, 1.0f, 0) != 0) {
            state.SkipWithError("the image could not be built");
            break;
        }
        kit_release_base_image(&color);
        kit_release_base_image(&alpha);
    }
    MV1StopModelSystem();
}
BENCHMARK(BuildTextureImage)->Unit(benchmark::kMillisecond);

}  // namespace
