// What the program does with a model once it is read, in one call: make an instance, bind every
// animation set, seek and weight them, pose the frames and skin bones, place and turn the model,
// measure it and free it. Damaged files that the reader accepts go through this in the fuzz target
// and the sweeps, so that the instance, animation and matrix code meet them too.
#pragma once

#include <cmath>
#include <limits>

#include "model/ModelAnim.h"
#include "model/ModelCore.h"
#include "model/ModelInstance.h"
#include "platform/core/kit_handle.h"

namespace mv1test {

// 0 when an instance was made and posed, -1 when making it failed (a clean refusal).
inline int ExerciseModel(HandleValue base) {
    HandleValue h = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
    if (h < 0) return -1;
    if (MV1MakeModel(h, base, 0) != 0) {
        kit_delete_handle(h);
        return -1;
    }
    Model* model = MV1GetModelRecord(h);
    const int sets = model ? model->base->animSetCount : 0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < sets && i < 16; ++i) {
        const int slot = MV1BindAnimSet(h, i, -1, i & 1);
        if (slot < 0) continue;
        const float length = MV1GetAnimSlotLength(h, slot);
        MV1SeekAnimSlot(h, slot, length * 0.5f);
        MV1SetAnimSlotWeight(h, slot, i == 0 ? 1.0f : 0.5f);
        if (Model* m = MV1GetModelRecord(h)) MV1UpdateModelMatrices(m);
        MV1SeekAnimSlot(h, slot, i == 2 ? nan : length + 1.0f);
        if (i == 3) MV1SetAnimSlotWeight(h, slot, 1e30f);
    }
    KitVector place = {3.0f, -2.0f, 1e6f};
    KitVector turn = {0.5f, 3.0f, -1.0f};
    MV1PlaceModel(h, &place);
    MV1SetModelEulerAngles(h, &turn);
    if (Model* m = MV1GetModelRecord(h)) MV1UpdateModelMatrices(m);
    KitVector maxV, minV;
    MV1ComputeModelBounds(h, &maxV, &minV, 0);
    kit_delete_handle(h);
    return 0;
}

}  // namespace mv1test
