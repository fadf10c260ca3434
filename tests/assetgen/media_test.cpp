// The generated media folder: every model reads back into a drawable instance without a log line,
// the images have the sizes the loading screen draws, the characters carry the animations, skin
// lists, blink shape and physics the program relies on, walk cycles plant their feet at the
// walking speeds, held props sit in the hands that hold them, and the generator writes the same
// bytes every time.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>
#include <string>
#include <vector>

#include "model/ModelAnim.h"
#include "model/ModelInstance.h"
#include "model/ModelLoad.h"
#include "model/ModelMatrix.h"
#include "model/ModelPhysics.h"
#include "tests/model/model_test_fixture.h"
#include "tools/assets/AssetGen.h"

namespace fs = std::filesystem;

namespace {

const std::string kMedia = std::string(TOVALUNA_BINARY_DIR) + "/media/";
const char* kModels[6] = {"model1/kv1g.mv1", "model2/kv2g.mv1", "model3/kv3g.mv1",
                          "item1/sumaho.mv1", "item2/book.mv1", "item3/sumaho.mv1"};

// Reads a whole file as bytes; a file that cannot be opened yields an empty vector, which the
// callers catch with their size checks before indexing.
std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads four bytes starting at at, with no bounds check, so callers check the size first. For
// bytes 01 02 03 04, big-endian gives 0x01020304 and little-endian gives 0x04030201. BMP headers
// use the little-endian form and PNG headers the big-endian one.
uint32_t U32(const std::vector<uint8_t>& b, size_t at, bool bigEndian) {
    if (bigEndian) return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Loads models through Load and remembers each live handle so TearDown can delete it.
class MediaTest : public ModelSystemTest {
protected:
    // On failure, the expectation shows the loader's last log line. Only handles that loaded are
    // remembered, so TearDown never deletes a negative handle.
    HandleValue Load(const char* relative) {
        const std::string path = kMedia + relative;
        const HandleValue h = MV1CreateModelFromFile(path.c_str());
        EXPECT_GE(h, 0) << relative << ": " << (log.empty() ? std::string("no log line") : log.back());
        if (h >= 0) loaded_.push_back(h);
        return h;
    }
    // The handles are deleted before the base fixture's tear-down runs, so none of this test's
    // models are still alive when it does.
    void TearDown() override {
        for (HandleValue h : loaded_) kit_delete_handle(h);
        ModelSystemTest::TearDown();
    }

    // Linear search by exact name over the shared base's frames. It returns -1 when no frame
    // matches, and the tests assert on that before using the index.
    static int FrameIndex(const Model* model, const char* name) {
        for (int i = 0; i < model->base->frameCount; ++i)
            if (std::strcmp(model->base->frames[i].name, name) == 0) return i;
        return -1;
    }
    // World position of a point given in a frame's space, after posing the model.
    static KitVector At(Model* model, int frame, KitVector local = {0, 0, 0}) {
        // The matrices are recomputed on every call, so the result reflects the most recent seek
        // on any bound slot.
        MV1UpdateModelMatrices(model);
        KitVector out;
        MV1TransformPoint(&out, &local, &model->frames[frame].worldMatrix);
        return out;
    }
    static float Distance(KitVector a, KitVector b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    }

    std::vector<HandleValue> loaded_;
};

TEST_F(MediaTest, EveryModelLoadsIntoAnInstanceWithoutALogLine) {
    for (const char* m : kModels) {
        const HandleValue h = Load(m);
        ASSERT_GE(h, 0) << m;
        const Model* model = MV1GetModelRecord(h);
        ASSERT_NE(nullptr, model);
        for (int t = 0; t < model->base->textureCount; ++t)
            EXPECT_FALSE(model->base->textures[t].builtinColorUsed) << m << " texture " << t << " fell back to white";
    }
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(MediaTest, LoadingScreenImagesHaveTheirSizes) {
    const std::vector<uint8_t> title = ReadFile(kMedia + "load/title.bmp");
    // 54 bytes is the BMP file header plus the info header. Width is at offset 18, height at 22,
    // and the low byte of the bits-per-pixel field at 28, all little-endian.
    ASSERT_GE(title.size(), 54u);
    EXPECT_EQ('B', title[0]);
    EXPECT_EQ(420u, U32(title, 18, false));
    EXPECT_EQ(250u, U32(title, 22, false));
    EXPECT_EQ(24, title[28]);
    for (const char* icon : {"load/sd1.png", "load/sd2.png", "load/sd3.png"}) {
        const std::vector<uint8_t> png = ReadFile(kMedia + icon);
        // 33 bytes covers the 8-byte signature, the IHDR length and type, its 13 data bytes and
        // its CRC. Width and height are big-endian at 16 and 20, and colour type 6 at byte 25
        // means RGBA.
        ASSERT_GE(png.size(), 33u) << icon;
        EXPECT_EQ(0, std::memcmp(png.data() + 12, "IHDR", 4)) << icon;
        EXPECT_EQ(128u, U32(png, 16, true)) << icon;
        EXPECT_EQ(128u, U32(png, 20, true)) << icon;
        EXPECT_EQ(6, png[25]) << icon << " has no alpha channel";
    }
}

TEST_F(MediaTest, CharactersHaveTheirAnimationsSkinListsBlinkAndPhysics) {
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE("character " + std::to_string(c));
        const HandleValue h = Load(kModels[c]);
        ASSERT_GE(h, 0);
        const ModelBase* base = MV1GetModelRecord(h)->base;
        EXPECT_GE(base->frameCount, 48);
        EXPECT_LE(base->frameCount, 62);

        ASSERT_EQ(kAssetAnimCount, base->animSetCount);
        // Counts every shape key set, in any animation, that reaches above 0.99. Animations 0 and
        // 5 through 9 must each have at least one, and at least six must exist in total.
        int blinking = 0;
        for (int a = 0; a < base->animSetCount; ++a) {
            const MV1AnimSetBase& set = base->animSets[a];
            // The stored length must equal the generator's value exactly, converted to float the
            // same way.
            EXPECT_EQ((float)AssetAnimLength(c, a), set.totalTime) << "animation " << a;
            for (int t = 0; t < set.trackCount; ++t)
                for (int k = 0; k < set.firstTrack[t].keySetCount; ++k) {
                    const MV1KeySet& keys = set.firstTrack[t].firstKeySet[k];
                    if (keys.target != MV1_KEY_TARGET_SHAPE) continue;
                    float most = 0;
                    for (int i = 0; i < keys.keyCount; ++i) most = std::fmax(most, keys.values[i]);
                    if (most > 0.99f) ++blinking;
                    const bool wanted = a == 0 || (a >= 5 && a <= 9);
                    if (wanted) {
                        EXPECT_GT(most, 0.99f) << "animation " << a << " never blinks";
                    }
                }
        }
        EXPECT_GE(blinking, 6);
        ASSERT_EQ(1, base->shapeFrameCount);
        EXPECT_STREQ("blink", base->shapeFrames[0].name);
        EXPECT_GT(base->shapeFrames[0].firstShape->vertexCount, 40);

        // Skinning: four-bone lists, at least one eight-bone list and one free-bone-count list.
        int byType[4] = {0, 0, 0, 0}, triangles = 0;
        for (int l = 0; l < base->triListCount; ++l) {
            const MV1TriListBase& list = base->triLists[l];
            ++byType[list.vertexType];
            // Lists are taken as plain triangle lists, three indices per triangle; 12000 indices,
            // for example, count as 4000 triangles.
            triangles += list.indexCount / 3;
            if (list.vertexType == 1 || list.vertexType == 2) {
                EXPECT_LE(list.boneCount, 54);
            }
        }
        EXPECT_GT(byType[1], 0);
        EXPECT_GT(byType[2], 0);
        EXPECT_GT(byType[3], 0);
        EXPECT_GE(triangles, 8000);
        EXPECT_LE(triangles, 20000);

        // Physics: the head and hips follow their frames, every hair and skirt bone swings on a joint.
        int chainBones = 0;
        // Chain bones are recognised only by the hair_ and skirt_ name prefixes. Each has one body
        // and one joint, and the two extra bodies with no joint are the head and hips. Chain
        // bodies must have physics type 1 and the other two type 0.
        for (int f = 0; f < base->frameCount; ++f)
            if (!std::strncmp(base->frames[f].name, "hair_", 5) || !std::strncmp(base->frames[f].name, "skirt_", 6))
                ++chainBones;
        EXPECT_EQ(chainBones + 2, base->rigidBodyCount);
        EXPECT_EQ(chainBones, base->jointCount);
        for (int b = 0; b < base->rigidBodyCount; ++b) {
            const char* frame = base->rigidBodies[b].frame->name;
            const bool chain = !std::strncmp(frame, "hair_", 5) || !std::strncmp(frame, "skirt_", 6);
            EXPECT_EQ(chain ? 1 : 0, base->rigidBodies[b].physicsType) << frame;
        }
        // The instance the program gets from the same load holds a world with all of them.
        const Model* model = MV1GetModelRecord(h);
        // The same counts must reach the instance's Bullet world, not just the base record.
        ASSERT_NE(nullptr, model->physicsWorld);
        EXPECT_EQ(base->rigidBodyCount, model->physicsWorld->dynamicsWorld->getNumCollisionObjects());
        EXPECT_EQ(base->jointCount, model->physicsWorld->dynamicsWorld->getNumConstraints());
    }
    EXPECT_TRUE(log.empty());
}

// The toon ramps (the characters' own and the built-in ones) are opaque shading factors. Blended
// over the lit colour by their alpha (blend 0), they would replace it: every figure would come out
// in the ramp's greys. Multiplied in (blend 2), the material's and texture's colours show.
TEST_F(MediaTest, ToonRampsShadeTheColoursInsteadOfReplacingThem) {
    for (const char* m : kModels) {
        const HandleValue h = Load(m);
        ASSERT_GE(h, 0) << m;
        const ModelBase* base = MV1GetModelRecord(h)->base;
        for (int i = 0; i < base->materialCount; ++i) {
            const MV1MaterialBase& material = base->materials[i];
            // Only material types 1 and 2 are checked; every other type is skipped whatever its
            // blend.
            if (material.type != 1 && material.type != 2) continue;
            EXPECT_EQ(2, material.diffuseGradBlend) << m << " material " << material.name;
        }
    }
}

TEST_F(MediaTest, PropsHaveTheAnimationsTheirCharactersPlay) {
    // Each entry pairs a prop's index in kModels with the expected length of each of its animation
    // sets, in order. Model 3 has two sets, of 120 and 150.
    const struct {
        int model;
        std::vector<float> lengths;
    } props[3] = {{3, {120, 150}}, {4, {120}}, {5, {120}}};
    for (const auto& p : props) {
        const HandleValue h = Load(kModels[p.model]);
        ASSERT_GE(h, 0);
        const ModelBase* base = MV1GetModelRecord(h)->base;
        ASSERT_EQ((int)p.lengths.size(), base->animSetCount) << kModels[p.model];
        for (size_t a = 0; a < p.lengths.size(); ++a) EXPECT_EQ(p.lengths[a], base->animSets[a].totalTime);
    }
}

// The planted foot of every in-place cycle travels backwards at the program's walking speed, and
// every looping animation ends where it begins.
TEST_F(MediaTest, WalkCyclesMoveThePlantedFootAtTheWalkingSpeed) {
    for (int c = 0; c < 3; ++c) {
        const HandleValue h = Load(kModels[c]);
        ASSERT_GE(h, 0);
        Model* model = MV1GetModelRecord(h);
        const int foot = FrameIndex(model, "foot_L"), hand = FrameIndex(model, "hand_R");
        ASSERT_GE(foot, 0);
        for (int a = 0; a < kAssetAnimCount; ++a) {
            SCOPED_TRACE("character " + std::to_string(c) + " animation " + std::to_string(a));
            // Each animation is bound alone and unbound at the end of the loop, so only one slot
            // drives the pose at a time.
            const int slot = MV1BindAnimSet(h, a, -1, 1);
            ASSERT_GE(slot, 0);
            const int length = AssetAnimLength(c, a);
            std::vector<KitVector> path;
            // Samples every integer time from 0 to length inclusive, so path holds length + 1
            // points and path[t + 1] below stays in range.
            for (int t = 0; t <= length; ++t) {
                MV1SeekAnimSlot(h, slot, (float)t);
                path.push_back(At(model, foot));
            }
            // Animation 5 is the only one exempt from the loop check on the foot and the right
            // hand.
            if (a != 5) {
                EXPECT_LT(Distance(path.front(), path.back()), 0.02f) << "the foot jumps at the loop";
                MV1SeekAnimSlot(h, slot, 0);
                const KitVector first = At(model, hand);
                MV1SeekAnimSlot(h, slot, (float)length);
                EXPECT_LT(Distance(first, At(model, hand)), 0.02f) << "the hand jumps at the loop";
            }
            // For animations 1 through 4, a step counts as planted when the foot is within 0.05 of
            // its lowest height at both ends. Travel sums the z change over those steps.
            if (a >= 1 && a <= 4) {
                float low = 1e9f;
                for (const KitVector& p : path) low = std::fmin(low, p.y);
                double travel = 0;
                int steps = 0;
                for (int t = 0; t < length; ++t)
                    if (path[t].y < low + 0.05f && path[t + 1].y < low + 0.05f) {
                        travel += path[t + 1].z - path[t].z;
                        ++steps;
                    }
                // At least a quarter of the steps must be planted, so the average is not taken
                // over a few samples.
                ASSERT_GT(steps, length / 4) << "the foot is hardly ever planted";
                // Both sides are scaled by the same 30/1000, so this compares the mean z change
                // per sampled step with AssetAnimSpeed(a) within 10%. For example, a mean of 0.1
                // per step gives 0.003 per ms. The signs must agree, so a foot moving forward
                // fails against a positive speed.
                const double perMs = travel / steps * 30.0 / 1000.0;
                const double speed = AssetAnimSpeed(a) * 30.0 / 1000.0;
                EXPECT_NEAR(speed, perMs, speed * 0.1) << "planted foot speed (units per ms)";
            }
            MV1UnbindAnimSet(h, slot);
        }
    }
}

// Posed at the character's place and played at the character's time, each prop sits in the hand
// that holds it.
TEST_F(MediaTest, HeldPropsStayInTheHands) {
    // grip is expressed in the space of the prop's frame 0, and reach is the largest allowed
    // distance from the palm point. The book cases use wider grips and a larger reach, with one
    // hand chosen per animation.
    const struct {
        int character, prop, characterAnim, propAnim;
        const char* hand;
        KitVector grip;  // a point of the prop's frame near the holding hand
        float reach;
    } cases[] = {
        {0, 3, 6, 0, "hand_R", {0, -0.3f, 0}, 1.0f},  {0, 3, 8, 1, "hand_R", {0, -0.3f, 0}, 1.0f},
        {0, 3, 5, 0, "hand_R", {0, -0.3f, 0}, 1.0f},  {2, 5, 7, 0, "hand_R", {0, -0.3f, 0}, 1.0f},
        {1, 4, 6, 0, "hand_L", {1.5f, -0.6f, 0}, 1.2f}, {1, 4, 7, 0, "hand_R", {-1.5f, -0.6f, 0}, 1.2f},
        {1, 4, 5, 0, "hand_L", {1.5f, -0.6f, 0}, 1.2f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE("character " + std::to_string(k.character) + " animation " + std::to_string(k.characterAnim));
        const HandleValue ch = Load(kModels[k.character]), prop = Load(kModels[k.prop]);
        ASSERT_GE(ch, 0);
        ASSERT_GE(prop, 0);
        Model* cm = MV1GetModelRecord(ch);
        Model* pm = MV1GetModelRecord(prop);
        // Character and prop are bound to their own animations and sought to the same times, as if
        // played together.
        const int cs = MV1BindAnimSet(ch, k.characterAnim, -1, 1), ps = MV1BindAnimSet(prop, k.propAnim, -1, 1);
        const int hand = FrameIndex(cm, k.hand);
        ASSERT_GE(hand, 0);
        const int length = AssetAnimLength(k.character, k.characterAnim);
        float worst = 0;
        // Sampling starts at time 10 and takes every fifth time up to the length; the worst
        // distance decides the case.
        for (int t = 10; t <= length; t += 5) {
            MV1SeekAnimSlot(ch, cs, (float)t);
            MV1SeekAnimSlot(prop, ps, (float)t);
            // The palm is taken as a point 0.5 down the hand frame's own y axis, not the frame's
            // origin.
            const KitVector palm = At(cm, hand, {0, -0.5f, 0});
            worst = std::fmax(worst, Distance(palm, At(pm, 0, k.grip)));
        }
        EXPECT_LT(worst, k.reach);
        // Both models are deleted here and loaded_ is cleared, so each case loads fresh copies and
        // TearDown does not delete them a second time.
        kit_delete_handle(ch);
        kit_delete_handle(prop);
        loaded_.clear();
    }
}

TEST(MediaGenerator, WritesTheSameBytesEveryTime) {
    // The process id keeps the scratch folder apart from other runs of this test; anything left
    // from an earlier run with the same id is removed first.
    const fs::path dir = fs::temp_directory_path() / ("tovaluna-media-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string command = std::string("\"") + TOVALUNA_ASSETGEN + "\" \"" + dir.string() + "\"";
    // The generator is run as a separate program with the scratch folder as its one argument; a
    // non-zero exit status stops the test.
    ASSERT_EQ(0, std::system(command.c_str()));
    std::map<std::string, std::vector<uint8_t>> first;
    for (const auto& e : fs::recursive_directory_iterator(dir / "media"))
        if (e.is_regular_file()) first[fs::relative(e.path(), dir).string()] = ReadFile(e.path());
    EXPECT_GE(first.size(), 10u);
    for (const char* m : kModels) EXPECT_EQ(1u, first.count(std::string("media/") + m)) << m;
    // The build's own folder was made by an earlier run of the same generator.
    for (const auto& [path, bytes] : first)
        EXPECT_TRUE(bytes == ReadFile(fs::path(TOVALUNA_BINARY_DIR) / path)) << path << " differs between runs";
    fs::remove_all(dir);
}

}  // namespace
