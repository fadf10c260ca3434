// Decoding of hand-made escape-byte LZ blocks: every token form, overlapping matches, the distance
// register, and damaged blocks that the bounded decoder must refuse without touching memory
// outside its buffers (buffers are allocated to their exact size so the sanitizers see overruns).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/ModelLz.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void PutLe32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}

// A block with the given header fields and tokens.
Bytes RawBlock(uint32_t decodedSize, uint32_t encodedSize, uint8_t esc, const Bytes& tokens) {
    Bytes b;
    PutLe32(b, decodedSize);
    PutLe32(b, encodedSize);
    b.push_back(esc);
    return Cat(b, tokens);
}

Bytes Block(uint32_t decodedSize, uint8_t esc, const Bytes& tokens) {
    return RawBlock(decodedSize, (uint32_t)(MV1_LZ_HEADER_SIZE + tokens.size()), esc, tokens);
}

// Copies into a heap buffer of exactly the given size so that any read past it is reported.
struct ExactBuffer {
    std::unique_ptr<uint8_t[]> data;
    size_t size;
    explicit ExactBuffer(const Bytes& b) : data(new uint8_t[b.empty() ? 1 : b.size()]), size(b.size()) {
        if (!b.empty()) memcpy(data.get(), b.data(), b.size());
    }
};

// Decodes with the bounded decoder into an output of exactly `capacity` bytes.
int DecodeBounded(const Bytes& block, size_t capacity, Bytes* out = nullptr) {
    ExactBuffer src(block);
    std::unique_ptr<uint8_t[]> dst(new uint8_t[capacity ? capacity : 1]);
    const int result = MV1DecodeLzBlockBounded(src.data.get(), src.size, dst.get(), capacity);
    if (out && result >= 0) out->assign(dst.get(), dst.get() + result);
    return result;
}

int DecodeTrusted(const Bytes& block, Bytes* out) {
    ExactBuffer src(block);
    const int size = MV1DecodeLzBlock(src.data.get(), nullptr);
    if (size < 0) return size;
    std::unique_ptr<uint8_t[]> dst(new uint8_t[size ? size : 1]);
    const int result = MV1DecodeLzBlock(src.data.get(), dst.get());
    if (result >= 0) out->assign(dst.get(), dst.get() + result);
    return result;
}

// n literal bytes between 0x20 and 0xE7 (never an escape code of the cases below but 'A').
Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(0x20 + (i * 7 + i / 199) % 200);
    return b;
}

struct GoodCase {
    const char* name;
    uint8_t esc;
    Bytes tokens;
    Bytes expected;
    bool wrappable;  // still valid with literals around it (no E among the wrapper bytes)
};

std::vector<GoodCase> GoodCases() {
    const Bytes p300 = Pattern(300);
    const Bytes p70000 = Pattern(70000);
    const Bytes big = Bytes(8195 + 1, 'z');
    return {
        {"empty stream", 0xFF, {}, {}, true},
        {"literals only", 0xFF, Str("abc"), Str("abc"), true},
        {"escaped escape byte", 'A', Str("xAAy"), Str("xAy"), false},
        {"escape pair alone", 0x00, {0x00, 0x00}, {0x00}, true},
        // Code 0x10 (length field 2, one distance byte) sent as 0x11 because it is not below E.
        {"code just above E means code E", 0x10, Cat(Str("xy"), {0x10, 0x11, 0x01}), Str("xyxyxyxy"), true},
        // Code 0x08 is below E = 0x10: taken as it is (length field 1, one distance byte).
        {"code below E taken unchanged", 0x10, Cat(Str("ab"), {0x10, 0x08, 0x01}), Str("abababa"), true},
        {"E = 0 raises every code", 0x00, Cat(Str("pq"), {0x00, 0x01, 0x01}), Str("pqpqpq"), true},
        {"distance 1 length 10 repeats a byte", 0xFF, Cat(Str("a"), {0xFF, 0x30, 0x00}), Bytes(11, 'a'), true},
        {"distance equals length", 0xFF, Cat(Str("abcd"), {0xFF, 0x00, 0x03}), Str("abcdabcd"), true},
        {"distance 3 length 8", 0xFF, Cat(Str("abc"), {0xFF, 0x20, 0x02}), Str("abcabcabcab"), true},
        {"distance 7 length 35 (period below a word)", 0xFF, Cat(Str("0123456"), {0xFF, 0xF8, 0x06}),
         Str("0123456" "0123456" "0123456" "0123456" "0123456" "0123456"), true},
        {"distance 12 length 20", 0xFF, Cat(Str("abcdefghijkl"), {0xFF, 0x80, 0x0B}),
         Str("abcdefghijkl" "abcdefghijkl" "abcdefgh"), true},
        // Match of distance 5 ("5678"), then code 3 uses distance 6 from the new end ("8956").
        {"code 3 after distance 5 uses distance 6", 0xFF, Cat(Str("0123456789"), {0xFF, 0x00, 0x04, 0xFF, 0x03}),
         Str("0123456789" "5678" "8956"), true},
        {"code 3 as first match uses distance 1", 0xFF, Cat(Str("k"), {0xFF, 0x03}), Str("kkkkk"), true},
        {"two code-3 matches keep counting up", 0xFF, Cat(Str("abcdefgh"), {0xFF, 0x03, 0xFF, 0x03}),
         // distance 1 copies hhhh; then distance 2 copies hh repeated
         Str("abcdefgh" "hhhh" "hhhh"), true},
        {"two distance bytes", 0xFF, Cat(p300, {0xFF, 0x01, 0x2B, 0x01}),
         Cat(p300, Bytes(p300.begin(), p300.begin() + 4)), true},
        {"three distance bytes", 0xFF, Cat(p70000, {0xFF, 0x02, 0x6F, 0x11, 0x01}),
         Cat(p70000, Bytes(p70000.begin(), p70000.begin() + 4)), true},
        // Length field 3 | (2 << 5) = 67, plus 4.
        {"length extension", 0xFF, Cat(Str("z"), {0xFF, 0x1C, 0x02, 0x00}), Bytes(72, 'z'), true},
        {"longest match", 0xFF, Cat(Str("z"), {0xFF, 0xFC, 0xFF, 0x00}), big, true},
        // Eight escaped escape bytes after a match: the match ends close to the output end while
        // plenty of input follows, so it must not be copied in whole chunks.
        {"escape pairs after a match", 0xFF,
         Cat(Cat(Pattern(16), {0xFF, 0x80, 0x0F}), Bytes(16, 0xFF)),
         Cat(Cat(Cat(Pattern(16), Pattern(16)), Pattern(4)), Bytes(8, 0xFF)), true},
        {"extension with two distance bytes", 0xFF, Cat(p300, {0xFF, 0x05, 0x01, 0x2B, 0x01}),
         Cat(p300, Bytes(p300.begin(), p300.begin() + 36)), true},
    };
}

TEST(LzDecode, HandMadeBlocks) {
    for (const GoodCase& c : GoodCases()) {
        SCOPED_TRACE(c.name);
        const Bytes block = Block((uint32_t)c.expected.size(), c.esc, c.tokens);
        Bytes out;
        EXPECT_EQ(DecodeBounded(block, c.expected.size(), &out), (int)c.expected.size());
        EXPECT_EQ(out, c.expected);
        Bytes trusted;
        EXPECT_EQ(DecodeTrusted(block, &trusted), (int)c.expected.size());
        EXPECT_EQ(trusted, c.expected);
        // A larger output buffer changes nothing.
        EXPECT_EQ(DecodeBounded(block, c.expected.size() + 100), (int)c.expected.size());
    }
}

// The same tokens with literals around them, so the word-wise part of the decoder meets them too.
TEST(LzDecode, HandMadeBlocksInsideLongerStreams) {
    for (const GoodCase& c : GoodCases()) {
        if (!c.wrappable) continue;
        SCOPED_TRACE(c.name);
        for (size_t prefixSize : {0u, 5u, 17u, 40u}) {
            const Bytes prefix = Pattern(prefixSize);
            const Bytes suffix = Pattern(33);
            const Bytes expected = Cat(Cat(prefix, c.expected), suffix);
            const Bytes block = Block((uint32_t)expected.size(), c.esc, Cat(Cat(prefix, c.tokens), suffix));
            Bytes out;
            EXPECT_EQ(DecodeBounded(block, expected.size(), &out), (int)expected.size()) << prefixSize;
            EXPECT_EQ(out, expected) << prefixSize;
        }
    }
}

TEST(LzDecode, SizeQueryReadsOnlyTheHeader) {
    // Token stream is garbage (a match before any output, then a cut-off token).
    const Bytes block = Block(1234, 0xFF, {0xFF, 0x00, 0x00, 0xFF});
    ExactBuffer src(block);
    EXPECT_EQ(MV1DecodeLzBlock(src.data.get(), nullptr), 1234);
    EXPECT_EQ(MV1DecodeLzBlockBounded(src.data.get(), src.size, nullptr, 0), 1234);
    EXPECT_EQ(MV1ReadLzDecodedSize(src.data.get(), src.size), 1234);
    // Only the nine header bytes are there.
    ExactBuffer header(Bytes(block.begin(), block.begin() + 9));
    EXPECT_EQ(MV1DecodeLzBlock(header.data.get(), nullptr), 1234);
}

TEST(LzDecode, HeaderChecks) {
    const Bytes tokens = Str("hello");
    const Bytes many(768 * 1024, 'x');
    struct Case {
        const char* name;
        Bytes block;
        size_t available;  // 0: the block's size
        int expected;
    } cases[] = {
        {"well-formed", Block(5, 0xFF, tokens), 0, 5},
        {"encoded size 0", RawBlock(5, 0, 0xFF, tokens), 0, -1},
        {"encoded size 8", RawBlock(5, 8, 0xFF, tokens), 0, -1},
        {"encoded size past the input", RawBlock(5, 15, 0xFF, tokens), 0, -1},
        {"fewer than 9 bytes available", Bytes{5, 0, 0, 0, 9, 0, 0, 0}, 0, -1},
        // Enough tokens (768 KiB) that the decoded size alone decides.
        {"decoded size at the limit", Block(0x7FFFFFFB, 0xFF, many), 0, 0x7FFFFFFB},
        {"decoded size past the limit", Block(0x7FFFFFFC, 0xFF, many), 0, -1},
        {"decoded size with the top bit", Block(0xFFFFFFFF, 0xFF, many), 0, -1},
        // Nine bytes cannot give 2 GiB: refused before anyone allocates for it.
        {"decoded size no token stream can give", RawBlock(0x7FFFFFFB, 9, 0xA5, {}), 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExactBuffer src(c.block);
        EXPECT_EQ(MV1ReadLzDecodedSize(src.data.get(), c.available ? c.available : src.size), c.expected);
    }
    EXPECT_EQ(MV1ReadLzDecodedSize(nullptr, 100), -1);
    // The trusted size query refuses a size that does not fit an int as well.
    ExactBuffer huge(RawBlock(0xFFFFFFFF, 14, 0xFF, tokens));
    EXPECT_EQ(MV1DecodeLzBlock(huge.data.get(), nullptr), -1);
}

// The most a stream of n token bytes gives: a first literal (nothing lies behind it to copy), then
// three-byte matches of 8194 bytes (E, code 0xF7: length field 30, an extension byte, the distance
// kept from the last match), then a literal or a two-byte match of 35 (E, code 0xFB) for what is
// left. Such a block decodes; a header that asks for one byte more is refused before decoding.
TEST(LzDecode, DecodedSizeIsBoundedByWhatTheTokensCanGive) {
    for (size_t n = 0; n <= 8; ++n) {
        SCOPED_TRACE(n);
        Bytes tokens;
        size_t most = 0;
        auto add = [&](const Bytes& token, size_t gives) {
            tokens.insert(tokens.end(), token.begin(), token.end());
            most += gives;
        };
        if (n > 0) add({'z'}, 1);
        while (tokens.size() + 3 <= n) add({0xFF, 0xF7, 0xFF}, 8194);
        if (tokens.size() + 2 == n) add({0xFF, 0xFB}, 35);
        if (tokens.size() + 1 == n) add({'z'}, 1);
        ASSERT_EQ(n, tokens.size());
        Bytes out;
        EXPECT_EQ((int)most, DecodeBounded(Block((uint32_t)most, 0xFF, tokens), most, &out));
        EXPECT_EQ(Bytes(most, 'z'), out);
        const Bytes tooMuch = Block((uint32_t)most + 1, 0xFF, tokens);
        ExactBuffer src(tooMuch);
        EXPECT_EQ(-1, MV1ReadLzDecodedSize(src.data.get(), src.size));
        EXPECT_EQ(-1, MV1DecodeLzBlockBounded(src.data.get(), src.size, nullptr, 0));
    }
}

TEST(LzDecode, DamagedBlocksAreRefused) {
    const Bytes p40 = Pattern(40);
    const Bytes p20 = Pattern(20);  // keeps a damaged token far from the end (word-wise part)
    struct Case {
        const char* name;
        Bytes block;
        size_t capacity;
    } cases[] = {
        {"output buffer smaller than the decoded size", Block(5, 0xFF, Str("hello")), 4},
        {"stream yields more than the decoded size", Block(3, 0xFF, Str("hello")), 3},
        {"stream yields less than the decoded size", Block(10, 0xFF, Str("hel")), 10},
        {"empty stream but a decoded size", Block(5, 0xFF, {}), 5},
        {"long literal run past the decoded size", Block(50, 0xFF, Pattern(100)), 50},
        {"match past the decoded size", Block(10, 0xFF, Cat(Str("a"), {0xFF, 0x30, 0x00})), 10},
        {"match ends near the output end, stream goes on", Block(76, 0xFF, Cat(Cat(p40, {0xFF, 0xE8, 0x00}), p20)), 76},
        {"long match past the decoded size", Block(70, 0xFF, Cat(Cat(p40, {0xFF, 0xF8, 0x00}), p20)), 70},
        {"stream ends after E", Block(2, 0xFF, Cat(Str("ab"), {0xFF})), 2},
        {"stream ends before the extension byte", Block(80, 0xFF, Cat(Str("a"), {0xFF, 0x1C})), 80},
        {"stream ends inside two distance bytes", Block(310, 0xFF, Cat(Pattern(300), {0xFF, 0x01, 0x2B})), 310},
        {"stream ends inside a token that starts among literals", Block(40, 0xFF, Cat(Pattern(6), {0xFF, 0x06})), 40},
        {"stream ends before three distance bytes", Block(45, 0xFF, Cat(p40, {0xFF, 0x02})), 45},
        {"first token is a match", Block(4, 0xFF, {0xFF, 0x00, 0x00}), 4},
        {"first token is a match, long stream", Block(24, 0xFF, Cat({0xFF, 0x00, 0x00}, p20)), 24},
        {"match reaches one byte before the start", Block(7, 0xFF, Cat(Str("abc"), {0xFF, 0x00, 0x03})), 7},
        {"far match reaches before the start", Block(64, 0xFF, Cat(Cat(p40, {0xFF, 0x01, 0x00, 0x01}), p20)), 64},
        {"three-byte distance past a long output",
         Block(300, 0xFF, Cat(Pattern(296), {0xFF, 0x02, 0xFF, 0xFF, 0xFF})), 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeBounded(c.block, c.capacity), -1);
        // The trusted entry point takes the header's sizes as the bounds and refuses the same damage.
        Bytes out;
        if ((int)c.capacity == MV1ReadLzDecodedSize(c.block.data(), c.block.size())) {
            EXPECT_EQ(DecodeTrusted(c.block, &out), -1);
        }
    }
}

// The encoded size, not the bytes available, bounds the reads: a token cut by the encoded size is
// refused even when the bytes it wants follow in memory.
TEST(LzDecode, EncodedSizeBoundsTheStream) {
    const Bytes tokens = Cat(Pattern(40), {0xFF, 0x01, 0x05, 0x00});
    Bytes whole = Block(44, 0xFF, tokens);
    Bytes out;
    ASSERT_EQ(DecodeBounded(whole, 44, &out), 44);
    Bytes cut = whole;
    cut[4] = (uint8_t)(whole.size() - 1);  // the last distance byte lies outside the block
    EXPECT_EQ(DecodeBounded(cut, 44), -1);
    // Encoded size inside the available bytes: the rest of the input is ignored.
    Bytes trailing = Cat(whole, Str("trailing bytes"));
    EXPECT_EQ(DecodeBounded(trailing, 44, &out), 44);
}

}  // namespace
