// The slot tables of both back-ends as the generator sees them: every slot's keys decoded from its
// index (the inverse of the selection's mixed-radix formula), whether the selection can reach it,
// and the program text the templates make for it. A slot nothing reaches is empty; a slot a draw
// can reach without a program is an error.
#pragma once

#include <string>
#include <vector>

struct ShaderSlotProgram {
    std::string text;  // assembly; empty for an empty slot
    int table = 0;
    int index = 0;
};

// Every slot of the back-end in package order (MV1_D3D9_SHADER_SLOT_COUNT / MV1_D3D11_...).
// Returns 0, or -1 with `error` naming the reachable slot whose template failed or is missing.
int ShaderD3D9Slots(std::vector<ShaderSlotProgram>& slots, std::string* error);
int ShaderD3D11Slots(std::vector<ShaderSlotProgram>& slots, std::string* error);
