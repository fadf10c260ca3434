// LoadModelsWithLoadingScreen: the background loads of the six models, the wait (with or without
// the loading screen), the preparation of every shown character and prop, and the action times.
#include "app/ModelLoading.h"

#include "app/CharacterAnimation.h"
#include "app/CharacterBehaviour.h"
#include "app/LoadingScreen.h"
#include "app/Tray.h"
#include "app/WideText.h"
#include "model/ModelCollision.h"
#include "model/ModelInstance.h"
#include "model/ModelLoad.h"
#include "platform/core/kit_async.h"
#include "platform/core/kit_clock.h"
#include "platform/core/kit_log.h"
#include "platform/win32/kit_draw.h"
#include "platform/win32/kit_window.h"

const char* const kCharacterModelPaths[kCharacterCount] = {
    "media/model1/kv1g.mv1", "media/model2/kv2g.mv1", "media/model3/kv3g.mv1"};
const char* const kPropModelPaths[kCharacterCount] = {
    "media/item1/sumaho.mv1", "media/item2/book.mv1", "media/item3/sumaho.mv1"};

namespace {

const char* const kCharacterFailureCaptions[kCharacterCount] = {
    "Mirrin1号のモデルの読み込みに失敗しました。",
    "Mirrin2号のモデルの読み込みに失敗しました。",
    "Mirrin3号のモデルの読み込みに失敗しました。",
};
const char* const kPropFailureCaptions[kCharacterCount] = {
    "1号のスマートホンのモデルの読み込みに失敗しました。",
    "本のモデルの読み込みに失敗しました。",
    "3号のスマホのモデルの読み込みに失敗しました。",
};

// Where each character stands at start.
const float kStartX[kCharacterCount] = {0.0f, 20.0f, -20.0f};

void QueueLoads(AppState& app) {
    kit_enable_async_loading(1);
    for (int k = 0; k < kCharacterCount; ++k) {
        if (!CharacterShown(app, k)) continue;
        app.characters[k].model = MV1CreateModelFromFile(kCharacterModelPaths[k]);
        app.props[k].model = MV1CreateModelFromFile(kPropModelPaths[k]);
    }
    kit_enable_async_loading(0);
}

void WaitWithoutScreen() {
    kit_pump_messages();
    kit_clear_draw_target(nullptr);
    while (kit_get_async_load_count() != 0) {
        kit_flip_screen();
        kit_pump_messages();
        kit_clear_draw_target(nullptr);
    }
}

// A load that could not even start is reported and ends the program; a model that did load gets
// no outlines.
void CheckModel(AppState& app, int model, const char* caption) {
    if (model == -1) {
        ShowMessageBox(AboutText, caption);
        app.quitRequested = 1;
        return;
    }
    const int materials = MV1CountMaterials(model);
    for (int i = 0; i < materials; ++i) {
        MV1SetOutlineThickness(model, i, 0.0f);
        MV1SetOutlineMinPixels(model, i, 0.0f);
    }
}

void PlaceAtStart(const CharacterRecord& record) {
    const KitVector position = {record.position[0], record.position[1], record.position[2]};
    if (MV1PlaceModel(record.model, &position) == -1) kit_screen_log_printf("モデルの移動に失敗");
}

// The fields the behaviour starts from; the animation fields were set by the first bind.
void ResetBehaviourFields(CharacterRecord& record) {
    record.time = 0.0f;
    record.prevTime = 0.0f;
    record.blendRate = 0.0f;
    record.state = CharacterState_FreeAction;
    record.targetX = 0;
    record.motion = Motion_Stand;
    record.bias = WalkBias_None;
}

}  // namespace

void PrepareLoadedModels(AppState& app) {
    for (int k = 0; k < kCharacterCount; ++k) {
        if (!CharacterShown(app, k)) continue;
        CheckModel(app, app.characters[k].model, kCharacterFailureCaptions[k]);
        CheckModel(app, app.props[k].model, kPropFailureCaptions[k]);
        CharacterRecord& c = app.characters[k];
        c.position[0] = kStartX[k];
        c.position[1] = c.position[2] = 0.0f;
        PlaceAtStart(c);
        // The third prop is first placed when it is first posed.
        if (k != 2) {
            CharacterRecord& p = app.props[k];
            p.position[0] = p.position[1] = p.position[2] = 0.0f;
            PlaceAtStart(p);
        }
    }
}

void StartCharacters(AppState& app) {
    for (int k = 0; k < kCharacterCount; ++k) {
        if (!CharacterShown(app, k)) continue;
        CharacterRecord& c = app.characters[k];
        MV1BuildCollisionGrid(c.model, -1, 8, 8, 8);
        c.yaw = kPiF;
        c.slot = c.prevSlot = -1;
        ChangeAnimation(app, k, 0, 0);
        // The blend rate goes back to 0, so the first animation fades in over the first frames.
        ResetBehaviourFields(c);
        CharacterRecord& p = app.props[k];
        MV1BuildCollisionGrid(p.model, -1, 8, 8, 8);
        p.yaw = kPiF;
        p.slot = p.prevSlot = -1;
        ChangeItemAnimation(app, k, 0);
        ResetBehaviourFields(p);
    }
}

void FillActionTimes(AppState& app) {
    const int frequency = app.settings.actionFrequency;
    if (frequency < 0 || frequency > 2) {
        ShowMessageBox("行動頻度設定の数値が間違っています。", "エラー");
        app.quitRequested = 1;
        return;
    }
    const int activity = 60000 - 10000 * frequency;
    const int wait = 6000 - 1000 * frequency;
    app.actionTimes[ActionTime_Zero] = 0;
    app.actionTimes[ActionTime_Solo] = activity;
    app.actionTimes[ActionTime_IdleAfterWalkARight] = wait;
    app.actionTimes[ActionTime_IdleAfterWalkALeft] = wait;
    app.actionTimes[ActionTime_IdleAfterWalkB] = wait;
    app.actionTimes[ActionTime_Pair] = activity;
    app.actionTimes[ActionTime_Trio] = activity;
}

void LoadModelsWithLoadingScreen(AppState& app) {
    QueueLoads(app);
    if (app.settings.loadingScreen != 0) RunLoadingScreen(app);
    else WaitWithoutScreen();
    PrepareLoadedModels(app);
    StartCharacters(app);
    FillActionTimes(app);
    // The first frame measures its elapsed time from here, on the frame loop's clock.
    app.nowStamp = app.prevStamp = kit_get_time_ms();
}
