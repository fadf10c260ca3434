// The kit's 2D drawing (see kit_draw.h and kit_draw2d.h): the batch of pending triangles, the
// shapes, graphs and text that fill it, and its flush through the active back-end. Every shape is
// made of axis-aligned rectangles (a circle is one or two spans per row), so the pixels a shape
// covers follow from integer arithmetic alone and match on both back-ends.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/kit_async.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_text.h"
#include "platform/d3d11/kit_d3d11_draw2d.h"
#include "platform/d3d9/kit_d3d9_draw2d.h"
#include "platform/win32/kit_draw.h"
#include "platform/win32/kit_draw2d.h"
#include "platform/win32/kit_font.h"
#include "platform/win32/kit_graphics.h"
#include "platform/win32/kit_window.h"

// ---- the batch ------------------------------------------------------------------------------------

namespace {

// A flush draws at most this many vertices at once; a multiple of 6, so quads never split.
const size_t kBatchVertices = 6144;

// The pending triangles all share one texture and one blend, so a change of either has to draw
// them first. `flushing` is set while the back-end draws, so a flush reached again from inside
// that draw returns at once.
struct Batch {
    std::vector<Kit2DVertex> vertices;
    KitDeviceTexture texture;
    int blend;
    int flushing;
};

// Zero-initialised: no vertices, an all-null texture (plain colour), blend 0
// (KIT_2D_BLEND_OPAQUE), not flushing.
Batch g_batch = {};

// Two textures are the same only when all three back-end handles match.
bool same_texture(const KitDeviceTexture& a, const KitDeviceTexture& b) {
    return a.d3d11View == b.d3d11View && a.d3d11Texture == b.d3d11Texture && a.d3d9Texture == b.d3d9Texture;
}

// Drops the caller's top byte and forces alpha to 0xff, e.g. 0x12345678 becomes 0xff345678.
uint32_t opaque(KitColor color) {
    return 0xff000000u | (color & 0x00ffffffu);
}

// Largest w with w * w <= n (n >= 0).
int floor_sqrt(long long n) {
    // The double square root can be off by one for large n; the two loops correct it. Example: n =
    // 24 gives 4.89, so 4, and 16 <= 24 < 25 keeps 4.
    long long w = (long long)std::sqrt((double)n);
    while (w * w > n) w--;
    while ((w + 1) * (w + 1) <= n) w++;
    return (int)w;
}

int draw_graph(float x1, float y1, float x2, float y2, HandleValue graph, int transparent) {
    GraphRecord* record = kit_get_graph_record(graph, 0);
    if (!record) return -1;
    if (kit_draw2d_begin(&record->device, transparent ? KIT_2D_BLEND_ALPHA : KIT_2D_BLEND_OPAQUE) != 0) return -1;
    // Texture coordinates 0..1 map the whole graph onto the rectangle, with a white vertex colour.
    kit_draw2d_quad(x1, y1, x2, y2, 0.0f, 0.0f, 1.0f, 1.0f, 0xffffffffu);
    return 0;
}

int draw_narrow_text(int x, int y, const char* text, KitColor color, KitColor edgeColor, int withEdge) {
    if (!text) return -1;
    // A Shift_JIS character is one or two bytes and becomes one UTF-16 unit, so strlen + 1 units
    // hold the result and its terminator. The size is passed in bytes.
    std::vector<KitWChar> wide(strlen(text) + 1);
    if (kit_convert_string_char_code(text, KIT_CHARCODE_SHIFTJIS, wide.data(), (int)(wide.size() * sizeof(KitWChar)),
                                     KIT_CHARCODE_UTF16LE) < 0) {
        return -1;
    }
    return kit_font_draw_text(x, y, wide.data(), color, edgeColor, withEdge);
}

}  // namespace

int kit_draw2d_ready(void) {
    return kit_is_started() && kit_is_main_thread() && kit_graphics_device_valid();
}

int kit_draw2d_begin(const KitDeviceTexture* texture, int blend) {
    if (!kit_draw2d_ready()) return -1;
    const KitModelSystemHooks* hooks = kit_model_system_hooks();
    // A pending model batch is drawn first, so models drawn earlier end up under this 2D drawing.
    if (hooks->flushPendingPack) hooks->flushPendingPack();
    // A null texture becomes all-null handles, which the batch treats as plain colour.
    const KitDeviceTexture wanted = texture ? *texture : KitDeviceTexture{};
    // An empty batch just takes the new state; a non-empty one is drawn first only when its
    // texture or blend differs.
    if (!g_batch.vertices.empty() && (!same_texture(wanted, g_batch.texture) || blend != g_batch.blend)) {
        kit_draw2d_flush();
    }
    g_batch.texture = wanted;
    g_batch.blend = blend;
    return 0;
}

void kit_draw2d_quad(float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2, uint32_t color) {
    // Flushes before the batch would pass kBatchVertices; since that is a multiple of 6, a quad
    // never straddles two flushes.
    if (g_batch.vertices.size() + 6 > kBatchVertices) kit_draw2d_flush();
    const Kit2DVertex a = {x1, y1, u1, v1, color}, b = {x2, y1, u2, v1, color};
    const Kit2DVertex c = {x1, y2, u1, v2, color}, d = {x2, y2, u2, v2, color};
    // Two triangles a-b-c and c-b-d share the b-c diagonal (a top-left, b top-right, c
    // bottom-left, d bottom-right).
    g_batch.vertices.insert(g_batch.vertices.end(), {a, b, c, c, b, d});
}

void kit_draw2d_flush(void) {
    // Off the main thread nothing is drawn and the vertices stay pending.
    if (g_batch.vertices.empty() || g_batch.flushing || !kit_is_main_thread()) return;
    g_batch.flushing = 1;
    const Kit2DVertex* v = g_batch.vertices.data();
    const int count = (int)g_batch.vertices.size();
    // Only the back-end of the active API draws; the batch is cleared either way.
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) kit_d3d11_draw_2d(v, count, &g_batch.texture, g_batch.blend);
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D9) kit_d3d9_draw_2d(v, count, &g_batch.texture, g_batch.blend);
    g_batch.vertices.clear();
    g_batch.flushing = 0;
}

void kit_draw2d_release_device_objects(void) {
    // Pending triangles are dropped undrawn. kit_font_release(0) drops the cached text textures
    // but keeps the GDI font.
    g_batch.vertices.clear();
    g_batch.texture = KitDeviceTexture{};
    kit_font_release(0);
    kit_d3d11_release_2d();
    kit_d3d9_release_2d();
}

// ---- public drawing operations ------------------------------------------------------------------------

KitColor kit_make_color(int r, int g, int b) {
    // Each channel is cut to its low 8 bits, so 256 becomes 0 and -1 becomes 255; (255, 128, 0)
    // gives 0xff8000.
    return ((KitColor)(r & 0xff) << 16) | ((KitColor)(g & 0xff) << 8) | (KitColor)(b & 0xff);
}

int kit_draw_rectangle(int x1, int y1, int x2, int y2, KitColor color, int filled) {
    if (kit_draw2d_begin(nullptr, KIT_2D_BLEND_OPAQUE) != 0) return -1;
    // Sorts the corners, e.g. (10, 5)-(3, 8) gives left 3, right 10, top 5, bottom 8.
    const float left = (float)(x1 < x2 ? x1 : x2), right = (float)(x1 < x2 ? x2 : x1);
    const float top = (float)(y1 < y2 ? y1 : y2), bottom = (float)(y1 < y2 ? y2 : y1);
    // An empty area draws nothing but still succeeds.
    if (left == right || top == bottom) return 0;
    const uint32_t c = opaque(color);
    // At 2 pixels or less across, the frame already covers every pixel, so one filled quad is
    // drawn.
    if (filled || right - left <= 2 || bottom - top <= 2) {
        kit_draw2d_quad(left, top, right, bottom, 0, 0, 0, 0, c);
        return 0;
    }
    // Top and bottom rows span the full width; the side columns fill only the rows between them,
    // so no pixel is drawn twice.
    kit_draw2d_quad(left, top, right, top + 1, 0, 0, 0, 0, c);
    kit_draw2d_quad(left, bottom - 1, right, bottom, 0, 0, 0, 0, c);
    kit_draw2d_quad(left, top + 1, left + 1, bottom - 1, 0, 0, 0, 0, c);
    kit_draw2d_quad(right - 1, top + 1, right, bottom - 1, 0, 0, 0, 0, c);
    return 0;
}

int kit_draw_circle(int x, int y, int radius, KitColor color, int filled, int thickness) {
    // A negative radius fails before kit_draw2d_begin, so no pending model batch is flushed.
    if (radius < 0) return -1;
    if (kit_draw2d_begin(nullptr, KIT_2D_BLEND_OPAQUE) != 0) return -1;
    const uint32_t c = opaque(color);
    const long long r2 = (long long)radius * radius;
    // An inner value of -1 means solid rows. A thickness below 1 counts as 1, and one above the
    // radius fills the circle. Radius 10, thickness 3 gives inner 7: the ring keeps pixels with
    // distance² > 49 and <= 100.
    const int inner = filled || thickness > radius ? -1 : radius - (thickness < 1 ? 1 : thickness);
    const long long i2 = (long long)inner * inner;
    for (int dy = -radius; dy <= radius; dy++) {
        const float top = (float)(y + dy), bottom = top + 1.0f;
        // The row's pixels run from x - outerHalf to x + outerHalf inclusive, hence the +1 on the
        // quad's right edge. Radius 0 gives the single pixel (x, y).
        const int outerHalf = floor_sqrt(r2 - (long long)dy * dy);
        // Rows above or below the inner circle have no hole and get one full span.
        if (inner < 0 || dy < -inner || dy > inner) {
            kit_draw2d_quad((float)(x - outerHalf), top, (float)(x + outerHalf + 1), bottom, 0, 0, 0, 0, c);
            continue;
        }
        // The ring's two spans on this row: outside the inner circle, inside the outer one.
        const int innerHalf = floor_sqrt(i2 - (long long)dy * dy);
        // Radius 10, inner 7, dy = 0: spans x-10..x-8 and x+8..x+10. Equal halves leave nothing on
        // this row.
        if (outerHalf == innerHalf) continue;
        kit_draw2d_quad((float)(x - outerHalf), top, (float)(x - innerHalf), bottom, 0, 0, 0, 0, c);
        kit_draw2d_quad((float)(x + innerHalf + 1), top, (float)(x + outerHalf + 1), bottom, 0, 0, 0, 0, c);
    }
    return 0;
}

int kit_draw_graph_at(int x, int y, HandleValue graph, int transparent) {
    GraphRecord* record = kit_get_graph_record(graph, 0);
    if (!record) return -1;
    // The graph's own width and height set the far corner.
    return draw_graph((float)x, (float)y, (float)(x + record->width), (float)(y + record->height), graph, transparent);
}

int kit_draw_graph_stretched(int x1, int y1, int x2, int y2, HandleValue graph, int transparent) {
    // The corners go through unsorted.
    return draw_graph((float)x1, (float)y1, (float)x2, (float)y2, graph, transparent);
}

int kit_draw_text(int x, int y, const char* text, KitColor color, KitColor edgeColor) {
    return draw_narrow_text(x, y, text, color, edgeColor, 1);
}

int kit_draw_text_formatted(int x, int y, KitColor color, const char* format, ...) {
    if (!format) return -1;
    va_list ap, copy;
    va_start(ap, format);
    va_copy(copy, ap);
    char small[512];
    // vsnprintf returns the full length the text needs, not counting the terminator, even when it
    // was cut.
    const int n = vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    std::string text;
    // Up to 511 characters fit the stack buffer. Longer text is formatted again into a string of n
    // + 1 with the copied list, because `ap` was used up.
    if (n >= 0 && (size_t)n < sizeof small) {
        text.assign(small, (size_t)n);
    } else if (n >= 0) {
        text.assign((size_t)n + 1, '\0');
        vsnprintf(&text[0], text.size(), format, copy);
        // Drops the terminator that vsnprintf wrote.
        text.resize((size_t)n);
    }
    va_end(copy);
    // A negative n (a formatting error) fails after both lists are ended.
    if (n < 0) return -1;
    return draw_narrow_text(x, y, text.c_str(), color, 0, 0);
}
