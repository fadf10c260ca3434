// Direct3D 9 token streams from the shader assembler: a complete small stream, a table of
// per-instruction encodings (each also produced by Wine's D3DAssemble for the same text), the
// text -> double -> float rounding of constants, and every refusal with its message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/shaderasm/ShaderAsm.h"

namespace {

// Returns the assembled stream as 32-bit words, or an empty vector when the assembler refuses the
// text, so callers treat empty as failure. When error is given it receives the assembler's
// message. Byte count divided by four drops any trailing bytes that do not fill a whole word.
std::vector<uint32_t> Assemble(const std::string& text, std::string* error = nullptr) {
    ShaderAsmResult result;
    // Any nonzero return counts as a refusal here, while the Refusals test demands exactly -1.
    if (ShaderAsmAssemble(text, &result) != 0) {
        if (error != nullptr) *error = result.error;
        return {};
    }
    std::vector<uint32_t> w(result.code.size() / 4);
    // Copying the bytes, rather than reading the byte buffer through a uint32_t pointer, avoids
    // alignment trouble. The words come out in host byte order, which is the order the expected
    // tokens below are written in.
    memcpy(w.data(), result.code.data(), w.size() * 4);
    return w;
}

// Looks for needle as one contiguous, in-order run of words anywhere in haystack. For example,
// haystack {1,2,3} and needle {2,3} fail at i=0 and match at i=1. An empty needle matches at i=0.
bool Contains(const std::vector<uint32_t>& haystack, const std::vector<uint32_t>& needle) {
    if (needle.size() > haystack.size()) return false;
    // The bound is written as i + needle.size() <= haystack.size() so that no unsigned subtraction
    // can wrap when the needle is longer.
    for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        // The cast gives the signed offset that iterator arithmetic expects.
        if (std::equal(needle.begin(), needle.end(), haystack.begin() + long(i))) return true;
    }
    return false;
}

// Formats each word as eight uppercase hex digits and a space, so that token comparisons fail with
// readable streams rather than vector dumps.
std::string Hex(const std::vector<uint32_t>& w) {
    std::string s;
    // Twelve bytes hold eight digits, the space and the terminating NUL (ten in all).
    char buffer[12];
    for (uint32_t v : w) {
        snprintf(buffer, sizeof buffer, "%08X ", v);
        s += buffer;
    }
    return s;
}

// Minimal valid programs around the statements under test.
const char* const kVs2 = "vs_2_0\ndcl_position v0\n";
// Each head/tail pair forms a program the assembler accepts. The head declares the inputs that are
// read. The tail writes the whole required output: oPos in vs_2_0, o0 in vs_3_0 (which refuses
// oPos) and oC0 in pixel shaders, all four components, since Refusals shows partial writes are
// rejected.
const char* const kVs2End = "mov oPos, v0\n";
// vs_3_0 needs an output declared dcl_position with the full mask, so o0 is declared that way
// here.
const char* const kVs3 = "vs_3_0\ndcl_position v0\ndcl_texcoord1 v1\ndcl_position o0\ndcl_texcoord o1\n";
const char* const kVs3End = "mov o0, v0\n";
// ps_2_0 declares t# inputs with a bare dcl, since a usage suffix is refused in that profile.
const char* const kPs2 = "ps_2_0\ndcl t0\ndcl_2d s0\n";
const char* const kPs2End = "mov oC0, c0\n";
const char* const kPs3 = "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\n";
const char* const kPs3End = "mov oC0, c0\n";

// Compares the whole stream word for word: the version token, two dcl statements of three words
// each, the def of six words, two movs of three words and the end word, twenty in all. In these
// expectations the top byte of each instruction token equals the count of words that follow it
// (0x02 for dcl, 0x05 for def). The register number sits in the low bits: c90 appears as 0x5A.
TEST(ShaderAsmDx9, CompleteSmallStream) {
    const std::vector<uint32_t> w = Assemble(
        "vs_2_0\n"
        "dcl_position v0\n"
        "dcl_texcoord v1\n"
        "def c90, 1, 0, 0, 0\n"
        "mov oPos, v0\n"
        "mov oT0, v1\n");
    // Both sides go through Hex so that a mismatch prints the two streams side by side as text.
    EXPECT_EQ(Hex(w), Hex({0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000, 0x0200001F, 0x80000005, 0x900F0001, 0x05000051, 0xA00F005A,
                           0x3F800000, 0x00000000, 0x00000000, 0x00000000, 0x02000001, 0xC00F0000, 0x90E40000, 0x02000001, 0xE00F0000,
                           0x90E40001, 0x0000FFFF}));
}

// The first word carries the shader kind in its high half (0xFFFE for vertex, 0xFFFF for pixel)
// and the major and minor version as bytes in its low half (0x0200 for 2_0, 0x0300 for 3_0).
TEST(ShaderAsmDx9, VersionTokens) {
    EXPECT_EQ(Assemble(std::string(kVs2) + kVs2End).front(), 0xFFFE0200u);
    EXPECT_EQ(Assemble(std::string(kVs3) + kVs3End).front(), 0xFFFE0300u);
    EXPECT_EQ(Assemble(std::string(kPs2) + kPs2End).front(), 0xFFFF0200u);
    EXPECT_EQ(Assemble(std::string(kPs3) + kPs3End).front(), 0xFFFF0300u);
}

// Each case joins head, body and tail into one program, requires it to assemble, and checks that
// the listed tokens appear as one contiguous run and that the stream ends with the end word. Only
// that run is checked, so the setup from head and tail need not be listed.
TEST(ShaderAsmDx9, InstructionEncodings) {
    struct Case {
        const char* head;
        const char* body;  // setup and the statement under test
        const char* tail;
        // Statements listed together must encode back to back. The nop case, for instance, expects
        // nop's single zero word immediately followed by the tail's mov token.
        std::vector<uint32_t> tokens;  // must appear in the stream
    };
    // Cases with an empty tail write the required output in their body. In the relative-addressing
    // cases the constant offset is added into the register field. For example, c2[a0.x+3] encodes
    // register 5 (0xA0E42005), and both c[a0.y + 5] and c[7 + a0.w] put the sum there, with the
    // address component in the word that follows.
    const Case cases[] = {
        // Declarations and definitions.
        {"vs_2_0\n", "dcl_position v0\ndcl_texcoord1 v3\n", kVs2End, {0x0200001F, 0x80010005, 0x900F0003}},
        {kVs3, "", kVs3End, {0x0200001F, 0x80000000, 0xE00F0000}},
        {"vs_3_0\ndcl_position v0\ndcl_position o0\n", "dcl_texcoord0 o1.xy\ndcl_color1 o2\ndcl_psize o3.x\n", kVs3End,
         {0x0200001F, 0x80000005, 0xE0030001, 0x0200001F, 0x8001000A, 0xE00F0002, 0x0200001F, 0x80000004, 0xE0010003}},
        {"vs_3_0\ndcl_position v0\n", "dcl_blendindices1 v2\ndcl_positiont v9\ndcl_texcoord15 v11\ndcl_position o0\n", kVs3End,
         {0x0200001F, 0x80010002, 0x900F0002, 0x0200001F, 0x80000009, 0x900F0009, 0x0200001F, 0x800F0005, 0x900F000B}},
        {"ps_2_0\n", "dcl t0.xy\ndcl_pp t1.xy\ndcl v0\ndcl_2d s0\ndcl_cube s1\ndcl_volume s2\n", kPs2End,
         {0x0200001F, 0x80000000, 0xB0030000, 0x0200001F, 0x80000000, 0xB0230001, 0x0200001F, 0x80000000, 0x900F0000,
          0x0200001F, 0x90000000, 0xA00F0800, 0x0200001F, 0x98000000, 0xA00F0801, 0x0200001F, 0xA0000000, 0xA00F0802}},
        {"ps_3_0\n", "dcl_texcoord0 v0.xy\ndcl_texcoord1_centroid v1\n", kPs3End,
         {0x0200001F, 0x80000005, 0x90030000, 0x0200001F, 0x80010005, 0x904F0001}},
        {kVs2, "def c100, 1.0, 0.0, 0.5, 2.0\n", kVs2End, {0x05000051, 0xA00F0064, 0x3F800000, 0x00000000, 0x3F000000, 0x40000000}},
        {kVs2, "def c0, -0.25, 100000000000000000000000000000, .5, 3.\n", kVs2End, {0x05000051, 0xA00F0000, 0xBE800000, 0x6FA18F08, 0x3F000000, 0x40400000}},
        {kVs2, "defb b3, true\ndefb b0, false\ndefi i0, 4, 0, -1, 0\n", kVs2End,
         {0x0200002F, 0xE00F0803, 0x00000001, 0x0200002F, 0xE00F0800, 0x00000000, 0x05000030, 0xF00F0000, 0x00000004, 0x00000000,
          0xFFFFFFFF, 0x00000000}},
        // Arithmetic, masks, swizzles, modifiers.
        {kVs2, "mov r0, -c5.x\n", kVs2End, {0x02000001, 0x800F0000, 0xA1000005}},
        {kVs2, "mov r0.xz, v0.xy\n", kVs2End, {0x02000001, 0x80050000, 0x90540000}},
        {kVs2, "sub r0, v0, c0\n", kVs2End, {0x03000003, 0x800F0000, 0x90E40000, 0xA0E40000}},
        {kVs2, "mad r0, v0, c1.x, c1.y\n", kVs2End, {0x04000004, 0x800F0000, 0x90E40000, 0xA0000001, 0xA0550001}},
        {kVs2, "rcp r6.x, c0.x\nrsq r6.y, c0.w\n", kVs2End, {0x02000006, 0x80010006, 0xA0000000, 0x02000007, 0x80020006, 0xA0FF0000}},
        {kVs2, "slt r5, v0, c0\nsge r5, v0, c0\nmin r5, v0, c0\nmax r5, v0, c0\n", kVs2End,
         {0x0300000C, 0x800F0005, 0x90E40000, 0xA0E40000, 0x0300000D, 0x800F0005, 0x90E40000, 0xA0E40000, 0x0300000A, 0x800F0005,
          0x90E40000, 0xA0E40000, 0x0300000B, 0x800F0005, 0x90E40000, 0xA0E40000}},
        {kVs2, "exp r5.x, v0.y\nlog r5.y, v0.x\npow r2.x, r5.x, v0.y\nfrc r6, r5.xyxy\nabs r7, -r6\n", kVs2End,
         {0x0200000E, 0x80010005, 0x90550000, 0x0200000F, 0x80020005, 0x90000000, 0x03000020, 0x80010002, 0x80000005, 0x90550000,
          0x02000013, 0x800F0006, 0x80440005, 0x02000023, 0x800F0007, 0x81E40006}},
        {kVs2, "nrm r1, v0\nlit r3, v0\ndst r4, v0, r1\ncrs r8.xyz, v0, r1\nlrp r9, c0, v0, r1\n", kVs2End,
         {0x02000024, 0x800F0001, 0x90E40000, 0x02000010, 0x800F0003, 0x90E40000, 0x03000011, 0x800F0004, 0x90E40000, 0x80E40001,
          0x03000021, 0x80070008, 0x90E40000, 0x80E40001, 0x04000012, 0x800F0009, 0xA0E40000, 0x90E40000, 0x80E40001}},
        {kVs2, "expp r6, v0.x\nlogp r6, v0.x\n", kVs2End, {0x0200004E, 0x800F0006, 0x90000000, 0x0200004F, 0x800F0006, 0x90000000}},
        {kVs2, "sincos r0.xy, v0.x, c5, c6\n", kVs2End, {0x04000025, 0x80030000, 0x90000000, 0xA0E40005, 0xA0E40006}},
        {kVs2, "m4x4 r0, v0, c0\nm4x3 r1.xyz, v0, c4\nm3x4 r2, v0, c4\nm3x3 r3.xyz, v0, c0\nm3x2 r4.xy, v0, c4\n", kVs2End,
         {0x03000014, 0x800F0000, 0x90E40000, 0xA0E40000, 0x03000015, 0x80070001, 0x90E40000, 0xA0E40004, 0x03000016, 0x800F0002,
          0x90E40000, 0xA0E40004, 0x03000017, 0x80070003, 0x90E40000, 0xA0E40000, 0x03000018, 0x80030004, 0x90E40000, 0xA0E40004}},
        {kVs2, "m4x4 oPos, v0, c0\n", "", {0x03000014, 0xC00F0000, 0x90E40000, 0xA0E40000}},
        {kVs2, "mov oPos, v0\nmov oD0, c0\nmov oT7.xy, v0\n", "", {0x02000001, 0xD00F0000, 0xA0E40000, 0x02000001, 0xE0030007, 0x90E40000}},
        {kVs3, "mov_sat r1, v0\n", kVs3End, {0x02000001, 0x801F0001, 0x90E40000}},
        {kVs3, "mov r0, v0\nmov r1, -r0_abs.x\nmov r2, r0_abs\nmov r3, -v0_abs.wzyx\n", kVs3End,
         {0x02000001, 0x800F0001, 0x8C000000, 0x02000001, 0x800F0002, 0x8BE40000, 0x02000001, 0x800F0003, 0x9C1B0000}},
        {kVs3, "sincos r4.xy, v0.x\n", kVs3End, {0x02000025, 0x80030004, 0x90000000}},
        // Relative addressing: the constant offset folds into the register number.
        {kVs2, "mova a0.x, v0.x\nm4x3 r0.xyz, v0, c0[a0.x]\n", kVs2End,
         {0x0200002E, 0xB0010000, 0x90000000, 0x04000015, 0x80070000, 0x90E40000, 0xA0E42000, 0xB0000000}},
        {kVs2, "mova a0, v0\nmov r1, c2[a0.x+3]\nmov r2, c[a0.y + 5]\nmov r3, c[7 + a0.w]\n", kVs2End,
         {0x0200002E, 0xB00F0000, 0x90E40000, 0x03000001, 0x800F0001, 0xA0E42005, 0xB0000000, 0x03000001, 0x800F0002, 0xA0E42005,
          0xB0550000, 0x03000001, 0x800F0003, 0xA0E42007, 0xB0FF0000}},
        {"vs_2_0\ndcl_position v0\ndefi i0, 4, 0, 1, 0\n", "mov r0, c0\nloop aL, i0\nadd r0, r0, c7[aL]\nendloop\n", kVs2End,
         {0x0200001B, 0xF0E40800, 0xF0E40000, 0x04000002, 0x800F0000, 0x80E40000, 0xA0E42007, 0xF0E40800, 0x0000001D}},
        {"vs_3_0\ndcl_position v0\ndcl_texcoord1 v1\ndcl_position o0\ndcl_texcoord o1\ndcl_texcoord1 o2\ndefi i0, 2, 1, 1, 0\n",
         "loop aL, i0\nmov r0, v0[aL]\nmov o0[aL], r0\nendloop\n", "",
         {0x03000001, 0x800F0000, 0x90E42000, 0xF0E40800, 0x03000001, 0xE00F2000, 0xF0E40800, 0x80E40000}},
        // Flow control.
        {"vs_2_0\ndcl_position v0\ndefb b3, true\ndefi i0, 4, 0, 1, 0\n", "if b3\nrep i0\nendrep\nelse\nendif\n", kVs2End,
         {0x01000028, 0xE0E40803, 0x01000026, 0xF0E40000, 0x00000027, 0x0000002A, 0x0000002B}},
        {kVs3, "mov r0, v0\nmov r1, v1\nif_lt r0.x, r1.x\nendif\n", kVs3End, {0x02040029, 0x80000000, 0x80000001, 0x0000002B}},
        {"vs_3_0\ndcl_position v0\ndcl_position o0\ndefi i0, 4, 0, 1, 0\n", "mov r0, v0\nrep i0\nbreak_ge r0.x, r0.y\nbreak\nendrep\n", kVs3End,
         {0x0203002D, 0x80000000, 0x80550000, 0x0000002C}},
        {kVs3, "mov r0, v0\nmov r1, v1\nsetp_gt p0.x, r0.x, r1.x\n(p0.x) mov r5, r0\n(!p0.x) mov r5, r1\nif p0.x\nendif\n", kVs3End,
         {0x0301005E, 0xB0011000, 0x80000000, 0x80000001, 0x13000001, 0x800F0005, 0xB0001000, 0x80E40000, 0x13000001, 0x800F0005,
          0xBD001000, 0x80E40001, 0x01000028, 0xB0001000}},
        {"vs_3_0\ndcl_position v0\ndcl_position o0\ndefb b4, true\n", "mov o0, v0\ncall l1\ncallnz l2, b4\nret\nlabel l1\nret\nlabel l2\nret\n", "",
         {0x01000019, 0xA0E41001, 0x0200001A, 0xA0E41002, 0xE0E40804, 0x0000001C, 0x0100001E, 0xA0E41001}},
        {kVs2, "nop\n", kVs2End, {0x00000000, 0x02000001}},
        // Pixel shaders: texture instructions, cmp, dp2add, outputs.
        {kPs2, "texld r0, t0, s0\ntexldp r1, t0, s0\ntexldb r2, r0, s0\ntexkill r1\n", kPs2End,
         {0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800, 0x03010042, 0x800F0001, 0xB0E40000, 0xA0E40800, 0x03020042, 0x800F0002,
          0x80E40000, 0xA0E40800, 0x01000041, 0x800F0001}},
        {kPs2, "mov_sat_pp r0.xyz, t0\nmov r0.w, t0.wzyx\n", kPs2End, {0x02000001, 0x80370000, 0xB0E40000, 0x02000001, 0x80080000, 0xB01B0000}},
        {kPs2, "mov r0, c1\ncmp r0, r0, c0, -c0\ndp2add r1, r0, c0, c0.x\n", kPs2End,
         {0x04000058, 0x800F0000, 0x80E40000, 0xA0E40000, 0xA1E40000, 0x0400005A, 0x800F0001, 0x80E40000, 0xA0E40000, 0xA0000000}},
        {kPs2, "mov r0, c0\nmov oC0, r0\nmov oDepth, r0.x\n", "", {0x02000001, 0x800F0800, 0x80E40000, 0x02000001, 0x900F0800, 0x80000000}},
        {kPs3, "dsx r0, v0\ndsy r1, v0\ntexldd r2, v0, s0, r0, r1\ntexldl r3, v0, s0\ntexld_pp r4, v0, s0\ntexkill v0\n", kPs3End,
         {0x0200005B, 0x800F0000, 0x90E40000, 0x0200005C, 0x800F0001, 0x90E40000, 0x0500005D, 0x800F0002, 0x90E40000, 0xA0E40800,
          0x80E40000, 0x80E40001, 0x0300005F, 0x800F0003, 0x90E40000, 0xA0E40800, 0x03000042, 0x802F0004, 0x90E40000, 0xA0E40800,
          0x01000041, 0x900F0000}},
        {"vs_3_0\ndcl_position v0\ndcl_texcoord1 v1\ndcl_position o0\ndcl_2d s0\n", "texldl r1, v1, s0\n", kVs3End,
         {0x0200001F, 0x90000000, 0xA00F0800, 0x0300005F, 0x800F0001, 0x90E40001, 0xA0E40800}},
        {kPs3, "mov r1.xyz, v0.bgra\nmov r1.w, c0.a\nmov_pp oC0, r1\n", "", {0x02000001, 0x80070001, 0x90C60000, 0x02000001, 0x80080001, 0xA0FF0000, 0x02000001, 0x802F0800, 0x80E40001}},
    };
    // Every case runs in the same test body, so the trace and messages carry the program text.
    for (const Case& c : cases) {
        const std::string text = std::string(c.head) + c.body + c.tail;
        // SCOPED_TRACE attaches the full program text to any failure inside this iteration.
        SCOPED_TRACE(text);
        std::string error;
        const std::vector<uint32_t> w = Assemble(text, &error);
        // ASSERT returns from the whole test on a refusal, so the remaining cases do not run until
        // the printed error is dealt with.
        ASSERT_FALSE(w.empty()) << error;
        EXPECT_TRUE(Contains(w, c.tokens)) << "expected " << Hex(c.tokens) << "\nin " << Hex(w);
        // Checks that the stream closes with the 0x0000FFFF end word and that nothing follows it.
        EXPECT_EQ(w.back(), 0x0000FFFFu);
    }
}

// Each constant tests a rounding edge. 0.1 takes the nearest float. 16777217 lies exactly halfway
// between the floats 2^24 and 2^24+2 and ties to even, giving 2^24. 1e-45 is more than half the
// smallest subnormal (about 1.4e-45), so it rounds up to that subnormal rather than to zero.
TEST(ShaderAsmDx9, ConstantsRoundThroughDouble) {
    // 1 + 2^-24 plus a tiny excess: a direct decimal -> float conversion rounds up, the
    // decimal -> double -> float road (Wine's) lands on the tie and rounds to even (1.0).
    const std::vector<uint32_t> w = Assemble(std::string(kVs2) + "def c0, 1.000000059604644775390625001, 0.1, 16777217, 0.000000000000000000000000000000000000000000001\n" + kVs2End);
    // The first value word is 1.0, the tie-to-even result described above, not the next float up.
    EXPECT_TRUE(Contains(w, {0x05000051, 0xA00F0000, 0x3F800000, 0x3DCCCCCD, 0x4B800000, 0x00000001})) << Hex(w);
}

// Line comments with // and ;, a block comment, blank lines, extra spaces, spaces around the comma
// and the dot, and an explicit .xyzw swizzle must all produce the same stream as the plain text.
TEST(ShaderAsmDx9, CommentsAndSpacing) {
    const std::vector<uint32_t> a = Assemble("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
    const std::vector<uint32_t> b = Assemble("// header comment\n  vs_2_0   ; version\n\n/* block\n comment */ dcl_position   v0\nmov oPos , v0 . xyzw // trailing\n");
    // Without this, two refused texts would both give empty streams and compare equal.
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(Hex(a), Hex(b));
}

TEST(ShaderAsmDx9, Refusals) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        // Text and syntax.
        {"", "line 1: no version statement (vs_2_0, vs_3_0, ps_2_0, ps_3_0, vs_4_0 or ps_4_0)"},
        {"vs_1_1\n", "line 1: the first statement must name the profile (vs_2_0, vs_3_0, ps_2_0, ps_3_0, vs_4_0 or ps_4_0), not \"vs_1_1\""},
        {"vs_2_0\n/* open\nmov oPos, v0\n", "line 2: comment \"/*\" is never closed"},
        {"vs_2_0\nmov r0, v0\x01\n", "line 2: unexpected control character 0x01"},
        {"vs_2_0\ndcl_position v0\nfoo r0, v0\n", "line 3: unknown instruction \"foo\""},
        {"vs_2_0\ndcl_position v0\nmov_bx2 r0, v0\n", "line 3: unknown modifier \"_bx2\" in \"mov_bx2\""},
        {"vs_2_0\ndcl_position v0\nmov r0, v0, v0\n", "line 3: \"mov\" takes 2 operands, not 3"},
        {"vs_2_0\ndcl_position v0\nmov r0.yx, v0\n", "line 3: bad write mask in \"r0.yx\" (components in x, y, z, w order)"},
        {"vs_2_0\ndcl_position v0\nmov r0, v0.xyzwx\n", "line 3: bad swizzle in \"v0.xyzwx\""},
        {"vs_2_0\ndcl_position v0\nmov r0, q0\n", "line 3: unknown register \"q0\""},
        {"vs_2_0\ndcl_position v0\ndef c0, 1, 2, x, 4\n", "line 3: bad number \"x\""},
        {"vs_2_0\ndcl_position v0\ndefb b0, 1\n", "line 3: \"defb\" takes true or false, not \"1\""},
        {"vs_2_0\ndcl_position v0\ndef r0, 1, 2, 3, 4\n", "line 3: \"def\" defines a c# register, not \"r0\""},
        {"vs_2_0\ndcl_position v0\nmov r0, c[a0]\n", "line 3: relative addressing needs one component of a0 (a0.x) in \"c[a0]\""},
        // Registers and ranges per model.
        {"vs_2_0\ndcl_position v0\nmov r12, v0\n", "line 3: register r12 is out of range in vs_2_0 (last is r11)"},
        {"vs_2_0\ndcl_position v0\nmov r0, c256\n", "line 3: register c256 is out of range in vs_2_0 (last is c255)"},
        {"ps_2_0\nmov r0, c32\n", "line 2: register c32 is out of range in ps_2_0 (last is c31)"},
        {"ps_3_0\nmov r0, c224\n", "line 2: register c224 is out of range in ps_3_0 (last is c223)"},
        {"ps_2_0\ndcl v2\n", "line 2: register v2 is out of range in ps_2_0 (last is v1)"},
        {"vs_3_0\ndcl_position o12\n", "line 2: register o12 is out of range in vs_3_0 (last is o11)"},
        {"vs_2_0\ndcl_position v0\nm4x4 oPos, v0, c253\n", "line 3: m4x4 reads c253 to c256, past the last c255 register of vs_2_0"},
        {"vs_2_0\ndcl_position v0\nmov v0, c0\n", "line 3: register v0 cannot be written in vs_2_0"},
        {"ps_2_0\nmov r0, a0\n", "line 2: unknown register \"a0\""},
        {"vs_3_0\ndcl_position v0\nmov oPos, v0\n", "line 3: register oPos cannot be written in vs_3_0"},
        {"ps_2_0\ndcl t0\nmov r0, c[a0.x]\n", "line 3: bad relative address in \"c[a0.x]\""},
        {"ps_3_0\ndcl_texcoord v0\ndefi i0, 1, 0, 1, 0\nloop aL, i0\nmov r0, c0[aL]\nendloop\n", "line 5: relative addressing of c0 is not allowed in ps_3_0"},
        // Availability, modifiers and operand rules.
        {"ps_2_0\nslt r0, c0, c0\n", "line 2: \"slt\" is not available in ps_2_0"},
        {"vs_2_0\ndcl_position v0\nif_lt v0.x, c0.x\n", "line 3: \"if_lt\" is not available in vs_2_0"},
        {"vs_2_0\ndcl_position v0\ntexld r0, v0, s0\n", "line 3: \"texld\" is not available in vs_2_0"},
        {"vs_2_0\ndcl_position v0\nmov_sat r0, v0\n", "line 3: _sat needs vs_3_0 in vertex shaders"},
        {"vs_3_0\ndcl_position v0\nmov_pp r0, v0\n", "line 3: _pp applies only to pixel shaders"},
        {"ps_2_0\ndcl t0\nmov r0, t0_abs\n", "line 3: the _abs modifier needs shader model 3.0: \"t0_abs\""},
        {"vs_3_0\ndcl_position v0\nmov r0, !v0\n", "line 3: \"!\" applies only to b# and p0 in flow control: \"!v0\""},
        {"vs_2_0\ndcl_position v0\n(p0.x) mov r0, v0\n", "line 3: predication needs shader model 3.0"},
        {"vs_2_0\ndcl_position v0\nrcp r0.x, v0\n", "line 3: \"rcp\" reads one component: give \"v0\" a single-component swizzle"},
        {"vs_2_0\ndcl_position v0\nrsq r0, v0.x\n", "line 3: \"rsq\" writes one component (a mask like .x)"},
        {"vs_2_0\ndcl_position v0\nm4x3 r0, v0, c0\n", "line 3: \"m4x3\" writes the mask .xyz"},
        {"vs_2_0\ndcl_position v0\nm4x4 r0, v0, c0.x\n", "line 3: the matrix operand of \"m4x4\" takes no swizzle or modifier"},
        {"vs_2_0\ndcl_position v0\nmov r0, v0\nm4x4 r0, r0, c0\n", "line 4: the destination of \"m4x4\" cannot be one of its sources"},
        {"vs_2_0\ndcl_position v0\nmov a0, v0\n", "line 3: only mova writes a0"},
        {"vs_2_0\ndcl_position v0\nsincos r0.xy, v0.x, c5.x, c6\n",
         "line 3: sincos in shader model 2.0 takes the two constant registers D3DSINCOSCONST1 and D3DSINCOSCONST2 plainly: \"c5.x\""},
        {"vs_2_0\ndcl_position v0\nmov oFog, v0.x\n", "line 3: oFog and oPts take one component (.x)"},
        {"ps_2_0\ndcl t0\nmov r0, t0.xyzz\n", "line 3: ps_2_0 allows only the swizzles .xyzw, .x .y .z .w, .yzxw, .zxyw and .wzyx: \"t0.xyzz\""},
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0.xyz, t0, s0\n", "line 4: ps_2_0 texld writes a whole temporary r#"},
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, -t0, s0\n", "line 4: ps_2_0 texld reads its coordinate from t# or r# without modifier or swizzle: \"-t0\""},
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, c0\n", "line 4: operand 2 of \"texld\" must be s#, not \"c0\""},
        {"ps_2_0\ndcl t0\nadd oC0, t0, c0\n", "line 3: ps_2_0 writes oC0 only with mov"},
        {"ps_2_0\ndcl t0\nmov oC0.xyz, t0\n", "line 3: ps_2_0 writes oC# with the full mask"},
        {"ps_2_0\ndcl t0\ntexkill c0\n", "line 3: texkill tests a temporary or t#, not \"c0\""},
        // Declarations.
        {"ps_2_0\ndcl_texcoord t0\n", "line 2: ps_2_0 declares inputs without a usage (dcl t0)"},
        {"vs_2_0\ndcl v0\n", "line 2: declaration of v0 needs a usage (dcl_texcoord0 ...) in vs_2_0"},
        {"ps_3_0\ndcl s0\n", "line 2: a sampler declaration needs a type (dcl_2d, dcl_cube, dcl_volume)"},
        {"vs_2_0\ndcl_blend v0\n", "line 2: unknown declaration \"dcl_blend\""},
        {"vs_2_0\ndcl_texcoord16 v0\n", "line 2: bad usage index in \"dcl_texcoord16\" (0 to 15)"},
        {"vs_2_0\ndcl_position v0\nmov oPos, v0\ndcl_normal v1\n", "line 4: declarations and constant definitions must come before the first instruction"},
        {"vs_2_0\ndcl_position v0\ndcl_normal v0\n", "line 3: v0 is declared twice"},
        {"vs_2_0\ndcl_position v0\ndcl_position v1\n", "line 3: v1 repeats the usage of v0"},
        {"vs_2_0\nmov oPos, v0\n", "line 2: v0 is read but not declared"},
        {"ps_2_0\ndcl t0.xy\nmov r0, t0\n", "line 3: reads t0.zw, but the declaration of t0 has only .xy"},
        {"ps_2_0\ndcl t0\ntexld r0, t0, s1\n", "line 3: sampler s1 is used but not declared"},
        {"vs_3_0\ndcl_texcoord o0\n", "line 1: vs_3_0 needs an output declared dcl_position with the full mask"},
        {"vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\nmov o1, v0\n", "line 5: output o1 is written but not declared"},
        {"vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_fog o1.x\nmov o0, v0\nmov o1, v0\n", "line 6: writes o1.yzw, but the declaration of o1 has only .x"},
        // Read ports.
        {"vs_2_0\ndcl_position v0\nadd r0, c1, c2\n", "line 3: reads two different constant registers (c1 and c2) in one instruction"},
        {"vs_2_0\ndcl_position v0\ndcl_normal v1\nmad r0, v0, c0, v1\n", "line 4: reads two different input registers (v0 and v1) in one instruction"},
        {"ps_2_0\ndcl t0\ndcl t1\nadd r0, t0, t1\n", "line 4: reads two different texture-coordinate registers (t0 and t1) in one instruction"},
        {"vs_2_0\ndcl_position v0\nmova a0.x, v0.x\nadd r0, c0[a0.x], c0\n", "line 4: reads two different constant registers (c0[a0.x] and c0) in one instruction"},
        // Never-written temporaries and address registers.
        {"vs_2_0\ndcl_position v0\nadd r0, v0, r5\n", "line 3: reads r5.xyzw, which is never written before"},
        {"vs_2_0\ndcl_position v0\nmov r0.xyz, v0\nmov oPos, r0\n", "line 4: reads r0.w, which is never written before"},
        {"vs_2_0\ndcl_position v0\nmov r0.x, v0\ndp3 r1.x, r0, v0\n", "line 4: reads r0.yz, which is never written before"},
        {"vs_2_0\ndcl_position v0\nmov r1, v0\nm4x4 oPos, v0, r1\n", "line 4: reads r2.xyzw, which is never written before"},
        {"vs_2_0\ndcl_position v0\nmov r0, c[a0.x + 4]\n", "line 3: reads a0.x before mova writes it"},
        {"vs_3_0\ndcl_position v0\ndcl_position o0\nmov r0.xy, v0\nif_gt v0.x, c0.x\nmov r0.z, v0\nelse\nmov r0.zw, v0\nendif\nmov o0, r0\n",
         "line 10: reads r0.w, which is never written before"},
        {"vs_2_0\ndcl_position v0\ndefb b0, true\nif b0\nmov r0, v0\nendif\nmov oPos, r0\n", "line 7: reads r0.xyzw, which is never written before"},
        {"vs_3_0\ndcl_position v0\ndcl_position o0\ndefi i0, 2, 0, 0, 0\nrep i0\nbreak_lt v0.x, c0.x\nmov r0, v0\nendrep\nmov o0, r0\n",
         "line 9: reads r0.xyzw, which is never written before"},
        {"vs_3_0\ndcl_position v0\ndcl_position o0\n(p0.x) mov r0, v0\n", "line 4: reads p0.x before setp writes it"},
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexkill r0\n", "line 4: reads r0.xyzw, which is never written before"},
        // Flow control.
        {"vs_3_0\ndcl_position v0\ndcl_position o0\nif_lt v0.x, c0.x\nmov o0, v0\n", "line 4: if is never closed"},
        {"vs_2_0\ndcl_position v0\nmov oPos, v0\nendif\n", "line 4: endif without if"},
        {"vs_2_0\ndcl_position v0\ndefi i0, 1, 0, 1, 0\nrep i0\nendloop\n", "line 5: endloop without loop"},
        {"vs_3_0\ndcl_position v0\ndcl_position o0\nbreak\n", "line 4: break outside a loop"},
        {"vs_2_0\ndcl_position v0\nmov r0, c0[aL]\n", "line 3: aL is used outside a loop: \"c0[aL]\""},
        {"vs_3_0\ndcl_position v0\ndcl_position o0\nsetp_gt p0.x, v0.x, c0.x\nif_gt p0.x, c0.x\nendif\n", "line 5: \"if_gt\" cannot read p0.x"},
        // Outputs and budgets.
        {"vs_2_0\ndcl_position v0\nmov oPos.xyz, v0\n", "line 3: the position output is not written in all four components"},
        {"ps_3_0\ndcl_texcoord v0\nmov r0, v0\n", "line 3: oC0 is not written in all four components"},
        {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\ntexld r1, r0, s0\ntexld r2, r1, s0\ntexld r3, r2, s0\ntexld r4, r3, s0\nmov oC0, r4\n",
         "line 8: texture read is dependent 5 levels deep (at most 4 in ps_2_0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ShaderAsmResult result;
        // The refusal code must be exactly -1, not merely nonzero.
        EXPECT_EQ(ShaderAsmAssemble(c.text, &result), -1);
        // The whole message is compared, so any change in wording or line number fails here.
        EXPECT_EQ(result.error, c.message);
        // A refused assembly must leave no partial stream in result.code.
        EXPECT_TRUE(result.code.empty());
    }
}

// Each program is pushed one slot past its profile's budget and the exact message is checked; the
// ps program is then trimmed back to the limit to show it is accepted.
TEST(ShaderAsmDx9, InstructionBudgets) {
    // 65 arithmetic instructions in ps 2.0; 257 slots in vs 2.0 (m4x4 takes four).
    std::string ps = "ps_2_0\ndcl t0\nmov r0, t0\n";
    // One mov, sixty-three adds and the closing mov make 65 arithmetic instructions. The dcl does
    // not count.
    for (int i = 0; i < 63; ++i) ps += "add r0, r0, c0\n";
    ps += "mov oC0, r0\n";
    ShaderAsmResult result;
    EXPECT_EQ(ShaderAsmAssemble(ps, &result), -1);
    EXPECT_EQ(result.error, "line 67: uses 65 arithmetic instruction slots (ps_2_0 has 64)");
    // Removing one add (the line is exactly 15 characters including its newline) leaves 64 slots,
    // which must be accepted, so the limit is inclusive.
    ps.erase(ps.find("add r0, r0, c0\n"), 15);
    // result is reused from the refused run; the error is streamed only if this run fails.
    EXPECT_EQ(ShaderAsmAssemble(ps, &result), 0) << result.error;

    std::string vs = "vs_2_0\ndcl_position v0\n";
    // Sixty-four m4x4 at four slots each fill all 256 slots. The closing mov is the 257th.
    for (int i = 0; i < 64; ++i) vs += "m4x4 r0, v0, c0\n";
    vs += "mov oPos, v0\n";
    EXPECT_EQ(ShaderAsmAssemble(vs, &result), -1);
    EXPECT_EQ(result.error, "line 67: uses 257 instruction slots (vs_2_0 has 256)");
}

}  // namespace
