// The kit's camera against hand-computed values: the mascot's camera on a 1920 x 540 screen
// (clip 1980..2020, position (0, 10, -2000) looking at (0, 10, 0), centre (960, 356.94), one
// degree of field of view), whose focal length is 270 / tan(0.5 degree) = 30938.94 pixels.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/win32/kit_camera.h"

namespace {

// The expected positions below turn a pixel offset d at view depth z into d * z / kFocal world
// units; for example, 910 pixels at depth 2000 is about 58.8 units.
const double kFocal = 30938.942378638847;  // for the float field of view 0.017453289

// The camera of the default settings (distance 1, height 1), or another distance and height.
void set_mascot_camera(double distance, double heightFraction) {
    kit_camera_set_screen_size(1920, 540);
    kit_reset_camera();
    // Puts the clip planes 20 units either side of the target, so with distance 2000 the near
    // plane is z = -20 and the far plane is z = 20, and z = 0 lies halfway between them.
    ASSERT_EQ(0, kit_set_camera_clip_distances((float)(distance - 20), (float)(distance + 20)));
    // The centre's y is a fraction of the 540-pixel height: 0.661 gives 356.94 and 0.81 gives
    // 437.4.
    ASSERT_EQ(0, kit_set_projection_center((float)(1920 * 0.5), (float)(540 * heightFraction)));
    ASSERT_EQ(0, kit_set_perspective_camera(0.017453289f));
    // A failing ASSERT here only returns from this helper, so the calling test goes on running
    // with whatever camera state was reached.
    ASSERT_EQ(0, kit_set_camera_position_target({0.0f, 10.0f, (float)-distance}, {0.0f, 10.0f, 0.0f}));
}

void expect_near(KitVector expected, KitVector actual, double tolerance, const char* what) {
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

TEST(Camera, LineOfSightFallsOnTheProjectionCentre) {
    set_mascot_camera(2000, 0.661);
    // The projected depth is not linear: 2020/40 - 1980*2020/80000 = 50.5 - 49.995 = 0.505, not
    // 0.5.
    expect_near({960.0f, 356.94f, 0.505f}, kit_world_to_screen({0.0f, 10.0f, 0.0f}), 1e-3,
                "target on the plane z = 0, projected depth 2020/40 - 1980*2020/(40*2000)");
    set_mascot_camera(3000, 0.81);
    // Here 3020/40 - 2980*3020/120000 = 75.5 - 74.99667 = 0.50333, and the centre's y is 540 *
    // 0.81 = 437.4.
    expect_near({960.0f, 437.4f, 0.503333f}, kit_world_to_screen({0.0f, 10.0f, 0.0f}), 1e-3,
                "distance 6, height 2: depth 3020/40 - 2980*3020/(40*3000)");
}

TEST(Camera, WalkingLimitPointOfTheDefaultSettings) {
    set_mascot_camera(2000, 0.661);
    // Pixel (50, 10) halfway between the clip planes lies on z = 0, 2000 units in front of the
    // camera: x = (50 - 960) * 2000 / focal, y = 10 + (356.94 - 10) * 2000 / focal.
    KitVector p = kit_screen_to_world_linear_z({50.0f, 10.0f, 0.5f});
    // 356.94000244 is 356.94 as stored in a float; x works out to -910 * 2000 / kFocal = -58.82.
    expect_near({(float)((50 - 960) * 2000 / kFocal), (float)(10 + (356.94000244 - 10) * 2000 / kFocal), 0.0f}, p,
                2e-3, "the walking-limit point");
    // The cast truncates toward zero, so -58.82 becomes 58.
    EXPECT_EQ(58, (int)-p.x);
}

TEST(Camera, PickingSegmentRunsFromTheNearToTheFarPlane) {
    set_mascot_camera(2000, 0.661);
    // Through the projection centre the line of sight is the camera's axis.
    expect_near({0.0f, 10.0f, -20.0f}, kit_screen_to_world({960.0f, 356.94f, 0.0f}), 1e-3, "depth 0");
    expect_near({0.0f, 10.0f, 20.0f}, kit_screen_to_world({960.0f, 356.94f, 1.0f}), 1e-3, "depth 1");
    // Elsewhere each end lies on its plane at the pixel's offset scaled by the view depth.
    const double dx = 1500 - 960, dy = 356.94000244 - 100;
    // dx = 540 gives 540 * 1980 / kFocal = 34.56 units at the near end.
    expect_near({(float)(dx * 1980 / kFocal), (float)(10 + dy * 1980 / kFocal), -20.0f},
                kit_screen_to_world({1500.0f, 100.0f, 0.0f}), 2e-3, "near end off centre");
    expect_near({(float)(dx * 2020 / kFocal), (float)(10 + dy * 2020 / kFocal), 20.0f},
                kit_screen_to_world({1500.0f, 100.0f, 1.0f}), 2e-3, "far end off centre");
}

TEST(Camera, ScreenAndWorldConversionsAreInverse) {
    set_mascot_camera(2000, 0.661);
    // All the points lie between the clip planes, z from -20 to 20.
    const KitVector points[] = {{-40.0f, 30.0f, -15.0f}, {55.5f, 0.0f, 0.0f}, {10.0f, 25.0f, 19.0f}, {0.0f, 10.0f, 5.0f}};
    for (const KitVector& w : points) {
        KitVector s = kit_world_to_screen(w);
        expect_near(w, kit_screen_to_world(s), 2e-2, "world -> screen -> world");
    }
    const float fractions[] = {0.0f, 0.25f, 0.5f, 1.0f};
    for (float f : fractions) {
        KitVector w = kit_screen_to_world_linear_z({300.0f, 200.0f, f});
        // The fraction maps linearly onto z, so 0.25 gives z = -10; a projected depth of 0.5 would
        // instead land slightly before z = 0, since z = 0 projects to 0.505.
        EXPECT_NEAR(-20.0 + 40.0 * f, w.z, 1e-3) << "fraction " << f << " is a plane of constant depth";
        KitVector s = kit_world_to_screen(w);
        // Projecting back onto the same pixel shows that every fraction lies on that pixel's one
        // line of sight.
        EXPECT_NEAR(300.0, s.x, 1e-2);
        EXPECT_NEAR(200.0, s.y, 1e-2);
    }
}

TEST(Camera, ViewMatrixFirstColumnIsTheCameraXAxis) {
    kit_camera_set_screen_size(1920, 540);
    kit_reset_camera();
    // In the view matrix the camera's X axis is column 0; in this left-handed frame it is up (+Y)
    // crossed with the forward direction, so forward +X gives -Z and forward -Z gives -X.
    struct Case {
        KitVector position, target;
        KitVectorD xAxis;
    } cases[] = {
        {{0, 10, -2000}, {0, 10, 0}, {1, 0, 0}},     // looking along +Z: X is +X
        {{-100, 0, 0}, {0, 0, 0}, {0, 0, -1}},       // looking along +X: X is -Z (left-handed)
        {{0, 0, 100}, {0, 0, 0}, {-1, 0, 0}},        // looking along -Z: X is -X
    };
    for (const Case& c : cases) {
        ASSERT_EQ(0, kit_set_camera_position_target(c.position, c.target));
        EXPECT_NEAR(c.xAxis.x, kit_view_matrix_d.m[0][0], 1e-12);
        EXPECT_NEAR(c.xAxis.y, kit_view_matrix_d.m[1][0], 1e-12);
        EXPECT_NEAR(c.xAxis.z, kit_view_matrix_d.m[2][0], 1e-12);
        // The float matrix must match the double one after rounding; in the first case m[3][2] is
        // 2000.
        EXPECT_FLOAT_EQ((float)kit_view_matrix_d.m[3][2], kit_view_matrix_f.m[3][2]);
    }
}

TEST(Camera, BoxOutsideViewOnlyWhenAllCornersLeaveOneSide) {
    set_mascot_camera(2000, 0.661);
    auto box = [](float x0, float y0, float z0, float x1, float y1, float z1) {
        struct Box {
            KitVector c[8];
        } b;
        // Bit 0 picks x, bit 1 picks y and bit 2 picks z, so i = 5 gives (x1, y0, z1).
        for (int i = 0; i < 8; ++i) b.c[i] = {(i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0};
        return b;
    };
    struct Case {
        const char* what;
        float b[6];
        int outside;
    } cases[] = {
        {"around the target", {-10, 0, -10, 10, 20, 10}, 0},
        {"beyond the far plane", {-10, 0, 25, 10, 20, 40}, 1},
        {"before the near plane", {-10, 0, -40, 10, 20, -25}, 1},
        {"behind the camera", {-10, 0, -3000, 10, 20, -2500}, 1},
        {"left of the view", {-400, 0, -10, -100, 20, 10}, 1},
        {"above the view", {-10, 200, -10, 10, 300, 10}, 1},
        {"straddling the left edge", {-400, 0, -10, 0, 20, 10}, 0},
        {"beyond the left and the top at once", {-400, 200, -10, -100, 300, 10}, 1},
        {"corners on opposite sides", {-400, 0, -10, 400, 20, 10}, 0},
    };
    // At z = 0 the view reaches x = ±62 and y = 33, so x = -100 and y = 200 are outside; a box
    // counts as outside only when all eight corners are beyond the same plane.
    for (const Case& c : cases) {
        auto b = box(c.b[0], c.b[1], c.b[2], c.b[3], c.b[4], c.b[5]);
        EXPECT_EQ(c.outside, kit_box_outside_view(b.c)) << c.what;
    }
}

TEST(Camera, BadSettingsAreRefusedAndChangeNothing) {
    set_mascot_camera(2000, 0.661);
    const KitVector before = kit_world_to_screen({30.0f, 20.0f, 0.0f});
    // A near distance of zero and a near plane beyond the far plane are both refused.
    EXPECT_EQ(-1, kit_set_camera_clip_distances(0.0f, 100.0f));
    EXPECT_EQ(-1, kit_set_camera_clip_distances(200.0f, 100.0f));
    EXPECT_EQ(-1, kit_set_perspective_camera(0.0f));
    // 3.5 radians is more than pi.
    EXPECT_EQ(-1, kit_set_perspective_camera(3.5f));
    EXPECT_EQ(-1, kit_set_camera_position_target({1, 2, 3}, {1, 2, 3}));
    EXPECT_EQ(-1, kit_set_camera_position_target({0, 0, 0}, {0, 50, 0}));  // straight up: no X axis
    EXPECT_EQ(-1, kit_set_projection_center(NAN, 0.0f));
    const KitVector after = kit_world_to_screen({30.0f, 20.0f, 0.0f});
    // Exact equality, because a refused setting must leave the projection untouched bit for bit.
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.y, after.y);
    EXPECT_EQ(before.z, after.z);
}

}  // namespace
