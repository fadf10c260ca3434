// shadergen: generates every model shader slot of both back-ends, assembles them and writes the
// C++ source with the two packed packages that the `model` library compiles in. Usage:
//     shadergen OUTPUT.cpp [--dump DIR]
// --dump also writes each distinct program's assembly text to DIR (for the assembler oracles and
// for reading). Prints one summary line per back-end; a template or assembler refusal names the
// table and slot and exits with 1.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "model/draw/ModelShaderCode.h"
#include "shaders/gen/ShaderPackage.h"
#include "shaders/gen/ShaderTables.h"

// Opens in binary mode so the text is written byte for byte; success needs every byte written and
// a clean fclose, which always runs because it is evaluated before `ok`.
static bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

// Generates one back-end's slot programs with `walk`, packs them into `package` and prints the
// summary line. Any refusal is printed under the back-end name and returns -1, which main turns
// into exit status 1.
static int Build(const char* name, int (*walk)(std::vector<ShaderSlotProgram>&, std::string*), int tableCount, ShaderPackage* package,
                 const char* dumpDir) {
    std::vector<ShaderSlotProgram> slots;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    if (walk(slots, &error) != 0) {
        fprintf(stderr, "shadergen: %s %s\n", name, error.c_str());
        return -1;
    }
    // The two time stamps split the summary's timing into template generation and assembly plus
    // packing.
    const auto generated = std::chrono::steady_clock::now();
    if (ShaderBuildPackage(slots, tableCount, package, &error) != 0) {
        fprintf(stderr, "shadergen: %s %s\n", name, error.c_str());
        return -1;
    }
    const auto packed = std::chrono::steady_clock::now();
    std::string perTable;
    // Joins the filled-slot counts per table with spaces, so counts 3, 0 and 7 print as "3 0 7".
    for (size_t t = 0; t < package->filledPerTable.size(); ++t) {
        perTable += (t ? " " : "") + std::to_string(package->filledPerTable[t]);
    }
    printf("shadergen: %s: %d of %zu slots filled (%d distinct programs; per table %s), image %zu bytes, LZ %zu, text %zu;"
           " templates %.2f s, assembly and packing %.2f s\n",
           name, package->filledSlots, slots.size(), package->distinctPrograms, perTable.c_str(), package->image.size(), package->lz.size(),
           package->text.size(), std::chrono::duration<double>(generated - start).count(),
           std::chrono::duration<double>(packed - generated).count());
    if (dumpDir != nullptr) {
        std::set<std::string> written;
        for (const ShaderSlotProgram& s : slots) {
            // Empty slots are skipped, and a text already written is skipped too, so each distinct
            // program is dumped once under the first slot that carries it.
            if (s.text.empty() || !written.insert(s.text).second) continue;
            // Tables are numbered from 1 in the file name: d3d9, table 0, slot 5 gives
            // d3d9_t1_5.asm.
            const std::string path = std::string(dumpDir) + "/" + name + "_t" + std::to_string(s.table + 1) + "_" + std::to_string(s.index) + ".asm";
            if (!WriteText(path, s.text)) {
                fprintf(stderr, "shadergen: cannot write %s\n", path.c_str());
                return -1;
            }
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    const char* output = nullptr;
    const char* dumpDir = nullptr;
    for (int i = 1; i < argc; ++i) {
        // A trailing "--dump" with no directory after it is taken as the output path. A second
        // positional argument clears the output and ends the loop, so the usage message is
        // printed.
        if (strcmp(argv[i], "--dump") == 0 && i + 1 < argc) dumpDir = argv[++i];
        else if (output == nullptr) output = argv[i];
        else output = nullptr, i = argc;
    }
    if (output == nullptr) {
        fprintf(stderr, "usage: shadergen OUTPUT.cpp [--dump DIR]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    ShaderPackage d3d9, d3d11;
    // Direct3D 9 is built first, and a failure stops before Direct3D 11 is built.
    if (Build("d3d9", ShaderD3D9Slots, MV1_D3D9_SHADER_TABLE_COUNT, &d3d9, dumpDir) != 0) return 1;
    if (Build("d3d11", ShaderD3D11Slots, MV1_D3D11_SHADER_TABLE_COUNT, &d3d11, dumpDir) != 0) return 1;
    // The output source is written only after both packages are built.
    if (!WriteText(output, ShaderPackageSource(d3d9, d3d11))) {
        fprintf(stderr, "shadergen: cannot write %s\n", output);
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("shadergen: wrote %s in %.2f s\n", output, seconds);
    return 0;
}
