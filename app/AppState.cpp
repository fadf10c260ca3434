// Defaults of the settings and the frame's elapsed time, shared by every step of the mascot.
#include "app/AppState.h"

void SetDefaultSettings(SettingsBlock* settings) {
    *settings = SettingsBlock{};
    settings->monitorIndex = 0;
    settings->show[0] = settings->show[1] = settings->show[2] = 1;
    settings->reserved = 0;
    settings->actionFrequency = 1;
    settings->cameraHeight = 1;
    settings->cameraDistance = 1;
    settings->loadingScreen = 1;
    settings->alwaysOnTop = 1;
}

int ElapsedMsInt(const AppState& app) {
    return (int)(((uint32_t)app.nowStamp - (uint32_t)app.prevStamp) & 0x7FFFFFFFu);
}

float ElapsedMs(const AppState& app) {
    return (float)(uint32_t)ElapsedMsInt(app);
}

float MovementMs(const AppState& app) {
    const float elapsed = ElapsedMs(app);
    return elapsed < (float)kMaxMovementMs ? elapsed : (float)kMaxMovementMs;
}
