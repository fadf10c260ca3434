// Direct3D 9 token streams of the shader assembler held against Wine: for every Direct3D 9 source
// of the corpus our tokens equal those of Wine's D3DAssemble byte for byte, the runtime makes a
// shader object of each, and the corpus covers every instruction form and register type the
// assembler writes. (What Wine accepts but Windows refuses -- two different constant or input
// registers in one instruction, reads of never-written temporaries -- the assembler refuses
// itself; its native tests hold those cases.)
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/shaderoracle/oracle_env.h"
#include "tools/shaderasm/ShaderAsm.h"

namespace {

bool IsDx9(int profile) { return profile >= SHADERASM_VS_2_0 && profile <= SHADERASM_PS_3_0; }

std::vector<AssembledSource> AssembleDx9Corpus() { return AssembleCorpus(IsDx9, "Direct3D 9"); }

std::string Hex(uint32_t v) {
    char text[12];
    snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
    return text;
}

// The two streams from their first difference on, a few tokens each.
std::string DescribeDifference(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& wine) {
    size_t i = 0;
    while (i < ours.size() && i < wine.size() && ours[i] == wine[i]) ++i;
    std::string text = "first difference at token " + std::to_string(i) + " (ours " + std::to_string(ours.size()) +
                       " tokens, Wine's " + std::to_string(wine.size()) + ")\n  ours:";
    const size_t from = i >= 3 ? i - 3 : 0;
    for (size_t k = from; k < ours.size() && k < i + 8; ++k) text += " " + Hex(ours[k]);
    text += "\n  Wine:";
    for (size_t k = from; k < wine.size() && k < i + 8; ++k) text += " " + Hex(wine[k]);
    return text;
}

TEST(ShaderOracleDx9, TokensEqualWineAssembler) {
    ASSERT_TRUE(OracleCompilerLoaded());
    for (const AssembledSource& source : AssembleDx9Corpus()) {
        SCOPED_TRACE(source.name);
        const OracleOutput wine = OracleAssemble(source.text);
        ASSERT_TRUE(SUCCEEDED(wine.hr)) << "D3DAssemble refused the source: " << wine.messages;
        const std::vector<uint32_t> theirs = OracleWords(wine.bytes);
        const std::vector<uint32_t> ours = OracleWords(source.code);
        EXPECT_TRUE(ours == theirs) << DescribeDifference(ours, theirs);
    }
}

TEST(ShaderOracleDx9, RuntimeMakesShaderObjects) {
    std::string why;
    IDirect3DDevice9* device = OracleDevice9(&why);
    ASSERT_NE(device, nullptr) << why;
    for (const AssembledSource& source : AssembleDx9Corpus()) {
        SCOPED_TRACE(source.name);
        const DWORD* tokens = reinterpret_cast<const DWORD*>(source.code.data());
        HRESULT hr;
        if (source.profile == SHADERASM_VS_2_0 || source.profile == SHADERASM_VS_3_0) {
            IDirect3DVertexShader9* shader = nullptr;
            hr = device->CreateVertexShader(tokens, &shader);
            if (shader != nullptr) shader->Release();
        } else {
            IDirect3DPixelShader9* shader = nullptr;
            hr = device->CreatePixelShader(tokens, &shader);
            if (shader != nullptr) shader->Release();
        }
        EXPECT_EQ(hr, D3D_OK);
    }
}

// ---- coverage ---------------------------------------------------------------------------------

// Left out of the corpus, as Wine's assembler cannot be the oracle for them: the one-source sgn of
// vs_3_0 (Wine's takes three sources in every model), oFog and oPts (Wine writes them with a full
// mask where one component is asked for), and vPos / vFace (Wine's assembler cannot declare them).

// An instruction form: opcode, the controls of bits 23:16 (comparison, texld variant), and for
// the instructions whose operand count differs between shader models, the token length.
struct Form {
    const char* name;
    uint32_t opcode;
    uint32_t control;
    int length;  // -1: any
};

const Form kForms[] = {
    {"nop", 0, 0, -1}, {"mov", 1, 0, -1}, {"add", 2, 0, -1}, {"sub", 3, 0, -1}, {"mad", 4, 0, -1},
    {"mul", 5, 0, -1}, {"rcp", 6, 0, -1}, {"rsq", 7, 0, -1}, {"dp3", 8, 0, -1}, {"dp4", 9, 0, -1},
    {"min", 10, 0, -1}, {"max", 11, 0, -1}, {"slt", 12, 0, -1}, {"sge", 13, 0, -1}, {"exp", 14, 0, -1},
    {"log", 15, 0, -1}, {"lit", 16, 0, -1}, {"dst", 17, 0, -1}, {"lrp", 18, 0, -1}, {"frc", 19, 0, -1},
    {"m4x4", 20, 0, -1}, {"m4x3", 21, 0, -1}, {"m3x4", 22, 0, -1}, {"m3x3", 23, 0, -1}, {"m3x2", 24, 0, -1},
    {"call", 25, 0, -1}, {"callnz", 26, 0, -1}, {"loop", 27, 0, -1}, {"ret", 28, 0, -1}, {"endloop", 29, 0, -1},
    {"label", 30, 0, -1}, {"dcl", 31, 0, -1}, {"pow", 32, 0, -1}, {"crs", 33, 0, -1},
    {"sgn (shader model 2.0, three sources)", 34, 0, 4},
    {"abs", 35, 0, -1}, {"nrm", 36, 0, -1},
    {"sincos (shader model 2.0, three sources)", 37, 0, 4}, {"sincos (shader model 3.0, one source)", 37, 0, 2},
    {"rep", 38, 0, -1}, {"endrep", 39, 0, -1}, {"if", 40, 0, -1},
    {"if_gt", 41, 1, -1}, {"if_eq", 41, 2, -1}, {"if_ge", 41, 3, -1}, {"if_lt", 41, 4, -1}, {"if_ne", 41, 5, -1}, {"if_le", 41, 6, -1},
    {"else", 42, 0, -1}, {"endif", 43, 0, -1}, {"break", 44, 0, -1},
    {"break_gt", 45, 1, -1}, {"break_eq", 45, 2, -1}, {"break_ge", 45, 3, -1}, {"break_lt", 45, 4, -1}, {"break_ne", 45, 5, -1}, {"break_le", 45, 6, -1},
    {"mova", 46, 0, -1}, {"defb", 47, 0, -1}, {"defi", 48, 0, -1}, {"texkill", 65, 0, -1},
    {"texld", 66, 0, -1}, {"texldp", 66, 1, -1}, {"texldb", 66, 2, -1},
    {"expp", 78, 0, -1}, {"logp", 79, 0, -1}, {"def", 81, 0, -1}, {"cmp", 88, 0, -1}, {"dp2add", 90, 0, -1},
    {"dsx", 91, 0, -1}, {"dsy", 92, 0, -1}, {"texldd", 93, 0, -1},
    {"setp_gt", 94, 1, -1}, {"setp_eq", 94, 2, -1}, {"setp_ge", 94, 3, -1}, {"setp_lt", 94, 4, -1}, {"setp_ne", 94, 5, -1}, {"setp_le", 94, 6, -1},
    {"texldl", 95, 0, -1}, {"breakp", 96, 0, -1},
};

// Register types (the 5-bit type of parameter tokens) per shader kind.
const std::pair<const char*, int> kVertexRegisters[] = {
    {"r#", 0}, {"v#", 1}, {"c#", 2}, {"a0", 3}, {"oPos", 4}, {"oD#", 5}, {"oT# / o#", 6}, {"i#", 7},
    {"s# (vs_3_0)", 10}, {"b#", 14}, {"aL", 15}, {"l#", 18}, {"p0", 19},
};
const std::pair<const char*, int> kPixelRegisters[] = {
    {"r#", 0}, {"v#", 1}, {"c#", 2}, {"t#", 3}, {"i#", 7}, {"oC#", 8}, {"oDepth", 9}, {"s#", 10}, {"b#", 14}, {"aL", 15}, {"l#", 18}, {"p0", 19},
};

TEST(ShaderOracleDx9, CorpusCoversEveryForm) {
    std::set<std::pair<uint32_t, uint32_t>> seen;               // opcode, control
    std::set<std::pair<uint32_t, int>> seenLength;              // opcode, length
    std::set<int> vertexTypes, pixelTypes, predicatedKinds;     // register types; 0 vs, 1 ps
    for (const AssembledSource& source : AssembleDx9Corpus()) {
        const std::vector<uint32_t> t = OracleWords(source.code);
        const bool vertex = (t[0] >> 16) == 0xFFFE;
        std::set<int>& types = vertex ? vertexTypes : pixelTypes;
        for (size_t i = 1; i < t.size() && t[i] != 0x0000FFFF;) {
            if ((t[i] & 0xFFFF) == 0xFFFE) {  // comment block
                i += 1 + ((t[i] >> 16) & 0x7FFF);
                continue;
            }
            const uint32_t opcode = t[i] & 0xFFFF, control = (t[i] >> 16) & 0xFF;
            const int length = (t[i] >> 24) & 0xF;
            seen.insert({opcode, control});
            seenLength.insert({opcode, length});
            if (t[i] & (1u << 28)) predicatedKinds.insert(vertex ? 0 : 1);
            // Parameter tokens: all of them, except a declaration's usage token and the values of
            // def, defi and defb.
            size_t first = i + 1, last = i + 1 + length;
            if (opcode == 31) first += 1;
            if (opcode == 81 || opcode == 48 || opcode == 47) last = first + 1;
            for (size_t k = first; k < last && k < t.size(); ++k) types.insert(int(((t[k] >> 28) & 7) | ((t[k] >> 8) & 0x18)));
            i += 1 + length;
        }
    }
    for (const Form& form : kForms) {
        const bool found = form.length < 0 ? seen.count({form.opcode, form.control}) != 0 : seenLength.count({form.opcode, form.length}) != 0;
        EXPECT_TRUE(found) << "no corpus source writes " << form.name;
    }
    for (const auto& r : kVertexRegisters) EXPECT_TRUE(vertexTypes.count(r.second)) << "no vertex shader of the corpus uses " << r.first;
    for (const auto& r : kPixelRegisters) EXPECT_TRUE(pixelTypes.count(r.second)) << "no pixel shader of the corpus uses " << r.first;
    EXPECT_TRUE(predicatedKinds.count(0)) << "no vertex shader of the corpus has a predicated instruction";
    EXPECT_TRUE(predicatedKinds.count(1)) << "no pixel shader of the corpus has a predicated instruction";
}

}  // namespace
