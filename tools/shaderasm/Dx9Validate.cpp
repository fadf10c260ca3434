// Program-wide checks of a Direct3D 9 shader, the ones the Windows runtime makes before a token
// stream reaches the driver and Wine skips: declarations first and complete, one distinct c#, v#
// and t# per instruction (read ports), no read of a temporary component that was never written,
// balanced flow control, instruction budgets, the dependent-read depth of ps 2.0, and the
// position / colour outputs a shader must write.
//
// Never-written reads are judged along every path: after if/else a component counts as written
// only when both branches write it (or it was written before the if). A loop body is taken to run
// at least once; after it, a component counts as written if the body writes it before every break.
// Code after the main program's ret (subroutines) and temporaries after a call are not judged.
#include <algorithm>
#include <array>
#include <cstring>

#include "tools/shaderasm/Dx9Program.h"
#include "tools/shaderasm/ShaderAsm.h"

// Maps result channels to the source components they read through the swizzle, two bits per
// channel starting at x. Example: channels 0x3 (x, y) with swizzle 0x1B give components w and z,
// mask 0xC; with the identity swizzle 0xE4 the mask stays 0x3.
static unsigned ChannelsToComponents(unsigned channels, uint8_t swizzle) {
    unsigned mask = 0;
    for (int c = 0; c < 4; ++c) {
        if (channels & (1u << c)) mask |= 1u << ((swizzle >> (2 * c)) & 3);
    }
    return mask;
}

// Rows of the matrix operand: 4 for m4x4 and m3x4, 2 for m3x2, and 3 for the remaining matrix
// opcodes (m4x3, m3x3).
static int MatrixRows(int opcode) {
    return opcode == DX9_OP_M4X4 || opcode == DX9_OP_M3X4 ? 4 : opcode == DX9_OP_M3X2 ? 2 : 3;
}

// Picks the result channels that source `index` feeds from the opcode's read rule, then maps them
// through the source swizzle. Paths that return early give a component mask directly, with no
// swizzle applied.
unsigned Dx9SourceReadMask(const Dx9Instruction& in, size_t index, int samplerType) {
    const Dx9Operand& s = in.src[index];
    const int opcode = in.op->opcode;
    unsigned channels = 0;
    switch (in.op->readRule) {
    case DX9_READ_PERCHANNEL:
        if (opcode == 34 /* sgn */ && index > 0) return 0;  // scratch registers, overwritten
        // Without a destination (for example texkill), all four channels count as read.
        channels = in.hasDst ? in.dst.mask : 0xF;
        break;
    case DX9_READ_SCALAR:
        if (opcode == DX9_OP_SINCOS && index > 0) return 0xF;
        channels = 1;
        break;
    case DX9_READ_DP3: channels = 7; break;
    case DX9_READ_DP4: channels = 0xF; break;
    // dp2add reads .xy of its first two sources and one scalar from the third.
    case DX9_READ_DP2ADD: channels = index == 2 ? 1 : 3; break;
    case DX9_READ_MATRIX: {
        const bool fourWide = opcode == DX9_OP_M4X4 || opcode == DX9_OP_M4X3;
        // Returned without the swizzle: the row register's own components, the same for each row
        // that the caller checks.
        if (index == 1) return fourWide ? 0xF : 0x7;  // each row of the matrix operand
        channels = fourWide ? 0xF : 0x7;
        break;
    }
    case DX9_READ_LIT: channels = 0xB; break;  // x, y, w
    // dst reads .yz of its first source and .yw of its second.
    case DX9_READ_DST: channels = index == 0 ? 0x6 : 0xA; break;
    case DX9_READ_XYZ: channels = 7; break;
    case DX9_READ_TEX: {
        if (index == 1) return 0;  // the sampler
        // A 2D sampler takes an xy coordinate; cube and volume samplers take xyz.
        channels = samplerType == 2 ? 0x3 : 0x7;
        if (index == 0 && (in.control != 0 || opcode == DX9_OP_TEXLDL)) channels |= 0x8;  // texldp / texldb / texldl use .w
        break;
    }
    default: return 0;
    }
    return ChannelsToComponents(channels, s.swizzle);
}

namespace {

// Temporaries tracked for never-written reads and ps 2.0 dependent-read depth. Higher numbers are
// not judged, and every index into the tracking arrays is checked against this bound.
constexpr int kTrackedTemps = 32;
// Written components per temporary, plus a0 and p0 after them.
constexpr int kA0 = kTrackedTemps;
// Slots 0 to 31 hold one component bit mask per temporary (bit 0 = x); slot kA0 holds a0 and slot
// kP0 holds p0.
constexpr int kP0 = kTrackedTemps + 1;
typedef std::array<uint8_t, kTrackedTemps + 2> WrittenState;

enum FrameKind { FRAME_IF, FRAME_LOOP, FRAME_REP };

// One open if, loop or rep. `before` is the written state at the opening instruction. `thenEnd` is
// the state when else was reached. `exit` is the meet of the states at every break that leaves
// this loop; it is valid only when `hasExit` is set.
struct Frame {
    int kind = FRAME_IF;
    int line = 0;
    WrittenState before{};
    WrittenState thenEnd{};
    bool inElse = false;
    bool hasExit = false;
    WrittenState exit{};
};

// What a dcl said about one register. `usage` stays -1 for dcl forms without a usage, so usage
// matching skips them.
struct Declared {
    bool declared = false;
    uint8_t mask = 0;
    int usage = -1, usageIndex = 0, samplerType = 0;
};

// A component counts as written after two joining paths only if both wrote it. Example: r0 = 0x3
// on one path and 0x1 on the other gives 0x1, so only .x is written.
WrittenState Meet(const WrittenState& a, const WrittenState& b) {
    WrittenState r;
    for (size_t i = 0; i < r.size(); ++i) r[i] = a[i] & b[i];
    return r;
}

// Component letters for messages, in xyzw order. Example: 0xB gives "xyw".
std::string ComponentText(unsigned mask) {
    std::string s;
    for (int c = 0; c < 4; ++c) {
        if (mask & (1u << c)) s += "xyzw"[c];
    }
    return s;
}

const char* FrameName(int kind) { return kind == FRAME_IF ? "if" : kind == FRAME_LOOP ? "loop" : "rep"; }

struct Validator {
    const Dx9Program& program;
    AsmError& error;
    int model;
    Declared inputs[16], textures[8], samplers[16], outputs[12], misc[2];

    // Returns the declaration slot of a register type that needs a dcl, or null when the type or
    // number has no slot in this model. t# has slots only in ps 2.0, o# only in vs 3.0. Callers
    // treat null as "not declarable" or "not checked".
    Declared* DeclaredFor(int type, int number) {
        switch (type) {
        case DX9_INPUT: return number < 16 ? &inputs[number] : nullptr;
        case DX9_TEXTURE: return model == DX9_PS2 && number < 8 ? &textures[number] : nullptr;
        case DX9_SAMPLER: return number < 16 ? &samplers[number] : nullptr;
        case DX9_OUTPUT: return model == DX9_VS3 && number < 12 ? &outputs[number] : nullptr;
        case DX9_MISCTYPE: return number < 2 ? &misc[number] : nullptr;
        default: return nullptr;
        }
    }
    std::string Name(int type, int number) const { return Dx9RegisterName(model, type, number); }

    bool CheckDeclarations();
    bool CheckReadPorts(const Dx9Instruction& in);
    bool Run();
};

// Walks every instruction once. Any dcl, def, defi or defb found after an ordinary instruction
// fails. Each dcl is recorded in its Declared slot; a register declared twice, or a usage/index
// pair repeated within inputs or within outputs, is rejected. Run relies on this pass having
// filled the slots.
bool Validator::CheckDeclarations() {
    bool seenInstruction = false;
    for (const Dx9Instruction& in : program.instructions) {
        const int opcode = in.op->opcode;
        const bool declaration = opcode == DX9_OP_DCL || opcode == DX9_OP_DEF || opcode == DX9_OP_DEFI || opcode == DX9_OP_DEFB;
        if (!declaration) {
            seenInstruction = true;
            continue;
        }
        if (seenInstruction) {
            return AsmFail(error, in.line, "declarations and constant definitions must come before the first instruction");
        }
        if (opcode != DX9_OP_DCL) continue;
        Declared* d = DeclaredFor(in.dst.type, in.dst.number);
        if (d == nullptr) return AsmFail(error, in.line, "%s cannot be declared", Name(in.dst.type, in.dst.number).c_str());
        if (d->declared) return AsmFail(error, in.line, "%s is declared twice", Name(in.dst.type, in.dst.number).c_str());
        if (in.declKind == DX9_DECL_USAGE) {
            // Inputs of vertex shaders and of ps 3.0, and vs 3.0 outputs, link by usage and index.
            const Declared* group = in.dst.type == DX9_OUTPUT ? outputs : inputs;
            // The register being declared is not yet marked declared, so the scan never matches it
            // against itself.
            for (int i = 0; i < (in.dst.type == DX9_OUTPUT ? 12 : 16); ++i) {
                if (group[i].declared && group[i].usage == in.usage && group[i].usageIndex == in.usageIndex) {
                    return AsmFail(error, in.line, "%s repeats the usage of %s", Name(in.dst.type, in.dst.number).c_str(),
                                   Name(in.dst.type, i).c_str());
                }
            }
        }
        d->declared = true;
        d->mask = in.dst.mask;
        d->usage = in.declKind == DX9_DECL_USAGE ? in.usage : -1;
        d->usageIndex = in.usageIndex;
        d->samplerType = in.samplerType;
    }
    // Every declared output with usage 0 and index 0 overwrites `position`, so the last such
    // output decides whether the full-mask requirement is met.
    if (model == DX9_VS3) {
        bool position = false;
        for (const Declared& o : outputs) {
            if (o.declared && o.usage == 0 && o.usageIndex == 0) position = o.mask == 0xF;
        }
        if (!position) return AsmFail(error, program.versionLine, "vs_3_0 needs an output declared dcl_position with the full mask");
    }
    return true;
}

// Counts the distinct registers of each port type among the sources, and fails when more than
// `limit` differ. Repeated reads of the same register are free. Example: `mad r0, c0, c0, r1`
// passes, while `add r0, c0, c1` fails on the constant port.
bool Validator::CheckReadPorts(const Dx9Instruction& in) {
    struct Port {
        int type;
        const char* what;
        int limit;
    };
    const Port ports[] = {
        {DX9_CONST, "constant", 1},
        {DX9_INPUT, "input", 1},
        {DX9_TEXTURE, "texture-coordinate", 1},
        {DX9_TEMP, "temporary", 3},
    };
    const bool model2 = model == DX9_VS2 || model == DX9_PS2;
    for (const Port& port : ports) {
        // Type 3 means t# only in ps 2.0; in vertex shaders the same number is a0, so the texture
        // port is skipped there.
        if (port.type == DX9_TEXTURE && model != DX9_PS2) continue;
        const Dx9Operand* seen[4] = {nullptr, nullptr, nullptr, nullptr};
        int count = 0;
        for (size_t i = 0; i < in.src.size(); ++i) {
            const Dx9Operand& s = in.src[i];
            // sincos's 2.0 form reads its two fixed constants outside the port rule.
            if (in.op->opcode == DX9_OP_SINCOS && model2 && i > 0) continue;
            if (s.type != port.type) continue;
            bool same = false;
            for (int k = 0; k < count; ++k) {
                const Dx9Operand& o = *seen[k];
                // Two reads match only with the same number and the same addressing. A relative
                // read must also use the same address register and component, so c[a0.x] and
                // c[a0.y] count as two registers.
                if (o.number == s.number && o.relative == s.relative && (!s.relative || (o.relType == s.relType && o.relSwizzle == s.relSwizzle))) same = true;
            }
            if (same) continue;
            if (count == port.limit) {
                const std::string a = seen[0]->text, b = s.text;
                if (port.limit == 1) {
                    return AsmFail(error, in.line, "reads two different %s registers (%s and %s) in one instruction", port.what,
                                   AsmRemoveSpaces(a).c_str(), AsmRemoveSpaces(b).c_str());
                }
                return AsmFail(error, in.line, "reads more than %d different %s registers in one instruction", port.limit, port.what);
            }
            seen[count++] = &s;
        }
    }
    return true;
}

// Runs the declaration pass, then walks the instructions in order. For each one it counts slots,
// checks read ports, checks reads against the written state, updates ps 2.0 dependent depth,
// records writes, and updates the flow-control frames. After the walk it checks unclosed blocks,
// budgets and required outputs. The first failure stops the walk.
bool Validator::Run() {
    if (!CheckDeclarations()) return false;
    const Dx9Limits& limits = Dx9LimitsOf(model);
    const char* profileName = ShaderAsmProfileName(program.profile);

    WrittenState written{};
    std::vector<Frame> frames;
    // Turned off by a top-level ret or by a label, and never turned back on.
    bool judging = true;  // false after the main program's ret: subroutines are not judged
    int loopDepth = 0;    // `loop` frames open (they define aL)
    int slots = 0, textureSlots = 0;
    // Dependent-read level of the value in each temporary (ps 2.0 only); 0 means it came from no
    // texture lookup.
    int texDepth[kTrackedTemps] = {0};
    uint8_t positionWritten = 0, color0Written = 0;
    bool relativeOutputWrite = false;
    // The vs 3.0 output declared with position usage and index 0 (the last one if several). Writes
    // to it count toward the position check.
    int positionRegister = -1;
    if (model == DX9_VS3) {
        for (int i = 0; i < 12; ++i) {
            if (outputs[i].declared && outputs[i].usage == 0 && outputs[i].usageIndex == 0) positionRegister = i;
        }
    }

    for (const Dx9Instruction& in : program.instructions) {
        const Dx9OpInfo& op = *in.op;
        const int opcode = op.opcode;
        // Declarations and constant definitions take no instruction slots and read nothing.
        if (opcode == DX9_OP_DCL || opcode == DX9_OP_DEF || opcode == DX9_OP_DEFI || opcode == DX9_OP_DEFB) continue;
        // ps 2.0 keeps separate budgets for texture and arithmetic instructions. Other models
        // charge the vertex or pixel slot column of the opcode table.
        if (op.texture && model == DX9_PS2) textureSlots += 1;
        else slots += (model & DX9_VS) ? op.vsSlots : op.psSlots;

        if (!CheckReadPorts(in)) return false;

        // Which sampler the instruction uses (for its coordinate width).
        int samplerType = 0;
        if (op.readRule == DX9_READ_TEX) {
            const Dx9Operand& s = in.src[1];
            // For the texld family, source 1 is the sampler. Its declared type sets the coordinate
            // width passed to Dx9SourceReadMask.
            const Declared* d = DeclaredFor(DX9_SAMPLER, s.number);
            if (d == nullptr || !d->declared) return AsmFail(error, in.line, "sampler %s is used but not declared", Name(DX9_SAMPLER, s.number).c_str());
            samplerType = d->samplerType;
        }

        // Reads.
        auto checkRead = [&](const Dx9Operand& s, unsigned components, int rows) -> bool {
            // `rows` is the number of consecutive temporaries the operand covers; it is above 1
            // only for the matrix operand.
            if (s.relative && s.relType == DX9_LOOP && loopDepth == 0) {
                return AsmFail(error, in.line, "aL is used outside a loop: \"%s\"", s.text.c_str());
            }
            if (s.relative && s.relType == DX9_ADDR && judging) {
                const unsigned c = 1u << (s.relSwizzle & 3);
                if (!(written[kA0] & c)) return AsmFail(error, in.line, "reads a0.%c before mova writes it", "xyzw"[s.relSwizzle & 3]);
            }
            if (s.type == DX9_INPUT || s.type == DX9_TEXTURE || s.type == DX9_MISCTYPE) {
                if (s.relative) return true;  // the index is known only at run time
                const Declared* d = DeclaredFor(s.type, s.number);
                if (d != nullptr && !d->declared) return AsmFail(error, in.line, "%s is read but not declared", Name(s.type, s.number).c_str());
                // Pixel-shader inputs deliver only the declared components.
                if (d != nullptr && (model & DX9_PS) && s.type != DX9_MISCTYPE && (components & ~d->mask)) {
                    return AsmFail(error, in.line, "reads %s.%s, but the declaration of %s has only .%s", Name(s.type, s.number).c_str(),
                                   ComponentText(components & ~d->mask).c_str(), Name(s.type, s.number).c_str(), ComponentText(d->mask).c_str());
                }
            }
            if (s.type == DX9_TEMP && judging) {
                for (int r = 0; r < rows; ++r) {
                    // Matrix rows occupy consecutive temporaries. Example: `m4x4 r0, v0, r4`
                    // checks r4 through r7 with the four-wide row mask.
                    const int reg = s.number + r;
                    if (reg >= kTrackedTemps) continue;
                    const unsigned missing = components & ~unsigned(written[reg]);
                    if (missing) {
                        return AsmFail(error, in.line, "reads %s.%s, which is never written before", Name(DX9_TEMP, reg).c_str(),
                                       ComponentText(missing).c_str());
                    }
                }
            }
            if (s.type == DX9_PREDICATE && judging && !(written[kP0] & (1u << (s.swizzle & 3)))) {
                return AsmFail(error, in.line, "reads p0.%c before setp writes it", "xyzw"[s.swizzle & 3]);
            }
            return true;
        };
        for (size_t i = 0; i < in.src.size(); ++i) {
            const Dx9Operand& s = in.src[i];
            if (s.type == DX9_LOOP && loopDepth == 0 && opcode != DX9_OP_LOOP) {
                return AsmFail(error, in.line, "aL is used outside a loop");
            }
            // Only source 1 of a matrix instruction spans several registers.
            const int rows = op.readRule == DX9_READ_MATRIX && i == 1 ? MatrixRows(opcode) : 1;
            if (!checkRead(s, Dx9SourceReadMask(in, i, samplerType), rows)) return false;
        }
        if (in.predicated && !checkRead(in.predicate, 1u << (in.predicate.swizzle & 3), 1)) return false;
        // texkill's operand sits in the destination slot but is read, so its mask is checked as a
        // read.
        if (opcode == DX9_OP_TEXKILL && !checkRead(in.dst, in.dst.mask, 1)) return false;
        if (in.hasDst && in.dst.relative && opcode != DX9_OP_TEXKILL) {
            if (in.dst.relType == DX9_LOOP && loopDepth == 0) return AsmFail(error, in.line, "aL is used outside a loop: \"%s\"", in.dst.text.c_str());
        }

        // ps 2.0 dependent reads: a lookup whose coordinate comes from a temporary is dependent;
        // each lookup fed by an earlier one adds a level.
        int resultDepth = 0;
        if (model == DX9_PS2) {
            for (const Dx9Operand& s : in.src) {
                if (s.type == DX9_TEMP && s.number < kTrackedTemps && texDepth[s.number] > resultDepth) resultDepth = texDepth[s.number];
            }
            if (op.readRule == DX9_READ_TEX) {
                const Dx9Operand& coord = in.src[0];
                // A lookup whose coordinate comes from t# is level 1; one fed by a temporary is
                // one level above that value (at least 2). Example: `texld r0, t0, s0` gives 1,
                // `texld r1, r0, s0` gives 2, and arithmetic on r1 carries 2 into its result
                // through the loop above.
                resultDepth = coord.type == DX9_TEXTURE ? 1 : (texDepth[coord.number] > 1 ? texDepth[coord.number] : 1) + 1;
                if (resultDepth > 4) {
                    return AsmFail(error, in.line, "texture read is dependent %d levels deep (at most 4 in ps_2_0)", resultDepth);
                }
            }
        }

        // Writes.
        if (in.hasDst && opcode != DX9_OP_TEXKILL) {
            const Dx9Operand& d = in.dst;
            if (in.predicated) {
                // A predicated write may not happen: it initialises nothing.
            } else if (d.type == DX9_TEMP && d.number < kTrackedTemps) {
                written[d.number] |= d.mask;
                // A full-mask write replaces the stored level; a partial write keeps the deeper of
                // the old and new levels, since the other components remain.
                if (model == DX9_PS2) texDepth[d.number] = d.mask == 0xF ? resultDepth : std::max(texDepth[d.number], resultDepth);
            } else if (d.type == DX9_ADDR && (model & DX9_VS)) {
                // a0 is tracked only in vertex shaders, where type 3 is the address register.
                written[kA0] |= d.mask;
            } else if (d.type == DX9_PREDICATE) {
                written[kP0] |= d.mask;
            }
            // In vs 2.0 the position is oPos, rasterizer output 0.
            if (model == DX9_VS2 && d.type == DX9_RASTOUT && d.number == 0) positionWritten |= d.mask;
            if (model == DX9_VS3 && d.type == DX9_OUTPUT) {
                if (d.relative) {
                    // The target index is known only at run time, so a relative write disables the
                    // final position check.
                    relativeOutputWrite = true;
                } else {
                    const Declared* o = DeclaredFor(DX9_OUTPUT, d.number);
                    if (o == nullptr || !o->declared) return AsmFail(error, in.line, "output %s is written but not declared", Name(DX9_OUTPUT, d.number).c_str());
                    if (d.mask & ~o->mask) {
                        return AsmFail(error, in.line, "writes %s.%s, but the declaration of %s has only .%s", Name(DX9_OUTPUT, d.number).c_str(),
                                       ComponentText(d.mask & ~o->mask).c_str(), Name(DX9_OUTPUT, d.number).c_str(), ComponentText(o->mask).c_str());
                    }
                    if (d.number == positionRegister) positionWritten |= d.mask;
                }
            }
            if ((model & DX9_PS) && d.type == DX9_COLOROUT && d.number == 0) color0Written |= d.mask;
        }

        // Flow control.
        switch (opcode) {
        // The if body sees the current state; `before` is kept for else and for an if without
        // else.
        case DX9_OP_IF:
        case DX9_OP_IFC: {
            Frame f;
            f.kind = FRAME_IF;
            f.line = in.line;
            f.before = written;
            frames.push_back(f);
            break;
        }
        case DX9_OP_ELSE:
            if (frames.empty() || frames.back().kind != FRAME_IF || frames.back().inElse) return AsmFail(error, in.line, "else without if");
            // The else branch starts from the state at the if, not from the end of the then
            // branch.
            frames.back().thenEnd = written;
            frames.back().inElse = true;
            written = frames.back().before;
            break;
        case DX9_OP_ENDIF:
            if (frames.empty() || frames.back().kind != FRAME_IF) return AsmFail(error, in.line, "endif without if");
            // Without else the if may be skipped entirely, so the then-branch result is met with
            // the state before the if.
            written = Meet(written, frames.back().inElse ? frames.back().thenEnd : frames.back().before);
            frames.pop_back();
            break;
        case DX9_OP_LOOP:
        // The body is taken to run at least once, so its end state flows straight on; exits from
        // break are met in at the end of the block.
        case DX9_OP_REP: {
            Frame f;
            f.kind = opcode == DX9_OP_LOOP ? FRAME_LOOP : FRAME_REP;
            f.line = in.line;
            f.before = written;
            frames.push_back(f);
            // aL is defined only inside `loop`, not inside `rep`.
            if (opcode == DX9_OP_LOOP) ++loopDepth;
            break;
        }
        case DX9_OP_ENDLOOP:
        case DX9_OP_ENDREP: {
            const int kind = opcode == DX9_OP_ENDLOOP ? FRAME_LOOP : FRAME_REP;
            if (frames.empty() || frames.back().kind != kind) {
                return AsmFail(error, in.line, "%s without %s", in.mnemonic.c_str(), kind == FRAME_LOOP ? "loop" : "rep");
            }
            // After the loop, a component counts as written only if it was written both at the end
            // of the body and at every break.
            if (frames.back().hasExit) written = Meet(written, frames.back().exit);
            frames.pop_back();
            if (kind == FRAME_LOOP) --loopDepth;
            break;
        }
        case DX9_OP_BREAK:
        case DX9_OP_BREAKC:
        case DX9_OP_BREAKP: {
            Frame* loop = nullptr;
            // Searches outward, skipping if frames, for the innermost loop or rep that the break
            // leaves.
            for (size_t i = frames.size(); i-- > 0;) {
                if (frames[i].kind != FRAME_IF) {
                    loop = &frames[i];
                    break;
                }
            }
            if (loop == nullptr) return AsmFail(error, in.line, "%s outside a loop", in.mnemonic.c_str());
            loop->exit = loop->hasExit ? Meet(loop->exit, written) : written;
            loop->hasExit = true;
            break;
        }
        case DX9_OP_RET:
            // A ret inside a block is a conditional return from the main program; only a top-level
            // ret ends it.
            if (frames.empty()) judging = false;
            break;
        case DX9_OP_LABEL:
            // A label starts a subroutine, which must not sit inside an open block; from here on
            // reads are not judged.
            if (!frames.empty()) return AsmFail(error, in.line, "label inside %s", FrameName(frames.back().kind));
            judging = false;
            break;
        case DX9_OP_CALL:
        case DX9_OP_CALLNZ:
            // The subroutine may write any temporary; what it writes is not followed.
            for (int i = 0; i < kTrackedTemps; ++i) written[i] = 0xF;
            break;
        default: break;
        }
    }
    const int last = program.lastLine;
    // The innermost unclosed block is reported at its opening line.
    if (!frames.empty()) return AsmFail(error, frames.back().line, "%s is never closed", FrameName(frames.back().kind));
    if (model == DX9_PS2) {
        // Budget and output failures have no single culprit instruction, so they are reported at
        // the program's last line.
        if (slots > limits.slots) return AsmFail(error, last, "uses %d arithmetic instruction slots (ps_2_0 has %d)", slots, limits.slots);
        if (textureSlots > limits.textureSlots) return AsmFail(error, last, "uses %d texture instruction slots (ps_2_0 has %d)", textureSlots, limits.textureSlots);
    } else if (slots > limits.slots) {
        return AsmFail(error, last, "uses %d instruction slots (%s has %d)", slots, profileName, limits.slots);
    }
    if ((model & DX9_VS) && !relativeOutputWrite && positionWritten != 0xF) {
        return AsmFail(error, last, "the position output is not written in all four components");
    }
    // Every pixel shader must write all four components of oC0.
    if ((model & DX9_PS) && color0Written != 0xF) {
        return AsmFail(error, last, "oC0 is not written in all four components");
    }
    return true;
}

}  // namespace

bool Dx9ValidateProgram(const Dx9Program& program, AsmError& error) {
    // Starts from empty declaration tables; Run fills them through CheckDeclarations before
    // anything reads them.
    Validator v{program, error, program.model, {}, {}, {}, {}, {}};
    return v.Run();
}
