// Every Direct3D 9 shader slot a draw can reach makes its shader object on the real device under
// Wine (the shader model 2.0 programs on Wine's 3.0 device): the slots come from the same
// reachability walk the shader generator fills the package by.
#include <gtest/gtest.h>

#include <vector>

#include "model/draw/ModelShaderCode.h"
#include "model/draw/ModelShaderReach.h"
#include "platform/d3d9/kit_d3d9_model.h"
#include "tests/draw/shader_slots_support.h"

namespace {

TEST(ModelShaderSlots, EveryReachableDirect3D9SlotMakesItsShaderObject) {
    NEED_OR_SKIP(LibraryPresent(L"d3d9.dll"), "no d3d9.dll");
    ASSERT_NO_FATAL_FAILURE(ShaderSlotsStart(KIT_GRAPHICS_CHOICE_D3D9_ONLY));
    ASSERT_EQ(KIT_GRAPHICS_API_D3D9, kit_graphics_api);
    const bool shaders = kit_shaders_available != 0;
    if (!shaders) kit_shutdown();
    NEED_OR_SKIP(shaders, "the device has no shaders");
    ASSERT_EQ(1, MV1_D3D9_SetupShaderCode());
    const std::vector<uint8_t> reach = MV1_D3D9_ReachableSlots();
    ShaderSlotFailures failures;
    int made = 0;
    for (int slot = 0; slot < MV1_D3D9_SHADER_SLOT_COUNT; ++slot) {
        if (!reach[size_t(slot)]) continue;
        const int table = MV1_D3D9_TableOfSlot(slot), index = slot - MV1_D3D9_SHADER_TABLE_FIRST.at[table];
        const DWORD* tokens = reinterpret_cast<const DWORD*>(MV1_D3D9_ShaderSlotCodeOf(slot));
        if (tokens == nullptr) {
            failures.Add(table, index, "no code");
            continue;
        }
        if (MV1_D3D9_IsVertexTable(table)) {
            IDirect3DVertexShader9* vs = nullptr;
            if (kit_d3d9_create_vertex_shader(tokens, &vs) != 0 || vs == nullptr) {
                failures.Add(table, index, "vertex shader refused");
                continue;
            }
            vs->Release();
        } else {
            IDirect3DPixelShader9* ps = nullptr;
            if (kit_d3d9_create_pixel_shader(tokens, &ps) != 0 || ps == nullptr) {
                failures.Add(table, index, "pixel shader refused");
                continue;
            }
            ps->Release();
        }
        ++made;
    }
    EXPECT_EQ(0, failures.count) << failures.first;
    EXPECT_EQ(21689, made);
    kit_shutdown();
}

}  // namespace
