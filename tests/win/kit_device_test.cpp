// The kit's Direct3D 11 and Direct3D 9 back-ends under Wine: device facts, clearing, the
// read-back and layered copy of a present, the order of the start and end with the model system,
// and the cached-state rule (draw what is pending before a state changes).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/core/kit_log.h"
#include "platform/d3d11/kit_d3d11_device.h"
#include "platform/d3d11/kit_d3d11_state.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/d3d9/kit_d3d9_state.h"
#include "platform/win32/kit_camera.h"
#include "tests/win/kit_session.h"

namespace {

// Fills a rectangle of the back buffer with a colour straight through the device, standing in for
// drawing until the kit draws shapes.
void paint_block(int x, int y, int w, int h, KitColor color) {
    const uint8_t r = (color >> 16) & 0xff, g = (color >> 8) & 0xff, b = color & 0xff;
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) {
        RECT rect = {x, y, x + w, y + h};
        ASSERT_EQ(D3D_OK, kit_d3d9.device->ColorFill(kit_d3d9.screenSurface, &rect, D3DCOLOR_XRGB(r, g, b)));
        return;
    }
    const bool rgba = kit_d3d11.screenFormat == DXGI_FORMAT_R8G8B8A8_UNORM;
    std::vector<uint8_t> pixels((size_t)w * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = rgba ? r : b, pixels[i + 1] = g, pixels[i + 2] = rgba ? b : r, pixels[i + 3] = 255;
    }
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = (UINT)w;
    desc.Height = (UINT)h;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = kit_d3d11.screenFormat;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA data = {pixels.data(), (UINT)w * 4, 0};
    ID3D11Texture2D* block = nullptr;
    ASSERT_EQ(S_OK, kit_d3d11.device->CreateTexture2D(&desc, &data, &block));
    kit_d3d11.context->CopySubresourceRegion(kit_d3d11.screenTexture, 0, (UINT)x, (UINT)y, 0, block, 0, nullptr);
    block->Release();
}

// The back buffer as the device holds it, as 0x00RRGGBB.
std::vector<uint32_t> read_back_buffer() {
    std::vector<uint32_t> out((size_t)640 * 180);
    kit_graphics_read_screen(
        [](const void* pixels, int pitch, int width, int height, int rgbaOrder, void* context) {
            auto* dst = static_cast<std::vector<uint32_t>*>(context);
            for (int y = 0; y < height; ++y) {
                const uint8_t* row = static_cast<const uint8_t*>(pixels) + (size_t)y * pitch;
                for (int x = 0; x < width; ++x) {
                    const uint8_t* p = row + x * 4;
                    uint32_t r = rgbaOrder ? p[0] : p[2], b = rgbaOrder ? p[2] : p[0];
                    (*dst)[(size_t)y * width + x] = (r << 16) | ((uint32_t)p[1] << 8) | b;
                }
            }
        },
        &out);
    return out;
}

TEST_P(KitOnBackend, DeviceFactsAreSetAtStart) {
    EXPECT_EQ(GetParam() == KIT_GRAPHICS_CHOICE_D3D9_ONLY ? KIT_GRAPHICS_API_D3D9 : KIT_GRAPHICS_API_D3D11,
              kit_graphics_api);
    EXPECT_EQ(1, kit_hardware_graphics_ready);
    EXPECT_GE(kit_max_texture_size, 4096);
    EXPECT_EQ(1, kit_shaders_available);
    EXPECT_EQ(1, kit_graphics_device_valid());
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) {
        EXPECT_EQ(1, kit_d3d9_has_vs3);
        EXPECT_EQ(1, kit_d3d9_has_ps3);
    }
}

TEST_P(KitOnBackend, ClearFillsTheBackBufferExactly) {
    // The key colour must come back bit for bit, or no pixel would ever turn transparent.
    const int colours[][3] = {{0, 100, 0}, {200, 30, 60}, {255, 255, 255}, {1, 2, 3}};
    for (const auto& c : colours) {
        ASSERT_EQ(0, kit_set_clear_color(c[0], c[1], c[2]));
        ASSERT_EQ(0, kit_clear_draw_target(nullptr));
        const uint32_t expected = ((uint32_t)c[0] << 16) | ((uint32_t)c[1] << 8) | (uint32_t)c[2];
        std::vector<uint32_t> pixels = read_back_buffer();
        EXPECT_EQ(expected, pixels.front());
        EXPECT_EQ(expected, pixels.back());
    }
}

TEST_P(KitOnBackend, PresentMakesTheKeyColourTransparentAndKeepsTheRest) {
    ASSERT_EQ(0, kit_clear_draw_target(nullptr));  // clear colour = key colour (0, 100, 0)
    paint_block(100, 20, 50, 30, 0xc81e3c);          // (200, 30, 60)
    paint_block(600, 150, 40, 30, 0x006401);         // one step from the key: must stay
    ASSERT_EQ(0, kit_flip_screen());

    int w = 0, h = 0;
    const uint32_t* shown = kit_get_presented_pixels(&w, &h);
    ASSERT_NE(nullptr, shown);
    ASSERT_EQ(640, w);
    ASSERT_EQ(180, h);
    auto at = [&](int x, int y) { return shown[(size_t)y * w + x]; };
    struct Probe {
        int x, y;
        uint32_t expected;
        const char* what;
    } probes[] = {
        {0, 0, 0x00000000u, "cleared corner"},
        {99, 20, 0x00000000u, "left of the block"},
        {100, 20, 0xffc81e3cu, "block's top-left pixel (rows are not flipped)"},
        {149, 49, 0xffc81e3cu, "block's bottom-right pixel"},
        {150, 49, 0x00000000u, "right of the block"},
        {100, 50, 0x00000000u, "below the block"},
        {639, 179, 0xff006401u, "near-key block in the bottom-right corner"},
        {639, 0, 0x00000000u, "top-right corner"},
    };
    for (const Probe& p : probes) EXPECT_EQ(p.expected, at(p.x, p.y)) << p.what;
}

// What a person sees: the block on the desktop, and the desktop itself through the cleared part.
// Per-pixel alpha shows only with a compositing manager on the X display; without one the
// transparent part is black, and only the opaque part can be checked.
TEST_P(KitOnBackend, LayeredWindowShowsTheFrameOnTheDesktop) {
    ASSERT_EQ(0, kit_clear_draw_target(nullptr));
    paint_block(200, 60, 80, 60, 0xc81e3c);
    ASSERT_EQ(0, kit_flip_screen());
    for (int i = 0; i < 10; ++i) {
        kit_pump_messages();
        Sleep(30);
    }
    HDC screen = GetDC(nullptr);
    const COLORREF block = GetPixel(screen, 100 + 240, 200 + 90);
    const COLORREF cleared = GetPixel(screen, 100 + 20, 200 + 20);
    const COLORREF desktop = GetPixel(screen, 100 - 20, 200 - 20);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(RGB(200, 30, 60), block);
    EXPECT_NE(RGB(0, 100, 0), cleared) << "the key colour never shows";
    NEED_OR_SKIP(!(cleared != desktop && cleared == RGB(0, 0, 0)),
                 "no compositing manager on this display: transparent pixels show black");
    EXPECT_EQ(desktop, cleared) << "the desktop shows through the cleared part";
}

// Every frame reaches the window, not only the first: a block moves from frame to frame and the
// screen shows it at its new place and no longer at its old one. After the first present only the
// changed rectangle goes across; a frame like the last one sends nothing and the window keeps it.
// A frame may reach the window one present late, so each is presented twice, as a running program
// presents frame after frame.
TEST_P(KitOnBackend, FramesThatChangeReachTheWindow) {
    const int left = 100, top = 200;  // the window's place on the screen (kit_session.h)
    auto shown_at = [&](int x, int y) {
        for (int i = 0; i < 10; ++i) {
            kit_pump_messages();
            Sleep(20);
        }
        HDC screen = GetDC(nullptr);
        const COLORREF c = GetPixel(screen, left + x, top + y);
        ReleaseDC(nullptr, screen);
        return c;
    };
    const COLORREF block = RGB(200, 30, 60);
    struct Frame {
        int x, y, w, h;
    } frames[] = {{20, 40, 60, 60}, {120, 40, 60, 60}, {220, 90, 60, 60}, {320, 10, 60, 60},
                  {420, 40, 60, 60}, {520, 100, 60, 60}};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const Frame& f = frames[k];
        ASSERT_EQ(0, kit_clear_draw_target(nullptr));
        paint_block(f.x, f.y, f.w, f.h, 0xc81e3c);
        ASSERT_EQ(0, kit_flip_screen());
        ASSERT_EQ(0, kit_flip_screen());
        EXPECT_EQ(block, shown_at(f.x + f.w / 2, f.y + f.h / 2)) << "the new frame's block";
        if (k > 0) {
            const Frame& p = frames[k - 1];
            EXPECT_NE(block, shown_at(p.x + p.w / 2, p.y + p.h / 2)) << "the last frame's block is gone";
        }
    }
    // The same frame again: nothing changed, nothing is handed over, the window still shows it.
    ASSERT_EQ(0, kit_clear_draw_target(nullptr));
    paint_block(520, 100, 60, 60, 0xc81e3c);
    ASSERT_EQ(0, kit_flip_screen());
    ASSERT_EQ(0, kit_flip_screen());
    EXPECT_EQ(block, shown_at(550, 130));
    // A change of a few pixels only.
    paint_block(0, 0, 4, 4, 0xc81e3c);
    ASSERT_EQ(0, kit_flip_screen());
    ASSERT_EQ(0, kit_flip_screen());
    EXPECT_EQ(block, shown_at(1, 1));
    EXPECT_EQ(block, shown_at(550, 130));
}

// A present whose window update fails still waits for its period, so that a loop of failing
// presents does not spin, and the failure, which repeats on every frame, is logged once.
TEST_P(KitOnBackend, FailingPresentsKeepThePaceAndAreLoggedOnce) {
    std::vector<std::string> lines;
    kit_log_set_hook(
        [](const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); },
        &lines);
    HWND window = kit_get_main_window();
    const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
    SetWindowLongW(window, GWL_EXSTYLE, exStyle & ~WS_EX_LAYERED);  // a layered update now fails
    const DWORD start = GetTickCount();
    const int presents = 12;
    for (int i = 0; i < presents; ++i) {
        paint_block(10 * i, 0, 5, 5, 0xc81e3c);
        EXPECT_EQ(-1, kit_flip_screen());
    }
    const DWORD elapsed = GetTickCount() - start;
    SetWindowLongW(window, GWL_EXSTYLE, exStyle);
    kit_log_set_hook(nullptr, nullptr);
    EXPECT_GE(elapsed, 1000u * (presents - 2) / 60) << "presents at 60 a second, failing or not";
    int failures = 0;
    for (const std::string& line : lines) failures += line.rfind("kit_flip_screen Error", 0) == 0;
    EXPECT_EQ(1, failures);
    // Once the window takes frames again, presents succeed.
    EXPECT_EQ(0, kit_flip_screen());
}

TEST_P(KitOnBackend, BackScreenIsTheDrawTarget) {
    EXPECT_EQ(KIT_DRAW_TARGET_BACK_SCREEN, kit_get_draw_target());
    ASSERT_EQ(0, kit_set_draw_target(KIT_DRAW_TARGET_BACK_SCREEN));
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) {
        EXPECT_EQ(kit_d3d11.screenTarget, kit_d3d11_state.targets.colour);
        EXPECT_EQ(kit_d3d11.depthTarget, kit_d3d11_state.targets.depth);
        EXPECT_EQ(640.0f, kit_d3d11_state.viewport.Width);
    } else {
        EXPECT_EQ(kit_d3d9.screenSurface, kit_d3d9_state.targets.colour);
        IDirect3DSurface9* bound = nullptr;
        ASSERT_EQ(D3D_OK, kit_d3d9.device->GetRenderTarget(0, &bound));
        EXPECT_EQ(kit_d3d9.screenSurface, bound);
        bound->Release();
        D3DVIEWPORT9 viewport = {};
        kit_d3d9.device->GetViewport(&viewport);
        EXPECT_EQ(640u, viewport.Width);
        EXPECT_EQ(180u, viewport.Height);
    }
}

// ---- the start and end, as the model system sees them ---------------------------------------

std::vector<std::string> g_calls;
int g_apiAtCall = -1;
int g_readyAtCall = -1;

void record(const char* name) {
    g_calls.push_back(name);
    g_apiAtCall = kit_graphics_api;
    g_readyAtCall = kit_hardware_graphics_ready;
}

KitModelSystemHooks recording_hooks() {
    KitModelSystemHooks h = {};
    h.startModelSystem = [] { record("start"); return 0; };
    h.stopModelSystem = [] {
        record("stop");
        EXPECT_NE(0, kit_graphics_api) << "models are deleted while the device lives";
        return 0;
    };
    h.deleteAllModels = [] { record("deleteModels"); return 0; };
    h.deleteAllModelBases = [] { record("deleteBases"); return 0; };
    h.restoreTextures = [] { record("restoreTextures"); return 0; };
    h.buildAllBaseVertexBuffers = [](int asyncFlag) {
        record(asyncFlag ? "buildBuffers(async)" : "buildBuffers");
        return -1;  // as the model system answers before its handle types exist
    };
    h.releaseAllVertexBuffers = [] { record("releaseBuffers"); return 0; };
    h.d3d9CreateBrightnessVolume = [] { record("d3d9Volume"); return 0; };
    h.d3d11CreateBrightnessVolume = [] { record("d3d11Volume"); return 0; };
    h.d3d9UpdateShaderLightIndices = [] { record("d3d9LightIndices"); return 0; };
    h.d3d11ReleaseInputLayouts = [] { record("d3d11ReleaseLayouts"); return 0; };
    h.releaseShaderCode = [] { record("releaseShaderCode"); };
    h.releaseSlotShaders = [] { record("releaseSlotShaders"); };
    return h;
}

class KitLifecycle : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override {
        kit_shutdown();
        kit_set_model_system_hooks(nullptr);
        kit_set_graphics_choice_for_tests(KIT_GRAPHICS_CHOICE_AUTO);
    }
};

TEST_P(KitLifecycle, ModelSystemStartsLastAndStopsFirst) {
    NEED_OR_SKIP(kit_backend_library_present(GetParam()), "this back-end's library is not here");
    KitSessionOptions o;
    o.graphicsChoice = GetParam();
    kit_session_configure(o);
    const KitModelSystemHooks hooks = recording_hooks();
    kit_set_model_system_hooks(&hooks);
    g_calls.clear();
    ASSERT_EQ(0, kit_startup());
    EXPECT_EQ(1, g_readyAtCall) << "the model system starts only with a device";
    EXPECT_EQ(kit_graphics_api, g_apiAtCall);
    const bool d3d9 = GetParam() == KIT_GRAPHICS_CHOICE_D3D9_ONLY;
    const std::vector<std::string> start =
        d3d9 ? std::vector<std::string>{"d3d9Volume", "d3d9LightIndices", "buildBuffers", "start"}
             : std::vector<std::string>{"d3d11Volume", "buildBuffers", "start"};
    EXPECT_EQ(start, g_calls);

    g_calls.clear();
    ASSERT_EQ(0, kit_shutdown());
    const std::vector<std::string> end =
        d3d9 ? std::vector<std::string>{"stop", "deleteModels", "deleteBases", "releaseShaderCode", "releaseBuffers",
                                        "releaseSlotShaders"}
             : std::vector<std::string>{"stop", "deleteModels", "deleteBases", "releaseShaderCode", "releaseBuffers",
                                        "d3d11ReleaseLayouts", "releaseSlotShaders"};
    EXPECT_EQ(end, g_calls);
    EXPECT_EQ(0, kit_graphics_api);
    EXPECT_EQ(0, kit_hardware_graphics_ready);
    EXPECT_EQ(nullptr, kit_get_main_window());
}

// ---- cached device state ---------------------------------------------------------------------

std::vector<float> g_widthsSeenByFlush;

float cached_viewport_width() {
    return kit_graphics_api == KIT_GRAPHICS_API_D3D11 ? kit_d3d11_state.viewport.Width
                                                      : (float)kit_d3d9_state.viewport.Width;
}

void set_viewport_width(int width) {
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) {
        kit_d3d11_state_set_viewport(0.0f, 0.0f, (float)width, 180.0f);
    } else {
        kit_d3d9_state_set_viewport(0, 0, width, 180);
    }
}

TEST_P(KitOnBackend, StateSetterDrawsWhatIsPendingBeforeTheChangeOnly) {
    KitModelSystemHooks hooks = {};
    hooks.flushPendingPack = [] { g_widthsSeenByFlush.push_back(cached_viewport_width()); return 0; };
    kit_set_model_system_hooks(&hooks);
    g_widthsSeenByFlush.clear();

    set_viewport_width(320);
    EXPECT_EQ((std::vector<float>{640.0f}), g_widthsSeenByFlush) << "the pending batch is drawn with the old state";
    EXPECT_EQ(320.0f, cached_viewport_width());

    g_widthsSeenByFlush.clear();
    set_viewport_width(320);
    EXPECT_TRUE(g_widthsSeenByFlush.empty()) << "an unchanged value costs nothing";

    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) {
        D3DVIEWPORT9 viewport = {};
        kit_d3d9.device->GetViewport(&viewport);
        EXPECT_EQ(320u, viewport.Width) << "applied to the device";
        kit_d3d9_state_reapply_all();
        EXPECT_FALSE(g_widthsSeenByFlush.empty()) << "re-applying every state skips the compare";
    } else {
        kit_d3d11_apply_state();
        D3D11_VIEWPORT viewport = {};
        UINT count = 1;
        kit_d3d11.context->RSGetViewports(&count, &viewport);
        EXPECT_EQ(320.0f, viewport.Width) << "bound at the next apply";
    }

    // Camera setters and the draw-target setter flush too.
    g_widthsSeenByFlush.clear();
    kit_set_camera_clip_distances(100.0f, 200.0f);
    kit_set_draw_target(KIT_DRAW_TARGET_BACK_SCREEN);
    kit_clear_draw_target(nullptr);
    kit_flip_screen();
    EXPECT_GE(g_widthsSeenByFlush.size(), 4u);
}

TEST_P(KitOnBackend, CameraReachesTheDevice) {
    ASSERT_EQ(0, kit_set_camera_position_target({0.0f, 10.0f, -2000.0f}, {0.0f, 10.0f, 0.0f}));
    const KitMatrix* view = kit_get_view_matrix();
    const KitMatrix* projection = kit_get_projection_matrix();
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) {
        D3DMATRIX deviceView = {}, deviceProjection = {};
        kit_d3d9.device->GetTransform(D3DTS_VIEW, &deviceView);
        kit_d3d9.device->GetTransform(D3DTS_PROJECTION, &deviceProjection);
        EXPECT_EQ(0, memcmp(view, &deviceView, sizeof(D3DMATRIX)));
        // The device gets the projection moved by half a pixel of the viewport (pixel centres as
        // on Direct3D 11): x by -1/width and y by +1/height in clip space, times w.
        EXPECT_EQ(0, memcmp(projection, &kit_d3d9_state.projectionMatrix, sizeof(KitMatrix)));
        const D3DVIEWPORT9& vp = kit_d3d9_state.viewport;
        for (int r = 0; r < 4; ++r) {
            EXPECT_FLOAT_EQ(projection->m[r][0] - projection->m[r][3] / (float)vp.Width, deviceProjection.m[r][0]) << r;
            EXPECT_FLOAT_EQ(projection->m[r][1] + projection->m[r][3] / (float)vp.Height, deviceProjection.m[r][1]) << r;
            EXPECT_EQ(projection->m[r][2], deviceProjection.m[r][2]) << r;
            EXPECT_EQ(projection->m[r][3], deviceProjection.m[r][3]) << r;
        }
    } else {
        EXPECT_EQ(0, memcmp(view, &kit_d3d11_state.viewMatrix, sizeof(KitMatrix)));
        EXPECT_EQ(0, memcmp(projection, &kit_d3d11_state.projectionMatrix, sizeof(KitMatrix)));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, KitOnBackend,
                         ::testing::Values(KIT_GRAPHICS_CHOICE_D3D11_ONLY, KIT_GRAPHICS_CHOICE_D3D9_ONLY),
                         kit_backend_name);
INSTANTIATE_TEST_SUITE_P(Backends, KitLifecycle,
                         ::testing::Values(KIT_GRAPHICS_CHOICE_D3D11_ONLY, KIT_GRAPHICS_CHOICE_D3D9_ONLY),
                         kit_backend_name);

// Direct3D 11 first; where d3d11.dll cannot be loaded (WINEDLLOVERRIDES=d3d11=d stands in for a
// machine without it), the kit falls back to Direct3D 9.
TEST(KitBackendChoice, AutomaticChoicePrefersDirect3D11AndFallsBackTo9) {
    const int expected = kit_backend_library_present(KIT_GRAPHICS_CHOICE_D3D11_ONLY) ? KIT_GRAPHICS_API_D3D11
                                                                                     : KIT_GRAPHICS_API_D3D9;
    kit_session_configure(KitSessionOptions{});
    ASSERT_EQ(0, kit_startup());
    EXPECT_EQ(expected, kit_graphics_api);
    kit_shutdown();
}

}  // namespace
