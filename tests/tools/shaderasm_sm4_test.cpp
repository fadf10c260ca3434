// Shader model 4.0 programs from the shader assembler: instruction and declaration encodings
// (constant-buffer reads with a run-time index, immediates, modifiers, tests, sampling), the
// signature chunks with their read/write masks, and every refusal with its message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/shaderasm/ShaderAsm.h"

namespace {

// Returns the chunk's data as words, or an empty vector when the tag is absent. A size that is not
// a multiple of 4 loses its tail.
std::vector<uint32_t> ChunkWords(const std::vector<uint8_t>& container, const char* tag) {
    uint32_t size = 0;
    const uint8_t* data = DxbcFindChunk(container.data(), container.size(), DxbcFourCC(tag[0], tag[1], tag[2], tag[3]), &size);
    if (data == nullptr) return {};
    std::vector<uint32_t> w(size / 4);
    memcpy(w.data(), data, w.size() * 4);
    return w;
}

// The program tokens (SHDR) of an assembled text; empty on failure, with the message in `error`.
std::vector<uint32_t> Program(const std::string& text, std::string* error = nullptr, std::vector<uint8_t>* container = nullptr) {
    // Assembly failure is reported only through `error` and an empty result, so callers cannot
    // tell it apart from a program with no SHDR chunk.
    ShaderAsmResult result;
    if (ShaderAsmAssemble(text, &result) != 0) {
        if (error != nullptr) *error = result.error;
        return {};
    }
    // Every successful assembly in these tests is also run through DxbcVerify, as a non-fatal
    // expectation so that the tokens can still be compared.
    EXPECT_EQ(DxbcVerify(result.code.data(), result.code.size()), 0);
    if (container != nullptr) *container = result.code;
    return ChunkWords(result.code, "SHDR");
}

bool Contains(const std::vector<uint32_t>& haystack, const std::vector<uint32_t>& needle) {
    // Tries every start position where the needle still fits. An empty needle always matches at 0,
    // and a needle longer than the haystack never matches.
    for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        // The long cast turns the size_t index into the signed difference type used for iterator
        // arithmetic.
        if (std::equal(needle.begin(), needle.end(), haystack.begin() + long(i))) return true;
    }
    return false;
}

std::string Hex(const std::vector<uint32_t>& w) {
    std::string s;
    // 8 hex digits, a space and the terminator need 10 bytes, so 12 is enough.
    char buffer[12];
    for (uint32_t v : w) {
        snprintf(buffer, sizeof buffer, "%08X ", v);
        s += buffer;
    }
    return s;
}

// Declares five inputs, two outputs, a dynamically indexed 166-register constant buffer, 10
// temporaries and x0, so the case bodies below need no declarations of their own.
const char* const kVertexHead =
    "vs_4_0\n"
    "isgn POSITION 0 v0.xyzw float\n"
    "isgn NORMAL 0 v1.xyz float\n"
    "isgn TEXCOORD 0 v2.xyzw float\n"
    "isgn BLENDINDICES 0 v3.xyzw uint\n"
    "isgn BLENDWEIGHT 0 v4.xyzw float\n"
    "osgn SV_Position 0 o0.xyzw float\n"
    "osgn TEXCOORD 0 o1.xyzw float\n"
    "dcl_constantbuffer cb0[166], dynamicIndexed\n"
    "dcl_input v0.xyzw\n"
    "dcl_input v1.xyz\n"
    "dcl_input v2.xyzw\n"
    "dcl_input v3.xyzw\n"
    "dcl_input v4.xyzw\n"
    "dcl_output_siv o0.xyzw, position\n"
    "dcl_output o1.xyzw\n"
    "dcl_temps 10\n"
    "dcl_indexableTemp x0[8], 4\n";

// Declares textures and samplers in slots 0 and 6, and inputs v1 to v3 partly, for the sample,
// discard and movc cases.
const char* const kPixelHead =
    "ps_4_0\n"
    "isgn SV_Position 0 v0.xyzw float\n"
    "isgn COLOR 0 v1.xyzw float\n"
    "isgn TEXCOORD 0 v2.xyzw float\n"
    "isgn TEXCOORD 1 v3.xyzw float\n"
    "osgn SV_Target 0 o0.xyzw float\n"
    "dcl_constantbuffer cb0[4], immediateIndexed\n"
    "dcl_sampler s0, mode_default\n"
    "dcl_sampler s6, mode_default\n"
    "dcl_resource_texture2d (float,float,float,float) t0\n"
    "dcl_resource_texture3d (float,float,float,float) t6\n"
    "dcl_input_ps linear v1.xyzw\n"
    "dcl_input_ps linear v2.xy\n"
    "dcl_input_ps linear v3.xyz\n"
    "dcl_output o0.xyzw\n"
    "dcl_temps 4\n";

TEST(ShaderAsmSm4, InstructionEncodings) {
    struct Case {
        const char* head;
        const char* body;
        std::vector<uint32_t> tokens;
    };
    // Bodies that test an instruction reading a temporary first write it with a setup instruction,
    // since reading an unwritten temporary is refused. The expected tokens cover only the
    // instruction under test.
    const Case cases[] = {
        {kVertexHead, "mov o0.xyzw, v0.xyzw\n", {0x05000036, 0x001020F2, 0x00000000, 0x00101E46, 0x00000000}},
        {kVertexHead, "mov r4.w, l(1.0)\n", {0x05000036, 0x00100082, 0x00000004, 0x00004001, 0x3F800000}},
        {kVertexHead, "mov r6.xyz, v1.xyzx\ndp3_sat r8.x, r6.xyzx, -cb0[5].xyzx\n",
         {0x09002010, 0x00100012, 0x00000008, 0x00100246, 0x00000006, 0x80208246, 0x00000041, 0x00000000, 0x00000005}},
        {kVertexHead, "imul null, r0.x, v3.x, l(3)\n",
         {0x08000026, 0x0000D000, 0x00100012, 0x00000000, 0x0010100A, 0x00000003, 0x00004001, 0x00000003}},
        {kVertexHead, "mov r0.xyzw, v0.xyzw\nlt r1.x, r0.w, cb0[0].x\n",
         {0x08000031, 0x00100012, 0x00000001, 0x0010003A, 0x00000000, 0x0020800A, 0x00000000, 0x00000000}},
        // Constant-buffer reads indexed at run time: immediate + relative, and relative alone.
        {kVertexHead, "ftoi r0.x, v4.x\nmul r1.xyzw, cb0[r0.x + 16].xyzw, v4.x\n",
         {0x0A000038, 0x001000F2, 0x00000001, 0x06208E46, 0x00000000, 0x00000010, 0x0010000A, 0x00000000, 0x0010100A, 0x00000004}},
        {kVertexHead, "ftoi r0.x, v4.x\nmul r1.xyzw, cb0[r0.x + 0].xyzw, v4.x\n",
         {0x09000038, 0x001000F2, 0x00000001, 0x04208E46, 0x00000000, 0x0010000A, 0x00000000, 0x0010100A, 0x00000004}},
        {kVertexHead, "mov r3.y, v3.y\nmul r1.xyzw, cb0[16 + r3.y].xyzw, v4.x\n",
         {0x0A000038, 0x001000F2, 0x00000001, 0x06208E46, 0x00000000, 0x00000010, 0x0010001A, 0x00000003, 0x0010100A, 0x00000004}},
        // Indexable temporaries.
        {kVertexHead, "mov x0[1].xyzw, v0.xyzw\n", {0x06000036, 0x002030F2, 0x00000000, 0x00000001, 0x00101E46, 0x00000000}},
        {kVertexHead, "mov x0[3].xyzw, v0.xyzw\nftoi r1.x, v4.x\nmov r2.xyzw, x0[r1.x + 2].xyzw\n",
         {0x08000036, 0x001000F2, 0x00000002, 0x06203E46, 0x00000000, 0x00000002, 0x0010000A, 0x00000001}},
        // Modifiers and immediates.
        {kVertexHead, "mov r0.xyzw, v0.xyzw\nmov r1.xyzw, |r0.xyzw|\nmov r2.xyzw, -|r0|.xyzw\n",
         {0x06000036, 0x001000F2, 0x00000001, 0x80100E46, 0x00000081, 0x00000000, 0x06000036, 0x001000F2, 0x00000002, 0x80100E46, 0x000000C1,
          0x00000000}},
        {kVertexHead, "mov r0.xyzw, l(1.0, 0.5, 0.25, 0.0)\niadd r1.xyzw, l(-1, 0x10, 3, 0), v3.xyzw\n",
         {0x08000036, 0x001000F2, 0x00000000, 0x00004002, 0x3F800000, 0x3F000000, 0x3E800000, 0x00000000, 0x0A00001E, 0x001000F2, 0x00000001,
          0x00004002, 0xFFFFFFFF, 0x00000010, 0x00000003, 0x00000000, 0x00101E46, 0x00000003}},
        // Flow control and tests.
        {kVertexHead, "mov r0.x, v0.x\nif_nz r0.x\nelse\nendif\nif_z r0.x\nendif\nloop\nbreakc_nz r0.x\nbreak\nendloop\nret\n",
         {0x0304001F, 0x0010000A, 0x00000000, 0x01000012, 0x01000015, 0x0300001F, 0x0010000A, 0x00000000, 0x01000015, 0x01000030, 0x03040003,
          0x0010000A, 0x00000000, 0x01000002, 0x01000016, 0x0100003E}},
        {kVertexHead, "mov r1.x, v0.x\nsincos r0.x, null, r1.x\n",
         {0x0600004D, 0x00100012, 0x00000000, 0x0000D000, 0x0010000A, 0x00000001}},
        // Pixel shaders: sampling and discard.
        {kPixelHead, "sample r0.xyzw, v2.xyxx, t0.xyzw, s0\n",
         {0x09000045, 0x001000F2, 0x00000000, 0x00101046, 0x00000002, 0x00107E46, 0x00000000, 0x00106000, 0x00000000}},
        {kPixelHead, "sample_l r1.xyzw, v3.xyzx, t6.xyzw, s6, l(0.0)\n",
         {0x0B000048, 0x001000F2, 0x00000001, 0x00101246, 0x00000003, 0x00107E46, 0x00000006, 0x00106000, 0x00000006, 0x00004001, 0x00000000}},
        {kPixelHead, "lt r1.x, v1.w, cb0[0].x\ndiscard_nz r1.x\ndiscard_z r1.x\n", {0x0304000D, 0x0010000A, 0x00000001, 0x0300000D, 0x0010000A, 0x00000001}},
        {kPixelHead, "movc_sat o0.xyzw, v1.xxxx, v1.xyzw, cb0[1].xyzw\n",
         {0x0A002037, 0x001020F2, 0x00000000, 0x00101006, 0x00000001, 0x00101E46, 0x00000001, 0x00208E46, 0x00000000, 0x00000001}},
    };
    // The expected tokens are searched anywhere in the program because the declarations and setup
    // instructions come before them.
    for (const Case& c : cases) {
        const std::string text = std::string(c.head) + c.body;
        SCOPED_TRACE(c.body);
        std::string error;
        const std::vector<uint32_t> w = Program(text, &error);
        ASSERT_FALSE(w.empty()) << error;
        EXPECT_TRUE(Contains(w, c.tokens)) << "expected " << Hex(c.tokens) << "\nin " << Hex(w);
        // Word 1 of the program is its length in words, so it must equal the whole SHDR word
        // count.
        EXPECT_EQ(w[1], w.size());  // length token counts the whole program
    }
}

TEST(ShaderAsmSm4, DeclarationEncodings) {
    const std::vector<uint32_t> ps = Program(
        "ps_4_0\n"
        "isgn SV_Position 0 v0.xyzw float\n"
        "isgn TEXCOORD 0 v1.xy float\n"
        "isgn COLOR 0 v2.xyzw float\n"
        "isgn SV_IsFrontFace 0 v3.x uint\n"
        "osgn SV_Target 0 o0.xyzw float\n"
        "osgn SV_Target 2 o2.xy float\n"
        "dcl_globalFlags refactoringAllowed\n"
        "dcl_constantbuffer cb0[1], immediateIndexed\n"
        "dcl_sampler s0, mode_default\n"
        "dcl_resource_texture2d (float,float,float,float) t0\n"
        "dcl_resource_texture3d(float,float,float,float) t1\n"
        "dcl_input_ps_siv linear noperspective v0.xy, position\n"
        "dcl_input_ps linear v1.xy\n"
        "dcl_input_ps_sgv v3.x, is_front_face\n"
        "dcl_output o0.xyzw\n"
        "dcl_output o2.xy\n"
        "dcl_temps 10\n"
        "dcl_indexableTemp x0[8], 4\n"
        "mov o0.xyzw, l(0, 0, 0, 0)\n"
        "mov o2.xy, l(0, 0, 0, 0)\n"
        "ret\n");
    // Declarations come out in the order they are written; the isgn and osgn lines produce no
    // tokens here. Index 1 is a placeholder for the length, which is left out of the comparison.
    const std::vector<uint32_t> psDecls = {
        0x00000040, 0, 0x0100086A, 0x04000059, 0x00208E46, 0x00000000, 0x00000001, 0x0300005A, 0x00106000, 0x00000000, 0x04001858,
        0x00107000, 0x00000000, 0x00005555, 0x04002858, 0x00107000, 0x00000001, 0x00005555, 0x04002064, 0x00101032, 0x00000000, 0x00000001,
        0x03001062, 0x00101032, 0x00000001, 0x04000063, 0x00101012, 0x00000003, 0x00000009, 0x03000065, 0x001020F2, 0x00000000, 0x03000065,
        0x00102032, 0x00000002, 0x02000068, 0x0000000A, 0x04000069, 0x00000000, 0x00000008, 0x00000004};
    ASSERT_GT(ps.size(), psDecls.size());
    // Compares from word 2 onward, after the version and length, and only up to the declaration
    // prefix; hex strings make a failure show the differing words readably.
    EXPECT_EQ(Hex(std::vector<uint32_t>(ps.begin() + 2, ps.begin() + long(psDecls.size()))),
              Hex(std::vector<uint32_t>(psDecls.begin() + 2, psDecls.end())));
    // The version token is checked separately because index 0 is also skipped by the comparison
    // above.
    EXPECT_EQ(ps[0], 0x00000040u);

    const std::vector<uint32_t> vs = Program(
        "vs_4_0\n"
        "isgn POSITION 0 v0.xyz float\n"
        "isgn SV_VertexID 0 v1.x uint\n"
        "osgn SV_Position 0 o0.xyzw float\n"
        "dcl_constantbuffer cb0[166], dynamicIndexed\n"
        "dcl_input v0.xyz\n"
        "dcl_input_sgv v1.x, vertex_id\n"
        "dcl_output_siv o0.xyzw, position\n"
        "mov o0.xyz, v0.xyzx\n"
        "utof o0.w, v1.x\n"
        "ret\n");
    // Here the length is taken from the assembled program itself, so the whole prefix, version and
    // length included, can be compared. The vs version token differs from the pixel one only in
    // its upper half (0x0001 against 0). 0x000000A6 is the declared 166 registers of cb0.
    const std::vector<uint32_t> vsStart = {0x00010040, uint32_t(vs.size()), 0x04000859, 0x00208E46, 0x00000000, 0x000000A6, 0x0300005F, 0x00101072,
                                           0x00000000, 0x04000060, 0x00101012, 0x00000001, 0x00000006, 0x04000067, 0x001020F2, 0x00000000, 0x00000001};
    ASSERT_GT(vs.size(), vsStart.size());
    EXPECT_EQ(Hex(std::vector<uint32_t>(vs.begin(), vs.begin() + long(vsStart.size()))), Hex(vsStart));
}

// One signature entry as read back from a container: the name resolved from its offset, then the
// five other 32-bit fields in stored order. In `masks`, the element mask is the low byte and the
// read/write mask the byte above it.
struct Element {
    std::string name;
    uint32_t index, systemValue, type, reg, masks;
};

// Reads the element count from the chunk's first word and each 24-byte entry starting at byte 8.
// Name offsets count from the start of the chunk data. It returns an empty list when the tag is
// absent.
std::vector<Element> Signature(const std::vector<uint8_t>& container, const char* tag) {
    uint32_t size = 0;
    const uint8_t* data = DxbcFindChunk(container.data(), container.size(), DxbcFourCC(tag[0], tag[1], tag[2], tag[3]), &size);
    std::vector<Element> out;
    if (data == nullptr) return out;
    uint32_t w[6];
    memcpy(w, data, 4);
    for (uint32_t i = 0; i < w[0]; ++i) {
        uint32_t e[6];
        // Entry i starts at 8 + 24 * i; for three elements these are bytes 8, 32 and 56.
        memcpy(e, data + 8 + 24 * i, 24);
        out.push_back({reinterpret_cast<const char*>(data) + e[0], e[1], e[2], e[3], e[4], e[5]});
    }
    return out;
}

TEST(ShaderAsmSm4, SignatureMasksAndOrder) {
    std::vector<uint8_t> container;
    std::string error;
    // Elements listed out of order come out sorted by register, then by first component.
    Program(
        "ps_4_0\n"
        "isgn TEXCOORD 1 v1.zw float\n"
        "isgn COLOR 0 v2.xyzw float\n"
        "isgn TEXCOORD 0 v1.xy float\n"
        "isgn SV_Position 0 v0.xyzw float\n"
        "isgn TEXCOORD 2 v3.xyzw float none\n"
        "osgn SV_Target 0 o0.xyzw float\n"
        "osgn SV_Target 1 o1.xyz float\n"
        "osgn SV_Target 2 o2.xy float x\n"
        "dcl_input_ps_siv linear noperspective v0.xy, position\n"
        "dcl_input_ps linear v1.xy\n"
        "dcl_input_ps linear v1.w\n"
        "dcl_input_ps linear v3.xyzw\n"
        "dcl_output o0.xyzw\n"
        "dcl_output o1.xyz\n"
        "dcl_output o2.xy\n"
        "add o0.xyzw, v0.xyxx, v1.xyxw\n"
        "mov o1.xyz, v3.xyzx\n"
        "mov o2.xy, v3.xyxx\n"
        "ret\n",
        &error, &container);
    // The assembly is considered failed when `container` stays empty, since Program fills it only
    // on success.
    ASSERT_FALSE(container.empty()) << error;
    const std::vector<Element> in = Signature(container, "ISGN");
    ASSERT_EQ(in.size(), 5u);
    // For inputs the byte above the element mask holds the components actually read. SV_Position
    // is declared .xy in dcl_input_ps_siv, so 0x03 over the element's 0x0F. TEXCOORD 1 covers .zw
    // (0x0C) but only .w is declared (0x08).
    const struct {
        const char* name;
        uint32_t index, systemValue, reg, masks;
    } wantIn[] = {
        {"SV_Position", 0, 1, 0, 0x030F},  // only .xy read
        {"TEXCOORD", 0, 0, 1, 0x0303},
        {"TEXCOORD", 1, 0, 1, 0x080C},  // .zw element, .w read
        {"COLOR", 0, 0, 2, 0x000F},     // not read
        {"TEXCOORD", 2, 0, 3, 0x000F},  // "none" overrides the declaration
    };
    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(in[i].name, wantIn[i].name);
        EXPECT_EQ(in[i].index, wantIn[i].index);
        EXPECT_EQ(in[i].systemValue, wantIn[i].systemValue);
        // Every element here is float, stored as component type 3.
        EXPECT_EQ(in[i].type, 3u);
        EXPECT_EQ(in[i].reg, wantIn[i].reg);
        EXPECT_EQ(in[i].masks, wantIn[i].masks);
    }
    const std::vector<Element> out = Signature(container, "OSGN");
    ASSERT_EQ(out.size(), 3u);
    // For outputs the upper byte holds the components of the register that the element does not
    // write. o0 is written fully, so it is 0.
    EXPECT_EQ(out[0].masks, 0x000Fu);  // written fully
    // o1.xyz leaves .w: 0x08 over the element mask 0x07.
    EXPECT_EQ(out[1].masks, 0x0807u);  // float3: .w of the register never written
    // The explicit "x" marks only .x as written, so .yzw (0x0E) sit above the element mask 0x03.
    EXPECT_EQ(out[2].masks, 0x0E03u);  // explicit "x": .yzw never written
    EXPECT_EQ(out[0].systemValue, 0u);  // SV_Target carries no system value

    // Vertex-shader side: uint inputs, SV_VertexID, SV_Position output.
    Program(
        "vs_4_0\n"
        "isgn POSITION 0 v0.xyz float\n"
        "isgn BLENDINDICES 0 v1.xyzw uint\n"
        "isgn SV_VertexID 0 v2.x uint\n"
        "osgn SV_Position 0 o0.xyzw float\n"
        "osgn TEXCOORD 0 o1.xy float\n"
        "osgn TEXCOORD 1 o1.zw float\n"
        "dcl_input v0.xyz\n"
        "dcl_input_sgv v2.x, vertex_id\n"
        "dcl_output_siv o0.xyzw, position\n"
        "dcl_output o1.xy\n"
        "dcl_output o1.zw\n"
        "mov o0.xyz, v0.xyzx\n"
        "utof o0.w, v2.x\n"
        "mov o1.xyzw, l(0, 0, 0, 0)\n"
        "ret\n",
        &error, &container);
    const std::vector<Element> vsIn = Signature(container, "ISGN");
    ASSERT_EQ(vsIn.size(), 3u);
    // POSITION covers .xyz and all three are read: 0x07 in both bytes.
    EXPECT_EQ(vsIn[0].masks, 0x0707u);
    EXPECT_EQ(vsIn[1].type, 1u);
    // BLENDINDICES is a uint element (type 1) and has no dcl_input, so its read byte is 0.
    EXPECT_EQ(vsIn[1].masks, 0x000Fu);  // declared in the signature, not read
    EXPECT_EQ(vsIn[2].systemValue, 6u);
    // SV_VertexID is stored with system value 6 and reads only .x: 0x01 in both bytes.
    EXPECT_EQ(vsIn[2].masks, 0x0101u);
    const std::vector<Element> vsOut = Signature(container, "OSGN");
    ASSERT_EQ(vsOut.size(), 3u);
    EXPECT_EQ(vsOut[0].systemValue, 1u);
    EXPECT_EQ(vsOut[0].masks, 0x000Fu);
    // TEXCOORD 0 and 1 share o1. Each element's upper byte is the other element's half of the
    // register, .zw (0x0C) and .xy (0x03), even though a single mov writes o1.xyzw.
    EXPECT_EQ(vsOut[1].masks, 0x0C03u);
    EXPECT_EQ(vsOut[2].masks, 0x030Cu);
}

TEST(ShaderAsmSm4, Refusals) {
    const std::string vsSig = "vs_4_0\nisgn POSITION 0 v0.xyzw float\nosgn SV_Position 0 o0.xyzw float\n";
    const std::string vsIo = vsSig + "dcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\n";
    const std::string psIo =
        "ps_4_0\nisgn TEXCOORD 0 v0.xy float\nosgn SV_Target 0 o0.xyzw float\ndcl_input_ps linear v0.xy\ndcl_output o0.xyzw\n";
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        // Syntax.
        {vsIo + "mov o0.xyzw, v0\nfoo r0.x\n", "line 7: unknown instruction \"foo\""},
        {vsIo + "mov o0.xyzw, v0, v0\n", "line 6: \"mov\" takes 2 operands, not 3"},
        {vsIo + "mov o0.yx, v0\n", "line 6: bad write mask in \"o0.yx\" (components in x, y, z, w order)"},
        {vsIo + "mov o0.xyzw, v0.q\n", "line 6: bad swizzle in \"v0.q\""},
        {vsIo + "mov o0.xyzw, y0\n", "line 6: unknown register \"y0\""},
        {vsIo + "add_sat o0.xyzw, v0, l(1.0, 2.0)\n", "line 6: an immediate holds 1 or 4 values: \"l(1.0, 2.0)\""},
        {vsIo + "mov o0.xyzw, l(1.0.0)\n", "line 6: bad number \"1.0.0\" in \"l(1.0.0)\""},
        {vsIo + "iadd_sat o0.xyzw, v0, v0\n", "line 6: \"iadd\" takes no _sat"},
        {vsIo + "mov_nz o0.xyzw, v0\n", "line 6: \"mov\" takes no _z / _nz"},
        {vsIo + "if v0.x\nendif\n", "line 6: \"if\" needs _z or _nz"},
        {vsIo + "if_nz v0.xy\nendif\n", "line 6: \"if\" tests one component: \"v0.xy\""},
        {vsIo + "mov -o0.xyzw, v0\n", "line 6: a destination takes no modifier: \"-o0.xyzw\""},
        {vsIo + "mov o0.xyzw, cb0[x]\n", "line 6: a relative index is one component of a temporary (r0.x): \"cb0[x]\""},
        {vsIo + "mov o0.xyzw, cb0[v0.x + 1]\n", "line 6: a relative index is one component of a temporary (r0.x): \"cb0[v0.x + 1]\""},
        {vsIo + "dcl_temps 1\nmov o0.xyzw, cb0[r0.x + 1]\n", "line 7: constant buffer cb0 is read but not declared"},
        {vsSig + "dcl_constantbuffer cb0[4], dynamicIndexed\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 1\nmov o0.xyzw, cb0[r0.x + 1]\n",
         "line 8: reads r0.x, which is never written before"},
        {vsIo + "ret\ndcl_temps 1\n", "line 7: declarations must come before the first instruction"},
        {vsSig + "dcl_input v0.xyzw\ndcl_input v0.x\n", "line 5: components of v0.x are declared twice"},
        {vsSig + "dcl_temps 2\ndcl_temps 3\n", "line 5: dcl_temps is given twice"},
        {vsSig + "dcl_constantbuffer cb14[1], immediateIndexed\n", "line 4: constant buffer slot \"cb14[1]\" is out of range (cb0 to cb13)"},
        {vsSig + "dcl_constantbuffer cb0[4097], immediateIndexed\n", "line 4: constant buffer size in \"cb0[4097]\" is 1 to 4096 registers"},
        {vsSig + "dcl_constantbuffer cb0[4], sometimesIndexed\n", "line 4: access pattern is immediateIndexed or dynamicIndexed, not \"sometimesIndexed\""},
        {vsSig + "dcl_input v16.x\n", "line 4: v16.x is out of range (vs_4_0 has v0 to v15)"},
        {vsSig + "dcl_input_ps linear v0.xy\n", "line 4: \"dcl_input_ps\" is for pixel shaders"},
        {psIo + "dcl_sampler s0, mode_fancy\n", "line 6: sampler mode is mode_default or mode_comparison, not \"mode_fancy\""},
        {psIo + "dcl_resource_texture2d (float,float,half,float) t0\n", "line 6: unknown return type \"half\""},
        {psIo + "dcl_input_ps cubic v1.x\n", "line 6: unknown interpolation mode \"cubic\""},
        {vsSig + "dcl_output_siv o0.xyzw, sparkle\n", "line 4: unknown system value \"sparkle\""},
        // Registers, ranges and declarations.
        {vsIo + "mov o0.xyzw, v1.xyzw\n", "line 6: input v1 is read but not declared"},
        {vsSig + "dcl_input v0.xyz\ndcl_output_siv o0.xyzw, position\nmov o0.xyzw, v0.xyzw\n", "line 6: reads v0.w, but its declaration has only .xyz"},
        {vsSig + "dcl_input v0.xyzw\ndcl_output_siv o0.xy, position\nmov o0.xyzw, v0.xyzw\n", "line 6: writes o0.zw, but its declaration has only .xy"},
        {vsIo + "mov o1.xyzw, v0\n", "line 6: output o1 is written but not declared"},
        {vsIo + "mov r0.x, v0.x\n", "line 6: r0.x is used but dcl_temps declares no temporaries"},
        {vsIo + "dcl_temps 1\nmov r1.x, v0.x\n", "line 7: r1.x is out of range (dcl_temps 1)"},
        {vsIo + "mov o0.xyzw, cb0[0]\n", "line 6: constant buffer cb0 is read but not declared"},
        {vsSig + "dcl_constantbuffer cb0[4], immediateIndexed\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\nmov o0.xyzw, cb0[4].xyzw\n",
         "line 7: cb0[4].xyzw is past the end of cb0[4]"},
        {vsSig + "dcl_constantbuffer cb0[4], immediateIndexed\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 1\nftoi r0.x, v0.x\nmov o0.xyzw, cb0[r0.x + 1].xyzw\n",
         "line 9: cb0[r0.x+1].xyzw is indexed at run time, but cb0 is declared immediateIndexed"},
        {vsIo + "dcl_indexableTemp x0[2], 4\nmov x0[2].xyzw, v0\n", "line 7: x0[2].xyzw is past the end of x0[2]"},
        {vsIo + "mov x1[0].xyzw, v0\n", "line 6: x1[0].xyzw is used but not declared"},
        {vsIo + "mov v0.xyzw, v0\n", "line 6: \"v0.xyzw\" cannot be written"},
        {vsIo + "mov o0.xyzw, o0\n", "line 6: outputs cannot be read: \"o0\""},
        {vsIo + "mov null, v0\n", "line 6: \"mov\" needs a real destination"},
        {psIo + "dcl_sampler s0, mode_default\nsample o0.xyzw, v0.xyxx, t0.xyzw, s0\n", "line 7: resource t0.xyzw is used but not declared"},
        {psIo + "dcl_resource_texture2d (float,float,float,float) t0\nsample o0.xyzw, v0.xyxx, t0.xyzw, s1\n", "line 7: sampler s1 is used but not declared"},
        {psIo + "dcl_resource_texture2d (float,float,float,float) t0\ndcl_sampler s0, mode_default\nsample o0.xyzw, v0.xyxx, v0.xyzw, s0\n",
         "line 8: operand 3 of \"sample\" must be a resource t#"},
        {vsIo + "discard_nz v0.x\n", "line 6: \"discard\" is available only in pixel shaders"},
        {vsIo + "sample o0.xyzw, v0, t0, s0\n", "line 6: \"sample\" is available only in pixel shaders"},
        // Never-written temporaries.
        {vsIo + "dcl_temps 1\nmov o0.xyzw, r0.xyzw\n", "line 7: reads r0.xyzw, which is never written before"},
        {vsIo + "dcl_temps 1\nmov r0.xyz, v0.xyzx\ndp4 o0.x, r0.xyzw, v0.xyzw\n", "line 8: reads r0.w, which is never written before"},
        {vsIo + "dcl_temps 2\nmov r0.x, v0.x\nif_nz r0.x\nmov r1.x, v0.x\nendif\nmov o0.xyzw, r1.xxxx\n", "line 11: reads r1.x, which is never written before"},
        {vsIo + "dcl_temps 1\nloop\nbreakc_nz v0.x\nmov r0.x, v0.x\nendloop\nmov o0.xyzw, r0.xxxx\n", "line 11: reads r0.x, which is never written before"},
        // Flow control.
        {vsIo + "if_nz v0.x\nmov o0.xyzw, v0\n", "line 6: if is never closed"},
        {vsIo + "endif\n", "line 6: endif without if"},
        {vsIo + "break\n", "line 6: \"break\" outside a loop"},
        // Signatures against declarations.
        {vsSig + "dcl_input v0.xyzw\ndcl_output o0.xyzw\nmov o0.xyzw, v0\n", "line 5: o0 holds SV_Position and needs a declaration with that system value"},
        {vsSig + "dcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\nmov o0.xyzw, v0\n",
         "line 5: v1.xyzw is declared but the input signature has no element for it"},
        {"vs_4_0\nisgn POSITION 0 v0.xyzw float\nosgn TEXCOORD 0 o0.xyzw float\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\nmov o0.xyzw, v0\n",
         "line 5: o0 is declared with a system value that element TEXCOORD does not have"},
        {"ps_4_0\nisgn TEXCOORD 0 v0.xy float\nisgn COLOR 0 v0.xyz float\n", "line 3: input signature elements overlap in v0"},
        {"ps_4_0\nisgn TEXCOORD 0 v0.xy float\nisgn texcoord 0 v1.xyz float\n", "line 3: input signature repeats texcoord0"},
        {"ps_4_0\nisgn TEXCOORD 0 v0 half\n", "line 2: component type is float, uint or int, not \"half\""},
        {"ps_4_0\nisgn TEXCOORD 0 o0 float\n", "line 2: \"isgn\" names a v# register, not \"o0\""},
        {"ps_4_0\nosgn SV_Target 0 o8 float\n", "line 2: register \"o8\" is out of range"},
        {"ps_4_0\nisgn TEXCOORD 0 v0.xy float zw\n", "line 2: \"zw\" names components outside the element"},
        {"ps_4_0\nisgn TEXCOORD\n", "line 2: \"isgn\" takes NAME INDEX vN.mask TYPE [USED]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ShaderAsmResult result;
        // Every refusal returns -1, sets the expected message and leaves no code behind.
        EXPECT_EQ(ShaderAsmAssemble(c.text, &result), -1);
        EXPECT_EQ(result.error, c.message);
        EXPECT_TRUE(result.code.empty());
    }
}

}  // namespace
