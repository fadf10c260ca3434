// The two assemblers behind ShaderAsmAssemble: each takes the statements after the profile line
// (statements[0] is the profile) and writes the byte code or the first refusal. Internal to
// tools/shaderasm.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/shaderasm/AsmText.h"

// vs_2_0, vs_3_0, ps_2_0, ps_3_0: a Direct3D 9 token stream.
bool Dx9Assemble(const std::vector<AsmStatement>& statements, int profile, std::vector<uint8_t>& code, AsmError& error);
// vs_4_0, ps_4_0: a DXBC container with ISGN, OSGN and SHDR.
bool Sm4Assemble(const std::vector<AsmStatement>& statements, int profile, std::vector<uint8_t>& code, AsmError& error);
