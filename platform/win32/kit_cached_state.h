// The rule every cached device-state setter of both back-ends follows: compare the new value with
// the cached one and stop when they are equal (unless every state is being re-applied), then draw
// what is pending (the kit's vertices and any model batch) so that it still sees the old state;
// the caller then applies the value (or marks it dirty) and stores it.
#pragma once

#include <cstring>

#include "platform/win32/kit_model_hooks.h"

// True when the caller must apply and store `value`. Values are compared bytewise, so records
// must be fully initialised (zero their padding).
template <typename T>
inline bool kit_cached_state_begin_change(const T& cached, const T& value, int reapplyingAll) {
    if (!reapplyingAll && std::memcmp(&cached, &value, sizeof(T)) == 0) return false;
    kit_flush_all_pending_draws();
    return true;
}
