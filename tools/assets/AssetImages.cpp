// The generator's pictures: textures of the characters and props, the title and the loading icons,
// with the PNG (stb_image_write) and 24-bit BMP encoders.
#include "tools/assets/AssetImages.h"

#include <algorithm>
#include <cmath>

#include "tools/assets/AssetRig.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// Reads the 8-bit channel at `shift` as 0..1. Colours are 0xAARRGGBB, so shift 24 is alpha, 16
// red, 8 green and 0 blue.
float Ch(uint32_t c, int shift) { return ((c >> shift) & 255) / 255.0f; }

// Turns a signed distance in pixels (negative inside) into coverage over a one-pixel band: d =
// -0.5 or less gives 1, d = 0 gives 0.5, and d = 0.5 or more gives 0.
float Coverage(float d) { return Clamp01(0.5f - d); }

// Appends `v` little-endian, lowest byte first, keeping only `bytes` bytes; for example 54 with 4
// bytes gives 0x36 0 0 0, as the BMP header needs.
void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}

// Callback for stbi_write_png_to_func: appends each chunk it is handed to the vector passed as
// `context`.
void PngWriter(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), (uint8_t*)data, (uint8_t*)data + size);
}

// Hash noise for fabric and hair texture, repeatable.
float Noise(int x, int y, int seed) {
    // Pure integer hashing with unsigned wrap-around, so the same (x, y, seed) always gives the
    // same value on every run and platform.
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Keeps the low 16 bits of the mixed hash and scales them to 0..1 inclusive.
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

}  // namespace

// Multiplies red, green and blue by `f` and clamps each channel, so f above 1 brightens until a
// channel saturates at 255. Alpha is kept unchanged.
uint32_t AssetShade(uint32_t c, float f) {
    auto s = [&](int shift) { return (uint32_t)std::lround(Clamp01(Ch(c, shift) * f) * 255) << shift; };
    return (c & 0xFF000000u) | s(16) | s(8) | s(0);
}

// Interpolates all four channels, alpha included, by `t` through Mix.
uint32_t AssetMixColour(uint32_t a, uint32_t b, float t) {
    auto m = [&](int shift) { return (uint32_t)std::lround(Mix(Ch(a, shift), Ch(b, shift), t) * 255) << shift; };
    return m(24) | m(16) | m(8) | m(0);
}

// The canvas keeps float channels in RGBA order with straight, not premultiplied, alpha. Every
// pixel starts as `c`.
AssetCanvas::AssetCanvas(int w, int h, uint32_t c) : width(w), height(h), rgba((size_t)w * h * 4) {
    for (int i = 0; i < w * h; ++i) {
        rgba[i * 4 + 0] = Ch(c, 16);
        rgba[i * 4 + 1] = Ch(c, 8);
        rgba[i * 4 + 2] = Ch(c, 0);
        rgba[i * 4 + 3] = Ch(c, 24);
    }
}

// Pixels off the canvas and zero coverage are ignored, so shapes may overhang the edges.
void AssetCanvas::Blend(int x, int y, uint32_t c, float coverage) {
    if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0) return;
    float* p = &rgba[((size_t)y * width + x) * 4];
    const float a = Ch(c, 24) * Clamp01(coverage);
    // Standard "over" compositing with straight alpha. The source alpha is scaled by coverage, and
    // the colour is divided back by the new alpha. Over a fully transparent pixel the result is
    // exactly the source colour.
    const float outA = a + p[3] * (1 - a);
    // Both alphas zero: nothing to draw, and this avoids dividing by zero.
    if (outA <= 0) return;
    const float src[3] = {Ch(c, 16), Ch(c, 8), Ch(c, 0)};
    for (int k = 0; k < 3; ++k) p[k] = (src[k] * a + p[k] * p[3] * (1 - a)) / outA;
    p[3] = outA;
}

// `grow` enlarges both radii by the same number of pixels. The loop box adds two pixels so the
// antialiased rim is included.
void AssetCanvas::Ellipse(float cx, float cy, float rx, float ry, uint32_t c, float grow) {
    rx += grow;
    ry += grow;
    const int x0 = (int)std::floor(cx - rx - 2), x1 = (int)std::ceil(cx + rx + 2);
    const int y0 = (int)std::floor(cy - ry - 2), y1 = (int)std::ceil(cy + ry + 2);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
            // Approximates the distance to the rim by scaling the normalised radial distance by
            // the smaller radius. This is exact for circles and a close estimate for ellipses.
            // Sampling is at pixel centres.
            const float d = (std::sqrt(dx * dx + dy * dy) - 1) * std::min(rx, ry);
            Blend(x, y, c, Coverage(d));
        }
}

// A capsule is a two-point polyline: a segment with round ends of radius `r`.
void AssetCanvas::Capsule(float x0, float y0, float x1, float y1, float r, uint32_t c) {
    Polyline({x0, y0, x1, y1}, r, c);
}

// `xy` holds x, y pairs, and a trailing odd value is ignored. The stroke is the set of pixels
// within `r` of any segment between consecutive points. With no points the bounds stay inverted
// and nothing is drawn.
void AssetCanvas::Polyline(const std::vector<float>& xy, float r, uint32_t c) {
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        minX = std::min(minX, xy[i]);
        maxX = std::max(maxX, xy[i]);
        minY = std::min(minY, xy[i + 1]);
        maxY = std::max(maxY, xy[i + 1]);
    }
    for (int y = (int)std::floor(minY - r - 2); y <= (int)std::ceil(maxY + r + 2); ++y)
        for (int x = (int)std::floor(minX - r - 2); x <= (int)std::ceil(maxX + r + 2); ++x) {
            float best = 1e9f;
            const V3 p{x + 0.5f, y + 0.5f, 0};
            for (size_t i = 0; i + 3 < xy.size(); i += 2)
                best = std::min(best, AssetSegmentDistance2D(p, {xy[i], xy[i + 1], 0}, {xy[i + 2], xy[i + 3], 0}));
            // A single point draws a disc, since the segment loop above never runs for two values.
            if (xy.size() == 2) best = Length(p - V3{xy[0], xy[1], 0});
            Blend(x, y, c, Coverage(best - r));
        }
}

// A rounded-box signed distance: `q` is how far the pixel centre lies beyond the box shrunk by
// `radius`, and subtracting `radius` again rounds the corners. Radius 0 gives a sharp box. For
// example, Rect(0, 0, S, 8) fully covers rows 0 to 7 (row 7's centre gives d = -0.5) and leaves
// row 8 empty (d = 0.5).
void AssetCanvas::Rect(float x0, float y0, float x1, float y1, uint32_t c, float radius) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
    for (int y = (int)std::floor(y0 - 1); y <= (int)std::ceil(y1 + 1); ++y)
        for (int x = (int)std::floor(x0 - 1); x <= (int)std::ceil(x1 + 1); ++x) {
            const float qx = std::fabs(x + 0.5f - cx) - hx + radius, qy = std::fabs(y + 0.5f - cy) - hy + radius;
            const float outside = std::sqrt(std::max(qx, 0.0f) * std::max(qx, 0.0f) + std::max(qy, 0.0f) * std::max(qy, 0.0f));
            const float d = outside + std::min(std::max(qx, qy), 0.0f) - radius;
            Blend(x, y, c, Coverage(d));
        }
}

// Converts to 8-bit by clamping and rounding each channel, keeping straight alpha as PNG expects.
AssetImage AssetCanvas::Image() const {
    AssetImage img;
    img.width = width;
    img.height = height;
    img.rgba.resize(rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i) img.rgba[i] = (uint8_t)std::lround(Clamp01(rgba[i]) * 255);
    return img;
}

// Projects `p` onto segment ab and clamps to its ends. A degenerate segment (squared length up to
// 1e-12) measures to `a`. Callers pass z = 0, so only x and y count.
float AssetSegmentDistance2D(V3 p, V3 a, V3 b) {
    const V3 ab = b - a;
    const float l2 = Dot(ab, ab);
    const float t = l2 > 1e-12f ? Clamp01(Dot(p - a, ab) / l2) : 0.0f;
    return Length(p - (a + ab * t));
}

std::vector<uint8_t> AssetEncodePng(const AssetImage& image) {
    std::vector<uint8_t> out;
    // Four channels with a stride of width × 4 bytes; the encoder streams its output through
    // PngWriter into `out`.
    stbi_write_png_to_func(PngWriter, &out, image.width, image.height, 4, image.rgba.data(), image.width * 4);
    return out;
}

std::vector<uint8_t> AssetEncodeBmp24(const AssetImage& image) {
    // BMP rows are padded to a multiple of four bytes; for example, width 3 gives 9 bytes, padded
    // to 12.
    const int rowBytes = (image.width * 3 + 3) & ~3;
    const uint32_t dataSize = (uint32_t)rowBytes * image.height;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    // File header: total size (the 54 header bytes plus pixel data), a reserved zero, and the
    // pixel data offset 54 (the 14-byte file header plus the 40-byte info header).
    Put(out, 54 + dataSize, 4);
    Put(out, 0, 4);
    Put(out, 54, 4);
    // Info header size 40, then width and a positive height, which marks the rows as bottom-up.
    Put(out, 40, 4);
    Put(out, (uint32_t)image.width, 4);
    Put(out, (uint32_t)image.height, 4);
    // One plane, 24 bits per pixel, and compression 0 (uncompressed), followed by the pixel data
    // size.
    Put(out, 1, 2);
    Put(out, 24, 2);
    Put(out, 0, 4);
    Put(out, dataSize, 4);
    // Resolution of 2835 pixels per metre on both axes (about 72 dpi), then no palette and no
    // important colours.
    Put(out, 2835, 4);
    Put(out, 2835, 4);
    Put(out, 0, 4);
    Put(out, 0, 4);
    // Writes rows from the bottom up in BGR order and drops alpha.
    for (int y = image.height - 1; y >= 0; --y) {
        const uint8_t* row = &image.rgba[(size_t)y * image.width * 4];
        for (int x = 0; x < image.width; ++x) {
            out.push_back(row[x * 4 + 2]);
            out.push_back(row[x * 4 + 1]);
            out.push_back(row[x * 4 + 0]);
        }
        for (int pad = image.width * 3; pad < rowBytes; ++pad) out.push_back(0);
    }
    return out;
}

// ---- character textures ----------------------------------------------------------------------------

namespace {

AssetImage FaceTexture(int character) {
    const AssetLook& look = AssetLookOf(character);
    const int S = 256;
    AssetCanvas c(S, S, look.skin);
    // Maps a point in head coordinates through AssetFaceUv to pixel coordinates on this texture.
    auto px = [&](float x, float y, float* ox, float* oy) {
        float u, v;
        AssetFaceUv(x, y, &u, &v);
        *ox = u * S;
        *oy = v * S;
    };
    float ex, ey, hw, hh;
    AssetEyeBox(character, &ex, &ey, &hw, &hh);
    // Scales the eye box half-sizes into pixels: S divided by 2.3 head radii on each axis.
    const float sx = S / (2.3f * AssetHeadShape().rx), sy = S / (2.3f * AssetHeadShape().ry);
    const uint32_t lash = 0xFF2A1A22;
    // Side -1 and then +1 paint the two eyes. The horizontal offsets that use `side` make the
    // highlights and the lash wing mirror between the eyes.
    for (int side = -1; side <= 1; side += 2) {
        float cx, cy;
        px(side * ex, ey, &cx, &cy);
        const float w = hw * sx, h = hh * sy;
        // white, iris (darker at the top), pupil, highlights
        c.Ellipse(cx, cy + h * 0.05f, w * 0.95f, h * 0.9f, 0xFFFFFFFF);
        c.Ellipse(cx, cy + h * 0.1f, w * 0.78f, h * 0.85f, AssetShade(look.eye, 0.55f));
        c.Ellipse(cx, cy + h * 0.22f, w * 0.68f, h * 0.66f, look.eye);
        c.Ellipse(cx, cy + h * 0.42f, w * 0.5f, h * 0.35f, AssetShade(look.eye, 1.35f));
        c.Ellipse(cx, cy + h * 0.15f, w * 0.32f, h * 0.38f, AssetShade(look.eye, 0.25f));
        c.Ellipse(cx - side * w * 0.28f, cy - h * 0.28f, w * 0.2f, h * 0.18f, 0xFFFFFFFF);
        c.Ellipse(cx + side * w * 0.25f, cy + h * 0.45f, w * 0.1f, h * 0.08f, 0xDDFFFFFF);
        // upper lash line with a small wing, lower lash hint
        std::vector<float> arc;
        // 13 points across the top of the eye, from 0.08π to 0.92π, with the y sign putting the
        // arc above the eye centre on the image.
        for (int i = 0; i <= 12; ++i) {
            const float a = kPi * (0.08f + 0.84f * i / 12.0f);
            arc.push_back(cx - std::cos(a) * w * 1.02f);
            arc.push_back(cy - std::sin(a) * h * 0.92f + h * 0.1f);
        }
        arc.push_back(cx + side * w * 1.2f);
        arc.push_back(cy - h * 0.55f);
        c.Polyline(arc, 2.6f, lash);
        c.Capsule(cx - w * 0.45f, cy + h * 0.98f, cx + w * 0.45f, cy + h * 0.98f, 0.8f, AssetShade(look.skin, 0.7f));
        // brow
        float bx, by;
        // Brows sit 0.55 head units above the top of the eye box; the middle point of the three is
        // raised to give the arch.
        px(side * (ex + 0.05f), ey + hh + 0.55f, &bx, &by);
        c.Polyline({bx - w * 0.75f, by + 3, bx, by - 2, bx + w * 0.75f, by + 2}, 1.4f, AssetShade(look.hairColour, 0.8f));
        // blush
        float kx, ky;
        // The blush is a translucent oval with three short diagonal strokes across it.
        px(side * (ex + 0.45f), ey - 0.95f, &kx, &ky);
        c.Ellipse(kx, ky, 14, 6, 0x50FF7F8F);
        for (int k = -1; k <= 1; ++k) c.Capsule(kx + k * 6 - 2, ky + 2, kx + k * 6 + 2, ky - 2, 0.7f, 0x70E0607A);
    }
    // nose and mouth
    float nx, ny, mx, my;
    px(0, ey - 0.55f, &nx, &ny);
    c.Ellipse(nx, ny, 1.6f, 1.2f, AssetShade(look.skin, 0.78f));
    px(0, ey - 1.25f, &mx, &my);
    // Character 2 gets an open mouth. A dark oval is drawn first; the skin rectangle then hides it
    // from my - 8 to my + 1.5, leaving only the lower part. A tongue oval and a lip line follow.
    if (character == 2) {
        c.Ellipse(mx, my + 2, 9, 7, 0xFF8A2A3A);
        c.Rect(mx - 11, my - 8, mx + 11, my + 1.5f, look.skin);
        c.Ellipse(mx, my + 6, 5, 3, 0xFFE5707F);
        c.Capsule(mx - 9, my + 1, mx + 9, my + 1, 1.0f, 0xFF6A2430);
    } else if (character == 1) {
        c.Polyline({mx - 6, my, mx - 2, my + 2.5f, mx + 2, my + 2.5f, mx + 6, my}, 1.1f, 0xFF7A3440);
    } else {
        c.Polyline({mx - 8, my - 1, mx - 4, my + 2, mx, my, mx + 4, my + 2, mx + 8, my - 1}, 1.1f, 0xFF7A3440);
    }
    // The eyelid swatch (bottom left): skin, a shade, and the lash line the closed lid shows.
    const float x0 = 0.03f * S, x1 = 0.17f * S, y0 = 0.84f * S, y1 = 0.98f * S;
    // The swatch is expanded 3 pixels past its bounds. With S = 256 it spans x 7.7 to 43.5 and y
    // 215 to 251; its lowest 30 percent, plus the margin, is lash colour.
    c.Rect(x0 - 3, y0 - 3, x1 + 3, y1 + 3, AssetShade(look.skin, 0.97f));
    c.Rect(x0 - 3, y1 - (y1 - y0) * 0.3f, x1 + 3, y1 + 3, lash);
    return c.Image();
}

AssetImage HairTexture(int character) {
    const AssetLook& look = AssetLookOf(character);
    const int S = 128;
    AssetCanvas c(S, S, look.hairColour);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            // Integer division x / 3 gives each group of three columns the same noise phase, so
            // strands vary in width.
            const float strand = 0.5f + 0.5f * std::sin(x * 0.9f + 3 * Noise(x / 3, 0, character));
            // The second noise term changes every 8 rows. Coverage peaks at (0.18 + 0.08) × 1.6 ≈
            // 0.42.
            const float dark = 0.18f * strand + 0.08f * Noise(x, y / 8, 7);
            c.Blend(x, y, look.hairShade, dark * 1.6f);
        }
    // The shine band of the cap (upper half of the texture) as a zig-zag.
    for (int x = 0; x < S; ++x) {
        // The band centre wanders between rows 22 and 30. Coverage falls linearly from 0.35 to
        // zero 4 pixels away, and only the top 64 rows are touched.
        const float yc = 22 + 5 * std::fabs(std::sin(x * 0.2f)) + 3 * Noise(x, 1, 2);
        for (int y = 0; y < S / 2; ++y) c.Blend(x, y, 0xFFFFFFFF, 0.35f * Clamp01(1 - std::fabs(y - yc) / 4));
    }
    return c.Image();
}

AssetImage ClothTexture(int character) {
    const AssetLook& look = AssetLookOf(character);
    const int S = 256;
    AssetCanvas c(S, S, look.top);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            // Diagonal stripes come from the sine of x + y; character 0's skirt uses the same
            // pattern.
            if (character == 0) {  // twill
                const float t = 0.5f + 0.5f * std::sin((x + y) * 0.8f);
                c.Blend(x, y, 0xFF000000, 0.06f * t);
            } else if (character == 1) {  // knit ribs
                const float t = 0.5f + 0.5f * std::sin(x * 0.75f);
                c.Blend(x, y, AssetShade(look.top, 0.8f), 0.35f * t);
                // Two darker rows out of every 16 form the knit courses.
                if ((y % 16) < 2) c.Blend(x, y, AssetShade(look.top, 0.85f), 0.5f);
            } else {  // soft fleece
                c.Blend(x, y, 0xFFFFFFFF, 0.06f * Noise(x, y, 3));
            }
        }
    if (character == 0) {
        // cream piping at the hems of sleeves and collar rows
        c.Rect(0, 0, S, 8, look.topAccent);
        c.Rect(0, S - 10, S, S, look.topAccent);
        // The i * 0 term keeps every button at x = 64; the buttons run down at y 60, 100, 140 and
        // 180.
        for (int i = 0; i < 4; ++i) c.Ellipse(64 + i * 0, 60 + i * 40, 6, 6, look.topAccent);
    } else if (character == 2) {
        // small white stars
        for (int i = 0; i < 12; ++i) {
            // The modular steps scatter the 12 stars; for example, i = 1 is placed at (103, 87).
            const float x = 20 + (i * 83) % 220, y = 30 + (i * 57) % 200;
            std::vector<float> star;
            for (int k = 0; k <= 10; ++k) {
                // Eleven points alternating radius 7 and 3 at steps of π/5 make a five-pointed
                // star. k = 10 repeats k = 0, which closes the outline.
                const float a = kPi * k / 5 - kPi / 2, r = k % 2 ? 3.0f : 7.0f;
                star.push_back(x + r * std::cos(a));
                star.push_back(y + r * std::sin(a));
            }
            c.Polyline(star, 1.2f, look.topAccent);
        }
        c.Rect(0, S - 12, S, S, AssetShade(look.top, 0.85f));
    }
    return c.Image();
}

AssetImage SkirtTexture(int character) {
    const AssetLook& look = AssetLookOf(character);
    const int S = 128;
    AssetCanvas c(S, S, character == 0 ? look.top : look.bottom);
    if (character == 0) {
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < S; ++x) c.Blend(x, y, 0xFF000000, 0.06f * (0.5f + 0.5f * std::sin((x + y) * 0.8f)));
        c.Rect(0, S - 10, S, S, look.topAccent);
    } else if (character == 1) {  // tartan
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < S; ++x) {
                // Dark 8-pixel bands repeat every 32 pixels on both axes, and their crossings are
                // blended twice so they come out darker. A one-pixel yellow line sits at offset 20
                // of each period.
                const bool bx = (x % 32) < 8, by = (y % 32) < 8;
                if (bx) c.Blend(x, y, 0xFF1C2340, 0.45f);
                if (by) c.Blend(x, y, 0xFF1C2340, 0.45f);
                if ((x % 32) == 20 || (y % 32) == 20) c.Blend(x, y, 0xFFF2D27A, 0.8f);
            }
    } else {
        // An accent stripe covers rows S-16 to S-10, and 2-pixel darker lines repeat every 16
        // columns.
        c.Rect(0, S - 16, S, S - 10, look.bottomAccent);
        for (int x = 0; x < S; x += 16) c.Rect((float)x, 0, x + 2.0f, (float)S, AssetShade(look.bottom, 0.8f));
    }
    return c.Image();
}

AssetImage LegsTexture(int character) {
    const AssetLook& look = AssetLookOf(character);
    const int S = 64;
    AssetCanvas c(S, S, look.legs);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            // For character 2, every other band of 8 rows is blended almost to white, giving
            // stripes.
            if (character == 0) c.Blend(x, y, 0xFFFFFFFF, 0.05f * (0.5f + 0.5f * std::sin(x * 0.2f)));
            else if (character == 1) c.Blend(x, y, 0xFF000000, 0.06f * (0.5f + 0.5f * std::sin(x * 1.6f)));
            else if ((y / 8) % 2) c.Blend(x, y, 0xFFFFFFFF, 0.9f);
        }
    return c.Image();
}

// A 256 × 8 strip of hard steps: three tones for skin (breaks at columns 80 and 140) or two for
// cloth (break at 110). It is the same for every character.
AssetImage Ramp(bool skin) {
    AssetCanvas c(256, 8, 0xFFFFFFFF);
    for (int x = 0; x < 256; ++x) {
        uint32_t col;
        if (skin) col = x < 80 ? 0xFFD9B3B8 : x < 140 ? 0xFFF0DADA : 0xFFFFFFFF;
        else col = x < 110 ? 0xFFB4B4D2 : 0xFFFFFFFF;
        // Full coverage of an opaque colour replaces the white background exactly.
        for (int y = 0; y < 8; ++y) c.Blend(x, y, col, 1);
    }
    return c.Image();
}

}  // namespace

// Paths are relative to the character's folder; each texture is encoded as PNG here.
std::vector<AssetFile> AssetCharacterTextures(int character) {
    return {{"face.png", AssetEncodePng(FaceTexture(character))}, {"hair.png", AssetEncodePng(HairTexture(character))},
            {"cloth.png", AssetEncodePng(ClothTexture(character))}, {"skirt.png", AssetEncodePng(SkirtTexture(character))},
            {"legs.png", AssetEncodePng(LegsTexture(character))},   {"toon.png", AssetEncodePng(Ramp(true))},
            {"toon_cloth.png", AssetEncodePng(Ramp(false))}};
}

AssetImage AssetPhoneScreen(int prop) {
    // Prop 0 gets a teal-to-blue gradient, and every other prop pink-to-purple.
    const uint32_t top = prop == 0 ? 0xFF48CEB4 : 0xFFF08AAE, bottom = prop == 0 ? 0xFF2E6F9C : 0xFF8A5CC0;
    AssetCanvas c(64, 128, 0xFF101018);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 64; ++x) c.Blend(x, y, AssetMixColour(top, bottom, y / 127.0f), 1);
    c.Rect(4, 6, 60, 16, 0x66FFFFFF, 3);
    // Four bubbles at y 24, 48, 72 and 96 alternate sides: odd ones sit right and are white, even
    // ones sit left and are yellow. Each carries two translucent text bars.
    for (int i = 0; i < 4; ++i) {
        const bool mine = i % 2;
        const float y = 24.0f + i * 24;
        c.Rect(mine ? 22.0f : 6.0f, y, mine ? 58.0f : 42.0f, y + 16, mine ? 0xFFFFFFFF : 0xFFFFF2A8, 6);
        c.Rect(mine ? 27.0f : 11.0f, y + 5, mine ? 52.0f : 36.0f, y + 7, 0x66000000);
        c.Rect(mine ? 27.0f : 11.0f, y + 10, mine ? 44.0f : 30.0f, y + 12, 0x66000000);
    }
    return c.Image();
}

AssetImage AssetBookCover() {
    AssetCanvas c(128, 128, 0xFF7A2233);
    // The gold frame is a gold rounded box with the cover colour drawn again 3 pixels inside it.
    c.Rect(10, 10, 118, 118, 0xFFD8B25A, 4);
    c.Rect(13, 13, 115, 115, 0xFF7A2233, 3);
    c.Ellipse(64, 52, 18, 18, 0xFFD8B25A);
    // A cover-coloured circle offset over the gold one leaves a crescent.
    c.Ellipse(72, 46, 15, 15, 0xFF7A2233);
    c.Rect(30, 84, 98, 88, 0xFFD8B25A, 2);
    c.Rect(40, 94, 88, 97, 0xFFD8B25A, 1.5f);
    return c.Image();
}

AssetImage AssetBookPages() {
    AssetCanvas c(128, 128, 0xFFFBF6E8);
    for (int i = 0; i < 13; ++i) {
        const float y = 14.0f + i * 8;
        // Line lengths vary by (i × 37 mod 5) × 9; for example, i = 1 gives 37 mod 5 = 2, so the
        // line ends at 114 - 18 = 96.
        const float end = 114.0f - (i * 37 % 5) * 9;
        c.Rect(12, y, end, y + 2, 0x88707080);
    }
    return c.Image();
}
