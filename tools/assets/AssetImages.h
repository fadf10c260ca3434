// Images of the asset generator: a small anti-aliased canvas (shapes by distance), the characters'
// and props' textures, and the loading-screen pictures.
#pragma once

#include <vector>

#include "tools/assets/AssetGen.h"

struct AssetCanvas {
    int width = 0, height = 0;
    std::vector<float> rgba;  // straight colour, 0..1

    AssetCanvas(int w, int h, uint32_t argb);
    void Blend(int x, int y, uint32_t argb, float coverage);
    // Shapes by signed distance (pixels, negative inside), filled with a one-pixel soft edge.
    void Ellipse(float cx, float cy, float rx, float ry, uint32_t argb, float grow = 0);
    void Capsule(float x0, float y0, float x1, float y1, float r, uint32_t argb);
    void Rect(float x0, float y0, float x1, float y1, uint32_t argb, float radius = 0);
    void Polyline(const std::vector<float>& xy, float r, uint32_t argb);
    AssetImage Image() const;
};

uint32_t AssetShade(uint32_t argb, float factor);  // colour times factor, alpha kept
uint32_t AssetMixColour(uint32_t a, uint32_t b, float t);

// The textures each character's model names, as (file name, bytes).
std::vector<AssetFile> AssetCharacterTextures(int character);
// The props' textures (phone screen of prop 0 or 2, book cover and pages).
AssetImage AssetPhoneScreen(int prop);
AssetImage AssetBookCover();
AssetImage AssetBookPages();

// Distance from p to the segment a-b in the plane (z ignored by the callers).
float AssetSegmentDistance2D(V3 p, V3 a, V3 b);
