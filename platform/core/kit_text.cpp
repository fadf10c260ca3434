// Character codes and the 7-bit text packing.
//
// Conversion between code page 932, UTF-8 (65001) and UTF-16LE (1200). Every conversion goes
// through UTF-16: the source is decoded and checked first, then encoded into the target. Any
// invalid sequence, any character the target cannot hold and any lack of room gives -1 and an
// empty (terminated) output; nothing is replaced by a default character, except by the one
// conversion that says so (kit_convert_to_wide_replacing, for names that must not refuse a file).
//
// Windows converts with MultiByteToWideChar / WideCharToMultiByte (MB_ERR_INVALID_CHARS, and
// WC_NO_BEST_FIT_CHARS with the used-default check, so that best-fit guesses count as failures).
// Natively the code page 932 tables are built once from iconv's "CP932" and then brought in line
// with the system's code page 932 where the two differ:
//   - byte 0x80 is U+0080 (iconv refuses it);
//   - U+F8F0..U+F8F3 encode to 0xA0, 0xFD, 0xFE, 0xFF (the system accepts these on the way out
//     but refuses the bytes on the way in, and so do we);
//   - only characters that decode back to themselves are encodable, which drops iconv's one-way
//     extras (U+00A2, U+00A3, U+00A5, U+00AC, U+2014, U+2016, U+203E, U+2212, U+301C).
// Where several codes decode to one character (NEC row 13, the NEC-selected and the IBM
// extensions), encoding picks the same code as the system does. UTF-8 is converted natively by
// the strict codec below (no overlong forms, no encoded surrogates, nothing above U+10FFFF),
// which is what the system's converter accepts too.
//
// The 7-bit text packing turns binary data into a zero-terminated text:
//   - every symbol carries 7 bits and is stored as the byte (value + 1), 0x01..0x80, so the text
//     has no zero byte; 92 of the 128 symbol bytes are printable characters that need no escape
//     in a string literal (0x20..0x7E except '"', '\\' and '?'), the others are written as octal
//     escapes by whatever emits the literal. (7 bits per character need 128 symbols, more than
//     printable ASCII has, so a literal without any escape is not possible at this ratio.)
//   - 5 header symbols give the unpacked byte count, low 7 bits first (at most INT_MAX);
//   - then every 7 data bytes become 8 symbols (the 56 bits taken little-endian, 7 at a time);
//     a last group of r < 7 bytes becomes r + 1 symbols whose unused high bits are zero.
// A text whose length, symbols or padding bits do not match is refused as a whole before any
// byte is written, so unpacking in place (out == packed) never leaves a half-written block; the
// output (7 bytes per 8 symbols, after 5 header symbols) never overtakes the input being read.
#include "platform/core/kit_text.h"

#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#ifdef _WIN32
#include <windows.h>
#ifndef WC_ERR_INVALID_CHARS
#define WC_ERR_INVALID_CHARS 0x00000080
#endif
#else
#include <iconv.h>
#endif

// ---------------------------------------------------------------------------------------------
// Internal declarations
// ---------------------------------------------------------------------------------------------

namespace {

const int kPackHeaderSymbols = 5;

bool is_supported_code(int code) {
    return code == KIT_CHARCODE_SHIFTJIS || code == KIT_CHARCODE_UTF8 || code == KIT_CHARCODE_UTF16LE;
}

// Length in bytes of a zero-terminated source, without the terminator.
size_t source_length_bytes(const void* source, int code) {
    if (code == KIT_CHARCODE_UTF16LE) {
        const unsigned char* p = static_cast<const unsigned char*>(source);
        size_t n = 0;
        while (p[n] != 0 || p[n + 1] != 0) n += 2;
        return n;
    }
    return std::strlen(static_cast<const char*>(source));
}

// UTF-16LE bytes (any alignment) into units.
std::u16string load_utf16(const void* source, size_t bytes) {
    std::u16string units(bytes / 2, u'\0');
    const unsigned char* p = static_cast<const unsigned char*>(source);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    return units;
}

bool utf16_well_formed(const std::u16string& units) {
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

#ifndef _WIN32
// ---- native code page 932 tables ------------------------------------------------------------

// Index: a single byte b as b, a double-byte code as (lead << 8) | trail. 0 = not a character.
uint16_t g_cp932_to_utf16[0x10000];
// Index: a UTF-16 unit. Value: single byte (< 0x100) or double-byte code; 0 = not encodable.
uint16_t g_utf16_to_cp932[0x10000];
std::once_flag g_tables_once;
bool g_tables_ready = false;

bool is_cp932_lead(unsigned b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// One iconv call on a short input; gives the output length or -1.
int iconv_once(iconv_t cd, const char* in, size_t inLength, char* out, size_t outRoom) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(in);
    char* op = out;
    size_t il = inLength, ol = outRoom;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return -1;
    if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return -1;
    return static_cast<int>(op - out);
}

void build_cp932_tables() {
    iconv_t decoder = iconv_open("UTF-16LE", "CP932");
    iconv_t encoder = iconv_open("CP932", "UTF-16LE");
    if (decoder == reinterpret_cast<iconv_t>(-1) || encoder == reinterpret_cast<iconv_t>(-1)) {
        if (decoder != reinterpret_cast<iconv_t>(-1)) iconv_close(decoder);
        if (encoder != reinterpret_cast<iconv_t>(-1)) iconv_close(encoder);
        return;
    }
    unsigned char out[8];
    for (unsigned b = 1; b < 0x100; ++b) {
        if (is_cp932_lead(b)) continue;
        char in[1] = {static_cast<char>(b)};
        if (iconv_once(decoder, in, 1, reinterpret_cast<char*>(out), sizeof out) == 2)
            g_cp932_to_utf16[b] = static_cast<uint16_t>(out[0] | (out[1] << 8));
    }
    g_cp932_to_utf16[0x80] = 0x0080;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!is_cp932_lead(lead)) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            if (iconv_once(decoder, in, 2, reinterpret_cast<char*>(out), sizeof out) == 2)
                g_cp932_to_utf16[(lead << 8) | trail] = static_cast<uint16_t>(out[0] | (out[1] << 8));
        }
    }

    // Encoding: iconv's choice among duplicates, kept only when it decodes back to the character.
    for (unsigned code = 1; code < 0x10000; ++code) {
        uint16_t u = g_cp932_to_utf16[code];
        if (u == 0 || g_utf16_to_cp932[u] != 0) continue;
        char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        int n = iconv_once(encoder, in, 2, reinterpret_cast<char*>(out), sizeof out);
        unsigned chosen = 0;
        if (n == 1) chosen = out[0];
        if (n == 2) chosen = (static_cast<unsigned>(out[0]) << 8) | out[1];
        if (chosen == 0 || g_cp932_to_utf16[chosen] != u) chosen = code;  // lowest code that decodes to u
        g_utf16_to_cp932[u] = static_cast<uint16_t>(chosen);
    }
    g_utf16_to_cp932[0xF8F0] = 0xA0;
    g_utf16_to_cp932[0xF8F1] = 0xFD;
    g_utf16_to_cp932[0xF8F2] = 0xFE;
    g_utf16_to_cp932[0xF8F3] = 0xFF;

    iconv_close(decoder);
    iconv_close(encoder);
    g_tables_ready = true;
}

bool decode_cp932(const unsigned char* s, size_t n, std::u16string& units) {
    if (!g_tables_ready) return false;
    units.clear();
    units.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        unsigned b = s[i];
        unsigned code = b;
        if (is_cp932_lead(b)) {
            if (i + 1 >= n) return false;
            code = (b << 8) | s[++i];
        }
        uint16_t u = g_cp932_to_utf16[code];
        if (u == 0) return false;
        units.push_back(static_cast<char16_t>(u));
    }
    return true;
}

bool encode_cp932(const std::u16string& units, std::string& bytes) {
    if (!g_tables_ready) return false;
    bytes.clear();
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        uint16_t code = g_utf16_to_cp932[u];
        if (code == 0) return false;  // includes every surrogate: no pair has a code
        if (code >= 0x100) bytes.push_back(static_cast<char>(code >> 8));
        bytes.push_back(static_cast<char>(code & 0xFF));
    }
    return true;
}

// ---- native strict UTF-8 --------------------------------------------------------------------

bool decode_utf8(const unsigned char* s, size_t n, std::u16string& units) {
    units.clear();
    units.reserve(n);
    size_t i = 0;
    while (i < n) {
        unsigned b = s[i];
        if (b < 0x80) {
            units.push_back(static_cast<char16_t>(b));
            ++i;
            continue;
        }
        int extra;
        uint32_t cp, minimum;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, cp = b & 0x1F, minimum = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2, cp = b & 0x0F, minimum = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, cp = b & 0x07, minimum = 0x10000;
        } else {
            return false;  // stray continuation byte, C0/C1 (always overlong) or F5..FF
        }
        if (n - i <= static_cast<size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned c = s[i + k];
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

bool encode_utf8(const std::u16string& units, std::string& bytes) {
    if (!utf16_well_formed(units)) return false;
    bytes.clear();
    bytes.reserve(units.size() * 3);
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        if (cp < 0x80) {
            bytes.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

#else
// ---- Windows: the system's converters -------------------------------------------------------

bool decode_multibyte(UINT codePage, const unsigned char* s, size_t n, std::u16string& units) {
    units.clear();
    if (n == 0) return true;
    if (n > static_cast<size_t>(INT_MAX)) return false;
    const char* in = reinterpret_cast<const char*>(s);
    int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in, static_cast<int>(n), nullptr, 0);
    if (count <= 0) return false;
    units.resize(static_cast<size_t>(count));
    int written = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in, static_cast<int>(n),
                                      reinterpret_cast<wchar_t*>(&units[0]), count);
    return written == count;
}

bool encode_multibyte(UINT codePage, const std::u16string& units, std::string& bytes) {
    bytes.clear();
    if (units.empty()) return true;
    if (units.size() > static_cast<size_t>(INT_MAX)) return false;
    // UTF-8 takes only WC_ERR_INVALID_CHARS; code page 932 reports a best-fit or default
    // character through the used-default flag instead.
    const bool utf8 = codePage == CP_UTF8;
    if (utf8 && !utf16_well_formed(units)) return false;
    const wchar_t* in = reinterpret_cast<const wchar_t*>(units.data());
    const int length = static_cast<int>(units.size());
    DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    int count = WideCharToMultiByte(codePage, flags, in, length, nullptr, 0, nullptr, utf8 ? nullptr : &usedDefault);
    if (count <= 0 || usedDefault) return false;
    bytes.resize(static_cast<size_t>(count));
    usedDefault = FALSE;
    int written = WideCharToMultiByte(codePage, flags, in, length, &bytes[0], count, nullptr,
                                      utf8 ? nullptr : &usedDefault);
    return written == count && !usedDefault;
}

bool decode_cp932(const unsigned char* s, size_t n, std::u16string& units) {
    return decode_multibyte(932, s, n, units);
}
bool encode_cp932(const std::u16string& units, std::string& bytes) {
    return encode_multibyte(932, units, bytes);
}
bool decode_utf8(const unsigned char* s, size_t n, std::u16string& units) {
    return decode_multibyte(CP_UTF8, s, n, units);
}
bool encode_utf8(const std::u16string& units, std::string& bytes) {
    return encode_multibyte(CP_UTF8, units, bytes);
}
#endif

bool decode_to_utf16(const void* source, size_t bytes, int code, std::u16string& units) {
    const unsigned char* s = static_cast<const unsigned char*>(source);
    switch (code) {
        case KIT_CHARCODE_SHIFTJIS:
            return decode_cp932(s, bytes, units);
        case KIT_CHARCODE_UTF8:
            return decode_utf8(s, bytes, units);
        case KIT_CHARCODE_UTF16LE:
            units = load_utf16(source, bytes);
            return utf16_well_formed(units);
    }
    return false;
}

bool encode_from_utf16(const std::u16string& units, int code, std::string& bytes) {
    switch (code) {
        case KIT_CHARCODE_SHIFTJIS:
            return encode_cp932(units, bytes);
        case KIT_CHARCODE_UTF8:
            return encode_utf8(units, bytes);
        case KIT_CHARCODE_UTF16LE:
            bytes.clear();
            bytes.reserve(units.size() * 2);
            for (char16_t u : units) {
                bytes.push_back(static_cast<char>(u & 0xFF));
                bytes.push_back(static_cast<char>(u >> 8));
            }
            return true;
    }
    return false;
}

// Bytes of the character that starts at s[i] as its first byte promises (1 for a byte that
// cannot start one), not looking at the bytes that follow.
size_t promised_length(const unsigned char* s, size_t i, int code) {
    const unsigned b = s[i];
    if (code == KIT_CHARCODE_SHIFTJIS) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 1;
}

// Decodes one character at a time with the strict decoder, putting U+FFFD in place of each
// broken one: a lead byte and those bytes after it that could have continued it (a code page
// 932 trail byte, a UTF-8 continuation byte) become one replacement character. So the result
// never has more units than the source has bytes.
std::u16string decode_replacing(const unsigned char* s, size_t n, int code, int* replaced) {
    std::u16string units, piece;
    units.reserve(n);
    size_t i = 0;
    while (i < n) {
        size_t length = promised_length(s, i, code);
        if (length > n - i) length = n - i;
        if (decode_to_utf16(s + i, length, code, piece)) {
            units += piece;
            i += length;
            continue;
        }
        units.push_back(u'\uFFFD');
        ++*replaced;
        size_t taken = 1;
        while (taken < length) {
            const unsigned c = s[i + taken];
            const bool continues =
                code == KIT_CHARCODE_SHIFTJIS ? (c >= 0x40 && c <= 0xFC && c != 0x7F) : (c & 0xC0) == 0x80;
            if (!continues) break;
            ++taken;
        }
        i += taken;
    }
    return units;
}

// Writes an empty, terminated result into whatever room there is.
void terminate_empty(void* out, int outBytes, int outCode) {
    if (out == nullptr || outBytes <= 0) return;
    int zeros = outCode == KIT_CHARCODE_UTF16LE && outBytes >= 2 ? 2 : 1;
    std::memset(out, 0, static_cast<size_t>(zeros));
}

// ---- packing helpers ------------------------------------------------------------------------

inline char symbol_byte(unsigned value) {
    return static_cast<char>(value + 1);
}

// Symbol value of a packed byte, or -1 when the byte is not a symbol.
inline int symbol_value(char c) {
    unsigned b = static_cast<unsigned char>(c);
    return b >= 0x01 && b <= 0x80 ? static_cast<int>(b - 1) : -1;
}

size_t packed_body_size(size_t size) {
    size_t rest = size % 7;
    return size / 7 * 8 + (rest != 0 ? rest + 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public functions
// ---------------------------------------------------------------------------------------------

void kit_init_char_code_settings(void) {
#ifndef _WIN32
    std::call_once(g_tables_once, build_cp932_tables);
#endif
}

int kit_default_char_code(void) {
    return KIT_CHARCODE_SHIFTJIS;
}

int kit_convert_string_char_code(const void* source, int sourceCode, void* out, int outBytes, int outCode) {
    if (source == nullptr || out == nullptr || outBytes <= 0 || !is_supported_code(sourceCode) ||
        !is_supported_code(outCode)) {
        terminate_empty(out, outBytes, outCode);
        return -1;
    }
    kit_init_char_code_settings();

    const size_t sourceBytes = source_length_bytes(source, sourceCode);
    std::u16string units;
    if (!decode_to_utf16(source, sourceBytes, sourceCode, units)) {
        terminate_empty(out, outBytes, outCode);
        return -1;
    }
    // A conversion into the same code only checks the text: code page 932 has several codes for
    // some characters, and a checked copy keeps the caller's bytes as they were.
    std::string result;
    if (sourceCode == outCode) {
        result.assign(static_cast<const char*>(source), sourceBytes);
    } else if (!encode_from_utf16(units, outCode, result)) {
        terminate_empty(out, outBytes, outCode);
        return -1;
    }

    const size_t terminator = outCode == KIT_CHARCODE_UTF16LE ? 2 : 1;
    if (result.size() > static_cast<size_t>(INT_MAX) - terminator ||
        result.size() + terminator > static_cast<size_t>(outBytes)) {
        terminate_empty(out, outBytes, outCode);
        return -1;
    }
    std::memcpy(out, result.data(), result.size());
    std::memset(static_cast<char*>(out) + result.size(), 0, terminator);
    return static_cast<int>(result.size());
}

int kit_convert_to_wide_replacing(const char* source, int sourceCode, KitWChar* out, int outBytes, int* replaced) {
    int count = 0;
    if (replaced) *replaced = 0;
    if (source == nullptr || out == nullptr || outBytes <= 0 ||
        (sourceCode != KIT_CHARCODE_SHIFTJIS && sourceCode != KIT_CHARCODE_UTF8)) {
        terminate_empty(out, outBytes, KIT_CHARCODE_UTF16LE);
        return -1;
    }
    kit_init_char_code_settings();
    const std::u16string units =
        decode_replacing(reinterpret_cast<const unsigned char*>(source), std::strlen(source), sourceCode, &count);
    if (units.size() > static_cast<size_t>(INT_MAX / 2) - 1 || (units.size() + 1) * 2 > static_cast<size_t>(outBytes)) {
        terminate_empty(out, outBytes, KIT_CHARCODE_UTF16LE);
        return -1;
    }
    std::memcpy(out, units.data(), units.size() * 2);
    out[units.size()] = 0;
    if (replaced) *replaced = count;
    return static_cast<int>(units.size() * 2);
}

size_t kit_packed_text_size(size_t size) {
    return kPackHeaderSymbols + packed_body_size(size);
}

size_t kit_pack_text_blob(const void* data, size_t size, char* out) {
    if (out == nullptr) return 0;
    if (size > static_cast<size_t>(INT_MAX) || (data == nullptr && size != 0)) {
        out[0] = '\0';
        return 0;
    }
    char* o = out;
    for (int k = 0; k < kPackHeaderSymbols; ++k) *o++ = symbol_byte((size >> (7 * k)) & 0x7F);

    const unsigned char* in = static_cast<const unsigned char*>(data);
    for (size_t at = 0; at < size; at += 7) {
        size_t count = size - at < 7 ? size - at : 7;
        uint64_t bits = 0;
        for (size_t i = 0; i < count; ++i) bits |= static_cast<uint64_t>(in[at + i]) << (8 * i);
        size_t symbols = count == 7 ? 8 : count + 1;
        for (size_t k = 0; k < symbols; ++k) *o++ = symbol_byte((bits >> (7 * k)) & 0x7F);
    }
    *o = '\0';
    return static_cast<size_t>(o - out);
}

int kit_unpack_text_blob(const char* packed, void* out) {
    if (packed == nullptr || out == nullptr) return -1;

    // Header, then a full check of the text before anything is written (out may be packed).
    uint64_t size = 0;
    for (int k = 0; k < kPackHeaderSymbols; ++k) {
        int v = symbol_value(packed[k]);
        if (v < 0) return -1;  // also stops at an early terminator
        size |= static_cast<uint64_t>(v) << (7 * k);
    }
    if (size > static_cast<uint64_t>(INT_MAX)) return -1;
    const size_t body = packed_body_size(static_cast<size_t>(size));
    const char* symbols = packed + kPackHeaderSymbols;
    for (size_t i = 0; i < body; ++i)
        if (symbol_value(symbols[i]) < 0) return -1;
    if (symbols[body] != '\0') return -1;
    const size_t rest = static_cast<size_t>(size) % 7;
    if (rest != 0) {
        // The last symbol carries 7 * (rest + 1) bits of which only 8 * rest are data.
        unsigned unusedBits = 7 * static_cast<unsigned>(rest + 1) - 8 * static_cast<unsigned>(rest);
        unsigned last = static_cast<unsigned>(symbol_value(symbols[body - 1]));
        if ((last >> (7 - unusedBits)) != 0) return -1;
    }

    // Each group is read whole before its bytes are written, and a group's bytes end before the
    // next group's symbols start, so in-place unpacking reads only symbols not yet overwritten.
    unsigned char* o = static_cast<unsigned char*>(out);
    size_t read = 0;
    for (size_t at = 0; at < size; at += 7) {
        size_t count = size - at < 7 ? static_cast<size_t>(size) - at : 7;
        size_t groupSymbols = count == 7 ? 8 : count + 1;
        uint64_t bits = 0;
        for (size_t k = 0; k < groupSymbols; ++k)
            bits |= static_cast<uint64_t>(symbol_value(symbols[read + k])) << (7 * k);
        read += groupSymbols;
        for (size_t i = 0; i < count; ++i) o[at + i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    return static_cast<int>(size);
}
