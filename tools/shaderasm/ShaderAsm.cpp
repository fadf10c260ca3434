// Entry of the shader assembler: splits the text into statements, reads the profile from the first
// one and hands the rest to the Direct3D 9 or the shader model 4.0 assembler.
#include <cstring>

#include "tools/shaderasm/AsmBackends.h"
#include "tools/shaderasm/AsmText.h"
#include "tools/shaderasm/ShaderAsm.h"


// Indexed by ShaderAsmProfile values, so the order must follow the enum; entry 0 is never matched
// because lookups start at SHADERASM_VS_2_0.
static const char* const kProfileNames[] = {"", "vs_2_0", "vs_3_0", "ps_2_0", "ps_3_0", "vs_4_0", "ps_4_0"};

int ShaderAsmProfileFromName(const char* name, size_t length) {
    if (name == nullptr) return SHADERASM_PROFILE_NONE;
    for (int p = SHADERASM_VS_2_0; p <= SHADERASM_PS_4_0; ++p) {
        // Comparing lengths first means the name need not be NUL-terminated and a prefix such as
        // "vs_2" does not match.
        if (strlen(kProfileNames[p]) == length && memcmp(kProfileNames[p], name, length) == 0) return p;
    }
    return SHADERASM_PROFILE_NONE;
}

const char* ShaderAsmProfileName(int profile) {
    // SHADERASM_PROFILE_NONE and any value outside the enum give "?".
    if (profile < SHADERASM_VS_2_0 || profile > SHADERASM_PS_4_0) return "?";
    return kProfileNames[profile];
}

int ShaderAsmAssemble(const char* text, size_t length, ShaderAsmResult* result) {
    if (result == nullptr) return -1;
    // Reset up front, so every failing return below leaves code empty.
    result->profile = SHADERASM_PROFILE_NONE;
    result->code.clear();
    result->error.clear();
    // Null text with a zero length is accepted and treated as empty text.
    if (text == nullptr && length != 0) {
        result->error = "no text";
        return -1;
    }
    AsmError error;
    std::vector<AsmStatement> statements;
    if (!AsmSplitStatements(text, length, statements, error)) {
        result->error = AsmErrorText(error);
        return -1;
    }
    if (statements.empty()) {
        result->error = "line 1: no version statement (vs_2_0, vs_3_0, ps_2_0, ps_3_0, vs_4_0 or ps_4_0)";
        return -1;
    }
    const AsmStatement& first = statements[0];
    // The whole first statement must equal a profile name exactly.
    const int profile = ShaderAsmProfileFromName(first.text.c_str(), first.text.size());
    if (profile == SHADERASM_PROFILE_NONE) {
        AsmFail(error, first.line, "the first statement must name the profile (vs_2_0, vs_3_0, ps_2_0, ps_3_0, vs_4_0 or ps_4_0), not \"%s\"",
                first.text.c_str());
        result->error = AsmErrorText(error);
        return -1;
    }
    result->profile = profile;
    std::vector<uint8_t> code;
    // Relies on the enum order, where SHADERASM_VS_4_0 and SHADERASM_PS_4_0 are the only values at
    // or above SHADERASM_VS_4_0.
    const bool ok = profile >= SHADERASM_VS_4_0 ? Sm4Assemble(statements, profile, code, error)
                                                : Dx9Assemble(statements, profile, code, error);
    if (!ok) {
        result->error = AsmErrorText(error);
        return -1;
    }
    // The backend writes into a local vector, so result->code is filled only when assembly
    // succeeded.
    result->code.swap(code);
    return 0;
}

int ShaderAsmAssemble(const std::string& text, ShaderAsmResult* result) {
    return ShaderAsmAssemble(text.data(), text.size(), result);
}
