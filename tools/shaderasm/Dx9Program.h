// The Direct3D 9 assembler's parsed program: one record per instruction, the opcode table and the
// register numbering, shared by the parser/encoder (Dx9Assembler.cpp) and the program-wide checks
// (Dx9Validate.cpp). Internal to tools/shaderasm.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/shaderasm/AsmText.h"

// Register types as the token format numbers them (the 5-bit type split over two fields).
enum Dx9RegisterType {
    DX9_TEMP = 0,
    DX9_INPUT = 1,
    DX9_CONST = 2,
    DX9_ADDR = 3,  // a0 in vertex shaders; the same number is t# (TEXTURE) in pixel shaders
    DX9_TEXTURE = 3,
    DX9_RASTOUT = 4,
    DX9_ATTROUT = 5,
    DX9_TEXCRDOUT = 6,  // oT# before vs 3.0; o# (OUTPUT) in vs 3.0
    DX9_OUTPUT = 6,
    DX9_CONSTINT = 7,
    DX9_COLOROUT = 8,
    DX9_DEPTHOUT = 9,
    DX9_SAMPLER = 10,
    DX9_CONSTBOOL = 14,
    DX9_LOOP = 15,
    DX9_MISCTYPE = 17,
    DX9_LABEL = 18,
    DX9_PREDICATE = 19,
};

// Profile bits used by the opcode table.
enum {
    DX9_VS2 = 1,
    DX9_VS3 = 2,
    DX9_PS2 = 4,
    DX9_PS3 = 8,
    DX9_VS = DX9_VS2 | DX9_VS3,
    DX9_PS = DX9_PS2 | DX9_PS3,
    DX9_ALL = DX9_VS | DX9_PS,
    DX9_FLOWMODELS = DX9_VS | DX9_PS3,
};

// How an instruction reads its sources: which result channels a source feeds (before its swizzle).
enum Dx9ReadRule {
    DX9_READ_PERCHANNEL,  // channel c of the result reads channel c of each source
    DX9_READ_SCALAR,      // one replicated source component
    DX9_READ_DP3,
    DX9_READ_DP4,
    DX9_READ_DP2ADD,
    DX9_READ_MATRIX,  // m4x4 and friends
    DX9_READ_LIT,
    DX9_READ_DST,
    DX9_READ_XYZ,  // crs, nrm
    DX9_READ_TEX,  // texld family: coordinate components by sampler type
    DX9_READ_NONE,
};

struct Dx9OpInfo {
    const char* name;
    int opcode;
    int dsts;     // 0 or 1
    int srcs;     // sources in shader model 3.0 form (sincos and sgn differ in 2.0, see the parser)
    int models;   // DX9_VS2 ...
    int vsSlots;  // instruction slots in vertex shaders
    int psSlots;  // arithmetic slots in pixel shaders (texture instructions: see `texture`)
    int readRule;
    bool texture;  // counts against ps 2.0's texture-instruction budget
    bool flow;     // flow control (not allowed to carry a destination or result modifiers)
};

struct Dx9Operand {
    int type = -1;
    int number = 0;
    bool relative = false;
    int relType = DX9_ADDR;  // DX9_ADDR (a0) or DX9_LOOP (aL)
    uint8_t relSwizzle = 0;  // replicated component of a0; 0xE4 for aL
    uint8_t swizzle = 0xE4;  // sources
    bool hasSwizzle = false;
    uint8_t mask = 0xF;  // destinations
    bool hasMask = false;
    int modifier = 0;        // source modifier code (1 negate, 11 abs, 12 negated abs, 13 not)
    int resultModifier = 0;  // destination: 1 saturate, 2 partial precision, 4 centroid
    std::string text;        // as written, for messages
};

enum Dx9DeclKind {
    DX9_DECL_NONE,
    DX9_DECL_USAGE,    // dcl_<usage><index>
    DX9_DECL_PLAIN,    // dcl (ps 2.0 inputs, vPos, vFace)
    DX9_DECL_SAMPLER,  // dcl_2d / dcl_cube / dcl_volume
};

struct Dx9Instruction {
    int line = 0;
    std::string mnemonic;  // as written ("if_lt", "texldp"), for messages
    const Dx9OpInfo* op = nullptr;
    uint32_t control = 0;  // bits 23:16 of the instruction token (comparison, texld variant)
    bool predicated = false;
    Dx9Operand predicate;
    bool hasDst = false;
    Dx9Operand dst;
    std::vector<Dx9Operand> src;
    int declKind = DX9_DECL_NONE;
    int usage = 0, usageIndex = 0, samplerType = 0;  // samplerType: 2 2D, 3 cube, 4 volume
    uint32_t values[4] = {0, 0, 0, 0};               // def, defi, defb
    int valueCount = 0;
};

struct Dx9Program {
    int profile = 0;  // SHADERASM_* profile
    int model = 0;    // DX9_VS2 ...
    int versionLine = 0;
    int lastLine = 0;
    std::vector<Dx9Instruction> instructions;
};

// Opcode numbers the checks need by name.
enum {
    DX9_OP_MOV = 1,
    DX9_OP_SUB = 3,
    DX9_OP_M4X4 = 20,
    DX9_OP_M4X3 = 21,
    DX9_OP_M3X4 = 22,
    DX9_OP_M3X3 = 23,
    DX9_OP_M3X2 = 24,
    DX9_OP_CALL = 25,
    DX9_OP_CALLNZ = 26,
    DX9_OP_LOOP = 27,
    DX9_OP_RET = 28,
    DX9_OP_ENDLOOP = 29,
    DX9_OP_LABEL = 30,
    DX9_OP_DCL = 31,
    DX9_OP_SINCOS = 37,
    DX9_OP_REP = 38,
    DX9_OP_ENDREP = 39,
    DX9_OP_IF = 40,
    DX9_OP_IFC = 41,
    DX9_OP_ELSE = 42,
    DX9_OP_ENDIF = 43,
    DX9_OP_BREAK = 44,
    DX9_OP_BREAKC = 45,
    DX9_OP_MOVA = 46,
    DX9_OP_DEFB = 47,
    DX9_OP_DEFI = 48,
    DX9_OP_TEXKILL = 65,
    DX9_OP_TEXLD = 66,
    DX9_OP_DEF = 81,
    DX9_OP_TEXLDD = 93,
    DX9_OP_SETP = 94,
    DX9_OP_TEXLDL = 95,
    DX9_OP_BREAKP = 96,
};

// Register-file limits of one model (counts, so valid numbers are 0 .. count-1).
struct Dx9Limits {
    int temps, consts, ints, bools, inputs, textures, samplers, colorOutputs, texcoordOutputs, outputs, labels;
    int slots, textureSlots;  // instruction slots (ps 2.0: arithmetic and texture budgets apart)
};
const Dx9Limits& Dx9LimitsOf(int model);

// Text of a register for messages ("c3", "oPos", "t0").
std::string Dx9RegisterName(int model, int type, int number);

// Components of the register that source `index` of `instruction` reads (bit 0 = x), after the
// swizzle; `samplerType` is the declared type of the sampler the instruction uses (0 if none).
// For matrix instructions this is the mask of each row of the matrix operand.
unsigned Dx9SourceReadMask(const Dx9Instruction& instruction, size_t index, int samplerType);

// Program-wide checks (declarations, read ports, never-written temporaries, flow control,
// instruction budgets, outputs). Records the first fault in `error`.
bool Dx9ValidateProgram(const Dx9Program& program, AsmError& error);
