// A started kit for the Windows tests: the mascot's window options (layered pop-up tool window,
// key colour (0, 100, 0)) on a small screen, with a chosen back-end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/kit_graphics.h"
#include "platform/win32/kit_model_hooks.h"
#include "platform/win32/kit_window.h"
#include "platform/win32/kit_draw.h"
#include "tests/need_or_skip.h"

struct KitSessionOptions {
    int width = 640;
    int height = 180;
    int transparent = 1;
    int style = 4;
    int x = 100;
    int y = 200;
    int graphicsChoice = KIT_GRAPHICS_CHOICE_AUTO;
};

inline void kit_session_configure(const KitSessionOptions& o) {
    kit_set_graphics_choice_for_tests(o.graphicsChoice);
    ASSERT_EQ(0, kit_set_screen_mode(o.width, o.height, 32, 60));
    ASSERT_EQ(0, kit_change_window_mode(1));
    ASSERT_EQ(0, kit_use_transparent_window(o.transparent));
    ASSERT_EQ(0, kit_set_run_when_inactive(1));
    ASSERT_EQ(0, kit_set_window_style(o.style));
    ASSERT_EQ(0, kit_set_main_window_position(o.x, o.y));
    kit_set_transparent_color(0, 100, 0);
    kit_set_clear_color(0, 100, 0);
}

// Names the back-end of a parameterised test.
inline std::string kit_backend_name(const ::testing::TestParamInfo<int>& info) {
    return info.param == KIT_GRAPHICS_CHOICE_D3D9_ONLY ? "Direct3D9" : "Direct3D11";
}

// Whether this machine has the library of the chosen back-end (WINEDLLOVERRIDES=d3d11=d takes
// Direct3D 11 away, as on a machine without it).
inline bool kit_backend_library_present(int choice) {
    const wchar_t* name = choice == KIT_GRAPHICS_CHOICE_D3D9_ONLY ? L"d3d9.dll" : L"d3d11.dll";
    HMODULE library = LoadLibraryW(name);
    if (library) FreeLibrary(library);
    return library != nullptr;
}

// A kit started on the back-end given as the test parameter, ended after the test.
class KitOnBackend : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        NEED_OR_SKIP(kit_backend_library_present(GetParam()), "this back-end's library is not here");
        KitSessionOptions o;
        o.graphicsChoice = GetParam();
        kit_session_configure(o);
        ASSERT_EQ(0, kit_startup());
    }
    void TearDown() override {
        kit_shutdown();
        kit_set_model_system_hooks(nullptr);
        kit_set_window_message_hook(nullptr);
        kit_set_graphics_choice_for_tests(KIT_GRAPHICS_CHOICE_AUTO);
    }
};
