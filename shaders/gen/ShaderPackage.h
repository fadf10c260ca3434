// Packaging of one back-end's slots: each slot's program assembled (identical programs once), the
// index (which program each slot holds, the programs' sizes and their blocks; layout in
// model/draw/ModelShaderCode.h), one LZ block of the index and one per block of programs, and the
// 7-bit text packing the program stores. Also the C++ source that holds both packages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shaders/gen/ShaderTables.h"

// Decoded bytes a block of programs grows to before the next program starts a new block: a
// lookup decodes one block, and a program set-up keeps only the blocks its draws asked for.
constexpr size_t kShaderBlockBytes = 256 * 1024;

struct ShaderPackage {
    std::vector<std::vector<uint8_t>> code;      // per slot; empty for an empty slot
    std::vector<uint16_t> programOf;             // per slot: 0 empty, else 1 + its program's number
    std::vector<std::vector<uint8_t>> programs;  // each distinct program once, by first slot
    std::vector<int> blockFirstProgram;          // per block its first program, then the program count
    std::vector<uint8_t> image;                  // the index
    std::vector<uint8_t> lz;                     // the index's LZ block, then each block's
    std::string text;                        // the LZ block, text-packed
    int filledSlots = 0;
    int distinctPrograms = 0;
    std::vector<int> filledPerTable;
};

// Assembles every slot and builds the package. Returns 0, or -1 with `error` naming the slot.
int ShaderBuildPackage(const std::vector<ShaderSlotProgram>& slots, int tableCount, ShaderPackage* package, std::string* error);

// The generated C++ source: both stored packages (non-const: the program unpacks them in place)
// and their text lengths.
std::string ShaderPackageSource(const ShaderPackage& d3d9, const ShaderPackage& d3d11);
