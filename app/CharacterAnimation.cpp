// ChangeAnimation, ChangeItemAnimation, UpdateAnimation, UpdateItemAnimation and UpdateFacing.
#include "app/CharacterAnimation.h"

#include <cmath>

#include "model/ModelAnim.h"
#include "model/ModelInstance.h"
#include "platform/core/kit_log.h"

namespace {

// Animation frames that the frame's elapsed time adds to a play time.
float AnimationStep(const AppState& app) {
    return ElapsedMs(app) / 1000.0f * 30.0f;
}

// A play time that passed the end starts over from the start. An animation without length (or
// one whose length could not be read) keeps its time at 0: fmod by 0 would give NaN, and NaN
// never compares as past the end again.
float WrapTime(float time, float total) {
    if (total <= 0.0f) return 0.0f;
    return (float)std::fmod((double)time, (double)total);
}

// The previous animation goes on playing while it fades out, with the weight the current one
// does not have.
void AdvanceFadingAnimation(const AppState& app, CharacterRecord& record) {
    if (record.prevSlot == -1) return;
    record.prevTime += AnimationStep(app);
    if (record.prevTime > record.prevTotalTime) record.prevTime = WrapTime(record.prevTime, record.prevTotalTime);
    MV1SeekAnimSlot(record.model, record.prevSlot, record.prevTime);
    MV1SetAnimSlotWeight(record.model, record.prevSlot, 1.0f - record.blendRate);
}

// Binds animation n as the current one of `record`; the one that was current starts to fade out,
// and one that was still fading out is cut off. 0, or -1 when the bind failed.
int BindWithCrossFade(CharacterRecord& record, int n) {
    if (record.prevSlot != -1) {
        MV1UnbindAnimSet(record.model, record.prevSlot);
        record.prevSlot = -1;
    }
    record.prevSlot = record.slot;
    record.prevTime = record.time;
    record.prevTotalTime = record.totalTime;
    record.slot = MV1BindAnimSet(record.model, n, -1, 1);
    record.time = 0.0f;
    record.totalTime = MV1GetAnimSlotLength(record.model, record.slot);
    record.blendRate = record.prevSlot == -1 ? 1.0f : 0.0f;
    return record.slot == -1 ? -1 : 0;
}

bool FacesTheViewer(int motion) {
    switch (motion) {
    case Motion_WalkA:
    case Motion_Run:
    case Motion_WalkB:
    case Motion_WalkA2:
        return false;
    default:
        return true;
    }
}

}  // namespace

void ChangeAnimation(AppState& app, int k, int n, int drop) {
    if (n == app.requestedAnim[k]) return;
    app.requestedAnim[k] = n;
    // The first character's solo loop and its pair with the third use its smartphone.
    if (k == 0) {
        if (n == 6) ChangeItemAnimation(app, 0, 0);
        else if (n == 8) ChangeItemAnimation(app, 0, 1);
    }
    CharacterRecord& c = app.characters[k];
    if (drop == 1 && c.slot != -1) {
        MV1UnbindAnimSet(c.model, c.slot);
        c.slot = -1;
    }
    if (BindWithCrossFade(c, n) != 0) kit_screen_log_printf("アニメーションのアタッチに失敗");
    c.prevAnimNo = c.animNo;
    c.animNo = n;
}

void ChangeItemAnimation(AppState& app, int k, int n) {
    if (n == app.requestedItemAnim[k]) return;
    app.requestedItemAnim[k] = n;
    if (BindWithCrossFade(app.props[k], n) != 0) {
        kit_screen_log_printf("アイテムアニメーションのアタッチに失敗 modelnum = %d", k);
    }
}

void UpdateAnimation(AppState& app, int k) {
    CharacterRecord& c = app.characters[k];
    // At most two passes: the end of the solo start switches to its loop and goes round once more.
    for (int pass = 0; pass < 2; ++pass) {
        if (c.blendRate < 1.0f) {
            c.blendRate += 0.1f;
            if (c.blendRate >= 1.0f) {
                c.blendRate = 1.0f;
                if (c.prevSlot != -1) {
                    MV1UnbindAnimSet(c.model, c.prevSlot);
                    c.prevSlot = -1;
                }
            }
        }
        if (c.slot == -1) break;
        c.time += AnimationStep(app);
        if (c.time >= c.totalTime) {
            if (c.animNo == 5 && pass == 0) {
                ChangeAnimation(app, k, 6, 1);
                if (c.animNo == 6) continue;
            }
            c.time = WrapTime(c.time, c.totalTime);
        }
        MV1SeekAnimSlot(c.model, c.slot, c.time);
        MV1SetAnimSlotWeight(c.model, c.slot, c.blendRate);
        break;
    }
    AdvanceFadingAnimation(app, c);
}

void UpdateItemAnimation(AppState& app, int k) {
    CharacterRecord& p = app.props[k];
    if (p.blendRate < 1.0f) {
        p.blendRate += 0.1f;
        if (p.blendRate > 1.0f) p.blendRate = 1.0f;
    }
    if (p.slot != -1) {
        p.time = app.characters[k].time;
        MV1SeekAnimSlot(p.model, p.slot, p.time);
        MV1SetAnimSlotWeight(p.model, p.slot, p.blendRate);
    }
    AdvanceFadingAnimation(app, p);
}

void UpdateFacing(AppState& app, int k) {
    CharacterRecord& c = app.characters[k];
    const float wanted = FacesTheViewer(c.motion) ? (float)std::atan2(0.0, -1.0)
                                                  : (float)std::atan2((double)((float)c.targetX - c.position[0]), 0.0);
    float d = wanted - c.yaw;
    if (d < -kPiF) d += kTwoPiF;
    else if (d > kPiF) d -= kTwoPiF;
    const float step = ElapsedMs(app) * 0.01f;
    float rest;
    if (d > 0.0f) rest = d - step > 0.0f ? d - step : 0.0f;
    else rest = d + step < 0.0f ? d + step : 0.0f;
    c.yaw = wanted - rest;
    const KitVector angles = {0.0f, c.yaw + kPiF, 0.0f};
    MV1SetModelEulerAngles(c.model, &angles);
}
