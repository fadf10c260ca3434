// The shader assembler: assembly text in, byte code out. Direct3D 9 token streams for vs_2_0,
// vs_3_0, ps_2_0 and ps_3_0, and DXBC containers (input and output signatures plus a shader model
// 4.0 program, with the container checksum) for vs_4_0 and ps_4_0. A build-time tool: the shader
// generator feeds it text and packs what comes out; nothing here is part of the program.
//
// The assembler also lints what it assembles, because the Windows runtime validates shaders that
// Wine accepts without a word: read ports, reads of never-written temporaries, undeclared
// registers, register ranges, instruction availability per model. A refused source gives one
// message of the form "line N: ...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum ShaderAsmProfile {
    SHADERASM_PROFILE_NONE = 0,
    SHADERASM_VS_2_0,
    SHADERASM_VS_3_0,
    SHADERASM_PS_2_0,
    SHADERASM_PS_3_0,
    SHADERASM_VS_4_0,
    SHADERASM_PS_4_0,
};

struct ShaderAsmResult {
    int profile = SHADERASM_PROFILE_NONE;  // from the first statement of the text
    std::vector<uint8_t> code;             // token stream or container, little-endian; empty on failure
    std::string error;                     // "line N: ..." when the text was refused
};

// Assembles `length` bytes of text. The first statement names the profile ("vs_2_0" ... "ps_4_0").
// Returns 0, or -1 with `result->error` set and `result->code` empty.
int ShaderAsmAssemble(const char* text, size_t length, ShaderAsmResult* result);
int ShaderAsmAssemble(const std::string& text, ShaderAsmResult* result);

// The profile named by a version statement ("vs_3_0"), or SHADERASM_PROFILE_NONE.
int ShaderAsmProfileFromName(const char* name, size_t length);
const char* ShaderAsmProfileName(int profile);

// ---- DXBC containers ---------------------------------------------------------------------------

struct DxbcChunk {
    uint32_t tag;               // FourCC as read little-endian ('ISGN' = 0x4E475349)
    std::vector<uint8_t> data;  // chunk data; padded to a multiple of 4 when the container is built
};

constexpr uint32_t DxbcFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Header, offset table and chunks back to back, then the checksum written into bytes 4-19.
std::vector<uint8_t> DxbcBuildContainer(const std::vector<DxbcChunk>& chunks);

// The container checksum over bytes 20 onwards of `size` bytes (size >= 20), as four DWORDs in the
// order they are stored at offsets 4, 8, 12 and 16.
void DxbcComputeChecksum(const uint8_t* container, size_t size, uint32_t checksum[4]);
// Writes the checksum into a container of at least 20 bytes.
void DxbcWriteChecksum(uint8_t* container, size_t size);
// 0 when the container's header is sound (magic, version, size, chunk table inside the buffer) and
// its stored checksum matches; -1 otherwise, with the reason in `error` when it is not null.
int DxbcVerify(const uint8_t* container, size_t size, std::string* error = nullptr);
// Finds a chunk by tag in a container that DxbcVerify accepts: its data and size, or null.
const uint8_t* DxbcFindChunk(const uint8_t* container, size_t size, uint32_t tag, uint32_t* chunkSize);

// One element of an input or output signature chunk (ISGN / OSGN).
struct DxbcSignatureElement {
    std::string name;             // semantic name as written ("POSITION", "SV_Position")
    uint32_t semanticIndex = 0;
    uint32_t systemValue = 0;     // D3D_NAME code; 0 for ordinary semantics and SV_Target
    uint32_t componentType = 3;   // 1 uint32, 2 sint32, 3 float32
    uint32_t registerNumber = 0;
    uint8_t mask = 0;             // components of the element
    uint8_t readWriteMask = 0;    // ISGN: components read; OSGN: components of the register never written
};

// Chunk data of a signature: count, offset 8, 24-byte elements in the given order, then each
// distinct name once (NUL-terminated), padded with 0xAB bytes to a multiple of 4.
std::vector<uint8_t> DxbcBuildSignature(const std::vector<DxbcSignatureElement>& elements);
