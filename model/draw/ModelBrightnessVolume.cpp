// The brightness rule and the texels of the brightness volume (see ModelBrightnessVolume.h).
#include "model/draw/ModelBrightnessVolume.h"

namespace {

int ClampToByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

}  // namespace

void MV1ToMaxBrightnessRGBInt(int r, int g, int b, unsigned char* outR, unsigned char* outG, unsigned char* outB) {
    // Clamped first: a negative largest channel would divide by zero below, and the sum of
    // unclamped inputs could overflow.
    int c[3] = {ClampToByte(r), ClampToByte(g), ClampToByte(b)};
    if (c[0] + c[1] + c[2] == 0) {
        *outR = *outG = *outB = 255;
        return;
    }
    // Order the channel numbers by value: hi, mid, lo. Which of two equal channels counts as which
    // does not change the result.
    int hi = 0, mid = 1, lo = 2;
    if (c[hi] < c[mid]) { const int t = hi; hi = mid; mid = t; }
    if (c[hi] < c[lo]) { const int t = hi; hi = lo; lo = t; }
    if (c[mid] < c[lo]) { const int t = mid; mid = lo; lo = t; }
    unsigned char out[3];
    if (c[hi] == c[lo]) {
        out[0] = out[1] = out[2] = 255;
    } else {
        const int m = (c[hi] - c[lo]) * 255 / c[hi];
        const int s = (c[mid] - c[lo]) * 255 / (c[hi] - c[lo]);
        out[hi] = 255;
        out[lo] = (unsigned char)(255 - m);
        out[mid] = (unsigned char)(255 - (255 - s) * m / 255);
    }
    *outR = out[0];
    *outG = out[1];
    *outB = out[2];
}

void MV1FillBrightnessVolume(unsigned char* bits, int rowPitch, int slicePitch) {
    for (int z = 0; z < MV1_BRIGHTNESS_VOLUME_SIZE; ++z) {
        for (int y = 0; y < MV1_BRIGHTNESS_VOLUME_SIZE; ++y) {
            unsigned char* texel = bits + (long long)y * rowPitch + (long long)z * slicePitch;
            for (int x = 0; x < MV1_BRIGHTNESS_VOLUME_SIZE; ++x, texel += 4) {
                unsigned char r = 255, g = 255, b = 255;
                // Colours this dark are white whatever the rule gives.
                if (x >= 8 || y >= 8 || z >= 8) MV1ToMaxBrightnessRGBInt(2 * x, 2 * y, 2 * z, &r, &g, &b);
                texel[0] = b;
                texel[1] = g;
                texel[2] = r;
                texel[3] = 255;
            }
        }
    }
}
