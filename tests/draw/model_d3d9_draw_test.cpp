// The Direct3D 9 model drawing on the real device under Wine: writer-made models drawn through the
// draw front end, read back and compared with the lighting computed here, between the shader path
// and the fixed-function / processor-skinning path, and across a lost device.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/ModelAnim.h"
#include "model/ModelCore.h"
#include "model/ModelLoad.h"
#include "model/draw/ModelDispatch.h"
#include "model/draw/ModelDraw.h"
#include "model/draw/ModelKitHooks.h"
#include "model/draw/ModelShaderCode.h"
#include "model/draw/d3d9/ModelD3D9.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_lights.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/win32/kit_camera.h"
#include "platform/win32/kit_draw.h"
#include "platform/win32/kit_graphics.h"
#include "platform/win32/kit_model_hooks.h"
#include "platform/win32/kit_window.h"
#include "tools/mv1writer/Mv1Writer.h"
#include "tools/mv1writer/Mv1WriterBuild.h"

namespace {

const int kWidth = 320, kHeight = 240;
const KitColor kBackground = 0x006400;  // (0, 100, 0)

struct Picture {
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
    uint32_t at(int x, int y) const { return pixels[(size_t)y * kWidth + x]; }
};

void Sink(const void* pixels, int pitch, int width, int height, int rgbaOrder, void* context) {
    Picture* p = static_cast<Picture*>(context);
    p->pixels.assign((size_t)kWidth * kHeight, 0);
    for (int y = 0; y < height && y < kHeight; ++y) {
        const unsigned char* row = static_cast<const unsigned char*>(pixels) + (size_t)y * pitch;
        for (int x = 0; x < width && x < kWidth; ++x) {
            const unsigned char* c = row + 4 * x;
            const uint32_t r = rgbaOrder ? c[0] : c[2], g = c[1], b = rgbaOrder ? c[2] : c[0];
            p->pixels[(size_t)y * kWidth + x] = r << 16 | g << 8 | b;
        }
    }
}

int Channel(uint32_t c, int i) { return (int)((c >> (16 - 8 * i)) & 0xff); }

Mv1WriterFrame Frame(const char* name, int parent) {
    Mv1WriterFrame f;
    f.name = name;
    f.parent = parent;
    return f;
}

// A 4 x 4 x 4 box at the origin with one plain or toon material.
Mv1WriterModel BoxModel(int toonType) {
    Mv1WriterModel m;
    m.frames.push_back(Frame("root", -1));
    Mv1WriterMaterial material;
    material.name = "box";
    const float diffuse[4] = {0.8f, 0.4f, 0.2f, 1.0f};
    for (int i = 0; i < 4; ++i) material.diffuse[i] = diffuse[i], material.ambient[i] = 1.0f;
    if (toonType) {
        material.hasToon = true;
        material.type = toonType;
        material.outlineWidth = 0.1f;
        material.outlineMinWidth = 3.0f;
        material.outlineColour[0] = 0.0f, material.outlineColour[1] = 0.0f, material.outlineColour[2] = 1.0f;
    }
    m.materials.push_back(material);
    const float centre[3] = {0, 0, 0}, size[3] = {4, 4, 4};
    Mv1AppendMesh(&m, 0, 0, Mv1MakeBoxMesh(centre, size));
    m.meshes[0].outlineBits = true;  // every vertex draws the outline
    return m;
}

// A capsule whose every vertex is weighted equally to `bones` bones that all move it by +1 along X.
Mv1WriterModel SkinnedCapsule(int bones) {
    Mv1WriterModel m;
    m.frames.push_back(Frame("root", -1));
    for (int b = 0; b < bones; ++b) {
        const std::string name = "bone" + std::to_string(b);
        m.frames.push_back(Frame(name.c_str(), 0));
        Mv1WriterSkinBone bone;
        bone.frame = b + 1;
        bone.offset[3] = 1.0f;
        m.skinBones.push_back(bone);
    }
    Mv1WriterMaterial material;
    material.name = "skin";
    const float diffuse[4] = {0.2f, 0.6f, 0.9f, 1.0f};
    for (int i = 0; i < 4; ++i) material.diffuse[i] = diffuse[i], material.ambient[i] = 1.0f;
    m.materials.push_back(material);
    Mv1BuildMesh capsule = Mv1MakeCapsuleMesh(1.5f, 2.0f, 16, 4);
    for (Mv1BuildVertex& v : capsule.vertices)
        for (int b = 0; b < bones; ++b) v.weights.push_back({b, 1.0f / (float)bones});
    Mv1AppendMesh(&m, 0, 0, capsule);
    return m;
}

bool LibraryPresent(const wchar_t* name) {
    HMODULE library = LoadLibraryW(name);
    if (library) FreeLibrary(library);
    return library != nullptr;
}

class ModelD3D9Draw : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LibraryPresent(L"d3d9.dll")) GTEST_SKIP() << "no d3d9.dll";
        ASSERT_NO_FATAL_FAILURE(Start(KIT_GRAPHICS_CHOICE_D3D9_ONLY));
    }
    void Start(int choice) {
        MV1InstallKitHooks();
        kit_set_graphics_choice_for_tests(choice);
        ASSERT_EQ(0, kit_set_screen_mode(kWidth, kHeight, 32, 60));
        ASSERT_EQ(0, kit_change_window_mode(1));
        ASSERT_EQ(0, kit_set_window_style(4));
        ASSERT_EQ(0, kit_set_main_window_position(50, 50));
        kit_set_transparent_color(0, 100, 0);
        kit_set_clear_color(0, 100, 0);
        ASSERT_EQ(0, kit_startup());
        ASSERT_EQ(choice == KIT_GRAPHICS_CHOICE_D3D9_ONLY ? KIT_GRAPHICS_API_D3D9 : KIT_GRAPHICS_API_D3D11, kit_graphics_api);
        shadersOfDevice = kit_shaders_available;
        kit_set_camera_clip_distances(1.0f, 100.0f);
        kit_set_perspective_camera(0.8f);
        kit_set_camera_position_target({0.0f, 0.0f, -12.0f}, {0.0f, 0.0f, 0.0f});
    }
    void TearDown() override { Stop(); }
    void Stop() {
        kit_shaders_available = shadersOfDevice;
        kit_shutdown();
        kit_set_model_system_hooks(nullptr);
        kit_set_graphics_choice_for_tests(KIT_GRAPHICS_CHOICE_AUTO);
    }

    HandleValue Load(const Mv1WriterModel& model, const char* name) {
        char path[MAX_PATH];
        GetTempPathA(MAX_PATH, path);
        std::string file = std::string(path) + name;
        Mv1WriteOptions options;
        if (Mv1WriteModelFile(model, file.c_str(), options) != 0) return -1;
        return MV1CreateModelFromFile(file.c_str());
    }

    void Draw(HandleValue h) { EXPECT_EQ(0, MV1SubmitModelDraw(h)); }

    Picture Frame(HandleValue h) {
        Picture p;
        EXPECT_EQ(0, kit_clear_draw_target(nullptr));
        Draw(h);
        EXPECT_EQ(0, kit_graphics_read_screen(Sink, &p));
        return p;
    }

    int shadersOfDevice = 0;
};

// Lit colour of a face by the fixed-function equation with the kit's default light.
uint32_t LitColour(const float diffuse[3], const KitVector& normal) {
    const float n = 1.0f / std::sqrt(3.0f);
    float ndl = -(normal.x * n + normal.y * -n + normal.z * n);
    if (ndl < 0.0f) ndl = 0.0f;
    uint32_t c = 0;
    for (int i = 0; i < 3; ++i) {
        float v = 0.25f + diffuse[i] * ndl;
        v = v > 1.0f ? 1.0f : v;
        c = c << 8 | (uint32_t)std::lround(v * 255.0f);
    }
    return c;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(Channel(a, i) - Channel(b, i)) > tolerance) return false;
    return true;
}

// Share of the pixels covered in either picture that agree within `tolerance` per channel.
double Agreement(const Picture& a, const Picture& b, int tolerance, int* covered) {
    int total = 0, same = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        if (a.pixels[i] == kBackground && b.pixels[i] == kBackground) continue;
        ++total;
        if (Near(a.pixels[i], b.pixels[i], tolerance)) ++same;
    }
    *covered = total;
    return total ? (double)same / total : 0.0;
}

// Screen rectangle of the box's front face (z = -2), inset by two pixels.
void FrontFace(int* x0, int* y0, int* x1, int* y1) {
    const KitVector a = kit_world_to_screen({-2.0f, 2.0f, -2.0f}), b = kit_world_to_screen({2.0f, -2.0f, -2.0f});
    *x0 = (int)std::ceil(a.x) + 2, *y0 = (int)std::ceil(a.y) + 2;
    *x1 = (int)std::floor(b.x) - 2, *y1 = (int)std::floor(b.y) - 2;
}

void ExpectFrontFace(const Picture& p, uint32_t expected, const char* what) {
    int x0, y0, x1, y1;
    FrontFace(&x0, &y0, &x1, &y1);
    ASSERT_LT(x0 + 10, x1);
    int wrong = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (!Near(p.at(x, y), expected, 3)) ++wrong;
    EXPECT_EQ(0, wrong) << what << ": centre " << std::hex << p.at(kWidth / 2, kHeight / 2) << " expected " << expected;
    // Outside the box's silhouette the screen keeps its clear colour.
    EXPECT_EQ(kBackground, p.at(2, 2));
    EXPECT_EQ(kBackground, p.at(x0 - 40 > 0 ? x0 - 40 : 0, kHeight / 2));
}

TEST_F(ModelD3D9Draw, RigidBoxMatchesTheLightingOnBothPaths) {
    const float diffuse[3] = {0.8f, 0.4f, 0.2f};
    const uint32_t expected = LitColour(diffuse, {0.0f, 0.0f, -1.0f});

    // Fixed function: the model system sees no programmable shaders.
    kit_shaders_available = 0;
    HandleValue fixedModel = Load(BoxModel(0), "d3d9_box_fixed.mv1");
    ASSERT_NE(-1, fixedModel);
    const Picture fixed = Frame(fixedModel);
    ExpectFrontFace(fixed, expected, "fixed function");
    kit_shaders_available = shadersOfDevice;
    if (!shadersOfDevice) GTEST_SKIP() << "the device has no shaders";

    HandleValue shaderModel = Load(BoxModel(0), "d3d9_box_shader.mv1");
    ASSERT_NE(-1, shaderModel);
    const Picture shaded = Frame(shaderModel);
    ExpectFrontFace(shaded, expected, "shaders");
    int covered = 0;
    const double agree = Agreement(fixed, shaded, 8, &covered);
    EXPECT_GE(agree, 0.98) << covered << " pixels covered";
    std::printf("rigid box: fixed function and shaders agree on %.2f%% of %d pixels\n", 100.0 * agree, covered);
}

TEST_F(ModelD3D9Draw, SkinnedListsMoveTheSameOnShadersAndOnTheProcessor) {
    if (!shadersOfDevice) GTEST_SKIP() << "the device has no shaders";
    for (int bones : {3, 6}) {
        SCOPED_TRACE(bones);
        kit_shaders_available = 0;
        const std::string name = "d3d9_capsule_" + std::to_string(bones);
        HandleValue cpu = Load(SkinnedCapsule(bones), (name + "_cpu.mv1").c_str());
        ASSERT_NE(-1, cpu);
        const Picture processor = Frame(cpu);
        kit_shaders_available = shadersOfDevice;
        HandleValue gpu = Load(SkinnedCapsule(bones), (name + "_gpu.mv1").c_str());
        ASSERT_NE(-1, gpu);
        const MV1TriListBase& list = MV1GetModelRecord(gpu)->base->triLists[0];
        EXPECT_EQ(bones > 4 ? MV1_VERTEX_TYPE_SKIN_8 : MV1_VERTEX_TYPE_SKIN_4, list.vertexType);
        EXPECT_NE(nullptr, list.backEnd.sharedBuffer);
        const Picture shaded = Frame(gpu);
        // The capsule spans x -1.5..1.5 before skinning; the bones move it to -0.5..2.5.
        const KitVector left = kit_world_to_screen({-1.2f, 0.0f, -1.5f}), right = kit_world_to_screen({1.9f, 0.0f, -1.5f});
        for (const Picture* p : {&processor, &shaded}) {
            EXPECT_EQ(kBackground, p->at((int)left.x, kHeight / 2));
            EXPECT_NE(kBackground, p->at((int)right.x, kHeight / 2));
        }
        int covered = 0;
        const double agree = Agreement(processor, shaded, 8, &covered);
        EXPECT_GE(agree, 0.98) << covered << " pixels covered";
        std::printf("capsule with %d bones: processor and shaders agree on %.2f%% of %d pixels\n", bones, 100.0 * agree, covered);
    }
}

TEST_F(ModelD3D9Draw, ToonOutlineSurroundsTheBoxOnBothPaths) {
    for (int shaders : {0, 1}) {
        if (shaders && !shadersOfDevice) continue;
        SCOPED_TRACE(shaders);
        kit_shaders_available = shaders ? shadersOfDevice : 0;
        HandleValue h = Load(BoxModel(2), shaders ? "d3d9_toon_shader.mv1" : "d3d9_toon_fixed.mv1");
        ASSERT_NE(-1, h);
        const Picture p = Frame(h);
        int x0, y0, x1, y1;
        FrontFace(&x0, &y0, &x1, &y1);
        // Just outside the face's left edge (pixel centres a pixel and a half out) lies the outline
        // (blue), further out the background.
        EXPECT_EQ(0x0000FFu, p.at(x0 - 4, (y0 + y1) / 2) & 0xFFFFFFu);
        EXPECT_EQ(kBackground, p.at(x0 - 30, (y0 + y1) / 2));
        EXPECT_NE(kBackground, p.at((x0 + x1) / 2, (y0 + y1) / 2));
        kit_shaders_available = shadersOfDevice;
    }
}

// More than three lights on a 3.0 device take the per-pixel pair: a box under its one directional
// light plus three lights that add nothing looks as it does under the one light per vertex.
TEST_F(ModelD3D9Draw, FourLightsLightPerPixelAsOneLightDoesPerVertex) {
    if (!shadersOfDevice || !kit_d3d9_has_ps3) GTEST_SKIP() << "the device has no shader model 3.0";
    HandleValue h = Load(BoxModel(0), "d3d9_pixel_lighting_box.mv1");
    ASSERT_NE(-1, h);
    const Picture perVertex = Frame(h);
    const int pixelVs = MV1_D3D9_ShaderSlot(MV1_D3D9_VS_PIXEL_LIGHT, 0);
    EXPECT_EQ(nullptr, MV1_D3D9_ShaderSlotObject[pixelVs]);
    KitLight dark = kit_light_state.lights[0];
    for (int c = 0; c < 4; ++c) dark.diffuse[c] = dark.specular[c] = dark.ambient[c] = 0.0f;
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(0, kit_set_light(i, &dark));
    const Picture perPixel = Frame(h);
    EXPECT_NE(nullptr, MV1_D3D9_ShaderSlotObject[pixelVs]) << "the per-pixel pair drew";
    int covered = 0;
    EXPECT_GE(Agreement(perVertex, perPixel, 2, &covered), 0.99);
    EXPECT_GT(covered, 1000);
}

TEST_F(ModelD3D9Draw, LostDeviceResumesWithTheSamePicture) {
    HandleValue h = Load(BoxModel(0), "d3d9_box_lost.mv1");
    ASSERT_NE(-1, h);
    const Picture before = Frame(h);
    kit_d3d9_simulate_device_loss_for_tests();
    EXPECT_EQ(0, kit_graphics_device_valid());
    // While lost nothing draws and nothing fails.
    Draw(h);
    // The next clear resets the device and brings the buffers back.
    const Picture after = Frame(h);
    EXPECT_EQ(1, kit_graphics_device_valid());
    int covered = 0;
    EXPECT_EQ(1.0, Agreement(before, after, 0, &covered));
    EXPECT_GT(covered, 1000);
}

// The same scenes on Direct3D 11 and on Direct3D 9, by the shader path and by the fixed-function /
// processor path: the pictures agree on at least 98 % of the covered pixels within 8 levels. The
// thin capsules, whose edges are a large share of their pixels, catch a silhouette that Direct3D 9
// would shift by half a pixel if its projection did not move its sample points to pixel centres.
TEST_F(ModelD3D9Draw, BothBackEndsDrawTheSamePicture) {
    if (!LibraryPresent(L"d3d11.dll")) GTEST_SKIP() << "no d3d11.dll";
    struct Scene {
        const char* name;
        Mv1WriterModel model;
    };
    const Scene scenes[] = {{"box", BoxModel(0)},         {"toon1", BoxModel(1)},          {"toon2", BoxModel(2)},
                            {"capsule4", SkinnedCapsule(3)}, {"capsule8", SkinnedCapsule(6)}};
    std::vector<Picture> d3d9Shaders, d3d9Fixed, d3d11;
    for (const Scene& scene : scenes) {
        HandleValue h = Load(scene.model, (std::string("both_") + scene.name + "_9s.mv1").c_str());
        ASSERT_NE(-1, h);
        d3d9Shaders.push_back(Frame(h));
        kit_shaders_available = 0;
        h = Load(scene.model, (std::string("both_") + scene.name + "_9f.mv1").c_str());
        ASSERT_NE(-1, h);
        d3d9Fixed.push_back(Frame(h));
        kit_shaders_available = shadersOfDevice;
    }
    Stop();
    ASSERT_NO_FATAL_FAILURE(Start(KIT_GRAPHICS_CHOICE_D3D11_ONLY));
    for (const Scene& scene : scenes) {
        HandleValue h = Load(scene.model, (std::string("both_") + scene.name + "_11.mv1").c_str());
        ASSERT_NE(-1, h);
        d3d11.push_back(Frame(h));
    }
    int drawn = 0;
    for (const Picture& p : d3d11)
        for (uint32_t c : p.pixels) drawn += c != kBackground;
    // A machine whose Direct3D 11 draws nothing leaves the comparison out; under CI (CI=true) that
    // would let every scene pass unseen, so there it fails.
    if (drawn == 0) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "the Direct3D 11 back-end drew nothing";
        GTEST_SKIP() << "the Direct3D 11 back-end draws nothing";
    }
    for (size_t i = 0; i < d3d11.size(); ++i) {
        SCOPED_TRACE(scenes[i].name);
        int covered = 0;
        const double shaders = Agreement(d3d11[i], d3d9Shaders[i], 8, &covered);
        std::printf("%s: Direct3D 11 and Direct3D 9 shaders agree on %.2f%% of %d pixels\n", scenes[i].name, 100.0 * shaders, covered);
        const double least = 0.98;
        EXPECT_GE(shaders, least);
        const double fixed = Agreement(d3d11[i], d3d9Fixed[i], 8, &covered);
        std::printf("%s: Direct3D 11 and Direct3D 9 fixed function agree on %.2f%% of %d pixels\n", scenes[i].name, 100.0 * fixed, covered);
        // A type 2 toon material with no gradation texture shades with white on the shader paths
        // but with the built-in four-step ramp on the fixed-function path, so their colours differ.
        if (std::string(scenes[i].name) != "toon2") EXPECT_GE(fixed, least);
    }
}

}  // namespace
