// Types that cross every boundary of the kit: handles, wide text, vectors, matrices, colours.
// Plain data only; no behaviour lives here.
#pragma once

#include <cstddef>
#include <cstdint>

// Wide text is UTF-16 on every platform (wchar_t is 32-bit on Linux), so portable code
// uses char16_t and the Windows layer casts to wchar_t at the API boundary.
typedef char16_t KitWChar;

// Bit 31 clear when valid; bits 26-30 type; bits 16-25 check value; bits 0-15 slot. -1 = none.
typedef int HandleValue;

struct KitVector {
    float x, y, z;
};

struct KitVectorD {
    double x, y, z;
};

// 4x4 row-vector matrices (p' = p x M), translation in the last row.
struct KitMatrix {
    float m[4][4];
};

struct KitMatrixD {
    double m[4][4];
};

// Packed colour made from r, g, b (0-255 each): 0x00RRGGBB.
typedef unsigned int KitColor;

// Character-code identifiers used by kit_convert_string_char_code.
enum {
    KIT_CHARCODE_SHIFTJIS = 932,
    KIT_CHARCODE_UTF16LE = 1200,  // the kit's wide format
    KIT_CHARCODE_UTF8 = 65001,
};
