// Graph handles without a back-end and with stand-in device calls: default parameters, the
// texture pixels (alpha image, keying, mip levels, blocks), handle values, deletion and reset
// variables, re-making into the same handle, restoring after a device re-creation, and device work
// from another thread running on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/core/kit_async.h"
#include "platform/core/kit_graph.h"
#include "platform/core/kit_memory.h"

namespace {

// The four bytes at the level's offset plus y rows of pitch plus x * 4 are joined low byte first;
// with BGRA bytes this yields 0xAARRGGBB, the form the expectations are written in.
uint32_t texel(const KitTexturePixels& p, int level, int x, int y) {
    const uint8_t* q = p.data + p.levelOffset[level] + (size_t)y * p.levelPitch[level] + (size_t)x * 4;
    return (uint32_t)q[0] | ((uint32_t)q[1] << 8) | ((uint32_t)q[2] << 16) | ((uint32_t)q[3] << 24);
}

// This is texel's inverse: each 0xAARRGGBB value is written low byte first, row by row, so argb
// must hold width * height values.
void fill(BaseImage& image, const std::vector<uint32_t>& argb) {
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            uint8_t* p = static_cast<uint8_t*>(image.pixels) + (size_t)y * image.pitch + (size_t)x * 4;
            const uint32_t v = argb[(size_t)(y * image.width + x)];
            for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
        }
}

// Stand-in device: counts the textures it makes and releases, and notes the thread of each call.
struct FakeDevice {
    // The counters are atomic because the thread test makes device calls from a loader thread
    // while the main thread reads them.
    std::atomic<int> made{0}, released{0};
    // This many of the next create calls fail and decrement it; the calls after those succeed
    // again.
    int failNext = 0;
    std::thread::id lastThread;
};
FakeDevice g_device;

int fake_create(const KitTexturePixels* pixels, KitDeviceTexture* out) {
    g_device.lastThread = std::this_thread::get_id();
    if (g_device.failNext) {
        g_device.failNext--;
        return -1;
    }
    g_device.made++;
    // Any non-null value marks "a texture exists".
    out->d3d9Texture = reinterpret_cast<IDirect3DTexture9*>(const_cast<KitTexturePixels*>(pixels));
    return 0;
}

void fake_release(KitDeviceTexture*) {
    g_device.lastThread = std::this_thread::get_id();
    g_device.released++;
}

// Create comes first and release second in the call table.
const KitGraphDeviceCalls kFakeCalls = {fake_create, fake_release};

class GraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The count of live blocks is taken before the graph system starts, so TearDown can detect
        // any graph or image left allocated.
        blocks_ = kit_memory_live_blocks();
        ASSERT_EQ(0, kit_graph_start());
        kit_init_graph_load_params(&params_);
        // g_device is global and shared by every test, so its counts and failure setting are reset
        // here.
        g_device.made = 0;
        g_device.released = 0;
        g_device.failNext = 0;
    }
    void TearDown() override {
        // Clearing the device calls releases every device texture, as the device test checks; this
        // happens before kit_graph_end frees the graphs and the block count is compared.
        kit_set_graph_device_calls(nullptr);
        kit_graph_end();
        EXPECT_EQ(blocks_, kit_memory_live_blocks()) << "a graph or image was left behind";
    }
    // The image is released right after the graph is made, since the graph keeps its own copy of
    // the pixels. A -1 as the handle asks for a new one, and the result is -1 when no graph can be
    // made.
    HandleValue Make(int width, int height, const std::vector<uint32_t>& argb, int hasAlpha = 1) {
        BaseImage image;
        EXPECT_EQ(0, hasAlpha ? kit_create_argb_base_image(width, height, &image)
                              : kit_create_xrgb_base_image(width, height, &image));
        fill(image, argb);
        HandleValue graph = kit_create_graph_from_base_image(&params_, 0, -1, &image, nullptr, 1, 0);
        kit_release_base_image(&image);
        return graph;
    }
    static int LiveGraphs() {
        // The count of live handles in the graph table, used to check that failures leave no graph
        // behind.
        return kit_handle_table(KIT_HANDLE_TYPE_GRAPH)->liveCount;
    }
    GraphLoadParams params_;
    size_t blocks_ = 0;
};

TEST_F(GraphTest, DefaultParameters) {
    EXPECT_EQ(1, params_.transparentKeying);
    EXPECT_EQ(1, params_.mipLevels);
    EXPECT_EQ(32, params_.setup.word[0]);
    EXPECT_EQ(1, params_.setup.word[6]);
    EXPECT_EQ(0, params_.setup.word[5]);
    EXPECT_EQ(0, params_.setup.word[24]);
    EXPECT_EQ(1, params_.closingFlags[0]);
    // A new default transparent colour takes effect only at the next init, so the parameters are
    // initialised again, then the default is set back to 0 so the change does not carry into later
    // tests.
    kit_set_graph_default_transparent_color(0x006400);
    kit_init_graph_load_params(&params_);
    EXPECT_EQ(0x006400u, params_.transparentColor);
    kit_set_graph_default_transparent_color(0);

    GraphSetupParams setup;
    // Initialising with 32, 1 and 0 gives the same words as the setup held inside the default load
    // parameters.
    kit_init_graph_setup_params(&setup, 32, 1, 0);
    EXPECT_EQ(32, setup.word[0]);
    EXPECT_EQ(1, setup.word[6]);
    EXPECT_EQ(0, setup.word[5]);
}

TEST_F(GraphTest, TexturePixelsTakeAlphaImageAndKeying) {
    const uint32_t key = 0xff00ff;
    BaseImage color, alpha;
    ASSERT_EQ(0, kit_create_xrgb_base_image(3, 1, &color));
    fill(color, {0x00112233, key, 0x00445566});
    ASSERT_EQ(0, kit_create_xrgb_base_image(3, 1, &alpha));
    // Only the red channel carries the alpha: 0x80 red becomes alpha 0x80, and the black pixel
    // makes the third texel fully transparent.
    fill(alpha, {0x00800000, 0x00ff0000, 0x00000000});  // red carries the alpha

    struct Case {
        const char* what;
        int keying;
        bool withAlpha;
        uint32_t expected[3];
    };
    const Case cases[] = {
        {"no alpha channel, keying off: all opaque", 0, false, {0xff112233, 0xff000000 | key, 0xff445566}},
        {"keying on: the key colour becomes transparent", 1, false, {0xff112233, key, 0xff445566}},
        {"alpha image: its red channel", 0, true, {0x80112233, 0xff000000 | key, 0x00445566}},
        {"alpha image and keying", 1, true, {0x80112233, key, 0x00445566}},
    };
    for (const Case& c : cases) {
        // Each case starts from a copy of the defaults, so one case's keying setting cannot leak
        // into the next.
        GraphLoadParams p = params_;
        p.transparentKeying = c.keying;
        p.transparentColor = key;
        KitTexturePixels pixels;
        ASSERT_EQ(0, kit_build_texture_pixels(&p, &color, c.withAlpha ? &alpha : nullptr, &pixels)) << c.what;
        EXPECT_EQ(KIT_TEXTURE_BGRA8, pixels.format);
        EXPECT_EQ(1, pixels.levels);
        for (int x = 0; x < 3; x++) EXPECT_EQ(c.expected[x], texel(pixels, 0, x, 0)) << c.what << " pixel " << x;
        kit_release_texture_pixels(&pixels);
    }
    // An alpha image of another size is refused.
    BaseImage small;
    ASSERT_EQ(0, kit_create_xrgb_base_image(2, 1, &small));
    KitTexturePixels pixels;
    // The alpha image is 2 by 1 while the colour image is 3 by 1, so the build fails.
    EXPECT_EQ(-1, kit_build_texture_pixels(&params_, &color, &small, &pixels));
    for (BaseImage* image : {&color, &alpha, &small}) kit_release_base_image(image);
}

TEST_F(GraphTest, MipChainsAreBoxFilteredWhenAsked) {
    BaseImage image;
    ASSERT_EQ(0, kit_create_argb_base_image(4, 2, &image));
    fill(image, {0xff000000, 0xff000004, 0x80000010, 0x00000020,   //
                 0xff000008, 0xff00000c, 0x80000030, 0x00000040});
    GraphLoadParams p = params_;
    // Keying is off, so no key colour can change a texel and the averages depend on the input
    // alone.
    p.transparentKeying = 0;
    struct Case {
        int requested, levels;
    };
    // A 4 by 2 image has a full chain of 3 levels: 4x2, 2x1 and 1x1. -1 asks for the full chain, 0
    // and 1 give one level, 2 gives two, and 9 is cut to the 3 that exist.
    for (Case c : {Case{-1, 3}, Case{1, 1}, Case{0, 1}, Case{2, 2}, Case{9, 3}}) {
        p.mipLevels = c.requested;
        KitTexturePixels pixels;
        ASSERT_EQ(0, kit_build_texture_pixels(&p, &image, nullptr, &pixels));
        EXPECT_EQ(c.levels, pixels.levels) << "requested " << c.requested;
        if (pixels.levels == 3) {
            // Level 1 is two texels wide at 4 bytes each, so its pitch is 8.
            EXPECT_EQ(8, pixels.levelPitch[1]);
            EXPECT_EQ(0xff000006u, texel(pixels, 1, 0, 0));  // (0 + 4 + 8 + 12) / 4
            EXPECT_EQ(0x40000028u, texel(pixels, 1, 1, 0));  // alpha (128 + 0 + 128 + 0) / 4
            // Alpha (255 + 64) / 2 = 159.5 rounds to 160, which is 0xa0; blue (6 + 40) / 2 = 23,
            // which is 0x17.
            EXPECT_EQ(0xa0000017u, texel(pixels, 2, 0, 0));  // the two of level 1, rounded
            // The single 4-byte texel of level 2 ends the buffer, so the total size is its offset
            // plus 4.
            EXPECT_EQ(pixels.levelOffset[2] + 4, pixels.size);
        }
        kit_release_texture_pixels(&pixels);
    }
    kit_release_base_image(&image);
}

TEST_F(GraphTest, HandlesSizesRecordsAndDeletion) {
    const HandleValue graph = Make(3, 2, std::vector<uint32_t>(6, 0xff102030));
    ASSERT_GT(graph, 0);
    // The handle's type sits in the bits picked out by KIT_HANDLE_TYPE_MASK and shifted down by
    // KIT_HANDLE_TYPE_SHIFT.
    EXPECT_EQ(KIT_HANDLE_TYPE_GRAPH, (graph & KIT_HANDLE_TYPE_MASK) >> KIT_HANDLE_TYPE_SHIFT);
    int w = 0, h = 0;
    ASSERT_EQ(0, kit_get_graph_size(graph, &w, &h));
    EXPECT_EQ(3, w);
    EXPECT_EQ(2, h);
    GraphRecord* record = kit_get_graph_record(graph, 0);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(-1, record->movieHandle);
    EXPECT_EQ(1, record->asTexture);
    EXPECT_EQ(nullptr, record->device.d3d11View) << "no back-end: no device texture";
    EXPECT_EQ(0xff102030u, texel(record->pixels, 0, 2, 1)) << "the pixels are kept";
    // A movie handle of -1 means no movie, and asking to update its frame still returns 0.
    EXPECT_EQ(0, kit_update_movie_frame(record->movieHandle, 0));

    int resetVar = graph;
    ASSERT_EQ(0, kit_set_handle_reset_var(graph, &resetVar));
    // Deleting the graph writes -1 into the registered reset variable, so caller code holding the
    // handle sees that it is gone.
    EXPECT_EQ(0, kit_delete_graph(graph));
    EXPECT_EQ(-1, resetVar);
    EXPECT_EQ(nullptr, kit_get_graph_record(graph, 0));
    EXPECT_EQ(-1, kit_get_graph_size(graph, &w, &h));

    // Handles that are not live graphs are harmless.
    for (HandleValue none : {graph, -1, 0, (KIT_HANDLE_TYPE_MODEL << KIT_HANDLE_TYPE_SHIFT) | (1 << 16)}) {
        EXPECT_EQ(-1, kit_delete_graph(none)) << none;
        EXPECT_EQ(-1, kit_set_graph_discard_on_reset(none, 1)) << none;
    }
    // Every failed call above left no graph behind.
    EXPECT_EQ(0, LiveGraphs());
}

TEST_F(GraphTest, RemakingIntoTheSameHandle) {
    HandleValue graph = Make(2, 2, std::vector<uint32_t>(4, 0xff000001));
    int resetVar = graph;
    kit_set_handle_reset_var(graph, &resetVar);
    kit_set_graph_discard_on_reset(graph, 1);

    BaseImage image;
    ASSERT_EQ(0, kit_create_argb_base_image(4, 1, &image));
    fill(image, std::vector<uint32_t>(4, 0xff000002));
    // Passing the live handle as the target makes the graph again under the same handle: the size
    // becomes 4 by 1, the new pixels replace the old, the discard flag survives, and the live
    // count stays at 1.
    EXPECT_EQ(graph, kit_create_graph_from_base_image(&params_, 1, graph, &image, nullptr, 1, 0));
    int w = 0, h = 0;
    kit_get_graph_size(graph, &w, &h);
    EXPECT_EQ(4, w);
    EXPECT_EQ(1, h);
    GraphRecord* record = kit_get_graph_record(graph, 0);
    EXPECT_EQ(0xff000002u, texel(record->pixels, 0, 3, 0));
    EXPECT_EQ(1, record->discardOnReset);
    EXPECT_EQ(1, LiveGraphs());

    // A discarded graph's variable reads -1: re-making into it does nothing.
    EXPECT_EQ(-1, kit_create_graph_from_base_image(&params_, 1, -1, &image, nullptr, 1, 0));
    EXPECT_EQ(1, LiveGraphs());
    kit_delete_graph(graph);
    // Once deleted, the handle cannot be made into again, and no new graph appears either.
    EXPECT_EQ(-1, kit_create_graph_from_base_image(&params_, 1, graph, &image, nullptr, 1, 0));
    EXPECT_EQ(0, LiveGraphs());
    kit_release_base_image(&image);
}

TEST_F(GraphTest, FileImagesIncludingBlocks) {
    // The built-in white image (run-length TGA) with the fallbacks' magenta key: all opaque white.
    std::vector<uint8_t> white = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 32, 8};
    for (int row = 0; row < 8; row++) white.insert(white.end(), {0x87, 0xff, 0xff, 0xff, 0xff});
    white.insert(white.end(), 8, 0);
    const char signature[] = "TRUEVISION-XFILE.";
    white.insert(white.end(), signature, signature + sizeof signature);
    // 18 leading bytes, 8 rows of 5, 8 zeros and the 18-byte signature with its terminating null
    // add up to 84.
    ASSERT_EQ(84u, white.size());
    // None of the white pixels equals the magenta key, so keying leaves every one opaque.
    params_.transparentColor = 0xff00ff;
    HandleValue graph = kit_create_graph_from_file_image(&params_, 0, -1, white.data(), white.size(), nullptr, 0, 1);
    ASSERT_GT(graph, 0);
    GraphRecord* r = kit_get_graph_record(graph, 0);
    EXPECT_EQ(8, r->width);
    EXPECT_EQ(0xffffffffu, texel(r->pixels, 0, 7, 7));

    // A DXT1 image keeps its blocks and its own levels; an alpha image cannot join blocks.
    std::vector<uint8_t> dds = {'D', 'D', 'S', ' ', 124, 0, 0, 0, 0x07, 0x10, 0x02, 0, 8, 0, 0, 0, 8, 0, 0, 0};
    dds.resize(28, 0);
    dds.insert(dds.end(), {2, 0, 0, 0});  // two levels
    dds.resize(76, 0);
    dds.insert(dds.end(), {32, 0, 0, 0, 4, 0, 0, 0, 'D', 'X', 'T', '1'});
    dds.resize(128, 0);
    for (int i = 0; i < 40; i++) dds.push_back((uint8_t)i);
    // The request for a full chain is ignored for a block image, which keeps the two levels stored
    // in the file.
    params_.mipLevels = -1;
    HandleValue blocks = kit_create_graph_from_file_image(&params_, 0, -1, dds.data(), dds.size(), nullptr, 0, 1);
    ASSERT_GT(blocks, 0);
    r = kit_get_graph_record(blocks, 0);
    EXPECT_EQ(KIT_TEXTURE_DXT1, r->pixels.format);
    EXPECT_EQ(2, r->pixels.levels);
    EXPECT_EQ(40u, r->pixels.size);
    // The 40 data bytes hold their own index values, so byte 39 reading 39 shows the blocks were
    // copied unchanged.
    EXPECT_EQ(39, r->pixels.data[39]);
    EXPECT_EQ(-1, kit_create_graph_from_file_image(&params_, 0, -1, dds.data(), dds.size(), white.data(),
                                                   white.size(), 1));
    // Bytes that are no image make no graph.
    EXPECT_EQ(-1, kit_create_graph_from_file_image(&params_, 0, -1, "nothing", 7, nullptr, 0, 1));
    // Only the white graph and the block graph exist; both failed calls left nothing behind.
    EXPECT_EQ(2, LiveGraphs());
}

TEST_F(GraphTest, DeviceTexturesAreMadeReleasedAndRestored) {
    HandleValue before = Make(2, 2, std::vector<uint32_t>(4, 0xff000001));
    kit_set_graph_device_calls(&kFakeCalls);
    // Graphs made before the device get their texture at the next restore only.
    HandleValue kept = Make(2, 2, std::vector<uint32_t>(4, 0xff000002));
    HandleValue discarded = Make(2, 2, std::vector<uint32_t>(4, 0xff000003));
    EXPECT_EQ(2, g_device.made.load());
    ASSERT_NE(nullptr, kit_get_graph_record(kept, 0)->device.d3d9Texture);
    int discardedVar = discarded, keptVar = kept;
    kit_set_handle_reset_var(discarded, &discardedVar);
    kit_set_handle_reset_var(kept, &keptVar);
    kit_set_graph_discard_on_reset(discarded, 1);

    // A texture that cannot be made: no graph.
    g_device.failNext = 1;
    // When the device texture cannot be made, the whole graph fails and the live count stays at 3.
    EXPECT_EQ(-1, Make(2, 2, std::vector<uint32_t>(4, 0)));
    EXPECT_EQ(3, LiveGraphs());

    // Restoring deletes graphs marked to be discarded, which sets their variables to -1; it
    // releases and makes again the textures of the others, and gives before its first texture.
    EXPECT_EQ(0, kit_graph_restore_textures());
    EXPECT_EQ(-1, discardedVar);
    EXPECT_EQ(kept, keptVar);
    EXPECT_EQ(nullptr, kit_get_graph_record(discarded, 0));
    EXPECT_NE(nullptr, kit_get_graph_record(before, 0)->device.d3d9Texture);
    EXPECT_EQ(2 + 2, g_device.made.load());      // kept and before made again
    EXPECT_EQ(1 + 1, g_device.released.load());  // discarded's, and kept's old one

    kit_set_graph_device_calls(nullptr);
    // Clearing the calls released the textures of kept and before, bringing the count to 4.
    EXPECT_EQ(4, g_device.released.load()) << "every texture goes with the device";
    EXPECT_EQ(nullptr, kit_get_graph_record(kept, 0)->device.d3d9Texture);
}

TEST_F(GraphTest, DeviceWorkFromAnotherThreadRunsOnTheMainThread) {
    // The test thread is recorded as the main thread, the only one where queued device work runs.
    kit_set_main_thread();
    kit_set_graph_device_calls(&kFakeCalls);
    std::atomic<bool> done{false};
    HandleValue graph = -1;
    std::thread loader([&] {
        BaseImage image;
        kit_create_xrgb_base_image(2, 2, &image);
        // Running on the loader thread, this create and the delete below hand their device calls
        // to the main thread.
        graph = kit_create_graph_from_base_image(&params_, 0, -1, &image, nullptr, 1, 1);
        kit_release_base_image(&image);
        if (graph > 0) kit_delete_graph(graph);
        done = true;
    });
    // The loop keeps running the queued jobs until the loader finishes, since the device calls
    // happen only inside kit_run_main_thread_jobs on this thread.
    while (!done) {
        kit_run_main_thread_jobs();
        std::this_thread::yield();
    }
    // Joining before graph is read makes the loader's write to it visible here.
    loader.join();
    EXPECT_GT(graph, 0);
    EXPECT_EQ(1, g_device.made.load());
    EXPECT_EQ(1, g_device.released.load());
    // Both the create and the release ran on the test thread, not on the loader.
    EXPECT_EQ(std::this_thread::get_id(), g_device.lastThread);
}

}  // namespace
