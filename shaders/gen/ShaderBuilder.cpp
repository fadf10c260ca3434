// The shader builder (see ShaderBuilder.h): operands, lowering of each step to the target, register
// allocation by liveness and the assembly text.
#include "shaders/gen/ShaderBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/kit_shader_constants.h"

// ==== operands ===================================================================================

static uint8_t ComponentOf(char c) {
    // Any character other than 'x', 'y' or 'z' maps to 3, so 'w' and unknown letters both mean w.
    return c == 'x' ? 0 : c == 'y' ? 1 : c == 'z' ? 2 : 3;
}

// Each letter sets its component's bit: "xz" gives 0b0101 = 5; an empty string gives mask 0.
static uint8_t MaskOf(const char* m) {
    uint8_t mask = 0;
    for (const char* p = m; *p; ++p) mask |= uint8_t(1u << ComponentOf(*p));
    return mask;
}

// Literals are compared by these bits, so 0.0 and -0.0 stay apart while equal values share a slot.
static uint32_t FloatBits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

static float BitsFloat(uint32_t u) {
    float f;
    memcpy(&f, &u, 4);
    return f;
}

ShaderVal ShaderVal::S(const char* swizzle) const {
    ShaderVal v = *this;
    const size_t n = strlen(swizzle);
    for (size_t i = 0; i < 4; ++i) {
        // A swizzle shorter than four letters repeats its last one ("xy" reads as "xyyy"), so at
        // least one letter is needed. Letters index the current swizzle, so on .zyxw, S("x") gives
        // .zzzz.
        const char c = swizzle[i < n ? i : n - 1];
        v.swz[i] = swz[ComponentOf(c)];
    }
    return v;
}

ShaderVal ShaderVal::W(const char* m) const {
    ShaderVal v = *this;
    v.mask = MaskOf(m);
    return v;
}

// Toggles the sign, so negating twice cancels.
ShaderVal ShaderVal::Neg() const {
    ShaderVal v = *this;
    v.neg = !v.neg;
    return v;
}

ShaderVal ShaderVal::C(int c) const {
    ShaderVal v = *this;
    // Replicates component `c` of the current swizzle: C(0) on .zyxw gives .zzzz.
    for (int i = 0; i < 4; ++i) v.swz[i] = swz[c];
    return v;
}

std::string ShaderFloatText(float v) {
    // Plain decimals, no exponent (Wine's assembler reads none), with the fewest digits that read
    // back as the same float.
    char buffer[64];
    // Tries 1, 2, 3, ... digits after the point until strtof reads back the same float: 0.5 stops
    // at "0.5", and 1.0 stops at "1.0".
    for (int digits = 1; digits <= 45; ++digits) {
        snprintf(buffer, sizeof buffer, "%.*f", digits, double(v));
        if (strtof(buffer, nullptr) == v) break;
    }
    return buffer;
}

ShaderVal ShaderBuilder::NewTemp() {
    ShaderVal v;
    v.kind = ShaderVal::TEMP;
    // Only a virtual number; Text maps it to a hardware r# by liveness.
    v.vreg = vregCount++;
    return v;
}

static ShaderVal Reg(const std::string& name, int port = 0) {
    ShaderVal v;
    v.kind = ShaderVal::REG;
    v.reg = name;
    // Port 1 marks constant registers, 2 inputs (v#) and 3 texture coordinates (t#); Fix limits
    // each instruction to one register of each port, and 0 is unlimited.
    v.port = port;
    return v;
}

ShaderVal ShaderBuilder::Lit(float x) {
    if (ShaderIsSm4(target)) return Lit(x, x, x, x);
    // Direct3D 9 scalars are packed: an equal component already present is reused, then a free
    // component of a partly filled register, then a new register.
    for (const Literal& l : literals) {
        for (int c = 0; c < l.used; ++c) {
            if (FloatBits(l.v[c]) == FloatBits(x)) return Reg("c" + std::to_string(l.reg), 1).C(c);
        }
    }
    for (Literal& l : literals) {
        if (l.used < 4) {
            // Packing: Lit(0.5f) and then Lit(2.0f) land in one register as .x and .y, and each
            // comes back replicated from its component.
            l.v[l.used] = x;
            return Reg("c" + std::to_string(l.reg), 1).C(l.used++);
        }
    }
    Lit(0.0f, 0.0f, 0.0f, 0.0f);  // a new register, then fill its first component
    Literal& l = literals.back();
    l.used = 1;
    l.v[0] = x;
    return Reg("c" + std::to_string(l.reg), 1).C(0);
}

ShaderVal ShaderBuilder::Lit(float x, float y, float z, float w) {
    if (ShaderIsSm4(target)) {
        ShaderVal v;
        v.kind = ShaderVal::LIT;
        v.lit[0] = FloatBits(x), v.lit[1] = FloatBits(y), v.lit[2] = FloatBits(z), v.lit[3] = FloatBits(w);
        return v;
    }
    const float want[4] = {x, y, z, w};
    for (const Literal& l : literals) {
        // A whole vector reuses only a register whose four components are all used and equal bit
        // for bit.
        if (l.used == 4 && memcmp(l.v, want, sizeof want) == 0) return Reg("c" + std::to_string(l.reg), 1);
    }
    // The program's literal registers, in the ranges the kit leaves free.
    const bool vs = ShaderIsVertex(target);
    const int aStart = vs ? int(KIT_D3D9_VS_LITERALS_A) : int(KIT_D3D9_PS_LITERALS_A);
    const int aCount = vs ? int(KIT_D3D9_VS_LITERALS_A_COUNT) : int(KIT_D3D9_PS_LITERALS_A_COUNT);
    const int bStart = vs ? int(KIT_D3D9_VS_LITERALS_B) : int(KIT_D3D9_PS_LITERALS_B);
    const int bCount = vs ? int(KIT_D3D9_VS_LITERALS_B_COUNT) : int(KIT_D3D9_PS_LITERALS_B_COUNT);
    const int n = int(literals.size());
    // With both ranges full the failure is recorded, and Text then returns nothing, so the
    // register returned here never appears in output.
    if (n >= aCount + bCount) {
        failure = "out of literal registers";
        return Reg("c" + std::to_string(bStart), 1);
    }
    Literal l;
    // The first aCount literals fill range A, the rest range B: with aCount 2, the third literal
    // gets bStart + 0.
    l.reg = n < aCount ? aStart + n : bStart + (n - aCount);
    l.used = 4;
    memcpy(l.v, want, sizeof want);
    literals.push_back(l);
    return Reg("c" + std::to_string(l.reg), 1);
}

ShaderVal ShaderBuilder::LitInt(int x, int y, int z, int w) {
    ShaderVal v;
    v.kind = ShaderVal::LIT;
    v.litInt = true;
    // Stored as two's-complement bits; Text prints them as signed integers.
    v.lit[0] = uint32_t(x), v.lit[1] = uint32_t(y), v.lit[2] = uint32_t(z), v.lit[3] = uint32_t(w);
    if (!ShaderIsSm4(target)) failure = "integer literals exist only in shader model 4.0";
    return v;
}

ShaderVal ShaderBuilder::Const(int cb, int row, int dx9Register) {
    if (ShaderIsSm4(target)) {
        // Marks the buffer so that Text declares it; on Direct3D 9 only `dx9Register` counts and
        // `row` is ignored.
        cbUsed[cb] = true;
        return Reg("cb" + std::to_string(cb) + "[" + std::to_string(row) + "]");
    }
    return Reg("c" + std::to_string(dx9Register), 1);
}

ShaderVal ShaderBuilder::BoneRow(ShaderVal index, int comp, int row) {
    if (ShaderIsSm4(target)) {
        // Shader model 4 indexes the skinning buffer through `index`'s temporary, so Text prints
        // cbN[rI.c + row] and declares the buffer dynamicIndexed. Direct3D 9 reads through a0,
        // which must already hold the index, and `index` itself is not used.
        cbUsed[KIT_D3D11_CB_SKINNING] = cbRelative[KIT_D3D11_CB_SKINNING] = true;
        ShaderVal v = Reg("cb" + std::to_string(int(KIT_D3D11_CB_SKINNING)));
        v.relVreg = index.vreg;
        v.relComp = index.swz[comp];
        v.relOffset = row;
        return v;
    }
    const char c = "xyzw"[comp];
    return Reg(std::string("c[a0.") + c + " + " + std::to_string(KIT_D3D9_VS_MATRICES + row) + "]", 1);
}

// Direct3D 11 vertex input registers: the signature of the (bump, skin) pair, in element order.
static int Sm4AttributeRegister(int attribute, int bump, int skin) {
    // Inputs take consecutive registers in this order, skipping absent ones: without bump or skin,
    // TEXCOORD1 is v5; with bump and skin 1, TANGENT is v6, BINORMAL v7, BLENDINDICES0 v8 and
    // BLENDWEIGHT0 v9.
    const int order[] = {SHADER_ATTR_POSITION, SHADER_ATTR_NORMAL,      SHADER_ATTR_COLOR0,        SHADER_ATTR_COLOR1,
                         SHADER_ATTR_TEXCOORD0, SHADER_ATTR_TEXCOORD1,  SHADER_ATTR_TANGENT,       SHADER_ATTR_BINORMAL,
                         SHADER_ATTR_BLENDINDICES0, SHADER_ATTR_BLENDWEIGHT0, SHADER_ATTR_BLENDINDICES1, SHADER_ATTR_BLENDWEIGHT1};
    int reg = 0;
    for (int a : order) {
        const bool present = (a != SHADER_ATTR_TANGENT && a != SHADER_ATTR_BINORMAL) || bump;
        const bool skinned = a == SHADER_ATTR_BLENDINDICES0 || a == SHADER_ATTR_BLENDWEIGHT0 ? skin >= 1
                           : a == SHADER_ATTR_BLENDINDICES1 || a == SHADER_ATTR_BLENDWEIGHT1 ? skin == 2 : true;
        if (!present || !skinned) continue;
        if (a == attribute) return reg;
        ++reg;
    }
    return -1;
}

ShaderVal ShaderBuilder::Attr(int attribute) {
    attrUsed[attribute] = true;
    if (ShaderIsSm4(target)) {
        const int reg = Sm4AttributeRegister(attribute, bump, skin);
        // The failure makes Text return nothing; v0 only keeps the operand well formed meanwhile.
        if (reg < 0) failure = "the vertex format has no such element";
        return Reg("v" + std::to_string(reg < 0 ? 0 : reg), 2);
    }
    return Reg("v" + std::to_string(attribute), 2);
}

ShaderVal ShaderBuilder::Varying(int varying) {
    varyingUsed[varying] = true;
    switch (target) {
    // In shader model 4, v0 is SV_Position, so varying k is v(k+1); ps_3_0 uses v(k); ps_2_0 uses
    // v# for colours and t# (port 3) for texture coordinates.
    case SHADER_PS4: return Reg("v" + std::to_string(varying + 1), 2);
    case SHADER_PS3: return Reg("v" + std::to_string(varying), 2);
    default:
        if (varying < SHADER_VARYING_TEXCOORD0) return Reg("v" + std::to_string(varying), 2);
        return Reg("t" + std::to_string(varying - SHADER_VARYING_TEXCOORD0), 3);
    }
}

ShaderVal ShaderBuilder::OutVarying(int varying) {
    if (target == SHADER_VS2) {
        // vs_2_0 writes its fixed colour and texture outputs; other targets use o(k+1), since o0
        // holds the position.
        if (varying < SHADER_VARYING_TEXCOORD0) return Reg("oD" + std::to_string(varying));
        return Reg("oT" + std::to_string(varying - SHADER_VARYING_TEXCOORD0));
    }
    return Reg("o" + std::to_string(varying + 1));
}

ShaderVal ShaderBuilder::OutPosition() {
    return Reg(target == SHADER_VS2 ? "oPos" : "o0");
}

ShaderVal ShaderBuilder::OutFog() {
    // Recorded for the caller; only .x of oFog is written.
    fogWritten = true;
    return Reg("oFog").W("x");
}

ShaderVal ShaderBuilder::OutColor() {
    return Reg(target == SHADER_PS4 ? "o0" : "oC0");
}

// ==== emission ===================================================================================

static bool IsPs2Swizzle(const uint8_t s[4]) {
    // Beyond these four patterns, any replicate swizzle such as .yyyy passes.
    const uint8_t allowed[][4] = {{0, 1, 2, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {3, 2, 1, 0}};
    if (s[0] == s[1] && s[1] == s[2] && s[2] == s[3]) return true;
    for (const auto& a : allowed) {
        if (memcmp(a, s, 4) == 0) return true;
    }
    return false;
}

// A swizzle ps 2.0 accepts that agrees with `s` on the channels in `needed`, if there is one.
static bool FindPs2Swizzle(const uint8_t s[4], unsigned needed, uint8_t out[4]) {
    // The first candidate that agrees on the needed channels wins: .yxzw with only x needed
    // becomes .yzxw.
    uint8_t candidates[8][4] = {{0, 1, 2, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {3, 2, 1, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
    for (const auto& c : candidates) {
        bool ok = true;
        for (int i = 0; i < 4; ++i) {
            if ((needed & (1u << i)) && c[i] != s[i]) ok = false;
        }
        if (ok) {
            memcpy(out, c, 4);
            return true;
        }
    }
    return false;
}

// Source channels an instruction reads of operand `index` (Direct3D 9 ops).
static unsigned NeededChannels(const std::string& op, const ShaderVal& dst, bool hasDst) {
    // dp3 reads xyz, dp4 all four and the scalar ops x only; anything else reads the channels it
    // writes.
    if (op.compare(0, 3, "dp3") == 0) return 0x7;
    if (op.compare(0, 3, "dp4") == 0) return 0xF;
    if (op == "rcp" || op == "rsq" || op == "exp" || op == "log") return 0x1;
    return hasDst ? dst.mask : 0xF;
}

// Called once per operand with lists shared across one instruction, so earlier operands decide
// what later ones may read directly.
ShaderVal ShaderBuilder::Fix(ShaderVal s, unsigned needed, std::vector<ShaderVal>& seenConst, std::vector<ShaderVal>& seenInput,
                             std::vector<ShaderVal>& seenTex) {
    // Read ports: one constant, one v# and one t# register per instruction; the others are copied.
    if (s.kind == ShaderVal::REG && s.port != 0) {
        std::vector<ShaderVal>& seen = s.port == 1 ? seenConst : s.port == 2 ? seenInput : seenTex;
        // Only the first register of each port is recorded; a later operand naming the same
        // register passes, and any other is copied into a temporary by a plain mov, with its
        // swizzle and sign moved onto the copy.
        bool same = seen.empty();
        for (const ShaderVal& o : seen) same = same || o.reg == s.reg;
        if (!same) {
            ShaderVal plain = s;
            for (int i = 0; i < 4; ++i) plain.swz[i] = uint8_t(i);
            plain.neg = false;
            const ShaderVal t = NewTemp();
            ShaderInstr in;
            in.op = "mov";
            in.dst = t;
            in.src = {plain};
            code.push_back(in);
            ShaderVal copy = t;
            memcpy(copy.swz, s.swz, 4);
            copy.neg = s.neg;
            s = copy;
        } else if (seen.empty()) {
            seen.push_back(s);
        }
    }
    // ps 2.0 takes only a few swizzles: pick one that agrees where it matters, else gather the
    // components one by one (replicate swizzles are always allowed).
    if (target == SHADER_PS2 && !s.noSwizzle && !IsPs2Swizzle(s.swz)) {
        uint8_t fixed[4];
        if (FindPs2Swizzle(s.swz, needed, fixed)) {
            memcpy(s.swz, fixed, 4);
        } else {
            // Gathers one channel per mov with a replicate swizzle: .xzyw with xyz needed fits no
            // candidate, so t.x = s.xxxx, t.y = s.zzzz and t.z = s.yyyy, and t is then read with
            // the identity swizzle and the original sign.
            const ShaderVal t = NewTemp();
            for (int c = 0; c < 4; ++c) {
                if (!(needed & (1u << c))) continue;
                ShaderInstr in;
                in.op = "mov";
                in.dst = t;
                in.dst.mask = uint8_t(1u << c);
                ShaderVal one = s;
                one.neg = false;
                for (int i = 0; i < 4; ++i) one.swz[i] = s.swz[c];
                in.src = {one};
                code.push_back(in);
            }
            ShaderVal copy = t;
            copy.neg = s.neg;
            s = copy;
        }
    }
    return s;
}

void ShaderBuilder::Emit(const std::string& op, ShaderVal dst, std::vector<ShaderVal> src, bool sat) {
    if (!ShaderIsSm4(target)) {
        std::vector<ShaderVal> seenConst, seenInput, seenTex;
        // The channels come from the destination mask, so every source of an instruction is fixed
        // for the same channels.
        const unsigned needed = NeededChannels(op, dst, true);
        for (ShaderVal& s : src) s = Fix(s, needed, seenConst, seenInput, seenTex);
    }
    // Three instructions through two temporaries: the op into a, max(a, 0) into b, then min(b, 1)
    // into the real destination.
    if (sat && target == SHADER_VS2) {
        // vs_2_0 has no _sat: clamp with max and min.
        const ShaderVal a = NewTemp(), b = NewTemp();
        ShaderVal ad = a, bd = b;
        ad.mask = bd.mask = dst.mask;
        code.push_back({op, true, ad, src});
        const ShaderVal zero = Lit(0.0f), one = Lit(1.0f);
        code.push_back({"max", true, bd, {a, zero}});
        code.push_back({"min", true, dst, {b, one}});
        return;
    }
    code.push_back({sat ? op + "_sat" : op, true, dst, src});
}

// Sources go in as given, without Fix's port and swizzle rules.
void ShaderBuilder::EmitNoDst(const std::string& op, std::vector<ShaderVal> src) {
    ShaderInstr in;
    in.op = op;
    in.hasDst = false;
    in.src = src;
    code.push_back(in);
}

ShaderVal ShaderBuilder::Mov(ShaderVal a, const char* mask, bool sat) {
    // Each helper writes a fresh temporary through `mask` and returns it with the full swizzle, so
    // callers pick the components they need.
    const ShaderVal t = NewTemp();
    Emit("mov", t.W(mask), {a}, sat);
    return t;
}

ShaderVal ShaderBuilder::Add(ShaderVal a, ShaderVal b, const char* mask, bool sat) {
    const ShaderVal t = NewTemp();
    Emit("add", t.W(mask), {a, b}, sat);
    return t;
}

ShaderVal ShaderBuilder::Sub(ShaderVal a, ShaderVal b, const char* mask, bool sat) {
    // Subtraction is an add with the second operand negated.
    return Add(a, b.Neg(), mask, sat);
}

ShaderVal ShaderBuilder::Mul(ShaderVal a, ShaderVal b, const char* mask, bool sat) {
    const ShaderVal t = NewTemp();
    Emit("mul", t.W(mask), {a, b}, sat);
    return t;
}

ShaderVal ShaderBuilder::Mad(ShaderVal a, ShaderVal b, ShaderVal c, const char* mask, bool sat) {
    const ShaderVal t = NewTemp();
    Emit("mad", t.W(mask), {a, b, c}, sat);
    return t;
}

ShaderVal ShaderBuilder::Max(ShaderVal a, ShaderVal b, const char* mask) {
    const ShaderVal t = NewTemp();
    Emit("max", t.W(mask), {a, b});
    return t;
}

ShaderVal ShaderBuilder::Min(ShaderVal a, ShaderVal b, const char* mask) {
    const ShaderVal t = NewTemp();
    Emit("min", t.W(mask), {a, b});
    return t;
}

ShaderVal ShaderBuilder::Lerp(ShaderVal a, ShaderVal b, ShaderVal w, const char* mask) {
    // Shader model 4 builds (b - a) * w + a; the lrp operands are reordered to give the same
    // blend.
    if (ShaderIsSm4(target)) return Mad(Sub(b, a, mask), w, a, mask);
    const ShaderVal t = NewTemp();
    Emit("lrp", t.W(mask), {w, b, a});  // lrp: s0 * s1 + (1 - s0) * s2
    return t;
}

ShaderVal ShaderBuilder::Dp3(ShaderVal a, ShaderVal b, bool sat) {
    const ShaderVal t = NewTemp();
    // The result comes back as .xxxx, so it serves as a scalar in any channel.
    Emit("dp3", t.W("x"), {a, b}, sat);
    return t.C(0);
}

ShaderVal ShaderBuilder::Dp4(ShaderVal a, ShaderVal b) {
    const ShaderVal t = NewTemp();
    Emit("dp4", t.W("x"), {a, b});
    return t.C(0);
}

ShaderVal ShaderBuilder::Scalar(const char* op, ShaderVal a) {
    const ShaderVal t = NewTemp();
    // Shader model 4 computes a reciprocal as 1 divided by the operand; every op reads only
    // component 0 and replicates its result.
    if (ShaderIsSm4(target) && strcmp(op, "rcp") == 0) {
        Emit("div", t.W("x"), {Lit(1.0f), a.C(0)});
    } else {
        Emit(op, t.W("x"), {a.C(0)});
    }
    return t.C(0);
}

ShaderVal ShaderBuilder::Rcp(ShaderVal a) { return Scalar("rcp", a); }
ShaderVal ShaderBuilder::Rsq(ShaderVal a) { return Scalar("rsq", a); }
ShaderVal ShaderBuilder::Exp2(ShaderVal a) { return Scalar("exp", a); }
ShaderVal ShaderBuilder::Log2(ShaderVal a) { return Scalar("log", a); }

ShaderVal ShaderBuilder::Max3(ShaderVal a) {
    // Two max steps: max(x, y), then with z; w is ignored.
    const ShaderVal m = Max(a.C(0), a.C(1), "x");
    return Max(m.C(0), a.C(2), "x").C(0);
}

ShaderVal ShaderBuilder::Normalize3(ShaderVal a) {
    // Multiplies xyz by rsq(dot(a, a)); w of the result is not written.
    return Mul(a, Rsq(Dp3(a, a)), "xyz");
}

ShaderVal ShaderBuilder::Sample(int slot, ShaderVal coord, int dim) {
    samplerUsed[slot] = true;
    samplerDim[slot] = dim;
    const char* mask = dim == 3 ? "xyz" : "xy";
    const bool identity = coord.swz[0] == 0 && coord.swz[1] == 1 && coord.swz[2] == 2 && coord.swz[3] == 3;
    // A coordinate is copied into a temporary when it is a literal, negated or a constant
    // register, and on ps_2_0 also when it is swizzled or not a t# register; only xy, or xyz for
    // 3D, is copied.
    bool copy = coord.kind == ShaderVal::LIT || coord.neg || (coord.kind == ShaderVal::REG && coord.port == 1);
    if (target == SHADER_PS2 && (!identity || (coord.kind == ShaderVal::REG && coord.port != 3))) copy = true;
    if (copy) coord = Mov(coord, mask);
    const ShaderVal t = NewTemp();
    if (ShaderIsSm4(target)) {
        ShaderVal resource = Reg("t" + std::to_string(slot)), sampler = Reg("s" + std::to_string(slot));
        // Marked so that Fix and the text leave the sampler operand bare.
        sampler.noSwizzle = true;
        code.push_back({"sample", true, t, {coord, resource, sampler}});
    } else {
        ShaderVal sampler = Reg("s" + std::to_string(slot));
        sampler.noSwizzle = true;
        code.push_back({"texld", true, t, {coord, sampler}});
    }
    return t;
}

void ShaderBuilder::Write(ShaderVal dst, ShaderVal a) {
    // The mov goes through Emit, so port and swizzle fixing apply, and the destination keeps its
    // own mask.
    Emit("mov", dst, {a});
}

// ==== text =======================================================================================

namespace {

// Indexed by attribute number for Direct3D 9 dcl_ names, unlike the element order that shader
// model 4 registers follow.
const char* const kAttrUsage[SHADER_ATTR_COUNT] = {"position", "blendweight",  "blendweight1", "blendindices", "blendindices1", "normal",
                                                   "tangent",  "binormal",     "color0",       "color1",       "texcoord0",     "texcoord1"};

struct Sm4Element {
    const char* name;
    int index;
    const char* mask;
    const char* type;
};

// Per attribute: the semantic, its index, the component mask and the type; blend indices are read
// as uint.
const Sm4Element kSm4Attr[SHADER_ATTR_COUNT] = {
    {"POSITION", 0, "xyz", "float"},    {"BLENDWEIGHT", 0, "xyzw", "float"}, {"BLENDWEIGHT", 1, "xyzw", "float"},
    {"BLENDINDICES", 0, "xyzw", "uint"}, {"BLENDINDICES", 1, "xyzw", "uint"}, {"NORMAL", 0, "xyz", "float"},
    {"TANGENT", 0, "xyz", "float"},     {"BINORMAL", 0, "xyz", "float"},     {"COLOR", 0, "xyzw", "float"},
    {"COLOR", 1, "xyzw", "float"},      {"TEXCOORD", 0, "xyzw", "float"},    {"TEXCOORD", 1, "xyzw", "float"},
};

std::string VaryingSemantic(int varying) {
    // Appends one digit, so the index must stay below 10 for each kind.
    if (varying < SHADER_VARYING_TEXCOORD0) return std::string("COLOR ") + char('0' + varying);
    return std::string("TEXCOORD ") + char('0' + varying - SHADER_VARYING_TEXCOORD0);
}

std::string Dx9VaryingUsage(int varying) {
    if (varying < SHADER_VARYING_TEXCOORD0) return std::string("color") + char('0' + varying);
    return std::string("texcoord") + char('0' + varying - SHADER_VARYING_TEXCOORD0);
}

std::string MaskText(uint8_t mask) {
    std::string s;
    for (int c = 0; c < 4; ++c) {
        // 0b1011 gives "xyw".
        if (mask & (1u << c)) s += "xyzw"[c];
    }
    return s;
}

}  // namespace

std::string ShaderBuilder::Text() const {
    // Any recorded failure yields empty text.
    if (!failure.empty()) return std::string();
    const bool sm4 = ShaderIsSm4(target);
    const bool vs = ShaderIsVertex(target);

    // Liveness and allocation: a virtual register holds a hardware temporary from its first write
    // to its last read, and never shares one with a source of the instruction that writes it.
    std::vector<int> lastUse(size_t(vregCount), -1), phys(size_t(vregCount), -1);
    // lastUse holds the last instruction reading each virtual register, counting reads as a
    // relative index; -1 marks a register never read.
    for (size_t i = 0; i < code.size(); ++i) {
        for (const ShaderVal& s : code[i].src) {
            if (s.kind == ShaderVal::TEMP) lastUse[size_t(s.vreg)] = int(i);
            if (s.relVreg >= 0) lastUse[size_t(s.relVreg)] = int(i);
        }
    }
    std::vector<bool> busy;
    int temps = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        const ShaderInstr& in = code[i];
        auto release = [&](int v) {
            // A register is freed only at or after its last use, so a result that is never read
            // (lastUse -1) is freed right after the write that made it.
            if (v >= 0 && phys[size_t(v)] >= 0 && lastUse[size_t(v)] <= int(i)) busy[size_t(phys[size_t(v)])] = false;
        };
        auto releaseSources = [&]() {
            for (const ShaderVal& s : in.src) {
                if (s.kind == ShaderVal::TEMP) release(s.vreg);
                release(s.relVreg);
            }
        };
        // Plain arithmetic reads every source before it writes, so its result may take the
        // register of a source that dies here; lookups and macro instructions may not.
        const bool mayShare = in.op.compare(0, 3, "lrp") != 0 && in.op.compare(0, 5, "texld") != 0 && in.op.compare(0, 6, "sample") != 0;
        // Example: mul t2, t0, t1 with t0 dying here lets t2 take t0's hardware register.
        if (mayShare) releaseSources();
        // Only the first write allocates; later writes to the same virtual register, such as Fix's
        // per-channel movs, reuse its register.
        if (in.hasDst && in.dst.kind == ShaderVal::TEMP && phys[size_t(in.dst.vreg)] < 0) {
            // Takes the lowest free register and grows the pool when all are busy; temps ends as
            // the highest index + 1 for dcl_temps.
            size_t r = 0;
            while (r < busy.size() && busy[r]) ++r;
            if (r == busy.size()) busy.push_back(false);
            busy[r] = true;
            phys[size_t(in.dst.vreg)] = int(r);
            temps = std::max(temps, int(r) + 1);
        }
        if (!mayShare) releaseSources();
        if (in.hasDst && in.dst.kind == ShaderVal::TEMP) release(in.dst.vreg);
    }

    auto regName = [&](const ShaderVal& v) -> std::string {
        if (v.kind == ShaderVal::TEMP) return "r" + std::to_string(phys[size_t(v.vreg)]);
        if (v.relVreg >= 0) {
            // Relative operands print as, for example, cb3[r2.x + 4].
            return v.reg + "[r" + std::to_string(phys[size_t(v.relVreg)]) + "." + "xyzw"[v.relComp] + " + " + std::to_string(v.relOffset) + "]";
        }
        return v.reg;
    };
    auto source = [&](const ShaderVal& v, bool single) -> std::string {
        // Literals print with their swizzle applied; the sign is folded into float values but not
        // into integers.
        if (v.kind == ShaderVal::LIT) {
            std::string s = "l(";
            for (int i = 0; i < 4; ++i) {
                const uint32_t bits = v.lit[v.swz[i]];
                if (v.litInt) s += std::to_string(int32_t(bits));
                else s += ShaderFloatText(v.neg ? -BitsFloat(bits) : BitsFloat(bits));
                s += i < 3 ? ", " : ")";
            }
            return s;
        }
        std::string s = (v.neg ? "-" : "") + regName(v);
        if (v.noSwizzle) return s;
        const bool identity = v.swz[0] == 0 && v.swz[1] == 1 && v.swz[2] == 2 && v.swz[3] == 3;
        // A single-component operand (discard, if_) prints one channel; Direct3D 9 omits an
        // identity swizzle, and shader model 4 always writes one.
        if (single) return s + "." + "xyzw"[v.swz[0]];
        if (sm4 || !identity) {
            s += ".";
            for (int i = 0; i < 4; ++i) s += "xyzw"[v.swz[i]];
        }
        return s;
    };
    auto destination = [&](const ShaderVal& v) -> std::string {
        std::string s = regName(v);
        // Direct3D 9 omits a full .xyzw mask; shader model 4 always writes it.
        if (sm4 || v.mask != 0xF) s += "." + MaskText(v.mask);
        return s;
    };

    std::string out;
    auto line = [&out](const std::string& s) {
        out += s;
        out += '\n';
    };
    // Indexed by the target's value, so this order must follow the target list.
    static const char* const kProfile[] = {"vs_2_0", "vs_3_0", "ps_2_0", "ps_3_0", "vs_4_0", "ps_4_0"};
    line(kProfile[target]);

    if (sm4) {
        if (vs) {
            for (int a = 0; a < SHADER_ATTR_COUNT; ++a) {
                const int reg = Sm4AttributeRegister(a, bump, skin);
                if (reg < 0) continue;
                const Sm4Element& e = kSm4Attr[a];
                // Every shader of a (bump, skin) pair carries the same input signature, read or not,
                // so that one input layout serves them all.
                line(std::string("isgn ") + e.name + " " + std::to_string(e.index) + " v" + std::to_string(reg) + "." + e.mask + " " +
                     e.type + " " + e.mask);
            }
            line("osgn SV_Position 0 o0.xyzw float");
            for (int k = 0; k < SHADER_VARYING_COUNT; ++k) line("osgn " + VaryingSemantic(k) + " o" + std::to_string(k + 1) + ".xyzw float");
        } else {
            line("isgn SV_Position 0 v0.xyzw float");
            for (int k = 0; k < SHADER_VARYING_COUNT; ++k) line("isgn " + VaryingSemantic(k) + " v" + std::to_string(k + 1) + ".xyzw float");
            line("osgn SV_Target 0 o0.xyzw float");
        }
        for (int cb = 0; cb < 4; ++cb) {
            if (!cbUsed[cb]) continue;
            // Buffer 3 sizes by the base vertex constants for a vertex shader and by the shadow
            // constants for a pixel shader; the others have fixed layouts.
            int rows = cb == KIT_D3D11_CB_COMMON     ? KIT_CB_ROWS(KitD3D11CommonConstants)
                     : cb == KIT_D3D11_CB_LIGHTS     ? KIT_CB_ROWS(KitD3D11LightConstants)
                     : cb == KIT_D3D11_CB_SKINNING   ? KIT_CB_ROWS(KitD3D11SkinningConstants)
                     : vs                            ? KIT_CB_ROWS(KitD3D11BaseVertexConstants)
                                                     : KIT_CB_ROWS(KitD3D11ShadowConstants);
            line("dcl_constantbuffer cb" + std::to_string(cb) + "[" + std::to_string(rows) + "], " +
                 (cbRelative[cb] ? "dynamicIndexed" : "immediateIndexed"));
        }
        // Samplers are declared first, then their textures, both by slot.
        for (int s = 0; s < 16; ++s) {
            if (samplerUsed[s]) line("dcl_sampler s" + std::to_string(s) + ", mode_default");
        }
        for (int s = 0; s < 16; ++s) {
            if (!samplerUsed[s]) continue;
            line(std::string("dcl_resource_texture") + (samplerDim[s] == 3 ? "3d" : "2d") + " (float,float,float,float) t" + std::to_string(s));
        }
        if (vs) {
            for (int a = 0; a < SHADER_ATTR_COUNT; ++a) {
                if (!attrUsed[a]) continue;
                // Only attributes that are read get a dcl_input, while the signature above lists
                // them all.
                line("dcl_input v" + std::to_string(Sm4AttributeRegister(a, bump, skin)) + "." + kSm4Attr[a].mask);
            }
            line("dcl_output_siv o0.xyzw, position");
            for (int k = 0; k < SHADER_VARYING_COUNT; ++k) line("dcl_output o" + std::to_string(k + 1) + ".xyzw");
        } else {
            for (int k = 0; k < SHADER_VARYING_COUNT; ++k) {
                if (varyingUsed[k]) line("dcl_input_ps linear v" + std::to_string(k + 1) + ".xyzw");
            }
            line("dcl_output o0.xyzw");
        }
        if (temps > 0) line("dcl_temps " + std::to_string(temps));
    } else {
        if (vs) {
            for (int a = 0; a < SHADER_ATTR_COUNT; ++a) {
                if (attrUsed[a]) line(std::string("dcl_") + kAttrUsage[a] + " v" + std::to_string(a));
            }
            // vs_3_0 declares its outputs; vs_2_0 writes fixed registers that need no declaration.
            if (target == SHADER_VS3) {
                line("dcl_position o0");
                for (int k = 0; k < SHADER_VARYING_COUNT; ++k) line("dcl_" + Dx9VaryingUsage(k) + " o" + std::to_string(k + 1));
            }
        } else {
            for (int k = 0; k < SHADER_VARYING_COUNT; ++k) {
                if (!varyingUsed[k]) continue;
                if (target == SHADER_PS3) line("dcl_" + Dx9VaryingUsage(k) + " v" + std::to_string(k));
                else if (k < SHADER_VARYING_TEXCOORD0) line("dcl v" + std::to_string(k));
                else line("dcl t" + std::to_string(k - SHADER_VARYING_TEXCOORD0));
            }
        }
        // Declarations in the order Wine's assembler writes them, so that its tokens compare equal:
        // ps_2_0 puts the samplers before the constants, ps_3_0 after them.
        auto samplers = [&]() {
            for (int s = 0; s < 16; ++s) {
                if (samplerUsed[s]) line(std::string(samplerDim[s] == 3 ? "dcl_volume" : "dcl_2d") + " s" + std::to_string(s));
            }
        };
        if (target == SHADER_PS2) samplers();
        for (const Literal& l : literals) {
            // Unfilled components of a packed literal register are written as 0.
            line("def c" + std::to_string(l.reg) + ", " + ShaderFloatText(l.v[0]) + ", " + ShaderFloatText(l.used > 1 ? l.v[1] : 0.0f) +
                 ", " + ShaderFloatText(l.used > 2 ? l.v[2] : 0.0f) + ", " + ShaderFloatText(l.used > 3 ? l.v[3] : 0.0f));
        }
        if (target == SHADER_PS3) samplers();
    }

    for (const ShaderInstr& in : code) {
        std::string s = in.op;
        // For these shader model 4 ops every source prints a single channel.
        const bool single = sm4 && (in.op.compare(0, 7, "discard") == 0 || in.op.compare(0, 3, "if_") == 0);
        bool first = true;
        if (in.hasDst) {
            s += " " + destination(in.dst);
            first = false;
        }
        for (const ShaderVal& v : in.src) {
            s += first ? " " : ", ";
            s += source(v, single);
            first = false;
        }
        line(s);
    }
    // Shader model 4 text ends with ret; Direct3D 9 text has none.
    if (sm4) line("ret");
    return out;
}
