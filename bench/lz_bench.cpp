// Decoding speed of the model LZ blocks, next to a general-purpose fast LZ decoder (liblz4) on the
// same model-like data in the same run, so the two figures can be compared directly. The counter
// "MB/s" is decoded megabytes (10^6 bytes) per second; "ratio" is packed size / data size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "model/ModelLz.h"
#include "tools/lz/LzEncoder.h"

#if __has_include(<lz4.h>) && __has_include(<lz4hc.h>)
#include <lz4.h>
#include <lz4hc.h>
// Set only when both the fast and the high-compression lz4 headers can be found, so the lz4
// comparison below is compiled only then.
#define TOVALUNA_BENCH_LZ4 1
#endif

namespace {

typedef std::vector<uint8_t> Bytes;

// Appends the raw bytes of any value in the machine's own byte order, so the floats and integers
// below are laid out just as they sit in memory.
void PutBytes(Bytes& out, const void* p, size_t n) {
    const uint8_t* b = (const uint8_t*)p;
    out.insert(out.end(), b, b + n);
}

// About 4 MB laid out like a model body: several meshes of skinned vertices (position, normal,
// uv, four weights and bone indices), their 16-bit triangle indices, animation keys (slowly
// changing quaternions and translations), bone matrices and names.
const Bytes& ModelLikeData() {
    // Static and filled by the first caller; every later call and every benchmark gets the same
    // buffer back, so building it is never timed.
    static Bytes data;
    if (!data.empty()) return data;
    for (int mesh = 0; mesh < 6; ++mesh) {
        // Worked size: mesh 0 has 61 rings of 97 points, 5,917 vertices, each 32 bytes of floats
        // plus 16 of weights plus 4 of bone indices.
        const int rings = 60 + mesh * 8, segments = 96;
        for (int r = 0; r <= rings; ++r) {
            for (int s = 0; s <= segments; ++s) {
                const float theta = 3.14159265f * r / rings, phi = 6.2831853f * s / segments;
                const float radius = 0.3f + 0.1f * mesh + 0.02f * std::sin(7 * phi) * std::sin(4 * theta);
                const float n[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
                const float v[8] = {radius * n[0], radius * n[1] + mesh, radius * n[2], n[0], n[1], n[2],
                                    (float)s / segments, (float)r / rings};
                PutBytes(data, v, sizeof v);
                const float w = (float)r / rings;
                const float weights[4] = {1.0f - w, w, 0.0f, 0.0f};
                // r * 3 / rings runs 0 to 3, so each vertex names two neighbouring bones in its
                // mesh's group of four; mesh 5 uses 20 to 24, well inside a byte.
                const uint8_t bones[4] = {(uint8_t)(mesh * 4 + r * 3 / rings), (uint8_t)(mesh * 4 + r * 3 / rings + 1), 0, 0};
                PutBytes(data, weights, sizeof weights);
                PutBytes(data, bones, sizeof bones);
            }
        }
        for (int r = 0; r < rings; ++r) {
            for (int s = 0; s < segments; ++s) {
                // a is the grid point at ring r, column s, and b the same column one ring on; for
                // the largest mesh (100 rings), b + 1 peaks at 9,797, which fits 16 bits.
                const uint16_t a = (uint16_t)(r * (segments + 1) + s), b = (uint16_t)(a + segments + 1);
                // Two triangles per grid quad, sharing the a+1 to b edge.
                const uint16_t tri[6] = {a, b, (uint16_t)(a + 1), (uint16_t)(a + 1), b, (uint16_t)(b + 1)};
                PutBytes(data, tri, sizeof tri);
            }
        }
    }
    for (int bone = 0; bone < 40; ++bone) {
        for (int key = 0; key < 600; ++key) {
            // At 30 keys per second the 600 keys cover 20 seconds; the quaternion is a rotation of
            // angle a about X, and bone % 5 gives five different speeds.
            const float t = key / 30.0f, a = 0.3f * std::sin(t * (1 + bone % 5) * 0.7f);
            const float q[4] = {std::sin(a / 2), 0.0f, 0.0f, std::cos(a / 2)};
            const float p[3] = {0.0f, 0.1f * bone, 0.01f * std::sin(t)};
            PutBytes(data, q, sizeof q);
            PutBytes(data, p, sizeof p);
        }
        // A 3x3 identity followed by a translation of -0.1 per bone along Y.
        const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.0f, -0.1f * bone, 0.0f};
        PutBytes(data, m, sizeof m);
    }
    // 400 names that alternate between two suffixes, giving the repeated text a real model's name
    // table has.
    for (int i = 0; i < 400; ++i) {
        const std::string name = "Character_Frame_" + std::to_string(i) + (i % 2 ? "_Left" : "_Right");
        data.insert(data.end(), name.begin(), name.end() + 1);
    }
    return data;
}

// The "MB/s" counter is marked iteration-invariant rate, so the per-iteration value decodedSize /
// 1e6 is multiplied by the iteration count and divided by the time; a ratio below 1 means the
// packed form is smaller.
void SetCounters(benchmark::State& state, size_t decodedSize, size_t packedSize) {
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)decodedSize);
    state.counters["MB/s"] = benchmark::Counter(decodedSize / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ratio"] = (double)packedSize / decodedSize;
}

// range(0) is the encoder level, so one decode speed is reported per level at which the block was
// packed.
void BM_MV1DecodeLzBlock(benchmark::State& state) {
    const Bytes& data = ModelLikeData();
    const Bytes block = LzEncodeBlock(data.data(), data.size(), (int)state.range(0));
    Bytes out(data.size());
    for (auto _ : state) {
        // ClobberMemory makes the writes into out count as used, so the decode cannot be dropped.
        benchmark::DoNotOptimize(MV1DecodeLzBlock(block.data(), out.data()));
        benchmark::ClobberMemory();
    }
    // Checked once after the loop; out holds the last iteration's result.
    if (out != data) state.SkipWithError("decoded data differs");
    SetCounters(state, data.size(), block.size());
}
BENCHMARK(BM_MV1DecodeLzBlock)->Arg(LZ_LEVEL_FASTEST)->Arg(LZ_LEVEL_DEFAULT)->Arg(LZ_LEVEL_BEST);

// Same data at the default level, through the decoder that is also given the input and output
// sizes, to show what those limits cost.
void BM_MV1DecodeLzBlockBounded(benchmark::State& state) {
    const Bytes& data = ModelLikeData();
    const Bytes block = LzEncodeBlock(data.data(), data.size(), LZ_LEVEL_DEFAULT);
    Bytes out(data.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(MV1DecodeLzBlockBounded(block.data(), block.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    if (out != data) state.SkipWithError("decoded data differs");
    SetCounters(state, data.size(), block.size());
}
BENCHMARK(BM_MV1DecodeLzBlockBounded);

// Each iteration packs afresh; the ratio comes from the last block made.
void BM_LzEncodeBlock(benchmark::State& state) {
    const Bytes& data = ModelLikeData();
    size_t packed = 0;
    for (auto _ : state) {
        const Bytes block = LzEncodeBlock(data.data(), data.size(), (int)state.range(0));
        packed = block.size();
        benchmark::DoNotOptimize(block.data());
    }
    SetCounters(state, data.size(), packed);
}
BENCHMARK(BM_LzEncodeBlock)->Arg(LZ_LEVEL_FASTEST)->Arg(LZ_LEVEL_DEFAULT)->Unit(benchmark::kMillisecond);

#ifdef TOVALUNA_BENCH_LZ4
// arg 0: the fast packer; otherwise the high-compression packer at that level.
void BM_Lz4DecompressSafe(benchmark::State& state) {
    const Bytes& data = ModelLikeData();
    // Sized by LZ4_compressBound, the worst case, so the packer cannot run out of room.
    Bytes packed(LZ4_compressBound((int)data.size()));
    const int level = (int)state.range(0);
    const int packedSize =
        level == 0 ? LZ4_compress_default((const char*)data.data(), (char*)packed.data(), (int)data.size(), (int)packed.size())
                   : LZ4_compress_HC((const char*)data.data(), (char*)packed.data(), (int)data.size(), (int)packed.size(), level);
    Bytes out(data.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            LZ4_decompress_safe((const char*)packed.data(), (char*)out.data(), packedSize, (int)out.size()));
        benchmark::ClobberMemory();
    }
    if (out != data) state.SkipWithError("decoded data differs");
    SetCounters(state, data.size(), (size_t)packedSize);
}
BENCHMARK(BM_Lz4DecompressSafe)->Arg(0)->Arg(9);
#endif

}  // namespace
