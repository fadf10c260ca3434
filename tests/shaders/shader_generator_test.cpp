// The model shader generator against what the program stores: the packages compiled into `model`
// hold exactly the programs the generator makes now (through the text packing, the LZ block and
// the size-table walk), every Direct3D 11 container verifies, every Direct3D 11 vertex program of
// a (bump, skin) pair carries the same input signature, and the generator's reading of the light
// combinations agrees with the set-up's tables.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "model/ModelLz.h"
#include "model/draw/ModelDispatch.h"
#include "model/draw/ModelShaderCode.h"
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

        // The layers come apart again: text -> LZ block -> image.
        std::vector<char> text(p.text.begin(), p.text.end());
        text.push_back('\0');
        ASSERT_EQ(int(p.lz.size()), kit_unpack_text_blob(text.data(), text.data()));
        ASSERT_EQ(0, memcmp(text.data(), p.lz.data(), p.lz.size()));
        std::vector<uint8_t> image(p.image.size());
        ASSERT_EQ(int(image.size()), MV1DecodeLzBlockBounded(p.lz.data(), p.lz.size(), image.data(), image.size()));
        ASSERT_EQ(p.image, image);

        // What the program set up from its stored package is this, slot for slot.
        ASSERT_EQ(1, d3d9 ? MV1_D3D9_SetupShaderCode() : MV1_D3D11_SetupShaderCode());
        const int count = d3d9 ? int(MV1_D3D9_SHADER_SLOT_COUNT) : int(MV1_D3D11_SHADER_SLOT_COUNT);
        ASSERT_EQ(size_t(count), p.code.size());
        int filled = 0;
        for (int i = 0; i < count; ++i) {
            const uint8_t* code = d3d9 ? MV1_D3D9_ShaderSlotCode[i] : MV1_D3D11_ShaderSlotCode[i].code;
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

TEST(ShaderGenerator, LightCombinationsReadTheWayTheSetUpNumbersThem) {
    ASSERT_EQ(1, MV1_D3D9_SetupShaderCode());
    for (int lv = 0; lv < 20; ++lv) {
        int t[3];
        ShaderVertexLightTypes(lv, t);
        EXPECT_GE(t[0], t[1]);
        EXPECT_GE(t[1], t[2]);
        EXPECT_EQ(lv, MV1_D3D9_VertexLightCombination[t[0]][t[1]][t[2]]);
    }
    for (int lp = 0; lp < 10; ++lp) {
        int c[3];
        ShaderPixelLightClasses(lp, c);
        EXPECT_EQ(lp, MV1_D3D9_PixelLightCombination[c[0]][c[1]][c[2]]);
    }
    MV1_D3D9_ReleaseShaderCode();
}

}  // namespace
