// Shader model 4.0 assembler: vs_4_0 / ps_4_0 text in the syntax the disassemblers print
// ("dcl_constantbuffer cb0[166], dynamicIndexed", "mul r1.xyzw, cb0[r0.x + 16].xyzw, v4.x"), plus
// two statements of our own for the signatures, which that syntax lacks:
//
//     isgn NAME INDEX vN.mask TYPE [USED]     input signature element (TYPE: float, uint, int)
//     osgn NAME INDEX oN.mask TYPE [USED]     output signature element
//
// USED (a component list such as "xy", or "none") gives the components the shader reads (isgn) or
// writes (osgn); without it they follow the register's declaration. System values come from the
// name (SV_Position, SV_VertexID, ...). The result is a DXBC container with ISGN, OSGN and SHDR.
//
// The checks are the ones no oracle here makes: every register used is declared and in range,
// masks agree with declarations, declarations agree with the signatures, relative constant reads
// need a dynamicIndexed buffer, no temporary component is read before it is written.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "tools/shaderasm/AsmBackends.h"
#include "tools/shaderasm/AsmText.h"
#include "tools/shaderasm/ShaderAsm.h"

namespace {

// Operand type codes as they go into bits 12 and up of an operand token in EncodeOperand; only the
// types this assembler writes are listed, so the numbering has gaps.
enum OperandType {
    SM4_TEMP = 0,
    SM4_INPUT = 1,
    SM4_OUTPUT = 2,
    SM4_INDEXABLE_TEMP = 3,
    SM4_IMMEDIATE32 = 4,
    SM4_SAMPLER = 6,
    SM4_RESOURCE = 7,
    SM4_CONSTANT_BUFFER = 8,
    SM4_OUTPUT_DEPTH = 12,
    SM4_NULL = 13,
};

// How ParseInstruction works out which components of each non-resource source an instruction
// reads: per destination channel, a fixed xy/xyz/xyzw, one scalar, or a mask from the resource
// dimension for sample and ld.
enum ReadRule { READ_PERCHANNEL, READ_DP2, READ_DP3, READ_DP4, READ_SCALAR, READ_SAMPLE, READ_LD, READ_NONE };

// Bit flags in OpInfo::flags. ParseInstruction reads OP_SAT and OP_TEST to accept the _sat or
// _z/_nz suffixes, and OP_PS to reject the op in vertex shaders; no shown check reads OP_FLOW.
enum OpFlags {
    OP_SAT = 1,    // takes _sat
    OP_TEST = 2,   // needs _z / _nz
    OP_PS = 4,     // pixel shaders only
    OP_FLOW = 8,
};

// One row of the instruction table: mnemonic, opcode, how many destination and source operands the
// statement must list, flags and read rule; dsts + srcs is the exact operand count
// ParseInstruction demands.
struct OpInfo {
    const char* name;
    int opcode;
    int dsts, srcs;
    int flags;
    int readRule;
};

// Instruction table searched linearly by FindOp, so row order has no effect; ops with two
// destinations (imul, udiv, umul, sincos) are the only ones that may write null.
const OpInfo kOps[] = {
    {"add", 0x00, 1, 2, OP_SAT, READ_PERCHANNEL},
    {"and", 0x01, 1, 2, 0, READ_PERCHANNEL},
    {"break", 0x02, 0, 0, OP_FLOW, READ_NONE},
    {"breakc", 0x03, 0, 1, OP_TEST | OP_FLOW, READ_SCALAR},
    {"continue", 0x07, 0, 0, OP_FLOW, READ_NONE},
    {"continuec", 0x08, 0, 1, OP_TEST | OP_FLOW, READ_SCALAR},
    {"deriv_rtx", 0x0B, 1, 1, OP_SAT | OP_PS, READ_PERCHANNEL},
    {"deriv_rty", 0x0C, 1, 1, OP_SAT | OP_PS, READ_PERCHANNEL},
    {"discard", 0x0D, 0, 1, OP_TEST | OP_PS, READ_SCALAR},
    {"div", 0x0E, 1, 2, OP_SAT, READ_PERCHANNEL},
    {"dp2", 0x0F, 1, 2, OP_SAT, READ_DP2},
    {"dp3", 0x10, 1, 2, OP_SAT, READ_DP3},
    {"dp4", 0x11, 1, 2, OP_SAT, READ_DP4},
    {"else", 0x12, 0, 0, OP_FLOW, READ_NONE},
    {"endif", 0x15, 0, 0, OP_FLOW, READ_NONE},
    {"endloop", 0x16, 0, 0, OP_FLOW, READ_NONE},
    {"eq", 0x18, 1, 2, 0, READ_PERCHANNEL},
    {"exp", 0x19, 1, 1, OP_SAT, READ_PERCHANNEL},
    {"frc", 0x1A, 1, 1, OP_SAT, READ_PERCHANNEL},
    {"ftoi", 0x1B, 1, 1, 0, READ_PERCHANNEL},
    {"ftou", 0x1C, 1, 1, 0, READ_PERCHANNEL},
    {"ge", 0x1D, 1, 2, 0, READ_PERCHANNEL},
    {"iadd", 0x1E, 1, 2, 0, READ_PERCHANNEL},
    {"if", 0x1F, 0, 1, OP_TEST | OP_FLOW, READ_SCALAR},
    {"ieq", 0x20, 1, 2, 0, READ_PERCHANNEL},
    {"ige", 0x21, 1, 2, 0, READ_PERCHANNEL},
    {"ilt", 0x22, 1, 2, 0, READ_PERCHANNEL},
    {"imad", 0x23, 1, 3, 0, READ_PERCHANNEL},
    {"imax", 0x24, 1, 2, 0, READ_PERCHANNEL},
    {"imin", 0x25, 1, 2, 0, READ_PERCHANNEL},
    {"imul", 0x26, 2, 2, 0, READ_PERCHANNEL},
    {"ine", 0x27, 1, 2, 0, READ_PERCHANNEL},
    {"ineg", 0x28, 1, 1, 0, READ_PERCHANNEL},
    {"ishl", 0x29, 1, 2, 0, READ_PERCHANNEL},
    {"ishr", 0x2A, 1, 2, 0, READ_PERCHANNEL},
    {"itof", 0x2B, 1, 1, 0, READ_PERCHANNEL},
    {"ld", 0x2D, 1, 2, 0, READ_LD},
    {"log", 0x2F, 1, 1, OP_SAT, READ_PERCHANNEL},
    {"loop", 0x30, 0, 0, OP_FLOW, READ_NONE},
    {"lt", 0x31, 1, 2, 0, READ_PERCHANNEL},
    {"mad", 0x32, 1, 3, OP_SAT, READ_PERCHANNEL},
    {"min", 0x33, 1, 2, OP_SAT, READ_PERCHANNEL},
    {"max", 0x34, 1, 2, OP_SAT, READ_PERCHANNEL},
    {"mov", 0x36, 1, 1, OP_SAT, READ_PERCHANNEL},
    {"movc", 0x37, 1, 3, OP_SAT, READ_PERCHANNEL},
    {"mul", 0x38, 1, 2, OP_SAT, READ_PERCHANNEL},
    {"ne", 0x39, 1, 2, 0, READ_PERCHANNEL},
    {"nop", 0x3A, 0, 0, 0, READ_NONE},
    {"not", 0x3B, 1, 1, 0, READ_PERCHANNEL},
    {"or", 0x3C, 1, 2, 0, READ_PERCHANNEL},
    {"ret", 0x3E, 0, 0, OP_FLOW, READ_NONE},
    {"retc", 0x3F, 0, 1, OP_TEST | OP_FLOW, READ_SCALAR},
    {"round_ne", 0x40, 1, 1, OP_SAT, READ_PERCHANNEL},
    {"round_ni", 0x41, 1, 1, OP_SAT, READ_PERCHANNEL},
    {"round_pi", 0x42, 1, 1, OP_SAT, READ_PERCHANNEL},
    {"round_z", 0x43, 1, 1, OP_SAT, READ_PERCHANNEL},
    {"rsq", 0x44, 1, 1, OP_SAT, READ_PERCHANNEL},
    {"sample", 0x45, 1, 3, OP_PS, READ_SAMPLE},
    {"sample_c", 0x46, 1, 4, OP_PS, READ_SAMPLE},
    {"sample_c_lz", 0x47, 1, 4, 0, READ_SAMPLE},
    {"sample_l", 0x48, 1, 4, 0, READ_SAMPLE},
    {"sample_d", 0x49, 1, 5, 0, READ_SAMPLE},
    {"sample_b", 0x4A, 1, 4, OP_PS, READ_SAMPLE},
    {"sqrt", 0x4B, 1, 1, OP_SAT, READ_PERCHANNEL},
    {"sincos", 0x4D, 2, 1, OP_SAT, READ_PERCHANNEL},
    {"udiv", 0x4E, 2, 2, 0, READ_PERCHANNEL},
    {"ult", 0x4F, 1, 2, 0, READ_PERCHANNEL},
    {"uge", 0x50, 1, 2, 0, READ_PERCHANNEL},
    {"umul", 0x51, 2, 2, 0, READ_PERCHANNEL},
    {"umad", 0x52, 1, 3, 0, READ_PERCHANNEL},
    {"umax", 0x53, 1, 2, 0, READ_PERCHANNEL},
    {"umin", 0x54, 1, 2, 0, READ_PERCHANNEL},
    {"ushr", 0x55, 1, 2, 0, READ_PERCHANNEL},
    {"utof", 0x56, 1, 1, 0, READ_PERCHANNEL},
    {"xor", 0x57, 1, 2, 0, READ_PERCHANNEL},
};

// Exact, case-sensitive match on the whole mnemonic; ParseInstruction tries this before stripping
// suffixes, so a name that itself ends in _z (round_z) is found as is and not taken for a test
// suffix.
const OpInfo* FindOp(const std::string& name) {
    for (const OpInfo& op : kOps) {
        if (name == op.name) return &op;
    }
    return nullptr;
}

// Opcodes that ParseInstruction's flow tracking and read rules switch on; each equals the opcode
// of its row in kOps.
enum {
    OPC_BREAK = 0x02,
    OPC_BREAKC = 0x03,
    OPC_CONTINUE = 0x07,
    OPC_CONTINUEC = 0x08,
    OPC_ELSE = 0x12,
    OPC_ENDIF = 0x15,
    OPC_ENDLOOP = 0x16,
    OPC_IF = 0x1F,
    OPC_LD = 0x2D,
    OPC_LOOP = 0x30,
    OPC_RET = 0x3E,
    OPC_SAMPLE_D = 0x49,
};

// Limits of the 4.0 models (feature level 10 numbers, which level 11 devices also accept).
const int kMaxTemps = 4096;
// Slot counts bound both the declaration checks and the indexing of cbs, samplers and resources,
// so a number at or past a limit is rejected before it is used as an array index.
const int kConstantBufferSlots = 14;
const int kConstantBufferSize = 4096;
const int kSamplerSlots = 16;
const int kResourceSlots = 128;
const int kVsInputs = 16, kVsOutputs = 16, kPsInputs = 32, kPsOutputs = 8;

// Second index of a two-dimensional operand: an immediate, a run-time temp component, or both
// added, e.g. cb0[r0.x + 16] gives immediate 16, relative, relNumber 0, relComponent 0.
struct Index {
    uint32_t immediate = 0;
    bool relative = false;
    int relType = SM4_TEMP;
    int relNumber = 0;
    int relComponent = 0;
};

// A parsed operand, filled by ParseOperand, checked by CheckOperand and written by EncodeOperand;
// the defaults describe a four-component source with the identity swizzle.
struct Operand {
    int type = -1;
    int number = 0;     // register, slot or array number (first index)
    bool twoD = false;  // cb#[..], x#[..]
    Index element;      // second index of 2-D operands
    // comps 4 is encoded as code 2, 1 as 1 and 0 as 0; mask, swizzle and select are encoded only
    // when comps is 4.
    int comps = 4;      // 0, 1 or 4
    int mode = 1;       // 0 mask, 1 swizzle, 2 select-1
    uint8_t mask = 0xF;
    // 0xE4 is the identity swizzle: x, y, z, w at two bits each give 0 | 1<<2 | 2<<4 | 3<<6 = 228.
    uint8_t swizzle = 0xE4;
    int select = 0;
    int modifier = 0;  // 1 negate, 2 abs, 3 negated abs
    // Immediate values as raw 32-bit words, floats already converted to their bit pattern;
    // valueCount is 1 or 4.
    uint32_t values[4] = {0, 0, 0, 0};
    int valueCount = 0;
    std::string text;
};

// A signature statement as parsed, kept with its source line so Finish can report conflicts where
// the element was written.
struct SigEntry {
    int line = 0;
    DxbcSignatureElement element;
    // explicitUse is set when the statement gave a USED list; used is then its component mask (0
    // for "none"), otherwise Finish takes the declared components.
    bool explicitUse = false;
    uint8_t used = 0;
};

// One open if or loop for the never-written analysis. before is the written state on entry,
// thenEnd the state at the end of the if branch once else is seen, and exit the meet of the states
// at every break.
struct Frame {
    int kind;  // OPC_IF or OPC_LOOP
    int line;
    std::vector<uint8_t> before, thenEnd, exit;
    bool inElse = false, hasExit = false;
};

// Both xyzw and rgba letters map to component 0 to 3; anything else gives -1, which callers treat
// as an error.
int ComponentOf(char c) {
    switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

// Inverse of a component mask, used in messages: 0xB (bits 0, 1, 3) gives "xyw".
std::string ComponentText(unsigned mask) {
    std::string s;
    for (int c = 0; c < 4; ++c) {
        if (mask & (1u << c)) s += "xyzw"[c];
    }
    return s;
}

// Accepts 1 to 4 components in strictly rising order, so "xz" gives 0x5 while "zx", "xx" and an
// unknown letter are rejected; an unknown letter gives -1, which is never above last and fails.
bool ParseMask(const std::string& s, uint8_t* mask) {
    if (s.empty() || s.size() > 4) return false;
    int last = -1;
    uint8_t m = 0;
    for (char c : s) {
        const int k = ComponentOf(c);
        if (k <= last) return false;
        last = k;
        m |= uint8_t(1 << k);
    }
    *mask = m;
    return true;
}

// Length check first, then per-character lowercase compare; the unsigned char cast keeps tolower
// defined for bytes above 127.
bool EqualsNoCase(const std::string& a, const char* b) {
    if (a.size() != strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// System value of a signature element, from its semantic name.
uint32_t SystemValueOf(const std::string& name) {
    // Semantic names, compared case-insensitively, and the system-value code Finish compares with
    // the name code of the matching dcl_*_sgv / dcl_*_siv declaration.
    static const struct {
        const char* name;
        uint32_t value;
    } kNames[] = {
        {"SV_Position", 1},        {"SV_ClipDistance", 2},     {"SV_CullDistance", 3}, {"SV_RenderTargetArrayIndex", 4},
        {"SV_ViewportArrayIndex", 5}, {"SV_VertexID", 6},      {"SV_PrimitiveID", 7},  {"SV_InstanceID", 8},
        {"SV_IsFrontFace", 9},     {"SV_SampleIndex", 10},
    };
    for (const auto& n : kNames) {
        if (EqualsNoCase(name, n.name)) return n.value;
    }
    return 0;  // ordinary semantics, SV_Target, SV_Depth
}

// Names of the system-value DWORD of dcl_*_sgv / dcl_*_siv.
int NameValueOf(const std::string& s) {
    // Position in this list is the code written after a named declaration and stored in
    // inputName/outputName; "undefined" is index 0, which ParseDeclaration rejects as a system
    // value.
    static const char* const kNames[] = {"undefined", "position", "clip_distance", "cull_distance", "rendertarget_array_index",
                                         "viewport_array_index", "vertex_id", "primitive_id", "instance_id", "is_front_face",
                                         "sampleIndex"};
    for (int i = 0; i < 11; ++i) {
        if (s == kNames[i]) return i;
    }
    // Second spelling accepted for the same code as "sampleIndex".
    if (s == "sample_index") return 10;
    return -1;
}

// Components a resource coordinate uses, by resource dimension (1 buffer ... 10 cube array).
unsigned CoordinateMask(int dimension) {
    static const unsigned kMasks[11] = {0, 1, 1, 3, 3, 7, 7, 3, 7, 7, 0xF};
    // Out-of-range dimensions fall back to all four components, so an unknown dimension checks the
    // widest read.
    return dimension >= 0 && dimension <= 10 ? kMasks[dimension] : 0xF;
}
// Like CoordinateMask, but for the derivative sources of sample_d; out-of-range dimensions again
// read all four components.
unsigned DerivativeMask(int dimension) {
    static const unsigned kMasks[11] = {0, 1, 1, 3, 3, 7, 7, 1, 3, 3, 7};
    return dimension >= 0 && dimension <= 10 ? kMasks[dimension] : 0xF;
}

// Single-pass state for one shader: declarations fill the tables below, each instruction is
// checked against them and encoded at once, and Finish validates the signatures and builds the
// container.
struct Assembler {
    int profile;
    bool ps;
    AsmError& error;
    // Source line of the statement being handled; every Fail reports it, and Finish moves it to
    // the line of whatever it reports.
    int line = 0;

    // Declarations.
    std::vector<uint32_t> declTokens, codeTokens;
    // Set by the first instruction; Sm4Assemble then rejects any later dcl_ statement, which
    // guarantees that temps and written are sized before any read is checked.
    bool seenInstruction = false;
    bool globalFlags = false;
    // -1 until dcl_temps; CheckOperand then treats every r# as out of range.
    int temps = -1;
    struct IndexableTemp {
        bool declared = false;
        int count = 0, comps = 0;
    };
    // Indexed by the x# number and grown on demand, so gaps stay with declared false.
    std::vector<IndexableTemp> indexable;
    struct ConstantBuffer {
        bool declared = false;
        bool dynamic = false;
        int size = 0;
    } cbs[kConstantBufferSlots];
    bool samplers[kSamplerSlots] = {};
    int resources[kResourceSlots] = {};  // dimension, 0 = not declared
    // Component masks already declared per v#/o# register; arrays are sized by the larger
    // pixel-shader input limit and also hold outputs.
    uint8_t inputMask[kPsInputs] = {}, outputMask[kPsInputs] = {};
    int inputName[kPsInputs], outputName[kPsInputs];  // system-value name of the declaration
    // Line of the latest declaration of each register, where Finish reports a declared component
    // that no signature element covers.
    int inputLine[kPsInputs] = {}, outputLine[kPsInputs] = {};
    bool depthDeclared = false;
    // Signature elements in statement order until Finish sorts them.
    std::vector<SigEntry> isgn, osgn;

    // Flow and never-written tracking.
    std::vector<uint8_t> written;  // per temporary
    // Stack of open if/loop frames; break and continue look down it for the innermost loop.
    std::vector<Frame> frames;
    // Cleared by a ret outside any if or loop, after which CheckRead passes every read because
    // nothing that follows runs.
    bool judging = true;

    // Name codes start at -1 (no declaration) so a first declaration with any name, 0 included, is
    // accepted by the conflict check.
    Assembler(int p, AsmError& e) : profile(p), ps(p == SHADERASM_PS_4_0), error(e) {
        for (int i = 0; i < kPsInputs; ++i) inputName[i] = outputName[i] = -1;
    }
    int MaxInputs() const { return ps ? kPsInputs : kVsInputs; }
    int MaxOutputs() const { return ps ? kPsOutputs : kVsOutputs; }
    // Formats up to two string arguments into the error at the current line and returns AsmFail's
    // result, which callers pass straight back.
    bool Fail(const char* format, const std::string& a = std::string(), const std::string& b = std::string()) {
        return AsmFail(error, line, format, a.c_str(), b.c_str());
    }

    bool ParseIndexExpression(const std::string& s, const std::string& whole, Index& index);
    bool ParseOperand(const std::string& text, bool destination, Operand& op);
    bool ParseSignature(const std::string& mnemonic, const std::vector<std::string>& words);
    bool ParseDeclaration(const std::string& mnemonic, const std::string& rest);
    bool ParseInstruction(const std::string& mnemonic, const std::string& rest);
    bool CheckOperand(const Operand& op, bool destination, unsigned components);
    bool CheckRead(const Operand& op, unsigned components);
    void EncodeOperand(std::vector<uint32_t>& out, const Operand& op) const;
    bool Finish(std::vector<uint8_t>& code);
};

// "5", "r0.x", "r0.x+16", "16+r0.x" (spaces removed).
bool Assembler::ParseIndexExpression(const std::string& s, const std::string& whole, Index& index) {
    // Splits on the first '+': the side starting with a digit is the immediate and the other the
    // register, so "16+r0.x" is swapped into reg "r0.x", number "16"; without '+' a leading digit
    // means immediate only.
    std::string reg, number;
    const size_t plus = s.find('+');
    if (plus == std::string::npos) {
        if (!s.empty() && isdigit(static_cast<unsigned char>(s[0]))) number = s;
        else reg = s;
    } else {
        reg = s.substr(0, plus);
        number = s.substr(plus + 1);
        if (!reg.empty() && isdigit(static_cast<unsigned char>(reg[0]))) std::swap(reg, number);
    }
    if (!number.empty()) {
        int value;
        // The immediate stays 0 when only a register is given, which EncodeOperand reads as
        // "relative only" and writes no immediate word.
        if (!AsmParseIndex(number.c_str(), number.size(), &value)) return Fail("bad index in \"%s\"", whole);
        index.immediate = uint32_t(value);
    }
    if (!reg.empty()) {
        const size_t dot = reg.find('.');
        // Only temporaries index at run time: that is the form compilers write, so it is the one
        // every runtime accepts (convert an input with mov/ftoi/imul first).
        if (reg[0] != 'r' || dot == std::string::npos || dot + 2 != reg.size() || ComponentOf(reg[dot + 1]) < 0 ||
            !AsmParseIndex(reg.c_str() + 1, dot - 1, &index.relNumber)) {
            return Fail("a relative index is one component of a temporary (r0.x): \"%s\"", whole);
        }
        // relType is always a temporary, so CheckOperand later checks the index register against
        // dcl_temps and against never-written components.
        index.relative = true;
        index.relType = SM4_TEMP;
        index.relComponent = ComponentOf(reg[dot + 1]);
    }
    return true;
}

bool Assembler::ParseOperand(const std::string& text, bool destination, Operand& op) {
    // Spaces are dropped before parsing, but the original text is kept for messages and for the
    // relative-index operand CheckOperand builds.
    std::string s = AsmRemoveSpaces(text);
    op.text = text;
    bool negate = false, absolute = false;
    // Negation is read first and absolute value inside it, so "-|r0.x|" becomes modifier 3.
    if (!s.empty() && s[0] == '-') negate = true, s.erase(0, 1);
    std::string components;
    if (!s.empty() && s[0] == '|') {
        const size_t close = s.find('|', 1);
        if (close == std::string::npos) return Fail("missing \"|\" in \"%s\"", text);
        std::string after = s.substr(close + 1);
        s = s.substr(1, close - 1);
        absolute = true;
        if (!after.empty()) {
            if (after[0] != '.') return Fail("unexpected \"%s\" in \"%s\"", after, text);
            // A component list inside the bars plus one after them is refused, except when the
            // inside ends in ']' (cb0[r0.x+1]), whose dot belongs to the index.
            if (s.find('.') != std::string::npos && s.back() != ']') return Fail("two component selections in \"%s\"", text);
            s += after;
        }
    }
    // Modifiers are parsed before the operand kind is known, so this one test covers every
    // destination form.
    if ((negate || absolute) && destination) return Fail("a destination takes no modifier: \"%s\"", text);
    // Bit 0 negate, bit 1 absolute; EncodeOperand writes a nonzero value as an extended token.
    op.modifier = (negate ? 1 : 0) | (absolute ? 2 : 0);

    // Immediates.
    if (s.compare(0, 2, "l(") == 0) {
        if (destination) return Fail("an immediate cannot be written: \"%s\"", text);
        if (s.back() != ')') return Fail("bad immediate \"%s\"", text);
        std::vector<std::string> values;
        // The list inside l( ) is split on commas; two or three values are rejected because an
        // immediate operand holds one or four.
        if (!AsmSplitOperands(s.substr(2, s.size() - 3), values) || (values.size() != 1 && values.size() != 4)) {
            return Fail("an immediate holds 1 or 4 values: \"%s\"", text);
        }
        op.type = SM4_IMMEDIATE32;
        op.comps = values.size() == 1 ? 1 : 4;
        op.mode = 0;
        op.mask = 0;
        op.valueCount = int(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            const std::string& v = values[i];
            // A value is a float when it has '.', 'e' or 'E' and no "0x", so "0xE0" stays an
            // integer while "1e3" and "0.5" are floats.
            const bool isFloat = v.find_first_of(".eE") != std::string::npos && v.find("0x") == std::string::npos;
            if (isFloat) {
                float f;
                if (!AsmParseFloat(v, &f)) return Fail("bad number \"%s\" in \"%s\"", v, text);
                op.values[i] = AsmFloatBits(f);
            } else {
                int64_t n;
                if (!AsmParseInt(v, &n)) return Fail("bad number \"%s\" in \"%s\"", v, text);
                // Integers are truncated to their low 32 bits, so -1 becomes 0xFFFFFFFF.
                op.values[i] = uint32_t(n);
            }
        }
        return true;
    }
    // null has no register number or components; ParseInstruction accepts it only as one of two
    // destinations.
    if (s == "null") {
        if (!destination) return Fail("null can only be written");
        op.type = SM4_NULL;
        op.comps = 0;
        op.mode = 0;
        op.mask = 0;
        return true;
    }
    // oDepth is tested before the letter/digit split, which would otherwise read it as an unknown
    // prefix; only "oDepth" or "oDepth.x" are accepted.
    if (s.compare(0, 6, "oDepth") == 0) {
        op.type = SM4_OUTPUT_DEPTH;
        op.comps = 1;
        op.mode = 0;
        op.mask = 0;
        if (s.size() > 6 && s.substr(6) != ".x") return Fail("oDepth has one component: \"%s\"", text);
        return true;
    }

    // Register name and indices.
    size_t pos = 0;
    std::string prefix;
    while (pos < s.size() && isalpha(static_cast<unsigned char>(s[pos]))) prefix += s[pos++];
    // digits marks where the register number starts; pos then stops at the first non-digit, such
    // as '[' or '.'.
    const size_t digits = pos;
    while (pos < s.size() && isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
    if (prefix == "r") op.type = SM4_TEMP;
    else if (prefix == "v") op.type = SM4_INPUT;
    else if (prefix == "o") op.type = SM4_OUTPUT;
    else if (prefix == "x") op.type = SM4_INDEXABLE_TEMP, op.twoD = true;
    else if (prefix == "cb") op.type = SM4_CONSTANT_BUFFER, op.twoD = true;
    else if (prefix == "t") op.type = SM4_RESOURCE;
    else if (prefix == "s") op.type = SM4_SAMPLER;
    else return Fail("unknown register \"%s\"", text);
    // A missing number fails here, so "r.x" or "cb[0]" is reported rather than taken as register
    // 0.
    if (!AsmParseIndex(s.c_str() + digits, pos - digits, &op.number)) return Fail("register number missing or too large in \"%s\"", text);
    // x# and cb# need a bracketed second index; for cb in a declaration this is the size, in an
    // instruction the element read.
    if (op.twoD) {
        if (pos >= s.size() || s[pos] != '[') return Fail("\"%s\" needs an index in []", text);
        const size_t close = s.find(']', pos);
        if (close == std::string::npos) return Fail("missing \"]\" in \"%s\"", text);
        if (!ParseIndexExpression(s.substr(pos + 1, close - pos - 1), text, op.element)) return false;
        pos = close + 1;
    }
    // Whatever follows the register and its index must be a '.' and a component list, or nothing.
    std::string rest = s.substr(pos);
    if (!rest.empty() && rest[0] != '.') return Fail("unexpected \"%s\" in \"%s\"", rest, text);
    if (!rest.empty()) components = rest.substr(1);

    // Samplers are encoded with no component selection at all, so any suffix or modifier is an
    // error.
    if (op.type == SM4_SAMPLER) {
        if (!components.empty() || op.modifier) return Fail("a sampler takes no components or modifier: \"%s\"", text);
        op.comps = 0;
        op.mode = 0;
        op.mask = 0;
        return true;
    }
    // Destinations are always mask mode; no suffix means all four components.
    if (destination) {
        op.mode = 0;
        op.mask = 0xF;
        if (!components.empty() && !ParseMask(components, &op.mask)) return Fail("bad write mask in \"%s\" (components in x, y, z, w order)", text);
        return true;
    }
    // Sources take three forms: no suffix is the identity swizzle, one letter is select-1 mode
    // (which READ_SCALAR requires), two to four letters a swizzle.
    if (components.empty()) {
        op.mode = 1;
        op.swizzle = 0xE4;
    } else if (components.size() == 1) {
        op.mode = 2;
        op.select = ComponentOf(components[0]);
        if (op.select < 0) return Fail("bad swizzle in \"%s\"", text);
    } else {
        if (components.size() > 4) return Fail("bad swizzle in \"%s\"", text);
        op.mode = 1;
        op.swizzle = 0;
        for (size_t i = 0; i < 4; ++i) {
            // Short swizzles repeat their last letter: "xy" becomes x, y, y, y, i.e. 0 | 1<<2 |
            // 1<<4 | 1<<6 = 0x54.
            const int c = ComponentOf(i < components.size() ? components[i] : components.back());
            if (c < 0) return Fail("bad swizzle in \"%s\"", text);
            op.swizzle |= uint8_t(c << (2 * i));
        }
    }
    return true;
}

void Assembler::EncodeOperand(std::vector<uint32_t>& out, const Operand& op) const {
    // Token layout as built here: component count code in bits 0-1, selection mode from bit 2 and
    // its mask, swizzle or select from bit 4, type from bit 12, index dimension from bit 20,
    // element representation from bit 25, extended flag in bit 31.
    const uint32_t compsCode = op.comps == 0 ? 0 : op.comps == 1 ? 1 : 2;
    uint32_t token = compsCode | uint32_t(op.type) << 12;
    if (op.comps == 4) {
        token |= uint32_t(op.mode) << 2;
        if (op.mode == 0) token |= uint32_t(op.mask) << 4;
        if (op.mode == 1) token |= uint32_t(op.swizzle) << 4;
        if (op.mode == 2) token |= uint32_t(op.select) << 4;
    }
    // Dimension counts index words: none for immediates, null and oDepth, one register number for
    // most, and two for cb# and x#.
    int dimension = 1;
    if (op.type == SM4_IMMEDIATE32 || op.type == SM4_NULL || op.type == SM4_OUTPUT_DEPTH) dimension = 0;
    if (op.twoD) dimension = 2;
    token |= uint32_t(dimension) << 20;
    uint32_t elementRepresentation = 0;
    // Element representation is 0 for an immediate, 2 for a register alone and 3 for register plus
    // immediate; cb0[r0.x] gives 2 and cb0[r0.x + 16] gives 3.
    if (op.twoD && op.element.relative) elementRepresentation = op.element.immediate ? 3 : 2;
    token |= elementRepresentation << 25;
    if (op.modifier) token |= 0x80000000u;
    out.push_back(token);
    // The extended token carries the modifier (1 negate, 2 abs, 3 both) from bit 6.
    if (op.modifier) out.push_back(1u | uint32_t(op.modifier) << 6);
    if (op.type == SM4_IMMEDIATE32) {
        for (int i = 0; i < op.valueCount; ++i) out.push_back(op.values[i]);
        return;
    }
    if (dimension >= 1) out.push_back(uint32_t(op.number));
    if (dimension == 2) {
        // Representation 2 has no immediate word, so only the relative operand follows the
        // register number.
        if (elementRepresentation != 2) out.push_back(op.element.immediate);
        if (op.element.relative) {
            // The index register is written as a full operand token with the same layout:
            // four-component code and select-1 mode (0xA), the chosen component, temp type and one
            // index, then its register number.
            out.push_back(0x0000000Au | uint32_t(op.element.relComponent) << 4 | uint32_t(op.element.relType) << 12 | 1u << 20);
            out.push_back(uint32_t(op.element.relNumber));
        }
    }
}

// Checks one isgn/osgn statement on its own (name, index, register, mask, type, USED) and stores
// it; overlaps, duplicates and agreement with declarations wait for Finish.
bool Assembler::ParseSignature(const std::string& mnemonic, const std::vector<std::string>& words) {
    const bool input = mnemonic == "isgn";
    if (words.size() != 4 && words.size() != 5) {
        return AsmFail(error, line, "\"%s\" takes NAME INDEX %cN.mask TYPE [USED]", mnemonic.c_str(), input ? 'v' : 'o');
    }
    SigEntry e;
    e.line = line;
    const std::string& name = words[0];
    for (char c : name) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return Fail("bad semantic name \"%s\"", name);
    }
    // A name of only letters, digits and '_' that does not start with a digit; words are never
    // empty, so name[0] exists.
    if (isdigit(static_cast<unsigned char>(name[0]))) return Fail("bad semantic name \"%s\"", name);
    e.element.name = name;
    int index;
    if (!AsmParseIndex(words[1].c_str(), words[1].size(), &index)) return Fail("bad semantic index \"%s\"", words[1]);
    e.element.semanticIndex = uint32_t(index);
    const std::string& reg = words[2];
    const size_t dot = reg.find('.');
    const char want = input ? 'v' : 'o';
    int number;
    // The digits run from after the 'v'/'o' up to the dot, or to the end when there is no mask.
    if (reg.empty() || reg[0] != want || !AsmParseIndex(reg.c_str() + 1, (dot == std::string::npos ? reg.size() : dot) - 1, &number)) {
        return AsmFail(error, line, "\"%s\" names a %c# register, not \"%s\"", mnemonic.c_str(), want, reg.c_str());
    }
    if (number >= (input ? MaxInputs() : MaxOutputs())) return Fail("register \"%s\" is out of range", reg);
    e.element.registerNumber = uint32_t(number);
    e.element.mask = 0xF;
    // Without ".mask" the element covers all four components.
    if (dot != std::string::npos && !ParseMask(reg.substr(dot + 1), &e.element.mask)) return Fail("bad mask in \"%s\"", reg);
    const std::string& type = words[3];
    if (type == "float") e.element.componentType = 3;
    else if (type == "uint") e.element.componentType = 1;
    else if (type == "int") e.element.componentType = 2;
    else return Fail("component type is float, uint or int, not \"%s\"", type);
    // The fifth word lists the components used and must lie inside the element mask; "v1.xy" with
    // USED "z" is rejected.
    if (words.size() == 5) {
        e.explicitUse = true;
        if (words[4] == "none") e.used = 0;
        else if (!ParseMask(words[4], &e.used)) return Fail("bad component list \"%s\"", words[4]);
        if (e.used & ~e.element.mask) return Fail("\"%s\" names components outside the element", words[4]);
    }
    // Anything not in SystemValueOf's list, SV_Target and SV_Depth among them, gets 0 and is
    // treated as an ordinary element in Finish.
    e.element.systemValue = SystemValueOf(name);
    (input ? isgn : osgn).push_back(e);
    return true;
}

bool Assembler::ParseDeclaration(const std::string& mnemonic, const std::string& restText) {
    const std::string rest = AsmTrim(restText);
    std::vector<std::string> parts;
    if (!AsmSplitOperands(rest, parts)) return Fail("bad operand list in \"%s\"", rest);
    // Returns true on the exact count, otherwise reports the expected count and returns AsmFail's
    // result.
    auto needParts = [&](size_t n) {
        if (parts.size() == n) return true;
        return AsmFail(error, line, "\"%s\" takes %d operand%s", mnemonic.c_str(), int(n), n == 1 ? "" : "s");
    };
    // Parses as a destination so a write mask is accepted and a swizzle refused, then insists on
    // the register kind and rejects a bracketed index.
    auto registerOf = [&](const std::string& text, int type, const char* what, Operand& op) {
        if (!ParseOperand(text, true, op)) return false;
        if (op.type != type || op.twoD) return AsmFail(error, line, "\"%s\" declares %s, not \"%s\"", mnemonic.c_str(), what, text.c_str());
        return true;
    };
    // Only one flag value is supported, and it may be given once.
    if (mnemonic == "dcl_globalFlags") {
        if (!needParts(1)) return false;
        if (parts[0] != "refactoringAllowed") return Fail("unsupported global flag \"%s\"", parts[0]);
        if (globalFlags) return Fail("dcl_globalFlags is given twice");
        globalFlags = true;
        declTokens.push_back(0x0100086Au);
        return true;
    }
    if (mnemonic == "dcl_constantbuffer" || mnemonic == "dcl_constantBuffer") {
        if (!needParts(2)) return false;
        Operand op;
        if (!ParseOperand(parts[0], false, op)) return false;
        // Parsed as a source so "cb0[166]" gets the identity swizzle; any component suffix,
        // modifier or run-time index in the declaration then fails this test.
        if (op.type != SM4_CONSTANT_BUFFER || op.element.relative || op.modifier || op.mode != 1 || op.swizzle != 0xE4) {
            return Fail("dcl_constantbuffer declares cbN[size], not \"%s\"", parts[0]);
        }
        if (op.number >= kConstantBufferSlots) return Fail("constant buffer slot \"%s\" is out of range (cb0 to cb13)", parts[0]);
        // The bracketed number is the size in registers, later the bound for every cbN[i] read.
        if (op.element.immediate < 1 || op.element.immediate > uint32_t(kConstantBufferSize)) {
            return Fail("constant buffer size in \"%s\" is 1 to 4096 registers", parts[0]);
        }
        bool dynamic;
        if (parts[1] == "dynamicIndexed") dynamic = true;
        else if (parts[1] == "immediateIndexed") dynamic = false;
        else return Fail("access pattern is immediateIndexed or dynamicIndexed, not \"%s\"", parts[1]);
        ConstantBuffer& cb = cbs[op.number];
        if (cb.declared) return Fail("cb%s is declared twice", std::to_string(op.number));
        cb.declared = true;
        cb.dynamic = dynamic;
        cb.size = int(op.element.immediate);
        // Bit 11 of the opcode token marks dynamicIndexed; CheckOperand later refuses run-time
        // indices into buffers declared without it.
        declTokens.push_back(0x04000059u | (dynamic ? 0x800u : 0u));
        EncodeOperand(declTokens, op);
        return true;
    }
    if (mnemonic == "dcl_sampler") {
        if (!needParts(2)) return false;
        Operand op;
        if (!registerOf(parts[0], SM4_SAMPLER, "a sampler s#", op)) return false;
        if (op.number >= kSamplerSlots) return Fail("sampler \"%s\" is out of range (s0 to s15)", parts[0]);
        uint32_t mode;
        // Mode 0 or 1 goes into the declaration token from bit 11.
        if (parts[1] == "mode_default") mode = 0;
        else if (parts[1] == "mode_comparison") mode = 1;
        else return Fail("sampler mode is mode_default or mode_comparison, not \"%s\"", parts[1]);
        if (samplers[op.number]) return Fail("%s is declared twice", parts[0]);
        samplers[op.number] = true;
        declTokens.push_back(0x0300005Au | mode << 11);
        EncodeOperand(declTokens, op);
        return true;
    }
    // The dimension comes from the mnemonic suffix; the position in kDims is the code stored in
    // resources[] and in the token, and empty slots never match.
    if (mnemonic.compare(0, 13, "dcl_resource_") == 0) {
        static const char* const kDims[] = {"", "buffer", "texture1d", "texture2d", "", "texture3d", "texturecube", "texture1darray", "texture2darray"};
        const std::string dimName = mnemonic.substr(13);
        int dim = 0;
        for (int i = 1; i < 9; ++i) {
            if (kDims[i][0] && dimName == kDims[i]) dim = i;
        }
        if (dim == 0) return Fail("unsupported resource type \"%s\"", mnemonic);
        // "(float,float,float,float) t0": the return types, then the register.
        if (rest.empty() || rest[0] != '(') return Fail("\"%s\" takes (type,type,type,type) t#", mnemonic);
        const size_t close = rest.find(')');
        if (close == std::string::npos) return Fail("missing \")\" in \"%s\"", rest);
        std::vector<std::string> types;
        if (!AsmSplitOperands(rest.substr(1, close - 1), types) || types.size() != 4) return Fail("a resource has four return types: \"%s\"", rest);
        // Each of the four return types takes 4 bits, first component lowest:
        // "(float,float,float,float)" gives 5 in every nibble, 0x5555.
        uint32_t returnType = 0;
        for (int i = 0; i < 4; ++i) {
            static const char* const kTypes[] = {"", "unorm", "snorm", "sint", "uint", "float"};
            int t = 0;
            for (int k = 1; k < 6; ++k) {
                if (types[size_t(i)] == kTypes[k]) t = k;
            }
            if (t == 0) return Fail("unknown return type \"%s\"", types[size_t(i)]);
            returnType |= uint32_t(t) << (4 * i);
        }
        Operand op;
        // The register follows the closing parenthesis, e.g. "t0" in "(float,float,float,float)
        // t0".
        if (!registerOf(AsmTrim(rest.substr(close + 1)), SM4_RESOURCE, "a resource t#", op)) return false;
        if (op.mask != 0xF) return Fail("a resource declaration takes no mask");
        if (op.number >= kResourceSlots) return Fail("resource t%s is out of range (t0 to t127)", std::to_string(op.number));
        if (resources[op.number]) return Fail("t%s is declared twice", std::to_string(op.number));
        resources[op.number] = dim;
        // Parsed as a destination it carries a full mask; the declaration encodes it with no
        // components.
        op.comps = 0;
        op.mode = 0;
        op.mask = 0;
        declTokens.push_back(0x04000058u | uint32_t(dim) << 11);
        EncodeOperand(declTokens, op);
        declTokens.push_back(returnType);
        return true;
    }
    // Fixes the number of r# registers and sizes written with every component unwritten; a second
    // dcl_temps is refused.
    if (mnemonic == "dcl_temps") {
        int n;
        if (!needParts(1)) return false;
        if (!AsmParseIndex(parts[0].c_str(), parts[0].size(), &n) || n > kMaxTemps) return Fail("dcl_temps takes a count up to 4096, not \"%s\"", parts[0]);
        if (temps >= 0) return Fail("dcl_temps is given twice");
        temps = n;
        written.assign(size_t(n), 0);
        declTokens.push_back(0x02000068u);
        declTokens.push_back(uint32_t(n));
        return true;
    }
    // Declares xN[count] with 1 to 4 components per element; CheckOperand limits element indices
    // to count and components to the first comps.
    if (mnemonic == "dcl_indexableTemp") {
        if (!needParts(2)) return false;
        Operand op;
        if (!ParseOperand(parts[0], true, op)) return false;
        if (op.type != SM4_INDEXABLE_TEMP || op.element.relative || op.mask != 0xF) return Fail("dcl_indexableTemp declares xN[count], not \"%s\"", parts[0]);
        int comps;
        if (!AsmParseIndex(parts[1].c_str(), parts[1].size(), &comps) || comps < 1 || comps > 4) return Fail("components per element are 1 to 4, not \"%s\"", parts[1]);
        if (op.number >= kMaxTemps || op.element.immediate < 1 || op.element.immediate > uint32_t(kMaxTemps)) return Fail("\"%s\" is out of range", parts[0]);
        // Grows the table to reach xN; skipped numbers stay undeclared.
        if (size_t(op.number) >= indexable.size()) indexable.resize(size_t(op.number) + 1);
        if (indexable[size_t(op.number)].declared) return Fail("%s is declared twice", "x" + std::to_string(op.number));
        indexable[size_t(op.number)] = {true, int(op.element.immediate), comps};
        declTokens.push_back(0x04000069u);
        declTokens.push_back(uint32_t(op.number));
        declTokens.push_back(op.element.immediate);
        declTokens.push_back(uint32_t(comps));
        return true;
    }

    // Inputs and outputs.
    struct IoForm {
        const char* name;
        uint32_t opcode;
        bool input, interpolation, named, psOnly, vsOnly;
    };
    // Each form gives whether it declares an input, takes an interpolation mode, carries a
    // system-value name, and which shader type may use it.
    static const IoForm kForms[] = {
        {"dcl_input", 0x5F, true, false, false, false, true},
        {"dcl_input_sgv", 0x60, true, false, true, false, true},
        {"dcl_input_siv", 0x61, true, false, true, false, true},
        {"dcl_input_ps", 0x62, true, true, false, true, false},
        {"dcl_input_ps_sgv", 0x63, true, false, true, true, false},
        {"dcl_input_ps_siv", 0x64, true, true, true, true, false},
        {"dcl_output", 0x65, false, false, false, false, false},
        {"dcl_output_sgv", 0x66, false, false, true, false, true},
        {"dcl_output_siv", 0x67, false, false, true, false, true},
    };
    const IoForm* form = nullptr;
    for (const IoForm& f : kForms) {
        if (mnemonic == f.name) form = &f;
    }
    if (form == nullptr) return Fail("unknown declaration \"%s\"", mnemonic);
    if (form->psOnly && !ps) return Fail("\"%s\" is for pixel shaders", mnemonic);
    if (form->vsOnly && ps) return Fail("\"%s\" is for vertex shaders", mnemonic);
    // Named forms need the register plus a system-value name; the others only the register, with
    // any interpolation words in the same part.
    if (!needParts(form->named ? 2 : 1)) return false;
    std::string target = parts[0];
    uint32_t interpolation = 0;
    // Operands are split on commas only, so the interpolation words and the register reach here as
    // one space-separated part.
    if (form->interpolation) {
        // "linear noperspective centroid v0.xy": the words before the register.
        std::vector<std::string> words;
        size_t start = 0;
        while (start < target.size()) {
            size_t end = target.find_first_of(" \t", start);
            if (end == std::string::npos) end = target.size();
            if (end > start) words.push_back(target.substr(start, end - start));
            start = end + 1;
        }
        if (words.size() < 2) return Fail("\"%s\" takes an interpolation mode and a register", mnemonic);
        std::string mode;
        // All words but the last form the mode, so "linear noperspective centroid v0.xy" gives
        // that three-word mode, matched exactly against kModes, and register v0.xy.
        for (size_t i = 0; i + 1 < words.size(); ++i) mode += (i ? " " : "") + words[i];
        static const char* const kModes[] = {"", "constant", "linear", "linear centroid", "linear noperspective",
                                             "linear noperspective centroid", "linear sample", "linear noperspective sample"};
        for (uint32_t m = 1; m < 8; ++m) {
            if (mode == kModes[m]) interpolation = m;
        }
        if (interpolation == 0) return Fail("unknown interpolation mode \"%s\"", mode);
        target = words.back();
    }
    Operand op;
    // oDepth is accepted only through plain dcl_output and only in pixel shaders; it has no mask
    // table, just a flag.
    if (target == "oDepth" && !form->input && !form->named) {
        if (!ps) return Fail("oDepth is written by pixel shaders");
        if (depthDeclared) return Fail("oDepth is declared twice");
        depthDeclared = true;
        if (!ParseOperand(target, true, op)) return false;
        declTokens.push_back(0x03000065u);
        EncodeOperand(declTokens, op);
        return true;
    }
    // Limits depend on the profile: vertex shaders have 16 inputs and outputs, pixel shaders 32
    // inputs and 8 outputs.
    if (!registerOf(target, form->input ? SM4_INPUT : SM4_OUTPUT, form->input ? "an input v#" : "an output o#", op)) return false;
    const int limit = form->input ? MaxInputs() : MaxOutputs();
    if (op.number >= limit) {
        return AsmFail(error, line, "%s is out of range (%s has %c0 to %c%d)", target.c_str(), ShaderAsmProfileName(profile),
                       form->input ? 'v' : 'o', form->input ? 'v' : 'o', limit - 1);
    }
    // 0 marks a plain declaration; named ones use NameValueOf's code, and 0 ("undefined") or
    // unknown names are rejected.
    int name = 0;
    if (form->named) {
        name = NameValueOf(parts[1]);
        if (name <= 0) return Fail("unknown system value \"%s\"", parts[1]);
    }
    uint8_t* masks = form->input ? inputMask : outputMask;
    int* names = form->input ? inputName : outputName;
    int* lines = form->input ? inputLine : outputLine;
    // A register may be split across declarations, e.g. v0.xy and v0.zw, but no component may be
    // declared twice.
    if (masks[op.number] & op.mask) return Fail("components of %s are declared twice", target);
    // All declarations of one register must share one name code, so v0.xy plain and v0.zw as
    // position fail.
    if (masks[op.number] && names[op.number] != name) return Fail("%s is declared with two different system values", target);
    masks[op.number] |= op.mask;
    names[op.number] = name;
    lines[op.number] = line;
    // The length from bit 24 is 4 dwords with the name word and 3 without; the interpolation mode
    // goes from bit 11.
    declTokens.push_back(form->opcode | uint32_t(form->named ? 4 : 3) << 24 | interpolation << 11);
    EncodeOperand(declTokens, op);
    if (form->named) declTokens.push_back(uint32_t(name));
    return true;
}

// Register existence, range and declaration checks; `components` = components read or written.
bool Assembler::CheckOperand(const Operand& op, bool destination, unsigned components) {
    // Checks that op's register is declared and in range and that the components are inside the
    // declaration; CheckRead does the never-written test separately.
    const std::string reg = AsmRemoveSpaces(op.text);
    switch (op.type) {
    case SM4_TEMP:
        // With no dcl_temps the limit is 0, so any r# fails, with a message for the undeclared or
        // zero case.
        if (op.number >= (temps < 0 ? 0 : temps)) {
            if (temps <= 0) return Fail("%s is used but dcl_temps declares no temporaries", reg);
            return AsmFail(error, line, "%s is out of range (dcl_temps %d)", reg.c_str(), temps);
        }
        break;
    case SM4_INPUT:
        if (destination) return Fail("inputs cannot be written: \"%s\"", reg);
        if (op.number >= kPsInputs || inputMask[op.number] == 0) return Fail("input %s is read but not declared", "v" + std::to_string(op.number));
        // components are the ones actually read after swizzling; e.g. reading v1.z when only v1.xy
        // is declared gives "reads v1.z, but its declaration has only .xy".
        if (components & ~inputMask[op.number]) {
            return AsmFail(error, line, "reads v%d.%s, but its declaration has only .%s", op.number, ComponentText(components & ~inputMask[op.number]).c_str(),
                           ComponentText(inputMask[op.number]).c_str());
        }
        break;
    case SM4_OUTPUT:
        if (!destination) return Fail("outputs cannot be read: \"%s\"", reg);
        if (op.number >= kPsInputs || outputMask[op.number] == 0) return Fail("output %s is written but not declared", "o" + std::to_string(op.number));
        if (components & ~outputMask[op.number]) {
            return AsmFail(error, line, "writes o%d.%s, but its declaration has only .%s", op.number, ComponentText(components & ~outputMask[op.number]).c_str(),
                           ComponentText(outputMask[op.number]).c_str());
        }
        break;
    case SM4_INDEXABLE_TEMP: {
        if (size_t(op.number) >= indexable.size() || !indexable[size_t(op.number)].declared) return Fail("%s is used but not declared", reg);
        const IndexableTemp& x = indexable[size_t(op.number)];
        // For a run-time index only the immediate start is checked, since the register part is
        // unknown until run time.
        if (!op.element.relative && op.element.immediate >= uint32_t(x.count)) return AsmFail(error, line, "%s is past the end of x%d[%d]", reg.c_str(), op.number, x.count);
        if (op.element.relative && op.element.immediate >= uint32_t(x.count)) return AsmFail(error, line, "%s starts past the end of x%d[%d]", reg.c_str(), op.number, x.count);
        // x.comps components form the low mask: 2 gives 0x3, so x0[1].z fails when x0 was declared
        // with 2.
        if (components & ~((1u << x.comps) - 1)) return AsmFail(error, line, "%s uses components past the %d of x%d", reg.c_str(), x.comps, op.number);
        break;
    }
    case SM4_CONSTANT_BUFFER: {
        if (destination) return Fail("constant buffers cannot be written: \"%s\"", reg);
        if (op.number >= kConstantBufferSlots || !cbs[op.number].declared) return Fail("constant buffer %s is read but not declared", "cb" + std::to_string(op.number));
        const ConstantBuffer& cb = cbs[op.number];
        // The immediate part must be below the declared size; a relative read is checked only at
        // its start here.
        if (op.element.immediate >= uint32_t(cb.size)) {
            return AsmFail(error, line, "%s is past the end of cb%d[%d]", reg.c_str(), op.number, cb.size);
        }
        // A run-time index needs dynamicIndexed, so cb0[r0.x] is refused when cb0 is
        // immediateIndexed.
        if (op.element.relative && !cb.dynamic) return AsmFail(error, line, "%s is indexed at run time, but cb%d is declared immediateIndexed", reg.c_str(), op.number);
        break;
    }
    case SM4_RESOURCE:
        if (op.number >= kResourceSlots || resources[op.number] == 0) return Fail("resource %s is used but not declared", reg);
        break;
    case SM4_SAMPLER:
        if (op.number >= kSamplerSlots || !samplers[op.number]) return Fail("sampler %s is used but not declared", reg);
        break;
    case SM4_OUTPUT_DEPTH:
        if (!destination) return Fail("oDepth cannot be read");
        if (!depthDeclared) return Fail("oDepth is written but not declared");
        break;
    default: break;
    }
    // The index register of a relative operand is checked as a one-component temp read: declared
    // by dcl_temps and written before, as for any source.
    if (op.element.relative) {
        Operand rel;
        rel.type = op.element.relType;
        rel.number = op.element.relNumber;
        rel.text = "r" + std::to_string(rel.number);
        rel.mode = 2;
        rel.select = op.element.relComponent;
        if (!CheckOperand(rel, false, 1u << rel.select)) return false;
        if (!CheckRead(rel, 1u << rel.select)) return false;
    }
    return true;
}

bool Assembler::CheckRead(const Operand& op, unsigned components) {
    // Only temporaries are tracked; reads after a top-level ret, or with no dcl_temps at all,
    // pass.
    if (op.type != SM4_TEMP || !judging || size_t(op.number) >= written.size()) return true;
    const unsigned missing = components & ~unsigned(written[size_t(op.number)]);
    if (missing) return AsmFail(error, line, "reads r%d.%s, which is never written before", op.number, ComponentText(missing).c_str());
    return true;
}

// Component-wise AND of two written states: a component counts as written after a join only when
// every incoming path wrote it; both vectors have the size set by dcl_temps.
std::vector<uint8_t> Meet(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<uint8_t> r(a.size());
    for (size_t i = 0; i < a.size(); ++i) r[i] = a[i] & b[i];
    return r;
}

bool Assembler::ParseInstruction(const std::string& mnemonic, const std::string& rest) {
    // Mnemonic: exact name, or a name with _sat, or a test op with _z / _nz.
    const OpInfo* op = FindOp(mnemonic);
    bool saturate = false;
    int test = -1;
    // Only when the exact name fails are suffixes tried: "_sat" needs OP_SAT, "_z"/"_nz" needs
    // OP_TEST; a stripped name that is still unknown falls through to "unknown instruction".
    if (op == nullptr) {
        auto endsWith = [&](const char* suffix) {
            const size_t n = strlen(suffix);
            return mnemonic.size() > n && mnemonic.compare(mnemonic.size() - n, n, suffix) == 0;
        };
        if (endsWith("_sat")) {
            // e.g. "mad_sat" finds mad and sets saturate; "ftoi_sat" finds ftoi, which has no
            // OP_SAT, and is rejected.
            op = FindOp(mnemonic.substr(0, mnemonic.size() - 4));
            saturate = true;
            if (op != nullptr && !(op->flags & OP_SAT)) return Fail("\"%s\" takes no _sat", op->name);
        } else if (endsWith("_nz") || endsWith("_z")) {
            const bool nz = endsWith("_nz");
            // "_nz" is tested first, as "_z" also matches its tail; test is 1 for _nz and 0 for
            // _z.
            op = FindOp(mnemonic.substr(0, mnemonic.size() - (nz ? 3 : 2)));
            test = nz ? 1 : 0;
            if (op != nullptr && !(op->flags & OP_TEST)) return Fail("\"%s\" takes no _z / _nz", op->name);
        }
    }
    if (op == nullptr) return Fail("unknown instruction \"%s\"", mnemonic);
    // Test ops given without a suffix are refused here, since the exact-name lookup found them and
    // skipped the suffix branch.
    if ((op->flags & OP_TEST) && test < 0) return Fail("\"%s\" needs _z or _nz", op->name);
    if ((op->flags & OP_PS) && !ps) return Fail("\"%s\" is available only in pixel shaders", op->name);

    std::vector<std::string> parts;
    if (!AsmSplitOperands(AsmTrim(rest), parts)) return Fail("bad operand list in \"%s\"", rest);
    // Operand count must equal dsts + srcs from the table; "mov r0, r1, r2" fails with the
    // expected count.
    if (parts.size() != size_t(op->dsts + op->srcs)) {
        return AsmFail(error, line, "\"%s\" takes %d operand%s, not %d", mnemonic.c_str(), op->dsts + op->srcs, op->dsts + op->srcs == 1 ? "" : "s",
                       int(parts.size()));
    }
    std::vector<Operand> dsts(size_t(op->dsts)), srcs(size_t(op->srcs));
    for (int i = 0; i < op->dsts; ++i) {
        if (!ParseOperand(parts[size_t(i)], true, dsts[size_t(i)])) return false;
        const int t = dsts[size_t(i)].type;
        // Only registers that can be written pass here; inputs, constant buffers, immediates and
        // resources are refused by kind.
        if (t != SM4_TEMP && t != SM4_OUTPUT && t != SM4_INDEXABLE_TEMP && t != SM4_NULL && t != SM4_OUTPUT_DEPTH) {
            return Fail("\"%s\" cannot be written", parts[size_t(i)]);
        }
        // Single-destination ops need a real register; null serves only as one of two
        // destinations, e.g. the high half of umul.
        if (t == SM4_NULL && op->dsts == 1) return Fail("\"%s\" needs a real destination", op->name);
    }
    for (int i = 0; i < op->srcs; ++i) {
        if (!ParseOperand(parts[size_t(op->dsts + i)], false, srcs[size_t(i)])) return false;
    }

    // Operand kinds per position.
    int dimension = 0;
    // A first pass over the sources places resources and samplers and reads the resource
    // dimension, which the coordinate source (source 0) needs before its channels are known.
    for (int i = 0; i < op->srcs; ++i) {
        const Operand& s = srcs[size_t(i)];
        const bool resourcePos = (op->readRule == READ_SAMPLE || op->readRule == READ_LD) && i == 1;
        const bool samplerPos = op->readRule == READ_SAMPLE && i == 2;
        // Resources may appear only at source 1 of sample and ld, samplers only at source 2 of
        // sample, and nowhere else.
        if (resourcePos != (s.type == SM4_RESOURCE)) {
            return resourcePos ? Fail("operand %s of \"%s\" must be a resource t#", std::to_string(op->dsts + i + 1), op->name)
                               : Fail("\"%s\" cannot read %s", op->name, s.text);
        }
        if (samplerPos != (s.type == SM4_SAMPLER)) {
            return samplerPos ? Fail("operand %s of \"%s\" must be a sampler s#", std::to_string(op->dsts + i + 1), op->name)
                              : Fail("\"%s\" cannot read %s", op->name, s.text);
        }
        // The resource is checked as declared, and its declared dimension then picks the
        // coordinate mask.
        if (resourcePos) {
            if (!CheckOperand(s, false, 0)) return false;
            if (s.modifier) return Fail("a resource takes no modifier: \"%s\"", s.text);
            dimension = resources[s.number];
        }
    }

    // Channels each source feeds.
    unsigned dstChannels = 0;
    // Channels written, as the union of all destination masks (1 for a one-component destination
    // like oDepth); null is skipped.
    for (const Operand& d : dsts) {
        if (d.type == SM4_NULL) continue;
        dstChannels |= d.comps == 4 ? d.mask : 1u;
    }
    for (int i = 0; i < op->srcs; ++i) {
        Operand& s = srcs[size_t(i)];
        if (s.type == SM4_RESOURCE || s.type == SM4_SAMPLER) {
            if (s.type == SM4_SAMPLER && !CheckOperand(s, false, 0)) return false;
            continue;
        }
        // channels are destination-side positions; the swizzle below turns them into the source
        // components actually read.
        unsigned channels = 0;
        switch (op->readRule) {
        // Per-channel ops read only what they write: "mul r0.xy, r1.zwxy, ..." has channels 0x3,
        // and the swizzle maps them to r1.z and r1.w.
        case READ_PERCHANNEL: channels = dstChannels; break;
        case READ_DP2: channels = 3; break;
        case READ_DP3: channels = 7; break;
        case READ_DP4: channels = 0xF; break;
        case READ_SCALAR: channels = 1; break;
        case READ_SAMPLE:
            if (i == 0) channels = CoordinateMask(dimension);
            else if (op->opcode == OPC_SAMPLE_D) channels = DerivativeMask(dimension);
            else channels = 1;
            break;
        // ld reads the coordinate components and also w (mask | 8), except for dimension 1, which
        // reads x only; e.g. a dimension-3 resource gives 0x3 | 8 = 0xB.
        case READ_LD: channels = dimension == 1 ? 1 : CoordinateMask(dimension) | 8; break;
        default: break;
        }
        // Test ops read one value, so a register source must use a single-letter select such as
        // r0.x; an immediate is always accepted.
        if (op->readRule == READ_SCALAR && s.type != SM4_IMMEDIATE32 && s.mode != 2) {
            return Fail("\"%s\" tests one component: \"%s\"", op->name, s.text);
        }
        unsigned components = 0;
        // Immediates select no components, so nothing is checked for them below; for others each
        // needed channel maps through the select or the swizzle.
        if (s.type != SM4_IMMEDIATE32) {
            for (int c = 0; c < 4; ++c) {
                if (!(channels & (1u << c))) continue;
                components |= 1u << (s.mode == 2 ? s.select : (s.swizzle >> (2 * c)) & 3);
            }
        }
        // Sources are checked before this instruction's writes are recorded, so "add r0.x, r0.x,
        // l(1)" with r0.x unwritten still fails.
        if (!CheckOperand(s, false, components)) return false;
        if (!CheckRead(s, components)) return false;
    }
    // Destinations are checked with their write mask, e.g. o1.zw against the components declared
    // for o1.
    for (const Operand& d : dsts) {
        if (d.type == SM4_NULL) continue;
        if (!CheckOperand(d, true, d.comps == 4 ? d.mask : 1u)) return false;
    }
    // _sat also needs a real destination, though null is already refused for single-destination
    // ops above.
    if (saturate && dsts.size() == 1 && dsts[0].type == SM4_NULL) return Fail("_sat needs a destination");

    // Writes and flow.
    for (const Operand& d : dsts) {
        // Only temporaries record writes, using the destination's write mask; x# arrays and
        // outputs are not tracked.
        if (d.type == SM4_TEMP && size_t(d.number) < written.size()) written[size_t(d.number)] |= d.mask;
    }
    switch (op->opcode) {
    // if saves the state on entry; its condition was already checked against the state before the
    // branch.
    case OPC_IF: frames.push_back({OPC_IF, line, written, {}, {}, false, false}); break;
    // else keeps the if branch's end state and restarts from the state before the if, so the else
    // branch sees nothing the if branch wrote.
    case OPC_ELSE:
        if (frames.empty() || frames.back().kind != OPC_IF || frames.back().inElse) return Fail("else without if");
        frames.back().thenEnd = written;
        frames.back().inElse = true;
        written = frames.back().before;
        break;
    // Without an else the if branch may be skipped, so the join is with the state before the if;
    // with one, the two branch ends meet. If only the if branch writes r0.x, r0.x counts as
    // unwritten after endif.
    case OPC_ENDIF:
        if (frames.empty() || frames.back().kind != OPC_IF) return Fail("endif without if");
        written = Meet(written, frames.back().inElse ? frames.back().thenEnd : frames.back().before);
        frames.pop_back();
        break;
    // Reads inside the loop are judged on the first pass, so a component written late in the body
    // and read earlier is reported even if a previous pass would have written it.
    case OPC_LOOP: frames.push_back({OPC_LOOP, line, written, {}, {}, false, false}); break;
    // Without a break the state at the end of the body stays as it is.
    case OPC_ENDLOOP:
        if (frames.empty() || frames.back().kind != OPC_LOOP) return Fail("endloop without loop");
        // The loop is left only through a break: what holds at every break holds after it.
        if (frames.back().hasExit) written = frames.back().exit;
        frames.pop_back();
        break;
    case OPC_BREAK:
    case OPC_BREAKC:
    case OPC_CONTINUE:
    // break and continue apply to the innermost loop, even from inside nested ifs; only breaks add
    // their state to the loop's exit meet, and continue changes nothing.
    case OPC_CONTINUEC: {
        Frame* loop = nullptr;
        for (size_t i = frames.size(); i-- > 0;) {
            if (frames[i].kind == OPC_LOOP) {
                loop = &frames[i];
                break;
            }
        }
        if (loop == nullptr) return Fail("\"%s\" outside a loop", op->name);
        if (op->opcode == OPC_BREAK || op->opcode == OPC_BREAKC) {
            loop->exit = loop->hasExit ? Meet(loop->exit, written) : written;
            loop->hasExit = true;
        }
        break;
    }
    case OPC_RET:
        // Only a ret outside every if and loop ends checking; one inside a branch leaves judging
        // on.
        if (frames.empty()) judging = false;  // what follows is never reached
        break;
    default: break;
    }

    // Encoding.
    std::vector<uint32_t> body;
    // Body order is destinations, then sources, as listed in the statement.
    for (const Operand& d : dsts) EncodeOperand(body, d);
    for (const Operand& s : srcs) {
        Operand e = s;
        // A resource operand left in mask mode is encoded in swizzle mode; sources parsed here
        // already come out in swizzle mode.
        if (e.type == SM4_RESOURCE && e.mode == 0) e.mode = 1;
        EncodeOperand(body, e);
    }
    // The length field counts the opcode token too, and must not exceed 127 dwords.
    if (body.size() + 1 > 127) return Fail("instruction is too long");
    // Opcode in the low bits, total length in dwords from bit 24, _sat in bit 13 and _nz in bit
    // 18; _z leaves bit 18 clear.
    uint32_t token = uint32_t(op->opcode) | uint32_t(body.size() + 1) << 24;
    if (saturate) token |= 1u << 13;
    if (test == 1) token |= 1u << 18;
    codeTokens.push_back(token);
    codeTokens.insert(codeTokens.end(), body.begin(), body.end());
    return true;
}

bool Assembler::Finish(std::vector<uint8_t>& code) {
    // Any frame left open is reported at the line of its if or loop.
    if (!frames.empty()) {
        line = frames.back().line;
        return Fail(frames.back().kind == OPC_IF ? "if is never closed" : "loop is never closed");
    }
    // Signatures: sorted by register and first component; no overlaps, no repeated semantics;
    // every declaration covered by elements of the same system value.
    for (int which = 0; which < 2; ++which) {
        std::vector<SigEntry>& sig = which == 0 ? isgn : osgn;
        const char* sigName = which == 0 ? "input" : "output";
        const uint8_t* masks = which == 0 ? inputMask : outputMask;
        const int* names = which == 0 ? inputName : outputName;
        const int* lines = which == 0 ? inputLine : outputLine;
        const char reg = which == 0 ? 'v' : 'o';
        // Elements are ordered by register, then by the lowest component of their mask (mask &
        // -mask isolates that bit), so v0.zw (lowest bit 4) follows v0.xy (1); stable_sort keeps
        // statement order for ties.
        std::stable_sort(sig.begin(), sig.end(), [](const SigEntry& a, const SigEntry& b) {
            if (a.element.registerNumber != b.element.registerNumber) return a.element.registerNumber < b.element.registerNumber;
            return (a.element.mask & -a.element.mask) < (b.element.mask & -b.element.mask);
        });
        uint8_t covered[kPsInputs] = {};
        for (size_t i = 0; i < sig.size(); ++i) {
            const DxbcSignatureElement& e = sig[i].element;
            line = sig[i].line;
            // covered collects the components claimed so far per register; a component claimed
            // twice is an overlap, whichever elements claimed it.
            if (covered[e.registerNumber] & e.mask) {
                return AsmFail(error, line, "%s signature elements overlap in %c%u", sigName, reg, e.registerNumber);
            }
            covered[e.registerNumber] |= e.mask;
            // Each element is compared with every earlier one, so a repeated name
            // (case-insensitive) and index is reported at the later statement.
            for (size_t k = 0; k < i; ++k) {
                const DxbcSignatureElement& o = sig[k].element;
                if (EqualsNoCase(o.name, e.name.c_str()) && o.semanticIndex == e.semanticIndex) {
                    return AsmFail(error, line, "%s signature repeats %s%u", sigName, e.name.c_str(), e.semanticIndex);
                }
            }
            // When both the element and the declaration carry a system value, they must be the
            // same one.
            if (masks[e.registerNumber] && names[e.registerNumber] != 0 && e.systemValue != 0 && int(e.systemValue) != names[e.registerNumber]) {
                return AsmFail(error, line, "%s names a different system value than the declaration of %c%u", e.name.c_str(), reg, e.registerNumber);
            }
        }
        // Each declared component must lie in some element, and each element touching a declared
        // register must fit its declaration: plain declarations with ordinary elements, named ones
        // with the same system value.
        for (int r = 0; r < kPsInputs; ++r) {
            if (!masks[r]) continue;
            line = lines[r];
            if (masks[r] & ~covered[r]) {
                return AsmFail(error, line, "%c%d.%s is declared but the %s signature has no element for it", reg, r,
                               ComponentText(masks[r] & ~covered[r]).c_str(), sigName);
            }
            // Elements on other registers, or sharing no declared component, are skipped.
            for (const SigEntry& s : sig) {
                if (int(s.element.registerNumber) != r || !(s.element.mask & masks[r])) continue;
                // A plain declaration goes with an ordinary element, a named one with its system value.
                const bool target = s.element.systemValue == 0;
                if (names[r] == 0 && !target) {
                    return AsmFail(error, line, "%c%d holds %s and needs a declaration with that system value", reg, r, s.element.name.c_str());
                }
                if (names[r] != 0 && int(s.element.systemValue) != names[r]) {
                    return AsmFail(error, line, "%c%d is declared with a system value that element %s does not have", reg, r, s.element.name.c_str());
                }
            }
        }
        // The read/write mask comes last, after the element's system value and coverage have
        // passed.
        for (SigEntry& s : sig) {
            DxbcSignatureElement& e = s.element;
            const uint8_t declared = masks[e.registerNumber] & e.mask;
            // Without USED, the components used are the declared ones inside the element; an
            // element on an undeclared register gets 0.
            const uint8_t used = s.explicitUse ? s.used : declared;
            // Inputs store the components read; outputs store the complement within four bits, so
            // an output using xy gets 0xC.
            e.readWriteMask = which == 0 ? used : uint8_t(0xF & ~used);
        }
    }

    std::vector<uint32_t> shdr;
    // The version token differs between pixel and vertex shaders; the one after it is the total
    // length in dwords, these two included.
    shdr.push_back(ps ? 0x00000040u : 0x00010040u);
    shdr.push_back(uint32_t(2 + declTokens.size() + codeTokens.size()));
    shdr.insert(shdr.end(), declTokens.begin(), declTokens.end());
    shdr.insert(shdr.end(), codeTokens.begin(), codeTokens.end());

    std::vector<DxbcSignatureElement> in, out;
    for (const SigEntry& s : isgn) in.push_back(s.element);
    for (const SigEntry& s : osgn) out.push_back(s.element);
    // The container gets exactly three chunks in this order: input signature, output signature,
    // then the shader tokens as little-endian dwords via AsmAppendDword.
    std::vector<DxbcChunk> chunks(3);
    chunks[0].tag = DxbcFourCC('I', 'S', 'G', 'N');
    chunks[0].data = DxbcBuildSignature(in);
    chunks[1].tag = DxbcFourCC('O', 'S', 'G', 'N');
    chunks[1].data = DxbcBuildSignature(out);
    chunks[2].tag = DxbcFourCC('S', 'H', 'D', 'R');
    for (uint32_t t : shdr) AsmAppendDword(chunks[2].data, t);
    code = DxbcBuildContainer(chunks);
    return true;
}

}  // namespace

// Runs the statements through one Assembler in order: signatures at any point, declarations only
// before the first instruction, then each instruction checked and encoded as it comes; Finish
// validates the signatures and fills code. Returns false at the first error, with error set.
bool Sm4Assemble(const std::vector<AsmStatement>& statements, int profile, std::vector<uint8_t>& code, AsmError& error) {
    Assembler a(profile, error);
    // The loop starts at the second statement; the first one is not processed here.
    for (size_t i = 1; i < statements.size(); ++i) {
        const AsmStatement& st = statements[i];
        a.line = st.line;
        const std::string& text = st.text;
        size_t end = 0;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '(') ++end;
        // The mnemonic ends at a space, tab or '(', so "dcl_resource_texture2d(float,...) t0"
        // splits before the parenthesis and the rest keeps it.
        const std::string mnemonic = text.substr(0, end);
        const std::string rest = text.substr(end);
        // Signature statements are split into words on blanks, not on commas, so the register and
        // its mask stay one word.
        if (mnemonic == "isgn" || mnemonic == "osgn") {
            std::vector<std::string> words;
            size_t start = 0;
            const std::string r = AsmTrim(rest);
            while (start < r.size()) {
                size_t stop = r.find_first_of(" \t", start);
                if (stop == std::string::npos) stop = r.size();
                if (stop > start) words.push_back(r.substr(start, stop - start));
                start = stop + 1;
            }
            if (!a.ParseSignature(mnemonic, words)) return false;
        } else if (mnemonic.compare(0, 4, "dcl_") == 0) {
            // Declarations after any instruction are refused, which keeps all declaration tokens
            // ahead of the code tokens in the output.
            if (a.seenInstruction) return AsmFail(error, st.line, "declarations must come before the first instruction");
            if (!a.ParseDeclaration(mnemonic, rest)) return false;
        } else {
            a.seenInstruction = true;
            if (!a.ParseInstruction(mnemonic, rest)) return false;
        }
    }
    // Errors from Finish that are not tied to a statement are reported at the last statement's
    // line.
    a.line = statements.back().line;
    return a.Finish(code);
}
