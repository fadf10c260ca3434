// Models drawn by the Direct3D 11 back-end under Wine, compared with a processor reference of the
// same transforms and per-vertex lighting.
#include <gtest/gtest.h>

#include "model/ModelInstance.h"
#include "model/draw/d3d11/ModelD3D11.h"
#include "platform/d3d11/kit_d3d11_model.h"
#include "tests/draw/draw_fixture.h"

namespace {

TEST_F(ModelDrawTest, RigidBoxMatchesTheReference) {
    const float diffuse[4] = {0.8f, 0.5f, 0.25f, 1};
    const HandleValue box = Load(BoxModel(80, diffuse), "box.mv1");
    ASSERT_GE(box, 0);
    // Turned so that three faces with three different lit colours face the camera.
    PlaceModel(box, 320, 90, 0, 0.4f, 0.6f, 0.0f);
    const DrawFrame frame = Draw({box});
    ASSERT_EQ(640, frame.width);
    EXPECT_GT(ExpectMatchesReference(frame, {box}, 4, 1), 1000);
    EXPECT_NE(0u, frame.at(320, 90));
    for (const std::string& line : log_) ADD_FAILURE() << "log: " << line;
}

}  // namespace

#include "model/ModelAnim.h"
#include "platform/core/kit_handle.h"

namespace {

// Four-bone and eight-bone lists posed by an animation: the device's skinning equals the processor's.
TEST_F(ModelDrawTest, SkinnedCapsulesPosedByAnAnimationMatchTheReference) {
    struct Case {
        int bones, weights, vertexType;
    };
    for (const Case c : {Case{4, 4, MV1_VERTEX_TYPE_SKIN_4}, Case{8, 8, MV1_VERTEX_TYPE_SKIN_8}}) {
        SCOPED_TRACE(c.weights);
        const HandleValue h = Load(SkinnedCapsuleModel(c.bones, c.weights), c.weights == 4 ? "four.mv1" : "eight.mv1");
        ASSERT_GE(h, 0);
        const Model* model = MV1GetModelRecord(h);
        ASSERT_NE(nullptr, model);
        bool typed = false;
        for (int i = 0; i < model->base->triListCount; ++i) typed = typed || model->base->triLists[i].vertexType == c.vertexType;
        EXPECT_TRUE(typed) << "the capsule has a list of vertex type " << c.vertexType;
        const int slot = MV1BindAnimSet(h, 0, -1, 0);
        ASSERT_GE(slot, 0);
        ASSERT_EQ(0, MV1SeekAnimSlot(h, slot, 10));
        PlaceModel(h, 320, 90, 0, 0.3f, 0.5f, 0.0f);
        const DrawFrame frame = Draw({h});
        EXPECT_GT(ExpectMatchesReference(frame, {h}, 3, 1), 500);
        kit_delete_handle(h);
    }
}

}  // namespace

#include <d3d11.h>

#include <cstring>

#include "model/ModelCore.h"
#include "model/draw/ModelDraw.h"
#include "model/draw/ModelShaderCode.h"
#include "model/draw/ModelShaderSelect.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/d3d11/kit_d3d11_device.h"
#include "platform/win32/kit_draw.h"
#include "platform/win32/kit_graphics.h"

namespace {

// A four-step gradation, each step a different colour. The steps change between texels 50 and 51,
// 114 and 115, 178 and 179: no lit sum the tests meet (the ambient 0.25 among them) falls on an edge.
std::vector<uint32_t> FourSteps() {
    std::vector<uint32_t> ramp(256);
    const uint32_t steps[4] = {0xff402060u, 0xff8060a0u, 0xffc0a040u, 0xfff0f0f0u};
    for (int i = 0; i < 256; ++i) ramp[(size_t)i] = steps[i < 51 ? 0 : i < 115 ? 1 : i < 179 ? 2 : 3];
    return ramp;
}

// Stands an all-white brightness volume in for the real one while it lives, so that toon type 1
// comes down to texture x colour x gradation (the volume's own texels are the volume's tests').
struct WhiteBrightnessVolume {
    ID3D11Texture3D* texture = nullptr;
    ID3D11ShaderResourceView* saved = nullptr;
    WhiteBrightnessVolume() {
        std::vector<uint32_t> texels(4 * 4 * 4, 0xffffffffu);
        D3D11_TEXTURE3D_DESC desc = {4, 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
        D3D11_SUBRESOURCE_DATA data = {texels.data(), 16, 64};
        saved = kit_d3d11_brightness_volume;
        ID3D11ShaderResourceView* view = nullptr;
        if (SUCCEEDED(kit_d3d11.device->CreateTexture3D(&desc, &data, &texture))) kit_d3d11.device->CreateShaderResourceView(texture, nullptr, &view);
        kit_d3d11_brightness_volume = view;
    }
    ~WhiteBrightnessVolume() {
        if (kit_d3d11_brightness_volume) kit_d3d11_brightness_volume->Release();
        if (texture) texture->Release();
        kit_d3d11_brightness_volume = saved;
    }
};

TEST_F(ModelDrawTest, ToonMaterialsOfBothTypesMatchTheReference) {
    WhiteBrightnessVolume volume;
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        const float diffuse[4] = {0.9f, 0.6f, 0.8f, 1};
        const HandleValue box = Load(BoxModel(80, diffuse, type), type == 1 ? "toon1.mv1" : "toon2.mv1");
        ASSERT_GE(box, 0);
        ASSERT_GT(AttachGradation(box, 0, FourSteps()), 0);
        PlaceModel(box, 320, 90, 0, 0.4f, 0.6f, 0.0f);
        const DrawFrame frame = Draw({box});
        EXPECT_GT(ExpectMatchesReference(frame, {box}, 4, 1), 1000);
        kit_delete_handle(box);
    }
}

// The outline pass pushes the surface out along its normals by the outline width and draws the
// back faces in the outline colour: a ring of that colour around the silhouette, of that width.
TEST_F(ModelDrawTest, ToonOutlineRingsTheSilhouetteWithItsWidth) {
    const float diffuse[4] = {0.9f, 0.6f, 0.8f, 1};
    struct Case {
        float width, minimum;  // model units, pixels
        float ring;            // expected ring width in pixels at the box's front face
    };
    // 4 units project to about 4 pixels; 0.05 units would be far below the 3-pixel minimum and is
    // widened to it.
    for (const Case c : {Case{4.0f, 0.0f, 4.0f}, Case{0.05f, 3.0f, 3.0f}}) {
        SCOPED_TRACE(c.width);
        const HandleValue box = Load(BoxModel(80, diffuse, 2), "outline.mv1");
        ASSERT_GE(box, 0);
        ASSERT_GT(AttachGradation(box, 0, FourSteps()), 0);
        ASSERT_EQ(0, MV1SetOutlineThickness(box, 0, c.width));
        ASSERT_EQ(0, MV1SetOutlineMinPixels(box, 0, c.minimum));
        Model* model = MV1GetModelRecord(box);
        const float red[4] = {1, 0, 0, 1};
        std::memcpy(model->materials[0].outlineColor, red, sizeof red);
        PlaceModel(box, 320, 90, 0);
        const DrawFrame frame = Draw({box});
        EXPECT_GT(ExpectMatchesReference(frame, {box}, 3, 1), 1000);
        // Along the row through the centre: the box's face, then red pixels for the ring's width.
        int faceEnd = 320;
        while (faceEnd < 639 && frame.at(faceEnd + 1, 90) != 0xffff0000u && frame.at(faceEnd + 1, 90) != 0) ++faceEnd;
        int ring = 0;
        while (faceEnd + 1 + ring < 640 && frame.at(faceEnd + 1 + ring, 90) == 0xffff0000u) ++ring;
        EXPECT_NEAR(c.ring, (float)ring, 1.0f);
        kit_delete_handle(box);
    }
}

// A semi-transparent box in front of an opaque one: their colours mixed by its alpha.
TEST_F(ModelDrawTest, SemiTransparentMeshBlendsOverTheOpaqueOne) {
    const float back[4] = {0.2f, 0.9f, 0.3f, 1}, front[4] = {0.9f, 0.2f, 0.6f, 0.5f};
    const HandleValue backBox = Load(BoxModel(100, back), "back.mv1");
    Mv1WriterModel glass = BoxModel(60, front);
    glass.materials[0].blendMode = 1;
    const HandleValue frontBox = Load(glass, "front.mv1");
    ASSERT_GE(backBox, 0);
    ASSERT_GE(frontBox, 0);
    PlaceModel(backBox, 320, 90, 80, 0.3f, 0.2f, 0.0f);
    PlaceModel(frontBox, 320, 90, -20, 0.4f, 0.6f, 0.0f);
    const DrawFrame frame = Draw({backBox, frontBox});
    int compared = 0;
    for (int y = 70; y <= 110; y += 5) {
        for (int x = 300; x <= 340; x += 5) {
            const ReferencePixel b = Reference({backBox}, x, y), f = Reference({frontBox}, x, y);
            ASSERT_TRUE(b.covered && f.covered);
            const uint32_t got = frame.at(x, y);
            for (int c = 0; c < 3; ++c) {
                const float want = f.rgb[c] * f.alpha + b.rgb[c] * (1 - f.alpha);
                EXPECT_NEAR(want * 255.0f, (float)(got >> (16 - 8 * c) & 0xff), 1.5f) << x << ", " << y << " channel " << c;
            }
            ++compared;
        }
    }
    EXPECT_EQ(81, compared);
}

// Two instances of one base queued by pack draw come out as they do drawn one by one.
TEST_F(ModelDrawTest, PackDrawEqualsDrawingOneByOne) {
    const float diffuse[4] = {0.8f, 0.5f, 0.25f, 1};
    const HandleValue single = Load(BoxModel(50, diffuse), "single.mv1");
    ASSERT_GE(single, 0);
    PlaceModel(single, 240, 90, 0, 0.4f, 0.6f, 0.0f);
    const DrawFrame first = Draw({single});
    PlaceModel(single, 400, 90, 20, 0.1f, -0.5f, 0.2f);
    DrawFrame second = Draw({single});

    const MV1LoadParams saved = MV1GlobalLoadSettings;
    MV1GlobalLoadSettings.packDrawRequest = 1;
    const HandleValue packed = Load(BoxModel(50, diffuse), "packed.mv1");
    MV1GlobalLoadSettings = saved;
    ASSERT_GE(packed, 0);
    ASSERT_EQ(1, MV1GetModelRecord(packed)->base->packDraw) << "the base is drawn by pack draw";
    ASSERT_EQ(0, kit_clear_draw_target(nullptr));
    PlaceModel(packed, 240, 90, 0, 0.4f, 0.6f, 0.0f);
    ASSERT_EQ(0, MV1SubmitModelDraw(packed));
    PlaceModel(packed, 400, 90, 20, 0.1f, -0.5f, 0.2f);
    ASSERT_EQ(0, MV1SubmitModelDraw(packed));
    EXPECT_EQ(2, MV1GetModelRecord(packed)->packDrawCount) << "both wait in one batch";
    ASSERT_EQ(0, kit_flip_screen());
    int width = 0, height = 0;
    const uint32_t* pixels = kit_get_presented_pixels(&width, &height);
    ASSERT_NE(nullptr, pixels);
    int drawn = 0, differ = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t want = first.at(x, y) ? first.at(x, y) : second.at(x, y);
            const uint32_t got = pixels[(size_t)y * width + x];
            drawn += got != 0;
            if (got != want && ++differ <= 5) ADD_FAILURE() << x << ", " << y << ": " << std::hex << want << " vs " << got;
        }
    }
    EXPECT_GT(drawn, 3000);
}

// A removed device is made again by the next frame, and the frame is the same.
TEST_F(ModelDrawTest, ForcedDeviceRecreationDrawsTheSameFrame) {
    const HandleValue capsule = Load(SkinnedCapsuleModel(4, 4), "capsule.mv1");
    const float diffuse[4] = {0.8f, 0.5f, 0.25f, 1};
    const HandleValue box = Load(BoxModel(50, diffuse), "box.mv1");
    ASSERT_GE(capsule, 0);
    ASSERT_GE(box, 0);
    PlaceModel(capsule, 260, 90, 0, 0.3f, 0.5f, 0.0f);
    PlaceModel(box, 420, 90, 0, 0.4f, 0.6f, 0.0f);
    const DrawFrame before = Draw({capsule, box});
    kit_d3d11_remove_device_for_tests();
    EXPECT_EQ(0, kit_graphics_device_valid());
    log_.clear();
    const DrawFrame after = Draw({capsule, box});
    EXPECT_EQ(1, kit_graphics_device_valid());
    ASSERT_FALSE(log_.empty());
    EXPECT_NE(std::string::npos, log_[0].find("removed")) << "the device was made again";
    ASSERT_EQ(before.pixels.size(), after.pixels.size());
    int drawn = 0;
    for (size_t i = 0; i < before.pixels.size(); ++i) drawn += before.pixels[i] != 0;
    EXPECT_GT(drawn, 3000);
    EXPECT_TRUE(before.pixels == after.pixels);
}

// Vertex programs whose byte code is cut short make no shader object: the list is skipped and the
// set-up's failure text reaches the log whole, once per list drawn.
TEST_F(ModelDrawTest, AVertexShaderThatCannotBeMadeSkipsTheListWithItsLogLine) {
    const float diffuse[4] = {0.8f, 0.5f, 0.25f, 1};
    const HandleValue box = Load(BoxModel(80, diffuse), "damaged_code.mv1");
    ASSERT_GE(box, 0);
    PlaceModel(box, 320, 90, 0, 0.4f, 0.6f, 0.0f);
    ASSERT_EQ(1, MV1_D3D11_SetupShaderCode());
    struct Saved {
        int slot;
        MV1D3D11ShaderCodeEntry code;
        void* object;
    };
    std::vector<Saved> saved;
    for (int slot = 0; slot < MV1_D3D11_SHADER_SLOT_COUNT; ++slot) {
        MV1D3D11ShaderCodeEntry& code = MV1_D3D11_ShaderSlotCode[slot];
        if (!code.code || !MV1_D3D11_IsVertexTable(MV1_D3D11_TableOfSlot(slot))) continue;
        saved.push_back({slot, code, MV1_D3D11_ShaderSlotObject[slot]});
        code.size = 20;  // the container header without its chunks
        MV1_D3D11_ShaderSlotObject[slot] = nullptr;
    }
    log_.clear();
    const DrawFrame frame = Draw({box});
    for (const Saved& s : saved) {
        MV1_D3D11_ShaderSlotCode[s.slot] = s.code;
        if (MV1_D3D11_ShaderSlotObject[s.slot]) static_cast<IUnknown*>(MV1_D3D11_ShaderSlotObject[s.slot])->Release();
        MV1_D3D11_ShaderSlotObject[s.slot] = s.object;
    }
    EXPECT_EQ(0, CoveredPixels(frame)) << "nothing is drawn";
    ASSERT_FALSE(log_.empty());
    for (const std::string& line : log_)
        EXPECT_EQ("MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n", line);
}

}  // namespace
