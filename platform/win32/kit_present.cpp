// Layered-window pixel conversion and present-pacing arithmetic (see kit_present.h).
#include "platform/win32/kit_present.h"

#include <cstring>

namespace {

// Writes one converted pixel and widens the row's changed span when it differs from what `dst`
// held (the previous frame), so that a present can hand the window only what changed.
inline void put_pixel(uint32_t* dst, int x, uint32_t value, int* first, int* last) {
    if (dst[x] != value) {
        if (*first < 0) *first = x;
        *last = x;
        dst[x] = value;
    }
}

}  // namespace

void kit_convert_to_layered_pixels(const void* source, int sourcePitch, int width, int height, int rgbaOrder,
                                   int useKey, KitColor key, uint32_t* out, KitChangedArea* changed) {
    // A whole 1920 x 540 frame goes through here at every present, so each pixel is one 32-bit
    // load, a mask and a compare (little-endian: B,G,R,A bytes read as 0xAARRGGBB). memcpy keeps
    // an unaligned pitch safe and still compiles to a plain load.
    const uint32_t keyRgb = useKey ? (key & 0x00ffffffu) : 0xffffffffu;  // never matches without a key
    KitChangedArea area = {width, height, 0, 0};
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(source) + (size_t)y * (size_t)sourcePitch;
        uint32_t* dst = out + (size_t)y * (size_t)width;
        int first = -1, last = -1;
        if (rgbaOrder) {
            for (int x = 0; x < width; ++x) {
                uint32_t v;
                std::memcpy(&v, row + (size_t)x * 4, 4);
                const uint32_t rgb = ((v & 0xffu) << 16) | (v & 0xff00u) | ((v >> 16) & 0xffu);
                put_pixel(dst, x, rgb == keyRgb ? 0u : (0xff000000u | rgb), &first, &last);
            }
        } else {
            for (int x = 0; x < width; ++x) {
                uint32_t v;
                std::memcpy(&v, row + (size_t)x * 4, 4);
                const uint32_t rgb = v & 0x00ffffffu;
                // Alpha is 0 or 255, so premultiplying leaves opaque colours as they are and
                // makes a transparent pixel all zero.
                put_pixel(dst, x, rgb == keyRgb ? 0u : (0xff000000u | rgb), &first, &last);
            }
        }
        if (first >= 0) {
            if (first < area.left) area.left = first;
            if (last + 1 > area.right) area.right = last + 1;
            if (y < area.top) area.top = y;
            area.bottom = y + 1;
        }
    }
    if (area.left >= area.right) area = KitChangedArea{0, 0, 0, 0};
    if (changed) *changed = area;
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
