// The pieces of presenting a frame that are pure arithmetic, kept apart so that they can be
// tested without a device: turning read-back pixels into the layered window's premultiplied
// pixels, and planning the wait that paces presents at the screen mode's refresh rate.
#pragma once

#include <cstdint>

#include "platform/core/kit_types.h"

// Converts `height` rows of 32-bit read-back pixels (B,G,R,A bytes, or R,G,B,A when `rgbaOrder`)
// into premultiplied 0xAARRGGBB pixels, `width` per row, top row first. With `useKey`, a pixel
// whose red, green and blue equal `key` (0x00RRGGBB) becomes 0 (fully transparent); every other
// pixel becomes opaque (alpha 255), whatever the back buffer's alpha says. `out` holds the
// previous frame on entry; `changed` (if given) receives the smallest rectangle holding every
// pixel that differs from it (all zero when none does).
struct KitChangedArea {
    int left, top, right, bottom;  // right and bottom exclusive
};
void kit_convert_to_layered_pixels(const void* source, int sourcePitch, int width, int height, int rgbaOrder,
                                   int useKey, KitColor key, uint32_t* out, KitChangedArea* changed = nullptr);

// Present pacing in ticks of a monotonic clock. `deadline` is the earliest time of the next
// present (0 before the first). Returns how long to wait before presenting now, and moves the
// deadline on by one period. A present that comes late by more than a period starts the cadence
// afresh instead of hurrying to catch up.
int64_t kit_plan_present_wait(int64_t* deadline, int64_t now, int64_t period);
