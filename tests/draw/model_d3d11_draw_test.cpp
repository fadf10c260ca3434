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
