// The kit's default font and the string texture cache (see kit_font.h). GDI draws each string
// white on black into a 32-bit DIB section; the lit pixels become the text colour and their
// outline the edge colour in texture pixels, which become a texture of the active back-end. The
// cache keeps the textures of the strings drawn last, so a string drawn every frame is rendered
// once.
#include "platform/win32/kit_font.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/kit_log.h"
#include "platform/core/kit_memory.h"
#include "platform/win32/kit_draw2d.h"
#include "platform/win32/kit_graph.h"

// ---- state ----------------------------------------------------------------------------------

namespace {

// 16-pixel em: full-width glyphs of a Gothic face are then 16 pixels wide.
const int kFontHeight = 16;
// Glyph bitmaps are capped at this side, so text wider or taller than 4096 pixels is cut off.
const int kMaxTextSide = 4096;
// When a new string arrives with the cache full, the least recently used entry is released and its
// slot reused.
const size_t kCacheEntries = 128;

// One memory DC holds the font and the DIB section. The previous objects are kept so they can be
// selected back before deletion. width and height are the bitmap's size, which may exceed the
// current text.
struct Gdi {
    HDC dc;
    HFONT font;
    HGDIOBJ previousFont;
    HBITMAP bitmap;
    HGDIOBJ previousBitmap;
    uint32_t* bits;  // top-down 0x00RRGGBB
    int width, height;
    int lineHeight;
    wchar_t face[LF_FACESIZE];
};

// The key is text plus both colours plus withEdge, so the same text in another colour is a
// separate entry. width and height include the outline border.
struct CachedText {
    std::u16string text;
    KitColor color, edgeColor;
    int withEdge;
    int width, height;
    KitDeviceTexture texture;
    uint64_t lastUse;
};

Gdi g_gdi = {};
std::vector<CachedText> g_cache;
// Grows on every hit and creation, so the smallest lastUse marks the least recently used entry.
uint64_t g_useCounter = 0;

// ---- the font -----------------------------------------------------------------------------------

int CALLBACK note_face(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<int*>(found) = 1;
    // Returning 0 stops the enumeration at the first match.
    return 0;
}

bool face_exists(HDC dc, const wchar_t* face) {
    LOGFONTW query = {};
    // The query asks only for Shift_JIS faces; a face without that character set counts as
    // missing.
    query.lfCharSet = SHIFTJIS_CHARSET;
    // The zeroed query and the LF_FACESIZE - 1 limit keep the name terminated.
    wcsncpy(query.lfFaceName, face, LF_FACESIZE - 1);
    int found = 0;
    EnumFontFamiliesExW(dc, &query, note_face, reinterpret_cast<LPARAM>(&found), 0);
    return found != 0;
}

// The first Japanese Gothic face the system has; without any, GDI's choice for the character set.
void choose_face(HDC dc, wchar_t* face) {
    // Tried in this order; the first present face wins.
    static const wchar_t* const kFaces[] = {L"MS Gothic", L"\xff2d\xff33 \x30b4\x30b7\x30c3\x30af", L"IPAGothic",
                                            L"IPA\x30b4\x30b7\x30c3\x30af", L"Noto Sans Mono CJK JP",
                                            L"Noto Sans CJK JP"};
    // Left empty when no candidate exists, so CreateFontW picks by character set and pitch.
    face[0] = 0;
    for (const wchar_t* candidate : kFaces) {
        if (face_exists(dc, candidate)) {
            wcsncpy(face, candidate, LF_FACESIZE - 1);
            face[LF_FACESIZE - 1] = 0;
            return;
        }
    }
}

int ensure_font() {
    // The font marks setup as done; a failed setup leaves it null, so the next call tries again.
    if (g_gdi.font) return 0;
    g_gdi.dc = CreateCompatibleDC(nullptr);
    if (!g_gdi.dc) return -1;
    choose_face(g_gdi.dc, g_gdi.face);
    // A negative height asks for a 16-pixel character height rather than a 16-pixel cell.
    g_gdi.font = CreateFontW(-kFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN,
                             g_gdi.face);
    if (!g_gdi.font) {
        kit_log_printf("The kit's font cannot be made");
        // The DC is deleted so the next attempt starts from scratch.
        DeleteDC(g_gdi.dc);
        g_gdi.dc = nullptr;
        return -1;
    }
    g_gdi.previousFont = SelectObject(g_gdi.dc, g_gdi.font);
    // Replaces the requested name with the face GDI actually used, which kit_font_face_name
    // reports.
    GetTextFaceW(g_gdi.dc, LF_FACESIZE, g_gdi.face);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(g_gdi.dc, &metrics);
    // Lines are spaced by tmHeight, or by 16 if the metrics give nothing.
    g_gdi.lineHeight = metrics.tmHeight > 0 ? (int)metrics.tmHeight : kFontHeight;
    return 0;
}

// The DIB section GDI draws into, at least width x height.
int ensure_bitmap(int width, int height) {
    // The bitmap only grows; it is reused whenever it is large enough in both directions.
    if (g_gdi.bitmap && g_gdi.width >= width && g_gdi.height >= height) return 0;
    if (g_gdi.bitmap) {
        SelectObject(g_gdi.dc, g_gdi.previousBitmap);
        DeleteObject(g_gdi.bitmap);
        g_gdi.bitmap = nullptr;
    }
    // Each side is the larger of the request and the current size, e.g. 300x16 asked for 100x48
    // becomes 300x48.
    const int w = width > g_gdi.width ? width : g_gdi.width;
    const int h = height > g_gdi.height ? height : g_gdi.height;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down, so row gy starts at bits + gy * width.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    g_gdi.bitmap = CreateDIBSection(g_gdi.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!g_gdi.bitmap || !bits) {
        // Sizes are zeroed so the next call creates the bitmap again.
        g_gdi.bitmap = nullptr;
        g_gdi.width = g_gdi.height = 0;
        return -1;
    }
    g_gdi.previousBitmap = SelectObject(g_gdi.dc, g_gdi.bitmap);
    g_gdi.bits = static_cast<uint32_t*>(bits);
    g_gdi.width = w;
    g_gdi.height = h;
    return 0;
}

std::vector<std::wstring> split_lines(const KitWChar* text) {
    // Starts with one empty line, so "a\n" gives "a" and "". '\r' is dropped, so CRLF acts like
    // LF.
    std::vector<std::wstring> lines(1);
    for (const KitWChar* p = text; *p; p++) {
        if (*p == u'\n') {
            lines.emplace_back();
        } else if (*p != u'\r') {
            lines.back().push_back((wchar_t)*p);
        }
    }
    return lines;
}

// ---- the cache ----------------------------------------------------------------------------------

void release_entry(CachedText& entry) {
    kit_graph_device_release(&entry.texture);
}

// The cache entry of a string, made when missing; null when nothing could be made (with `blank`
// set when the text has nothing to draw).
CachedText* find_or_make(const KitWChar* text, KitColor color, KitColor edgeColor, int withEdge, bool* blank) {
    *blank = false;
    // Linear search; a hit refreshes lastUse.
    for (CachedText& entry : g_cache) {
        if (entry.color == color && entry.edgeColor == edgeColor && entry.withEdge == withEdge &&
            entry.text == text) {
            entry.lastUse = ++g_useCounter;
            return &entry;
        }
    }
    KitTexturePixels pixels;
    const int rendered = kit_font_render_text(text, color, edgeColor, withEdge, &pixels);
    *blank = rendered == 1;
    if (rendered != 0) return nullptr;
    CachedText made = {text, color, edgeColor, withEdge, pixels.width, pixels.height, {}, ++g_useCounter};
    const int result = kit_graph_device_create(&pixels, &made.texture);
    // The pixel buffer is freed whether or not the texture was made.
    kit_release_texture_pixels(&pixels);
    if (result != 0) return nullptr;
    if (g_cache.size() >= kCacheEntries) {
        size_t oldest = 0;
        for (size_t i = 1; i < g_cache.size(); i++) {
            if (g_cache[i].lastUse < g_cache[oldest].lastUse) oldest = i;
        }
        release_entry(g_cache[oldest]);
        g_cache[oldest] = made;
        return &g_cache[oldest];
    }
    g_cache.push_back(made);
    return &g_cache.back();
}

}  // namespace

// ---- public functions ---------------------------------------------------------------------------

int kit_font_render_text(const KitWChar* text, KitColor color, KitColor edgeColor, int withEdge,
                         KitTexturePixels* out) {
    *out = KitTexturePixels{};
    // Null or empty text counts as blank, with *out zeroed.
    if (!text || !text[0]) return 1;
    if (ensure_font() != 0) return -1;
    const std::vector<std::wstring> lines = split_lines(text);
    int width = 0;
    for (const std::wstring& line : lines) {
        SIZE size = {};
        // Empty lines and lines GDI cannot measure add no width.
        if (line.empty() || !GetTextExtentPoint32W(g_gdi.dc, line.c_str(), (int)line.size(), &size)) continue;
        if (size.cx > width) width = size.cx;
    }
    // Empty lines still take height: "a\n\nb" is 3 line heights tall.
    const int height = (int)lines.size() * g_gdi.lineHeight;
    // Text of only line breaks, such as "\n\n", is blank.
    if (width <= 0) return 1;
    const int glyphW = width < kMaxTextSide ? width : kMaxTextSide;
    const int glyphH = height < kMaxTextSide ? height : kMaxTextSide;
    if (ensure_bitmap(glyphW, glyphH) != 0) return -1;

    // Zeroes the whole bitmap so no pixels from an earlier, larger string remain.
    memset(g_gdi.bits, 0, (size_t)g_gdi.width * (size_t)g_gdi.height * 4);
    SetBkMode(g_gdi.dc, TRANSPARENT);
    // White text on the zeroed black bits, so the low (blue) byte alone tells whether a pixel is
    // lit.
    SetTextColor(g_gdi.dc, RGB(255, 255, 255));
    SetTextAlign(g_gdi.dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    for (size_t i = 0; i < lines.size(); i++) {
        if (!lines[i].empty()) TextOutW(g_gdi.dc, 0, (int)i * g_gdi.lineHeight, lines[i].c_str(), (int)lines[i].size());
    }
    // GDI must finish drawing before the bits are read directly.
    GdiFlush();

    const int edge = withEdge ? 1 : 0;
    // The outline adds one pixel on each side: a 40x16 glyph area becomes a 42x18 texture.
    const int w = glyphW + 2 * edge, h = glyphH + 2 * edge;
    out->data = static_cast<unsigned char*>(KIT_ALLOC((size_t)w * (size_t)h * 4));
    if (!out->data) return -1;
    out->format = KIT_TEXTURE_BGRA8;
    out->width = w;
    out->height = h;
    out->levels = 1;
    // One level with rows packed at w * 4 bytes.
    out->levelPitch[0] = w * 4;
    out->size = (size_t)w * (size_t)h * 4;
    uint32_t* texels = reinterpret_cast<uint32_t*>(out->data);
    // Zeroed texels have alpha 0, so with alpha blending the target shows through around the
    // glyphs.
    memset(texels, 0, out->size);
    auto lit = [&](int gx, int gy) {
        if (gx < 0 || gy < 0 || gx >= glyphW || gy >= glyphH) return false;
        // Without anti-aliasing a pixel is either lit or not; the threshold only guards against a
        // system that smooths anyway.
        return (g_gdi.bits[(size_t)gy * g_gdi.width + gx] & 0xff) >= 0x80;
    };
    // Both colours are forced opaque.
    const uint32_t textTexel = 0xff000000u | (color & 0xffffffu);
    const uint32_t edgeTexel = 0xff000000u | (edgeColor & 0xffffffu);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            // With an outline, texel (x, y) shows glyph pixel (x - 1, y - 1).
            const int gx = x - edge, gy = y - edge;
            if (lit(gx, gy)) {
                texels[(size_t)y * w + x] = textTexel;
            } else if (edge) {
                bool nextToGlyph = false;
                for (int dy = -1; dy <= 1 && !nextToGlyph; dy++)
                    for (int dx = -1; dx <= 1 && !nextToGlyph; dx++) nextToGlyph = lit(gx + dx, gy + dy);
                if (nextToGlyph) texels[(size_t)y * w + x] = edgeTexel;
            }
        }
    }
    return 0;
}

int kit_font_line_height(void) {
    // Falls back to 16 when the font cannot be made.
    return ensure_font() == 0 ? g_gdi.lineHeight : kFontHeight;
}

const wchar_t* kit_font_face_name(void) {
    return ensure_font() == 0 ? g_gdi.face : L"";
}

int kit_font_draw_text(int x, int y, const KitWChar* text, KitColor color, KitColor edgeColor, int withEdge) {
    if (!text) return -1;
    // Checked before the cache, so no texture is made without a device or off the main thread.
    if (!kit_draw2d_ready()) return -1;
    bool blank = false;
    CachedText* entry = find_or_make(text, color, edgeColor, withEdge, &blank);
    // Blank text succeeds with nothing drawn.
    if (!entry) return blank ? 0 : -1;
    if (kit_draw2d_begin(&entry->texture, KIT_2D_BLEND_ALPHA) != 0) return -1;
    // Shifted one pixel up and left, so the glyphs land at (x, y) and the outline sits around
    // them.
    const float left = (float)(x - (withEdge ? 1 : 0)), top = (float)(y - (withEdge ? 1 : 0));
    // The quad is the texture's own size, so each texel covers exactly one pixel.
    kit_draw2d_quad(left, top, left + entry->width, top + entry->height, 0.0f, 0.0f, 1.0f, 1.0f, 0xffffffffu);
    return 0;
}

void kit_font_release(int everything) {
    for (CachedText& entry : g_cache) release_entry(entry);
    g_cache.clear();
    // With `everything` 0 only the cached textures go; the GDI font, DC and bitmap stay.
    if (!everything) return;
    if (g_gdi.dc) {
        // The original objects are selected back before the DC, bitmap and font are deleted.
        if (g_gdi.bitmap) SelectObject(g_gdi.dc, g_gdi.previousBitmap);
        if (g_gdi.font) SelectObject(g_gdi.dc, g_gdi.previousFont);
        DeleteDC(g_gdi.dc);
    }
    if (g_gdi.bitmap) DeleteObject(g_gdi.bitmap);
    if (g_gdi.font) DeleteObject(g_gdi.font);
    // Reset so that ensure_font builds everything again on the next use.
    g_gdi = Gdi{};
}
