// The slot tables of both back-ends as the generator sees them: every slot's keys decoded from its
// index (the inverse of the selection's mixed-radix formula), whether the selection can reach it,
// and the program text the templates make for it. A slot the templates do not cover yet, or that
// nothing reaches, is empty.
#pragma once

#include <string>
#include <vector>

struct ShaderSlotProgram {
    std::string text;  // assembly; empty for an empty slot
    int table = 0;
    int index = 0;
};

// Every slot of the back-end in package order (MV1_D3D9_SHADER_SLOT_COUNT / MV1_D3D11_...).
// Returns 0, or -1 with `error` naming the slot whose template failed.
int ShaderD3D9Slots(std::vector<ShaderSlotProgram>& slots, std::string* error);
int ShaderD3D11Slots(std::vector<ShaderSlotProgram>& slots, std::string* error);

// Light types of a vertex light combination LV (0..19) and classes of a pixel one LP (0..9), by
// the numbering of the light-combination tables.
void ShaderVertexLightTypes(int lv, int types[3]);
void ShaderPixelLightClasses(int lp, int classes[3]);
