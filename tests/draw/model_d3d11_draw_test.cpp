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
