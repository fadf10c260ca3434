// What the shader-slot object tests share: a kit started on one back-end, and a short list of the
// slots that failed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "model/draw/ModelKitHooks.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/win32/kit_graphics.h"
#include "platform/win32/kit_window.h"
#include "tests/draw/draw_fixture.h"

inline void ShaderSlotsStart(int choice) {
    MV1InstallKitHooks();
    kit_set_graphics_choice_for_tests(choice);
    ASSERT_EQ(0, kit_set_screen_mode(160, 120, 32, 60));
    ASSERT_EQ(0, kit_change_window_mode(1));
    ASSERT_EQ(0, kit_startup());
}

// The slots (table and index) that failed, the first few named.
struct ShaderSlotFailures {
    int count = 0;
    std::string first;
    void Add(int table, int index, const char* what) {
        if (count++ < 8) first += " table " + std::to_string(table + 1) + " slot " + std::to_string(index) + " (" + what + ");";
    }
};
