// Direct3D 9 assembler: parses vs/ps 2.0 and 3.0 assembly in the dialect Wine's D3DAssemble reads
// (so one text can feed both and their tokens compare equal), checks each instruction against its
// model, runs the program-wide checks of Dx9Validate.cpp and writes the token stream.
//
// Unlike Wine's assembler this one keeps statements in source order; write declarations and
// constant definitions first, in the order the oracle emits them.
#include <cctype>
#include <cstring>

#include "tools/shaderasm/AsmBackends.h"
#include "tools/shaderasm/Dx9Program.h"
#include "tools/shaderasm/ShaderAsm.h"

// ==== opcode table ===============================================================================

// Slot costs: the ps 2.0 instruction table and the vs 2.0 reference; macro instructions take
// several slots, declarations none. Vertex-shader costs of flow control are the reference's.
static const Dx9OpInfo kOps[] = {
    // name      opc dst src models           vs ps  read rule              tex    flow
    {"nop", 0, 0, 0, DX9_ALL, 1, 1, DX9_READ_NONE, false, false},
    {"mov", 1, 1, 1, DX9_ALL, 1, 1, DX9_READ_PERCHANNEL, false, false},
    {"add", 2, 1, 2, DX9_ALL, 1, 1, DX9_READ_PERCHANNEL, false, false},
    {"sub", 3, 1, 2, DX9_ALL, 1, 1, DX9_READ_PERCHANNEL, false, false},
    {"mad", 4, 1, 3, DX9_ALL, 1, 1, DX9_READ_PERCHANNEL, false, false},
    {"mul", 5, 1, 2, DX9_ALL, 1, 1, DX9_READ_PERCHANNEL, false, false},
    {"rcp", 6, 1, 1, DX9_ALL, 1, 1, DX9_READ_SCALAR, false, false},
    {"rsq", 7, 1, 1, DX9_ALL, 1, 1, DX9_READ_SCALAR, false, false},
    {"dp3", 8, 1, 2, DX9_ALL, 1, 1, DX9_READ_DP3, false, false},
    {"dp4", 9, 1, 2, DX9_ALL, 1, 1, DX9_READ_DP4, false, false},
    {"min", 10, 1, 2, DX9_ALL, 1, 1, DX9_READ_PERCHANNEL, false, false},
    {"max", 11, 1, 2, DX9_ALL, 1, 1, DX9_READ_PERCHANNEL, false, false},
    {"slt", 12, 1, 2, DX9_VS, 1, 1, DX9_READ_PERCHANNEL, false, false},
    {"sge", 13, 1, 2, DX9_VS, 1, 1, DX9_READ_PERCHANNEL, false, false},
    {"exp", 14, 1, 1, DX9_ALL, 1, 1, DX9_READ_SCALAR, false, false},
    {"log", 15, 1, 1, DX9_ALL, 1, 1, DX9_READ_SCALAR, false, false},
    {"lit", 16, 1, 1, DX9_VS, 3, 1, DX9_READ_LIT, false, false},
    {"dst", 17, 1, 2, DX9_VS, 1, 1, DX9_READ_DST, false, false},
    {"lrp", 18, 1, 3, DX9_ALL, 2, 2, DX9_READ_PERCHANNEL, false, false},
    {"frc", 19, 1, 1, DX9_ALL, 1, 1, DX9_READ_PERCHANNEL, false, false},
    {"m4x4", 20, 1, 2, DX9_ALL, 4, 4, DX9_READ_MATRIX, false, false},
    {"m4x3", 21, 1, 2, DX9_ALL, 3, 3, DX9_READ_MATRIX, false, false},
    {"m3x4", 22, 1, 2, DX9_ALL, 4, 4, DX9_READ_MATRIX, false, false},
    {"m3x3", 23, 1, 2, DX9_ALL, 3, 3, DX9_READ_MATRIX, false, false},
    {"m3x2", 24, 1, 2, DX9_ALL, 2, 2, DX9_READ_MATRIX, false, false},
    {"call", 25, 0, 1, DX9_FLOWMODELS, 2, 2, DX9_READ_NONE, false, true},
    {"callnz", 26, 0, 2, DX9_FLOWMODELS, 3, 3, DX9_READ_SCALAR, false, true},
    {"loop", 27, 0, 2, DX9_FLOWMODELS, 3, 3, DX9_READ_NONE, false, true},
    {"ret", 28, 0, 0, DX9_FLOWMODELS, 1, 1, DX9_READ_NONE, false, true},
    {"endloop", 29, 0, 0, DX9_FLOWMODELS, 2, 2, DX9_READ_NONE, false, true},
    {"label", 30, 0, 1, DX9_FLOWMODELS, 0, 0, DX9_READ_NONE, false, true},
    {"dcl", 31, 1, 0, DX9_ALL, 0, 0, DX9_READ_NONE, false, false},
    {"pow", 32, 1, 2, DX9_ALL, 3, 3, DX9_READ_SCALAR, false, false},
    {"crs", 33, 1, 2, DX9_ALL, 2, 2, DX9_READ_XYZ, false, false},
    {"sgn", 34, 1, 1, DX9_VS, 3, 3, DX9_READ_PERCHANNEL, false, false},
    {"abs", 35, 1, 1, DX9_ALL, 1, 1, DX9_READ_PERCHANNEL, false, false},
    {"nrm", 36, 1, 1, DX9_ALL, 3, 3, DX9_READ_XYZ, false, false},
    {"sincos", 37, 1, 1, DX9_ALL, 8, 8, DX9_READ_SCALAR, false, false},
    {"rep", 38, 0, 1, DX9_FLOWMODELS, 3, 3, DX9_READ_NONE, false, true},
    {"endrep", 39, 0, 0, DX9_FLOWMODELS, 2, 2, DX9_READ_NONE, false, true},
    {"if", 40, 0, 1, DX9_FLOWMODELS, 3, 3, DX9_READ_SCALAR, false, true},
    {"ifc", 41, 0, 2, DX9_VS3 | DX9_PS3, 3, 3, DX9_READ_SCALAR, false, true},
    {"else", 42, 0, 0, DX9_FLOWMODELS, 1, 1, DX9_READ_NONE, false, true},
    {"endif", 43, 0, 0, DX9_FLOWMODELS, 1, 1, DX9_READ_NONE, false, true},
    {"break", 44, 0, 0, DX9_VS3 | DX9_PS3, 1, 1, DX9_READ_NONE, false, true},
    {"breakc", 45, 0, 2, DX9_VS3 | DX9_PS3, 3, 3, DX9_READ_SCALAR, false, true},
    {"mova", 46, 1, 1, DX9_VS, 1, 1, DX9_READ_PERCHANNEL, false, false},
    {"defb", 47, 1, 0, DX9_FLOWMODELS, 0, 0, DX9_READ_NONE, false, false},
    {"defi", 48, 1, 0, DX9_FLOWMODELS, 0, 0, DX9_READ_NONE, false, false},
    {"texkill", 65, 1, 0, DX9_PS, 1, 1, DX9_READ_NONE, true, false},
    {"texld", 66, 1, 2, DX9_PS, 1, 1, DX9_READ_TEX, true, false},
    {"expp", 78, 1, 1, DX9_VS, 1, 1, DX9_READ_SCALAR, false, false},
    {"logp", 79, 1, 1, DX9_VS, 1, 1, DX9_READ_SCALAR, false, false},
    {"def", 81, 1, 0, DX9_ALL, 0, 0, DX9_READ_NONE, false, false},
    {"cmp", 88, 1, 3, DX9_PS, 1, 1, DX9_READ_PERCHANNEL, false, false},
    {"dp2add", 90, 1, 3, DX9_PS, 2, 2, DX9_READ_DP2ADD, false, false},
    {"dsx", 91, 1, 1, DX9_PS3, 1, 2, DX9_READ_PERCHANNEL, false, false},
    {"dsy", 92, 1, 1, DX9_PS3, 1, 2, DX9_READ_PERCHANNEL, false, false},
    {"texldd", 93, 1, 4, DX9_PS3, 1, 3, DX9_READ_TEX, true, false},
    {"setp", 94, 1, 2, DX9_VS3 | DX9_PS3, 1, 1, DX9_READ_PERCHANNEL, false, false},
    {"texldl", 95, 1, 2, DX9_VS3 | DX9_PS3, 1, 2, DX9_READ_TEX, true, false},
    {"breakp", 96, 0, 1, DX9_VS3 | DX9_PS3, 3, 3, DX9_READ_SCALAR, false, true},
};

// Linear search over kOps by mnemonic. It returns nullptr for any name not in the table, and
// ParseMnemonic turns that into "unknown instruction".
static const Dx9OpInfo* FindOp(const std::string& name) {
    for (const Dx9OpInfo& op : kOps) {
        if (name == op.name) return &op;
    }
    return nullptr;
}

// Reverse lookup, used when a comparison suffix turns "if" or "break" into its comparing form.
static const Dx9OpInfo* FindOpcode(int opcode) {
    for (const Dx9OpInfo& op : kOps) {
        if (op.opcode == opcode) return &op;
    }
    return nullptr;
}

// ==== limits and names ===========================================================================

const Dx9Limits& Dx9LimitsOf(int model) {
    //                                temps consts ints bools inputs tex samp oC oT  o  labels slots texslots
    static const Dx9Limits vs2 = {12, 256, 16, 16, 16, 0, 0, 0, 8, 0, 16, 256, 0};
    static const Dx9Limits vs3 = {32, 256, 16, 16, 16, 0, 4, 0, 0, 12, 2048, 512, 0};
    static const Dx9Limits ps2 = {12, 32, 16, 16, 2, 8, 16, 4, 0, 0, 0, 64, 32};
    static const Dx9Limits ps3 = {32, 224, 16, 16, 10, 0, 16, 4, 0, 0, 2048, 512, 0};
    // Any model value other than VS2, VS3 or PS2 gets the ps_3_0 limits, the same default ModelOf
    // uses.
    switch (model) {
    case DX9_VS2: return vs2;
    case DX9_VS3: return vs3;
    case DX9_PS2: return ps2;
    default: return ps3;
    }
}

// Spells a register for messages, the reverse of ParseRegisterName. With DX9_TEXCRDOUT and number
// 5, model VS3 gives "o5" and VS2 gives "oT5".
std::string Dx9RegisterName(int model, int type, int number) {
    const bool vs = (model & DX9_VS) != 0;
    const std::string n = std::to_string(number);
    switch (type) {
    case DX9_TEMP: return "r" + n;
    case DX9_INPUT: return "v" + n;
    case DX9_CONST: return "c" + n;
    // The address type is printed as a# in vertex shaders and as t# in pixel shaders.
    case DX9_ADDR: return vs ? "a" + n : "t" + n;
    case DX9_RASTOUT: return number == 0 ? "oPos" : number == 1 ? "oFog" : "oPts";
    case DX9_ATTROUT: return "oD" + n;
    case DX9_TEXCRDOUT: return model == DX9_VS3 ? "o" + n : "oT" + n;
    case DX9_CONSTINT: return "i" + n;
    case DX9_COLOROUT: return "oC" + n;
    case DX9_DEPTHOUT: return "oDepth";
    case DX9_SAMPLER: return "s" + n;
    case DX9_CONSTBOOL: return "b" + n;
    case DX9_LOOP: return "aL";
    case DX9_MISCTYPE: return number == 0 ? "vPos" : "vFace";
    case DX9_LABEL: return "l" + n;
    case DX9_PREDICATE: return "p" + n;
    default: return "?";
    }
}

// Any profile value other than the three named ones maps to ps_3_0.
static int ModelOf(int profile) {
    switch (profile) {
    case SHADERASM_VS_2_0: return DX9_VS2;
    case SHADERASM_VS_3_0: return DX9_VS3;
    case SHADERASM_PS_2_0: return DX9_PS2;
    default: return DX9_PS3;
    }
}

// ==== operand parsing ============================================================================

static int ComponentOf(char c) {
    switch (c) {
    // Both xyzw and rgba letters are accepted, so ".rgb" and ".xyz" parse the same.
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

// ".xyz" write mask: components in x, y, z, w order, each at most once.
static bool ParseMask(const std::string& s, uint8_t* mask) {
    if (s.empty() || s.size() > 4) return false;
    int last = -1;
    uint8_t m = 0;
    for (char c : s) {
        const int k = ComponentOf(c);
        // Components must strictly increase, so ".yx" and ".xx" are refused; ".xz" gives mask 1 |
        // 4 = 5.
        if (k <= last) return false;
        last = k;
        m |= uint8_t(1 << k);
    }
    *mask = m;
    return true;
}

// ".xy" swizzle: 1-4 components, a short swizzle repeats its last letter.
static bool ParseSwizzle(const std::string& s, uint8_t* swizzle) {
    if (s.empty() || s.size() > 4) return false;
    int comps[4];
    for (size_t i = 0; i < 4; ++i) {
        // A short swizzle repeats its last letter, and each component takes 2 bits starting from
        // x. ".xy" reads as x y y y, which is 0 | 1<<2 | 1<<4 | 1<<6 = 0x54.
        const char c = i < s.size() ? s[i] : s.back();
        comps[i] = ComponentOf(c);
        if (comps[i] < 0) return false;
    }
    *swizzle = uint8_t(comps[0] | comps[1] << 2 | comps[2] << 4 | comps[3] << 6);
    return true;
}

static bool StartsWith(const std::string& s, size_t at, const char* prefix) {
    return s.compare(at, strlen(prefix), prefix) == 0;
}

// Per-run state shared by parsing and checking: the program being built, the error record, and the
// source line of the current statement that every Fail reports.
struct Parser {
    Dx9Program& program;
    AsmError& error;
    int line = 0;
    bool vs() const { return (program.model & DX9_VS) != 0; }
    // Fail passes its two strings as the format's %s arguments. Messages that need other
    // conversions call AsmFail directly.
    bool Fail(const char* format, const std::string& a = std::string(), const std::string& b = std::string()) {
        return AsmFail(error, line, format, a.c_str(), b.c_str());
    }
};

// Reads a register name at s[pos]: type and number; `pos` moves past it. Numbers are optional only
// where a relative index follows ("c[a0.x]", "o[aL]").
static bool ParseRegisterName(Parser& p, const std::string& s, size_t& pos, Dx9Operand& op) {
    struct Named {
        const char* name;
        int type, number;
    };
    static const Named kNamed[] = {
        {"oPos", DX9_RASTOUT, 0}, {"oFog", DX9_RASTOUT, 1}, {"oPts", DX9_RASTOUT, 2}, {"oDepth", DX9_DEPTHOUT, 0},
        {"vPos", DX9_MISCTYPE, 0}, {"vFace", DX9_MISCTYPE, 1}, {"aL", DX9_LOOP, 0}, {"a0", DX9_ADDR, 0},
        {"p0", DX9_PREDICATE, 0},
    };
    // A named match must not be followed by a letter or digit, so "a01" or "oPosx" does not match
    // here and falls through to the numbered prefixes.
    for (const Named& n : kNamed) {
        const size_t len = strlen(n.name);
        if (StartsWith(s, pos, n.name) && !(pos + len < s.size() && isalnum(static_cast<unsigned char>(s[pos + len])))) {
            // In pixel shaders "a0" leaves this table. No numbered prefix starts with "a", so it
            // ends as "unknown register".
            if (n.type == DX9_ADDR && !p.vs()) break;  // "a0" means nothing in pixel shaders
            op.type = n.type;
            op.number = n.number;
            pos += len;
            return true;
        }
    }
    struct Numbered {
        const char* prefix;
        int type;
    };
    static const Numbered kNumbered[] = {
        {"oD", DX9_ATTROUT}, {"oT", DX9_TEXCRDOUT}, {"oC", DX9_COLOROUT}, {"o", DX9_OUTPUT}, {"r", DX9_TEMP},
        {"v", DX9_INPUT},    {"c", DX9_CONST},      {"t", DX9_TEXTURE},  {"i", DX9_CONSTINT}, {"b", DX9_CONSTBOOL},
        {"s", DX9_SAMPLER},  {"l", DX9_LABEL},
    };
    for (const Numbered& n : kNumbered) {
        const size_t len = strlen(n.prefix);
        if (!StartsWith(s, pos, n.prefix)) continue;
        size_t end = pos + len;
        while (end < s.size() && isdigit(static_cast<unsigned char>(s[end]))) ++end;
        // Without digits, only o, c and v followed by "[" are taken, as register 0; ParseRelative
        // then adds the offset. Any other prefix is skipped so that a later entry can try.
        if (end == pos + len) {
            // No number: only "o[...]" / "c[...]" style, or a longer name that did not match.
            if ((n.type == DX9_OUTPUT || n.type == DX9_CONST || n.type == DX9_INPUT) && end < s.size() && s[end] == '[') {
                op.type = n.type;
                op.number = 0;
                pos = end;
                return true;
            }
            continue;
        }
        // Model-specific spellings: t# is refused in vertex shaders, the two-letter oD#/oT# in
        // vs_3_0, and plain o# outside vs_3_0. Each break leaves the loop and reports "unknown
        // register".
        if (n.type == DX9_TEXTURE && p.vs()) break;
        if ((n.type == DX9_ATTROUT || n.type == DX9_TEXCRDOUT) && n.prefix[1] != 0 && p.program.model == DX9_VS3) break;
        if (n.type == DX9_OUTPUT && n.prefix[1] == 0 && p.program.model != DX9_VS3) break;
        // The 2047 ceiling is checked on the written number here and again after ParseRelative
        // folds in its offset.
        if (!AsmParseIndex(s.c_str() + pos + len, end - pos - len, &op.number) || op.number > 2047) {
            return p.Fail("register number out of range in \"%s\"", s);
        }
        op.type = n.type;
        pos = end;
        return true;
    }
    return p.Fail("unknown register \"%s\"", s);
}

// "[a0.x]", "[a0.x + 3]", "[3 + a0.x]", "[aL]", "[aL + 3]" (spaces already removed); the constant
// part is folded into the register number.
static bool ParseRelative(Parser& p, const std::string& s, size_t& pos, Dx9Operand& op) {
    const size_t close = s.find(']', pos);
    if (close == std::string::npos) return p.Fail("missing \"]\" in \"%s\"", s);
    // Takes the text between "[" and the first "]". For "c[a0.x+3].y" that is "a0.x+3", and pos is
    // left at ".y".
    const std::string inside = s.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    std::string reg;
    int offset = 0;
    const size_t plus = inside.find('+');
    if (plus == std::string::npos) {
        reg = inside;
    } else {
        std::string a = inside.substr(0, plus), b = inside.substr(plus + 1);
        // A leading digit means the constant came first, so "[3+a0.x]" is swapped into register
        // "a0.x" and offset "3".
        if (!a.empty() && isdigit(static_cast<unsigned char>(a[0]))) std::swap(a, b);
        reg = a;
        if (!AsmParseIndex(b.c_str(), b.size(), &offset)) return p.Fail("bad relative offset in \"%s\"", s);
    }
    if (reg == "aL") {
        op.relType = DX9_LOOP;
        // aL is encoded with the identity swizzle 0xE4 (x, y, z, w in order).
        op.relSwizzle = 0xE4;
    } else if (reg.size() == 4 && reg.compare(0, 3, "a0.") == 0 && ComponentOf(reg[3]) >= 0 && p.vs()) {
        op.relType = DX9_ADDR;
        const int c = ComponentOf(reg[3]);
        // The chosen a0 component is replicated into all four slots; a0.y gives 1 | 1<<2 | 1<<4 |
        // 1<<6 = 0x55.
        op.relSwizzle = uint8_t(c | c << 2 | c << 4 | c << 6);
    } else if (reg == "a0" && p.vs()) {
        return p.Fail("relative addressing needs one component of a0 (a0.x) in \"%s\"", s);
    } else {
        return p.Fail("bad relative address in \"%s\"", s);
    }
    op.relative = true;
    // The offset adds to the written number: "c[a0.x+3]" becomes number 3, and "c10[a0.x+3]"
    // becomes 13.
    op.number += offset;
    if (op.number > 2047) return p.Fail("register number out of range in \"%s\"", s);
    return true;
}

static bool ParseSource(Parser& p, const std::string& text, Dx9Operand& op) {
    // Spaces are removed before scanning, so "c[ a0.x + 3 ]" parses like "c[a0.x+3]". op.text
    // keeps the original spelling for messages.
    const std::string s = AsmRemoveSpaces(text);
    op.text = text;
    size_t pos = 0;
    bool negate = false, logicalNot = false;
    // Only one prefix is read. In "-!r0" the "!" is left for ParseRegisterName, which reports an
    // unknown register.
    if (pos < s.size() && s[pos] == '-') negate = true, ++pos;
    else if (pos < s.size() && s[pos] == '!') logicalNot = true, ++pos;
    if (!ParseRegisterName(p, s, pos, op)) return false;
    bool absolute = false;
    auto readAbs = [&]() {
        if (StartsWith(s, pos, "_abs")) absolute = true, pos += 4;
    };
    // "_abs" is accepted once, either before or after the "[...]" index, as in "c0_abs[a0.x]" or
    // "c[a0.x]_abs".
    readAbs();
    if (pos < s.size() && s[pos] == '[') {
        if (!ParseRelative(p, s, pos, op)) return false;
        if (!absolute) readAbs();
    }
    if (pos < s.size() && s[pos] == '.') {
        if (!ParseSwizzle(s.substr(pos + 1), &op.swizzle)) return p.Fail("bad swizzle in \"%s\"", s);
        op.hasSwizzle = true;
        // The swizzle runs to the end of the operand, so nothing may follow it.
        pos = s.size();
    }
    if (pos != s.size()) return p.Fail("unexpected \"%s\" in operand \"%s\"", s.substr(pos), text);
    // The modifier codes are stored as they are encoded at bit 24 of the source token: 1 negate,
    // 11 abs, 12 negate with abs, 13 not.
    if (logicalNot) op.modifier = 13;
    else if (absolute) op.modifier = negate ? 12 : 11;
    else if (negate) op.modifier = 1;
    return true;
}

static bool ParseDestination(Parser& p, const std::string& text, Dx9Operand& op) {
    const std::string s = AsmRemoveSpaces(text);
    op.text = text;
    size_t pos = 0;
    // A leading "-" or "!" on a destination is refused here, before the register name is read.
    if (!s.empty() && (s[0] == '-' || s[0] == '!')) return p.Fail("a destination takes no source modifier: \"%s\"", text);
    if (!ParseRegisterName(p, s, pos, op)) return false;
    if (pos < s.size() && s[pos] == '[') {
        if (!ParseRelative(p, s, pos, op)) return false;
    }
    if (pos < s.size() && s[pos] == '.') {
        // A destination takes a write mask, not a swizzle; ParseMask also requires the components
        // in x, y, z, w order.
        if (!ParseMask(s.substr(pos + 1), &op.mask)) return p.Fail("bad write mask in \"%s\" (components in x, y, z, w order)", text);
        op.hasMask = true;
        pos = s.size();
    }
    if (pos != s.size()) return p.Fail("unexpected \"%s\" in operand \"%s\"", s.substr(pos), text);
    return true;
}

// ==== statement parsing ==========================================================================

static const char* const kUsageNames[] = {"position", "blendweight", "blendindices", "normal", "psize",
                                          "texcoord", "tangent", "binormal", "tessfactor", "positiont",
                                          "color", "fog", "depth", "sample"};

// Returns 1 to 6 for gt, eq, ge, lt, ne, le, and 0 for anything else. The empty entry at index 0
// is never compared.
static int ComparisonOf(const std::string& s) {
    static const char* const names[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};
    for (int i = 1; i < 7; ++i) {
        if (s == names[i]) return i;
    }
    return 0;
}

// "dcl_texcoord1_centroid" gives {"dcl", "texcoord1", "centroid"}. A trailing or doubled
// underscore yields an empty part, which ParseMnemonic then refuses.
static std::vector<std::string> SplitUnderscores(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t u = s.find('_', start);
        parts.push_back(s.substr(start, u == std::string::npos ? std::string::npos : u - start));
        if (u == std::string::npos) break;
        start = u + 1;
    }
    return parts;
}

// Splits "dcl_texcoord1_centroid", "mov_sat_pp", "if_lt", "texldp" into the instruction record.
static bool ParseMnemonic(Parser& p, const std::string& mnemonic, Dx9Instruction& in) {
    std::vector<std::string> parts = SplitUnderscores(mnemonic);
    std::string base = parts[0];
    // texldp and texldb are texld with control 1 and 2, written into the instruction token's
    // control field.
    if (base == "texldp") base = "texld", in.control = 1;
    else if (base == "texldb") base = "texld", in.control = 2;
    in.op = FindOp(base);
    // "ifc" and "breakc" cannot be written by name. They are reached only through "if_lt",
    // "break_ge" and the like, which rewrite in.op below.
    if (in.op == nullptr || base == "ifc" || base == "breakc") return p.Fail("unknown instruction \"%s\"", mnemonic);
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& s = parts[i];
        const int comparison = ComparisonOf(s);
        if (s == "sat") {
            // Result modifiers gather in dst.resultModifier (1 sat, 2 pp, 4 centroid) before the
            // destination is parsed; ParseStatement carries them across ParseDestination.
            in.dst.resultModifier |= 1;
        } else if (s == "pp") {
            in.dst.resultModifier |= 2;
        } else if (s == "centroid") {
            in.dst.resultModifier |= 4;
        } else if (comparison != 0 && i == 1 && (base == "if" || base == "break" || base == "setp")) {
            in.control = uint32_t(comparison);
            if (base == "if") in.op = FindOpcode(DX9_OP_IFC);
            if (base == "break") in.op = FindOpcode(DX9_OP_BREAKC);
        } else if (base == "dcl" && i == 1) {
            if (s == "2d" || s == "cube" || s == "volume") {
                in.declKind = DX9_DECL_SAMPLER;
                // Sampler types 2, 3 and 4 are written at bit 27 of the declaration token.
                in.samplerType = s == "2d" ? 2 : s == "cube" ? 3 : 4;
                continue;
            }
            size_t letters = 0;
            while (letters < s.size() && isalpha(static_cast<unsigned char>(s[letters]))) ++letters;
            const std::string name = s.substr(0, letters);
            int usage = -1;
            // The usage code is the name's position in kUsageNames, taken from the leading
            // letters; "texcoord1" gives usage 5 and index 1, and the digits must form an index
            // from 0 to 15.
            for (int u = 0; u < 14; ++u) {
                if (name == kUsageNames[u]) usage = u;
            }
            if (usage < 0) return p.Fail("unknown declaration \"%s\"", mnemonic);
            int index = 0;
            if (letters < s.size() && (!AsmParseIndex(s.c_str() + letters, s.size() - letters, &index) || index > 15)) {
                return p.Fail("bad usage index in \"%s\" (0 to 15)", mnemonic);
            }
            in.declKind = DX9_DECL_USAGE;
            in.usage = usage;
            in.usageIndex = index;
        } else {
            return p.Fail("unknown modifier \"_%s\" in \"%s\"", s, mnemonic);
        }
    }
    if (base == "setp" && in.control == 0) return p.Fail("\"setp\" needs a comparison (setp_gt ...)");
    // A bare "dcl" becomes the plain kind that CheckDeclaration accepts only for ps_2_0 inputs and
    // the ps_3_0 vPos/vFace registers.
    if (base == "dcl" && in.declKind == DX9_DECL_NONE) in.declKind = DX9_DECL_PLAIN;
    return true;
}

static bool ParseDefinition(Parser& p, Dx9Instruction& in, const std::vector<std::string>& operands) {
    const int opcode = in.op->opcode;
    // def and defi take a register and four values, defb a register and one value; "def c0, 1, 0,
    // 0, 1" has 5 operands.
    const size_t want = opcode == DX9_OP_DEFB ? 2 : 5;
    if (operands.size() != want) {
        return AsmFail(p.error, p.line, "\"%s\" takes a register and %d value%s", in.op->name, int(want - 1), want == 2 ? "" : "s");
    }
    if (!ParseDestination(p, operands[0], in.dst)) return false;
    const int wantType = opcode == DX9_OP_DEF ? DX9_CONST : opcode == DX9_OP_DEFI ? DX9_CONSTINT : DX9_CONSTBOOL;
    if (in.dst.type != wantType || in.dst.relative || in.dst.hasMask) {
        const char* want = opcode == DX9_OP_DEF ? "c#" : opcode == DX9_OP_DEFI ? "i#" : "b#";
        return AsmFail(p.error, p.line, "\"%s\" defines a %s register, not \"%s\"", in.op->name, want, operands[0].c_str());
    }
    in.hasDst = true;
    // The defined values fill all four components, so the mask is set to .xyzw. A written mask was
    // already refused above.
    in.dst.mask = 0xF;
    for (size_t i = 1; i < operands.size(); ++i) {
        const std::string v = AsmRemoveSpaces(operands[i]);
        if (opcode == DX9_OP_DEF) {
            float f;
            if (!AsmParseFloat(v, &f)) return p.Fail("bad number \"%s\"", operands[i]);
            in.values[i - 1] = AsmFloatBits(f);
        } else if (opcode == DX9_OP_DEFI) {
            int64_t n;
            // defi values must fit signed 32 bits, narrower than AsmParseInt's range: "0xFFFFFFFF"
            // (4294967295) is refused, while "-1" is taken.
            if (!AsmParseInt(v, &n) || n < INT32_MIN || n > INT32_MAX) return p.Fail("bad integer \"%s\"", operands[i]);
            in.values[i - 1] = uint32_t(int32_t(n));
        } else if (v == "true" || v == "false") {
            in.values[0] = v == "true" ? 1 : 0;
        } else {
            return p.Fail("\"defb\" takes true or false, not \"%s\"", operands[i]);
        }
    }
    in.valueCount = int(want - 1);
    return true;
}

static bool ParseStatement(Parser& p, const AsmStatement& st, Dx9Instruction& in) {
    in.line = st.line;
    std::string text = st.text;
    // A statement starting with "(" is predicated. In "(!p0.x) add r0, r1, r2" the predicate is
    // parsed as a source and the rest is handled as an ordinary statement.
    if (text[0] == '(') {
        const size_t close = text.find(')');
        if (close == std::string::npos) return p.Fail("missing \")\" after the predicate");
        if (!ParseSource(p, text.substr(1, close - 1), in.predicate)) return false;
        // Only p0, plain or with "!", and without relative addressing is accepted as a predicate.
        if (in.predicate.type != DX9_PREDICATE || (in.predicate.modifier != 0 && in.predicate.modifier != 13) ||
            in.predicate.relative) {
            return p.Fail("a predicate is p0 or !p0 with one component, not \"%s\"", in.predicate.text);
        }
        in.predicated = true;
        text = AsmTrim(text.substr(close + 1));
        if (text.empty()) return p.Fail("a predicate needs an instruction");
    }
    size_t space = 0;
    while (space < text.size() && text[space] != ' ' && text[space] != '\t') ++space;
    const std::string mnemonic = text.substr(0, space);
    in.mnemonic = mnemonic;
    if (!ParseMnemonic(p, mnemonic, in)) return false;
    std::vector<std::string> operands;
    if (!AsmSplitOperands(AsmTrim(text.substr(space)), operands)) return p.Fail("bad operand list in \"%s\"", text);
    const int opcode = in.op->opcode;
    if (opcode == DX9_OP_DEF || opcode == DX9_OP_DEFI || opcode == DX9_OP_DEFB) return ParseDefinition(p, in, operands);

    // srcs starts from the table, and shader model 2 widens sincos and sgn to three sources before
    // the operand count is compared.
    int srcs = in.op->srcs;
    const bool model2 = p.program.model == DX9_VS2 || p.program.model == DX9_PS2;
    if (opcode == DX9_OP_SINCOS && model2) srcs = 3;  // src, D3DSINCOSCONST1, D3DSINCOSCONST2
    if (in.op->opcode == 34 && model2) srcs = 3;      // sgn: src and two scratch temporaries
    const size_t want = size_t(in.op->dsts + srcs);
    if (operands.size() != want) {
        return AsmFail(p.error, p.line, "\"%s\" takes %d operand%s, not %d", mnemonic.c_str(), int(want), want == 1 ? "" : "s",
                       int(operands.size()));
    }
    size_t k = 0;
    if (in.op->dsts) {
        const int mods = in.dst.resultModifier;
        if (!ParseDestination(p, operands[k++], in.dst)) return false;
        in.dst.resultModifier = mods;
        in.hasDst = true;
    } else if (in.dst.resultModifier) {
        return p.Fail("\"%s\" takes no result modifier", mnemonic);
    }
    for (; k < operands.size(); ++k) {
        Dx9Operand src;
        if (!ParseSource(p, operands[k], src)) return false;
        in.src.push_back(src);
    }
    return true;
}

// ==== per-instruction checks =====================================================================

static bool IsReplicate(uint8_t swizzle) {
    // A replicate swizzle holds the same component in all four slots, e.g. .x is 0x00 and .w is
    // 0xFF.
    const int c = swizzle & 3;
    return swizzle == uint8_t(c | c << 2 | c << 4 | c << 6);
}

// Register-type and number checks for an operand used as a source (`asSource`) or destination.
static bool CheckRegister(Parser& p, const Dx9Instruction& in, const Dx9Operand& op, bool asSource) {
    const int model = p.program.model;
    const Dx9Limits& lim = Dx9LimitsOf(model);
    const bool vs = p.vs();
    int count = 0;  // registers of this type; 0 = type not usable here
    bool ok = false;
    switch (op.type) {
    case DX9_TEMP: count = lim.temps; ok = true; break;
    case DX9_INPUT: count = lim.inputs; ok = asSource; break;
    case DX9_CONST: count = lim.consts; ok = asSource; break;
    case DX9_ADDR:
        // In vertex shaders this type is a0 and may only be written. In pixel shaders it counts
        // against the texture limit and may be read only in ps_2_0.
        if (vs) count = 1, ok = !asSource;  // a0 is written by mova, read only as a relative index
        else count = lim.textures, ok = asSource && model == DX9_PS2;
        break;
    case DX9_RASTOUT: count = 3; ok = !asSource && model == DX9_VS2; break;
    case DX9_ATTROUT: count = 2; ok = !asSource && model == DX9_VS2; break;
    // Texture-coordinate outputs are bounded by the vs_3_0 output limit in vs_3_0 and by the oT#
    // limit otherwise.
    case DX9_TEXCRDOUT: count = model == DX9_VS3 ? lim.outputs : lim.texcoordOutputs; ok = !asSource && vs; break;
    case DX9_CONSTINT: count = lim.ints; ok = asSource && model != DX9_PS2; break;
    case DX9_COLOROUT: count = lim.colorOutputs; ok = !asSource && !vs; break;
    case DX9_DEPTHOUT: count = 1; ok = !asSource && !vs; break;
    case DX9_SAMPLER: count = lim.samplers; ok = asSource && lim.samplers > 0; break;
    case DX9_CONSTBOOL: count = lim.bools; ok = asSource && model != DX9_PS2; break;
    case DX9_LOOP: count = 1; ok = asSource && model != DX9_PS2; break;
    case DX9_MISCTYPE: count = 2; ok = asSource && model == DX9_PS3; break;
    case DX9_LABEL: count = lim.labels; ok = asSource && model != DX9_PS2; break;
    case DX9_PREDICATE: count = 1; ok = model == DX9_VS3 || model == DX9_PS3; break;
    }
    const std::string name = Dx9RegisterName(model, op.type, op.number);
    const char* profileName = ShaderAsmProfileName(p.program.profile);
    if (!ok || count == 0) {
        return AsmFail(p.error, p.line, "%s %s cannot be %s in %s", op.type == DX9_TEMP ? "temporary" : "register",
                       name.c_str(), asSource ? "read" : "written", profileName);
    }
    int rows = 1;
    // The matrix operand spans one register per row, so "m4x4 r0, v0, c254" in a vertex shader
    // reads c254 to c257, and 254 + 4 > 256 is refused.
    if (asSource && in.op->readRule == DX9_READ_MATRIX && &op == &in.src[1]) rows = in.op->opcode == DX9_OP_M4X4 || in.op->opcode == DX9_OP_M3X4 ? 4 : in.op->opcode == DX9_OP_M3X2 ? 2 : 3;
    if (op.number + rows > count) {
        if (rows > 1) {
            return AsmFail(p.error, p.line, "%s reads %s to %s, past the last %s register of %s", in.op->name, name.c_str(),
                           Dx9RegisterName(model, op.type, op.number + rows - 1).c_str(), Dx9RegisterName(model, op.type, count - 1).c_str(), profileName);
        }
        return AsmFail(p.error, p.line, "register %s is out of range in %s (last is %s)", name.c_str(), profileName,
                       Dx9RegisterName(model, op.type, count - 1).c_str());
    }
    // Relative addressing is allowed only for c# reads in vertex shaders, v# reads in vs_3_0 (in
    // ps_3_0 only through aL), and o# writes in vs_3_0 through aL.
    if (op.relative) {
        bool allowed = false;
        if (asSource && op.type == DX9_CONST) allowed = vs;
        if (asSource && op.type == DX9_INPUT) allowed = model == DX9_VS3 || (model == DX9_PS3 && op.relType == DX9_LOOP);
        if (!asSource && op.type == DX9_OUTPUT) allowed = model == DX9_VS3 && op.relType == DX9_LOOP;
        if (!allowed) return AsmFail(p.error, p.line, "relative addressing of %s is not allowed in %s", name.c_str(), profileName);
    }
    return true;
}

static bool CheckSourceModifier(Parser& p, const Dx9Operand& op, bool boolOperand) {
    const bool sm3 = p.program.model == DX9_VS3 || p.program.model == DX9_PS3;
    // The caller marks the boolean positions: the first operand of if, the second of callnz, and
    // the one of breakp.
    if (op.modifier == 13 && !boolOperand) return p.Fail("\"!\" applies only to b# and p0 in flow control: \"%s\"", op.text);
    if ((op.modifier == 11 || op.modifier == 12) && !sm3) return p.Fail("the _abs modifier needs shader model 3.0: \"%s\"", op.text);
    // Samplers, labels, i#, aL and boolean operands take no modifier other than "!", which the
    // first test has already limited to boolean operands.
    if (op.modifier != 0 && op.modifier != 13 && (boolOperand || op.type == DX9_SAMPLER || op.type == DX9_LABEL ||
                                                  op.type == DX9_CONSTINT || op.type == DX9_LOOP)) {
        return p.Fail("\"%s\" takes no modifier", op.text);
    }
    return true;
}

static bool IsPs2Swizzle(uint8_t s) {
    return s == 0xE4 || IsReplicate(s) || s == 0xC9 /* yzxw */ || s == 0xD2 /* zxyw */ || s == 0x1B /* wzyx */;
}

static bool CheckDeclaration(Parser& p, Dx9Instruction& in) {
    const int model = p.program.model;
    const Dx9Operand& d = in.dst;
    const char* profileName = ShaderAsmProfileName(p.program.profile);
    if (in.predicated) return p.Fail("a declaration cannot be predicated");
    if (d.relative) return p.Fail("a declaration names one register, not \"%s\"", d.text);
    const std::string name = Dx9RegisterName(model, d.type, d.number);
    const bool ps = (model & DX9_PS) != 0;
    // Bits other than pp (2) and centroid (4) are refused, e.g. a "_sat" on dcl. Vertex-shader
    // declarations take no result modifier at all.
    if ((d.resultModifier & ~6) || (!ps && d.resultModifier)) return p.Fail("only pixel-shader input declarations take _pp or _centroid");
    if (in.declKind == DX9_DECL_SAMPLER) {
        if (d.type != DX9_SAMPLER) return p.Fail("a sampler declaration names s#, not \"%s\"", d.text);
        if (d.hasMask || d.resultModifier) return p.Fail("a sampler declaration takes no write mask or modifier");
    } else if (in.declKind == DX9_DECL_USAGE) {
        // A usage declaration names v# in any model except ps_2_0, or o# in vs_3_0.
        const bool input = d.type == DX9_INPUT && model != DX9_PS2;
        const bool output = d.type == DX9_OUTPUT && model == DX9_VS3;
        if (!input && !output) {
            if (model == DX9_PS2) return AsmFail(p.error, p.line, "ps_2_0 declares inputs without a usage (dcl %s)", name.c_str());
            return AsmFail(p.error, p.line, "a usage declaration names an input%s, not %s", model == DX9_VS3 ? " or output" : "", name.c_str());
        }
    } else {
        // A plain declaration is for ps_2_0 v# and t# inputs and the ps_3_0 vPos and vFace
        // registers.
        const bool ps2Input = model == DX9_PS2 && (d.type == DX9_INPUT || d.type == DX9_TEXTURE);
        const bool misc = model == DX9_PS3 && d.type == DX9_MISCTYPE;
        if (!ps2Input && !misc) {
            if (d.type == DX9_SAMPLER) return p.Fail("a sampler declaration needs a type (dcl_2d, dcl_cube, dcl_volume)");
            return AsmFail(p.error, p.line, "declaration of %s needs a usage (dcl_texcoord0 ...) in %s", name.c_str(), profileName);
        }
    }
    // Outputs are checked as destinations and everything else as sources, so a declared v# follows
    // the read rules and o# the write rules.
    if (!CheckRegister(p, in, d, d.type != DX9_OUTPUT)) return false;
    return true;
}

// The instruction's name for messages: as written, less its result modifiers ("if_lt", "texldp").
static std::string DisplayName(const Dx9Instruction& in) {
    std::string name = in.mnemonic;
    // "_pp" and "_sat" are listed twice so both orders are stripped: "mov_sat_pp" loses "_pp" then
    // "_sat", and "mov_pp_sat" loses "_sat" then "_pp".
    for (const char* suffix : {"_centroid", "_pp", "_sat", "_pp", "_sat"}) {
        const size_t n = strlen(suffix);
        if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) name.erase(name.size() - n);
    }
    return name;
}

static bool CheckInstruction(Parser& p, Dx9Instruction& in) {
    const int model = p.program.model;
    const Dx9OpInfo& op = *in.op;
    const std::string displayName = DisplayName(in);
    const char* name = displayName.c_str();
    const char* profileName = ShaderAsmProfileName(p.program.profile);
    const int opcode = op.opcode;
    // op.models is a bitmask of the models that have the instruction, tested against the program's
    // single model bit.
    if (!(op.models & model)) return AsmFail(p.error, p.line, "\"%s\" is not available in %s", name, profileName);
    if (in.predicated && model != DX9_VS3 && model != DX9_PS3) return p.Fail("predication needs shader model 3.0");
    // Flow control, declarations, definitions, texkill and setp cannot carry a predicate.
    if (in.predicated && (op.flow || opcode == DX9_OP_DCL || opcode == DX9_OP_DEF || opcode == DX9_OP_DEFI || opcode == DX9_OP_DEFB ||
                          opcode == DX9_OP_TEXKILL || opcode == DX9_OP_SETP)) {
        return AsmFail(p.error, p.line, "\"%s\" cannot be predicated", name);
    }
    if (opcode == DX9_OP_DCL) return CheckDeclaration(p, in);
    if (opcode == DX9_OP_DEF || opcode == DX9_OP_DEFI || opcode == DX9_OP_DEFB) {
        // A definition's register is checked as if read, so it must be readable and in range; "def
        // c32" fails in ps_2_0, which has 32 constants.
        return CheckRegister(p, in, in.dst, true);
    }

    // Result modifiers.
    const int rm = in.dst.resultModifier;
    if ((rm & 1) && model == DX9_VS2) return p.Fail("_sat needs vs_3_0 in vertex shaders");
    if ((rm & 2) && (model & DX9_VS)) return p.Fail("_pp applies only to pixel shaders");
    // On instructions, centroid is allowed only with texld in pixel shaders. Declarations were
    // handled by CheckDeclaration, which has already returned.
    if ((rm & 4) && !(opcode == DX9_OP_TEXLD && (model & DX9_PS))) return p.Fail("_centroid applies only to pixel-shader declarations and texld");

    // Destination (texkill's operand is encoded like one but is read, not written).
    if (opcode == DX9_OP_TEXKILL) {
        const Dx9Operand& d = in.dst;
        // texkill tests r# in every pixel model, plus t# in ps_2_0 and v# in ps_3_0.
        const bool ok = d.type == DX9_TEMP || (model == DX9_PS2 && d.type == DX9_TEXTURE) || (model == DX9_PS3 && d.type == DX9_INPUT);
        if (!ok) return p.Fail("texkill tests a temporary%s, not \"%s\"", model == DX9_PS2 ? " or t#" : " or v#", d.text);
        if (d.resultModifier) return p.Fail("texkill takes no modifier");
        if (!CheckRegister(p, in, d, true)) return false;
    } else if (in.hasDst) {
        Dx9Operand& d = in.dst;
        if (!CheckRegister(p, in, d, false)) return false;
        // a0 and p0 each have a single writer: mova must write a0 and setp must write p0, and no
        // other instruction may write either.
        if (opcode == DX9_OP_MOVA && d.type != DX9_ADDR) return p.Fail("mova writes a0, not \"%s\"", d.text);
        if (opcode != DX9_OP_MOVA && d.type == DX9_ADDR && (model & DX9_VS)) return p.Fail("only mova writes a0");
        if (opcode == DX9_OP_SETP && d.type != DX9_PREDICATE) return p.Fail("setp writes p0, not \"%s\"", d.text);
        if (opcode != DX9_OP_SETP && d.type == DX9_PREDICATE) return p.Fail("only setp writes p0");
        if ((opcode == DX9_OP_SINCOS || opcode == DX9_OP_TEXLD || opcode == DX9_OP_TEXLDL || opcode == DX9_OP_TEXLDD ||
             opcode == 34 /* sgn */) && d.type != DX9_TEMP) {
            return AsmFail(p.error, p.line, "\"%s\" writes a temporary register r#", name);
        }
        // Scalar-result instructions need a single-component mask (1, 2, 4 or 8). expp and logp
        // are exempt, and sincos has its own rule below.
        if (op.readRule == DX9_READ_SCALAR && opcode != 78 && opcode != 79 && opcode != DX9_OP_SINCOS) {
            const int m = d.mask;
            if (m != 1 && m != 2 && m != 4 && m != 8) return AsmFail(p.error, p.line, "\"%s\" writes one component (a mask like .x)", name);
        }
        if (opcode == DX9_OP_SINCOS && d.mask != 1 && d.mask != 2 && d.mask != 3) return p.Fail("sincos writes .x, .y or .xy");
        if (opcode == 33 /* crs */ && (d.mask & 8)) return p.Fail("crs cannot write .w");
        if (op.readRule == DX9_READ_MATRIX) {
            // The required mask has one component per matrix row read: m4x4 and m3x4 need .xyzw,
            // m4x3 and m3x3 need .xyz, and m3x2 needs .xy.
            const int want = opcode == DX9_OP_M4X4 || opcode == DX9_OP_M3X4 ? 0xF : opcode == DX9_OP_M3X2 ? 0x3 : 0x7;
            static const char* const maskText[16] = {"", "", "", ".xy", "", "", "", ".xyz", "", "", "", "", "", "", "", ".xyzw"};
            if (d.mask != want) return AsmFail(p.error, p.line, "\"%s\" writes the mask %s", name, maskText[want]);
        }
        if (model == DX9_PS2 && (d.type == DX9_COLOROUT || d.type == DX9_DEPTHOUT) && opcode != DX9_OP_MOV) {
            return p.Fail("ps_2_0 writes %s only with mov", Dx9RegisterName(model, d.type, d.number));
        }
        if (model == DX9_PS2 && d.type == DX9_COLOROUT && d.mask != 0xF) return p.Fail("ps_2_0 writes oC# with the full mask");
        // oFog and oPts (rasterizer outputs 1 and 2) take a single-component mask; oPos, number 0,
        // is not restricted here.
        if ((d.type == DX9_RASTOUT && d.number != 0) && d.mask != 1 && d.mask != 2 && d.mask != 4 && d.mask != 8) {
            return p.Fail("oFog and oPts take one component (.x)");
        }
    }

    // Sources.
    for (size_t i = 0; i < in.src.size(); ++i) {
        const Dx9Operand& s = in.src[i];
        // The boolean positions are the first operand of if, the second of callnz, and every
        // operand of breakp.
        const bool boolOperand = (opcode == DX9_OP_IF && i == 0) || (opcode == DX9_OP_CALLNZ && i == 1) || opcode == DX9_OP_BREAKP;
        if (!CheckRegister(p, in, s, true)) return false;
        if (!CheckSourceModifier(p, s, boolOperand)) return false;
        // Which register types each position takes.
        const int t = s.type;
        const bool special = t == DX9_SAMPLER || t == DX9_LABEL || t == DX9_CONSTINT || t == DX9_CONSTBOOL || t == DX9_LOOP ||
                             t == DX9_PREDICATE;
        bool expectSpecial = false;
        int expectType = -1;
        // These positions require a fixed register type: loop takes aL then i#; rep takes i#;
        // call, label and callnz's first operand take l#; breakp takes p0; and the second source
        // of a texture read takes s#.
        if (opcode == DX9_OP_LOOP) expectType = i == 0 ? DX9_LOOP : DX9_CONSTINT;
        else if (opcode == DX9_OP_REP) expectType = DX9_CONSTINT;
        else if (opcode == DX9_OP_CALL || opcode == 30 /* label */ || (opcode == DX9_OP_CALLNZ && i == 0)) expectType = DX9_LABEL;
        else if (opcode == DX9_OP_BREAKP) expectType = DX9_PREDICATE;
        else if (boolOperand) expectSpecial = true;
        else if ((opcode == DX9_OP_TEXLD || opcode == DX9_OP_TEXLDL || opcode == DX9_OP_TEXLDD) && i == 1) expectType = DX9_SAMPLER;
        if (expectType >= 0 && t != expectType) {
            const char* want = expectType == DX9_LOOP ? "aL" : expectType == DX9_CONSTINT ? "i#" : expectType == DX9_LABEL ? "l#"
                             : expectType == DX9_PREDICATE ? "p0" : "s#";
            return AsmFail(p.error, p.line, "operand %d of \"%s\" must be %s, not \"%s\"", int(i + 1), name, want, s.text.c_str());
        }
        if (expectSpecial) {
            // A boolean position takes b#, or p0 in any model but vs_2_0.
            const bool okBool = t == DX9_CONSTBOOL || (t == DX9_PREDICATE && model != DX9_VS2);
            if (!okBool) return AsmFail(p.error, p.line, "operand %d of \"%s\" must be b# or p0, not \"%s\"", int(i + 1), name, s.text.c_str());
        }
        // Outside the positions above, samplers, labels, i#, b#, aL and p0 cannot be read, so "add
        // r0, s0, r1" fails.
        if (expectType < 0 && !expectSpecial && special) {
            return AsmFail(p.error, p.line, "\"%s\" cannot read %s", name, s.text.c_str());
        }
        // s#, l# and i# take no swizzle, while aL may carry one.
        if ((t == DX9_SAMPLER || t == DX9_LABEL || t == DX9_CONSTINT || t == DX9_LOOP) && s.hasSwizzle && !(t == DX9_LOOP)) {
            return p.Fail("\"%s\" takes no swizzle", s.text);
        }
        if (t == DX9_PREDICATE || t == DX9_CONSTBOOL) {
            if (t == DX9_CONSTBOOL && s.hasSwizzle) return p.Fail("\"%s\" takes no swizzle", s.text);
            if (t == DX9_PREDICATE && !IsReplicate(s.swizzle)) return p.Fail("a predicate reads one component (p0.x): \"%s\"", s.text);
        }
        // The scalar rule covers the first source, both sources of pow, and every source of ifc
        // and breakc. "rcp r0.x, r1.w" passes, but "rcp r0.x, r1.xy" (x y y y) is refused.
        if (op.readRule == DX9_READ_SCALAR && !special && (i == 0 || opcode == 32 /* pow */ || opcode == DX9_OP_IFC || opcode == DX9_OP_BREAKC) &&
            !IsReplicate(s.swizzle)) {
            return AsmFail(p.error, p.line, "\"%s\" reads one component: give \"%s\" a single-component swizzle", name, s.text.c_str());
        }
        if (opcode == 90 /* dp2add */ && i == 2 && !IsReplicate(s.swizzle)) return p.Fail("dp2add's third source needs a single-component swizzle");
        if (op.readRule == DX9_READ_MATRIX && i == 1 && (s.hasSwizzle || s.modifier)) {
            return AsmFail(p.error, p.line, "the matrix operand of \"%s\" takes no swizzle or modifier", name);
        }
        // ps_2_0 accepts only the identity, the replicates and three rotations, for every source
        // register except the selector types.
        if (model == DX9_PS2 && !special && !IsPs2Swizzle(s.swizzle)) {
            return p.Fail("ps_2_0 allows only the swizzles .xyzw, .x .y .z .w, .yzxw, .zxyw and .wzyx: \"%s\"", s.text);
        }
        // In shader model 2, sincos's second and third sources must be plain c# registers: no
        // modifier, swizzle or relative index.
        if (opcode == DX9_OP_SINCOS && model != DX9_VS3 && model != DX9_PS3 && i > 0 && (t != DX9_CONST || s.modifier || s.hasSwizzle || s.relative)) {
            return p.Fail("sincos in shader model 2.0 takes the two constant registers D3DSINCOSCONST1 and D3DSINCOSCONST2 plainly: \"%s\"", s.text);
        }
        if (opcode == 34 /* sgn */ && i > 0 && t != DX9_TEMP) return p.Fail("sgn's scratch operands are temporaries: \"%s\"", s.text);
    }

    // Texture instructions.
    if (opcode == DX9_OP_TEXLD || opcode == DX9_OP_TEXLDL || opcode == DX9_OP_TEXLDD) {
        const Dx9Operand& coord = in.src[0];
        if (model == DX9_PS2) {
            // ps_2_0 texld writes a whole r# and reads its coordinate unmodified from t# or r#.
            if (in.dst.type != DX9_TEMP || in.dst.mask != 0xF) return p.Fail("ps_2_0 texld writes a whole temporary r#");
            if (!(coord.type == DX9_TEMP || coord.type == DX9_TEXTURE) || coord.modifier || coord.hasSwizzle) {
                return p.Fail("ps_2_0 texld reads its coordinate from t# or r# without modifier or swizzle: \"%s\"", coord.text);
            }
        }
        if (in.src[1].modifier) return p.Fail("a sampler takes no modifier: \"%s\"", in.src[1].text);
    }
    // Macro instructions may not overwrite their own sources.
    if ((op.readRule == DX9_READ_MATRIX || opcode == 33 /* crs */) && in.hasDst) {
        for (size_t i = 0; i < in.src.size(); ++i) {
            const Dx9Operand& s = in.src[i];
            // Registers can overlap only within one type, so "m4x4 r0, v0, c0" is accepted.
            if (s.type != in.dst.type) continue;
            int rows = 1;
            if (op.readRule == DX9_READ_MATRIX && i == 1) rows = opcode == DX9_OP_M4X4 || opcode == DX9_OP_M3X4 ? 4 : opcode == DX9_OP_M3X2 ? 2 : 3;
            if (in.dst.number >= s.number && in.dst.number < s.number + rows) {
                return AsmFail(p.error, p.line, "the destination of \"%s\" cannot be one of its sources", name);
            }
        }
    }
    return true;
}

// ==== encoding ===================================================================================

static uint32_t TypeBits(int type) { return 0x80000000u | uint32_t(type & 7) << 28 | uint32_t((type >> 3) & 3) << 11; }

static void EncodeSource(std::vector<uint32_t>& out, const Dx9Operand& s) {
    // Source token: bit 31 set, type split by TypeBits (low 3 bits at 28, next 2 at 11), number in
    // the low bits, swizzle at 16 and modifier at 24. Bit 13 announces that a relative-address
    // token follows.
    uint32_t token = TypeBits(s.type) | uint32_t(s.number) | uint32_t(s.swizzle) << 16 | uint32_t(s.modifier) << 24;
    if (s.relative) token |= 1u << 13;
    out.push_back(token);
    // The relative token carries the index register's type and its replicated component, or the
    // identity swizzle for aL.
    if (s.relative) out.push_back(TypeBits(s.relType) | uint32_t(s.relSwizzle) << 16);
}

static void EncodeDestination(std::vector<uint32_t>& out, const Dx9Operand& d) {
    // Destination token: as for a source, but with the write mask at 16 and the result modifiers
    // at 20.
    uint32_t token = TypeBits(d.type) | uint32_t(d.number) | uint32_t(d.mask) << 16 | uint32_t(d.resultModifier) << 20;
    if (d.relative) token |= 1u << 13;
    out.push_back(token);
    if (d.relative) out.push_back(TypeBits(d.relType) | uint32_t(d.relSwizzle) << 16);
}

static void EncodeInstruction(std::vector<uint32_t>& out, const Dx9Instruction& in) {
    // The operands are built first so that their count in dwords can go into the instruction token
    // at bit 24.
    std::vector<uint32_t> body;
    const int opcode = in.op->opcode;
    if (opcode == DX9_OP_DCL) {
        uint32_t decl = 0x80000000u;
        // texcoord1 gives 0x80000000 | 5 | 1 << 16 = 0x80010005.
        if (in.declKind == DX9_DECL_USAGE) decl |= uint32_t(in.usage) | uint32_t(in.usageIndex) << 16;
        if (in.declKind == DX9_DECL_SAMPLER) decl |= uint32_t(in.samplerType) << 27;
        body.push_back(decl);
        EncodeDestination(body, in.dst);
    } else {
        if (in.hasDst) EncodeDestination(body, in.dst);
        // The predicate token comes right after the destination and before the sources.
        if (in.predicated) EncodeSource(body, in.predicate);
        for (const Dx9Operand& s : in.src) EncodeSource(body, s);
        // def, defi and defb values follow the register as raw dwords: four for def and defi, one
        // for defb.
        for (int i = 0; i < in.valueCount; ++i) body.push_back(in.values[i]);
    }
    // "add r0, r1, r2" has three operand tokens and control 0, so its instruction token is 3<<24 |
    // 2 = 0x03000002.
    uint32_t token = uint32_t(opcode) | in.control << 16 | uint32_t(body.size()) << 24;
    if (in.predicated) token |= 1u << 28;
    out.push_back(token);
    out.insert(out.end(), body.begin(), body.end());
}

// ==== entry ======================================================================================

bool Dx9Assemble(const std::vector<AsmStatement>& statements, int profile, std::vector<uint8_t>& code, AsmError& error) {
    Dx9Program program;
    program.profile = profile;
    program.model = ModelOf(profile);
    // statements[0] is the profile line; its line and the last statement's line are stored for
    // Dx9ValidateProgram.
    program.versionLine = statements[0].line;
    program.lastLine = statements.back().line;
    Parser p{program, error};
    // Each statement is parsed and then checked before the next one, and the first failure ends
    // the run.
    for (size_t i = 1; i < statements.size(); ++i) {
        p.line = statements[i].line;
        Dx9Instruction in;
        if (!ParseStatement(p, statements[i], in)) return false;
        if (!CheckInstruction(p, in)) return false;
        program.instructions.push_back(in);
    }
    // Checks that need the whole program run only after every statement has passed its own checks.
    if (!Dx9ValidateProgram(program, error)) return false;

    std::vector<uint32_t> tokens;
    // The version token has 0xFFFE (vertex) or 0xFFFF (pixel) in its high half and major.minor in
    // its low half, so vs_3_0 gives 0xFFFE0300.
    const uint32_t version = ((program.model & DX9_VS) ? 0xFFFE0000u : 0xFFFF0000u) |
                             ((program.model == DX9_VS3 || program.model == DX9_PS3) ? 0x0300u : 0x0200u);
    tokens.push_back(version);
    for (const Dx9Instruction& in : program.instructions) EncodeInstruction(tokens, in);
    // 0x0000FFFF closes the token stream.
    tokens.push_back(0x0000FFFFu);
    // code is cleared and filled only once validation has passed, with each token written as four
    // little-endian bytes.
    code.clear();
    for (uint32_t t : tokens) AsmAppendDword(code, t);
    return true;
}
