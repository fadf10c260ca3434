// The loading screen's pictures: the title panel and the three little walking, done and surprised
// icons.
#include <cmath>

#include "tools/assets/AssetImages.h"

namespace {

// Used for the title's inner stroke, the five-pointed glints of the happy icon, the background
// band and the thin bar under the title.
const uint32_t kAccent = 0xFF48CEB4;  // (72, 206, 180), the bar's colour
// Dark stroke of the title, drawn wider than the accent stroke so it shows as an outline around
// it.
const uint32_t kInk = 0xFF2B3A4A;

// Strokes of the title's letters in an em box (x right, y down, x-height from 0.4 to 1.0).
std::vector<std::vector<float>> Glyph(char ch) {
    // Samples 25 points (i = 0..24) from angle a0 to a1; with y pointing down, angles past 0 run
    // clockwise on screen. For a full circle (0 to 2π) the last point repeats the first, which
    // closes the loop.
    auto arc = [](float cx, float cy, float r, float a0, float a1) {
        std::vector<float> p;
        for (int i = 0; i <= 24; ++i) {
            const float a = a0 + (a1 - a0) * i / 24;
            p.push_back(cx + r * std::cos(a));
            p.push_back(cy + r * std::sin(a));
        }
        return p;
    };
    // Any character not listed falls through to the 'n' strokes.
    switch (ch) {
        case 'T': return {{0, 0.02f, 0.72f, 0.02f}, {0.36f, 0.02f, 0.36f, 1}};
        // Centre y 0.7 and radius 0.3 make the ring span exactly the x-height, y 0.4 to 1.0.
        case 'o': return {arc(0.3f, 0.7f, 0.3f, 0, 2 * kPi)};
        case 'v': return {{0, 0.4f, 0.29f, 1, 0.58f, 0.4f}};
        case 'a': return {arc(0.28f, 0.7f, 0.28f, 0, 2 * kPi), {0.56f, 0.42f, 0.56f, 1}};
        case 'l': return {{0.08f, 0, 0.08f, 1}};
        // A single stroke runs down the left stem to y 0.72, then along the arc from angle π to 0,
        // which passes through the bottom at y 1.0. The right stem is a separate stroke.
        case 'u': {
            std::vector<float> s = {0, 0.4f, 0, 0.72f};
            const std::vector<float> a = arc(0.28f, 0.72f, 0.28f, kPi, 0);
            s.insert(s.end(), a.begin(), a.end());
            return {s, {0.56f, 0.4f, 0.56f, 1}};
        }
        default: {  // 'n'
            // This stroke rises from the baseline, arches from π to 2π over the top at y 0.4, then
            // drops back to the baseline. The full left stem is drawn as its own stroke.
            std::vector<float> s = {0, 1, 0, 0.68f};
            const std::vector<float> a = arc(0.28f, 0.68f, 0.28f, kPi, 2 * kPi);
            s.insert(s.end(), a.begin(), a.end());
            s.insert(s.end(), {0.56f, 1});
            return {{0, 0.4f, 0, 1}, s};
        }
    }
}

// Pen step after each letter, in em units. 'a', 'u' and 'n' take the default 0.74.
float Advance(char ch) {
    switch (ch) {
        case 'T': return 0.78f;
        case 'l': return 0.32f;
        case 'o': return 0.74f;
        case 'v': return 0.72f;
        default: return 0.74f;
    }
}

// Scales each stroke by em and offsets it to (x, baselineTop), the top of the em box, since glyph
// y grows downward. Each stroke is drawn as a polyline of radius `stroke`, then the pen moves
// right by the letter's advance.
void DrawWord(AssetCanvas& c, const char* text, float x, float baselineTop, float em, float stroke, uint32_t colour) {
    for (const char* p = text; *p; ++p) {
        for (const auto& s : Glyph(*p)) {
            std::vector<float> pts;
            for (size_t i = 0; i < s.size(); i += 2) {
                pts.push_back(x + s[i] * em);
                pts.push_back(baselineTop + s[i + 1] * em);
            }
            c.Polyline(pts, stroke, colour);
        }
        x += Advance(*p) * em;
    }
}

// Sums the advances, then removes 0.16 em of trailing space. For "Tovaluna" that is 5.52 − 0.16 =
// 5.36 em, which is about 300.2 px at em 56.
float WordWidth(const char* text, float em) {
    float w = 0;
    for (const char* p = text; *p; ++p) w += Advance(*p) * em;
    return w - 0.16f * em;
}

// A small chibi character (character 0's colours) in one of three moods.
AssetImage Chibi(int mood) {
    // The background has zero alpha, so only the drawn shapes are opaque.
    AssetCanvas c(128, 128, 0x00FFFFFF);
    const uint32_t outline = 0xFF3A2A30, skin = 0xFFF6DCCB, hair = 0xFF8A4B2E, coat = 0xFF2E8C8A, legs = 0xFF3A3346,
                   shoe = 0xFFB8453A;
    // Canvas y points down, so −6 lifts the whole figure 6 px, but only for mood 2.
    const float hop = mood == 2 ? -6.0f : 0.0f;
    struct Limb {
        float x0, y0, x1, y1, r;
        uint32_t col;
    };
    // Each row holds four limbs in the order left leg, right leg, left arm, right arm: two segment
    // endpoints, a radius and a colour.
    const Limb poses[3][4] = {
        // walking
        {{56, 96, 48, 114, 5, legs}, {70, 96, 80, 112, 5, legs}, {52, 80, 40, 94, 4.5f, coat}, {76, 80, 86, 92, 4.5f, coat}},
        // done: arms up
        {{56, 96, 54, 116, 5, legs}, {70, 96, 72, 116, 5, legs}, {52, 78, 36, 60, 4.5f, coat}, {76, 78, 92, 60, 4.5f, coat}},
        // surprised: arms out
        {{56, 96, 52, 116, 5, legs}, {70, 96, 74, 116, 5, legs}, {52, 80, 36, 86, 4.5f, coat}, {76, 80, 92, 86, 4.5f, coat}},
    };
    // Mood 1 takes the walking row and mood 2 the arms-up row. Any other value, including 3, takes
    // the arms-out row.
    const Limb(&limbs)[4] = poses[mood == 1 ? 0 : mood == 2 ? 1 : 2];
    // Pass 0 draws every shape grown by 2.5 px in the outline colour, and pass 1 repaints the same
    // shapes in their own colours, leaving a 2.5 px rim. Within a pass, later shapes cover earlier
    // ones: limbs, then shoes, torso and head.
    for (int pass = 0; pass < 2; ++pass) {
        const float g = pass == 0 ? 2.5f : 0;
        for (const Limb& l : limbs)
            c.Capsule(l.x0, l.y0 + hop, l.x1, l.y1 + hop, l.r + g, pass == 0 ? outline : l.col);
        for (const Limb& l : limbs)
            if (l.col == legs) c.Ellipse(l.x1 + (l.x1 < 64 ? -2.0f : 2.0f), l.y1 + 3 + hop, 6 + g, 4 + g, pass == 0 ? outline : shoe);
        c.Rect(48 - g, 72 - g + hop, 80 + g, 100 + g + hop, pass == 0 ? outline : coat, 8 + g);
        c.Ellipse(64, 46 + hop, 30 + g, 28 + g, pass == 0 ? outline : hair);
        // The face and fringe are drawn only in pass 1, inside the head's outline, so they get no
        // rim of their own.
        if (pass == 1) {
            c.Ellipse(64, 52 + hop, 24, 20, skin);
            c.Rect(40, 28 + hop, 88, 40 + hop, hair, 6);
        }
    }
    // The eyes follow the hop so they stay on the face.
    const float ey = 53 + hop;
    if (mood == 2) {  // happy closed eyes
        c.Polyline({49, ey + 2, 54, ey - 3, 59, ey + 2}, 1.6f, outline);
        c.Polyline({69, ey + 2, 74, ey - 3, 79, ey + 2}, 1.6f, outline);
        c.Polyline({58, 62 + hop, 64, 67 + hop, 70, 62 + hop}, 1.5f, 0xFF8A2A3A);
        // These two accent strokes cross at (104, 30). They are not shifted by the hop.
        c.Polyline({104, 24, 104, 36}, 1.5f, kAccent);
        c.Polyline({98, 30, 110, 30}, 1.5f, kAccent);
    } else if (mood == 3) {  // surprised: round eyes, open mouth, a mark
        c.Ellipse(54, ey, 5, 6, outline);
        c.Ellipse(74, ey, 5, 6, outline);
        c.Ellipse(53, ey - 2, 1.6f, 1.6f, 0xFFFFFFFF);
        c.Ellipse(73, ey - 2, 1.6f, 1.6f, 0xFFFFFFFF);
        c.Ellipse(64, 65 + hop, 3.5f, 4.5f, 0xFF8A2A3A);
        // A red bar above a dot, at fixed positions.
        c.Capsule(104, 12, 102, 30, 3, 0xFFE0504A);
        c.Ellipse(101, 38, 3, 3, 0xFFE0504A);
    } else {
        c.Ellipse(54, ey, 3.5f, 5, outline);
        c.Ellipse(74, ey, 3.5f, 5, outline);
        c.Ellipse(53, ey - 2, 1.3f, 1.3f, 0xFFFFFFFF);
        c.Ellipse(73, ey - 2, 1.3f, 1.3f, 0xFFFFFFFF);
        c.Polyline({60, 63, 64, 65, 68, 63}, 1.3f, 0xFF8A2A3A);
    }
    // The cheeks are translucent (alpha 0x60) and are left out for mood 3.
    if (mood != 3) {
        c.Ellipse(47, 60 + hop, 4, 2, 0x60FF7F8F);
        c.Ellipse(81, 60 + hop, 4, 2, 0x60FF7F8F);
    }
    return c.Image();
}

}  // namespace

AssetImage AssetMakeTitleImage() {
    AssetCanvas c(420, 250, 0xFFFFFFFF);
    // A soft band of the accent colour behind the title, and a crescent moon.
    for (int y = 0; y < 250; ++y)
        for (int x = 0; x < 420; ++x) {
            // t falls linearly from 1 at y = 110 to 0 at 90 px away. Squared and scaled by 0.10,
            // this gives coverage 0.10 at the centre and 0.025 at y = 65.
            const float t = Clamp01(1 - std::fabs(y - 110.0f) / 90.0f);
            c.Blend(x, y, kAccent, 0.10f * t * t);
        }
    // A gold disk, then a white disk 13 px right and 10 px up that paints over most of it, leaving
    // a crescent.
    c.Ellipse(46, 98, 28, 28, 0xFFF2C25C);
    c.Ellipse(59, 88, 24, 24, 0xFFFFFFFF);
    // Five small gold crosses 62 px apart starting at x = 120, with y alternating between 34 and
    // 50.
    for (int i = 0; i < 5; ++i) {
        const float x = 120.0f + i * 62, y = 34.0f + (i % 2) * 16;
        c.Capsule(x - 5, y, x + 5, y, 1.2f, 0xFFF2C25C);
        c.Capsule(x, y - 5, x, y + 5, 1.2f, 0xFFF2C25C);
    }
    const float em = 56;
    const float width = WordWidth("Tovaluna", em);
    // Centres the word, then shifts it 24 px right. For "Tovaluna" this gives x ≈ (420 − 300.2) /
    // 2 + 24 ≈ 83.9.
    const float x = (420 - width) / 2 + 24;
    // Three layers: a translucent black copy offset by 3 px, the ink at radius 6.5, then the
    // accent at radius 3.8 on top. The ink shows as a rim about 2.7 px wide.
    DrawWord(c, "Tovaluna", x + 3, 72 + 3, em, 6.5f, 0x33000000);
    DrawWord(c, "Tovaluna", x, 72, em, 6.5f, kInk);
    DrawWord(c, "Tovaluna", x, 72, em, 3.8f, kAccent);
    // Three dots in the characters' colours under the title.
    const uint32_t dots[3] = {0xFF2E8C8A, 0xFFB23A48, 0xFFF08AAE};
    // The dots sit at x 186, 210 and 234, so the middle one is on the canvas centre, x = 210.
    for (int i = 0; i < 3; ++i) c.Ellipse(186.0f + i * 24, 176, 7, 7, dots[i]);
    // A bar 2 px high and 200 px wide, centred, in the accent colour at alpha 0x55.
    c.Rect(110, 206, 310, 208, 0x5548CEB4);
    return c.Image();
}

// `which` goes straight through as Chibi's mood. The media writer passes 1 to 3.
AssetImage AssetMakeLoadingIcon(int which) { return Chibi(which); }
