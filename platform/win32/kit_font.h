// The kit's default font: a Japanese-capable Gothic face with full-width glyphs 16 pixels wide,
// drawn by GDI without anti-aliasing (a smoothed edge over the transparent colour would leave a
// visible fringe), and the textures of the strings drawn with it, cached by text and colours.
// Main thread only. The drawing operations are in kit_draw.h.
#pragma once

#include "platform/core/kit_graph.h"
#include "platform/core/kit_types.h"

// Renders UTF-16 text (lines split at '\n') into texture pixels: `color` where the glyphs are and,
// with `withEdge`, a 1-pixel outline of `edgeColor` around them (the 8 neighbours of every glyph
// pixel that are not glyph pixels themselves); everything else is transparent. The first line's
// top-left corner lies at (edge, edge) in the pixels, edge being 1 with an outline and 0 without.
// 0, -1 when GDI fails, 1 for empty text (nothing made).
int kit_font_render_text(const KitWChar* text, KitColor color, KitColor edgeColor, int withEdge,
                         KitTexturePixels* out);
// The font's line height in pixels (also the step between lines).
int kit_font_line_height(void);
// The face the kit uses (for the log and the tests).
const wchar_t* kit_font_face_name(void);
// Draws UTF-16 text at (x, y) (its top-left corner) through the string texture cache. 0 or -1.
int kit_font_draw_text(int x, int y, const KitWChar* text, KitColor color, KitColor edgeColor, int withEdge);
// Releases the cached string textures (they are made again on use) and, with `everything`, the
// GDI objects too.
void kit_font_release(int everything);
