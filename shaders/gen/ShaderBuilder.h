// The shader builder: one intermediate form for every target. A template describes a program as a
// straight line of instructions on virtual registers (each written once per component), on the
// registers of its inputs, outputs and constants, and on literals. The builder lowers each step to
// the target's own instructions as it is emitted (saturation in vs_2_0, rcp and lerp in shader
// model 4.0, the read-port and swizzle rules of Direct3D 9), and Text() allocates the hardware
// temporaries by liveness and prints assembly for our assembler: vs_2_0, vs_3_0, ps_2_0, ps_3_0,
// vs_4_0 or ps_4_0.
//
// Build-time only; a template fault shows up as a refusal of the assembler with the slot named.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum ShaderTarget {
    SHADER_VS2,
    SHADER_VS3,
    SHADER_PS2,
    SHADER_PS3,
    SHADER_VS4,
    SHADER_PS4,
};

inline bool ShaderIsVertex(int t) { return t == SHADER_VS2 || t == SHADER_VS3 || t == SHADER_VS4; }
inline bool ShaderIsSm4(int t) { return t == SHADER_VS4 || t == SHADER_PS4; }
inline bool ShaderIsSm2(int t) { return t == SHADER_VS2 || t == SHADER_PS2; }

// One operand: a virtual temporary, a named register, or a literal, with its swizzle (sources) or
// write mask (destinations).
struct ShaderVal {
    enum Kind : uint8_t { NONE, TEMP, REG, LIT };
    Kind kind = NONE;
    int vreg = -1;            // TEMP
    std::string reg;          // REG: "c12", "v3", "t0", "cb0[4]", "o3", "oPos", "a0", "s0" ...
    int port = 0;             // Direct3D 9 read port of a REG: 0 none, 1 constant, 2 input v#, 3 t#
    uint32_t lit[4] = {0, 0, 0, 0};  // LIT: bit patterns of the four components (before the swizzle)
    bool litInt = false;      // LIT: print as integers
    uint8_t swz[4] = {0, 1, 2, 3};
    uint8_t mask = 0xF;
    bool neg = false;
    bool noSwizzle = false;   // samplers and the like: printed bare
    int relVreg = -1;         // shader model 4.0 relative index: cb[r.c + relOffset]
    int relComp = 0;
    int relOffset = 0;

    // Swizzle on top of the current one ("xxxx", "zyx", "w"); a short swizzle repeats its last letter.
    ShaderVal S(const char* swizzle) const;
    // The same register as a destination with a write mask ("xy").
    ShaderVal W(const char* mask) const;
    ShaderVal Neg() const;
    // Component c as a replicated scalar.
    ShaderVal C(int c) const;
};

enum {
    SHADER_ATTR_POSITION,
    SHADER_ATTR_BLENDWEIGHT0,
    SHADER_ATTR_BLENDWEIGHT1,
    SHADER_ATTR_BLENDINDICES0,
    SHADER_ATTR_BLENDINDICES1,
    SHADER_ATTR_NORMAL,
    SHADER_ATTR_TANGENT,
    SHADER_ATTR_BINORMAL,
    SHADER_ATTR_COLOR0,
    SHADER_ATTR_COLOR1,
    SHADER_ATTR_TEXCOORD0,
    SHADER_ATTR_TEXCOORD1,
    SHADER_ATTR_COUNT
};

// Varyings: 0 COLOR0, 1 COLOR1, 2 + k TEXCOORDk (k 0..7).
enum {
    SHADER_VARYING_COLOR0 = 0,
    SHADER_VARYING_COLOR1 = 1,
    SHADER_VARYING_TEXCOORD0 = 2,
    SHADER_VARYING_COUNT = 10,
};

struct ShaderInstr {
    std::string op;              // the target's mnemonic, with its suffixes ("mul_sat", "discard_nz")
    bool hasDst = true;
    ShaderVal dst;
    std::vector<ShaderVal> src;
};

struct ShaderBuilder {
    int target = SHADER_VS4;
    // Vertex inputs of Direct3D 11 programs: the signature of the (bump, skin) pair.
    int bump = 0, skin = 0;

    std::vector<ShaderInstr> code;
    int vregCount = 0;
    // Direct3D 9 literal registers: register number and its four values.
    struct Literal {
        int reg;
        int used;
        float v[4];
    };
    std::vector<Literal> literals;
    // What the program touches, for its declarations.
    bool attrUsed[SHADER_ATTR_COUNT] = {};
    bool varyingUsed[SHADER_VARYING_COUNT] = {};
    bool samplerUsed[16] = {};
    int samplerDim[16] = {};     // 2 or 3
    bool cbUsed[4] = {};
    bool cbRelative[4] = {};
    bool fogWritten = false;     // vs_2_0 oFog
    std::string failure;         // a template fault (literal registers exhausted ...)

    explicit ShaderBuilder(int t) : target(t) {}

    // ---- operands ---------------------------------------------------------------------------------
    ShaderVal NewTemp();
    ShaderVal Lit(float x);
    ShaderVal Lit(float x, float y, float z, float w);
    ShaderVal LitInt(int x, int y, int z, int w);
    // Constant register: Direct3D 9 c#, or float4 row `row` of constant buffer `cb`.
    ShaderVal Const(int cb, int row, int dx9Register);
    // Bone rows: Direct3D 9 c[a0.comp + base + row]; shader model 4.0 cb3[index.comp + row].
    ShaderVal BoneRow(ShaderVal index, int comp, int row);
    ShaderVal Attr(int attribute);
    ShaderVal Varying(int varying);
    // Vertex outputs: a varying, the position, vs_2_0 fog. Pixel output colour.
    ShaderVal OutVarying(int varying);
    ShaderVal OutPosition();
    ShaderVal OutFog();
    ShaderVal OutColor();

    // ---- emission ---------------------------------------------------------------------------------
    // One target instruction; applies the read-port and swizzle rules and vs_2_0 saturation.
    void Emit(const std::string& op, ShaderVal dst, std::vector<ShaderVal> src, bool sat = false);
    void EmitNoDst(const std::string& op, std::vector<ShaderVal> src);

    // Each returns a new temporary written in `mask`.
    ShaderVal Mov(ShaderVal a, const char* mask = "xyzw", bool sat = false);
    ShaderVal Add(ShaderVal a, ShaderVal b, const char* mask = "xyzw", bool sat = false);
    ShaderVal Sub(ShaderVal a, ShaderVal b, const char* mask = "xyzw", bool sat = false);
    ShaderVal Mul(ShaderVal a, ShaderVal b, const char* mask = "xyzw", bool sat = false);
    ShaderVal Mad(ShaderVal a, ShaderVal b, ShaderVal c, const char* mask = "xyzw", bool sat = false);
    ShaderVal Max(ShaderVal a, ShaderVal b, const char* mask = "xyzw");
    ShaderVal Min(ShaderVal a, ShaderVal b, const char* mask = "xyzw");
    // a + (b - a) * w, per component.
    ShaderVal Lerp(ShaderVal a, ShaderVal b, ShaderVal w, const char* mask = "xyzw");
    // Scalar results, returned replicated (.xxxx).
    ShaderVal Dp3(ShaderVal a, ShaderVal b, bool sat = false);
    ShaderVal Dp4(ShaderVal a, ShaderVal b);
    ShaderVal Rcp(ShaderVal a);
    ShaderVal Rsq(ShaderVal a);
    ShaderVal Exp2(ShaderVal a);
    ShaderVal Log2(ShaderVal a);
    ShaderVal Max3(ShaderVal a);  // max of .x, .y, .z
    ShaderVal Normalize3(ShaderVal a);  // .xyz
    // Texture read: 2-D or volume; the coordinate's first 2 or 3 components.
    ShaderVal Sample(int slot, ShaderVal coord, int dim = 2);
    // Copies `a` into an output register (or any destination) with a mask.
    void Write(ShaderVal dst, ShaderVal a);

    // The program text; empty with `failure` set when a template broke a rule no target can meet.
    std::string Text() const;

private:
    ShaderVal Scalar(const char* op, ShaderVal a);
    ShaderVal Fix(ShaderVal s, unsigned needed, std::vector<ShaderVal>& seenConst, std::vector<ShaderVal>& seenInput,
                  std::vector<ShaderVal>& seenTex);
};

// Float text as both assemblers (ours and the oracle) read it: "1.0", "0.00390625", "-1.44269502".
std::string ShaderFloatText(float v);
