// The kit's 2D drawing on both back-ends, read back from the presented frame: rectangles and
// circles against the pixels their integer rules give, graphs at their own size and stretched
// (exact pixels, keyed pixels transparent), Japanese text with its outline, the on-screen log,
// textures with mip chains, graphs made on another thread, and JPEG and TIFF through the system's
// decoders.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/kit_graph.h"
#include "platform/core/kit_image.h"
#include "platform/core/kit_log.h"
#include "platform/d3d11/kit_d3d11_device.h"
#include "platform/d3d11/kit_d3d11_state.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/win32/kit_camera.h"
#include "platform/win32/kit_font.h"
#include "platform/win32/kit_graph.h"
#include "tests/win/kit_session.h"

namespace {

const uint32_t kTransparent = 0;  // how the key colour comes out of a present

uint32_t shown(KitColor color) {
    return 0xff000000u | color;
}

// The frame as presented: 0xAARRGGBB, premultiplied (opaque pixels keep their colour).
struct Frame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

Frame present() {
    Frame frame;
    EXPECT_EQ(0, kit_flip_screen());
    const uint32_t* p = kit_get_presented_pixels(&frame.width, &frame.height);
    if (p) frame.pixels.assign(p, p + (size_t)frame.width * frame.height);
    return frame;
}

// Code page 932 bytes of a wide literal (this file is UTF-8; the kit's narrow texts are 932).
std::string cp932(const wchar_t* text) {
    const int n = WideCharToMultiByte(932, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out((size_t)(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(932, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(strlen(out.c_str()));
    return out;
}

// A 24-bit BMP of width x height from 0x00RRGGBB pixels, top row first.
std::vector<uint8_t> bmp24(int width, int height, const std::vector<uint32_t>& rgb) {
    const int rowBytes = (width * 3 + 3) & ~3;
    const uint32_t dataSize = (uint32_t)(rowBytes * height), offset = 54;
    std::vector<uint8_t> b(offset + dataSize, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, offset + dataSize);
    put32(10, offset);
    put32(14, 40);
    put32(18, (uint32_t)width);
    put32(22, (uint32_t)height);
    b[26] = 1, b[28] = 24;
    for (int y = 0; y < height; y++) {
        uint8_t* row = &b[offset + (size_t)(height - 1 - y) * rowBytes];
        for (int x = 0; x < width; x++) {
            const uint32_t v = rgb[(size_t)y * width + x];
            row[x * 3] = (uint8_t)v, row[x * 3 + 1] = (uint8_t)(v >> 8), row[x * 3 + 2] = (uint8_t)(v >> 16);
        }
    }
    return b;
}

class Kit2D : public KitOnBackend {
protected:
    void SetUp() override {
        KitOnBackend::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(0, kit_clear_draw_target(nullptr));  // the key colour (0, 100, 0)
    }
};

TEST_P(Kit2D, RectanglesCoverExactlyTheirPixels) {
    int packFlushes = 0;
    static int* counter;
    counter = &packFlushes;
    KitModelSystemHooks hooks = {};
    hooks.flushPendingPack = [] {
        (*counter)++;
        return 0;
    };
    kit_set_model_system_hooks(&hooks);

    const KitColor red = kit_make_color(200, 30, 60), blue = kit_make_color(10, 20, 250);
    EXPECT_EQ(0xc81e3cu, red);
    ASSERT_EQ(0, kit_draw_rectangle(10, 10, 30, 20, red, 1));
    EXPECT_GE(packFlushes, 1) << "a pending model batch draws before the kit's own drawing";
    ASSERT_EQ(0, kit_draw_rectangle(50, 18, 40, 10, blue, 0));  // corners swapped, a frame
    ASSERT_EQ(0, kit_draw_rectangle(60, 10, 60, 30, red, 1));   // empty
    const Frame frame = present();
    ASSERT_EQ(640, frame.width);
    for (int y = 0; y < 30; y++) {
        for (int x = 0; x < 70; x++) {
            uint32_t expected = kTransparent;
            if (x >= 10 && x < 30 && y >= 10 && y < 20) expected = shown(red);
            const bool inFrame = x >= 40 && x < 50 && y >= 10 && y < 18;
            if (inFrame && (x == 40 || x == 49 || y == 10 || y == 17)) expected = shown(blue);
            ASSERT_EQ(expected, frame.at(x, y)) << "pixel " << x << "," << y;
        }
    }
}

// The back buffer as the device holds it now (0x00RRGGBB), without presenting.
uint32_t back_buffer_pixel(int x, int y) {
    struct Probe {
        int x, y;
        uint32_t value;
    } probe = {x, y, 0xffffffffu};
    kit_graphics_read_screen(
        [](const void* pixels, int pitch, int, int, int rgbaOrder, void* context) {
            Probe* p = static_cast<Probe*>(context);
            const uint8_t* q = static_cast<const uint8_t*>(pixels) + (size_t)p->y * pitch + (size_t)p->x * 4;
            p->value = ((uint32_t)(rgbaOrder ? q[0] : q[2]) << 16) | ((uint32_t)q[1] << 8) | (rgbaOrder ? q[2] : q[0]);
        },
        &probe);
    return probe.value;
}

TEST_P(Kit2D, ShapesWaitInTheBatchUntilAFlush) {
    const KitColor key = 0x006400, red = 0xc81e3c, blue = 0x1428c8;
    ASSERT_EQ(0, kit_draw_rectangle(10, 10, 20, 20, red, 1));
    EXPECT_EQ(key, back_buffer_pixel(15, 15)) << "batched, not drawn yet";
    ASSERT_EQ(0, kit_flush_vertex_batch(0));
    EXPECT_EQ(red, back_buffer_pixel(15, 15));
    // A device-state setter draws what is pending before it changes anything.
    ASSERT_EQ(0, kit_draw_rectangle(30, 10, 40, 20, blue, 1));
    ASSERT_EQ(0, kit_set_camera_clip_distances(5.0f, 5000.0f));
    EXPECT_EQ(blue, back_buffer_pixel(35, 15));
}

TEST_P(Kit2D, EachDrawSetsItsOwnStatesAndLeavesTheDevicesStatesAsTheyWere) {
    // Whatever 3D drawing left behind (depth test that passes nothing, culling, no colour writes),
    // the kit's 2D drawing sets what it needs.
    ID3D11BlendState* noWrites = nullptr;
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) {
        IDirect3DDevice9* d = kit_d3d9.device;
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        d->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    } else {
        D3D11_BLEND_DESC desc = {};
        desc.RenderTarget[0].SrcBlend = desc.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
        desc.RenderTarget[0].DestBlend = desc.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
        desc.RenderTarget[0].BlendOp = desc.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
        ASSERT_EQ(S_OK, kit_d3d11.device->CreateBlendState(&desc, &noWrites));
        kit_d3d11_apply_state();  // as before a 3D draw: the cached states are bound, not dirty
        EXPECT_NE(~0u, kit_d3d11_state.dirty);
        const float factor[4] = {};
        kit_d3d11.context->OMSetBlendState(noWrites, factor, 0xffffffffu);
    }
    ASSERT_EQ(0, kit_draw_rectangle(10, 10, 20, 20, 0xffffff, 1));
    ASSERT_EQ(0, kit_draw_circle(40, 15, 4, 0xffffff, 1, 1));
    ASSERT_EQ(0, kit_flush_vertex_batch(0));
    EXPECT_EQ(0xffffffu, back_buffer_pixel(19, 19));
    EXPECT_EQ(0xffffffu, back_buffer_pixel(40, 15));
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) {
        DWORD zfunc = 0, writes = 1;
        kit_d3d9.device->GetRenderState(D3DRS_ZFUNC, &zfunc);
        kit_d3d9.device->GetRenderState(D3DRS_COLORWRITEENABLE, &writes);
        EXPECT_EQ((DWORD)D3DCMP_NEVER, zfunc) << "the device's own states are put back";
        EXPECT_EQ(0u, writes);
    } else {
        EXPECT_EQ(~0u, kit_d3d11_state.dirty) << "every cached state is bound again before 3D drawing";
        noWrites->Release();
    }
}

TEST_P(Kit2D, CirclesFollowTheIntegerRule) {
    // The menu's button: outer circle, inner circle on top; and a ring of thickness 3.
    const KitColor outer = kit_make_color(50, 100, 50), inner = kit_make_color(50, 50, 50);
    const KitColor ring = kit_make_color(255, 255, 0);
    ASSERT_EQ(0, kit_draw_circle(100, 90, 60, outer, 1, 1));
    ASSERT_EQ(0, kit_draw_circle(100, 90, 50, inner, 1, 1));
    ASSERT_EQ(0, kit_draw_circle(300, 90, 20, ring, 0, 3));
    ASSERT_EQ(0, kit_draw_circle(400, 90, 0, ring, 1, 1));  // a single pixel
    EXPECT_EQ(-1, kit_draw_circle(400, 90, -1, ring, 1, 1));
    const Frame frame = present();
    auto within = [](int dx, int dy, int r) { return dx * dx + dy * dy <= r * r; };
    for (int y = 25; y < 156; y++) {
        for (int x = 35; x < 166; x++) {
            uint32_t expected = kTransparent;
            if (within(x - 100, y - 90, 60)) expected = shown(outer);
            if (within(x - 100, y - 90, 50)) expected = shown(inner);
            ASSERT_EQ(expected, frame.at(x, y)) << "button pixel " << x << "," << y;
        }
    }
    for (int y = 65; y < 116; y++) {
        for (int x = 275; x < 326; x++) {
            const bool on = within(x - 300, y - 90, 20) && !within(x - 300, y - 90, 17);
            ASSERT_EQ(on ? shown(ring) : kTransparent, frame.at(x, y)) << "ring pixel " << x << "," << y;
        }
    }
    EXPECT_EQ(shown(ring), frame.at(400, 90));
    EXPECT_EQ(kTransparent, frame.at(401, 90));
    EXPECT_EQ(kTransparent, frame.at(400, 89));
}

TEST_P(Kit2D, GraphsAtTheirSizeStretchedAndKeyed) {
    // An 8 x 4 image: distinct colours, with the key colour (0, 100, 0) in the middle two columns.
    const KitColor key = 0x006400;
    std::vector<uint32_t> rgb(32);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++) {
            rgb[(size_t)y * 8 + x] = (x == 3 || x == 4) ? key : (uint32_t)(0x102030 + x * 0x100000 + y * 0x20);
        }
    // Written under a Japanese name, loaded through its code page 932 path.
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"\x753b\x50cf_kit2d.bmp";  // "画像_kit2d.bmp"
    const std::vector<uint8_t> file = bmp24(8, 4, rgb);
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(nullptr, f);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    const HandleValue graph = kit_load_graph(cp932(path.c_str()).c_str(), 0);
    _wremove(path.c_str());
    ASSERT_GT(graph, 0);
    int w = 0, h = 0;
    ASSERT_EQ(0, kit_get_graph_size(graph, &w, &h));
    EXPECT_EQ(8, w);
    EXPECT_EQ(4, h);
    const GraphRecord* record = kit_get_graph_record(graph, 0);
    ASSERT_NE(nullptr, record);
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) {
        EXPECT_NE(nullptr, record->device.d3d11View);
    } else {
        EXPECT_NE(nullptr, record->device.d3d9Texture);
    }
    EXPECT_EQ(-1, record->movieHandle);

    const KitColor grey = kit_make_color(90, 90, 90);
    ASSERT_EQ(0, kit_draw_rectangle(0, 0, 200, 60, grey, 1));
    ASSERT_EQ(0, kit_draw_graph_at(10, 10, graph, 1));                  // keyed pixels show the grey
    ASSERT_EQ(0, kit_draw_graph_at(10, 30, graph, 0));                  // copied opaque: the key stays
    ASSERT_EQ(0, kit_draw_graph_stretched(100, 10, 116, 18, graph, 1));  // twice the size
    EXPECT_EQ(-1, kit_draw_graph_at(150, 10, -1, 1));
    EXPECT_EQ(-1, kit_draw_graph_stretched(150, 10, 160, 20, 0, 1));
    const Frame frame = present();
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 8; x++) {
            const uint32_t c = rgb[(size_t)y * 8 + x];
            const bool keyed = c == key;
            EXPECT_EQ(keyed ? shown(grey) : shown(c), frame.at(10 + x, 10 + y)) << "at size, " << x << "," << y;
            EXPECT_EQ(keyed ? kTransparent : shown(c), frame.at(10 + x, 30 + y)) << "opaque, " << x << "," << y;
            for (int k = 0; k < 4; k++) {
                EXPECT_EQ(keyed ? shown(grey) : shown(c), frame.at(100 + 2 * x + k % 2, 10 + 2 * y + k / 2))
                    << "stretched, " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(shown(grey), frame.at(18, 10)) << "nothing beyond the image";
    EXPECT_EQ(shown(grey), frame.at(116, 10));
    EXPECT_EQ(shown(grey), frame.at(155, 15)) << "a -1 graph draws nothing";

    // A graph deleted while its drawing is still pending is drawn before its texture goes.
    ASSERT_EQ(0, kit_draw_graph_at(200, 10, graph, 0));
    EXPECT_EQ(0, kit_delete_graph(graph));
    EXPECT_EQ(-1, kit_draw_graph_at(10, 10, graph, 1));
    const Frame after = present();
    EXPECT_EQ(shown(rgb[0]), after.at(200, 10));
    EXPECT_EQ(shown(rgb[31]), after.at(207, 13));
}

// Pixels of a colour inside a frame area, and whether they keep to a box.
struct Census {
    int count = 0;
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

Census census(const Frame& frame, uint32_t colour, int x0, int y0, int x1, int y1) {
    Census c;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            if (frame.at(x, y) != colour) continue;
            c.count++;
            c.left = std::min(c.left, x), c.right = std::max(c.right, x);
            c.top = std::min(c.top, y), c.bottom = std::max(c.bottom, y);
        }
    return c;
}

TEST_P(Kit2D, JapaneseTextWithItsOutline) {
    const KitColor blue = kit_make_color(20, 40, 200), white = 0xffffff, red = kit_make_color(255, 0, 0);
    ASSERT_EQ(0, kit_draw_rectangle(0, 0, 400, 120, blue, 1));
    const std::string text = cp932(L"\x3042\x3044\x3046" L"ABC");  // "あいうABC"
    ASSERT_EQ(0, kit_draw_text(20, 20, text.c_str(), white, red));
    // The menu label: three full-width glyphs, about 48 pixels.
    ASSERT_EQ(0, kit_draw_text_formatted(20, 60, white, "%s", cp932(L"\x53f3\x5f85\x6a5f").c_str()));  // "右待機"
    // Edge colour 0: a black outline.
    ASSERT_EQ(0, kit_draw_text(200, 20, "Ok", white, 0));
    const Frame frame = present();
    printf("font: %ls, line height %d\n", kit_font_face_name(), kit_font_line_height());

    const Census glyphs = census(frame, shown(white), 0, 0, 190, 50);
    ASSERT_GT(glyphs.count, 60) << "the glyphs were drawn";
    EXPECT_GE(glyphs.left, 20);
    EXPECT_GE(glyphs.top, 20);
    EXPECT_LT(glyphs.right, 20 + 3 * 16 + 3 * 9);
    EXPECT_LT(glyphs.bottom, 20 + 18);
    const Census edge = census(frame, shown(red), 0, 0, 190, 50);
    EXPECT_GT(edge.count, glyphs.count / 2) << "an outline surrounds the glyphs";
    EXPECT_GE(edge.left, 19);
    EXPECT_GE(edge.top, 19);
    EXPECT_LE(edge.right, glyphs.right + 1);
    EXPECT_LE(edge.bottom, glyphs.bottom + 1);
    // No glyph pixel touches the background: every neighbour is glyph or outline.
    for (int y = glyphs.top; y <= glyphs.bottom; y++)
        for (int x = glyphs.left; x <= glyphs.right; x++) {
            if (frame.at(x, y) != shown(white)) continue;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    const uint32_t n = frame.at(x + dx, y + dy);
                    ASSERT_TRUE(n == shown(white) || n == shown(red)) << "glyph pixel " << x << "," << y;
                }
        }
    // Only glyph, outline and background colours: no smoothing.
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 190; x++) {
            const uint32_t p = frame.at(x, y);
            ASSERT_TRUE(p == shown(white) || p == shown(red) || p == shown(blue)) << x << "," << y;
        }

    const Census label = census(frame, shown(white), 0, 50, 190, 100);
    ASSERT_GT(label.count, 30);
    EXPECT_GE(label.right - label.left + 1, 40) << "full-width glyphs about 16 pixels wide";
    EXPECT_LE(label.right - label.left + 1, 48);
    EXPECT_EQ(0, census(frame, shown(red), 0, 50, 190, 100).count) << "the formatted text has no outline";
    EXPECT_EQ(0, census(frame, shown(0), 0, 50, 190, 100).count);

    EXPECT_GT(census(frame, shown(0), 190, 0, 260, 50).count, 10) << "edge colour 0 outlines in black";
}

TEST_P(Kit2D, TheScreenLogIsDrawnOverEachPresentedFrame) {
    kit_screen_log_clear();
    kit_screen_log_printf("%s\n", cp932(L"\x30a2\x30a4\x30b3\x30f3\x0031\x8aad\x307f\x8fbc\x307f\x5931\x6557").c_str());
    Frame frame = present();
    kit_screen_log_clear();
    const int line = kit_font_line_height();
    const Census text = census(frame, shown(0xffffff), 0, 0, 640, 180);
    EXPECT_GT(text.count, 40);
    EXPECT_LE(text.bottom, line);
    EXPECT_GT(census(frame, shown(0), 0, 0, 640, line + 2).count, 20) << "outlined in black";

    ASSERT_EQ(0, kit_clear_draw_target(nullptr));
    frame = present();
    EXPECT_EQ(0, census(frame, shown(0xffffff), 0, 0, 640, 180).count) << "an empty log draws nothing";
}

TEST_P(Kit2D, TexturesGetTheirMipChains) {
    BaseImage image;
    ASSERT_EQ(0, kit_create_xrgb_base_image(64, 32, &image));
    GraphLoadParams params;
    kit_init_graph_load_params(&params);
    params.transparentKeying = 0;
    params.mipLevels = -1;
    HandleValue graph = kit_create_graph_from_base_image(&params, 0, -1, &image, nullptr, 1, 0);
    params.mipLevels = 1;
    HandleValue single = kit_create_graph_from_base_image(&params, 0, -1, &image, nullptr, 1, 0);
    kit_release_base_image(&image);
    ASSERT_GT(graph, 0);
    ASSERT_GT(single, 0);
    auto levels = [](HandleValue g) -> int {
        const GraphRecord* r = kit_get_graph_record(g, 0);
        if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) return (int)r->device.d3d9Texture->GetLevelCount();
        D3D11_TEXTURE2D_DESC desc = {};
        r->device.d3d11Texture->GetDesc(&desc);
        return (int)desc.MipLevels;
    };
    EXPECT_EQ(7, levels(graph));
    EXPECT_EQ(1, levels(single));
}

TEST_P(Kit2D, GraphsMadeOnAnotherThreadGetTheirTextureOnTheMainThread) {
    std::atomic<bool> done{false};
    HandleValue graph = -1;
    std::thread loader([&] {
        BaseImage image;
        if (kit_create_argb_base_image(16, 16, &image) == 0) {
            GraphLoadParams params;
            kit_init_graph_load_params(&params);
            graph = kit_create_graph_from_base_image(&params, 0, -1, &image, nullptr, 1, 1);
            kit_release_base_image(&image);
        }
        done = true;
    });
    while (!done) kit_pump_messages();
    loader.join();
    ASSERT_GT(graph, 0);
    const GraphRecord* r = kit_get_graph_record(graph, 0);
    EXPECT_TRUE(r->device.d3d11View || r->device.d3d9Texture);

    // Deleting on another thread hands the release to the main thread as well.
    done = false;
    int result = -2;
    std::thread deleter([&] {
        result = kit_delete_graph(graph);
        done = true;
    });
    while (!done) kit_pump_messages();
    deleter.join();
    EXPECT_EQ(0, result);
    EXPECT_EQ(nullptr, kit_get_graph_record(graph, 0));
}

// The smallest baseline JPEG: one 8 x 8 block whose coefficients are all 0 (grey 128).
std::vector<uint8_t> flat_grey_jpeg() {
    std::vector<uint8_t> b = {0xff, 0xd8, 0xff, 0xdb, 0x00, 0x43, 0x00};
    b.insert(b.end(), 64, 1);
    b.insert(b.end(), {0xff, 0xc0, 0x00, 0x0b, 8, 0, 8, 0, 8, 1, 1, 0x11, 0});
    for (uint8_t table : {0x00, 0x10}) {
        b.insert(b.end(), {0xff, 0xc4, 0x00, 0x14, table, 1});
        b.insert(b.end(), 15, 0);
        b.push_back(0x00);
    }
    b.insert(b.end(), {0xff, 0xda, 0x00, 0x08, 1, 1, 0x00, 0, 63, 0, 0x3f, 0xff, 0xd9});
    return b;
}

TEST_P(Kit2D, JpegThroughTheSystemDecoders) {
    std::vector<uint8_t> jpeg = flat_grey_jpeg();
    BaseImage image;
    ASSERT_EQ(0, kit_load_base_image(jpeg.data(), jpeg.size(), &image));
    EXPECT_EQ(8, image.width);
    EXPECT_EQ(0, image.colorData.hasAlpha);
    EXPECT_EQ(0x80u, static_cast<const uint8_t*>(image.pixels)[4 * 9 + 2]);
    kit_release_base_image(&image);
    // Malformed files are refused (or decoded) without harm: a Huffman table with 512 codes, a scan
    // that uses a table nobody defined, and every cut of the file.
    std::vector<uint8_t> hugeTable = jpeg, undefinedTable = jpeg;
    for (int i = 0; i < 16; i++) hugeTable[84 + 5 + i] = 0x20;
    undefinedTable[84 + 22 + 4] = 0x00;  // the AC table becomes a second DC table 0: AC 0 is undefined
    for (const std::vector<uint8_t>* file : {&hugeTable, &undefinedTable}) {
        if (kit_load_base_image(file->data(), file->size(), &image) == 0) kit_release_base_image(&image);
    }
    for (size_t length = 1; length < jpeg.size(); length++) {
        std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + (long)length);
        if (kit_load_base_image(cut.data(), cut.size(), &image) == 0) kit_release_base_image(&image);
    }
}

TEST_P(Kit2D, TiffThroughTheSystemDecoders) {
    // A 2 x 1 uncompressed RGB TIFF: header, pixels, then the directory.
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 14, 0, 0, 0, 255, 0, 0, 0, 0, 255};
    auto put16 = [&](uint16_t v) { tiff.push_back((uint8_t)v), tiff.push_back((uint8_t)(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16((uint16_t)v), put16((uint16_t)(v >> 16)); };
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put16(tag), put16(type), put32(count), put32(value);
    };
    const uint32_t bitsAt = 14 + 2 + 10 * 12 + 4;
    put16(10);
    entry(256, 3, 1, 2);            // width
    entry(257, 3, 1, 1);            // height
    entry(258, 3, 3, bitsAt);       // bits per sample: 8, 8, 8 (stored after the directory)
    entry(259, 3, 1, 1);            // no compression
    entry(262, 3, 1, 2);            // RGB
    entry(273, 4, 1, 8);            // strip offset
    entry(277, 3, 1, 3);            // samples per pixel
    entry(278, 3, 1, 1);            // rows per strip
    entry(279, 4, 1, 6);            // strip byte count
    entry(284, 3, 1, 1);            // chunky
    put32(0);
    put16(8), put16(8), put16(8);
    BaseImage image;
    NEED_OR_SKIP(kit_load_base_image(tiff.data(), tiff.size(), &image) == 0, "this system has no TIFF decoder");
    EXPECT_EQ(2, image.width);
    EXPECT_EQ(1, image.height);
    EXPECT_EQ(0, image.colorData.hasAlpha);
    const uint8_t* p = static_cast<const uint8_t*>(image.pixels);
    EXPECT_EQ(255, p[2]);  // red
    EXPECT_EQ(0, p[0]);
    EXPECT_EQ(255, p[4]);  // blue
    EXPECT_EQ(0, p[6]);
    kit_release_base_image(&image);
}

INSTANTIATE_TEST_SUITE_P(Backends, Kit2D,
                         ::testing::Values(KIT_GRAPHICS_CHOICE_D3D11_ONLY, KIT_GRAPHICS_CHOICE_D3D9_ONLY),
                         kit_backend_name);

}  // namespace
