// Every Direct3D 11 shader slot a draw can reach makes its shader object on the real device under
// Wine: the slots come from the same reachability walk the shader generator fills the package by.
#include <gtest/gtest.h>

#include <vector>

#include "model/draw/ModelShaderCode.h"
#include "model/draw/ModelShaderReach.h"
#include "platform/d3d11/kit_d3d11_model.h"
#include "tests/draw/shader_slots_support.h"

namespace {

TEST(ModelShaderSlots, EveryReachableDirect3D11SlotMakesItsShaderObject) {
    if (!ShaderSlotsLibraryPresent(L"d3d11.dll")) GTEST_SKIP() << "no d3d11.dll";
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

}  // namespace
