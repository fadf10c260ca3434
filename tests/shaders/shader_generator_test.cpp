// The model shader generator against what the program stores: the packages compiled into `model`
// hold exactly the programs the generator makes now (through the text packing, the LZ blocks and
// the index), each distinct program once, every Direct3D 11 container verifies, every Direct3D 11 vertex program of
// a (bump, skin) pair carries the same input signature, and exactly the slots a draw can reach are
// filled.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "model/ModelLz.h"
#include "model/draw/ModelDispatch.h"
#include "model/draw/ModelShaderCode.h"
#include "model/draw/ModelShaderReach.h"
#include "platform/core/kit_text.h"
#include "shaders/gen/ShaderPackage.h"
#include "shaders/gen/ShaderTables.h"
#include "tools/shaderasm/ShaderAsm.h"

namespace {

struct Built {
    std::vector<ShaderSlotProgram> slots;
    ShaderPackage package;
};

// The generator's output, made once for the suite.
const Built& Generated(bool d3d9) {
    static Built built[2];
    static bool done[2] = {false, false};
    Built& b = built[d3d9 ? 0 : 1];
    if (!done[d3d9 ? 0 : 1]) {
        std::string error;
        const int walked = d3d9 ? ShaderD3D9Slots(b.slots, &error) : ShaderD3D11Slots(b.slots, &error);
        EXPECT_EQ(0, walked) << error;
        const int tables = d3d9 ? int(MV1_D3D9_SHADER_TABLE_COUNT) : int(MV1_D3D11_SHADER_TABLE_COUNT);
        EXPECT_EQ(0, ShaderBuildPackage(b.slots, tables, &b.package, &error)) << error;
        done[d3d9 ? 0 : 1] = true;
    }
    return b;
}

TEST(ShaderGenerator, StoredPackagesHoldExactlyTheGeneratedPrograms) {
    for (bool d3d9 : {true, false}) {
        SCOPED_TRACE(d3d9 ? "Direct3D 9" : "Direct3D 11");
        const Built& b = Generated(d3d9);
        const ShaderPackage& p = b.package;

        // The layers come apart again: text -> LZ blocks -> index and programs, each once.
        std::vector<char> text(p.text.begin(), p.text.end());
        text.push_back('\0');
        ASSERT_EQ(int(p.lz.size()), kit_unpack_text_blob(text.data(), text.data()));
        ASSERT_EQ(0, memcmp(text.data(), p.lz.data(), p.lz.size()));
        std::vector<uint8_t> image(p.image.size());
        ASSERT_EQ(int(image.size()), MV1DecodeLzBlockBounded(p.lz.data(), p.lz.size(), image.data(), image.size()));
        ASSERT_EQ(p.image, image);
        std::map<std::vector<uint8_t>, int> seen;
        for (const std::vector<uint8_t>& program : p.programs) EXPECT_TRUE(seen.emplace(program, 1).second) << "a program stored twice";
        EXPECT_EQ(p.distinctPrograms, int(p.programs.size()));

        // What the program set up from its stored package is this, slot for slot.
        ASSERT_EQ(1, d3d9 ? MV1_D3D9_SetupShaderCode() : MV1_D3D11_SetupShaderCode());
        const int count = d3d9 ? int(MV1_D3D9_SHADER_SLOT_COUNT) : int(MV1_D3D11_SHADER_SLOT_COUNT);
        ASSERT_EQ(size_t(count), p.code.size());
        int filled = 0;
        for (int i = 0; i < count; ++i) {
            const uint8_t* code = d3d9 ? MV1_D3D9_ShaderSlotCodeOf(i) : MV1_D3D11_ShaderSlotCode[i].code;
            const std::vector<uint8_t>& want = p.code[size_t(i)];
            if (want.empty()) {
                ASSERT_EQ(nullptr, code) << "slot " << i;
                continue;
            }
            ++filled;
            ASSERT_NE(nullptr, code) << "slot " << i;
            ASSERT_EQ(0, memcmp(code, want.data(), want.size())) << "table " << b.slots[size_t(i)].table + 1 << " slot " << b.slots[size_t(i)].index;
            if (!d3d9) {
                EXPECT_EQ(int(want.size()), MV1_D3D11_ShaderSlotCode[i].size);
                std::string why;
                EXPECT_EQ(0, DxbcVerify(want.data(), want.size(), &why)) << why;
            }
        }
        EXPECT_EQ(p.filledSlots, filled);
        if (d3d9) MV1_D3D9_ReleaseShaderCode();
        else MV1_D3D11_ReleaseShaderCode();
    }
}

TEST(ShaderGenerator, Direct3D11VertexProgramsOfAPairShareOneInputSignature) {
    const Built& b = Generated(false);
    // (bump, skin) of a vertex-shader slot, by table.
    auto pairOf = [](int table, int index, int* bump, int* skin) {
        switch (table) {
        case MV1_D3D11_VS_VERTEX_LIGHT: *bump = index / 80 % 2, *skin = index / 160 % 3; return true;
        case MV1_D3D11_VS_PIXEL_LIGHT:
        case MV1_D3D11_VS_UNLIT:
        case MV1_D3D11_VS_OUTLINE: *bump = index / 4 % 2, *skin = index / 8 % 3; return true;
        case MV1_D3D11_VS_SHADOW_MAP:
        case MV1_D3D11_VS_SHADOW_OUTLINE: *bump = index % 2, *skin = index / 2; return true;
        default: return false;
        }
    };
    std::map<int, std::vector<uint8_t>> signatureOfPair;
    std::map<int, int> programsOfPair;
    for (size_t i = 0; i < b.slots.size(); ++i) {
        const std::vector<uint8_t>& code = b.package.code[i];
        int bump = 0, skin = 0;
        if (code.empty() || !pairOf(b.slots[i].table, b.slots[i].index, &bump, &skin)) continue;
        uint32_t size = 0;
        const uint8_t* isgn = DxbcFindChunk(code.data(), code.size(), DxbcFourCC('I', 'S', 'G', 'N'), &size);
        ASSERT_NE(nullptr, isgn);
        const std::vector<uint8_t> signature(isgn, isgn + size);
        const int pair = bump + 2 * skin;
        auto found = signatureOfPair.emplace(pair, signature);
        EXPECT_EQ(found.first->second, signature) << "table " << b.slots[i].table + 1 << " slot " << b.slots[i].index;
        programsOfPair[pair]++;
    }
    // Each of the six pairs has its input-layout program (per-vertex lighting, light combination 0).
    EXPECT_EQ(6u, programsOfPair.size());
    // Elements per pair: 6, +2 with bump, +2 per four bones.
    for (const auto& entry : signatureOfPair) {
        uint32_t elements = 0;
        memcpy(&elements, entry.second.data(), 4);
        const int bump = entry.first % 2, skin = entry.first / 2;
        EXPECT_EQ(uint32_t(6 + 2 * bump + 2 * skin), elements) << "bump " << bump << " skin " << skin;
    }
}

// The draw's reach against the packages: every slot the selection can ask for holds a program and
// every other slot is empty, table by table; and rows worked out by hand pin the walk itself.
TEST(ShaderGenerator, PackagesFillExactlyTheSlotsADrawCanReach) {
    struct Backend {
        const char* name;
        bool d3d9;
        std::vector<uint8_t> reach;
        const int* tableSlots;
        int tableCount;
        std::vector<int> reachablePerTable;
    };
    Backend backends[] = {
        {"Direct3D 11", false, MV1_D3D11_ReachableSlots(), MV1_D3D11_SHADER_TABLE_SLOTS, MV1_D3D11_SHADER_TABLE_COUNT,
         {48, 96, 36, 120, 6, 24, 6, 24, 960, 4, 6, 2, 4, 2, 10, 320, 120, 400}},
        {"Direct3D 9", true, MV1_D3D9_ReachableSlots(), MV1_D3D9_SHADER_TABLE_SLOTS, MV1_D3D9_SHADER_TABLE_COUNT,
         {48, 8064, 6720, 12, 3, 12, 3648, 0, 5, 1, 3, 5, 1728, 1440}},
    };
    for (const Backend& be : backends) {
        SCOPED_TRACE(be.name);
        const Built& b = Generated(be.d3d9);
        ASSERT_EQ(be.reach.size(), b.package.code.size());
        int slot = 0, total = 0;
        for (int t = 0; t < be.tableCount; ++t) {
            int reachable = 0;
            for (int i = 0; i < be.tableSlots[t]; ++i, ++slot) {
                reachable += be.reach[size_t(slot)];
                EXPECT_EQ(be.reach[size_t(slot)] != 0, !b.package.code[size_t(slot)].empty()) << "table " << t + 1 << " slot " << i;
            }
            EXPECT_EQ(be.reachablePerTable[size_t(t)], reachable) << "table " << t + 1;
            total += reachable;
        }
        EXPECT_EQ(be.d3d9 ? 21689 : 2188, total);
        EXPECT_EQ(total, b.package.filledSlots);
    }

    // Direct3D 11: three directional lights read LV 19 and LP 9; the input layouts' programs (LV 0);
    // an outline pass inside a shadow map; more than three lights take the per-pixel pair.
    MV1D3D11ShaderState s;
    s.types[0] = s.types[1] = s.types[2] = 3;
    s.lightCount = 3;
    MV1D3D11ShaderChoice c = MV1_D3D11_ChooseShaderSlots(s);
    EXPECT_EQ(MV1_D3D11_ShaderSlot(MV1_D3D11_VS_VERTEX_LIGHT, 19), c.vs);
    EXPECT_EQ(MV1_D3D11_ShaderSlot(MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 2 * 9), c.ps);
    EXPECT_FALSE(MV1_D3D11_WantsPixelLighting(s));
    s.lightCount = 5;
    s.material.T = 2, s.material.X = 2, s.A = 1;
    c = MV1_D3D11_ChooseShaderSlots(s);
    EXPECT_TRUE(MV1_D3D11_WantsPixelLighting(s));
    EXPECT_EQ(MV1_D3D11_ShaderSlot(MV1_D3D11_PS_PIXEL_LIGHT_TOON2, 1 + 2 * (4 + 6 * 2)), c.pixelPs);
    s.outline = s.shadowDrawing = 1;
    c = MV1_D3D11_ChooseShaderSlots(s);
    EXPECT_EQ(MV1_D3D11_ShaderSlot(MV1_D3D11_VS_SHADOW_OUTLINE, 0), c.vs);
    EXPECT_EQ(MV1_D3D11_ShaderSlot(MV1_D3D11_PS_SHADOW_MAP_NORMAL, 1), c.ps);
    const std::vector<uint8_t>& reach11 = backends[0].reach;
    for (int pair = 0; pair < 6; ++pair) EXPECT_TRUE(reach11[size_t(MV1_D3D11_InputLayoutSlot(pair % 2, pair / 2))]);

    // Direct3D 9: a toon 1 material with specular on and both gradation blends on a four-bone list
    // under one directional light (VS 2261, PS 4089 on a 3.0 device); the outline pass reads the
    // outline table and unlit slot 0; a light gap (slots 0 and 3) reads L6 0 on the per-pixel pair.
    int more = 0;
    const int oneDirectional[6] = {3, 0, 0, 0, 0, 0};
    MV1D3D9ShaderIndexSet ix = MV1_D3D9_LightShare(oneDirectional, 0, 0, 0, &more);
    MV1ShaderMaterialKeys toon;
    toon.T = 1, toon.D2 = 1, toon.P1 = 1;
    MV1_D3D9_AddMaterialShare(toon, 1, &ix);
    MV1_D3D9_AddListShare(1, &ix);
    EXPECT_EQ(0, more);
    EXPECT_EQ(MV1_D3D9_ShaderSlot(MV1_D3D9_VS_VERTEX_LIGHT, 2261), MV1_D3D9_VertexSlotOf(ix.vs, 1));
    EXPECT_EQ(MV1_D3D9_ShaderSlot(MV1_D3D9_PS_VERTEX_LIGHT_TOON, 4089), MV1_D3D9_PixelSlotOf(ix.ps, 1));
    EXPECT_EQ(MV1_D3D9_ShaderSlot(MV1_D3D9_VS_TOON_OUTLINE, 4 * 2 + 2), MV1_D3D9_VertexSlotOf(MV1_D3D9_OutlineVertexIndex(2) + 640, 1));
    EXPECT_EQ(MV1_D3D9_ShaderSlot(MV1_D3D9_PS_UNLIT_NORMAL, 0), MV1_D3D9_PixelSlotOf(0, 1));
    const int gap[6] = {3, 0, 0, 3, 0, 0};
    ix = MV1_D3D9_LightShare(gap, 0, 0, 0, &more);
    EXPECT_EQ(1, more);
    EXPECT_TRUE(MV1_D3D9_PixelPairEligible(ix.vs, ix.ps, 1, 1));
    EXPECT_EQ(MV1_D3D9_ShaderSlot(MV1_D3D9_PS_PIXEL_LIGHT_NORMAL, 0), MV1_D3D9_PixelLightPixelSlotOf(ix.pps));
    EXPECT_TRUE(backends[1].reach[size_t(MV1_D3D9_PixelLightPixelSlotOf(ix.pps))]);
    EXPECT_FALSE(backends[1].reach[size_t(MV1_D3D9_ShaderSlot(MV1_D3D9_PS_MODE2, 0))]);
}

}  // namespace
