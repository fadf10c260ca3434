// Loading the MV1 writer's fixtures from files, at once and on the loader threads, into model
// instances: every instance array is index-parallel to its base array, the frame table holds each
// frame once, skinned frames point into the bone matrices, and meshes with shapes carry their own
// copies of the lists' vertices.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "model/ModelInstance.h"
#include "model/ModelLoad.h"
#include "platform/core/kit_async.h"
#include "tests/model/model_test_fixture.h"
#include "tests/model/texture_test_images.h"
#include "tools/mv1writer/Mv1Fixtures.h"
#include "tools/mv1writer/Mv1Writer.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder holding the writer's rich and minimal fixtures and the
// rich fixture's texture images, and the folder is removed again after the test.
class Mv1InstanceFixtureTest : public ModelSystemTest {
protected:
    void SetUp() override {
        ModelSystemTest::SetUp();
        // The steady-clock count gives each SetUp its own folder name, and the folder is created
        // before any file is written into it.
        folder_ = fs::temp_directory_path() /
                  ("tovaluna_instance_" + std::to_string((long long)std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(folder_);
        Mv1WriteOptions options;
        // A fatal ASSERT here ends SetUp, and gtest then skips the test body, so no test runs
        // against a fixture that was only partly written.
        ASSERT_EQ(0, Mv1WriteModelFile(Mv1MakeRichFixture(), (folder_ / "rich.mv1").c_str(), options));
        ASSERT_EQ(0, Mv1WriteModelFile(Mv1MakeMinimalFixture(), (folder_ / "minimal.mv1").c_str(), options));
        // The rich fixture's texture images, so that it loads without a missing-file line.
        fs::create_directories(folder_ / "tex");
        // The 6 x 5 pattern is the image the first test expects to be padded to a width of 8. The
        // second file is the one that test expects to make the texture semi-transparent.
        ASSERT_TRUE(teximg::WriteFile((folder_ / "tex/body.png").string(), teximg::Png(teximg::Pattern(6, 5))));
        ASSERT_TRUE(teximg::WriteFile((folder_ / "tex/body_a.png").string(), teximg::Png(teximg::Solid(3, 3, 0xFF808080))));
        ASSERT_TRUE(teximg::WriteFile((folder_ / "tex/顔.bmp").string(), teximg::Bmp(teximg::Pattern(4, 4, 0), 32)));
    }
    void TearDown() override {
        // Async loading is switched off, then main-thread jobs are pumped until no load remains,
        // so that no loader thread is still at work when the base fixture tears down and the
        // folder is deleted.
        kit_enable_async_loading(0);
        while (kit_get_async_load_count() > 0) kit_pump_main_thread_jobs();
        ModelSystemTest::TearDown();
        // The error_code overload reports a failed removal through ignored instead of throwing
        // inside TearDown.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Async loading is on only for the create call. After that, main-thread jobs are pumped until
    // the async count reaches zero, so the caller gets a finished load (or a failed one) in either
    // mode. The 1 ms sleep gives the loader threads time between pumps.
    HandleValue Load(const char* name, int async) {
        kit_enable_async_loading(async);
        HandleValue h = MV1CreateModelFromFile((folder_ / name).c_str());
        kit_enable_async_loading(0);
        while (kit_get_async_load_count() > 0) {
            kit_pump_main_thread_jobs();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return h;
    }

    // The consistency every made instance has, whatever its model.
    static void ExpectConsistentInstance(const Model* model) {
        const ModelBase* base = model->base;
        ASSERT_NE(nullptr, base);
        std::vector<int> seen(base->frameCount, 0);
        for (int i = 0; i < base->frameCount; ++i) {
            const MV1Frame* f = &model->frames[i];
            EXPECT_EQ(&base->frames[i], f->base);
            // The instance parent becomes an index by pointer difference from model->frames. The
            // base frame at that index must be the base parent, and a null instance parent must
            // match a null base parent.
            EXPECT_EQ(f->parent ? &base->frames[f->parent - model->frames] : nullptr, f->base->parent);
            for (int c = 0; c < f->childCount; ++c) {
                // The ASSERT stops this helper before a null child parent could be used in the
                // checks that follow.
                ASSERT_NE(nullptr, f->children[c]->parent);
                EXPECT_EQ(f, f->children[c]->parent);
                EXPECT_EQ(c, f->children[c]->siblingIndex);
                seen[f->children[c] - model->frames]++;
            }
            for (int k = 0; k < f->base->boneRefCount; ++k) {
                const MV1MatrixSlot* slot = f->skinBoneMatrices[k];
                // Reference k of the frame names a base skin bone. The instance slot must be the
                // matrix at that bone's index, for example a reference to skinBones[4] must point
                // at model->skinBoneMatrices[4].
                EXPECT_EQ(&model->skinBoneMatrices[f->base->boneRefs[k] - base->skinBones], slot);
            }
        }
        // The top frames are added after the child links. A frame that is listed twice ends with a
        // count of 2, and one that is never reached ends with 0, and both fail the check below.
        for (int i = 0; i < model->topFrameCount; ++i) seen[model->topFrames[i] - model->frames]++;
        for (int i = 0; i < base->frameCount; ++i) EXPECT_EQ(1, seen[i]) << "frame " << i << " is in the table once";

        for (int i = 0; i < base->meshCount; ++i) {
            const MV1Mesh* mesh = &model->meshes[i];
            EXPECT_EQ(&base->meshes[i], mesh->base);
            EXPECT_EQ(mesh->base->frame, mesh->frame->base);
            EXPECT_EQ(mesh->base->material, mesh->material->base);
            for (int k = 0; k < mesh->base->triListCount; ++k) {
                const MV1TriList* list = &mesh->firstTriList[k];
                EXPECT_EQ(mesh, list->mesh);
                EXPECT_EQ(&mesh->base->firstTriList[k], list->base);
                // Only meshes with shapes get per-list vertex copies. The copy must equal the base
                // list byte for byte over vertexCount * vertexSize bytes, for example 10 vertices
                // of 32 bytes compare 320 bytes.
                if (!mesh->base->hasShapes) {
                    EXPECT_EQ(nullptr, list->shapeVertices);
                    continue;
                }
                ASSERT_NE(nullptr, list->shapeVertices);
                EXPECT_EQ(0, std::memcmp(list->base->vertices, list->shapeVertices,
                                         (size_t)list->base->vertexCount * list->base->vertexSize))
                    << "mesh " << i << " list " << k << " of type " << list->base->vertexType;
            }
        }
        // Shape frames and rigid bodies are index-parallel to the base, and each one's instance
        // frame must wrap the base record's frame.
        for (int i = 0; i < base->shapeFrameCount; ++i)
            EXPECT_EQ(base->shapeFrames[i].frame, model->shapes[i].frame->base);
        for (int i = 0; i < base->rigidBodyCount; ++i)
            EXPECT_EQ(base->rigidBodies[i].frame, model->rigidBodies[i].frame->base);
    }

    fs::path folder_;
};

TEST_F(Mv1InstanceFixtureTest, RichFixtureLoadsIntoAConsistentInstanceBothWays) {
    // Pass 0 loads on the calling thread and pass 1 on the loader threads. SCOPED_TRACE tags every
    // failure with the pass it came from.
    for (int async : {0, 1}) {
        SCOPED_TRACE(async);
        HandleValue h = Load("rich.mv1", async);
        Model* model = MV1GetModelRecord(h);
        // When the load fails, the last log line explains why.
        ASSERT_NE(nullptr, model) << (log.empty() ? std::string("no log line") : log.back());
        const ModelBase* base = model->base;
        EXPECT_EQ(14, base->frameCount);
        EXPECT_GT(base->shapeFrameCount, 0);
        EXPECT_GT(base->rigidBodyCount, 0);
        // Every list type of the skinned capsule has its shape work.
        int shapedTypes = 0;
        // One bit is set per vertexType that has a list carrying shape vertices. Masking with 0xe
        // keeps bits 1 to 3, so types 1, 2 and 3 must all be shaped and type 0 is not checked. For
        // example, types {0,1,2,3} give 0xf, and 0xf & 0xe is 0xe.
        for (int i = 0; i < base->triListCount; ++i)
            if (model->triLists[i].shapeVertices) shapedTypes |= 1 << base->triLists[i].vertexType;
        EXPECT_EQ((1 << 1) | (1 << 2) | (1 << 3), shapedTypes & 0xe);
        ExpectConsistentInstance(model);
        EXPECT_EQ(2, MV1CountMaterials(h));
        // Every texture must get a graph handle without falling back to the built-in colour, which
        // depends on the images that SetUp wrote under tex.
        for (int i = 0; i < base->textureCount; ++i) {
            EXPECT_GT(base->textures[i].graphHandle, 0);
            EXPECT_EQ(0, base->textures[i].builtinColorUsed);
        }
        EXPECT_EQ(8, base->textures[0].width) << "6 x 5 grows to 8 x 8";
        EXPECT_EQ(1, base->textures[0].semiTransparent) << "its alpha image";
        // The handle is deleted inside the loop, so each pass frees its own instance. After both
        // passes no base may remain live.
        EXPECT_EQ(0, kit_delete_handle(h));
    }
    EXPECT_EQ(0, LiveBases());
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(Mv1InstanceFixtureTest, MinimalFixtureMeasuresItsFrameBox) {
    // This test loads on the loader threads only, so it checks that the bounds are computed on
    // that path.
    HandleValue h = Load("minimal.mv1", 1);
    Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    ExpectConsistentInstance(model);
    EXPECT_EQ(1, model->base->boundsComputed);
    const MV1FrameBase* root = &model->base->frames[0];
    EXPECT_LE(root->boxMin.x, root->boxMax.x);
    // The summed x and y extent must be positive, so a box that has collapsed to a single point
    // fails even though min <= max holds.
    EXPECT_GT(root->boxMax.x - root->boxMin.x + root->boxMax.y - root->boxMin.y, 0.0f);
}

}  // namespace
