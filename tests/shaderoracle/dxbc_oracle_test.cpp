// DXBC containers of the shader assembler held against Wine: D3DDisassemble (which refuses a wrong
// checksum) reads every shader model 4.0 program of the corpus back to the text we assembled; the
// runtime makes a shader object of each and an input layout for each vertex shader; our checksum
// equals the one in containers that Wine's HLSL compiler made; the fixed checksum vectors hold in
// this build too; and the corpus uses every instruction, declaration and operand form the
// assembler writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/shaderoracle/oracle_env.h"
#include "tools/shaderasm/ShaderAsm.h"

namespace {

bool IsSm4(int profile) { return profile == SHADERASM_VS_4_0 || profile == SHADERASM_PS_4_0; }

std::vector<AssembledSource> AssembleSm4Corpus() { return AssembleCorpus(IsSm4, "shader model 4.0"); }

// ---- reading the disassembly back -------------------------------------------------------------

// An immediate value as its 32 bits: integers as written, anything else as a float.
std::string ImmediateBits(std::string value) {
    // Trimming first lets the whole-string match below see " 0x10" as hex; the integer pattern
    // accepts an optional sign and decimal or 0x digits, and stoll with base 0 reads both, so "-1"
    // becomes ffffffff and "0x10" becomes 00000010, while "1.5" goes through strtof and becomes
    // 3fc00000.
    value = std::regex_replace(value, std::regex("^\\s+|\\s+$"), "");
    uint32_t bits;
    if (std::regex_match(value, std::regex("[-+]?(0x[0-9a-fA-F]+|[0-9]+)"))) {
        bits = static_cast<uint32_t>(std::stoll(value, nullptr, 0));
    } else {
        const float f = std::strtof(value.c_str(), nullptr);
        memcpy(&bits, &f, 4);
    }
    // Eight hex digits and the terminating NUL fit in twelve bytes.
    char text[12];
    snprintf(text, sizeof text, "%08x", static_cast<unsigned>(bits));
    return text;
}

// Both texts in one spelling, one statement a line: comments, indentation and our signature
// statements dropped; immediates as bit patterns; replicated swizzles as one letter; and the
// disassembler's own names for a few instructions mapped to ours.
std::vector<std::string> NormaliseSm4(const std::string& text) {
    // immediate captures the list inside l(...); replicate turns ".xxxx" into ".x"; resource
    // removes the space between a dcl_resource_ name and its "("; sampler matches only a whole
    // sampler declaration that names no mode, so both sides end up with an explicit mode.
    static const std::regex space("\\s+"), immediate("l\\(([^)]*)\\)"), replicate("\\.([xyzw])\\1\\1\\1\\b"),
        resource("^(dcl_resource_\\w+) ?\\("), sampler("^(dcl_sampler s\\d+)$");
    // Each pair maps the first spelling to the second wherever it appears, and both texts go
    // through it, so the rule works whichever side uses the first spelling.
    static const char* const kNames[][2] = {{"texkill_", "discard_"}, {"breakp_", "breakc_"}, {"retp_", "retc_"}, {"continuep_", "continuec_"},
                                            {"comparisonMode", "mode_comparison"}, {"dsx ", "deriv_rtx "},
                                            {"dsy ", "deriv_rty "}, {"dcl_constantBuffer", "dcl_constantbuffer"}};
    std::vector<std::string> lines;
    size_t start = 0;
    // Using <= makes the text after the last newline a line of its own; setting start to end + 1
    // past the end of the text then ends the loop, and empty lines are skipped below.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t comment = line.find("//");
        if (comment != std::string::npos) line.erase(comment);
        // Whitespace runs shrink to one space, then the single space left at either end is
        // trimmed.
        line = std::regex_replace(line, space, " ");
        line = std::regex_replace(line, std::regex("^ | $"), "");
        // Signature statements exist only in our assembler's text, so they are dropped before
        // comparing.
        if (line.empty() || line.compare(0, 5, "isgn ") == 0 || line.compare(0, 5, "osgn ") == 0) continue;
        // Immediates.
        std::string out;
        std::smatch m;
        std::string rest = line;
        // The line is rebuilt piece by piece: text before each l(...) is copied, the values inside
        // are rewritten as bit patterns joined by bare commas, so "mov r0.x, l(1.5)" becomes "mov
        // r0.x, l(3fc00000)".
        while (std::regex_search(rest, m, immediate)) {
            out += m.prefix().str() + "l(";
            const std::string values = m[1].str();
            size_t from = 0;
            for (;;) {
                const size_t comma = values.find(',', from);
                // When there is no further comma, substr with npos takes the rest of the list.
                out += ImmediateBits(values.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
                if (comma == std::string::npos) break;
                out += ",";
                from = comma + 1;
            }
            out += ")";
            rest = m.suffix().str();
        }
        line = out + rest;
        line = std::regex_replace(line, replicate, ".$1");
        for (const auto& name : kNames) {
            // The search restarts at the front after each replacement, so every occurrence is
            // renamed.
            for (size_t at; (at = line.find(name[0])) != std::string::npos;) line.replace(at, strlen(name[0]), name[1]);
        }
        line = std::regex_replace(line, sampler, "$1, mode_default");
        line = std::regex_replace(line, resource, "$1(");
        // Spaces after commas and around "+" are removed last, so "cb0[r0.x + 1], r1" reads
        // "cb0[r0.x+1],r1" on both sides.
        for (size_t at; (at = line.find(", ")) != std::string::npos;) line.replace(at, 2, ",");
        for (size_t at; (at = line.find(" + ")) != std::string::npos;) line.replace(at, 3, "+");
        lines.push_back(line);
    }
    return lines;
}

// Reports the index of the first statement that differs; if one list is a prefix of the other,
// that side shows "(end)", e.g. five equal statements and a sixth only in Wine's text give
// statement 5 with ours "(end)".
std::string DescribeDifference(const std::vector<std::string>& ours, const std::vector<std::string>& wine) {
    size_t i = 0;
    while (i < ours.size() && i < wine.size() && ours[i] == wine[i]) ++i;
    std::string text = "first difference at statement " + std::to_string(i) + "\n  ours: ";
    text += i < ours.size() ? ours[i] : "(end)";
    text += "\n  Wine: ";
    text += i < wine.size() ? wine[i] : "(end)";
    return text;
}

// Each shader model 4.0 program must pass our own container check, be accepted by D3DDisassemble,
// and read back, after normalising both texts, statement for statement as the source we assembled.
TEST(ShaderOracleDxbc, WineDisassemblesOurProgramsBack) {
    ASSERT_TRUE(OracleCompilerLoaded());
    for (const AssembledSource& source : AssembleSm4Corpus()) {
        SCOPED_TRACE(source.name);
        EXPECT_EQ(DxbcVerify(source.code.data(), source.code.size()), 0);
        const OracleOutput wine = OracleDisassemble(source.code);
        ASSERT_TRUE(SUCCEEDED(wine.hr)) << "D3DDisassemble refused the container";
        const std::vector<std::string> ours = NormaliseSm4(source.text), theirs = NormaliseSm4(wine.Text());
        EXPECT_TRUE(ours == theirs) << DescribeDifference(ours, theirs) << "\nWine's text:\n" << wine.Text();
    }
}

// ---- coverage ---------------------------------------------------------------------------------

// What the programs of the corpus use, read from their SHDR tokens.
struct Sm4Usage {
    // Filled across all programs by ReadProgram; e.g. dcl_sampler with controls 1 is 0x5A | 1 <<
    // 20 = 0x10005A, and if_nz is 0x1F | 1 << 16 = 0x1001F.
    std::set<uint32_t> forms;      // opcode | test bit << 16 | declaration controls << 20
    std::set<uint32_t> operands;   // operand types
    std::set<uint32_t> modifiers;  // 1 negate, 2 abs, 3 negated abs
    std::set<uint32_t> indexForms; // index representations (0 immediate, 2 relative, 3 immediate + relative)
};

// Reads one operand at `at` (and the operands of its relative indices); returns the next position.
size_t ReadOperand(const std::vector<uint32_t>& t, size_t at, size_t end, Sm4Usage& usage) {
    // Keeps a truncated instruction from reading beyond its own length.
    if (at >= end) return end;
    const uint32_t token = t[at++];
    // The operand type sits in bits 12 to 19 and the number of index dimensions in bits 20 and 21;
    // bit 31 marks an extended token that follows.
    const uint32_t type = (token >> 12) & 0xFF, dimension = (token >> 20) & 3;
    usage.operands.insert(type);
    if (token >> 31) {
        // The modifier is bits 6 to 13 of the extended token; it is recorded only if that token
        // lies inside the instruction, but the position moves past it either way.
        if (at < end) usage.modifiers.insert((t[at] >> 6) & 0xFF);
        ++at;
    }
    // An immediate carries one value when its low two bits are 1 and four otherwise, and has no
    // indices to read.
    if (type == 4) return at + ((token & 3) == 1 ? 1 : 4);  // immediate values
    for (uint32_t d = 0; d < dimension; ++d) {
        // Each dimension has a 3-bit representation starting at bit 22: dimension 0 in bits 22 to
        // 24, dimension 1 in bits 25 to 27.
        const uint32_t representation = (token >> (22 + 3 * d)) & 7;
        usage.indexForms.insert(representation);
        // Representations 0 and 3 carry one immediate word and 1 and 4 two words; from 2 up a
        // relative operand follows, read recursively, so a form-3 index like cb0[r0.x + 1] takes
        // one word for the 1 and then the r0 operand.
        if (representation == 0 || representation == 3) at += 1;
        if (representation == 1 || representation == 4) at += 2;
        if (representation >= 2) at = ReadOperand(t, at, end, usage);
    }
    return at;
}

void ReadProgram(const std::vector<uint8_t>& code, Sm4Usage& usage) {
    uint32_t size = 0;
    // Only the SHDR chunk is read; signature chunks hold no instructions.
    const uint8_t* chunk = DxbcFindChunk(code.data(), code.size(), DxbcFourCC('S', 'H', 'D', 'R'), &size);
    ASSERT_NE(chunk, nullptr);
    const std::vector<uint32_t> t = OracleWords(std::vector<uint8_t>(chunk, chunk + size));
    // Words 0 and 1 are the program's version and length, so instructions start at word 2.
    for (size_t i = 2; i < t.size();) {
        // The opcode is the low 11 bits and the length, in words including this token, is bits 24
        // to 30.
        const uint32_t opcode = t[i] & 0x7FF, length = (t[i] >> 24) & 0x7F;
        // A zero length would never advance i; the assertion returns from ReadProgram instead.
        ASSERT_GT(length, 0u);
        const size_t end = std::min(t.size(), i + length);
        uint32_t controls = 0;
        // Declaration controls start at bit 11; the resource dimension needs five bits, the other
        // declarations four.
        if (opcode == 0x58) controls = (t[i] >> 11) & 0x1F;                  // resource dimension
        if (opcode == 0x59 || opcode == 0x5A) controls = (t[i] >> 11) & 0xF;  // access pattern, sampler mode
        if (opcode == 0x62 || opcode == 0x64) controls = (t[i] >> 11) & 0xF;  // interpolation
        // Bit 18, the test bit (z or nz), moves to bit 16 and the controls to bit 20, the same
        // packing as Form below.
        usage.forms.insert(opcode | ((t[i] >> 18) & 1) << 16 | controls << 20);
        // The operands of instructions; declarations are covered by their forms.
        if (opcode < 0x58) {
            size_t at = i + 1;
            while (at < end) at = ReadOperand(t, at, end, usage);
        }
        i += length;
    }
}

// Packs like ReadProgram so that table entries compare directly with usage.forms.
constexpr uint32_t Form(uint32_t opcode, uint32_t test = 0, uint32_t controls = 0) { return opcode | test << 16 | controls << 20; }

// Left out of the corpus: umad, which Wine 8 neither disassembles nor runs (its shader reader does
// not know the opcode), and oDepth, which the signature statements cannot name.
TEST(ShaderOracleDxbc, CorpusCoversEveryForm) {
    Sm4Usage usage;
    for (const AssembledSource& source : AssembleSm4Corpus()) ReadProgram(source.code, usage);
    struct Named {
        const char* name;
        uint32_t form;
    };
    const Named forms[] = {
        {"add", Form(0x00)}, {"and", Form(0x01)}, {"break", Form(0x02)}, {"breakc_z", Form(0x03, 0)}, {"breakc_nz", Form(0x03, 1)},
        {"continue", Form(0x07)}, {"continuec_z", Form(0x08, 0)}, {"deriv_rtx", Form(0x0B)}, {"deriv_rty", Form(0x0C)},
        {"discard_z", Form(0x0D, 0)}, {"discard_nz", Form(0x0D, 1)}, {"div", Form(0x0E)}, {"dp2", Form(0x0F)}, {"dp3", Form(0x10)},
        {"dp4", Form(0x11)}, {"else", Form(0x12)}, {"endif", Form(0x15)}, {"endloop", Form(0x16)}, {"eq", Form(0x18)},
        {"exp", Form(0x19)}, {"frc", Form(0x1A)}, {"ftoi", Form(0x1B)}, {"ftou", Form(0x1C)}, {"ge", Form(0x1D)}, {"iadd", Form(0x1E)},
        {"if_z", Form(0x1F, 0)}, {"if_nz", Form(0x1F, 1)}, {"ieq", Form(0x20)}, {"ige", Form(0x21)}, {"ilt", Form(0x22)},
        {"imad", Form(0x23)}, {"imax", Form(0x24)}, {"imin", Form(0x25)}, {"imul", Form(0x26)}, {"ine", Form(0x27)},
        {"ineg", Form(0x28)}, {"ishl", Form(0x29)}, {"ishr", Form(0x2A)}, {"itof", Form(0x2B)}, {"ld", Form(0x2D)},
        {"log", Form(0x2F)}, {"loop", Form(0x30)}, {"lt", Form(0x31)}, {"mad", Form(0x32)}, {"min", Form(0x33)},
        {"max", Form(0x34)}, {"mov", Form(0x36)}, {"movc", Form(0x37)}, {"mul", Form(0x38)}, {"ne", Form(0x39)},
        {"nop", Form(0x3A)}, {"not", Form(0x3B)}, {"or", Form(0x3C)}, {"ret", Form(0x3E)}, {"retc_z", Form(0x3F, 0)},
        {"retc_nz", Form(0x3F, 1)}, {"round_ne", Form(0x40)}, {"round_ni", Form(0x41)}, {"round_pi", Form(0x42)},
        {"round_z", Form(0x43)}, {"rsq", Form(0x44)}, {"sample", Form(0x45)}, {"sample_c", Form(0x46)},
        {"sample_c_lz", Form(0x47)}, {"sample_l", Form(0x48)}, {"sample_d", Form(0x49)}, {"sample_b", Form(0x4A)},
        {"sqrt", Form(0x4B)}, {"sincos", Form(0x4D)}, {"udiv", Form(0x4E)}, {"ult", Form(0x4F)}, {"uge", Form(0x50)},
        {"umul", Form(0x51)}, {"umax", Form(0x53)}, {"umin", Form(0x54)}, {"ushr", Form(0x55)},
        {"utof", Form(0x56)}, {"xor", Form(0x57)},
        {"dcl_resource_buffer", Form(0x58, 0, 1)}, {"dcl_resource_texture1d", Form(0x58, 0, 2)},
        {"dcl_resource_texture2d", Form(0x58, 0, 3)}, {"dcl_resource_texture3d", Form(0x58, 0, 5)},
        {"dcl_resource_texturecube", Form(0x58, 0, 6)}, {"dcl_resource_texture2darray", Form(0x58, 0, 8)},
        {"dcl_constantbuffer immediateIndexed", Form(0x59, 0, 0)}, {"dcl_constantbuffer dynamicIndexed", Form(0x59, 0, 1)},
        {"dcl_sampler mode_default", Form(0x5A, 0, 0)}, {"dcl_sampler mode_comparison", Form(0x5A, 0, 1)},
        {"dcl_input", Form(0x5F)}, {"dcl_input_sgv", Form(0x60)}, {"dcl_input_ps constant", Form(0x62, 0, 1)},
        {"dcl_input_ps linear", Form(0x62, 0, 2)}, {"dcl_input_ps linear centroid", Form(0x62, 0, 3)},
        {"dcl_input_ps linear noperspective", Form(0x62, 0, 4)}, {"dcl_input_ps linear noperspective centroid", Form(0x62, 0, 5)},
        {"dcl_input_ps_sgv", Form(0x63)}, {"dcl_input_ps_siv linear noperspective", Form(0x64, 0, 4)},
        {"dcl_output", Form(0x65)}, {"dcl_output_siv", Form(0x67)}, {"dcl_temps", Form(0x68)}, {"dcl_indexableTemp", Form(0x69)},
        {"dcl_globalFlags", Form(0x6A)},
    };
    // Each missing form fails on its own, naming the statement the corpus should add.
    for (const Named& f : forms) EXPECT_TRUE(usage.forms.count(f.form)) << "no corpus program writes " << f.name;
    // These numbers are the operand types ReadOperand records from bits 12 to 19.
    const Named operands[] = {{"r#", 0}, {"v#", 1}, {"o#", 2}, {"x#[]", 3}, {"l()", 4}, {"s#", 6}, {"t#", 7}, {"cb#[]", 8}, {"null", 13}};
    for (const Named& o : operands) EXPECT_TRUE(usage.operands.count(o.form)) << "no corpus program uses " << o.name;
    const Named modifiers[] = {{"-x", 1}, {"|x|", 2}, {"-|x|", 3}};
    for (const Named& m : modifiers) EXPECT_TRUE(usage.modifiers.count(m.form)) << "no corpus program uses " << m.name;
    const Named indices[] = {{"an immediate index", 0}, {"a relative index", 2}, {"an immediate + relative index", 3}};
    for (const Named& x : indices) EXPECT_TRUE(usage.indexForms.count(x.form)) << "no corpus program uses " << x.name;
}

// ---- the runtime ------------------------------------------------------------------------------

// The input-layout elements that feed a vertex shader's input signature: one per element without
// a system value, 8-bit unsigned integers for uint elements and 32-bit floats otherwise.
std::vector<D3D11_INPUT_ELEMENT_DESC> LayoutFor(const std::vector<uint8_t>& code, std::vector<std::string>& names) {
    // The ISGN chunk starts with the element count, and elements of six 32-bit words (24 bytes)
    // begin at offset 8.
    std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
    uint32_t size = 0;
    const uint8_t* chunk = DxbcFindChunk(code.data(), code.size(), DxbcFourCC('I', 'S', 'G', 'N'), &size);
    if (chunk == nullptr || size < 8) return elements;
    uint32_t count;
    memcpy(&count, chunk, 4);
    // Reserving every name up front means emplace_back never reallocates, so the c_str pointers
    // stored as SemanticName stay valid while the caller keeps names alive.
    names.reserve(count);
    // The bound keeps each element's 24 bytes inside the chunk: a 56-byte chunk holds elements 0
    // and 1, since 8 + 24 * 2 = 56.
    for (uint32_t i = 0; i < count && 8 + 24 * (i + 1) <= size; ++i) {
        uint32_t e[6];
        memcpy(e, chunk + 8 + 24 * i, sizeof e);
        // e[0] is the name's offset from the chunk start, e[1] the semantic index, e[2] the system
        // value and e[3] the component type.
        if (e[2] != 0 || e[0] >= size) continue;  // system values are not fed by the layout
        // strnlen stops at the chunk's end even when the name has no NUL inside it.
        names.emplace_back(reinterpret_cast<const char*>(chunk + e[0]), strnlen(reinterpret_cast<const char*>(chunk + e[0]), size - e[0]));
        D3D11_INPUT_ELEMENT_DESC element = {};
        element.SemanticName = names.back().c_str();
        element.SemanticIndex = e[1];
        element.Format = e[3] == 1 ? DXGI_FORMAT_R8G8B8A8_UINT : DXGI_FORMAT_R32G32B32A32_FLOAT;
        // Every element goes in slot 0 right after the one before, so the offsets follow from the
        // formats alone.
        element.AlignedByteOffset = D3D11_APPEND_ALIGNED_ELEMENT;
        element.InputSlotClass = D3D11_INPUT_PER_VERTEX_DATA;
        elements.push_back(element);
    }
    return elements;
}

TEST(ShaderOracleDxbc, RuntimeMakesShaderObjectsAndInputLayouts) {
    std::string why;
    ID3D11Device* device = OracleDevice11(&why);
    ASSERT_NE(device, nullptr) << why;
    for (const AssembledSource& source : AssembleSm4Corpus()) {
        SCOPED_TRACE(source.name);
        // Vertex shaders also get an input layout built from their own input signature; pixel
        // shaders only need a shader object.
        if (source.profile == SHADERASM_VS_4_0) {
            ID3D11VertexShader* shader = nullptr;
            EXPECT_EQ(device->CreateVertexShader(source.code.data(), source.code.size(), nullptr, &shader), S_OK);
            if (shader != nullptr) shader->Release();
            std::vector<std::string> names;
            const std::vector<D3D11_INPUT_ELEMENT_DESC> elements = LayoutFor(source.code, names);
            // Every corpus vertex shader must have at least one input that is not a system value.
            ASSERT_FALSE(elements.empty());
            ID3D11InputLayout* layout = nullptr;
            EXPECT_EQ(device->CreateInputLayout(elements.data(), UINT(elements.size()), source.code.data(), source.code.size(), &layout), S_OK);
            if (layout != nullptr) layout->Release();
            // Without its last element the layout no longer feeds the signature.
            if (elements.size() > 1) {
                // Dropping the last element leaves a signature input unfed, which the runtime must
                // refuse with E_INVALIDARG.
                EXPECT_EQ(device->CreateInputLayout(elements.data(), UINT(elements.size() - 1), source.code.data(), source.code.size(), &layout),
                          E_INVALIDARG);
            }
        } else {
            ID3D11PixelShader* shader = nullptr;
            EXPECT_EQ(device->CreatePixelShader(source.code.data(), source.code.size(), nullptr, &shader), S_OK);
            if (shader != nullptr) shader->Release();
        }
    }
}

// ---- the checksum -----------------------------------------------------------------------------

TEST(ShaderOracleDxbc, ChecksumEqualsCompilerMadeContainers) {
    ASSERT_TRUE(OracleCompilerLoaded());
    struct Source {
        const char* profile;
        const char* hlsl;
    };
    // The names "Material" and "colorMap" are as long as they are so that these containers end
    // both ways (Wine 8's compiler): length after the checksum 60 and 56 mod 64, two final blocks;
    // the others one.
    const Source sources[] = {
        {"vs_4_0", "float4 main(float4 p : POSITION) : SV_Position { return p; }"},
        {"vs_4_0",
         "cbuffer Material : register(b0) { float4x4 m; float4 k; };\n"
         "struct O { float4 p : SV_Position; float2 t : TEXCOORD0; float4 c : COLOR0; };\n"
         "O main(float3 p : POSITION, float2 t : TEXCOORD0, float4 c : COLOR0) {\n"
         "  O o; o.p = mul(float4(p, 1), m); o.t = t * k.xy; o.c = c * k.z; return o; }"},
        {"ps_4_0",
         "Texture2D colorMap : register(t0); SamplerState ss : register(s0);\n"
         "float4 main(float4 p : SV_Position, float2 t : TEXCOORD0, float4 c : COLOR0) : SV_Target { return colorMap.Sample(ss, t) * c; }"},
        {"ps_4_0",
         "cbuffer C : register(b0) { float4 a; float4 b; };\n"
         "float4 main(float4 p : SV_Position, float4 c : COLOR0) : SV_Target {\n"
         "  float4 r = c * a + b; if (r.x > 0.5) r.y = r.y * r.z; return r; }"},
        {"vs_4_0", "float4 main(float4 p : POSITION, uint id : SV_VertexID) : SV_Position { return p * (float)id + float4(1, 2, 3, 4); }"},
        {"vs_4_0",
         "cbuffer C : register(b0) { float4 a[8]; };\n"
         "struct O { float4 p : SV_Position; float4 c : COLOR0; float3 n : NORMAL; float2 t0 : TEXCOORD0; float2 t1 : TEXCOORD1; };\n"
         "O main(float4 p : POSITION, float3 n : NORMAL, float2 t : TEXCOORD0) {\n"
         "  O o; o.p = p * a[0]; o.c = a[1] * n.x; o.n = n * a[2].xyz; o.t0 = t; o.t1 = t * a[3].zw; return o; }"},
    };
    // Both flags must be set by the end, so the sources keep exercising a container ending in one
    // block and one ending in two.
    bool oneBlock = false, twoBlocks = false;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.hlsl);
        const OracleOutput compiled = OracleCompile(source.hlsl, source.profile);
        ASSERT_TRUE(SUCCEEDED(compiled.hr)) << compiled.messages;
        const std::vector<uint8_t>& blob = compiled.bytes;
        ASSERT_GE(blob.size(), 20u);
        uint32_t stored[4], ours[4];
        // Bytes 4 to 19 of a container hold its four checksum words, written by Wine's compiler
        // here and compared with ours.
        memcpy(stored, blob.data() + 4, 16);
        DxbcComputeChecksum(blob.data(), blob.size(), ours);
        // Counts the bytes after the magic and checksum, mod 64: a 96-byte blob gives 76 % 64 = 12
        // and sets oneBlock, a 144-byte blob gives 124 % 64 = 60 and sets twoBlocks.
        const size_t residue = (blob.size() - 20) % 64;
        (residue >= 56 ? twoBlocks : oneBlock) = true;
        SCOPED_TRACE("length after the checksum mod 64: " + std::to_string(residue));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ours[i], stored[i]) << "DWORD " << i;
        EXPECT_EQ(DxbcVerify(blob.data(), blob.size()), 0);
    }
    EXPECT_TRUE(oneBlock && twoBlocks) << "the compiled containers no longer end both ways: change a name's length";
}

// Pass-through vertex shader: POSITION in v0, SV_Position out of o0.
const char kPassThrough[] =
    "vs_4_0\n"
    "isgn POSITION 0 v0.xyzw float\n"
    "osgn SV_Position 0 o0.xyzw float\n"
    "dcl_input v0.xyzw\n"
    "dcl_output_siv o0.xyzw, position\n"
    "mov o0.xyzw, v0.xyzw\n"
    "ret\n";

TEST(ShaderOracleDxbc, ChecksumVectors) {
    ShaderAsmResult passThrough;
    // The pass-through program is assembled first because two vectors are built from it.
    ASSERT_EQ(ShaderAsmAssemble(kPassThrough, &passThrough), 0) << passThrough.error;
    // Its chunks again, plus a fourth holding the bytes 0 to 39.
    std::vector<DxbcChunk> chunks;
    // The three chunks are copied out of the assembled container so that DxbcBuildContainer can
    // rebuild it with an extra chunk appended.
    for (uint32_t tag : {DxbcFourCC('I', 'S', 'G', 'N'), DxbcFourCC('O', 'S', 'G', 'N'), DxbcFourCC('S', 'H', 'D', 'R')}) {
        uint32_t size = 0;
        const uint8_t* data = DxbcFindChunk(passThrough.code.data(), passThrough.code.size(), tag, &size);
        ASSERT_NE(data, nullptr);
        chunks.push_back({tag, std::vector<uint8_t>(data, data + size)});
    }
    DxbcChunk counting{DxbcFourCC('X', 'T', 'R', 'A'), {}};
    for (int i = 0; i < 40; ++i) counting.data.push_back(uint8_t(i));
    chunks.push_back(counting);

    struct Vector {
        const char* name;
        std::vector<uint8_t> container;
        uint32_t checksum[4];
        bool disassembles;  // a program Wine's D3DDisassemble reads, and so a second witness
    };
    // The expected checksums are fixed values; T2 and T3 differ only by four bytes of chunk data.
    const Vector vectors[] = {
        {"T1 header only", DxbcBuildContainer({}), {0x4C0786FE, 0xE9C22F40, 0xA34F0F0E, 0xC05B06BF}, false},
        {"T2 32 zero bytes", DxbcBuildContainer({{DxbcFourCC('X', 'T', 'R', 'A'), std::vector<uint8_t>(32)}}),
         {0x6B986EEA, 0x318A3843, 0xC0F7633A, 0x31923A42}, false},
        {"T3 36 zero bytes", DxbcBuildContainer({{DxbcFourCC('X', 'T', 'R', 'A'), std::vector<uint8_t>(36)}}),
         {0xE200AC99, 0xC624BA5D, 0x94308365, 0x4E9340DD}, false},
        {"T4 pass-through", passThrough.code, {0x92767590, 0x06A6DBA7, 0x0AE078B2, 0x7B5EB8F6}, true},
        {"T5 pass-through and a fourth chunk", DxbcBuildContainer(chunks), {0xE5E5B043, 0x5BA892C3, 0xAAEBE871, 0xB55A5699}, true},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        uint32_t stored[4];
        ASSERT_GE(v.container.size(), 20u);
        // The checksum is read straight from the container header, so these vectors test the
        // builder's checksum, not a separate call.
        memcpy(stored, v.container.data() + 4, 16);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(stored[i], v.checksum[i]) << "DWORD " << i;
        // Only containers holding a real program are given to D3DDisassemble.
        if (!v.disassembles) continue;
        EXPECT_TRUE(SUCCEEDED(OracleDisassemble(v.container).hr));
        // The disassembler's acceptance is a checksum check: one flipped bit and it refuses.
        std::vector<uint8_t> damaged = v.container;
        // Flipping the lowest bit of byte 4 changes the first checksum word and nothing else.
        damaged[4] ^= 1;
        EXPECT_EQ(OracleDisassemble(damaged).hr, E_INVALIDARG);
    }
}

}  // namespace
