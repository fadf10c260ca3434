// The Direct3D 9 model drawing on the real device under Wine: writer-made models drawn through the
// draw front end, read back and compared with the lighting computed here, between the shader path
// and the fixed-function / processor-skinning path, and across a lost device.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <type_traits>
#include <string>
#include <vector>

#include "model/ModelAnim.h"
#include "model/ModelCore.h"
#include "model/ModelInstance.h"
#include "model/ModelLoad.h"
#include "model/draw/ModelDispatch.h"
#include "model/draw/ModelDraw.h"
#include "model/draw/ModelKitHooks.h"
#include "model/draw/ModelShaderCode.h"
#include "model/draw/d3d9/ModelD3D9.h"
#include "platform/core/kit_graph.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_image.h"
#include "platform/core/kit_memory.h"
#include "platform/core/kit_lights.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/win32/kit_camera.h"
#include "platform/win32/kit_draw.h"
#include "platform/win32/kit_graphics.h"
#include "platform/win32/kit_model_hooks.h"
#include "platform/win32/kit_window.h"
#include "tests/draw/draw_fixture.h"
#include "tests/model/texture_test_images.h"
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

const float* BoxDiffuse() {
    static const float diffuse[4] = {0.8f, 0.4f, 0.2f, 1.0f};
    return diffuse;
}

// Two diffuse layers on material 0, textures "layer0" and "layer1"; the second blended by `blend`.
void AddTwoDiffuseLayers(Mv1WriterModel& m, int blend) {
    for (int t = 0; t < 2; ++t) {
        Mv1WriterTexture texture;
        texture.name = "layer" + std::to_string(t);
        m.textures.push_back(texture);
        Mv1WriterLayer layer;
        layer.texture = t;
        layer.blend = t ? blend : 0;
        m.materials[0].diffuseLayers.push_back(layer);
    }
}

// Makes material 0 a toon material of `type` with a blue outline 0.1 units wide (at least 3
// pixels), drawn at every vertex of mesh 0.
void MakeToon(Mv1WriterModel* m, int type) {
    Mv1WriterMaterial& material = m->materials[0];
    material.hasToon = true;
    material.type = type;
    material.outlineWidth = 0.1f;
    material.outlineMinWidth = 3.0f;
    material.outlineColour[0] = 0.0f, material.outlineColour[1] = 0.0f, material.outlineColour[2] = 1.0f;
    m->meshes[0].outlineBits = true;
}

// A 4 x 4 x 4 box at the origin with one plain or toon material.
Mv1WriterModel BoxModel(int toonType) {
    Mv1WriterModel m;
    m.frames.push_back(Frame("root", -1));
    Mv1WriterMaterial material;
    material.name = "box";
    const float* diffuse = BoxDiffuse();
    for (int i = 0; i < 4; ++i) material.diffuse[i] = diffuse[i], material.ambient[i] = 1.0f;
    m.materials.push_back(material);
    const float centre[3] = {0, 0, 0}, size[3] = {4, 4, 4};
    Mv1AppendMesh(&m, 0, 0, Mv1MakeBoxMesh(centre, size));
    m.meshes[0].outlineBits = true;  // every vertex draws the outline
    if (toonType) MakeToon(&m, toonType);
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

class ModelD3D9Draw : public ::testing::Test {
protected:
    void SetUp() override {
        NEED_OR_SKIP(LibraryPresent(L"d3d9.dll"), "no d3d9.dll");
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

    // One frame of `h` submitted once at each placement (a pending batch is drawn before reading).
    struct Placement {
        KitVector position, angles;
    };
    Picture FrameAt(HandleValue h, const std::vector<Placement>& placements) {
        Picture p;
        EXPECT_EQ(0, kit_clear_draw_target(nullptr));
        for (const Placement& at : placements) {
            EXPECT_EQ(0, MV1PlaceModel(h, &at.position));
            EXPECT_EQ(0, MV1SetModelEulerAngles(h, &at.angles));
            Draw(h);
        }
        MV1FlushPendingPack();
        EXPECT_EQ(0, kit_graphics_read_screen(Sink, &p));
        return p;
    }

    // Loads `model` with the pack-draw request set.
    HandleValue LoadPacked(const Mv1WriterModel& model, const char* name) {
        const MV1LoadParams saved = MV1GlobalLoadSettings;
        MV1GlobalLoadSettings.packDrawRequest = 1;
        const HandleValue h = Load(model, name);
        MV1GlobalLoadSettings = saved;
        return h;
    }

    // Whether the device runs shaders. A test that compares the shader path with the fixed-function
    // and processor-skinning paths (skinned lists, pack draw) needs shaders from its start; every
    // other test of both paths draws the fixed-function half first, so that on a device without
    // shaders NEED_OR_SKIP ends it before the shader half, after the fixed-function half has been
    // checked.
    int shadersOfDevice = 0;
};

// Device states read back after a draw.
DWORD RenderState(D3DRENDERSTATETYPE state) {
    DWORD v = 0xDEADBEEF;
    kit_d3d9.device->GetRenderState(state, &v);
    return v;
}
DWORD StageState(int stage, D3DTEXTURESTAGESTATETYPE state) {
    DWORD v = 0xDEADBEEF;
    kit_d3d9.device->GetTextureStageState((DWORD)stage, state, &v);
    return v;
}
DWORD SamplerState(int sampler, D3DSAMPLERSTATETYPE state) {
    DWORD v = 0xDEADBEEF;
    kit_d3d9.device->GetSamplerState((DWORD)sampler, state, &v);
    return v;
}
// The texture on a stage (the reference the device keeps is given back at once).
IDirect3DBaseTexture9* StageTexture(int stage) {
    IDirect3DBaseTexture9* t = nullptr;
    kit_d3d9.device->GetTexture((DWORD)stage, &t);
    if (t) t->Release();
    return t;
}
IDirect3DBaseTexture9* GraphTexture(int graph) {
    const GraphRecord* r = kit_get_graph_record(graph, 0);
    return r ? r->device.d3d9Texture : nullptr;
}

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
    NEED_OR_SKIP(shadersOfDevice, "the device has no shaders");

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
    NEED_OR_SKIP(shadersOfDevice, "the device has no shaders");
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
        if (shaders) NEED_OR_SKIP(shadersOfDevice, "the device has no shaders");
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

// Without shaders a toon mesh is lit on the processor from its vertex colours; drawn again and
// again it must look the same every frame.
TEST_F(ModelD3D9Draw, VertexColouredToonBoxLooksTheSameEveryFrameWithoutShaders) {
    for (int toon : {1, 2}) {
        SCOPED_TRACE(toon);
        Mv1WriterModel m = BoxModel(toon);
        m.meshes[0].useVertexDiffuse = 1;
        for (Mv1WriterMeshVertex& v : m.meshes[0].vertices) v.diffuse = 0xFF604020u;
        kit_shaders_available = 0;
        HandleValue h = Load(m, toon == 1 ? "d3d9_vertex_colour_toon1.mv1" : "d3d9_vertex_colour_toon2.mv1");
        ASSERT_NE(-1, h);
        const Picture first = Frame(h);
        EXPECT_NE(kBackground, first.at(kWidth / 2, kHeight / 2));
        for (int frame = 2; frame <= 6; ++frame) {
            const Picture again = Frame(h);
            int differ = 0;
            for (size_t i = 0; i < first.pixels.size(); ++i) differ += first.pixels[i] != again.pixels[i];
            EXPECT_EQ(0, differ) << "frame " << frame << ": centre " << std::hex << again.at(kWidth / 2, kHeight / 2)
                                 << ", first frame " << first.at(kWidth / 2, kHeight / 2);
        }
        kit_shaders_available = shadersOfDevice;
    }
}

// Two placements of one pack-drawn instance, queued in one batch, come out as the same placements
// drawn one by one, on the shader path and (shaders gone after loading) on the fixed-function and
// processor-skinning paths: plain boxes and skinned capsules, with and without toon outlines.
TEST_F(ModelD3D9Draw, PackDrawEqualsDrawingOneByOne) {
    NEED_OR_SKIP(shadersOfDevice, "pack draw needs shaders when the model is loaded");
    const std::vector<Placement> placements = {{{-3.0f, 0.5f, 1.0f}, {0.4f, 0.6f, 0.0f}},
                                               {{3.0f, -0.5f, 3.0f}, {0.1f, -0.5f, 0.2f}}};
    // The outline's pixel rule is worked out once per mesh, at the frame of the instance submitted
    // last, so a batch widens every outline as that instance needs; this one is wide enough on
    // screen to be kept as it is.
    Mv1WriterModel toonCapsule = SkinnedCapsule(3);
    MakeToon(&toonCapsule, 2);
    toonCapsule.materials[0].outlineMinWidth = 0.0f;
    struct Scene {
        const char* name;
        Mv1WriterModel model;
    };
    const Scene scenes[] = {{"box", BoxModel(0)},
                            {"toon_box", BoxModel(2)},
                            {"capsule4", SkinnedCapsule(3)},
                            {"capsule8", SkinnedCapsule(6)},
                            {"toon_capsule", toonCapsule}};
    for (const Scene& scene : scenes) {
        const std::string name = std::string("d3d9_pack_") + scene.name;
        HandleValue single = Load(scene.model, (name + "_single.mv1").c_str());
        HandleValue packed = LoadPacked(scene.model, (name + "_packed.mv1").c_str());
        ASSERT_NE(-1, single);
        ASSERT_NE(-1, packed);
        ASSERT_EQ(1, MV1GetModelRecord(packed)->base->packDraw);
        for (int shaders : {1, 0}) {
            SCOPED_TRACE(testing::Message() << scene.name << ", shaders " << shaders);
            kit_shaders_available = shaders ? shadersOfDevice : 0;
            const Picture oneByOne = FrameAt(single, placements);
            const Picture batch = FrameAt(packed, placements);
            kit_shaders_available = shadersOfDevice;
            int covered = 0;
            EXPECT_GE(Agreement(oneByOne, batch, 2, &covered), 0.995);
            EXPECT_GT(covered, 4000) << "both drawn";
            for (const Placement& at : placements) {
                const KitVector c = kit_world_to_screen(at.position);
                EXPECT_NE(kBackground, batch.at((int)c.x, (int)c.y));
            }
        }
    }
}

// The declaration of a two-layer material names a second texture-coordinate set wherever the
// vertices have room for it: always in the plain layout, which keeps two sets beyond the mesh's,
// and in the skinned layouts only when the mesh has a second set.
TEST_F(ModelD3D9Draw, TwoLayerMaterialsDeclareTheSecondSetWhereTheVerticesHoldIt) {
    NEED_OR_SKIP(shadersOfDevice, "the device has no shaders");
    struct Case {
        const char* name;
        bool skinned;
        int uvSets;
        bool second;
    } const cases[] = {{"plain, one set", false, 1, true}, {"plain, two sets", false, 2, true},
                       {"skinned, one set", true, 1, false}, {"skinned, two sets", true, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mv1WriterModel m = c.skinned ? SkinnedCapsule(3) : BoxModel(0);
        AddTwoDiffuseLayers(m, 1);
        m.meshes[0].uvSetCount = c.uvSets;
        HandleValue h = Load(m, (std::string("d3d9_layers_") + (c.skinned ? "skin_" : "plain_") + std::to_string(c.uvSets) + ".mv1").c_str());
        ASSERT_NE(-1, h);
        Frame(h);
        IDirect3DVertexDeclaration9* declaration = nullptr;
        ASSERT_EQ(D3D_OK, kit_d3d9.device->GetVertexDeclaration(&declaration));
        ASSERT_NE(nullptr, declaration);
        D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
        UINT count = 0;
        ASSERT_EQ(D3D_OK, declaration->GetDeclaration(elements, &count));
        declaration->Release();
        bool set0 = false, set1 = false;
        for (UINT i = 0; i < count; ++i) {
            if (elements[i].Usage != D3DDECLUSAGE_TEXCOORD) continue;
            set0 = set0 || elements[i].UsageIndex == 0;
            set1 = set1 || elements[i].UsageIndex == 1;
        }
        EXPECT_TRUE(set0);
        EXPECT_EQ(c.second, set1);
    }
}

// The blend states of each blend mode on both paths, read back from the device. Modes without
// blend states keep what the mode before them set.
TEST_F(ModelD3D9Draw, BlendModesSetTheDeviceBlendStates) {
    struct Case {
        int mode, premultiplied;
        bool keeps;  // the states stay as the case before left them
        DWORD enable, source, destination;
    } const cases[] = {
        {1, 0, false, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {1, 1, false, TRUE, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA},
        {2, 0, false, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {3, 0, true, 0, 0, 0},
        {2, 1, false, TRUE, D3DBLEND_ONE, D3DBLEND_ONE},
        {5, 0, true, 0, 0, 0},
        {4, 1, false, TRUE, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
        {13, 0, true, 0, 0, 0},
        {10, 1, false, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {9, 0, true, 0, 0, 0},
        {11, 0, false, TRUE, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
        {14, 1, false, TRUE, D3DBLEND_ONE, D3DBLEND_ZERO},
        {15, 0, true, 0, 0, 0},
        {0, 0, false, FALSE, 0, 0},
    };
    for (int shaders : {0, 1}) {
        if (shaders) NEED_OR_SKIP(shadersOfDevice, "the device has no shaders");
        kit_shaders_available = shaders ? shadersOfDevice : 0;
        HandleValue h = Load(BoxModel(0), shaders ? "d3d9_blend_s.mv1" : "d3d9_blend_f.mv1");
        ASSERT_NE(-1, h);
        Model* model = MV1GetModelRecord(h);
        DWORD enable = 0, source = 0, destination = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "shaders " << shaders << ", mode " << c.mode << ", premultiplied " << c.premultiplied);
            model->materials[0].blendMode = c.mode;
            model->premultipliedAlpha = (unsigned char)c.premultiplied;
            Frame(h);
            if (!c.keeps) enable = c.enable, source = c.source, destination = c.destination;
            EXPECT_EQ(enable, RenderState(D3DRS_ALPHABLENDENABLE));
            if (enable) {
                EXPECT_EQ(source, RenderState(D3DRS_SRCBLEND));
                EXPECT_EQ(destination, RenderState(D3DRS_DESTBLEND));
                EXPECT_EQ((DWORD)D3DBLENDOP_ADD, RenderState(D3DRS_BLENDOP));
            }
        }
        kit_shaders_available = shadersOfDevice;
    }
}

// Fixed-function stage programs, read back stage by stage: colour operation and arguments, alpha
// operation, coordinate set and whether the stage holds a texture, up to the closing stage.
TEST_F(ModelD3D9Draw, FixedFunctionStageProgramsByMaterial) {
    struct Stage {
        DWORD colorOp, arg1, arg2, alphaOp, coords;
        bool texture;
        DWORD result;  // D3DTA_CURRENT or D3DTA_TEMP
    };
    const DWORD T = D3DTA_TEXTURE, C = D3DTA_CURRENT, D = D3DTA_DIFFUSE, S = D3DTA_SPECULAR, X = D3DTA_TEMP;
    const Stage diffuse = {D3DTOP_MODULATE, T, D, D3DTOP_MODULATE, 0, true, C};
    const Stage close = {D3DTOP_DISABLE, T, C, D3DTOP_DISABLE, 0, false, C};
    const Stage gradation = {D3DTOP_MODULATE, T, C, D3DTOP_SELECTARG1, 1, true, C};
    const Stage toon2Specular = {D3DTOP_ADD, S, C, D3DTOP_SELECTARG1, 1, false, C};
    const bool temp = kit_d3d9_can_use_temp_register() != 0;
    struct Case {
        const char* name;
        std::function<void(Mv1WriterModel&)> make;
        std::vector<Stage> stages;
    };
    auto layers = [](int blend) {
        return [blend](Mv1WriterModel& m) { AddTwoDiffuseLayers(m, blend); };
    };
    auto sphere = [](int blend) {
        return [blend](Mv1WriterModel& m) {
            Mv1WriterTexture texture;
            texture.name = "sphere";
            m.textures.push_back(texture);
            m.materials[0].hasSphereMap = true;
            m.materials[0].sphereMapTexture = (int)m.textures.size() - 1;
            m.materials[0].sphereMapBlend = blend;
        };
    };
    const Case cases[] = {
        {"plain", [](Mv1WriterModel&) {}, {diffuse, close}},
        {"two layers, add", layers(1), {diffuse, {D3DTOP_ADD, T, C, D3DTOP_SELECTARG1, 1, true, C}, close}},
        {"two layers, modulate", layers(2), {diffuse, {D3DTOP_MODULATE, T, C, D3DTOP_SELECTARG1, 1, true, C}, close}},
        {"two layers, modulate 2x", layers(3), {diffuse, {D3DTOP_MODULATE2X, T, C, D3DTOP_SELECTARG1, 1, true, C}, close}},
        {"two layers, by texture alpha", layers(0), {diffuse, {D3DTOP_BLENDTEXTUREALPHA, T, C, D3DTOP_SELECTARG1, 1, true, C}, close}},
        {"toon 2", [](Mv1WriterModel& m) { m = BoxModel(2); }, {diffuse, gradation, toon2Specular, close}},
        {"toon 2, sphere map added", [&](Mv1WriterModel& m) { m = BoxModel(2), sphere(1)(m); },
         {diffuse, {D3DTOP_ADD, T, C, D3DTOP_SELECTARG1, 2, true, C}, gradation, toon2Specular, close}},
        {"toon 2, sphere map multiplied", [&](Mv1WriterModel& m) { m = BoxModel(2), sphere(2)(m); },
         {diffuse, {D3DTOP_MODULATE, T, C, D3DTOP_SELECTARG1, 2, true, C}, gradation, toon2Specular, close}},
        {"toon 2, sphere map not drawn", [&](Mv1WriterModel& m) { m = BoxModel(2), sphere(3)(m); },
         {diffuse, gradation, toon2Specular, close}},
        {"toon 1", [](Mv1WriterModel& m) { m = BoxModel(1); },
         temp ? std::vector<Stage>{diffuse, {D3DTOP_MODULATE, T, C, D3DTOP_SELECTARG1, 1, true, X},
                                   {D3DTOP_MODULATE, T, S, D3DTOP_SELECTARG1, 2, true, C},
                                   {D3DTOP_ADD, X, C, D3DTOP_SELECTARG1, 0, false, C}, close}
              : std::vector<Stage>{diffuse, gradation, {D3DTOP_ADD, T, C, D3DTOP_SELECTARG1, 2, true, C}, close}},
    };
    kit_shaders_available = 0;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mv1WriterModel m = BoxModel(0);
        c.make(m);
        HandleValue h = Load(m, ("d3d9_stages_" + std::to_string(n++) + ".mv1").c_str());
        ASSERT_NE(-1, h);
        // The toon boxes' outline pass sets stages of its own; only the mesh pass is looked at.
        MV1GetModelRecord(h)->outlineOff = 1;
        Frame(h);
        for (size_t i = 0; i < c.stages.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "stage " << i);
            const Stage& want = c.stages[i];
            const int st = (int)i;
            EXPECT_EQ(want.colorOp, StageState(st, D3DTSS_COLOROP));
            if (want.colorOp == D3DTOP_DISABLE) break;
            EXPECT_EQ(want.arg1, StageState(st, D3DTSS_COLORARG1));
            if (want.colorOp != D3DTOP_SELECTARG1) {
                EXPECT_EQ(want.arg2, StageState(st, D3DTSS_COLORARG2));
            }
            EXPECT_EQ(want.alphaOp, StageState(st, D3DTSS_ALPHAOP));
            EXPECT_EQ(want.result, StageState(st, D3DTSS_RESULTARG));
            if (want.texture) {
                EXPECT_NE(nullptr, StageTexture(st));
                EXPECT_EQ(want.coords, StageState(st, D3DTSS_TEXCOORDINDEX) & 0xFFFF);
            }
        }
    }
    kit_shaders_available = shadersOfDevice;
}

// The draw alpha (blend parameter times opacity) becomes the texture factor; a factor below opaque
// white adds a stage that applies it (blend mode 11 blends the colour by it instead); a mesh whose
// diffuse alpha ends at 0 is not drawn.
TEST_F(ModelD3D9Draw, DrawAlphaGoesIntoTheTextureFactor) {
    struct Case {
        int mode, param;
        float opacity;
        DWORD factor, colorOp, alphaOp;  // colorOp D3DTOP_DISABLE: no factor stage
    } const cases[] = {
        {1, 255, 1.0f, 0xFFFFFFFFu, D3DTOP_DISABLE, D3DTOP_DISABLE},
        {1, 128, 0.5f, 0x40FFFFFFu, D3DTOP_SELECTARG1, D3DTOP_MODULATE},
        {1, 200, 1.0f, 0xC8FFFFFFu, D3DTOP_SELECTARG1, D3DTOP_MODULATE},
        {11, 255, 0.25f, 0x3FFFFFFFu, D3DTOP_BLENDFACTORALPHA, D3DTOP_SELECTARG1},
    };
    kit_shaders_available = 0;
    HandleValue h = Load(BoxModel(0), "d3d9_factor.mv1");
    ASSERT_NE(-1, h);
    Model* model = MV1GetModelRecord(h);
    MV1Mesh* mesh = &model->meshes[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", parameter " << c.param << ", opacity " << c.opacity);
        model->materials[0].blendMode = c.mode;
        model->materials[0].blendParam = c.param;
        mesh->ownDraw.opacity = c.opacity;
        MV1SetChangeFlags(&mesh->drawChange);
        Frame(h);
        EXPECT_EQ(c.factor, RenderState(D3DRS_TEXTUREFACTOR));
        EXPECT_EQ((DWORD)D3DTOP_MODULATE, StageState(0, D3DTSS_COLOROP));
        EXPECT_EQ(c.colorOp, StageState(1, D3DTSS_COLOROP));
        if (c.colorOp == D3DTOP_DISABLE) continue;
        EXPECT_EQ(c.alphaOp, StageState(1, D3DTSS_ALPHAOP));
        EXPECT_EQ(nullptr, StageTexture(1));
        EXPECT_EQ((DWORD)D3DTOP_DISABLE, StageState(2, D3DTSS_COLOROP));
    }
    kit_shaders_available = shadersOfDevice;

    // Without blending (which would draw a transparent mesh unseen), a mesh colour scale of alpha 1
    // draws the mesh and one of alpha 0 draws nothing, on either path.
    model->materials[0].blendMode = 0;
    model->materials[0].blendParam = 255;
    mesh->ownDraw.opacity = 1.0f;
    mesh->ownDraw.colorScaleOn = 1;
    for (int i = 0; i < 4; ++i) mesh->ownDraw.diffuseScale[i] = mesh->ownDraw.ambientScale[i] = mesh->ownDraw.specularScale[i] = mesh->ownDraw.emissiveScale[i] = 1.0f;
    for (int shaders : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "shaders " << shaders);
        if (shaders) NEED_OR_SKIP(shadersOfDevice, "the device has no shaders");
        kit_shaders_available = shaders ? shadersOfDevice : 0;
        mesh->ownDraw.diffuseScale[3] = 1.0f;
        MV1SetChangeFlags(&mesh->drawChange);
        EXPECT_NE(kBackground, Frame(h).at(kWidth / 2, kHeight / 2));
        mesh->ownDraw.diffuseScale[3] = 0.0f;
        MV1SetChangeFlags(&mesh->drawChange);
        const Picture p = Frame(h);
        int covered = 0;
        for (uint32_t c : p.pixels) covered += c != kBackground;
        EXPECT_EQ(0, covered);
        kit_shaders_available = shadersOfDevice;
    }
}

// Sampler states of a texture's filter mode, and what each stage holds on the shader path.
TEST_F(ModelD3D9Draw, SamplersAndStageTexturesOnTheShaderPath) {
    NEED_OR_SKIP(shadersOfDevice, "the device has no shaders");
    // Textures: 0 and 1 the diffuse layers, 2 the specular map, 3 and 4 the gradations, 5 the sphere.
    Mv1WriterModel m = BoxModel(1);
    m.textures.clear();
    for (int t = 0; t < 6; ++t) {
        Mv1WriterTexture texture;
        texture.name = "slot" + std::to_string(t);
        m.textures.push_back(texture);
    }
    Mv1WriterMaterial& material = m.materials[0];
    for (int t = 0; t < 2; ++t) {
        Mv1WriterLayer layer;
        layer.texture = t;
        layer.blend = t ? 2 : 0;
        material.diffuseLayers.push_back(layer);
    }
    Mv1WriterLayer specular;
    specular.texture = 2;
    material.specularLayers.push_back(specular);
    material.diffuseGradTexture = 3;
    material.specularGradTexture = 4;
    material.hasSphereMap = true;
    material.sphereMapTexture = 5;
    material.sphereMapBlend = 2;
    // The sphere map's own image is read (one that is not stands in white or black).
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    ASSERT_TRUE(teximg::WriteFile(std::string(folder) + "d3d9_slot_sphere.bmp", teximg::Bmp(teximg::Solid(2, 2, 0xFF808080u), 24)));
    m.textures[5].colourFile = "d3d9_slot_sphere.bmp";
    HandleValue h = Load(m, "d3d9_slots.mv1");
    ASSERT_NE(-1, h);
    MV1GetModelRecord(h)->outlineOff = 1;
    int graphs[6];
    for (int t = 0; t < 6; ++t) ASSERT_GT(graphs[t] = GiveUserGraph(h, t, {0xFF000000u | (uint32_t)(t * 40)}), 0);

    struct Filter {
        int mode;
        DWORD min, mag, mip;
    } const filters[] = {{0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
                         {1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
                         {2, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR}};
    for (const Filter& f : filters) {
        SCOPED_TRACE(testing::Message() << "filter mode " << f.mode);
        MV1GetModelRecord(h)->textures[0].filterMode = f.mode;
        Frame(h);
        EXPECT_EQ(f.min, SamplerState(0, D3DSAMP_MINFILTER));
        EXPECT_EQ(f.mag, SamplerState(0, D3DSAMP_MAGFILTER));
        EXPECT_EQ(f.mip, SamplerState(0, D3DSAMP_MIPFILTER));
    }
    // Stage 0 the first layer, 2 the specular map, 3 and 4 the gradations, 5 the sphere map, 6 the
    // brightness volume of a type 1 toon, 7 the second layer.
    const struct {
        int stage, texture;
    } slots[] = {{0, 0}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {7, 1}};
    for (const auto& slot : slots) {
        SCOPED_TRACE(testing::Message() << "stage " << slot.stage);
        EXPECT_EQ(GraphTexture(graphs[slot.texture]), StageTexture(slot.stage));
    }
    EXPECT_EQ(kit_d3d9_brightness_volume, StageTexture(6));
}

// A sphere map whose image could not be read stands in white when it multiplies and black
// otherwise, on both paths (the shader path's stage 5, the fixed-function path's stage 1).
TEST_F(ModelD3D9Draw, UnreadableSphereMapIsWhiteWhenMultipliedElseBlack) {
    for (int shaders : {0, 1}) {
        if (shaders) NEED_OR_SKIP(shadersOfDevice, "the device has no shaders");
        for (int blend : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "shaders " << shaders << ", sphere blend " << blend);
            kit_shaders_available = shaders ? shadersOfDevice : 0;
            Mv1WriterModel m = BoxModel(2);
            Mv1WriterTexture texture;
            texture.name = "sphere";
            texture.colourFile = "no_such_sphere.bmp";
            m.textures.push_back(texture);
            m.materials[0].hasSphereMap = true;
            m.materials[0].sphereMapTexture = 0;
            m.materials[0].sphereMapBlend = blend;
            HandleValue h = Load(m, ("d3d9_sphere_" + std::to_string(shaders) + std::to_string(blend) + ".mv1").c_str());
            ASSERT_NE(-1, h);
            MV1GetModelRecord(h)->outlineOff = 1;
            ASSERT_EQ(1, MV1GetModelRecord(h)->textures[0].base->builtinColorUsed);
            Frame(h);
            IDirect3DBaseTexture9* want = GraphTexture(blend == 2 ? MV1WhiteTextureGraph : MV1BlackTextureGraph);
            ASSERT_NE(nullptr, want);
            EXPECT_EQ(want, StageTexture(shaders ? 5 : 1));
            kit_shaders_available = shadersOfDevice;
        }
    }
}

// A shape of frame 0 that moves every vertex of mesh 0 whose position passes `select` by `offset`.
template <typename Select>
void AddShape(Mv1WriterModel* m, const float offset[3], Select select) {
    Mv1WriterShapeFrame shape;
    shape.name = "shape";
    shape.frame = 0;
    Mv1WriterShape part;
    part.mesh = 0;
    for (size_t v = 0; v < m->meshes[0].vertices.size(); ++v) {
        const Mv1WriterMeshVertex& mv = m->meshes[0].vertices[v];
        if (!select(m->frames[0].positions[(size_t)mv.position].position)) continue;
        Mv1WriterShapeVertex sv;
        sv.meshVertex = (int)v;
        for (int i = 0; i < 3; ++i) sv.position[i] = offset[i];
        part.vertices.push_back(sv);
    }
    shape.shapes.push_back(part);
    m->shapeFrames.push_back(shape);
}

// Shapes on Direct3D 9: a box whose +X half a shape stretches by 2 units, and a skinned capsule that
// a shape moves 2 units along X, at weight 0.5 draw as the models built moved by 1 unit, and at
// weight -0.5 as the unmoved models; on the shader path (shape buffers) and on the fixed-function
// and processor paths (the instance's shape vertices), with plain and toon materials.
TEST_F(ModelD3D9Draw, ShapeWeightsMoveTheVerticesOnEveryPath) {
    struct Scene {
        const char* name;
        bool skinned;
        int toon;
    } const scenes[] = {{"box", false, 0}, {"toon box", false, 2}, {"capsule", true, 0}, {"toon capsule", true, 2}};
    auto make = [](const Scene& scene, float moved, bool shaped) {
        Mv1WriterModel m = scene.skinned ? SkinnedCapsule(3) : BoxModel(scene.toon);
        if (scene.skinned && scene.toon) MakeToon(&m, scene.toon);
        auto half = [&scene](const float* p) { return scene.skinned || p[0] > 0.0f; };
        for (Mv1WriterPosition& p : m.frames[0].positions)
            if (half(p.position)) p.position[0] += moved;
        const float offset[3] = {2.0f, 0.0f, 0.0f};
        if (shaped) AddShape(&m, offset, half);
        return m;
    };
    int n = 0;
    for (int shaders : {0, 1}) {
        if (shaders) NEED_OR_SKIP(shadersOfDevice, "the device has no shaders");
        for (const Scene& scene : scenes) {
            kit_shaders_available = shaders ? shadersOfDevice : 0;
            const std::string prefix = "d3d9_shape_" + std::to_string(n++);
            HandleValue shaped = Load(make(scene, 0.0f, true), (prefix + "_shaped.mv1").c_str());
            HandleValue half = Load(make(scene, 1.0f, false), (prefix + "_half.mv1").c_str());
            HandleValue still = Load(make(scene, 0.0f, false), (prefix + "_still.mv1").c_str());
            ASSERT_NE(-1, shaped);
            ASSERT_NE(-1, half);
            ASSERT_NE(-1, still);
            Model* model = MV1GetModelRecord(shaped);
            ASSERT_EQ(1, model->base->shapeCount);
            for (float weight : {0.5f, -0.5f, 0.5f}) {
                SCOPED_TRACE(testing::Message() << scene.name << ", shaders " << shaders << ", weight " << weight);
                model->shapes[0].weight = weight;
                model->shapesChanged = 1;
                model->frames[0].shapesChanged = 1;
                const Picture morphed = Frame(shaped);
                const Picture built = Frame(weight > 0 ? half : still);
                int covered = 0;
                EXPECT_GE(Agreement(morphed, built, 2, &covered), 0.995);
                EXPECT_GT(covered, 1000);
            }
            kit_shaders_available = shadersOfDevice;
        }
    }
}

// The plain box with its triangle lists replaced by lists of the given (vertex count, index count):
// list vertex j is box vertex j mod 24, and the indices repeat the box's triangles (a list of fewer
// than 24 vertices repeats its first three vertices).
Mv1WriterModel BoxWithLists(const std::vector<std::pair<int, int>>& sizes) {
    Mv1WriterModel m = BoxModel(0);
    m.meshes[0].outlineBits = false;  // no outline indices: a list takes only its own
    const Mv1WriterTriList box = m.triLists[0];
    m.triLists.clear();
    for (const auto& size : sizes) {
        Mv1WriterTriList list;
        list.mesh = 0;
        for (int j = 0; j < size.first; ++j) list.vertexMap.push_back(box.vertexMap[(size_t)j % box.vertexMap.size()]);
        for (int k = 0; k < size.second; ++k) {
            const int corner = size.first >= 24 ? box.indices[(size_t)k % box.indices.size()] : k % 3;
            list.indices.push_back((uint16_t)(corner < size.first ? corner : size.first - 1));
        }
        m.triLists.push_back(list);
    }
    return m;
}

const MV1_D3D9_SharedBuffer* RecordOf(const ModelBase* base, int list) {
    return static_cast<const MV1_D3D9_SharedBuffer*>(base->triLists[list].backEnd.sharedBuffer);
}

// Lists of one vertex group share a record until one more list would take it past 786,431 indices
// or 393,215 vertices; that list starts the next record. Both pictures show the whole box.
TEST_F(ModelD3D9Draw, SharedRecordsSplitAtTheIndexAndVertexLimits) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> lists;
        int firstVertices, firstIndices;  // what the first record holds
    };
    std::vector<std::pair<int, int>> byIndices(12, {24, 65535});  // 786,420 indices
    byIndices.push_back({24, 9});                                  // 786,429: stays
    byIndices.push_back({24, 3});                                  // 786,432: the next record
    std::vector<std::pair<int, int>> byVertices(6, {65535, 36});   // 393,210 vertices
    byVertices.push_back({5, 3});                                  // 393,215: stays
    byVertices.push_back({1, 3});                                  // 393,216: the next record
    const Case cases[] = {{"index limit", byIndices, 13 * 24, 786429}, {"vertex limit", byVertices, 393215, 6 * 36 + 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandleValue h = Load(BoxWithLists(c.lists), c.lists.size() == 14 ? "d3d9_split_indices.mv1" : "d3d9_split_vertices.mv1");
        ASSERT_NE(-1, h);
        const ModelBase* base = MV1GetModelRecord(h)->base;
        ASSERT_EQ((int)c.lists.size(), base->triListCount);
        const MV1VertexGroup& group = base->vertexGroups[0][0][1];
        ASSERT_EQ(2, group.count);
        EXPECT_EQ(2, base->sharedBufferCount);
        const MV1_D3D9_SharedBuffer* first = static_cast<const MV1_D3D9_SharedBuffer*>(group.first);
        const MV1_D3D9_SharedBuffer* second = static_cast<const MV1_D3D9_SharedBuffer*>(group.last);
        EXPECT_EQ(second, first->head.next);
        EXPECT_EQ(first, second->head.prev);
        EXPECT_EQ(c.firstVertices, first->head.vertexCount);
        EXPECT_EQ(c.firstIndices, first->head.indexCount);
        const int last = base->triListCount - 1;
        for (int i = 0; i < last; ++i) EXPECT_EQ(first, RecordOf(base, i)) << "list " << i;
        EXPECT_EQ(second, RecordOf(base, last));
        EXPECT_EQ(0, base->triLists[last].backEnd.startVertex);
        EXPECT_EQ(0, base->triLists[last].backEnd.startIndex);
        EXPECT_EQ(c.lists.back().first, second->head.vertexCount);
        EXPECT_EQ(c.lists.back().second, second->head.indexCount);
        EXPECT_EQ(first->head.vertexCount - c.lists[(size_t)last - 1].first, base->triLists[last - 1].backEnd.startVertex);
        EXPECT_EQ(first->head.indexCount - c.lists[(size_t)last - 1].second, base->triLists[last - 1].backEnd.startIndex);
        const Picture p = Frame(h);
        ExpectFrontFace(p, LitColour(BoxDiffuse(), {0.0f, 0.0f, -1.0f}), c.name);
    }
}

// Meshes of every device layout, on one frame skinned to ten bones: boxes with no, one and two
// texture-coordinate sets and a normal-mapped one, and capsules weighted to two bones (four-bone
// lists) and to six (eight-bone lists), each once plain and once normal-mapped. Every mesh vertex
// has its own colours and second texture-coordinate set; every vertex draws the toon outline, so
// each list holds outline indices too.
Mv1WriterModel LayoutFixture() {
    Mv1WriterModel m;
    m.frames.push_back(Frame("root", -1));
    AddBoneFrames(&m, 10);
    AddPlainAndBumpedMaterials(&m);
    const float centre[3] = {0, 0, 0}, size[3] = {2, 3, 4};
    auto append = [&m](int material, int sets, const Mv1BuildMesh& mesh) {
        Mv1AppendMesh(&m, 0, material, mesh);
        Mv1WriterMesh& added = m.meshes.back();
        added.uvSetCount = sets;
        added.outlineBits = true;
        for (size_t k = 0; k < added.vertices.size(); ++k) {
            Mv1WriterMeshVertex& v = added.vertices[k];
            v.diffuse = 0x80000000u | (uint32_t)(m.meshes.size() * 0x10000 + k * 0x101);
            v.specular = 0x40000000u | (uint32_t)(k * 0x10203);
            v.uv[1][0] = 0.25f + 0.01f * (float)k, v.uv[1][1] = 0.5f - 0.01f * (float)k;
        }
    };
    for (int sets = 0; sets <= 2; ++sets) append(0, sets, Mv1MakeBoxMesh(centre, size));
    append(1, 1, Mv1MakeBoxMesh(centre, size));
    for (int bones : {2, 6}) {
        Mv1BuildMesh capsule = Mv1MakeCapsuleMesh(1.0f, 2.0f, 8, 2);
        const float weights[6] = {0.3f, 0.2f, 0.2f, 0.1f, 0.1f, 0.1f};
        for (size_t k = 0; k < capsule.vertices.size(); ++k)
            for (int w = 0; w < bones; ++w)
                capsule.vertices[k].weights.push_back({(int)(k + 3 * (size_t)w) % 10, bones == 2 ? (w ? 0.25f : 0.75f) : weights[w]});
        for (int material : {0, 1}) append(material, 2, capsule);
    }
    return m;
}

// The bytes of a Direct3D 9 vertex or index buffer, read through a lock.
template <typename Buffer>
std::vector<uint8_t> ReadBack(Buffer* buffer) {
    std::vector<uint8_t> bytes;
    if (!buffer) return bytes;
    typename std::conditional<std::is_same<Buffer, IDirect3DVertexBuffer9>::value, D3DVERTEXBUFFER_DESC, D3DINDEXBUFFER_DESC>::type desc;
    void* data = nullptr;
    if (FAILED(buffer->GetDesc(&desc)) || FAILED(buffer->Lock(0, 0, &data, D3DLOCK_READONLY))) return bytes;
    bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + desc.Size);
    buffer->Unlock();
    return bytes;
}

// The size of a device vertex without its texture coordinates, by skin type and bump flag (the plain
// layout keeps room for two sets beyond the mesh's).
const int kVertexSizes[3][2] = {{64, 56}, {52, 76}, {72, 96}};

// Where each element of a device vertex lies (-1: not in the layout).
struct DeviceLayout {
    int position = -1, index0 = -1, index1 = -1, weight0 = -1, weight1 = -1, tangent = -1, binormal = -1, normal = -1,
        color0 = -1, color1 = -1;
    int texcoord[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

int ElementBytes(BYTE type) {
    switch (type) {
        case D3DDECLTYPE_FLOAT3: return 12;
        case D3DDECLTYPE_FLOAT4: return 16;
        case D3DDECLTYPE_D3DCOLOR:
        case D3DDECLTYPE_UBYTE4: return 4;
        default: return 0;
    }
}

// The layout of a vertex group (device skin type, bump flag, texture-coordinate sets) as the vertex
// declaration the drawing selects for it tells the device to read it: each element the layout needs
// there once, of the type the buffers are written in, within the `stride` bytes of a vertex and
// apart from every other element; nothing else.
void ReadDeviceLayout(int skin, int bump, int sets, size_t stride, DeviceLayout* out) {
    SCOPED_TRACE(testing::Message() << "declaration of device skin type " << skin << ", normal map " << bump << ", "
                                    << sets << " sets");
    ASSERT_EQ(0, MV1_D3D9_SetVertexDeclaration(bump, skin, sets));
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(D3D_OK, kit_d3d9.device->GetVertexDeclaration(&declaration));
    ASSERT_NE(nullptr, declaration);
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
    UINT count = 0;
    const HRESULT got = declaration->GetDeclaration(elements, &count);
    declaration->Release();
    ASSERT_EQ(D3D_OK, got);
    ASSERT_GE(count, 1u);
    --count;  // the end marker
    struct Want {
        int* offset;
        BYTE usage, index, type;
        const char* name;
    };
    std::vector<Want> wants = {{&out->position, D3DDECLUSAGE_POSITION, 0, D3DDECLTYPE_FLOAT3, "position"},
                               {&out->normal, D3DDECLUSAGE_NORMAL, 0, D3DDECLTYPE_FLOAT3, "normal"},
                               {&out->color0, D3DDECLUSAGE_COLOR, 0, D3DDECLTYPE_D3DCOLOR, "diffuse colour"},
                               {&out->color1, D3DDECLUSAGE_COLOR, 1, D3DDECLTYPE_D3DCOLOR, "specular colour"}};
    if (skin > 0) {
        wants.push_back({&out->index0, D3DDECLUSAGE_BLENDINDICES, 0, D3DDECLTYPE_UBYTE4, "blend indices 0-3"});
        wants.push_back({&out->weight0, D3DDECLUSAGE_BLENDWEIGHT, 0, D3DDECLTYPE_FLOAT4, "weights 0-3"});
    }
    if (skin == 2) {
        wants.push_back({&out->index1, D3DDECLUSAGE_BLENDINDICES, 1, D3DDECLTYPE_UBYTE4, "blend indices 4-7"});
        wants.push_back({&out->weight1, D3DDECLUSAGE_BLENDWEIGHT, 1, D3DDECLTYPE_FLOAT4, "weights 4-7"});
    }
    if (bump) {
        wants.push_back({&out->tangent, D3DDECLUSAGE_TANGENT, 0, D3DDECLTYPE_FLOAT3, "tangent"});
        wants.push_back({&out->binormal, D3DDECLUSAGE_BINORMAL, 0, D3DDECLTYPE_FLOAT3, "binormal"});
    }
    for (int i = 0; i < sets; ++i) {
        wants.push_back({&out->texcoord[i], D3DDECLUSAGE_TEXCOORD, (BYTE)i, D3DDECLTYPE_FLOAT4, "texture coordinates"});
    }
    EXPECT_EQ(wants.size(), (size_t)count) << "elements in the declaration";
    for (const Want& want : wants) {
        SCOPED_TRACE(testing::Message() << want.name << " (usage index " << (int)want.index << ")");
        int found = 0;
        for (UINT e = 0; e < count; ++e) {
            const D3DVERTEXELEMENT9& el = elements[e];
            if (el.Usage != want.usage || el.UsageIndex != want.index) continue;
            ++found;
            EXPECT_EQ(0, el.Stream);
            EXPECT_EQ((int)want.type, (int)el.Type);
            EXPECT_LE(el.Offset + (size_t)ElementBytes(el.Type), stride) << "the element ends within the vertex";
            *want.offset = el.Offset;
        }
        ASSERT_EQ(1, found) << "the declaration holds the element once";
    }
    for (UINT a = 0; a < count; ++a) {
        for (UINT b = a + 1; b < count; ++b) {
            const D3DVERTEXELEMENT9 &x = elements[a], &y = elements[b];
            EXPECT_TRUE(x.Offset + ElementBytes(x.Type) <= y.Offset || y.Offset + ElementBytes(y.Type) <= x.Offset)
                << "element " << a << " (usage " << (int)x.Usage << "." << (int)x.UsageIndex << ") at " << x.Offset
                << " and element " << b << " (usage " << (int)y.Usage << "." << (int)y.UsageIndex << ") at "
                << y.Offset << " overlap";
        }
    }
}

// The device buffers the back-end built, read back, against the model's own data: every list's
// vertices (position and weights from its frame position, normal, tangent and binormal from the
// frame's normal record, colours and texture coordinates from the mesh vertex, blend indices as the
// constant registers of the list's bones) and its triangle and outline indices; under pack draw
// every copy of them, each copy's indices and blend registers moved on by one instance. Each element
// is looked for where the vertex declaration of the list's group makes the device read it, so the
// buffers must agree with what the shaders are given, not only with the writer's own idea of them.
TEST_F(ModelD3D9Draw, DeviceBuffersHoldTheModelsVerticesAndIndices) {
    NEED_OR_SKIP(shadersOfDevice, "the skinned groups get device buffers only with shaders");
    for (int pack : {0, 1}) {
        SCOPED_TRACE(pack ? "pack draw" : "one by one");
        const HandleValue h = pack ? LoadPacked(LayoutFixture(), "d3d9_layouts_packed.mv1") : Load(LayoutFixture(), "d3d9_layouts.mv1");
        ASSERT_NE(-1, h);
        const ModelBase* base = MV1GetModelRecord(h)->base;
        ASSERT_EQ(pack, base->packDraw);
        ASSERT_EQ(1, base->buffersReady);
        const MV1FrameBase* frame = &base->frames[0];
        int typesSeen[3] = {0, 0, 0}, layoutsSeen[3][2] = {}, copiesSeen = 0;
        for (int li = 0; li < base->triListCount; ++li) {
            SCOPED_TRACE("list " + std::to_string(li));
            const MV1TriListBase* list = &base->triLists[li];
            const MV1MeshBase* mesh = list->mesh;
            const int type = list->vertexType;
            ASSERT_LE(type, 2);
            ++typesSeen[type];
            const int skin = type == 0 ? pack : type, bump = mesh->material->normalLayerCount > 0 ? 1 : 0;
            ++layoutsSeen[skin][bump];
            const int sets = mesh->uvSetCount > 0 ? mesh->uvSetCount : 1;
            const int copies = pack ? list->packDrawInstanceLimit : 1;
            copiesSeen = copies > copiesSeen ? copies : copiesSeen;
            const auto* record = static_cast<const MV1_D3D9_SharedBuffer*>(list->backEnd.sharedBuffer);
            ASSERT_NE(nullptr, record);
            const size_t stride = (size_t)kVertexSizes[skin][bump] + 16u * (size_t)sets;
            ASSERT_EQ(stride, record->stride);
            DeviceLayout lay;
            ASSERT_NO_FATAL_FAILURE(ReadDeviceLayout(skin, bump, sets, stride, &lay));
            const std::vector<uint8_t> vertices = ReadBack(record->device->vertexBuffer);
            const std::vector<uint8_t> indices = ReadBack(record->device->indexBuffer);
            ASSERT_EQ(stride * (size_t)record->head.vertexCount, vertices.size()) << "the vertex buffer reads back";
            ASSERT_EQ(2u * (size_t)record->head.indexCount, indices.size()) << "the index buffer reads back";
            auto floatsAt = [&](size_t at, int count) {
                std::vector<float> f((size_t)count);
                std::memcpy(f.data(), vertices.data() + at, 4u * (size_t)count);
                return f;
            };
            auto expectFloats = [&](size_t at, const float* want, int count, const char* what) {
                const std::vector<float> got = floatsAt(at, count);
                for (int i = 0; i < count; ++i) EXPECT_EQ(want[i], got[(size_t)i]) << what << " " << i;
            };
            auto index = [&](int at) {
                uint16_t v;
                std::memcpy(&v, indices.data() + 2 * (size_t)at, 2);
                return (int)v;
            };
            ASSERT_GT(list->outlineIndexCount, 0);
            EXPECT_EQ(list->backEnd.startIndex + copies * list->indexCount, list->backEnd.outlineStartIndex);
            // The first vertex found wrong ends the comparison.
            for (int c = 0; c < copies && !HasFailure(); ++c) {
                for (int j = 0; j < list->vertexCount && !HasFailure(); ++j) {
                    SCOPED_TRACE(testing::Message() << "copy " << c << ", vertex " << j);
                    const size_t at = stride * (size_t)(list->backEnd.startVertex + c * list->vertexCount + j);
                    const auto* mv = reinterpret_cast<const MV1MeshVertex*>(reinterpret_cast<const unsigned char*>(mesh->vertices) +
                                                                             (size_t)list->vertexMap[j] * mesh->vertexSize);
                    const unsigned char* position = frame->positions + (size_t)mv->positionIndex * frame->positionStride;
                    const MV1FrameNormal& n = frame->normals[mv->normalIndex];
                    expectFloats(at + (size_t)lay.position, reinterpret_cast<const float*>(position), 3, "position");
                    expectFloats(at + (size_t)lay.normal, &n.normal.x, 3, "normal");
                    if (bump) {
                        expectFloats(at + (size_t)lay.tangent, &n.tangent.x, 3, "tangent");
                        expectFloats(at + (size_t)lay.binormal, &n.binormal.x, 3, "binormal");
                    }
                    uint32_t colours[2];
                    std::memcpy(&colours[0], vertices.data() + at + lay.color0, 4);
                    std::memcpy(&colours[1], vertices.data() + at + lay.color1, 4);
                    EXPECT_EQ(mv->diffuse, colours[0]) << "diffuse";
                    EXPECT_EQ(mv->specular, colours[1]) << "specular";
                    for (int i = 0; i < sets; ++i) {
                        const bool has = i < mesh->uvSetCount;
                        const float uv[4] = {has ? MV1MeshVertexUV(mv)[2 * i] : 0.0f, has ? MV1MeshVertexUV(mv)[2 * i + 1] : 0.0f, 1.0f, 1.0f};
                        expectFloats(at + (size_t)lay.texcoord[i], uv, 4, "texture coordinates");
                    }
                    if (skin > 0) {
                        // Weights as the frame position holds them, padded with 0; blend indices are
                        // register offsets: 3 x (the list bone of the pair + the copy's bones). A
                        // plain list's copy is moved by its one matrix, through the first entry.
                        float weights[8] = {1, 0, 0, 0, 0, 0, 0, 0};
                        int bones[8] = {0, 0, 0, 0, 0, 0, 0, 0};
                        int perCopy[8] = {1, 0, 0, 0, 0, 0, 0, 0};
                        if (type > 0) {
                            for (int& b : perCopy) b = list->boneCount;
                            weights[0] = 0;
                            for (int k = 0; k < frame->maxWeights; ++k) {
                                MV1PositionWeight pair;
                                std::memcpy(&pair, position + 12 + 8 * k, sizeof pair);
                                if (pair.boneSlot == -1) break;
                                weights[k] = pair.weight;
                                while (bones[k] < list->boneCount && list->boneSlots[bones[k]] != pair.boneSlot) ++bones[k];
                                ASSERT_LT(bones[k], list->boneCount) << "the list holds the bone of pair " << k;
                            }
                        }
                        const int entries = skin == 1 ? 4 : 8;
                        expectFloats(at + (size_t)lay.weight0, weights, 4, "weights 0-3");
                        if (skin == 2) expectFloats(at + (size_t)lay.weight1, weights + 4, 4, "weights 4-7");
                        for (int k = 0; k < entries; ++k) {
                            const size_t byte = at + (size_t)(k < 4 ? lay.index0 + k : lay.index1 + k - 4);
                            EXPECT_EQ(3 * (bones[k] + c * perCopy[k]), (int)vertices[byte]) << "blend index " << k;
                        }
                    }
                }
                for (int k = 0; k < list->indexCount; ++k)
                    ASSERT_EQ(list->indices[k] + c * list->vertexCount, index(list->backEnd.startIndex + c * list->indexCount + k))
                        << "copy " << c << ", triangle index " << k;
                for (int k = 0; k < list->outlineIndexCount; ++k)
                    ASSERT_EQ(list->outlineIndices[k] + c * list->vertexCount,
                              index(list->backEnd.outlineStartIndex + c * list->outlineIndexCount + k))
                        << "copy " << c << ", outline index " << k;
            }
        }
        EXPECT_EQ(4, typesSeen[0]);
        EXPECT_GE(typesSeen[1], 2);
        EXPECT_GE(typesSeen[2], 2);
        // Every layout is read back from at least one list (under pack draw a plain list takes the
        // four-bone layout, so there the plain layouts have none).
        for (int skin = pack; skin < 3; ++skin)
            for (int bump = 0; bump < 2; ++bump)
                EXPECT_GE(layoutsSeen[skin][bump], 1) << "device skin type " << skin << ", normal map " << bump;
        if (pack) { EXPECT_GE(copiesSeen, 2); }
    }
}

// Device-buffer creation of the test below: the real creation, each buffer made held once more so
// the test can see whether the set-up gave it back; index buffers fail from the `refuseIndexAt`th on.
struct CreationSpy {
    void** table = nullptr;
    std::vector<IUnknown*> made;
    int indexCalls = 0, refuseIndexAt = 0;
};
CreationSpy g_spy;

HRESULT STDMETHODCALLTYPE SpyVertexBuffer(IDirect3DDevice9* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                          IDirect3DVertexBuffer9** out, HANDLE* shared) {
    using Fn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9**, HANDLE*);
    const HRESULT hr = reinterpret_cast<Fn>(g_spy.table[26])(device, length, usage, fvf, pool, out, shared);
    if (SUCCEEDED(hr) && *out) (*out)->AddRef(), g_spy.made.push_back(*out);
    return hr;
}

HRESULT STDMETHODCALLTYPE SpyIndexBuffer(IDirect3DDevice9* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                         IDirect3DIndexBuffer9** out, HANDLE* shared) {
    if (++g_spy.indexCalls >= g_spy.refuseIndexAt) {
        *out = nullptr;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    using Fn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9**, HANDLE*);
    const HRESULT hr = reinterpret_cast<Fn>(g_spy.table[27])(device, length, usage, format, pool, out, shared);
    if (SUCCEEDED(hr) && *out) (*out)->AddRef(), g_spy.made.push_back(*out);
    return hr;
}

// A set-up that fails part-way (a record that cannot be allocated, a device buffer that cannot be
// made) gives back every record and every device buffer it made, leaves no list pointing at a
// record, and a later set-up builds the base again.
TEST_F(ModelD3D9Draw, AFailedBufferSetUpGivesEverythingBack) {
    std::vector<std::pair<int, int>> lists(6, {65535, 36});
    lists.push_back({24, 36});  // the second record of the group
    lists.push_back({24, 36});
    HandleValue h = Load(BoxWithLists(lists), "d3d9_setup_failure.mv1");
    ASSERT_NE(-1, h);
    const HandleValue baseHandle = MV1GetModelRecord(h)->baseHandle;
    ModelBase* base = MV1GetModelRecord(h)->base;
    ASSERT_EQ(2, base->vertexGroups[0][0][1].count);
    auto expectNothingKept = [&] {
        EXPECT_EQ(0, base->buffersReady);
        EXPECT_EQ(0, base->sharedBufferCount);
        for (int skin = 0; skin < 3; ++skin)
            for (int bump = 0; bump < 2; ++bump)
                for (int sets = 0; sets < 9; ++sets) {
                    const MV1VertexGroup& g = base->vertexGroups[skin][bump][sets];
                    EXPECT_TRUE(g.count == 0 && !g.first && !g.last) << skin << bump << sets;
                }
        for (int i = 0; i < base->triListCount; ++i) EXPECT_EQ(nullptr, RecordOf(base, i)) << "list " << i;
    };

    ASSERT_EQ(0, MV1_D3D9_DestroyBaseBuffers(baseHandle));
    const size_t blocks = kit_memory_live_blocks();
    {
        SCOPED_TRACE("the second record cannot be allocated");
        kit_memory_fail_after(1);
        EXPECT_EQ(-1, MV1_D3D9_CreateBaseBuffers(baseHandle, 0));
        EXPECT_EQ(0, kit_memory_fail_pending());
        kit_memory_fail_after(-1);
        expectNothingKept();
        EXPECT_EQ(blocks, kit_memory_live_blocks());
    }
    {
        SCOPED_TRACE("the second record's index buffer cannot be made");
        void** own = *reinterpret_cast<void***>(kit_d3d9.device);
        std::vector<void*> table(own, own + 119);  // the methods of the device interface
        table[26] = reinterpret_cast<void*>(&SpyVertexBuffer);
        table[27] = reinterpret_cast<void*>(&SpyIndexBuffer);
        g_spy = CreationSpy();
        g_spy.table = own;
        g_spy.refuseIndexAt = 2;
        *reinterpret_cast<void***>(kit_d3d9.device) = table.data();
        const int result = MV1_D3D9_CreateBaseBuffers(baseHandle, 0);
        *reinterpret_cast<void***>(kit_d3d9.device) = own;
        EXPECT_EQ(-1, result);
        EXPECT_EQ(3u, g_spy.made.size()) << "two vertex buffers and the first index buffer";
        for (IUnknown* buffer : g_spy.made) EXPECT_EQ(0u, buffer->Release()) << "given back by the set-up";
        expectNothingKept();
        EXPECT_EQ(blocks, kit_memory_live_blocks());
    }
    ASSERT_EQ(0, MV1_D3D9_CreateBaseBuffers(baseHandle, 0));
    EXPECT_EQ(1, base->buffersReady);
    EXPECT_EQ(2, base->vertexGroups[0][0][1].count);
    ExpectFrontFace(Frame(h), LitColour(BoxDiffuse(), {0.0f, 0.0f, -1.0f}), "built again");
}

// The toon outline's width on screen: a width that projects (at the frame's origin) thinner than
// the minimum pixels m is scaled by m / d, a minimum of 0 counts as 1.125 pixels, a wider one is
// kept; no outline for width and minimum 0 or with the outline switched off. The box (1 unit wide)
// sits three times closer to the camera than its frame's origin, so the band of outline pixels left
// of its front face is three times the widened width and tells the rules apart.
TEST_F(ModelD3D9Draw, OutlineWidthFollowsThePixelRule) {
    struct Case {
        const char* name;
        float width, minimum;
        bool off;
        float drawn;  // the width in model units the outline should have; 0: none
    };
    // d: how many pixels one model unit spans at the frame's origin.
    const double perUnit = std::fabs(kit_world_to_screen_d({1.0, 0.0, 0.0}).x - kit_world_to_screen_d({0.0, 0.0, 0.0}).x);
    const Case cases[] = {
        {"thin, widened to 6 pixels", 0.01f, 6.0f, false, (float)(6.0 / perUnit)},
        {"thin, minimum 0 counts as 1.125", 0.01f, 0.0f, false, (float)(1.125 / perUnit)},
        {"wider than its minimum, kept", 0.2f, 3.0f, false, 0.2f},
        {"width and minimum 0", 0.0f, 0.0f, false, 0.0f},
        {"width 0 stays 0", 0.0f, 2.0f, false, 0.0f},
        {"outline off", 0.2f, 3.0f, true, 0.0f},
    };
    ASSERT_GT(0.2 * perUnit, 3.0) << "the wide case projects wider than its minimum";
    Mv1WriterModel m = BoxModel(2);
    for (Mv1WriterPosition& p : m.frames[0].positions) {
        for (float& c : p.position) c *= 0.25f;
        p.position[2] -= 7.5f;
    }
    for (int shaders : {0, 1}) {
        if (shaders) NEED_OR_SKIP(shadersOfDevice, "the device has no shaders");
        kit_shaders_available = shaders ? shadersOfDevice : 0;
        HandleValue h = Load(m, shaders ? "d3d9_outline_width_s.mv1" : "d3d9_outline_width_f.mv1");
        ASSERT_NE(-1, h);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "shaders " << shaders << ": " << c.name);
            ASSERT_EQ(0, MV1SetOutlineThickness(h, 0, c.width));
            ASSERT_EQ(0, MV1SetOutlineMinPixels(h, 0, c.minimum));
            MV1GetModelRecord(h)->outlineOff = c.off ? 1 : 0;
            const Picture p = Frame(h);
            // The front face's left edge at its depth, and how far left of it the outline reaches
            // (its pushed-out side face, seen from the camera, ends there).
            const double edge = kit_world_to_screen_d({-0.5, 0.0, -8.0}).x;
            const double expected = edge - kit_world_to_screen_d({-0.5 - c.drawn, 0.0, -8.0}).x;
            const int y = kHeight / 2;
            double reach = 0;
            for (int x = (int)edge - 60; x <= (int)edge + 1; ++x)
                if ((p.at(x, y) & 0xFFFFFFu) == 0x0000FFu) {
                    reach = edge - x;
                    break;
                }
            EXPECT_NEAR(expected, reach, 1.01) << "how far left of the face the outline reaches on row " << y;
            EXPECT_NE(kBackground, p.at((int)edge + 4, y)) << "the box";
        }
        kit_shaders_available = shadersOfDevice;
    }
}

// A capsule weighted equally to `bones` bones that move it by 0, ..., 2 units along X (by 1 on
// average), so a bone missed or taken twice shows.
Mv1WriterModel SpreadCapsule(int bones) {
    Mv1WriterModel m = SkinnedCapsule(bones);
    for (int b = 0; b < bones; ++b) m.skinBones[(size_t)b].offset[3] = 2.0f * (float)b / (float)(bones - 1);
    return m;
}

// A list with more than eight weights per vertex is skinned on the processor, with shaders or
// without, and lands where eight-bone skinning of the same average puts its capsule.
TEST_F(ModelD3D9Draw, FreeBoneCountListsAreSkinnedOnTheProcessor) {
    for (int shaders : {0, 1}) {
        if (shaders) NEED_OR_SKIP(shadersOfDevice, "the device has no shaders");
        SCOPED_TRACE(shaders);
        kit_shaders_available = shaders ? shadersOfDevice : 0;
        HandleValue free = Load(SpreadCapsule(10), shaders ? "d3d9_free_s.mv1" : "d3d9_free_f.mv1");
        HandleValue eight = Load(SpreadCapsule(5), shaders ? "d3d9_spread5_s.mv1" : "d3d9_spread5_f.mv1");
        ASSERT_NE(-1, free);
        ASSERT_NE(-1, eight);
        const ModelBase* base = MV1GetModelRecord(free)->base;
        ASSERT_EQ(MV1_VERTEX_TYPE_SKIN_FREE, base->triLists[0].vertexType);
        EXPECT_EQ(nullptr, base->triLists[0].backEnd.sharedBuffer) << "never in a device buffer";
        const Picture processor = Frame(free);
        const Picture reference = Frame(eight);
        const KitVector left = kit_world_to_screen({-1.2f, 0.0f, -1.5f}), right = kit_world_to_screen({1.9f, 0.0f, -1.5f});
        EXPECT_EQ(kBackground, processor.at((int)left.x, kHeight / 2));
        EXPECT_NE(kBackground, processor.at((int)right.x, kHeight / 2));
        int covered = 0;
        EXPECT_GE(Agreement(processor, reference, 8, &covered), 0.98);
        EXPECT_GT(covered, 1000);
        kit_shaders_available = shadersOfDevice;
    }
}

// Positions without weights follow their frame on the processor-skinning path, where picking
// places them: a box whose -X half carries no weights (its +X half weight 1 on a bone that stays
// with the frame), placed away from the origin, draws as the plain box there.
TEST_F(ModelD3D9Draw, PositionsWithoutWeightsDrawWhereTheirFrameIs) {
    const std::vector<Placement> placement = {{{1.5f, 0.5f, 2.0f}, {0.4f, 0.6f, 0.0f}}};
    for (int shaders : {0, 1}) {
        if (shaders) NEED_OR_SKIP(shadersOfDevice, "the device has no shaders");
        SCOPED_TRACE(shaders);
        kit_shaders_available = shaders ? shadersOfDevice : 0;
        HandleValue plain = Load(BoxModel(0), shaders ? "d3d9_plain_s.mv1" : "d3d9_plain_f.mv1");
        HandleValue unweighted = Load(WithUnweightedPositions(BoxModel(0), [](const float* p) { return p[0] > 0; }),
                                      shaders ? "d3d9_unweighted_s.mv1" : "d3d9_unweighted_f.mv1");
        ASSERT_NE(-1, plain);
        ASSERT_NE(-1, unweighted);
        ASSERT_EQ(MV1_VERTEX_TYPE_SKIN_FREE, MV1GetModelRecord(unweighted)->base->triLists[0].vertexType);
        const Picture expected = FrameAt(plain, placement);
        const Picture drawn = FrameAt(unweighted, placement);
        int covered = 0;
        EXPECT_GE(Agreement(expected, drawn, 8, &covered), 0.98);
        EXPECT_GT(covered, 1000);
        kit_shaders_available = shadersOfDevice;
    }
}

// A mesh without texture coordinates samples its texture at (0, 0) on every path, as a mesh whose
// coordinates are all (0, 0) does; a toon one lit on the processor too.
TEST_F(ModelD3D9Draw, AMeshWithoutTextureCoordinatesSamplesTheTextureOrigin) {
    for (int shaders : {0, 1}) {
        if (shaders) NEED_OR_SKIP(shadersOfDevice, "the device has no shaders");
        for (int toon : {0, 2}) {
            SCOPED_TRACE(testing::Message() << "toon " << toon << ", shaders " << shaders);
            kit_shaders_available = shaders ? shadersOfDevice : 0;
            HandleValue h[2];
            for (int sets = 0; sets < 2; ++sets) {
                Mv1WriterModel m = BoxModel(toon);
                Mv1WriterTexture texture;
                texture.name = "two texels";
                m.textures.push_back(texture);
                Mv1WriterLayer layer;
                layer.texture = (int)m.textures.size() - 1;
                m.materials[0].diffuseLayers.push_back(layer);
                m.meshes[0].uvSetCount = sets;
                for (Mv1WriterMeshVertex& v : m.meshes[0].vertices) v.uv[0][0] = v.uv[0][1] = 0.0f;
                const std::string name = "d3d9_uv" + std::to_string(sets) + "_" + std::to_string(toon) + std::to_string(shaders) + ".mv1";
                h[sets] = Load(m, name.c_str());
                ASSERT_NE(-1, h[sets]);
                MV1GetModelRecord(h[sets])->outlineOff = 1;
                ASSERT_GT(GiveUserGraph(h[sets], layer.texture, {0xFFFF0000u, 0xFF0000FFu}), 0);
            }
            ASSERT_EQ(0, MV1GetModelRecord(h[0])->base->meshes[0].uvSetCount);
            const Picture without = Frame(h[0]);
            const Picture origin = Frame(h[1]);
            int covered = 0;
            EXPECT_GE(Agreement(without, origin, 1, &covered), 0.999);
            EXPECT_GT(covered, 1000);
            const uint32_t centre = without.at(kWidth / 2, kHeight / 2);
            EXPECT_GT(Channel(centre, 0), 0) << "red texel: " << std::hex << centre;
            EXPECT_EQ(0, Channel(centre, 2)) << "not the blue texel: " << std::hex << centre;
            kit_shaders_available = shadersOfDevice;
        }
    }
}

// More than three lights on a 3.0 device take the per-pixel pair: a box under its one directional
// light plus three lights that add nothing looks as it does under the one light per vertex.
TEST_F(ModelD3D9Draw, FourLightsLightPerPixelAsOneLightDoesPerVertex) {
    NEED_OR_SKIP(shadersOfDevice && kit_d3d9_has_ps3, "the device has no shader model 3.0");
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
    NEED_OR_SKIP(LibraryPresent(L"d3d11.dll"), "no d3d11.dll");
    struct Scene {
        const char* name;
        Mv1WriterModel model;
    };
    const Scene scenes[] = {{"box", BoxModel(0)},         {"toon1", BoxModel(1)},          {"toon2", BoxModel(2)},
                            {"capsule4", SkinnedCapsule(3)}, {"capsule8", SkinnedCapsule(6)}};
    // Starting Direct3D 11 below sets shadersOfDevice anew.
    const int shadersOfD3D9 = shadersOfDevice;
    std::vector<Picture> d3d9Shaders, d3d9Fixed, d3d11;
    for (const Scene& scene : scenes) {
        kit_shaders_available = 0;
        HandleValue h = Load(scene.model, (std::string("both_") + scene.name + "_9f.mv1").c_str());
        ASSERT_NE(-1, h);
        d3d9Fixed.push_back(Frame(h));
        kit_shaders_available = shadersOfDevice;
        if (!shadersOfD3D9) continue;
        h = Load(scene.model, (std::string("both_") + scene.name + "_9s.mv1").c_str());
        ASSERT_NE(-1, h);
        d3d9Shaders.push_back(Frame(h));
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
    // A machine whose Direct3D 11 draws nothing leaves the comparison out.
    NEED_OR_SKIP(drawn > 0, "the Direct3D 11 back-end draws nothing");
    const double least = 0.98;
    for (size_t i = 0; i < d3d11.size(); ++i) {
        SCOPED_TRACE(scenes[i].name);
        int covered = 0;
        const double fixed = Agreement(d3d11[i], d3d9Fixed[i], 8, &covered);
        std::printf("%s: Direct3D 11 and Direct3D 9 fixed function agree on %.2f%% of %d pixels\n", scenes[i].name, 100.0 * fixed, covered);
        // A type 2 toon material with no gradation texture shades with white on the shader paths
        // but with the built-in four-step ramp on the fixed-function path, so their colours differ.
        if (std::string(scenes[i].name) != "toon2") { EXPECT_GE(fixed, least); }
    }
    NEED_OR_SKIP(shadersOfD3D9, "the device has no shaders");
    for (size_t i = 0; i < d3d11.size(); ++i) {
        SCOPED_TRACE(scenes[i].name);
        int covered = 0;
        const double shaders = Agreement(d3d11[i], d3d9Shaders[i], 8, &covered);
        std::printf("%s: Direct3D 11 and Direct3D 9 shaders agree on %.2f%% of %d pixels\n", scenes[i].name, 100.0 * shaders, covered);
        EXPECT_GE(shaders, least);
    }
}

}  // namespace
