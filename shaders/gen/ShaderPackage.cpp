// Packaging of the model shader slots (see ShaderPackage.h).
#include "shaders/gen/ShaderPackage.h"

#include <unordered_map>

#include "platform/core/kit_text.h"
#include "shaders/gen/ShaderParallel.h"
#include "tools/lz/LzEncoder.h"
#include "tools/shaderasm/ShaderAsm.h"

// Works in a fixed order: dedupe slot texts, assemble each distinct text once, check sizes, fill
// the per-slot data, cut programs into blocks, write the index, LZ-pack the index and each block,
// then text-pack the result. On any failure it returns -1 and leaves the package partly filled.
int ShaderBuildPackage(const std::vector<ShaderSlotProgram>& slots, int tableCount, ShaderPackage* package, std::string* error) {
    ShaderPackage& p = *package;
    // Resets the package so a reused one starts with empty vectors and zero counters.
    p = ShaderPackage();
    p.code.resize(slots.size());
    p.filledPerTable.assign(size_t(tableCount), 0);
    // Each distinct program is assembled once (on a few threads), then copied to every slot with it.
    std::unordered_map<std::string, size_t> assembled;  // program text -> index in `distinct`
    std::vector<size_t> distinct;                       // first slot of each distinct program
    std::vector<size_t> programOf(slots.size(), 0);
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].text.empty()) continue;
        // emplace inserts only the first time a text is seen, and a repeat reuses the earlier
        // index. For example, texts A, B, A give distinct {0, 1} and programOf {0, 1, 0}. Empty
        // slots keep programOf 0, but every later loop skips them.
        auto found = assembled.emplace(slots[i].text, distinct.size());
        if (found.second) distinct.push_back(i);
        programOf[i] = found.first->second;
    }
    std::vector<ShaderAsmResult> results(distinct.size());
    std::vector<int> failed(distinct.size(), 0);
    // Each call writes only its own entry d of results and failed, so the threads share no written
    // element.
    ShaderParallelFor(distinct.size(), [&](size_t d) { failed[d] = ShaderAsmAssemble(slots[distinct[d]].text, &results[d]); });
    for (size_t d = 0; d < distinct.size(); ++d) {
        const ShaderSlotProgram& s = slots[distinct[d]];
        // The table number is reported counting from 1, while the slot index is reported counting
        // from 0.
        const std::string where = "table " + std::to_string(s.table + 1) + " slot " + std::to_string(s.index) + ": ";
        if (failed[d] != 0) {
            if (error != nullptr) *error = where + results[d].error + "\n" + s.text;
            return -1;
        }
        // Each program size is written into the index as a 16-bit value, so a program must be 1 to
        // 65535 bytes long.
        if (results[d].code.empty() || results[d].code.size() > 0xFFFF) {
            if (error != nullptr) *error = where + "program does not fit a slot";
            return -1;
        }
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].text.empty()) continue;
        p.code[i] = results[programOf[i]].code;
        p.filledSlots++;
        p.filledPerTable[size_t(slots[i].table)]++;
    }
    p.distinctPrograms = int(assembled.size());
    // programOf stores the program number plus 1 in 16 bits, with 0 meaning an empty slot. That
    // allows at most 0xFFFF distinct programs.
    if (distinct.size() > 0xFFFF) {
        if (error != nullptr) *error = "more distinct programs than a 16-bit program number holds";
        return -1;
    }
    p.programOf.assign(slots.size(), 0);
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].text.empty()) p.programOf[i] = uint16_t(programOf[i] + 1);
    }
    for (size_t d = 0; d < distinct.size(); ++d) p.programs.push_back(results[d].code);

    // Programs in order of their first slot, cut into blocks of about kShaderBlockBytes: neighbours
    // differ in a digit or two, so a block still packs well, and a lookup decodes only its block.
    p.blockFirstProgram.assign(1, 0);
    size_t inBlock = 0;
    for (size_t d = 0; d < p.programs.size(); ++d) {
        // A block closes before a program that would push it past kShaderBlockBytes, but never
        // while it is still empty. So a single oversized program gets a block of its own. For
        // example, sizes 200K, 100K, 300K give blockFirstProgram {0, 1, 2, 3}, which is three
        // blocks.
        if (inBlock > 0 && inBlock + p.programs[d].size() > kShaderBlockBytes) {
            p.blockFirstProgram.push_back(int(d));
            inBlock = 0;
        }
        inBlock += p.programs[d].size();
    }
    // The trailing entry holds the program count, so block b covers programs first[b] up to
    // first[b+1]. With no programs the vector stays {0} and blockCount is 0.
    if (!p.programs.empty()) p.blockFirstProgram.push_back(int(p.programs.size()));
    const size_t blockCount = p.blockFirstProgram.size() - 1;
    if (blockCount > 0xFFFF) {
        if (error != nullptr) *error = "more program blocks than the index holds";
        return -1;
    }

    auto put16 = [&](size_t v) {
        p.image.push_back(uint8_t(v & 0xFF));
        p.image.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](size_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // The index is written little-endian: program count and block count as 32-bit values, then
    // 16-bit entries for each slot's programOf, each program's size, and each blockFirstProgram
    // entry including the final count.
    put32(p.programs.size());
    put32(blockCount);
    for (uint16_t program : p.programOf) put16(program);
    for (const std::vector<uint8_t>& c : p.programs) put16(c.size());
    for (int first : p.blockFirstProgram) put16(size_t(first));

    // The index block, then each program block (packed on a few threads).
    std::vector<std::vector<uint8_t>> packed(blockCount + 1);
    // The index goes in packed[0] and block b in packed[b+1], so concatenating them gives the
    // index first and then the blocks in order.
    packed[0] = LzEncodeBlock(p.image.data(), p.image.size(), LZ_LEVEL_BEST);
    ShaderParallelFor(blockCount, [&](size_t b) {
        std::vector<uint8_t> block;
        for (int d = p.blockFirstProgram[b]; d < p.blockFirstProgram[b + 1]; ++d) {
            block.insert(block.end(), p.programs[size_t(d)].begin(), p.programs[size_t(d)].end());
        }
        packed[b + 1] = LzEncodeBlock(block.data(), block.size(), LZ_LEVEL_BEST);
    });
    for (const std::vector<uint8_t>& block : packed) {
        // An empty encoder result counts as a failure. Neither the index nor any block can pack to
        // nothing.
        if (block.empty()) {
            if (error != nullptr) *error = "a block could not be LZ-packed";
            return -1;
        }
        p.lz.insert(p.lz.end(), block.begin(), block.end());
    }
    // The buffer is sized from kit_packed_text_size plus one spare byte, then trimmed to the
    // length kit_pack_text_blob returns. A returned length of 0 means failure.
    std::string text(kit_packed_text_size(p.lz.size()) + 1, '\0');
    const size_t n = kit_pack_text_blob(p.lz.data(), p.lz.size(), &text[0]);
    if (n == 0) {
        if (error != nullptr) *error = "the LZ block could not be text-packed";
        return -1;
    }
    text.resize(n);
    p.text = text;
    return 0;
}

// A string literal of `text`, split into lines. Symbols are 0x01..0x80: the printable ones stay,
// the rest (and the quote, backslash and question mark) become three-digit octal escapes, which
// no following character can extend.
static void AppendLiteral(std::string& out, const std::string& text) {
    // Each source line carries at most 96 input characters, though escapes make the written line
    // longer.
    const size_t perLine = 96;
    for (size_t at = 0; at < text.size(); at += perLine) {
        out += "    \"";
        const size_t end = at + perLine < text.size() ? at + perLine : text.size();
        for (size_t i = at; i < end; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
                out += char(c);
            } else {
                char escape[8];
                snprintf(escape, sizeof escape, "\\%03o", c);
                out += escape;
            }
        }
        out += "\"\n";
    }
    // An empty text still produces one empty literal, so the generated array initializer stays
    // valid C++.
    if (text.empty()) out += "    \"\"\n";
}

std::string ShaderPackageSource(const ShaderPackage& d3d9, const ShaderPackage& d3d11) {
    std::string out =
        "// Generated at build time by shadergen: the model shader packages of both back-ends (see\n"
        "// model/draw/ModelShaderCode.h). Not written by hand; not committed.\n"
        "#include <cstddef>\n\n";
    const struct {
        const char* name;
        const ShaderPackage* p;
    } packages[] = {{"MV1_D3D9_ShaderPackage", &d3d9}, {"MV1_D3D11_ShaderPackage", &d3d11}};
    for (const auto& k : packages) {
        out += "char " + std::string(k.name) + "[] =\n";
        AppendLiteral(out, k.p->text);
        out += ";\n";
        // The stored length is the text size without a terminator. The char array declared from
        // the literal also holds the literal's closing NUL.
        out += "extern const size_t " + std::string(k.name) + "Length = " + std::to_string(k.p->text.size()) + ";\n\n";
    }
    return out;
}
