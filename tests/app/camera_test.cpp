// SetupCamera: the camera that the distance and height settings give on a 1920 x 540 screen,
// seen through the kit's conversions, the walking limit, and the refusal of bad settings.
#include <gtest/gtest.h>

#include <string>

#include "app/Camera.h"
#include "platform/win32/kit_camera.h"
#include "platform/win32/kit_window.h"
#include "tests/app/box_watcher.h"

namespace {

class SetupCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, kit_set_screen_mode(1920, 540, 32, 60));
        kit_reset_camera();
        SetDefaultSettings(&app_.settings);
        app_.placement.screenWidth = 1920;
        app_.placement.screenHeight = 540;
    }
    // The camera's position, from the view matrix (camera axes are the world's here).
    KitVector position() const {
        const KitMatrixD& v = kit_view_matrix_d;
        return {(float)-v.m[3][0], (float)-v.m[3][1], (float)-v.m[3][2]};
    }
    AppState app_;
};

void expect_near(KitVector expected, KitVector actual, double tolerance, const std::string& what) {
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
    EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}

TEST_F(SetupCameraTest, DistanceAndHeightSettingsPlaceTheCamera) {
    const struct {
        int distance, height;
        float cameraZ, centreY;
        int walkLimit;
    } cases[] = {
        {1, 1, -2000.0f, 356.94f, 58},  // the defaults
        {6, 2, -3000.0f, 437.4f, 88},
        {0, 0, -1800.0f, 329.4f, 52},
    };
    for (const auto& c : cases) {
        const std::string what = "distance " + std::to_string(c.distance) + ", height " + std::to_string(c.height);
        app_.settings.cameraDistance = c.distance;
        app_.settings.cameraHeight = c.height;
        SetupCamera(app_);
        EXPECT_EQ(0, app_.quitRequested) << what;
        expect_near({0.0f, 10.0f, c.cameraZ}, position(), 1e-3, what + ": position");
        // The target (0, 10, 0) lies on the line of sight, which falls on the projection centre.
        KitVector target = kit_world_to_screen({0.0f, 10.0f, 0.0f});
        EXPECT_NEAR(960.0, target.x, 1e-3) << what;
        EXPECT_NEAR(c.centreY, target.y, 1e-3) << what;
        // The clip planes lie 20 units before and behind the characters' plane.
        EXPECT_NEAR(-20.0, kit_screen_to_world({960.0f, c.centreY, 0.0f}).z, 1e-2) << what << ": near plane";
        EXPECT_NEAR(20.0, kit_screen_to_world({960.0f, c.centreY, 1.0f}).z, 1e-2) << what << ": far plane";
        EXPECT_EQ(c.walkLimit, app_.walkLimit) << what;
    }
}

TEST_F(SetupCameraTest, BadHeightIsReportedButTheCameraStillGetsItsPlace) {
    app_.settings.cameraHeight = 3;
    BoxWatcher watcher;
    SetupCamera(app_);
    const auto boxes = watcher.boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("エラー", boxes[0].caption);
    EXPECT_EQ("カメラの高さ設定の数値が間違っています。", boxes[0].text);
    EXPECT_EQ(1, app_.quitRequested);
    expect_near({0.0f, 10.0f, -2000.0f}, position(), 1e-3, "position");
    EXPECT_NE(kInitialWalkLimit, app_.walkLimit);
}

TEST_F(SetupCameraTest, BadDistanceIsReportedAndTheDefaultDistanceUsed) {
    for (int distance : {7, -1}) {
        app_.quitRequested = 0;
        app_.settings.cameraDistance = distance;
        BoxWatcher watcher;
        SetupCamera(app_);
        const auto boxes = watcher.boxes();
        ASSERT_EQ(1u, boxes.size()) << distance;
        EXPECT_EQ("エラー", boxes[0].caption);
        EXPECT_EQ("カメラの距離設定の数値が間違っています。", boxes[0].text);
        EXPECT_EQ(1, app_.quitRequested);
        expect_near({0.0f, 10.0f, -2000.0f}, position(), 1e-3, "position " + std::to_string(distance));
        EXPECT_NEAR(356.94, kit_world_to_screen({0.0f, 10.0f, 0.0f}).y, 1e-3);
        EXPECT_EQ(58, app_.walkLimit);
    }
}

}  // namespace
