// Fuzz target: the bounded LZ block decoder on arbitrary input. A block it accepts must decode the
// same with the trusted entry point, and its output must survive a pack/decode round trip. The
// input itself is also packed and decoded back, which exercises the packer on arbitrary data.
// fuzz-sources: model/ModelLz.cpp tools/lz/LzEncoder.cpp
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/ModelLz.h"
#include "tools/lz/LzEncoder.h"

namespace {

// Outputs larger than this are only checked for refusal through a small buffer, and outputs larger
// than kMaxRepack are not packed again (keeps the executions fast).
constexpr size_t kMaxOutput = 1 << 18;
constexpr size_t kMaxRepack = 1 << 16;

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "lz_fuzz: %s\n", what);
        abort();
    }
}

void RoundTrip(const uint8_t* data, size_t size, int level) {
    const std::vector<uint8_t> block = LzEncodeBlock(data, size, level);
    Check(block.size() >= MV1_LZ_HEADER_SIZE, "packer gave no block");
    std::vector<uint8_t> back(size + 1);
    Check(MV1DecodeLzBlockBounded(block.data(), block.size(), back.data(), size) == (int)size, "packed block refused");
    Check(size == 0 || memcmp(back.data(), data, size) == 0, "round trip changed the data");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int decodedSize = MV1ReadLzDecodedSize(data, size);
    if (decodedSize >= 0) {
        const size_t capacity = (size_t)decodedSize <= kMaxOutput ? (size_t)decodedSize : 64;
        std::vector<uint8_t> out(capacity);
        const int result = MV1DecodeLzBlockBounded(data, size, out.data(), capacity);
        Check(result == -1 || result == decodedSize, "bounded decoder returned a wrong size");
        if (result >= 0) {
            std::vector<uint8_t> trusted(capacity);
            Check(MV1DecodeLzBlock(data, trusted.data()) == result, "trusted decoder disagrees on size");
            Check(trusted == out, "trusted decoder disagrees on bytes");
            if (out.size() <= kMaxRepack) RoundTrip(out.data(), out.size(), size % 2 ? LZ_LEVEL_DEFAULT : LZ_LEVEL_FASTEST);
        }
    }
    RoundTrip(data, size, LZ_LEVEL_FASTEST);
    return 0;
}

#ifdef FUZZ_MAKE_SEEDS
// Seeds: packed blocks of model-like, textual, repetitive and random data at several levels.
extern "C" int FuzzMakeSeeds(const char* folder) {
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<uint8_t> floats;
    for (int i = 0; i < 64; ++i) {
        const float v[4] = {(float)(i % 5) * 0.25f, (float)(i / 5) * 0.5f, 1.0f, (float)i / 64.0f};
        floats.insert(floats.end(), (const uint8_t*)v, (const uint8_t*)v + sizeof v);
    }
    inputs.push_back(floats);
    std::string text;
    for (int i = 0; i < 20; ++i) text += "Frame_" + std::to_string(i % 7) + " Mesh_" + std::to_string(i % 3) + ";";
    inputs.emplace_back(text.begin(), text.end());
    inputs.push_back(std::vector<uint8_t>(1000, 0x00));
    std::vector<uint8_t> periods;
    for (int p = 1; p < 12; ++p)
        for (int i = 0; i < 24; ++i) periods.push_back((uint8_t)(0xF0 + i % p));
    inputs.push_back(periods);
    std::vector<uint8_t> noise(300);
    uint32_t x = 12345;
    for (auto& b : noise) b = (uint8_t)((x = x * 1103515245u + 12345u) >> 16);
    inputs.push_back(noise);
    std::vector<uint8_t> farRepeat(noise);  // distances beyond one byte
    farRepeat.insert(farRepeat.end(), floats.begin(), floats.end());
    farRepeat.insert(farRepeat.end(), noise.begin(), noise.end());
    inputs.push_back(farRepeat);
    inputs.push_back({});

    int count = 0;
    for (const auto& input : inputs) {
        for (int level : {LZ_LEVEL_FASTEST, LZ_LEVEL_DEFAULT}) {
            const std::vector<uint8_t> block = LzEncodeBlock(input.data(), input.size(), level);
            const std::string path = std::string(folder) + "/seed_" + std::to_string(count++);
            FILE* f = fopen(path.c_str(), "wb");
            if (f == nullptr) return 1;
            fwrite(block.data(), 1, block.size(), f);
            fclose(f);
        }
    }
    return 0;
}
#endif
