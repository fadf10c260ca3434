// The draw front end against a recording back end ("device present, no back-end" with a test
// double behind the dispatch): handle refusals, visibility down the frame tree, the opaque and
// semi-transparent lists and their order, material order, the transparency decision and its
// cache, the change-bit refresh, culling, pack draw, the sort buffer and the device entries.
#include <cstring>
#include <string>
#include <vector>

#include "model/ModelAnim.h"
#include "model/ModelInstance.h"
#include "model/draw/ModelDispatch.h"
#include "model/draw/ModelDraw.h"
#include "model_test_fixture.h"
#include "mv1_test_image.h"
#include "platform/core/kit_draw_order.h"
#include "platform/core/kit_view_cull.h"

namespace {

// One record per back-end call, appended in call order; tests read them through DrawnMeshes or by
// walking g_events directly when begin, end or shape order matters.
struct Event {
    char kind;        // 'b' begin, 'm' mesh, 'e' end, 's' shapes
    Model* model;     // begin: the model; mesh: the mesh's model
    int mesh;         // mesh: index in its model
    int list;         // mesh: triangle-list index asked for
    int packCount;    // begin: the instances queued
};

// The back-end entries are lambdas that capture nothing, so what they record lives in these
// globals; SetUp clears every one before each test.
std::vector<Event> g_events;
std::vector<HandleValue> g_baseBuilds, g_baseReleases, g_modelReleases;
// Counts calls of the vertex-batch drawer that SetUp installs; a visible model's draw is expected
// to flush it exactly once, and refusals or invisible models not at all.
int g_batchFlushes = 0;
// Set: the model start draws the pending batch first, as the device back-ends' starts do.
bool g_startFlushesBatch = false;

// Every entry records its arguments and reports 0. beginModel copies packDrawCount at the moment
// of the start, so pack-draw tests can read how many instances a batch held.
MV1TestBackEnd RecordingBackEnd()
{
    MV1TestBackEnd b = {};
    b.beginModel = [](Model* m) {
        // With the flag set, the pending batch is drawn inside this start, so the batch's own
        // events land in g_events before this model's 'b'.
        if (g_startFlushesBatch) MV1FlushPendingPack();
        g_events.push_back({'b', m, -1, 0, m->packDrawCount});
        return 0;
    };
    b.renderMesh = [](MV1Mesh* mesh, int list) {
        Model* m = mesh->frame->model;
        // The index comes from pointer subtraction against the owning model's mesh array, so it
        // holds only for meshes stored in m->meshes.
        g_events.push_back({'m', m, (int)(mesh - m->meshes), list, 0});
    };
    b.endModel = [] {
        g_events.push_back({'e', nullptr, -1, 0, 0});
        return 0;
    };
    // Shape refreshes carry no model; the shapes test checks only that 's' comes before the
    // model's begin.
    b.updateShapes = [](HandleValue) {
        g_events.push_back({'s', nullptr, -1, 0, 0});
        return 0;
    };
    b.buildBaseBuffers = [](HandleValue h, int) {
        g_baseBuilds.push_back(h);
        return 0;
    };
    b.releaseBaseBuffers = [](HandleValue h) {
        g_baseReleases.push_back(h);
        return 0;
    };
    b.releaseModelBuffers = [](HandleValue h) {
        g_modelReleases.push_back(h);
        return 0;
    };
    return b;
}

// Blend mode 1 with parameter 255 decides opaque; TransparencyDecisionRules shows that mode 0 or
// parameter 254 each flip the decision to semi-transparent.
mv1test::Material OpaqueMaterial()
{
    mv1test::Material m;
    m.blendMode = 1;  // the opaque blend mode
    m.blendParam = 255;
    return m;
}

// Frames: 0 "root" (meshes 0 and 1), 1 "child" of 0 (mesh 2), 2 "grandchild" of 1 (mesh 3),
// 3 "second root" (mesh 4). Every mesh is the unit triangle with the opaque material 0.
mv1test::Model TreeModel()
{
    // Triangle supplies one frame, one mesh and one material; the loops below append copies of
    // frame 0 and mesh 0.
    mv1test::Model m = mv1test::Triangle();
    m.materials[0] = OpaqueMaterial();
    const char* names[] = {"child", "grandchild", "second root"};
    const int parents[] = {0, 1, -1};
    for (int i = 0; i < 3; ++i) {
        // Each added frame copies frame 0, so only name and parent differ; parents {0, 1, -1}
        // chain child under root and grandchild under child, and leave the second root parentless.
        mv1test::Frame f = m.frames[0];
        f.name = names[i];
        f.parent = parents[i];
        m.frames.push_back(f);
    }
    // The original mesh 0 stays on frame 0, and these copies become meshes 1 to 4 on frames 0 to
    // 3, so frame 0 holds two meshes and five meshes exist in all.
    const int meshFrames[] = {0, 1, 2, 3};
    for (int frame : meshFrames) {
        mv1test::Mesh mesh = m.meshes[0];
        mesh.frame = frame;
        m.meshes.push_back(mesh);
    }
    return m;
}

// SetUp installs the recording back end and a counting batch drawer; TearDown resets every global
// a test may change, so no case leaks its semi-transparent mode, shadow-map flag, view matrix or
// start flush into the next test.
class DrawFrontEndTest : public ModelSystemTest {
protected:
    void SetUp() override {
        ModelSystemTest::SetUp();
        g_events.clear();
        g_baseBuilds.clear();
        g_baseReleases.clear();
        g_modelReleases.clear();
        g_batchFlushes = 0;
        const MV1TestBackEnd backEnd = RecordingBackEnd();
        MV1SetTestBackEnd(&backEnd);
        kit_set_vertex_batch_drawer([] { ++g_batchFlushes; });
    }
    void TearDown() override {
        MV1SetTestBackEnd(nullptr);
        kit_set_vertex_batch_drawer(nullptr);
        kit_set_view_clip_matrix(nullptr);
        MV1SemiTransDrawMode = 0;
        kit_shadow_map_drawing = 0;
        g_startFlushesBatch = false;
        ModelSystemTest::TearDown();
    }

    // The test images ask for material order; these tests sort into the lists unless they say so.
    HandleValue ReadBase(const mv1test::Model& doc) {
        // EXPECT rather than ASSERT because the helper returns a value; the guard keeps a failed
        // read from touching a missing record.
        HandleValue base = Read(mv1test::Build(doc).File());
        EXPECT_GE(base, 0);
        if (base >= 0) MV1GetModelBaseRecord(base)->sortMeshesByMaterial = 0;
        return base;
    }

    // A made instance of `base`; `pack` > 0 first lets the base pack-draw that many instances.
    HandleValue MakeInstance(HandleValue base, int pack = 0) {
        ModelBase* mb = MV1GetModelBaseRecord(base);
        // The pack settings go on the base before MV1MakeModel because the instance's pack buffer
        // is sized when it is made. For TreeModel this is 0 skin bones plus 4 frames, giving 4
        // matrices per instance.
        if (pack > 0) {
            mb->packDraw = 1;
            mb->packDrawInstanceLimit = pack;
            mb->packDrawMatricesPerInstance = mb->skinBoneCount + mb->frameCount;
        }
        // The handle is created empty and filled by MV1MakeModel from the base.
        HandleValue handle = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
        EXPECT_EQ(0, MV1MakeModel(handle, base, 0));
        return handle;
    }

    HandleValue Make(const mv1test::Model& doc) { return MakeInstance(ReadBase(doc)); }

    // Mesh indices drawn, in order, of the events recorded since the last call.
    static std::vector<int> DrawnMeshes() {
        // Clears every event, begin and end included, so each call sees only the draws since the
        // previous one.
        std::vector<int> meshes;
        for (const Event& e : g_events)
            if (e.kind == 'm') meshes.push_back(e.mesh);
        g_events.clear();
        return meshes;
    }

    // Marks the frame stale through its own draw-change bits only.
    static void SetOwnAndFlag(MV1Frame* frame) { MV1SetChangeFlags(&frame->drawChange); }
};

TEST_F(DrawFrontEndTest, BadAndLoadingHandlesAreRefused) {
    HandleValue h = Make(TreeModel());
    Model* model = MV1GetModelRecord(h);
    // A negative handle is refused before any lookup.
    EXPECT_EQ(-1, MV1SubmitModelDraw(-1));
    EXPECT_EQ(-1, MV1SubmitModelDraw(model->baseHandle)) << "a ModelBase handle is not a Model";
    // Valid mesh indices for TreeModel run 0 to 4.
    EXPECT_EQ(-1, MV1DecideMeshTransparency(h, 5)) << "index equal to the mesh count";
    EXPECT_EQ(-1, MV1DecideMeshTransparency(h, -1));
    // While the handle is loading, both the draw and the transparency decision are refused.
    kit_begin_handle_async(h, -1);
    EXPECT_EQ(-1, MV1SubmitModelDraw(h));
    EXPECT_EQ(-1, MV1DecideMeshTransparency(h, 0));
    kit_end_handle_async(h);
    // Every refusal happens before the batch flush and before any back-end call.
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(0, g_batchFlushes);

    kit_delete_handle(h);
    EXPECT_EQ(-1, MV1SubmitModelDraw(h)) << "a deleted handle";
}

TEST_F(DrawFrontEndTest, AVisibleModelFlushesThenDrawsEveryMeshBetweenBeginAndEnd) {
    HandleValue h = Make(TreeModel());
    Model* model = MV1GetModelRecord(h);
    model->draw.visible = 0;
    // An invisible model still reports success, with no flush and no back-end call.
    EXPECT_EQ(0, MV1SubmitModelDraw(h));
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(0, g_batchFlushes) << "an invisible model flushes nothing";

    model->draw.visible = 1;
    EXPECT_EQ(0, MV1SubmitModelDraw(h));
    EXPECT_EQ(1, g_batchFlushes);
    // Seven events: one begin, five meshes and one end.
    ASSERT_EQ(7u, g_events.size());
    EXPECT_EQ('b', g_events.front().kind);
    EXPECT_EQ(model, g_events.front().model);
    EXPECT_EQ('e', g_events.back().kind);
    for (size_t i = 1; i < 6; ++i) EXPECT_EQ(-1, g_events[i].list) << "every triangle list";
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), DrawnMeshes());
    // After a draw every change word is clear; the array holds drawChangeBytes / 4 32-bit words.
    for (int i = 0; i < model->drawChangeBytes / 4; ++i) EXPECT_EQ(0u, model->drawChangeWords[i]);
}

TEST_F(DrawFrontEndTest, HiddenFramesHideTheirSubtreeAndHiddenMeshesOnlyThemselves) {
    struct Case {
        const char* what;
        int hiddenFrame;  // -1 none
        int hiddenMesh;   // -1 none
        std::vector<int> drawn;
    };
    const Case cases[] = {
        {"nothing hidden", -1, -1, {0, 1, 2, 3, 4}},
        {"root frame hides its meshes, child and grandchild", 0, -1, {4}},
        {"child frame hides its mesh and the grandchild's", 1, -1, {0, 1, 4}},
        {"a mesh alone", -1, 1, {0, 2, 3, 4}},
        {"the second root", 3, -1, {0, 1, 2, 3}},
    };
    HandleValue h = Make(TreeModel());
    Model* model = MV1GetModelRecord(h);
    // A first draw refreshes the initial state so each case starts from clean change bits.
    MV1SubmitModelDraw(h);
    DrawnMeshes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every frame and mesh flag is rewritten and marked stale in each case, so the previous
        // case's hidden item is shown again.
        for (int i = 0; i < 4; ++i) {
            model->frames[i].ownDraw.visible = (unsigned char)(i != c.hiddenFrame);
            MV1SetChangeFlags(&model->frames[i].drawChange);
        }
        for (int i = 0; i < 5; ++i) {
            model->meshes[i].ownDraw.visible = (unsigned char)(i != c.hiddenMesh);
            MV1SetChangeFlags(&model->meshes[i].drawChange);
        }
        EXPECT_EQ(0, MV1SubmitModelDraw(h));
        EXPECT_EQ(c.drawn, DrawnMeshes());
    }
}

// Frames: 0 root, 1 child of 0, 2 grandchild of 1, 3 second root; meshes 0 and 1 on 0, 2 on 1,
// 3 on 2, 4 on 3. Material 1 has diffuse alpha 0.5 (its meshes may be semi-transparent).
TEST_F(DrawFrontEndTest, OpaqueMeshesComeFirstThenInstanceMadeThenMaterialSemiTransparent) {
    mv1test::Model doc = TreeModel();
    mv1test::Material seeThrough = OpaqueMaterial();
    seeThrough.diffuse[3] = 0.5f;
    doc.materials.push_back(seeThrough);
    // Mesh 0 alone uses the material with diffuse alpha 0.5, so only its transparency comes from
    // the material (list C).
    doc.meshes[0].material = 1;  // list C
    HandleValue h = Make(doc);
    Model* model = MV1GetModelRecord(h);
    // Frame opacity reaches meshes 2 and 3 through the tree and makes them semi-transparent per
    // instance (list B).
    model->frames[1].ownDraw.opacity = 0.5f;  // meshes 2 and 3: list B
    model->frames[2].ownDraw.opacity = 0.5f;

    struct Case {
        int mode;
        std::vector<int> drawn;
    };
    // Mode 0 draws opaque meshes 1 and 4, then list B (2, 3), then list C (0); mode 1 draws only B
    // and C; mode 2 only the opaque list; modes 3 and -1 draw nothing.
    const Case cases[] = {{0, {1, 4, 2, 3, 0}}, {1, {2, 3, 0}}, {2, {1, 4}}, {3, {}}, {-1, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        MV1SemiTransDrawMode = c.mode;
        MV1SubmitModelDraw(h);
        EXPECT_EQ(c.drawn, DrawnMeshes());
    }
    EXPECT_FLOAT_EQ(0.5f, model->meshes[2].effectiveDraw.opacity);
    // Mesh 3 sits under frames 1 and 2, each at 0.5, so 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(0.25f, model->meshes[3].effectiveDraw.opacity) << "nested opacities multiply";
    EXPECT_EQ(1, model->meshes[2].semiTransparent);
    // The base flag follows only the material, so the instance opacity that made mesh 2
    // semi-transparent leaves its base at 0.
    EXPECT_EQ(0, model->meshes[2].base->maySemiTransparent);
    EXPECT_EQ(1, model->meshes[0].base->maySemiTransparent);
}

TEST_F(DrawFrontEndTest, MaterialOrderSortsByMaterialKeepsTiesAndDecidesNothing) {
    mv1test::Model doc = TreeModel();
    doc.materials.resize(3, OpaqueMaterial());
    doc.materials[2].diffuse[3] = 0.5f;
    // A stable sort by material gives material 0: mesh 2; material 1: meshes 1, 4; material 2:
    // meshes 0, 3, hence {2, 1, 4, 0, 3}.
    const int meshMaterials[] = {2, 1, 0, 2, 1};
    for (int i = 0; i < 5; ++i) doc.meshes[i].material = meshMaterials[i];
    HandleValue h = Make(doc);
    Model* model = MV1GetModelRecord(h);
    model->base->sortMeshesByMaterial = 1;

    MV1SubmitModelDraw(h);
    EXPECT_EQ((std::vector<int>{2, 1, 4, 0, 3}), DrawnMeshes());
    // Material order takes no transparency decision, even for meshes on the alpha-0.5 material 2.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(0, model->meshes[i].semiTransDecided);
    MV1SemiTransDrawMode = 1;
    MV1SubmitModelDraw(h);
    EXPECT_TRUE(DrawnMeshes().empty()) << "every mesh is in the first list";
}

TEST_F(DrawFrontEndTest, TransparencyDecisionRules) {
    mv1test::Model doc = mv1test::Triangle();
    doc.materials[0] = OpaqueMaterial();
    // One diffuse layer, so texture 0's images and user-graph flags enter the decision; the last
    // case removes it.
    doc.materials[0].diffuseLayers = {{0, 0}};
    doc.textures.resize(1);
    HandleValue h = Make(doc);
    Model* model = MV1GetModelRecord(h);
    MV1Mesh* mesh = &model->meshes[0];
    MV1Material* material = &model->materials[0];
    MV1Texture* texture = &model->textures[0];
    MV1TextureBase* textureBase = texture->base;

    struct Case {
        const char* what;
        void (*change)(MV1Mesh*, MV1Material*, MV1Texture*, MV1TextureBase*);
        int expected;
    };
    // Each case changes one input from the opaque start; 1 means semi-transparent. The texture
    // cases rank instance user graph over own images over base user graph over base image.
    const Case cases[] = {
        {"opaque", [](MV1Mesh*, MV1Material*, MV1Texture*, MV1TextureBase*) {}, 0},
        {"blend-mode override 2", [](MV1Mesh* m, MV1Material*, MV1Texture*, MV1TextureBase*) { m->blendModeOverride = 2; }, 1},
        {"material blend mode 0", [](MV1Mesh*, MV1Material* m, MV1Texture*, MV1TextureBase*) { m->blendMode = 0; }, 1},
        {"blend parameter 254", [](MV1Mesh*, MV1Material* m, MV1Texture*, MV1TextureBase*) { m->blendParam = 254; }, 1},
        {"parameter override 255 over 100",
         [](MV1Mesh* m, MV1Material* mat, MV1Texture*, MV1TextureBase*) {
             mat->blendParam = 100;
             m->blendParamOverride = 255;
         },
         0},
        {"diffuse alpha", [](MV1Mesh*, MV1Material* m, MV1Texture*, MV1TextureBase*) { m->diffuse[3] = 0.99f; }, 1},
        {"vertex colours not opaque",
         [](MV1Mesh* m, MV1Material* mat, MV1Texture*, MV1TextureBase*) {
             m->base->useVertexDiffuse = 1;
             m->base->vertexColorsNotOpaque = 1;
             mat->diffuse[3] = 1.0f;
         },
         1},
        {"opaque vertex colours ignore the diffuse alpha",
         [](MV1Mesh* m, MV1Material* mat, MV1Texture*, MV1TextureBase*) {
             m->base->useVertexDiffuse = 1;
             mat->diffuse[3] = 0.5f;
         },
         0},
        {"diffuse scale alpha",
         [](MV1Mesh* m, MV1Material*, MV1Texture*, MV1TextureBase*) {
             m->ownDraw.colorScaleOn = 1;
             m->ownDraw.diffuseScale[3] = 0.5f;
         },
         1},
        {"opacity", [](MV1Mesh* m, MV1Material*, MV1Texture*, MV1TextureBase*) { m->ownDraw.opacity = 0.999f; }, 1},
        {"base image with alpha", [](MV1Mesh*, MV1Material*, MV1Texture*, MV1TextureBase* b) { b->semiTransparent = 1; }, 1},
        {"base user graph wins over its image",
         [](MV1Mesh*, MV1Material*, MV1Texture*, MV1TextureBase* b) {
             b->semiTransparent = 1;
             b->userGraphFlag = 1;
         },
         0},
        {"own images win over the base",
         [](MV1Mesh*, MV1Material*, MV1Texture* t, MV1TextureBase* b) {
             b->semiTransparent = 1;
             t->ownImages = 1;
         },
         0},
        {"instance user graph wins over own images",
         [](MV1Mesh*, MV1Material*, MV1Texture* t, MV1TextureBase*) {
             t->ownImages = 1;
             t->userGraphFlag = 1;
             t->userGraphSemiTransparent = 1;
         },
         1},
        {"no diffuse layer", [](MV1Mesh*, MV1Material* m, MV1Texture*, MV1TextureBase* b) {
             b->semiTransparent = 1;
             m->diffuseLayerCount = 0;
         }, 0},
    };
    // Saved copies restore material, texture, texture base and mesh base before each case; the
    // mesh's own fields are not in them and are reset by hand below.
    const MV1Material savedMaterial = *material;
    const MV1Texture savedTexture = *texture;
    const MV1TextureBase savedTextureBase = *textureBase;
    const MV1MeshBase savedMeshBase = *mesh->base;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *material = savedMaterial;
        *texture = savedTexture;
        *textureBase = savedTextureBase;
        *mesh->base = savedMeshBase;
        // -1 means no override, so the material's blend mode and parameter apply.
        mesh->blendModeOverride = mesh->blendParamOverride = -1;
        mesh->ownDraw.colorScaleOn = 0;
        mesh->ownDraw.diffuseScale[3] = 1.0f;
        mesh->ownDraw.opacity = 1.0f;
        c.change(mesh, material, texture, textureBase);
        // Marking the mesh stale forces a fresh decision rather than the cached result of the
        // previous case.
        MV1SetChangeFlags(&mesh->drawChange);
        EXPECT_EQ(c.expected, MV1DecideMeshTransparency(h, 0));
        EXPECT_EQ(1, mesh->semiTransDecided);
    }

    // The decision is cached until the mesh's draw state is refreshed.
    *material = savedMaterial;
    *textureBase = savedTextureBase;
    // This refresh decides opaque and caches it; the alpha change on the next line is not seen
    // until the mesh is marked stale again.
    MV1SetChangeFlags(&mesh->drawChange);
    EXPECT_EQ(0, MV1DecideMeshTransparency(h, 0));
    material->diffuse[3] = 0.5f;
    EXPECT_EQ(0, MV1DecideMeshTransparency(h, 0)) << "cached";
    MV1SetChangeFlags(&mesh->drawChange);
    EXPECT_EQ(1, MV1DecideMeshTransparency(h, 0)) << "a refresh decides again";
}

TEST_F(DrawFrontEndTest, RefreshRecomputesOnlyWhatTheBitsName) {
    HandleValue h = Make(TreeModel());
    Model* model = MV1GetModelRecord(h);
    MV1SubmitModelDraw(h);
    DrawnMeshes();

    // Mark every effective visible flag with 2: a refresh writes 0 or 1.
    auto poison = [&] {
        for (int i = 0; i < 4; ++i) model->frames[i].effectiveDraw.visible = 2;
        for (int i = 0; i < 5; ++i) model->meshes[i].effectiveDraw.visible = 2;
    };
    auto recomputed = [&] {
        std::string s;
        // 'F' or 'M' marks a recomputed frame or mesh, '-' one left alone.
        for (int i = 0; i < 4; ++i) s += model->frames[i].effectiveDraw.visible == 2 ? '-' : 'F';
        s += ' ';
        for (int i = 0; i < 5; ++i) s += model->meshes[i].effectiveDraw.visible == 2 ? '-' : 'M';
        return s;
    };

    struct Case {
        const char* what;
        void (*flag)(Model*);
        const char* expected;  // frames 0-3, meshes 0-4
    };
    // A stale frame recomputes itself, the frames under it and their meshes: frame 1 brings in
    // frame 2 and meshes 2 and 3, while frame 3 brings in only mesh 4.
    const Case cases[] = {
        {"nothing stale", [](Model*) {}, "---- -----"},
        {"one mesh", [](Model* m) { MV1SetChangeFlags(&m->meshes[3].drawChange); }, "---- ---M-"},
        {"the child frame's run: it, the grandchild and their meshes",
         [](Model* m) { MV1SetChangeFlags(&m->frames[1].drawChange); }, "-FF- --MM-"},
        {"a mesh of a stale frame under a stale parent: the walk starts at the parent",
         [](Model* m) {
             MV1SetChangeFlags(&m->frames[2].drawChange);
             *m->frames[1].drawChange.word |= m->frames[1].drawChange.bits->firstMask;
             MV1RefreshDrawState(nullptr, &m->meshes[3]);
         },
         "-FF- --MM-"},
        {"the second root alone", [](Model* m) { MV1SetChangeFlags(&m->frames[3].drawChange); }, "---F ----M"},
        {"the model's bit: every frame and mesh", [](Model* m) { m->drawChangeWords[0] |= 1u; }, "FFFF MMMMM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        poison();
        c.flag(model);
        MV1SubmitModelDraw(h);
        // Staleness changes only what is recomputed, never what is drawn: all five meshes draw in
        // every case.
        EXPECT_EQ(5u, DrawnMeshes().size());
        EXPECT_EQ(c.expected, recomputed());
        for (int i = 0; i < model->drawChangeBytes / 4; ++i) EXPECT_EQ(0u, model->drawChangeWords[i]);
    }
}

TEST_F(DrawFrontEndTest, ColourScalesCombineDownTheTree) {
    struct Case {
        const char* what;
        bool modelOn, frameOn;
        float modelScale, frameScale;
        unsigned char expectedOn;
        float expectedScale;
    };
    const Case cases[] = {
        {"neither: the flag stays clear", false, false, 0.5f, 0.25f, 0, -1.0f},
        {"the frame's own", false, true, 0.5f, 0.25f, 1, 0.25f},
        {"the model's", true, false, 0.5f, 0.25f, 1, 0.5f},
        {"both: the product", true, true, 0.5f, 0.25f, 1, 0.125f},
    };
    HandleValue h = Make(TreeModel());
    Model* model = MV1GetModelRecord(h);
    MV1Frame* root = &model->frames[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model->draw.colorScaleOn = c.modelOn;
        model->draw.ambientScale[1] = c.modelScale;
        root->ownDraw.colorScaleOn = c.frameOn;
        root->ownDraw.ambientScale[1] = c.frameScale;
        // -1 is a sentinel: with neither scale on it must survive the refresh untouched.
        root->effectiveDraw.ambientScale[1] = -1.0f;
        // The model's bit makes the root stale so the direct refresh below recomputes it.
        model->drawChangeWords[0] |= 1u;
        MV1RefreshDrawState(root, nullptr);
        EXPECT_EQ(c.expectedOn, root->effectiveDraw.colorScaleOn);
        EXPECT_FLOAT_EQ(c.expectedScale, root->effectiveDraw.ambientScale[1]);
        // The mesh takes the frame's effective scales when it has none of its own.
        if (c.expectedOn) {
            EXPECT_FLOAT_EQ(c.expectedScale, model->meshes[0].effectiveDraw.ambientScale[1]);
        }
    }
}

TEST_F(DrawFrontEndTest, FramesOutsideTheViewAreCulledUnlessCullingIsOff) {
    HandleValue h = Make(TreeModel());
    Model* model = MV1GetModelRecord(h);
    // World to clip as the identity: the view is 0 <= z <= 1 within x, y in -1..1; the unit
    // triangles lie inside it until the model moves.
    KitMatrixD identity = {};
    // Identity matrix; culling is tested against the clip volume described above.
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0;
    kit_set_view_clip_matrix(&identity);
    MV1SubmitModelDraw(h);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), DrawnMeshes());

    const KitVector away = {5.0f, 0.0f, 0.0f};
    // At x = 5 every unit triangle lies outside -1..1, so all four frames are culled.
    MV1PlaceModel(h, &away);
    MV1SubmitModelDraw(h);
    EXPECT_TRUE(DrawnMeshes().empty());

    // Only frame 1 skips the view test: its mesh 2 draws, while the grandchild's mesh 3 is still
    // tested and culled.
    model->frames[1].base->noViewTest = 1;
    MV1SubmitModelDraw(h);
    EXPECT_EQ((std::vector<int>{2}), DrawnMeshes()) << "only the frame that is never tested";
    model->frames[1].base->noViewTest = 0;

    // While a shadow map is being drawn, culling is skipped and all five meshes draw.
    kit_shadow_map_drawing = 1;
    MV1SubmitModelDraw(h);
    EXPECT_EQ(5u, DrawnMeshes().size()) << "a shadow map takes everything";
    kit_shadow_map_drawing = 0;

    // Partly inside is inside.
    const KitVector edge = {-0.5f, 0.0f, 0.0f};
    MV1PlaceModel(h, &edge);
    MV1SubmitModelDraw(h);
    EXPECT_EQ(5u, DrawnMeshes().size());
}

TEST_F(DrawFrontEndTest, PackDrawQueuesInstancesAndDrawsThemInBatches) {
    KitMatrixD identity = {};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0;
    kit_set_view_clip_matrix(&identity);
    HandleValue base = ReadBase(TreeModel());
    // Instance a turns on pack draw with a limit of 2 on the shared base, so b, made from the same
    // base, packs as well.
    HandleValue a = MakeInstance(base, 2);
    HandleValue b = MakeInstance(base);
    Model* ma = MV1GetModelRecord(a);
    Model* mb = MV1GetModelRecord(b);
    ASSERT_EQ(4, ma->base->packDrawMatricesPerInstance);

    // Queued, not drawn; the next instance draws the first.
    const KitVector away = {9.0f, 0.0f, 0.0f};
    MV1PlaceModel(a, &away);
    EXPECT_EQ(0, MV1SubmitModelDraw(a));
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(ma, MV1PendingPackModel);
    EXPECT_EQ(1, ma->packDrawCount);
    // Slot 0 holds the root frame's world matrix; its translation sits in column 3, row 0 gives x
    // = 9.
    EXPECT_FLOAT_EQ(9.0f, ma->packDrawMatrices[0].m[0][3]) << "the root frame's world matrix, translation";

    // Submitting a different model draws the pending batch of a first and then becomes pending
    // itself.
    EXPECT_EQ(0, MV1SubmitModelDraw(b));
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(ma, g_events[0].model);
    EXPECT_EQ(1, g_events[0].packCount);
    // a stands at x = 9, outside the view, yet its batch draws all five meshes.
    EXPECT_EQ(5u, DrawnMeshes().size()) << "pack draw never culls";
    EXPECT_EQ(0, ma->packDrawCount);
    EXPECT_EQ(mb, MV1PendingPackModel);

    // The same instance twice: two slots, drawn once.
    EXPECT_EQ(0, MV1FlushPendingPack());
    DrawnMeshes();
    const KitVector first = {1.0f, 2.0f, 3.0f}, second = {4.0f, 5.0f, 6.0f};
    MV1PlaceModel(a, &first);
    MV1SubmitModelDraw(a);
    MV1PlaceModel(a, &second);
    MV1SubmitModelDraw(a);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(2, ma->packDrawCount);
    EXPECT_FLOAT_EQ(1.0f, ma->packDrawMatrices[0].m[0][3]);
    // Four matrices per instance put slot 1 at index 4; (4, 5, 6) shows in rows 0 and 2 of column
    // 3.
    EXPECT_FLOAT_EQ(4.0f, ma->packDrawMatrices[4].m[0][3]) << "slot 1 starts after 4 matrices";
    EXPECT_FLOAT_EQ(6.0f, ma->packDrawMatrices[4].m[2][3]);

    // A full batch is drawn before the next submission is queued.
    MV1SubmitModelDraw(a);
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(2, g_events[0].packCount);
    DrawnMeshes();
    EXPECT_EQ(1, ma->packDrawCount);
    EXPECT_EQ(ma, MV1PendingPackModel);

    // The kit's flush draws it; a second flush finds nothing.
    EXPECT_EQ(0, MV1FlushPendingPack());
    EXPECT_EQ(5u, DrawnMeshes().size());
    EXPECT_EQ(nullptr, MV1PendingPackModel);
    EXPECT_EQ(0, MV1FlushPendingPack());
    EXPECT_TRUE(g_events.empty());

    // Deleting the pending instance draws it first.
    MV1SubmitModelDraw(b);
    // Deleting the pending instance draws its batch and clears the pending pointer.
    kit_delete_handle(b);
    EXPECT_EQ(nullptr, MV1PendingPackModel);
    EXPECT_EQ(5u, DrawnMeshes().size());
}

// An instance's pack-draw buffer holds the base's limit of the time it was made. A batch is drawn
// once it holds as many instances as the smaller of that and the base's present limit.
TEST_F(DrawFrontEndTest, APackBatchHoldsNoMoreThanTheInstanceBufferOrTheBaseLimit) {
    const struct {
        const char* what;
        int madeWith, baseLimit, batch;
    } cases[] = {
        {"base limit raised after the making", 2, 5, 2},
        {"base limit lowered after the making", 3, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HandleValue base = ReadBase(TreeModel());
        HandleValue h = MakeInstance(base, c.madeWith);
        MV1GetModelBaseRecord(base)->packDrawInstanceLimit = c.baseLimit;
        Model* model = MV1GetModelRecord(h);
        g_events.clear();
        // batch + 1 submissions: the last finds the batch full, draws it, and is queued alone with
        // x = batch, as checked below.
        for (int i = 0; i <= c.batch; ++i) {
            const KitVector at = {(float)i, 0.0f, 0.0f};
            MV1PlaceModel(h, &at);
            EXPECT_EQ(0, MV1SubmitModelDraw(h));
        }
        ASSERT_FALSE(g_events.empty()) << "a full batch is drawn before the next instance is queued";
        EXPECT_EQ(c.batch, g_events[0].packCount);
        EXPECT_EQ(1, model->packDrawCount);
        EXPECT_FLOAT_EQ((float)c.batch, model->packDrawMatrices[0].m[0][3]);
        kit_delete_handle(h);
        kit_delete_handle(base);
    }
}

TEST_F(DrawFrontEndTest, ABaseWithoutAnInstanceLimitDrawsAtOnce) {
    HandleValue base = ReadBase(TreeModel());
    // Pack draw on with no instance limit: the submission draws at once instead of queuing.
    MV1GetModelBaseRecord(base)->packDraw = 1;  // no back-end computed a limit
    HandleValue h = MakeInstance(base);
    EXPECT_EQ(0, MV1SubmitModelDraw(h));
    EXPECT_EQ(nullptr, MV1PendingPackModel);
    EXPECT_EQ(5u, DrawnMeshes().size());
}

TEST_F(DrawFrontEndTest, SortBufferGrowsOnDemandAndAFailedGrowthDrawsNothing) {
    HandleValue small = Make(mv1test::Triangle());
    HandleValue large = Make(TreeModel());
    MV1SubmitModelDraw(small);
    // The buffer grows to the mesh count of the largest model drawn so far: 1 after the triangle.
    EXPECT_EQ(1, MV1MeshSortCapacity);
    DrawnMeshes();

    // The growth to 5 fails; the draw still returns 0, makes no back-end call and leaves the
    // capacity at 0.
    kit_memory_fail_next(1);
    EXPECT_EQ(0, MV1SubmitModelDraw(large)) << "the draw's failure is not the caller's";
    kit_memory_fail_next(0);
    EXPECT_TRUE(g_events.empty()) << "no back-end call";
    EXPECT_EQ(0, MV1MeshSortCapacity);
    // The next draw allocates again.
    EXPECT_EQ(0, MV1RenderModel(MV1GetModelRecord(large)));
    EXPECT_EQ(5, MV1MeshSortCapacity);
    EXPECT_EQ(5u, DrawnMeshes().size());
    MV1SubmitModelDraw(small);
    EXPECT_EQ(5, MV1MeshSortCapacity) << "never shrinks";
}

// A batch of a model with more meshes than the sort buffer holds, drawn by another model's start,
// grows the buffer: the started model must not keep lists in the buffer it had before.
TEST_F(DrawFrontEndTest, ABatchDrawnByAnotherModelsStartDoesNotPullItsListsAway) {
    HandleValue small = Make(mv1test::Triangle());
    HandleValue packed = MakeInstance(ReadBase(TreeModel()), 2);
    // Leaves the sort buffer at capacity 1 before the packed five-mesh model is queued.
    MV1SubmitModelDraw(small);
    ASSERT_EQ(1, MV1MeshSortCapacity);
    g_events.clear();
    g_startFlushesBatch = true;
    MV1SubmitModelDraw(packed);
    ASSERT_EQ(MV1GetModelRecord(packed), MV1PendingPackModel);
    // The triangle's start draws the packed batch, which grows the buffer to 5 while the
    // triangle's own draw is under way; its one mesh must still draw.
    EXPECT_EQ(0, MV1SubmitModelDraw(small));
    EXPECT_EQ(nullptr, MV1PendingPackModel);
    EXPECT_EQ(5, MV1MeshSortCapacity);
    int batch = 0, own = 0;
    for (const Event& e : g_events) {
        if (e.kind != 'm') continue;
        if (e.model == MV1GetModelRecord(packed)) ++batch;
        if (e.model == MV1GetModelRecord(small)) ++own;
    }
    EXPECT_EQ(5, batch);
    EXPECT_EQ(1, own);
}

TEST_F(DrawFrontEndTest, ShapesAreRefreshedOnlyForModelsWithShapes) {
    HandleValue h = Make(TreeModel());
    MV1SubmitModelDraw(h);
    for (const Event& e : g_events) EXPECT_NE('s', e.kind);
    g_events.clear();
    // A nonzero shape count makes the draw refresh shapes before the back end's begin; reset
    // afterwards.
    MV1GetModelRecord(h)->base->shapeCount = 1;
    MV1SubmitModelDraw(h);
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ('s', g_events[0].kind) << "before the back-end's model set-up";
    MV1GetModelRecord(h)->base->shapeCount = 0;
}

TEST_F(DrawFrontEndTest, DeviceEntriesVisitEveryLiveHandleAfterDrawingThePendingBatch) {
    HandleValue base1 = ReadBase(TreeModel());
    HandleValue base2 = ReadBase(mv1test::Triangle());
    HandleValue a = MakeInstance(base1, 2);
    HandleValue b = MakeInstance(base2);
    MV1SubmitModelDraw(a);
    ASSERT_NE(nullptr, MV1PendingPackModel);

    // Building base buffers first draws the pending batch, then visits the bases in handle order.
    EXPECT_EQ(0, MV1BuildAllBaseVertexBuffers(0));
    EXPECT_EQ(nullptr, MV1PendingPackModel);
    EXPECT_EQ(5u, DrawnMeshes().size());
    EXPECT_EQ((std::vector<HandleValue>{base1, base2}), g_baseBuilds);

    // Queues a again so the release also has a pending batch to draw first.
    MV1SubmitModelDraw(a);
    EXPECT_EQ(0, MV1ReleaseAllVertexBuffers());
    EXPECT_EQ(nullptr, MV1PendingPackModel);
    EXPECT_EQ((std::vector<HandleValue>{base1, base2}), g_baseReleases);
    EXPECT_EQ((std::vector<HandleValue>{a, b}), g_modelReleases);

    // After the stop, building fails for lack of the ModelBase handle type, releasing still
    // reports 0, and rendering touches nothing.
    MV1StopModelSystem();
    EXPECT_EQ(-1, MV1BuildAllBaseVertexBuffers(0)) << "no ModelBase handle type";
    EXPECT_EQ(0, MV1ReleaseAllVertexBuffers());
    EXPECT_EQ(-1, MV1RenderModel(nullptr)) << "not started: nothing is touched";
}

}  // namespace
