// Every Direct3D 11 shader slot a draw can reach makes its shader object on the real device under
// Wine: the slots come from the same reachability walk the shader generator fills the package by.
// Each of the six input layouts is made against every vertex program a draw can bind with it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "model/draw/ModelShaderCode.h"
#include "model/draw/ModelShaderReach.h"
#include "model/draw/d3d11/ModelD3D11.h"
#include "platform/d3d11/kit_d3d11_model.h"
#include "tests/draw/shader_slots_support.h"

namespace {

TEST(ModelShaderSlots, EveryReachableDirect3D11SlotMakesItsShaderObject) {
    NEED_OR_SKIP(LibraryPresent(L"d3d11.dll"), "no d3d11.dll");
    ASSERT_NO_FATAL_FAILURE(ShaderSlotsStart(KIT_GRAPHICS_CHOICE_D3D11_ONLY));
    ASSERT_EQ(KIT_GRAPHICS_API_D3D11, kit_graphics_api);
    ASSERT_EQ(1, MV1_D3D11_SetupShaderCode());
    const std::vector<uint8_t> reach = MV1_D3D11_ReachableSlots();
    ShaderSlotFailures failures;
    int made = 0;
    for (int slot = 0; slot < MV1_D3D11_SHADER_SLOT_COUNT; ++slot) {
        if (!reach[size_t(slot)]) continue;
        const int table = MV1_D3D11_TableOfSlot(slot), index = slot - MV1_D3D11_SHADER_TABLE_FIRST.at[table];
        const MV1D3D11ShaderCodeEntry& code = MV1_D3D11_ShaderSlotCode[slot];
        if (code.code == nullptr) {
            failures.Add(table, index, "no code");
            continue;
        }
        if (MV1_D3D11_IsVertexTable(table)) {
            ID3D11VertexShader* vs = nullptr;
            if (kit_d3d11_create_vertex_shader(code.code, size_t(code.size), &vs) != 0 || vs == nullptr) {
                failures.Add(table, index, "vertex shader refused");
                continue;
            }
            vs->Release();
        } else {
            ID3D11PixelShader* ps = nullptr;
            if (kit_d3d11_create_pixel_shader(code.code, size_t(code.size), &ps) != 0 || ps == nullptr) {
                failures.Add(table, index, "pixel shader refused");
                continue;
            }
            ps->Release();
        }
        ++made;
    }
    EXPECT_EQ(0, failures.count) << failures.first;
    EXPECT_EQ(2188, made);
    kit_shutdown();
}

// The vertex programs a draw can bind with a list of normal-map flag B and skin type S: the
// selection over every light, fog, shadow and pass state (of the material only B matters here).
std::set<int> VertexProgramsOf(int B, int S) {
    std::set<int> slots;
    MV1D3D11ShaderState s;
    s.S = S;
    s.material.B = B;
    MV1ForEachLightSlotState([&](const int t[6], int n) {
        for (s.lightingOn = 0; s.lightingOn < 2; ++s.lightingOn)
            for (s.outline = 0; s.outline < 2; ++s.outline)
                for (s.shadowDrawing = 0; s.shadowDrawing < 2; ++s.shadowDrawing)
                    for (s.F = 0; s.F < 4; ++s.F)
                        for (s.H = 0; s.H < 2; ++s.H) {
                            for (int i = 0; i < 3; ++i) s.types[i] = t[i];
                            s.lightCount = n;
                            const MV1D3D11ShaderChoice c = MV1_D3D11_ChooseShaderSlots(s);
                            slots.insert(c.vs);
                            if (c.pixelVs >= 0) slots.insert(c.pixelVs);
                        }
    });
    return slots;
}

// A list is drawn only when its input layout can be made, and on the device the layout must also
// fit whichever vertex program the draw binds. Each layout is made as a draw makes it, then with
// the same element list against every other program of its pair: the pair's input-signature slot
// stands for that program while the layout is made again.
TEST(ModelShaderSlots, EachDirect3D11InputLayoutFitsEveryVertexProgramADrawBindsWithIt) {
    NEED_OR_SKIP(LibraryPresent(L"d3d11.dll"), "no d3d11.dll");
    ASSERT_NO_FATAL_FAILURE(ShaderSlotsStart(KIT_GRAPHICS_CHOICE_D3D11_ONLY));
    ASSERT_EQ(KIT_GRAPHICS_API_D3D11, kit_graphics_api);
    ASSERT_EQ(1, MV1_D3D11_SetupShaderCode());
    for (int B = 0; B < 2; ++B) {
        for (int S = 0; S < 3; ++S) {
            SCOPED_TRACE("normal map " + std::to_string(B) + ", skin type " + std::to_string(S));
            ID3D11InputLayout*& layout = MV1_D3D11_InputLayouts[B * 3 + S];
            if (Graphics_D3D11_InputLayout_Model_Create(B, S) != 0 || layout == nullptr) {
                ADD_FAILURE() << "the layout a draw makes is refused";
                continue;
            }
            const int signature = MV1_D3D11_InputLayoutSlot(B, S);
            const MV1D3D11ShaderCodeEntry own = MV1_D3D11_ShaderSlotCode[signature];
            const std::set<int> programs = VertexProgramsOf(B, S);
            ShaderSlotFailures failures;
            for (int slot : programs) {
                kit_d3d11_release_input_layout(layout);
                layout = nullptr;
                MV1_D3D11_ShaderSlotCode[signature] = MV1_D3D11_ShaderSlotCode[slot];
                if (Graphics_D3D11_InputLayout_Model_Create(B, S) != 0 || layout == nullptr) {
                    const int table = MV1_D3D11_TableOfSlot(slot);
                    failures.Add(table, slot - MV1_D3D11_SHADER_TABLE_FIRST.at[table], "layout refused");
                }
            }
            MV1_D3D11_ShaderSlotCode[signature] = own;
            EXPECT_EQ(0, failures.count) << failures.first;
            // Every vertex table has programs of the pair: per-vertex (20 light combinations x 4 fog
            // modes x 2 shadow states), per-pixel, unlit, outline (4 x 2 each), shadow map and
            // shadow outline.
            EXPECT_EQ(160u + 8u + 4u + 4u + 1u + 1u, programs.size());
        }
    }
    kit_shutdown();
}

}  // namespace
