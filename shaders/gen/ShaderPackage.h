// Packaging of one back-end's slots: each slot's program assembled (identical programs once), the
// unpacked image (a u16 size per slot, then the code of the non-empty slots in slot order), one LZ
// block of it, and the 7-bit text packing the program stores. Also the C++ source that holds both
// packages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shaders/gen/ShaderTables.h"

struct ShaderPackage {
    std::vector<std::vector<uint8_t>> code;  // per slot; empty for an empty slot
    std::vector<uint8_t> image;              // size table + code
    std::vector<uint8_t> lz;                 // one LZ block of the image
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
