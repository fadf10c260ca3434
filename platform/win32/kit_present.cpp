// Layered-window pixel conversion and present-pacing arithmetic (see kit_present.h).
#include "platform/win32/kit_present.h"

void kit_convert_to_layered_pixels(const void* source, int sourcePitch, int width, int height, int rgbaOrder,
                                   int useKey, KitColor key, uint32_t* out) {
    const uint32_t keyRgb = key & 0x00ffffffu;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(source) + (size_t)y * (size_t)sourcePitch;
        uint32_t* dst = out + (size_t)y * (size_t)width;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + x * 4;
            uint32_t r = rgbaOrder ? p[0] : p[2];
            uint32_t g = p[1];
            uint32_t b = rgbaOrder ? p[2] : p[0];
            uint32_t rgb = (r << 16) | (g << 8) | b;
            // Alpha is 0 or 255, so premultiplying leaves opaque colours as they are and makes a
            // transparent pixel all zero.
            dst[x] = (useKey && rgb == keyRgb) ? 0u : (0xff000000u | rgb);
        }
    }
}

int64_t kit_plan_present_wait(int64_t* deadline, int64_t now, int64_t period) {
    if (period <= 0) return 0;
    if (*deadline == 0 || now - *deadline >= period) {
        // First present, or so late that the old cadence is meaningless.
        *deadline = now + period;
        return 0;
    }
    int64_t wait = *deadline > now ? *deadline - now : 0;
    *deadline += period;
    return wait;
}
