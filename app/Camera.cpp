// SetupCamera: clip range, projection centre, field of view, position and the walking limit.
#include "app/Camera.h"

#include <windows.h>

#include "app/WideText.h"
#include "platform/win32/kit_camera.h"

namespace {

const char kBadCameraHeight[] = "カメラの高さ設定の数値が間違っています。";
const char kBadCameraDistance[] = "カメラの距離設定の数値が間違っています。";
const char kErrorCaption[] = "エラー";

// Rows: distance setting 0..6; columns: height setting 0..2.
const double kHeightFractions[kCameraDistanceCount][kCameraHeightCount] = {
    {0.61, 0.629, 0.684},  {0.641, 0.661, 0.716}, {0.668, 0.687, 0.742}, {0.69, 0.708, 0.765},
    {0.705, 0.725, 0.78},  {0.722, 0.742, 0.795}, {0.735, 0.755, 0.81},
};

const float kFieldOfView = 0.017453289f;  // one degree
const float kClipHalfDepth = 20.0f;       // the clip range hugs the characters' plane
const float kEyeHeight = 10.0f;
const int kWalkLimitPixel = 50;           // the left end of the walk lies under this screen x

}  // namespace

int CameraDistanceForSetting(int distance) {
    return 1800 + 200 * distance;
}

double CameraHeightFraction(int distance, int height) {
    return kHeightFractions[distance][height];
}

void SetupCamera(AppState& app) {
    int distance = app.settings.cameraDistance;
    const int height = app.settings.cameraHeight;
    if (distance < 0 || distance >= kCameraDistanceCount) {
        // Refused like a bad height; the rest of start-up runs on the default distance so that
        // nothing works with an undefined camera.
        ShowMessageBox(kBadCameraDistance, kErrorCaption);
        app.quitRequested = 1;
        distance = kDefaultCameraDistance;
    }
    const float D = (float)CameraDistanceForSetting(distance);
    kit_set_camera_clip_distances(D - kClipHalfDepth, D + kClipHalfDepth);
    if (height >= 0 && height < kCameraHeightCount) {
        const double r = CameraHeightFraction(distance, height);
        kit_set_projection_center((float)(app.placement.screenWidth * 0.5), (float)(app.placement.screenHeight * r));
    } else {
        ShowMessageBox(kBadCameraHeight, kErrorCaption);
        app.quitRequested = 1;
    }
    kit_set_perspective_camera(kFieldOfView);
    const KitVector position = {0.0f, kEyeHeight, -D};
    const KitVector target = {0.0f, kEyeHeight, 0.0f};
    kit_set_camera_position_target(position, target);

    // Halfway between the clip planes lies the characters' plane z = 0.
    const KitVector left = kit_screen_to_world_linear_z(KitVector{(float)kWalkLimitPixel, 10.0f, 0.5f});
    app.walkLimit = (int)(-left.x);
}
