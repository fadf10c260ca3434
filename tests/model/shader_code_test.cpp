// The model shader code set-up on the real stored packages: one unpack for threads that set up
// together, a tear-down and a second set-up without a second text unpack, no set-up without a
// back-end, an allocation failure retried, slot positions across empty slots, every slot's code
// read back whole, and the Direct3D 9 light-combination numbering.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "model/draw/ModelDispatch.h"
#include "model/draw/ModelShaderCode.h"
#include "model/draw/ModelShaderSelect.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_memory.h"

namespace {

struct Backend {
    const char* name;
    int (*setup)(void);
    void (*release)(void);
    MV1ShaderCodeState* state;
    int slotCount;
};

const Backend kBackends[] = {
    {"Direct3D 9", MV1_D3D9_SetupShaderCode, MV1_D3D9_ReleaseShaderCode, &MV1_D3D9_ShaderCode, MV1_D3D9_SHADER_SLOT_COUNT},
    {"Direct3D 11", MV1_D3D11_SetupShaderCode, MV1_D3D11_ReleaseShaderCode, &MV1_D3D11_ShaderCode, MV1_D3D11_SHADER_SLOT_COUNT},
};

const uint8_t* SlotCode(const Backend& b, int slot) {
    return b.slotCount == MV1_D3D9_SHADER_SLOT_COUNT ? MV1_D3D9_ShaderSlotCode[slot] : MV1_D3D11_ShaderSlotCode[slot].code;
}

int SlotSizeFromTable(const Backend& b, int slot) {
    const uint8_t* image = static_cast<const uint8_t*>(b.state->buffer);
    return image[2 * slot] | image[2 * slot + 1] << 8;
}

uint32_t Word(const uint8_t* p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

// Every test starts and ends with both back-ends torn down, so that each counts its own blocks.
class ModelShaderPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const Backend& b : kBackends) b.release();
        baseBlocks_ = kit_memory_live_blocks();
    }
    void TearDown() override {
        for (const Backend& b : kBackends) b.release();
        kit_memory_fail_next(0);
        EXPECT_EQ(baseBlocks_, kit_memory_live_blocks());
    }
    size_t baseBlocks_ = 0;
};

TEST_F(ModelShaderPackageTest, ThreadsSettingUpTogetherUnpackOnceAndAllSeeReady) {
    for (const Backend& b : kBackends) {
        SCOPED_TRACE(b.name);
        const size_t before = kit_memory_live_blocks();
        std::atomic<int> waiting{0}, ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                waiting++;
                while (waiting.load() < 4) std::this_thread::yield();
                if (b.setup() == 1) ready++;
            });
        }
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(4, ready.load());
        EXPECT_EQ(1, b.state->ready.load());
        EXPECT_EQ(1, b.state->textUnpacked);
        EXPECT_EQ(before + 1, kit_memory_live_blocks()) << "one unpacked buffer";
    }
}

TEST_F(ModelShaderPackageTest, SetUpAgainAfterTearDownWithoutASecondTextUnpack) {
    for (const Backend& b : kBackends) {
        SCOPED_TRACE(b.name);
        ASSERT_EQ(1, b.setup());
        std::vector<ptrdiff_t> offsets;
        for (int i = 0; i < b.slotCount; ++i) {
            const uint8_t* code = SlotCode(b, i);
            offsets.push_back(code ? code - static_cast<const uint8_t*>(b.state->buffer) : -1);
        }
        b.release();
        EXPECT_EQ(0, b.state->ready.load());
        EXPECT_EQ(nullptr, b.state->buffer);
        EXPECT_EQ(1, b.state->textUnpacked) << "the text unpack happens once per run";
        // The stored package is in its LZ form now: unpacking its text again would fail the set-up.
        ASSERT_EQ(1, b.setup());
        for (int i = 0; i < b.slotCount; ++i) {
            const uint8_t* code = SlotCode(b, i);
            ASSERT_EQ(offsets[size_t(i)], code ? code - static_cast<const uint8_t*>(b.state->buffer) : -1) << "slot " << i;
        }
    }
}

TEST_F(ModelShaderPackageTest, AllocationFailureFailsTheSetUpAndTheNextCallTriesAgain) {
    for (const Backend& b : kBackends) {
        SCOPED_TRACE(b.name);
        kit_memory_fail_next(1);
        EXPECT_EQ(0, b.setup());
        EXPECT_EQ(0, b.state->ready.load());
        EXPECT_EQ(1, b.setup());
    }
}

TEST_F(ModelShaderPackageTest, WithoutABackEndNothingIsSetUp) {
    const int saved = kit_graphics_api;
    kit_graphics_api = KIT_GRAPHICS_API_NONE;
    EXPECT_EQ(0, MV1SetupShaderCode());
    kit_graphics_api = saved;
    for (const Backend& b : kBackends) EXPECT_EQ(0, b.state->ready.load()) << b.name;
}

TEST(ModelShaderSlots, EmptySlotsLeavePositionsUnchangedAndBadImagesAreRefused) {
    // Sizes 3, 0, 2, 0, 0, 1, then the code "abc" "de" "f".
    std::vector<uint8_t> image = {3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 'a', 'b', 'c', 'd', 'e', 'f'};
    const uint8_t sentinel = 0;
    std::vector<const uint8_t*> code(6, &sentinel);
    std::vector<int> size(6, -7);
    ASSERT_EQ(0, MV1CutShaderSlots(image.data(), image.size(), 6, code.data(), size.data()));
    const int expectedOffset[6] = {12, -1, 15, -1, -1, 17};
    const int expectedSize[6] = {3, -7, 2, -7, -7, 1};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        if (expectedOffset[i] < 0) {
            EXPECT_EQ(&sentinel, code[size_t(i)]) << "an empty slot's entry is left as it was";
        } else {
            EXPECT_EQ(image.data() + expectedOffset[i], code[size_t(i)]);
        }
        EXPECT_EQ(expectedSize[i], size[size_t(i)]);
    }

    struct Bad {
        const char* what;
        std::vector<uint8_t> image;
        int slots;
    } bad[] = {
        {"shorter than its size table", {3, 0, 0}, 2},
        {"sizes ask for more code than follows", {3, 0, 2, 0, 'a', 'b', 'c', 'd'}, 2},
        {"code left over after the last slot", {1, 0, 'a', 'b'}, 1},
    };
    for (const Bad& c : bad) {
        std::vector<const uint8_t*> untouched(size_t(c.slots), &sentinel);
        EXPECT_EQ(-1, MV1CutShaderSlots(c.image.data(), c.image.size(), c.slots, untouched.data(), nullptr)) << c.what;
        for (const uint8_t* p : untouched) EXPECT_EQ(&sentinel, p) << c.what;
    }
}

TEST_F(ModelShaderPackageTest, EverySlotReadsBackAsOneWholeProgram) {
    for (const Backend& b : kBackends) {
        SCOPED_TRACE(b.name);
        ASSERT_EQ(1, b.setup());
        const bool d3d9 = b.slotCount == MV1_D3D9_SHADER_SLOT_COUNT;
        const int tableCount = d3d9 ? int(MV1_D3D9_SHADER_TABLE_COUNT) : int(MV1_D3D11_SHADER_TABLE_COUNT);
        const int* tableSlots = d3d9 ? MV1_D3D9_SHADER_TABLE_SLOTS : MV1_D3D11_SHADER_TABLE_SLOTS;
        const uint8_t* at = static_cast<const uint8_t*>(b.state->buffer) + 2 * b.slotCount;
        int slot = 0, filled = 0;
        for (int t = 0; t < tableCount; ++t) {
            for (int i = 0; i < tableSlots[t]; ++i, ++slot) {
                const int size = SlotSizeFromTable(b, slot);
                const uint8_t* code = SlotCode(b, slot);
                if (size == 0) {
                    ASSERT_EQ(nullptr, code) << "table " << t + 1 << " slot " << i;
                    continue;
                }
                ASSERT_EQ(at, code) << "table " << t + 1 << " slot " << i;
                ++filled;
                if (d3d9) {
                    // A token stream of the right kind that ends exactly at the slot's end.
                    const uint32_t version = Word(code);
                    const bool vertex = t == MV1_D3D9_VS_PIXEL_LIGHT || t == MV1_D3D9_VS_TOON_OUTLINE || t == MV1_D3D9_VS_SHADOW_MAP ||
                                        t == MV1_D3D9_VS_UNLIT || t == MV1_D3D9_VS_VERTEX_LIGHT;
                    EXPECT_EQ(vertex ? 0xFFFEu : 0xFFFFu, version >> 16) << "table " << t + 1 << " slot " << i;
                    ASSERT_EQ(0, size % 4);
                    EXPECT_EQ(0x0000FFFFu, Word(code + size - 4)) << "table " << t + 1 << " slot " << i;
                } else {
                    // A container whose own size is the slot's.
                    ASSERT_GE(size, 32);
                    EXPECT_EQ(0, memcmp(code, "DXBC", 4)) << "table " << t + 1 << " slot " << i;
                    EXPECT_EQ(uint32_t(size), Word(code + 24)) << "table " << t + 1 << " slot " << i;
                    EXPECT_EQ(MV1_D3D11_ShaderSlotCode[slot].size, size);
                }
                at += size;
            }
        }
        EXPECT_GT(filled, 0);
    }
}

TEST_F(ModelShaderPackageTest, TheMascotsDefaultRoadHasCode) {
    // One directional light, fog and shadows off: Direct3D 11 per-vertex pair LV 10, LP 4, and the
    // input-layout shaders of LV 0; Direct3D 9 on shader model 3.0 (per-vertex VS and PS tables).
    ASSERT_EQ(1, MV1_D3D11_SetupShaderCode());
    struct Slot {
        int table, index;
    };
    const Slot d3d11[] = {
        {MV1_D3D11_VS_VERTEX_LIGHT, 10},  {MV1_D3D11_VS_VERTEX_LIGHT, 170},  {MV1_D3D11_VS_VERTEX_LIGHT, 330},
        {MV1_D3D11_VS_VERTEX_LIGHT, 0},   {MV1_D3D11_VS_VERTEX_LIGHT, 160},  {MV1_D3D11_VS_VERTEX_LIGHT, 320},
        {MV1_D3D11_VS_VERTEX_LIGHT, 80},  {MV1_D3D11_VS_VERTEX_LIGHT, 240},  {MV1_D3D11_VS_VERTEX_LIGHT, 400},
        {MV1_D3D11_PS_VERTEX_LIGHT_TOON1, 8}, {MV1_D3D11_PS_VERTEX_LIGHT_TOON1, 9}, {MV1_D3D11_PS_VERTEX_LIGHT_TOON1, 8 + 40 + 80},
        {MV1_D3D11_PS_VERTEX_LIGHT_TOON2, 8}, {MV1_D3D11_PS_VERTEX_LIGHT_TOON2, 8 + 40},
        {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 8}, {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 9 + 80},
        {MV1_D3D11_VS_UNLIT, 0}, {MV1_D3D11_PS_UNLIT_NORMAL, 0}, {MV1_D3D11_PS_UNLIT_TOON1, 3}, {MV1_D3D11_PS_UNLIT_TOON2, 1},
        {MV1_D3D11_VS_OUTLINE, 0},
    };
    for (const Slot& s : d3d11) {
        const MV1D3D11ShaderCodeEntry& e = MV1_D3D11_ShaderSlotCode[MV1_D3D11_ShaderSlot(s.table, s.index)];
        EXPECT_TRUE(e.code != nullptr && e.size > 0) << "Direct3D 11 table " << s.table + 1 << " slot " << s.index;
    }
    ASSERT_EQ(1, MV1_D3D9_SetupShaderCode());
    const Slot d3d9[] = {
        {MV1_D3D9_VS_VERTEX_LIGHT, 1940}, {MV1_D3D9_VS_VERTEX_LIGHT, 1941}, {MV1_D3D9_VS_VERTEX_LIGHT, 2261},
        {MV1_D3D9_VS_VERTEX_LIGHT, 21},   // shader model 2.0 device
        {MV1_D3D9_PS_VERTEX_LIGHT_TOON, 4089}, {MV1_D3D9_PS_VERTEX_LIGHT_TOON, 3848}, {MV1_D3D9_PS_VERTEX_LIGHT_TOON, 3848 + 960},
        {MV1_D3D9_PS_VERTEX_LIGHT_NORMAL, 808}, {MV1_D3D9_PS_VERTEX_LIGHT_NORMAL, 9},
        {MV1_D3D9_VS_UNLIT, 0}, {MV1_D3D9_PS_UNLIT_NORMAL, 0}, {MV1_D3D9_PS_UNLIT_TOON, 2}, {MV1_D3D9_VS_TOON_OUTLINE, 4},
    };
    for (const Slot& s : d3d9) {
        EXPECT_NE(nullptr, MV1_D3D9_ShaderSlotCode[MV1_D3D9_ShaderSlot(s.table, s.index)])
            << "Direct3D 9 table " << s.table + 1 << " slot " << s.index;
    }
    // Slots no draw can reach stay empty: drawing mode 2, and LV 0 in the per-vertex table.
    EXPECT_EQ(nullptr, MV1_D3D9_ShaderSlotCode[MV1_D3D9_ShaderSlot(MV1_D3D9_PS_MODE2, 0)]);
    EXPECT_EQ(nullptr, MV1_D3D9_ShaderSlotCode[MV1_D3D9_ShaderSlot(MV1_D3D9_VS_VERTEX_LIGHT, 1920)]);
}

TEST_F(ModelShaderPackageTest, LightCombinationTablesNumberNonIncreasingSequences) {
    struct Three {
        int a, b, c, number;
    };
    const Three vertex[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 1, 3}, {2, 0, 0, 4}, {3, 0, 0, 10}, {3, 2, 1, 14}, {3, 3, 3, 19},
                            {0, 1, 0, 0}, {1, 2, 3, 0}};
    for (const Three& v : vertex) EXPECT_EQ(v.number, MV1_D3D9_VertexLightCombination[v.a][v.b][v.c]) << v.a << v.b << v.c;
    const Three pixel[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 0, 2}, {2, 0, 0, 4}, {2, 2, 1, 8}, {2, 2, 2, 9}, {0, 2, 0, 0}};
    for (const Three& p : pixel) EXPECT_EQ(p.number, MV1_D3D9_PixelLightCombination[p.a][p.b][p.c]) << p.a << p.b << p.c;
    struct Six {
        int t[6], number;
    };
    const Six six[] = {{{0, 0, 0, 0, 0, 0}, 0},  {{3, 0, 0, 0, 0, 0}, 28}, {{3, 3, 0, 0, 0, 0}, 49}, {{3, 3, 3, 0, 0, 0}, 64},
                       {{3, 3, 3, 3, 0, 0}, 74}, {{3, 3, 3, 3, 3, 0}, 80}, {{3, 3, 3, 3, 3, 3}, 83}, {{3, 0, 0, 3, 0, 0}, 0}};
    for (const Six& s : six) {
        EXPECT_EQ(s.number, MV1_D3D9_SixLightCombination[s.t[0]][s.t[1]][s.t[2]][s.t[3]][s.t[4]][s.t[5]]) << s.number;
    }
}

}  // namespace
