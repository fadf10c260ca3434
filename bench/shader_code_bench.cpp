// The model shader code set-up per back-end: the once-only text unpack of a stored package, and
// the set-up that follows every graphics start (LZ decode into one buffer, the size-table walk,
// and on Direct3D 9 the light-combination tables). Counters give the package's sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "model/ModelLz.h"
#include "model/draw/ModelShaderCode.h"
#include "platform/core/kit_text.h"

namespace {

struct Backend {
    int (*setup)(void);
    void (*release)(void);
    char* stored;
};

const Backend kBackends[] = {
    {MV1_D3D9_SetupShaderCode, MV1_D3D9_ReleaseShaderCode, MV1_D3D9_ShaderPackage},
    {MV1_D3D11_SetupShaderCode, MV1_D3D11_ReleaseShaderCode, MV1_D3D11_ShaderPackage},
};

uint32_t HeaderWord(const char* block, int at) {
    uint32_t w;
    memcpy(&w, block + at, 4);
    return w;
}

void SizeCounters(benchmark::State& state, const Backend& b) {
    // After the first set-up the stored package is its LZ block.
    state.counters["image_bytes"] = double(HeaderWord(b.stored, 0));
    state.counters["lz_bytes"] = double(HeaderWord(b.stored, 4));
    state.counters["text_bytes"] = double(kit_packed_text_size(HeaderWord(b.stored, 4)));
}

// Every set-up after a graphics start: decode, walk, tables.
void BM_SetUpAfterGraphicsStart(benchmark::State& state, int backend) {
    const Backend& b = kBackends[backend];
    if (b.setup() != 1) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        b.release();
        benchmark::DoNotOptimize(b.setup());
    }
    SizeCounters(state, b);
    b.release();
}
BENCHMARK_CAPTURE(BM_SetUpAfterGraphicsStart, d3d9, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetUpAfterGraphicsStart, d3d11, 1)->Unit(benchmark::kMillisecond);

// The first set-up's extra step: unpacking a package's text in place (a fresh copy each time).
void BM_TextUnpackOfAPackage(benchmark::State& state, int backend) {
    const Backend& b = kBackends[backend];
    if (b.setup() != 1) {
        state.SkipWithError("set-up failed");
        return;
    }
    const uint32_t lzSize = HeaderWord(b.stored, 4);
    std::vector<char> text(kit_packed_text_size(lzSize) + 1);
    kit_pack_text_blob(b.stored, lzSize, text.data());
    std::vector<char> work(text.size());
    for (auto _ : state) {
        memcpy(work.data(), text.data(), text.size());
        benchmark::DoNotOptimize(kit_unpack_text_blob(work.data(), work.data()));
    }
    SizeCounters(state, b);
    b.release();
}
BENCHMARK_CAPTURE(BM_TextUnpackOfAPackage, d3d9, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextUnpackOfAPackage, d3d11, 1)->Unit(benchmark::kMillisecond);

}  // namespace
