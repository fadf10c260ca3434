// The LZ packer against the decoder: every kind of data comes back unchanged at every level, both
// decoders agree, and the packer actually finds the matches a model body offers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/ModelLz.h"
#include "tools/lz/LzEncoder.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = (uint8_t)rng();
    return b;
}

// Vertex records as a model body holds them: position, normal, uv of a bumpy sphere, followed by
// the triangle indices of its grid and a few names.
Bytes ModelLikeData(int rings, int segments) {
    Bytes out;
    auto putFloat = [&](float f) {
        uint8_t b[4];
        memcpy(b, &f, 4);
        out.insert(out.end(), b, b + 4);
    };
    for (int r = 0; r <= rings; ++r) {
        for (int s = 0; s <= segments; ++s) {
            const float theta = 3.14159265f * r / rings, phi = 6.2831853f * s / segments;
            const float radius = 1.0f + 0.05f * std::sin(5 * phi) * std::sin(3 * theta);
            const float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta), nz = std::sin(theta) * std::sin(phi);
            putFloat(radius * nx);
            putFloat(radius * ny);
            putFloat(radius * nz);
            putFloat(nx);
            putFloat(ny);
            putFloat(nz);
            putFloat((float)s / segments);
            putFloat((float)r / rings);
        }
    }
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const uint16_t a = (uint16_t)(r * (segments + 1) + s), b = (uint16_t)(a + segments + 1);
            const uint16_t tri[6] = {a, b, (uint16_t)(a + 1), (uint16_t)(a + 1), b, (uint16_t)(b + 1)};
            const uint8_t* p = (const uint8_t*)tri;
            out.insert(out.end(), p, p + sizeof tri);
        }
    }
    for (int i = 0; i < 200; ++i) {
        const std::string name = "Frame_Bone_" + std::to_string(i) + (i % 3 ? "_L" : "_R");
        out.insert(out.end(), name.begin(), name.end() + 1);
    }
    return out;
}

// Decodes with both entry points and checks they agree; returns the bounded result.
Bytes DecodeBoth(const Bytes& block) {
    const int size = MV1ReadLzDecodedSize(block.data(), block.size());
    EXPECT_GE(size, 0);
    if (size < 0) return {};
    Bytes bounded(size), trusted(size);
    EXPECT_EQ(MV1DecodeLzBlockBounded(block.data(), block.size(), bounded.data(), bounded.size()), size);
    EXPECT_EQ(MV1DecodeLzBlock(block.data(), nullptr), size);
    EXPECT_EQ(MV1DecodeLzBlock(block.data(), trusted.data()), size);
    EXPECT_EQ(bounded, trusted);
    return bounded;
}

struct DataCase {
    const char* name;
    Bytes data;
    double maxRatio;  // encoded size / data size at the default level, at most
};

std::vector<DataCase> DataCases() {
    Bytes repetitive;
    const std::string phrase = "the quick brown fox jumps over the lazy dog; ";
    while (repetitive.size() < 200000) repetitive.insert(repetitive.end(), phrase.begin(), phrase.end());
    Bytes allBytes;  // every byte value equally often, so the escape code occurs in the data
    for (int i = 0; i < 64 * 256; ++i) allBytes.push_back((uint8_t)(i * 97 + i / 256));
    Bytes farRepeat = RandomBytes(300000, 7);  // second half repeats the first: three distance bytes
    farRepeat.insert(farRepeat.end(), farRepeat.begin(), farRepeat.end());
    Bytes shortPeriods;  // runs with periods 1 to 9 (overlapping matches)
    for (int period = 1; period <= 9; ++period)
        for (int i = 0; i < 1000; ++i) shortPeriods.push_back((uint8_t)('a' + i % period));
    return {
        {"empty", {}, 10.0},
        {"one byte", {0x42}, 10.0},
        {"four bytes", {1, 2, 3, 4}, 3.5},
        {"random", RandomBytes(100000, 1), 1.01},
        {"all one byte", Bytes(1000000, 0x5A), 0.001},
        {"repetitive text", repetitive, 0.01},
        {"every byte value", allBytes, 1.1},
        {"far repeat", farRepeat, 0.51},
        {"short periods", shortPeriods, 0.05},
        {"model-like", ModelLikeData(96, 128), 0.8},
    };
}

TEST(LzRoundTrip, EveryKindOfDataAtEveryLevel) {
    for (const DataCase& c : DataCases()) {
        SCOPED_TRACE(c.name);
        for (int level : {0, 1, 4, 6, 9, 12}) {
            const Bytes block = LzEncodeBlock(c.data.data(), c.data.size(), level);
            ASSERT_GE(block.size(), (size_t)MV1_LZ_HEADER_SIZE) << level;
            EXPECT_EQ(DecodeBoth(block), c.data) << level;
            if (level == LZ_LEVEL_DEFAULT && !c.data.empty()) {
                EXPECT_LE((double)block.size() / c.data.size(), c.maxRatio) << block.size();
            }
        }
    }
}

// Matches of every length around the token boundaries: 35/36 (the length extension starts) and
// 8195/8196 (the longest match).
TEST(LzRoundTrip, MatchLengthBoundaries) {
    const Bytes base = RandomBytes(20000, 3);
    Bytes data = base;
    std::vector<size_t> lengths;
    for (size_t n = 4; n <= 80; ++n) lengths.push_back(n);
    for (size_t n : {255u, 256u, 8190u, 8194u, 8195u, 8196u, 8199u, 16390u, 16391u}) lengths.push_back(n);
    const Bytes separators = RandomBytes(lengths.size(), 4);
    for (size_t i = 0; i < lengths.size(); ++i) {
        data.insert(data.end(), base.begin(), base.begin() + lengths[i]);
        data.push_back(separators[i]);
    }
    for (int level : {LZ_LEVEL_FASTEST, LZ_LEVEL_BEST}) {
        const Bytes block = LzEncodeBlock(data.data(), data.size(), level);
        EXPECT_EQ(DecodeBoth(block), data) << level;
        EXPECT_LT(block.size(), base.size() + 2000) << level;
    }
}

// A repeat farther back than three distance bytes reach must be sent as literals.
TEST(LzRoundTrip, RepeatBeyondTheLongestDistance) {
    const Bytes random = RandomBytes(20000, 5);
    Bytes data = random;
    data.resize((size_t)MV1_LZ_MAX_DISTANCE + 5000, 0);
    data.insert(data.end(), random.begin(), random.end());
    const Bytes block = LzEncodeBlock(data.data(), data.size(), LZ_LEVEL_FASTEST);
    EXPECT_EQ(DecodeBoth(block), data);
    EXPECT_GT(block.size(), 2 * random.size());
}

TEST(LzRoundTrip, HeaderAndEscapeChoice) {
    // Every byte but 0x37 occurs, so 0x37 must be the escape code and no literal needs escaping.
    Bytes data;
    for (int i = 0; i < 5000; ++i) {
        const uint8_t v = (uint8_t)((i * 131) >> 3);
        data.push_back(v == 0x37 ? 0x38 : v);
    }
    const Bytes block = LzEncodeBlock(data.data(), data.size());
    ASSERT_GE(block.size(), 9u);
    uint32_t decoded, encoded;
    memcpy(&decoded, block.data(), 4);
    memcpy(&encoded, block.data() + 4, 4);
    EXPECT_EQ(decoded, data.size());
    EXPECT_EQ(encoded, block.size());
    EXPECT_EQ(block[8], 0x37);

    const Bytes empty = LzEncodeBlock(nullptr, 0);
    ASSERT_EQ(empty.size(), 9u);
    EXPECT_EQ(MV1DecodeLzBlock(empty.data(), nullptr), 0);
}

TEST(LzRoundTrip, HigherLevelsPackModelsNoWorse) {
    const Bytes model = ModelLikeData(96, 128);
    const size_t fastest = LzEncodeBlock(model.data(), model.size(), LZ_LEVEL_FASTEST).size();
    const size_t normal = LzEncodeBlock(model.data(), model.size(), LZ_LEVEL_DEFAULT).size();
    const size_t best = LzEncodeBlock(model.data(), model.size(), LZ_LEVEL_BEST).size();
    EXPECT_LE(normal, fastest);
    EXPECT_LE(best, normal);
}

// A block decodes the same into a buffer larger than needed, and a copy of the stream cut short by
// one byte (header adjusted) is refused rather than read past.
TEST(LzRoundTrip, PackedBlocksCutShortAreRefused) {
    const Bytes data = ModelLikeData(24, 32);
    const Bytes block = LzEncodeBlock(data.data(), data.size());
    Bytes out(data.size() + 64);
    EXPECT_EQ(MV1DecodeLzBlockBounded(block.data(), block.size(), out.data(), out.size()), (int)data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    for (size_t cut : {block.size() - 1, block.size() - 2, block.size() / 2, (size_t)10}) {
        Bytes shortBlock(block.begin(), block.begin() + cut);
        const uint32_t encoded = (uint32_t)cut;
        memcpy(shortBlock.data() + 4, &encoded, 4);
        EXPECT_EQ(MV1DecodeLzBlockBounded(shortBlock.data(), shortBlock.size(), out.data(), out.size()), -1) << cut;
    }
}

}  // namespace
