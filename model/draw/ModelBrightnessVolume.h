// The brightness volume: a 128 x 128 x 128 table that gives, for a colour, the same hue at full
// brightness. The toon pixel shaders sample it; each graphics back-end makes one when its device
// starts (MV1_D3D9_CreateBrightnessVolume, MV1_D3D11_CreateBrightnessVolume). The rule and the
// texel contents are portable and shared by both back-ends.
#pragma once

enum {
    MV1_BRIGHTNESS_VOLUME_SIZE = 128,                  // texels along each axis
    MV1_BRIGHTNESS_VOLUME_ROW_PITCH = 128 * 4,         // bytes of one row of the fill buffer
    MV1_BRIGHTNESS_VOLUME_SLICE_PITCH = 128 * 128 * 4,  // bytes of one slice of the fill buffer
    MV1_BRIGHTNESS_VOLUME_BYTES = 128 * 128 * 128 * 4,
};

// The colour (r, g, b) at full brightness, in integers: the largest channel becomes 255, the
// smallest and the middle one keep their distances in proportion. Black and greys give white;
// inputs above 255 count as 255 and inputs below 0 as 0.
void MV1ToMaxBrightnessRGBInt(int r, int g, int b, unsigned char* outR, unsigned char* outG, unsigned char* outB);

// Writes every texel: texel (x, y, z) stands for the colour (2x, 2y, 2z) and holds the bytes
// B', G', R', 255 in memory order, where (R', G', B') is the rule's result; texels whose three
// inputs are all below 16 are white. Row y of slice z starts at bits + y * rowPitch + z * slicePitch.
void MV1FillBrightnessVolume(unsigned char* bits, int rowPitch, int slicePitch);
