// What the shader-oracle tests share: Wine's shader compiler (d3dcompiler_47's assembler,
// disassembler and HLSL compiler, loaded at run time), a Direct3D 11 device and a Direct3D 9
// device on a hidden window, and the assembly corpus of tests/shaderoracle/corpus read from the
// source tree. Self-contained: nothing here goes through the kit.
#pragma once

#include <windows.h>

#include <d3d11.h>
#include <d3d9.h>
#include <d3dcompiler.h>

#include <cstdint>
#include <string>
#include <vector>

// What one call of the compiler DLL gave back.
struct OracleOutput {
    HRESULT hr = E_FAIL;
    std::vector<uint8_t> bytes;  // the shader blob (assemble, compile) or the text (disassemble)
    std::string messages;        // the error blob, if any
    std::string Text() const { return std::string(bytes.begin(), bytes.end()); }
};

// Null when the DLL or the function is missing; the tests then fail on it.
bool OracleCompilerLoaded();
// D3DAssemble: Direct3D 9 assembly text to a raw token stream.
OracleOutput OracleAssemble(const std::string& text);
// D3DDisassemble: a DXBC container (which it refuses when the checksum is wrong) to text.
OracleOutput OracleDisassemble(const std::vector<uint8_t>& code);
// D3DCompile: HLSL with entry point "main" to a DXBC container.
OracleOutput OracleCompile(const std::string& hlsl, const char* profile);

// The devices, made on first use and kept for the run; null (with the reason in `why`) if the
// system could not make one.
ID3D11Device* OracleDevice11(std::string* why);
IDirect3DDevice9* OracleDevice9(std::string* why);

// One assembly source of the corpus.
struct CorpusFile {
    std::string name;  // file name, e.g. "vs2_skin4_light.asm"
    std::string text;
};
// Every *.asm file of the corpus folder, sorted by name; empty if the folder cannot be read.
std::vector<CorpusFile> LoadCorpus(std::string* folder);

// One corpus source as our assembler made it.
struct AssembledSource {
    std::string name;
    std::string text;
    int profile = 0;
    std::vector<uint8_t> code;  // Direct3D 9 tokens or a DXBC container
};
// The corpus sources whose profile `keep` accepts, assembled by us. A source we refuse, or a corpus
// without any such source (`what` names the kind), fails the calling test.
std::vector<AssembledSource> AssembleCorpus(bool (*keep)(int profile), const char* what);

// A Direct3D 9 token stream or DXBC as DWORDs (little-endian).
std::vector<uint32_t> OracleWords(const std::vector<uint8_t>& bytes);
