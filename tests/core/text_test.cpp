// Character-code conversion (code page 932, UTF-8, UTF-16LE) and the 7-bit text packing.
// Expectations are literal byte tables taken from the system's code page 932, so the same test
// checks the native tables and, under Wine, the system converters.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/core/kit_text.h"

namespace {

// Short aliases for the three codes the case table passes as source and target; other values such
// as 1252 or 0 appear only as codes the converter is expected to refuse.
const int SJ = KIT_CHARCODE_SHIFTJIS;
const int U8 = KIT_CHARCODE_UTF8;
const int U16 = KIT_CHARCODE_UTF16LE;

// UTF-16LE bytes of a literal, without terminator.
std::string u16(const std::u16string& text) {
    // Each code unit goes out low byte first. A pair in the literal gives four bytes, so U+1F600
    // (D83D DE00) becomes 3D D8 00 DE.
    std::string bytes;
    for (char16_t u : text) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

// One conversion as the tests read it. The result is the converter's return value, a byte count or
// -1, and bytes stays empty when the call fails.
struct Converted {
    int result;
    std::string bytes;  // output up to the result length
    bool terminated;    // the terminator follows (one or two zero bytes)
};

// Appends the source's own terminator (two zero bytes for UTF-16 input, one otherwise), because
// the converter reads up to that terminator. The output is prefilled with 0x55 so a missing zero
// shows, and room is passed exactly as given.
Converted convert(const std::string& source, int from, int to, int room = 256) {
    std::string in = source;
    in.append(from == U16 ? 2 : 1, '\0');
    // The 8 spare bytes keep the terminator check at length + zeros inside the vector even when
    // the result fills all of room.
    std::vector<char> out(static_cast<size_t>(room) + 8, '\x55');
    int r = kit_convert_string_char_code(in.data(), from, out.data(), room, to);
    Converted c{r, {}, false};
    size_t zeros = to == U16 ? 2 : 1;
    // On failure length is 0, so the check below looks at out[0] and so requires a refused
    // conversion to leave an empty string.
    size_t length = r < 0 ? 0 : static_cast<size_t>(r);
    // With room smaller than the target's terminator, terminated stays false; the table always
    // passes 256.
    if (room >= static_cast<int>(zeros)) {
        c.terminated = true;
        for (size_t i = 0; i < zeros; ++i) c.terminated = c.terminated && out[length + i] == 0;
    }
    c.bytes.assign(out.data(), length);
    return c;
}

// expected is compared only when ok is true; failing cases leave it empty.
struct ConversionCase {
    const char* what;
    std::string source;
    int from;
    int to;
    bool ok;
    std::string expected;
};

class TextCodes : public ::testing::Test {
protected:
    // Settings are initialised again before each test, so no test depends on the order the tests
    // run in.
    void SetUp() override { kit_init_char_code_settings(); }
};

// Two more calls on top of SetUp's call must leave the default code at 932.
TEST_F(TextCodes, DefaultCodeIsCodePage932AndInitRepeats) {
    kit_init_char_code_settings();
    kit_init_char_code_settings();
    EXPECT_EQ(kit_default_char_code(), 932);
}

TEST_F(TextCodes, ConversionTable) {
    const ConversionCase cases[] = {
        // code page 932 -> UTF-16
        {"ascii keeps 0x5C and 0x7E", "A~\\z", SJ, U16, true, u16(u"A~\\z")},
        {"half-width kana", "\xB1\xB2\xDF", SJ, U16, true, u16(u"\uFF71\uFF72\uFF9F")},
        {"trail byte 0x5C: hyou, so", "\x95\x5C\x83\x5C", SJ, U16, true, u16(u"\u8868\u30BD")},
        {"trail 0x5C then a real back-slash", "\x95\x5C\x5C" "a", SJ, U16, true, u16(u"\u8868\\a")},
        {"0x8160 is fullwidth tilde", "\x81\x60", SJ, U16, true, u16(u"\uFF5E")},
        {"0x817C is fullwidth hyphen-minus", "\x81\x7C", SJ, U16, true, u16(u"\uFF0D")},
        {"0x8161 is parallel to", "\x81\x61", SJ, U16, true, u16(u"\u2225")},
        {"0x81CA is fullwidth not sign", "\x81\xCA", SJ, U16, true, u16(u"\uFFE2")},
        {"0x815F is fullwidth reverse solidus", "\x81\x5F", SJ, U16, true, u16(u"\uFF3C")},
        {"0x815C is horizontal bar", "\x81\x5C", SJ, U16, true, u16(u"\u2015")},
        {"NEC row 13 circled one", "\x87\x40", SJ, U16, true, u16(u"\u2460")},
        {"NEC row 13 roman one", "\x87\x54", SJ, U16, true, u16(u"\u2160")},
        {"NEC-selected IBM extension", "\xED\x40", SJ, U16, true, u16(u"\u7E8A")},
        {"IBM extension small roman one", "\xFA\x40", SJ, U16, true, u16(u"\u2170")},
        {"user-defined area", "\xF0\x40\xF9\xFC", SJ, U16, true, u16(u"\uE000\uE757")},
        {"byte 0x80", "\x80", SJ, U16, true, u16(u"\u0080")},
        {"empty", "", SJ, U16, true, ""},

        // UTF-16 -> code page 932: only what decodes back, duplicates take the system's code
        {"fullwidth tilde", u16(u"\uFF5E"), U16, SJ, true, "\x81\x60"},
        {"wave dash has no code", u16(u"\u301C"), U16, SJ, false, ""},
        {"fullwidth hyphen-minus", u16(u"\uFF0D"), U16, SJ, true, "\x81\x7C"},
        {"minus sign has no code", u16(u"\u2212"), U16, SJ, false, ""},
        {"parallel to", u16(u"\u2225"), U16, SJ, true, "\x81\x61"},
        {"double vertical line has no code", u16(u"\u2016"), U16, SJ, false, ""},
        {"fullwidth not sign", u16(u"\uFFE2"), U16, SJ, true, "\x81\xCA"},
        {"not sign has no code", u16(u"\u00AC"), U16, SJ, false, ""},
        {"yen sign has no code", u16(u"\u00A5"), U16, SJ, false, ""},
        {"overline has no code", u16(u"\u203E"), U16, SJ, false, ""},
        {"em dash has no code", u16(u"\u2014"), U16, SJ, false, ""},
        {"cent sign has no code", u16(u"\u00A2"), U16, SJ, false, ""},
        {"IBM code wins over NEC-selected", u16(u"\u7E8A"), U16, SJ, true, "\xFA\x5C"},
        {"small roman one", u16(u"\u2170"), U16, SJ, true, "\xFA\x40"},
        {"NEC row 13 wins over IBM", u16(u"\u2160"), U16, SJ, true, "\x87\x54"},
        {"JIS row 2 wins: because", u16(u"\u2235"), U16, SJ, true, "\x81\xE6"},
        {"JIS row 2 wins: nearly equal", u16(u"\u2252"), U16, SJ, true, "\x81\xE0"},
        {"numero sign", u16(u"\u2116"), U16, SJ, true, "\x87\x82"},
        {"private use", u16(u"\uE000"), U16, SJ, true, "\xF0\x40"},
        {"U+0080", u16(u"\u0080"), U16, SJ, true, "\x80"},
        {"kanji and kana", u16(u"\u8868\u30BDa\uFF71"), U16, SJ, true, "\x95\x5C\x83\x5C" "a\xB1"},
        {"surrogate pair not in 932", u16(u"\U0001F600"), U16, SJ, false, ""},
        {"lone high surrogate to 932", u16(u"a\xD800"), U16, SJ, false, ""},

        // UTF-8 <-> UTF-16
        {"utf-8 kanji", "\xE8\xA1\xA8", U8, U16, true, u16(u"\u8868")},
        {"utf-8 four bytes to a pair", "\xF0\x9F\x98\x80", U8, U16, true, u16(u"\U0001F600")},
        {"pair to utf-8 four bytes", u16(u"\U0001F600"), U16, U8, true, "\xF0\x9F\x98\x80"},
        {"U+FFFF is a character", "\xEF\xBF\xBF", U8, U16, true, u16(u"\uFFFF")},
        {"byte order mark is kept", "\xEF\xBB\xBFx", U8, U16, true, u16(u"\uFEFFx")},
        {"largest code point", "\xF4\x8F\xBF\xBF", U8, U16, true, u16(u"\U0010FFFF")},
        {"overlong slash", "\xC0\xAF", U8, U16, false, ""},
        {"overlong three bytes", "\xE0\x80\xAF", U8, U16, false, ""},
        {"encoded surrogate", "\xED\xA0\x80", U8, U16, false, ""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U8, U16, false, ""},
        {"truncated sequence", "\xE3\x81", U8, U16, false, ""},
        {"stray continuation byte", "a\x80", U8, U16, false, ""},
        {"five-byte form", "\xF8\x88\x80\x80\x80", U8, U16, false, ""},
        {"lone high surrogate to utf-8", u16(u"a\xD800"), U16, U8, false, ""},
        {"lone low surrogate to utf-8", u16(u"\xDC00z"), U16, U8, false, ""},
        {"reversed pair", u16(u"\xDE00\xD83D"), U16, U8, false, ""},

        // code page 932 <-> UTF-8
        {"932 to utf-8", "\x95\x5C\x83\x5C\xB1", SJ, U8, true, "\xE8\xA1\xA8\xE3\x82\xBD\xEF\xBD\xB1"},
        {"utf-8 to 932", "\xE8\xA1\xA8\xE3\x82\xBD", U8, SJ, true, "\x95\x5C\x83\x5C"},
        {"utf-8 wave dash to 932", "\xE3\x80\x9C", U8, SJ, false, ""},
        {"utf-8 pair to 932", "\xF0\x9F\x98\x80", U8, SJ, false, ""},

        // invalid code page 932
        {"lone lead byte", "\x81", SJ, U16, false, ""},
        {"lead byte at the end", "ab\x95", SJ, U8, false, ""},
        {"trail byte below 0x40", "\x81\x20", SJ, U16, false, ""},
        {"trail byte 0x7F", "\x88\x7F", SJ, U16, false, ""},
        {"trail byte above 0xFC", "\x88\xFD", SJ, U16, false, ""},
        {"unassigned double-byte code", "\x85\x40", SJ, U16, false, ""},

        // same code: checked copy, bytes kept as they were
        {"932 to 932 keeps NEC-selected code", "\xED\x40" "a", SJ, SJ, true, "\xED\x40" "a"},
        {"932 to 932 checks", "a\x81", SJ, SJ, false, ""},
        {"utf-8 to utf-8 checks", "\xC0\xAF", U8, U8, false, ""},
        {"utf-16 to utf-16 checks", u16(u"\xD800"), U16, U16, false, ""},
        {"utf-16 to utf-16", u16(u"\u8868"), U16, U16, true, u16(u"\u8868")},
    };
    // A failing case is checked only for -1, but every case, failing or not, must leave the
    // target's terminator at the end of its output.
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        Converted got = convert(c.source, c.from, c.to);
        if (c.ok) {
            EXPECT_EQ(got.result, static_cast<int>(c.expected.size()));
            EXPECT_EQ(got.bytes, c.expected);
        } else {
            EXPECT_EQ(got.result, -1);
        }
        EXPECT_TRUE(got.terminated) << "the output must always be terminated";
    }
}

TEST_F(TextCodes, RoomIsCheckedAndFailureLeavesEmptyOutput) {
    // Exact room (text + terminator) fits; one byte less fails and leaves an empty string.
    EXPECT_EQ(convert("abc", SJ, SJ, 4).result, 3);
    // "abc" plus its one-byte terminator needs 4 bytes, so a room of 3 must fail.
    Converted tight = convert("abc", SJ, SJ, 3);
    EXPECT_EQ(tight.result, -1);
    EXPECT_TRUE(tight.terminated);
    // The kanji and "a" become two UTF-16 units, 4 bytes, plus a two-byte terminator, so a room of
    // 6 fits and 5 does not.
    EXPECT_EQ(convert("\x95\x5C" "a", SJ, U16, 6).result, 4);
    Converted wide = convert("\x95\x5C" "a", SJ, U16, 5);
    EXPECT_EQ(wide.result, -1);
    EXPECT_TRUE(wide.terminated);
    // To UTF-8 the kanji U+8868 takes three bytes (E8 A1 A8 in the table), so a room of 4 fits and
    // 3 does not.
    EXPECT_EQ(convert("\x95\x5C", SJ, U8, 4).result, 3);
    EXPECT_EQ(convert("\x95\x5C", SJ, U8, 3).result, -1);

    // A single byte of room for a wide result: still one zero byte, nothing beyond it.
    char out[4] = {'\x55', '\x55', '\x55', '\x55'};
    // Called directly, because convert only checks the terminator when room holds a whole one.
    EXPECT_EQ(kit_convert_string_char_code("a", SJ, out, 1, U16), -1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], '\x55');

    // Arguments that cannot be served.
    EXPECT_EQ(kit_convert_string_char_code("a", 1252, out, 4, U16), -1);
    EXPECT_EQ(kit_convert_string_char_code("a", SJ, out, 4, 0), -1);
    EXPECT_EQ(kit_convert_string_char_code(nullptr, SJ, out, 4, U16), -1);
    EXPECT_EQ(kit_convert_string_char_code("a", SJ, nullptr, 4, U16), -1);
    EXPECT_EQ(kit_convert_string_char_code("a", SJ, out, 0, U16), -1);
}

// The UTF-16 output starts at an odd address: 0x955C must become U+8868, written as 68 88 and then
// two zero bytes. The same unaligned bytes are then read back as UTF-16 input.
TEST_F(TextCodes, WideOutputNeedsNoAlignment) {
    std::vector<char> buffer(16, '\x55');
    char* odd = buffer.data() + 1;
    ASSERT_EQ(kit_convert_string_char_code("\x95\x5C", SJ, odd, 15, U16), 2);
    EXPECT_EQ(std::string(odd, 4), std::string("\x68\x88\x00\x00", 4));
    // The bytes at offsets 1 to 4 are converted back to code page 932 at offset 8, so input and
    // output do not overlap.
    EXPECT_EQ(kit_convert_string_char_code(odd, U16, buffer.data() + 8, 8, SJ), 2);
    EXPECT_EQ(std::string(buffer.data() + 8, 3), std::string("\x95\x5C\x00", 3));
}

// FNV-1a over every conversion result, compared with the value the system's code page 932 gives.
struct Fnv {
    // These are the 64-bit FNV-1a offset basis and prime. byte() applies the xor first and then
    // the multiply.
    uint64_t h = 0xCBF29CE484222325ull;
    void byte(unsigned b) { h = (h ^ (b & 0xFF)) * 0x100000001B3ull; }
};

// A failure feeds the single byte 0xFF. A success feeds the length and then the output bytes.
// Lengths here stay below 16, so a length byte is never 0xFF.
void feed_result(Fnv& fnv, int r, const char* out) {
    if (r < 0) {
        fnv.byte(0xFF);
        return;
    }
    fnv.byte(static_cast<unsigned>(r));
    for (int i = 0; i < r; ++i) fnv.byte(static_cast<unsigned char>(out[i]));
}

// These are the lead-byte ranges of code page 932. Bytes between them, such as the half-width kana
// 0xB1, stand alone.
bool is_lead(unsigned b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Every input is hashed before its result, so the digest records which code gave which result. The
// counts are checked on their own, so a failure shows whether acceptance or mapping changed.
TEST_F(TextCodes, WholeCodePage932MatchesTheSystemTables) {
    char out[16];
    Fnv forward;
    int validDoubleByte = 0;
    // Every byte from 1 to 0xFF is converted alone. The leading 0 makes each entry two input
    // bytes, like the pairs below. Lead bytes alone are refused, as the lone-lead case shows.
    for (unsigned b = 1; b < 0x100; ++b) {
        const char in[2] = {static_cast<char>(b), 0};
        forward.byte(0);
        forward.byte(b);
        feed_result(forward, kit_convert_string_char_code(in, SJ, out, sizeof out, U16), out);
    }
    // The is_lead check skips 0xA0 to 0xDF, which lie inside 0x81 to 0xFC.
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!is_lead(lead)) continue;
        // Trail 0 is left out because it would end the string after the lead byte.
        for (unsigned trail = 1; trail < 0x100; ++trail) {
            const char in[3] = {static_cast<char>(lead), static_cast<char>(trail), 0};
            int r = kit_convert_string_char_code(in, SJ, out, sizeof out, U16);
            forward.byte(lead);
            forward.byte(trail);
            feed_result(forward, r, out);
            if (r >= 0) ++validDoubleByte;
        }
    }
    EXPECT_EQ(validDoubleByte, 9604);
    EXPECT_EQ(forward.h, 0xAEAAE08CF94F39B9ull);

    Fnv reverse;
    int encodable = 0;
    // Every code unit from 1 to 0xFFFF is converted as a single UTF-16 unit, lone surrogates
    // included, with the high byte hashed first.
    for (unsigned u = 1; u < 0x10000; ++u) {
        const char in[4] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8), 0, 0};
        int r = kit_convert_string_char_code(in, U16, out, sizeof out, SJ);
        reverse.byte(u >> 8);
        reverse.byte(u);
        feed_result(reverse, r, out);
        if (r >= 0) ++encodable;
    }
    EXPECT_EQ(encodable, 9401);
    EXPECT_EQ(reverse.h, 0xBCBD91E1B391ED05ull);
}

TEST_F(TextCodes, RoundTripOfEveryDoubleByteCode) {
    // 932 -> UTF-16 -> 932 gives the code back except for the duplicates (398 codes: the
    // NEC-selected IBM extensions and a few NEC and IBM codes that JIS row 2 or NEC row 13 own).
    Fnv fnv;
    int same = 0;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!is_lead(lead)) continue;
        for (unsigned trail = 1; trail < 0x100; ++trail) {
            const char in[3] = {static_cast<char>(lead), static_cast<char>(trail), 0};
            char wide[8], back[8];
            // Codes the forward conversion refuses are skipped. Every accepted code must come back
            // as exactly one two-byte code.
            if (kit_convert_string_char_code(in, SJ, wide, sizeof wide, U16) < 0) continue;
            int r = kit_convert_string_char_code(wide, U16, back, sizeof back, SJ);
            ASSERT_EQ(r, 2) << std::hex << lead << " " << trail;
            fnv.byte(lead);
            fnv.byte(trail);
            feed_result(fnv, r, back);
            // This counts codes that come back unchanged: 9604 valid codes minus 398 duplicates
            // gives 9206.
            if (std::memcmp(in, back, 2) == 0) ++same;
        }
    }
    EXPECT_EQ(same, 9206);
    EXPECT_EQ(fnv.h, 0x375F018D844FD9A4ull);
}

// ---- 7-bit text packing ---------------------------------------------------------------------

std::string pack(const std::vector<unsigned char>& data) {
    // The buffer holds the predicted size plus one and is filled with 0x7F, so a short write or a
    // missing terminator shows. The returned length must equal kit_packed_text_size and be
    // followed by a zero.
    std::string out(kit_packed_text_size(data.size()) + 1, '\x7F');
    size_t n = kit_pack_text_blob(data.data(), data.size(), &out[0]);
    EXPECT_EQ(n, kit_packed_text_size(data.size()));
    EXPECT_EQ(out[n], '\0');
    out.resize(n);
    return out;
}

TEST(TextPacking, SizesAndLiteralForm) {
    // The sizes fit 5 header symbols plus ceil(8n/7) body symbols: 1 byte gives 5+2, 7 bytes give
    // 5+8, and 15 bytes give 5+16+2.
    const size_t expected[][2] = {{0, 5}, {1, 7}, {2, 8}, {6, 12}, {7, 13}, {8, 15}, {14, 21}, {15, 23}};
    for (const auto& e : expected) EXPECT_EQ(kit_packed_text_size(e[0]), e[1]) << e[0];

    // The header holds the size as five 7-bit digits, low digit first, each stored plus one. Size
    // 0 is therefore five 0x01 symbols, and size 300 starts with 0x2C+1 and 2+1.
    EXPECT_EQ(pack({}), std::string("\x01\x01\x01\x01\x01"));
    // Size 1 in the header, then 0xFF as symbols 0x7F and 0x01 (stored + 1).
    EXPECT_EQ(pack({0xFF}), std::string("\x02\x01\x01\x01\x01\x80\x02"));
    // Size 300 = 0x2C + 2 * 128.
    EXPECT_EQ(pack(std::vector<unsigned char>(300, 0)).substr(0, 5), std::string("\x2D\x03\x01\x01\x01"));
}

TEST(TextPacking, RoundTripsCopiedAndInPlace) {
    // The fixed seed makes the random sizes and data the same on every run.
    std::mt19937 random(1234);
    std::vector<size_t> sizes;
    // Sizes 0 to 20 cover every partial group of up to 7 bytes; 40 random sizes below 5000 follow.
    for (size_t n = 0; n <= 20; ++n) sizes.push_back(n);
    for (int i = 0; i < 40; ++i) sizes.push_back(random() % 5000);
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        std::vector<unsigned char> data(n);
        for (unsigned char& b : data) b = static_cast<unsigned char>(random());
        if (n == 7) std::fill(data.begin(), data.end(), 0xFF);  // every bit set across a group
        std::string packed = pack(data);
        // Every symbol must lie in 0x01 to 0x80, so a packed text never holds a zero byte before
        // its terminator.
        for (char c : packed) {
            unsigned b = static_cast<unsigned char>(c);
            ASSERT_TRUE(b >= 0x01 && b <= 0x80) << b;
        }

        // One guard byte past n catches any write beyond the data.
        std::vector<unsigned char> out(n + 1, 0xAA);
        ASSERT_EQ(kit_unpack_text_blob(packed.c_str(), out.data()), static_cast<int>(n));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
        EXPECT_EQ(out[n], 0xAA) << "wrote past the data";

        // In-place unpacking writes the data over the text it is still reading. The text is always
        // at least n + 5 bytes, so the output fits.
        std::vector<char> inPlace(packed.begin(), packed.end());
        inPlace.push_back('\0');
        ASSERT_EQ(kit_unpack_text_blob(inPlace.data(), inPlace.data()), static_cast<int>(n));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), reinterpret_cast<unsigned char*>(inPlace.data())));
    }
}

TEST(TextPacking, MalformedTextIsRefusedUntouched) {
    std::vector<unsigned char> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::string good = pack(data);
    // Five 0x01 symbols mean size 0. Raising the fifth digit to 8 puts 8 << 28, which is bit 31,
    // into the size.
    std::string beyondIntMax = "\x01\x01\x01\x01\x01";
    beyondIntMax[4] = static_cast<char>(0x08 + 1);  // bit 31 of the size
    // One data byte packs into two body symbols, and the second holds only one data bit, so any
    // higher bit set there must be refused.
    std::string badPadding = pack({0x12});
    badPadding.back() = static_cast<char>(badPadding.back() | 0x40);  // a bit beyond the data byte

    struct Bad {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"header cut short", good.substr(0, 3)},
        {"body one symbol short", good.substr(0, good.size() - 1)},
        {"one symbol too many", good + "\x01"},
        {"symbol 0x81", good.substr(0, 6) + "\x81" + good.substr(7)},
        {"symbol 0xFF in the header", "\xFF" + good.substr(1)},
        {"size above INT_MAX", beyondIntMax},
        {"non-zero padding bits", badPadding},
    };
    // Each case is unpacked in place, so a refusal has to be decided before anything is written;
    // the buffer must then compare equal to its copy.
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> buffer(c.text.begin(), c.text.end());
        buffer.push_back('\0');
        const std::vector<char> before = buffer;
        EXPECT_EQ(kit_unpack_text_blob(buffer.data(), buffer.data()), -1);
        EXPECT_EQ(buffer, before) << "a refused block must stay as it was";
    }
    // A null input or a null output is refused, while the same good text with a real buffer
    // unpacks to its 10 bytes.
    EXPECT_EQ(kit_unpack_text_blob(nullptr, nullptr), -1);
    unsigned char out[16];
    EXPECT_EQ(kit_unpack_text_blob(good.c_str(), nullptr), -1);
    EXPECT_EQ(kit_unpack_text_blob(good.c_str(), out), 10);
}

}  // namespace
