// Processor skinning of free-bone-count vertices against the same vertices computed here from the
// bone matrices, pair by pair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "model/ModelCore.h"
#include "model/ModelCpuSkin.h"

namespace {

// A slot whose float matrix moves a point by (x, y, z) without turning it: each row gives one
// output coordinate and the fourth column is the move, so bone 0 below takes (1, 1, 1) to (3, 1,
// 1).
MV1MatrixSlot Translation(float x, float y, float z) {
    MV1MatrixSlot s = {};
    s.f = MV1Matrix3x4F{{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}}};
    return s;
}

// A quarter turn about Z, scaled by 2, moved by (1, 2, 3).
MV1MatrixSlot TurnScaleMove() {
    MV1MatrixSlot s = {};
    // Row by row this gives x' = 1 - 2y, y' = 2 + 2x and z' = 3 + 2z. So (1, 0, 0) lands at (1, 4,
    // 3), and a normal (1, 0, 0) becomes (0, 2, 0) and is not renormalized.
    s.f = MV1Matrix3x4F{{{0, -2, 0, 1}, {2, 0, 0, 2}, {0, 0, 2, 3}}};
    return s;
}

// One bone-weight pair as a record stores it: a four-byte bone index followed by a four-byte float
// weight.
struct Pair {
    int bone;
    float weight;
};

struct Vertex {
    float position[3];
    float normal[3];
    std::vector<Pair> pairs;  // at most kPairs; a shorter list is not ended unless it says -1
};

// A record is 64 bytes: the position at offset 0, the normal at 16, and kPairs eight-byte pairs
// from offset 32. The four-byte gaps at 12 and 28 stay zero.
const int kPairs = 4, kSize = 32 + 8 * kPairs;

std::vector<unsigned char> Records(const std::vector<Vertex>& vertices) {
    std::vector<unsigned char> bytes(vertices.size() * kSize, 0);
    for (size_t v = 0; v < vertices.size(); ++v) {
        unsigned char* r = &bytes[v * kSize];
        std::memcpy(r, vertices[v].position, 12);
        std::memcpy(r + 16, vertices[v].normal, 12);
        for (int k = 0; k < kPairs; ++k) {
            // Slots past a vertex's own pairs get bone -1 and weight 0, which ends its pairs for
            // the skinning.
            const Pair p = k < (int)vertices[v].pairs.size() ? vertices[v].pairs[(size_t)k] : Pair{-1, 0.0f};
            std::memcpy(r + 32 + 8 * k, &p.bone, 4);
            std::memcpy(r + 36 + 8 * k, &p.weight, 4);
        }
    }
    return bytes;
}

// The pose a case expects for its vertex, compared to within 1e-5.
struct Expected {
    float position[3];
    float normal[3];
};

TEST(CpuSkin, FreeBoneVerticesFollowTheirPairs) {
    const MV1MatrixSlot bones[3] = {Translation(2, 0, 0), Translation(4, 0, 0), TurnScaleMove()};
    const MV1MatrixSlot frame = Translation(0, 10, 0);
    const MV1MatrixSlot* table[3] = {&bones[0], &bones[1], &bones[2]};
    struct Case {
        const char* what;
        Vertex in;
        Expected out;
    };
    // The weights are used as stored and never normalized, so 0.8 times (3, 1, 1) gives (2.4, 0.8,
    // 0.8). In the four-pair case the bones place (0, 0, 0) at (2, 0, 0), (4, 0, 0), (1, 2, 3) and
    // (2, 0, 0), whose quarter-weighted sum is (2.25, 0.5, 0.75). A first pair whose bone is -1 or
    // outside the three-entry table takes the frame's matrix alone, whatever its weight.
    const Case cases[] = {
        {"one bone of weight 1", {{1, 1, 1}, {0, 0, 1}, {{0, 1.0f}}}, {{3, 1, 1}, {0, 0, 1}}},
        {"two halves blend the translations", {{1, 1, 1}, {0, 1, 0}, {{0, 0.5f}, {1, 0.5f}}}, {{4, 1, 1}, {0, 1, 0}}},
        {"turn, scale and move; the normal keeps the scale", {{1, 0, 0}, {1, 0, 0}, {{2, 1.0f}}}, {{1, 4, 3}, {0, 2, 0}}},
        {"a single weight of 0.8 is used as stored", {{1, 1, 1}, {0, 0, 1}, {{0, 0.8f}}}, {{2.4f, 0.8f, 0.8f}, {0, 0, 0.8f}}},
        {"bone -1 ends the pairs", {{0, 0, 0}, {0, 0, 1}, {{0, 0.5f}, {-1, 0.5f}, {1, 0.5f}}}, {{1, 0, 0}, {0, 0, 0.5f}}},
        {"a pair of weight 0 is skipped, not an end", {{0, 0, 0}, {0, 0, 1}, {{0, 0.5f}, {2, 0.0f}, {1, 0.5f}}}, {{3, 0, 0}, {0, 0, 1}}},
        {"a first bone of -1 follows the frame", {{1, 1, 1}, {0, 0, 1}, {{-1, 1.0f}}}, {{1, 11, 1}, {0, 0, 1}}},
        // What the reader stores for a position without weights.
        {"bone -1 with weight 0 takes the frame unweighted", {{1, 1, 1}, {0, 0, 1}, {{-1, 0.0f}}}, {{1, 11, 1}, {0, 0, 1}}},
        {"a first pair without a bone takes the frame alone", {{1, 1, 1}, {0, 0, 1}, {{7, 0.5f}, {0, 0.5f}}}, {{1, 11, 1}, {0, 0, 1}}},
        {"a bone past the table follows the frame", {{1, 1, 1}, {0, 0, 1}, {{7, 1.0f}}}, {{1, 11, 1}, {0, 0, 1}}},
        {"four pairs", {{0, 0, 0}, {1, 0, 0}, {{0, 0.25f}, {1, 0.25f}, {2, 0.25f}, {0, 0.25f}}}, {{2.25f, 0.5f, 0.75f}, {0.75f, 0.5f, 0}}},
    };
    std::vector<Vertex> vertices;
    for (const Case& c : cases) vertices.push_back(c.in);
    const std::vector<unsigned char> records = Records(vertices);
    // The skinning runs twice over the same records: once with the float slots, and once with
    // double copies of the same matrices. Both runs must give the same results. The second
    // argument tells it which form the slots hold.
    for (int precision = 0; precision < 2; ++precision) {
        // The double form of the same matrices.
        MV1MatrixSlot doubles[4];
        const MV1MatrixSlot* dtable[3] = {&doubles[0], &doubles[1], &doubles[2]};
        // The fourth double slot is the frame's copy, handed over as noBone.
        for (int b = 0; b < 4; ++b) {
            const MV1MatrixSlot& src = b < 3 ? bones[b] : frame;
            MV1Matrix3x4D d;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) d.m[r][c] = src.f.m[r][c];
            doubles[b].d = d;
        }
        SCOPED_TRACE(precision ? "double matrices" : "float matrices");
        // Eight floats (32 bytes) per output vertex, all set to -99 first, so any float the
        // skinning must leave alone still reads -99 afterwards.
        std::vector<float> out(vertices.size() * 8, -99.0f);
        // Zero-initialized, so the morphed-position array stays null and the positions come from
        // the records.
        MV1FreeSkinJob job = {};
        job.vertices = records.data();
        job.vertexSize = kSize;
        job.vertexCount = (int)vertices.size();
        job.maxPairs = kPairs;
        job.bones = precision ? dtable : table;
        job.boneCount = 3;
        job.noBone = precision ? &doubles[3] : &frame;
        job.out = reinterpret_cast<unsigned char*>(out.data());
        job.outStride = 32;
        MV1SkinFreeBoneVertices(&job, precision);
        for (size_t v = 0; v < vertices.size(); ++v) {
            SCOPED_TRACE(cases[v].what);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(cases[v].out.position[i], out[v * 8 + i], 1e-5f) << "position " << i;
                EXPECT_NEAR(cases[v].out.normal[i], out[v * 8 + 3 + i], 1e-5f) << "normal " << i;
            }
            EXPECT_EQ(-99.0f, out[v * 8 + 6]) << "only positions and normals are written";
        }
    }
}

// Morphed positions replace the vertices' own; normals still come from the vertices.
TEST(CpuSkin, PositionArrayReplacesTheVertexPositions) {
    const MV1MatrixSlot bone = Translation(1, 0, 0), frame = Translation(0, 0, 0);
    const MV1MatrixSlot* table[1] = {&bone};
    // Two records at positions (5, 5, 5) and (6, 6, 6). The morphed array's (0, 0, 0) and (2, 2,
    // 2) are used in their place.
    const std::vector<unsigned char> records = Records({{{5, 5, 5}, {0, 1, 0}, {{0, 1.0f}}}, {{6, 6, 6}, {1, 0, 0}, {{0, 0.5f}}}});
    const float morphed[6] = {0, 0, 0, 2, 2, 2};
    float out[12] = {};
    // The fields in order: records, record size, vertex count, pairs per record, morphed positions
    // with their 12-byte stride, bone table, bone count, frame matrix, and the output with its
    // 24-byte stride (six floats, no gap).
    MV1FreeSkinJob job = {records.data(), kSize, 2, kPairs, morphed, 12, table, 1, &frame,
                          reinterpret_cast<unsigned char*>(out), 24};
    MV1SkinFreeBoneVertices(&job, 0);
    // The second vertex sits at the morphed (2, 2, 2) with a single weight of 0.5, so it lands at
    // 0.5 × (3, 2, 2) = (1.5, 1, 1), and its normal shrinks to (0.5, 0, 0).
    const float expected[12] = {1, 0, 0, 0, 1, 0, 1.5f, 1, 1, 0.5f, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(expected[i], out[i]) << i;
}

// A list that claims more pairs than its vertex size holds reads only the pairs that fit; a record
// with room for none is posed by the frame. Each record is a heap block of exactly its size, so a
// read past it shows under the address sanitizer.
TEST(CpuSkin, PairsNeverReadPastTheRecord) {
    const MV1MatrixSlot bone = Translation(1, 0, 0), frame = Translation(0, 3, 0);
    const MV1MatrixSlot* table[1] = {&bone};
    struct Case {
        int size;
        float x, y;  // where (0, 0, 0) lands
    } const cases[] = {{32 + 8, 0.5f, 0.0f}, {32, 0.0f, 3.0f}};
    const std::vector<unsigned char> pairs = Records({{{0, 0, 0}, {0, 0, 1}, {{0, 0.5f}, {0, 0.25f}}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Only the first size bytes of the full 64-byte record are copied, so there is no slack
        // after the block for an over-read to land in.
        std::unique_ptr<unsigned char[]> record(new unsigned char[(size_t)c.size]);
        std::memcpy(record.get(), pairs.data(), (size_t)c.size);
        float out[6] = {};
        // The job claims 54 pairs per record, far more than either size holds.
        MV1FreeSkinJob job = {record.get(), c.size, 1, 54, nullptr, 0, table, 1, &frame, reinterpret_cast<unsigned char*>(out), 24};
        MV1SkinFreeBoneVertices(&job, 0);
        EXPECT_FLOAT_EQ(c.x, out[0]);
        EXPECT_FLOAT_EQ(c.y, out[1]);
    }
}

}  // namespace
