// DXBC containers of the shader assembler: the checksum against fixed vectors (one-block and
// two-block endings), the container and signature layouts, a pass-through vs_4_0 that must come
// out byte-identical to a compiler-made blob, and the refusals of DxbcVerify.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/shaderasm/ShaderAsm.h"

namespace {

// Reinterprets a byte buffer as 32-bit words through memcpy rather than a pointer cast, so
// alignment does not matter; any trailing bytes beyond a multiple of 4 are dropped.
std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> w(bytes.size() / 4);
    memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
}

// Recomputes the four checksum words independently of the ones stored in the container, so a test
// can compare the stored value against a fresh computation.
std::vector<uint32_t> Checksum(const std::vector<uint8_t>& container) {
    uint32_t sum[4];
    DxbcComputeChecksum(container.data(), container.size(), sum);
    return {sum[0], sum[1], sum[2], sum[3]};
}

// Pass-through vertex shader: POSITION in v0, SV_Position out of o0.
const char* const kPassThrough =
    "vs_4_0\n"
    "isgn POSITION 0 v0.xyzw float\n"
    "osgn SV_Position 0 o0.xyzw float\n"
    "dcl_input v0.xyzw\n"
    "dcl_output_siv o0.xyzw, position\n"
    "mov o0.xyzw, v0.xyzw\n"
    "ret\n";

// The same shader as produced by the compiler with reflection stripped (216 bytes).
const uint32_t kPassThroughBlob[] = {
    0x43425844, 0x92767590, 0x06A6DBA7, 0x0AE078B2, 0x7B5EB8F6, 0x00000001, 0x000000D8, 0x00000003, 0x0000002C,
    0x00000060, 0x00000094, 0x4E475349, 0x0000002C, 0x00000001, 0x00000008, 0x00000020, 0x00000000, 0x00000000,
    0x00000003, 0x00000000, 0x00000F0F, 0x49534F50, 0x4E4F4954, 0xABABAB00, 0x4E47534F, 0x0000002C, 0x00000001,
    0x00000008, 0x00000020, 0x00000000, 0x00000001, 0x00000003, 0x00000000, 0x0000000F, 0x505F5653, 0x7469736F,
    0x006E6F69, 0x52444853, 0x0000003C, 0x00010040, 0x0000000F, 0x0300005F, 0x001010F2, 0x00000000, 0x04000067,
    0x001020F2, 0x00000000, 0x00000001, 0x05000036, 0x001020F2, 0x00000000, 0x00101E46, 0x00000000, 0x0100003E,
};

TEST(ShaderAsmDxbc, ChecksumVectors) {
    struct Case {
        const char* what;
        std::vector<DxbcChunk> chunks;
        size_t size;
        uint32_t sum[4];
    };
    const uint32_t xtra = DxbcFourCC('X', 'T', 'R', 'A');
    // Each size is 32 header bytes plus 4 per chunk offset plus 8 per chunk header plus the data:
    // 32 + 4 + 8 + 32 = 76 and 32 + 4 + 8 + 36 = 80. The leftover counts in the labels are these
    // sizes minus 20, which matches a checksum taken over everything after the first 20 bytes.
    const Case cases[] = {
        {"header only (one final block)", {}, 32, {0x4C0786FE, 0xE9C22F40, 0xA34F0F0E, 0xC05B06BF}},
        {"56 leftover bytes (two final blocks)", {{xtra, std::vector<uint8_t>(32, 0)}}, 76, {0x6B986EEA, 0x318A3843, 0xC0F7633A, 0x31923A42}},
        {"60 leftover bytes (two final blocks)", {{xtra, std::vector<uint8_t>(36, 0)}}, 80, {0xE200AC99, 0xC624BA5D, 0x94308365, 0x4E9340DD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> container = DxbcBuildContainer(c.chunks);
        ASSERT_EQ(container.size(), c.size);
        EXPECT_EQ(Checksum(container), std::vector<uint32_t>(c.sum, c.sum + 4));
        const std::vector<uint32_t> w = Words(container);
        // Words 1 to 4 of the container are where the builder stores the checksum, right after the
        // first word.
        EXPECT_EQ(std::vector<uint32_t>(w.begin() + 1, w.begin() + 5), std::vector<uint32_t>(c.sum, c.sum + 4));
        // A container straight from the builder must pass verification; otherwise the builder and
        // the verifier disagree on the layout or the checksum.
        EXPECT_EQ(DxbcVerify(container.data(), container.size()), 0);
    }
    // The header-only container, byte for byte.
    const uint8_t headerOnly[32] = {0x44, 0x58, 0x42, 0x43, 0xFE, 0x86, 0x07, 0x4C, 0x40, 0x2F, 0xC2, 0xE9, 0x0E, 0x0F, 0x4F, 0xA3,
                                    0xBF, 0x06, 0x5B, 0xC0, 0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The 32 bytes are little-endian words: the four checksum words of the first case at bytes 4
    // to 19, then version 1, total size 0x20 (32) and a chunk count of 0.
    EXPECT_EQ(DxbcBuildContainer({}), std::vector<uint8_t>(headerOnly, headerOnly + 32));
}

TEST(ShaderAsmDxbc, PassThroughVertexShaderMatchesCompilerBlob) {
    ShaderAsmResult result;
    ASSERT_EQ(ShaderAsmAssemble(kPassThrough, &result), 0) << result.error;
    EXPECT_EQ(result.profile, SHADERASM_VS_4_0);
    // Comparing words rather than only the size catches any difference in signature layout, chunk
    // order or program tokens against the stored compiler blob.
    EXPECT_EQ(Words(result.code), std::vector<uint32_t>(std::begin(kPassThroughBlob), std::end(kPassThroughBlob)));

    // Its three chunks plus a fourth of 40 counting bytes: 268 bytes, two final checksum blocks.
    std::vector<DxbcChunk> chunks;
    // Copies the three chunks of the assembled blob unchanged so that only the fourth chunk and
    // the shifted offsets differ from it.
    for (const char* tag : {"ISGN", "OSGN", "SHDR"}) {
        uint32_t size = 0;
        const uint8_t* data = DxbcFindChunk(result.code.data(), result.code.size(), DxbcFourCC(tag[0], tag[1], tag[2], tag[3]), &size);
        ASSERT_NE(data, nullptr) << tag;
        chunks.push_back({DxbcFourCC(tag[0], tag[1], tag[2], tag[3]), std::vector<uint8_t>(data, data + size)});
    }
    DxbcChunk extra{DxbcFourCC('X', 'T', 'R', 'A'), {}};
    for (uint8_t i = 0; i < 40; ++i) extra.data.push_back(i);
    chunks.push_back(extra);
    const std::vector<uint8_t> container = DxbcBuildContainer(chunks);
    // 32 header bytes plus 4 offsets of 4 bytes give 48. The four chunks follow, each with an
    // 8-byte header, and the last is 8 + 40 bytes: 220 + 48 = 268.
    ASSERT_EQ(container.size(), 268u);
    const std::vector<uint32_t> w = Words(container);
    // The offsets start at 48 instead of the blob's 44 because the table has one more entry. Each
    // later offset is the previous one plus 8 plus that chunk's data size.
    EXPECT_EQ(std::vector<uint32_t>(w.begin() + 8, w.begin() + 12), (std::vector<uint32_t>{48, 100, 152, 220}));
    EXPECT_EQ(Checksum(container), (std::vector<uint32_t>{0xE5E5B043, 0x5BA892C3, 0xAAEBE871, 0xB55A5699}));
}

TEST(ShaderAsmDxbc, ContainerPadsChunksAndListsOffsets) {
    const std::vector<uint8_t> container =
        DxbcBuildContainer({{DxbcFourCC('A', 'A', 'A', 'A'), {1, 2, 3, 4, 5}}, {DxbcFourCC('B', 'B', 'B', 'B'), {}}});
    const std::vector<uint32_t> w = Words(container);
    // 40 is the 32-byte header plus two offsets. Chunk AAAA takes 8 + 8 because its 5 bytes are
    // padded to 8, and the empty chunk BBBB takes only its 8-byte header.
    ASSERT_EQ(container.size(), 40u + 8 + 8 + 8);
    EXPECT_EQ(w[0], 0x43425844u);
    EXPECT_EQ(w[5], 1u);                // version
    EXPECT_EQ(w[6], container.size());  // total size
    EXPECT_EQ(w[7], 2u);                // chunk count
    EXPECT_EQ(w[8], 40u);
    // 40 + 16 bytes of chunk AAAA gives the second offset, 56.
    EXPECT_EQ(w[9], 56u);
    EXPECT_EQ(w[10], DxbcFourCC('A', 'A', 'A', 'A'));
    EXPECT_EQ(w[11], 8u);  // 5 bytes padded to 8
    EXPECT_EQ(w[12], 0x04030201u);
    // The three padding bytes after the fifth data byte are zero.
    EXPECT_EQ(w[13], 0x00000005u);
    EXPECT_EQ(w[15], 0u);  // empty chunk
    // Starts at 99 so the check below proves that DxbcFindChunk really stores the empty chunk's
    // size of 0.
    uint32_t size = 99;
    EXPECT_NE(DxbcFindChunk(container.data(), container.size(), DxbcFourCC('B', 'B', 'B', 'B'), &size), nullptr);
    EXPECT_EQ(size, 0u);
    // A missing tag yields nullptr rather than an empty chunk.
    EXPECT_EQ(DxbcFindChunk(container.data(), container.size(), DxbcFourCC('C', 'C', 'C', 'C'), &size), nullptr);
}

TEST(ShaderAsmDxbc, SignatureLayout) {
    // One SV_Position element written fully.
    DxbcSignatureElement position;
    position.name = "SV_Position";
    position.systemValue = 1;
    position.componentType = 3;
    position.mask = 0xF;
    position.readWriteMask = 0;
    // Words: element count 1, then 8 (the element table begins at byte 8), then one 24-byte
    // element whose name offset is 0x20 (8 + 24). The mask 0xF sits in the low byte of the last
    // element word and the read/write mask, here 0, in the byte above it; the name follows at byte
    // 32.
    EXPECT_EQ(Words(DxbcBuildSignature({position})),
              (std::vector<uint32_t>{0x00000001, 0x00000008, 0x00000020, 0x00000000, 0x00000001, 0x00000003, 0x00000000,
                                     0x0000000F, 0x505F5653, 0x7469736F, 0x006E6F69}));

    // Elements sharing a name store it once; names are padded with 0xAB at the end only.
    DxbcSignatureElement t0, t1, color;
    t0.name = t1.name = "TEXCOORD";
    t1.semanticIndex = 1;
    t1.registerNumber = 1;
    color.name = "COLOR";
    color.registerNumber = 2;
    t0.mask = t1.mask = 0x3;
    t0.readWriteMask = 0x3;
    color.mask = 0xF;
    const std::vector<uint8_t> data = DxbcBuildSignature({t0, t1, color});
    const std::vector<uint32_t> w = Words(data);
    // 8-byte header, three 24-byte elements, then 16 bytes of names: "TEXCOORD\0" (9) and
    // "COLOR\0" (6) make 15, padded to 16.
    ASSERT_EQ(data.size(), 8u + 3 * 24 + 16);
    EXPECT_EQ(w[2], 80u);  // TEXCOORD
    EXPECT_EQ(w[8], 80u);  // shared
    // 80 + 9 = 89, so the second name starts right after the terminator of the first, with no
    // alignment between names.
    EXPECT_EQ(w[14], 89u);  // COLOR after "TEXCOORD\0"
    // The low byte is t0.mask (0x3) and the next byte t0.readWriteMask (0x3).
    EXPECT_EQ(w[7], 0x0303u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()) + 80), "TEXCOORD");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()) + 89), "COLOR");
    // The last byte, after COLOR's terminator at 94, is the single padding byte.
    EXPECT_EQ(data[95], 0xAB);
}

TEST(ShaderAsmDxbc, VerifyRefusesDamagedContainers) {
    ShaderAsmResult result;
    ASSERT_EQ(ShaderAsmAssemble(kPassThrough, &result), 0) << result.error;
    // Every case below starts from a fresh copy of this verified blob, so each check sees exactly
    // one change.
    const std::vector<uint8_t> good = result.code;
    ASSERT_EQ(DxbcVerify(good.data(), good.size()), 0);

    struct Case {
        const char* what;
        size_t offset;   // byte to change (or new length when `truncate`)
        uint8_t value;
        bool truncate;
        const char* reason;
    };
    // Byte offsets follow the header layout: 0 the magic, 4 the first checksum word, 20 the
    // version, 28 the chunk count, and 32 the first chunk offset. Byte 48 is the first byte of the
    // first chunk's size field, since that chunk starts at 44 in a three-chunk container. Byte 200
    // lies inside the program chunk.
    const Case cases[] = {
        {"one checksum bit", 4, uint8_t(good[4] ^ 1), false, "checksum does not match"},
        {"one program byte", 200, uint8_t(good[200] ^ 0x80), false, "checksum does not match"},
        {"magic", 0, 'X', false, "not a DXBC container (magic)"},
        {"version", 20, 2, false, "container version is not 1"},
        {"chunk count past the end", 28, 0xFF, false, "chunk table runs past the end"},
        {"chunk offset outside", 32, 0xF0, false, "chunk offset outside the container"},
        {"chunk size past the end", 48, 0xFF, false, "chunk runs past the end"},
        {"truncated", 100, 0, true, "container size field does not match its length"},
        {"shorter than a header", 20, 0, true, "container shorter than its 32-byte header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        if (c.truncate) bad.resize(c.offset);
        else bad[c.offset] = c.value;
        std::string why;
        EXPECT_EQ(DxbcVerify(bad.data(), bad.size(), &why), -1);
        EXPECT_EQ(why, c.reason);
        // DxbcFindChunk returns nullptr for every container the verifier refuses, and it accepts a
        // nullptr size pointer.
        EXPECT_EQ(DxbcFindChunk(bad.data(), bad.size(), DxbcFourCC('S', 'H', 'D', 'R'), nullptr), nullptr);
    }
    // A null pointer with length 0 is refused rather than treated as an empty container.
    EXPECT_EQ(DxbcVerify(nullptr, 0), -1);
}

}  // namespace
