// More than three lights take the per-pixel pair on Direct3D 11: a box under its one directional
// light plus three lights that add nothing looks as it does under the one light per vertex (flat
// faces and a directional light give the same sums per pixel and per vertex).
#include <gtest/gtest.h>

#include <cstdlib>

#include "model/draw/ModelShaderCode.h"
#include "platform/core/kit_lights.h"
#include "tests/draw/draw_fixture.h"

namespace {

TEST_F(ModelDrawTest, FourLightsLightPerPixelAsOneLightDoesPerVertex) {
    const float diffuse[4] = {0.8f, 0.5f, 0.25f, 1};
    const HandleValue box = Load(BoxModel(80, diffuse), "pixel_lighting_box.mv1");
    ASSERT_GE(box, 0);
    PlaceModel(box, 320, 90, 0, 0.4f, 0.6f, 0.0f);
    const DrawFrame perVertex = Draw({box});
    const int pixelVs = MV1_D3D11_ShaderSlot(MV1_D3D11_VS_PIXEL_LIGHT, 0);
    EXPECT_EQ(nullptr, MV1_D3D11_ShaderSlotObject[pixelVs]);

    KitLight dark = kit_light_state.lights[0];
    for (int c = 0; c < 4; ++c) dark.diffuse[c] = dark.specular[c] = dark.ambient[c] = 0.0f;
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(0, kit_set_light(i, &dark));
    const DrawFrame perPixel = Draw({box});
    EXPECT_NE(nullptr, MV1_D3D11_ShaderSlotObject[pixelVs]) << "the per-pixel pair drew";

    int covered = 0, same = 0;
    for (size_t i = 0; i < perVertex.pixels.size(); ++i) {
        const uint32_t a = perVertex.pixels[i], b = perPixel.pixels[i];
        if (a == 0 && b == 0) continue;
        ++covered;
        bool near = true;
        for (int shift = 0; shift < 32; shift += 8) near = near && std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) <= 2;
        same += near;
    }
    EXPECT_GT(covered, 1000);
    EXPECT_GE(same, covered * 99 / 100) << same << " of " << covered;
    for (const std::string& line : log_) ADD_FAILURE() << "log: " << line;
}

}  // namespace
