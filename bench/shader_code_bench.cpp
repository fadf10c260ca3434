// The model shader code set-up per back-end: the once-only text unpack of a stored package, the
// set-up that follows every graphics start (the index, and on Direct3D 11 every program), and on
// Direct3D 9 the lookups that unpack a block of programs the first time a draw asks for one.
// Counters give the package's sizes and the bytes the set-up holds afterwards.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "model/ModelLz.h"
#include "model/draw/ModelShaderCode.h"
#include "model/draw/ModelShaderReach.h"
#include "platform/core/kit_memory.h"
#include "platform/core/kit_text.h"

namespace {

struct Backend {
    int (*setup)(void);
    void (*release)(void);
    char* stored;
    const MV1ShaderPackage* package;
};

const Backend kBackends[] = {
    {MV1_D3D9_SetupShaderCode, MV1_D3D9_ReleaseShaderCode, MV1_D3D9_ShaderPackage, &MV1_D3D9_ShaderPackageIndex},
    {MV1_D3D11_SetupShaderCode, MV1_D3D11_ReleaseShaderCode, MV1_D3D11_ShaderPackage, &MV1_D3D11_ShaderPackageIndex},
};

uint32_t HeaderWord(const char* block, size_t at) {
    uint32_t w;
    memcpy(&w, block + at, 4);
    return w;
}

// Encoded bytes of the run of LZ blocks a stored package holds after its text unpack.
size_t LzBytes(const Backend& b) {
    const MV1ShaderPackage& p = *b.package;
    size_t total = HeaderWord(b.stored, 4);
    for (int k = 0; k < p.blockCount; ++k) total += p.blockLzSize[k];
    return total;
}

void SizeCounters(benchmark::State& state, const Backend& b, size_t heldBytes) {
    const size_t lz = LzBytes(b);
    state.counters["index_bytes"] = double(HeaderWord(b.stored, 0));
    state.counters["lz_bytes"] = double(lz);
    state.counters["text_bytes"] = double(kit_packed_text_size(lz));
    state.counters["programs"] = double(b.package->programCount);
    state.counters["blocks"] = double(b.package->blockCount);
    state.counters["held_bytes"] = double(heldBytes);
}

// Every set-up after a graphics start.
void BM_SetUpAfterGraphicsStart(benchmark::State& state, int backend) {
    const Backend& b = kBackends[backend];
    b.release();
    const size_t before = kit_memory_live_bytes();
    if (b.setup() != 1) {
        state.SkipWithError("set-up failed");
        return;
    }
    const size_t held = kit_memory_live_bytes() - before;
    for (auto _ : state) {
        b.release();
        benchmark::DoNotOptimize(b.setup());
    }
    SizeCounters(state, b, held);
    b.release();
}
BENCHMARK_CAPTURE(BM_SetUpAfterGraphicsStart, d3d9, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetUpAfterGraphicsStart, d3d11, 1)->Unit(benchmark::kMillisecond);

// A Direct3D 9 set-up followed by `lookUp` each iteration; the counters give what the kit
// allocator holds after the lookups (the index and the blocks they unpacked).
template <typename LookUp>
void Direct3D9SetUpThenLookUp(benchmark::State& state, LookUp lookUp) {
    const Backend& b = kBackends[0];
    b.release();
    const size_t before = kit_memory_live_bytes();
    size_t held = 0;
    for (auto _ : state) {
        if (b.setup() != 1) {
            state.SkipWithError("set-up failed");
            return;
        }
        lookUp();
        held = kit_memory_live_bytes() - before;
        b.release();
    }
    b.setup();
    SizeCounters(state, b, held);
    b.release();
}

// Direct3D 9 set-up and then the code of the slots the mascot draws with (one directional light,
// no fog or shadows, shader model 3.0: toon and normal materials, skinned and not, with outlines):
// what a graphics start costs before the first frame, and what it holds after it.
void BM_Direct3D9SetUpAndMascotLookups(benchmark::State& state) {
    struct Slot {
        int table, index;
    };
    const Slot slots[] = {
        {MV1_D3D9_VS_VERTEX_LIGHT, 1940}, {MV1_D3D9_VS_VERTEX_LIGHT, 1941}, {MV1_D3D9_VS_VERTEX_LIGHT, 2261},
        {MV1_D3D9_VS_VERTEX_LIGHT, 2581}, {MV1_D3D9_PS_VERTEX_LIGHT_TOON, 4089}, {MV1_D3D9_PS_VERTEX_LIGHT_TOON, 3848},
        {MV1_D3D9_PS_VERTEX_LIGHT_TOON, 3848 + 960}, {MV1_D3D9_PS_VERTEX_LIGHT_NORMAL, 808}, {MV1_D3D9_PS_VERTEX_LIGHT_NORMAL, 809},
        {MV1_D3D9_VS_TOON_OUTLINE, 0}, {MV1_D3D9_VS_TOON_OUTLINE, 4}, {MV1_D3D9_VS_TOON_OUTLINE, 8}, {MV1_D3D9_PS_UNLIT_NORMAL, 0},
    };
    Direct3D9SetUpThenLookUp(state, [&] {
        for (const Slot& s : slots) benchmark::DoNotOptimize(MV1_D3D9_ShaderSlotCodeOf(MV1_D3D9_ShaderSlot(s.table, s.index)));
    });
}
BENCHMARK(BM_Direct3D9SetUpAndMascotLookups)->Unit(benchmark::kMillisecond);

// The worst case: set-up and the code of every slot a draw can reach (every block unpacked).
void BM_Direct3D9SetUpAndEveryReachableSlot(benchmark::State& state) {
    const std::vector<uint8_t> reach = MV1_D3D9_ReachableSlots();
    Direct3D9SetUpThenLookUp(state, [&] {
        for (int slot = 0; slot < MV1_D3D9_SHADER_SLOT_COUNT; ++slot) {
            if (reach[size_t(slot)]) benchmark::DoNotOptimize(MV1_D3D9_ShaderSlotCodeOf(slot));
        }
    });
}
BENCHMARK(BM_Direct3D9SetUpAndEveryReachableSlot)->Unit(benchmark::kMillisecond);

// The first set-up's extra step: unpacking a package's text in place (a fresh copy each time).
void BM_TextUnpackOfAPackage(benchmark::State& state, int backend) {
    const Backend& b = kBackends[backend];
    if (b.setup() != 1) {
        state.SkipWithError("set-up failed");
        return;
    }
    const size_t lzSize = LzBytes(b);
    std::vector<char> text(kit_packed_text_size(lzSize) + 1);
    kit_pack_text_blob(b.stored, lzSize, text.data());
    std::vector<char> work(text.size());
    for (auto _ : state) {
        memcpy(work.data(), text.data(), text.size());
        benchmark::DoNotOptimize(kit_unpack_text_blob(work.data(), work.data()));
    }
    SizeCounters(state, b, 0);
    b.release();
}
BENCHMARK_CAPTURE(BM_TextUnpackOfAPackage, d3d9, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextUnpackOfAPackage, d3d11, 1)->Unit(benchmark::kMillisecond);

}  // namespace
