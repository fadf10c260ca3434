// The built-in model shader code: one packed package per back-end (generated at build time, kept
// in the program as text), unpacked once per graphics start into one buffer and cut into slot
// tables of byte code. The shader selection reads
// the tables by table and index; it creates the shader objects lazily and keeps them in the
// parallel object tables, which the kit releases with its shaders at device tear-down.
//
// A package, once its text and LZ layers are undone, is a size table (one little-endian u16 per
// slot, 0 = empty) followed by the code of every non-empty slot in slot order, without gaps.
// The table order and sizes below are also what the shader generator builds the packages from.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- slot tables -------------------------------------------------------------------------------

// Direct3D 9 tables in package order.
enum MV1D3D9ShaderTable {
    MV1_D3D9_VS_PIXEL_LIGHT = 0,        // per-pixel-lighting vertex shaders
    MV1_D3D9_PS_PIXEL_LIGHT_TOON,       // per-pixel-lighting pixel shaders, toon materials
    MV1_D3D9_PS_PIXEL_LIGHT_NORMAL,     // per-pixel-lighting pixel shaders, normal materials
    MV1_D3D9_VS_TOON_OUTLINE,           // toon outline vertex shaders
    MV1_D3D9_VS_SHADOW_MAP,             // shadow-map-drawing vertex shaders
    MV1_D3D9_VS_UNLIT,                  // unlit vertex shaders (no light enabled)
    MV1_D3D9_VS_VERTEX_LIGHT,           // per-vertex-lighting vertex shaders
    MV1_D3D9_PS_MODE2,                  // pixel shader of drawing mode 2 (no draw requests it)
    MV1_D3D9_PS_SHADOW_MAP_TOON,        // shadow-map-drawing pixel shaders, toon materials
    MV1_D3D9_PS_SHADOW_MAP_NORMAL,      // shadow-map-drawing pixel shader, normal materials
    MV1_D3D9_PS_UNLIT_TOON,             // unlit pixel shaders, toon materials
    MV1_D3D9_PS_UNLIT_NORMAL,           // unlit pixel shaders, normal materials (and the toon outline's)
    MV1_D3D9_PS_VERTEX_LIGHT_TOON,      // per-vertex-lighting pixel shaders, toon materials
    MV1_D3D9_PS_VERTEX_LIGHT_NORMAL,    // per-vertex-lighting pixel shaders, normal materials
    MV1_D3D9_SHADER_TABLE_COUNT
};

// Direct3D 11 tables in package order.
enum MV1D3D11ShaderTable {
    MV1_D3D11_VS_PIXEL_LIGHT = 0,       // per-pixel-lighting vertex shaders
    MV1_D3D11_PS_PIXEL_LIGHT_TOON1,     // per-pixel-lighting pixel shaders, toon type 1
    MV1_D3D11_PS_PIXEL_LIGHT_TOON2,     // per-pixel-lighting pixel shaders, toon type 2
    MV1_D3D11_PS_PIXEL_LIGHT_NORMAL,    // per-pixel-lighting pixel shaders, normal materials
    MV1_D3D11_VS_SHADOW_OUTLINE,        // outline vertex shaders while drawing into a shadow map
    MV1_D3D11_VS_OUTLINE,               // outline vertex shaders
    MV1_D3D11_VS_SHADOW_MAP,            // shadow-map-drawing vertex shaders
    MV1_D3D11_VS_UNLIT,                 // unlit vertex shaders
    MV1_D3D11_VS_VERTEX_LIGHT,          // per-vertex-lighting vertex shaders
    MV1_D3D11_PS_SHADOW_MAP_TOON1,      // shadow-map-drawing pixel shaders, toon type 1
    MV1_D3D11_PS_SHADOW_MAP_TOON2,      // shadow-map-drawing pixel shaders, toon type 2
    MV1_D3D11_PS_SHADOW_MAP_NORMAL,     // shadow-map-drawing pixel shaders, normal (and shadow outline)
    MV1_D3D11_PS_UNLIT_TOON1,           // unlit pixel shaders, toon type 1
    MV1_D3D11_PS_UNLIT_TOON2,           // unlit pixel shaders, toon type 2
    MV1_D3D11_PS_UNLIT_NORMAL,          // unlit pixel shaders, normal materials (and the outline's)
    MV1_D3D11_PS_VERTEX_LIGHT_TOON1,    // per-vertex-lighting pixel shaders, toon type 1
    MV1_D3D11_PS_VERTEX_LIGHT_TOON2,    // per-vertex-lighting pixel shaders, toon type 2
    MV1_D3D11_PS_VERTEX_LIGHT_NORMAL,   // per-vertex-lighting pixel shaders, normal materials
    MV1_D3D11_SHADER_TABLE_COUNT
};

constexpr int MV1_D3D9_SHADER_TABLE_SLOTS[MV1_D3D9_SHADER_TABLE_COUNT] = {
    48, 32256, 6720, 12, 3, 12, 3840, 1, 12, 1, 4, 5, 7680, 1600};
constexpr int MV1_D3D11_SHADER_TABLE_SLOTS[MV1_D3D11_SHADER_TABLE_COUNT] = {
    48, 192, 72, 240, 6, 24, 6, 24, 960, 12, 12, 2, 4, 4, 10, 320, 120, 400};

enum {
    MV1_D3D9_SHADER_SLOT_COUNT = 52194,
    MV1_D3D11_SHADER_SLOT_COUNT = 2456,
};

// First slot of each table in its package (the running sum of the table sizes before it), and
// the package's slot count after the last table.
template <int N>
struct MV1ShaderTableStarts {
    int at[N + 1];
};
template <int N>
constexpr MV1ShaderTableStarts<N> MV1ShaderTableStartsOf(const int (&slots)[N]) {
    MV1ShaderTableStarts<N> s{};
    for (int i = 0; i < N; ++i) s.at[i + 1] = s.at[i] + slots[i];
    return s;
}
constexpr MV1ShaderTableStarts<MV1_D3D9_SHADER_TABLE_COUNT> MV1_D3D9_SHADER_TABLE_FIRST =
    MV1ShaderTableStartsOf(MV1_D3D9_SHADER_TABLE_SLOTS);
constexpr MV1ShaderTableStarts<MV1_D3D11_SHADER_TABLE_COUNT> MV1_D3D11_SHADER_TABLE_FIRST =
    MV1ShaderTableStartsOf(MV1_D3D11_SHADER_TABLE_SLOTS);
static_assert(MV1_D3D9_SHADER_TABLE_FIRST.at[MV1_D3D9_SHADER_TABLE_COUNT] == MV1_D3D9_SHADER_SLOT_COUNT,
              "Direct3D 9 tables add up to the package's slot count");
static_assert(MV1_D3D11_SHADER_TABLE_FIRST.at[MV1_D3D11_SHADER_TABLE_COUNT] == MV1_D3D11_SHADER_SLOT_COUNT,
              "Direct3D 11 tables add up to the package's slot count");

// A Direct3D 11 slot: its byte code and length (null and 0 for an empty slot).
struct MV1D3D11ShaderCodeEntry {
    const uint8_t* code;
    int size;
};

// Slot tables, every table's run of slots one after the other in package order; index them with
// MV1_D3D9_ShaderSlot / MV1_D3D11_ShaderSlot. An entry is valid while the back-end's ready flag is
// 1. Objects are IDirect3DVertexShader9* / IDirect3DPixelShader9* and ID3D11VertexShader* /
// ID3D11PixelShader*, made by the shader selection from the slot's code.
extern const uint8_t* MV1_D3D9_ShaderSlotCode[MV1_D3D9_SHADER_SLOT_COUNT];
extern void* MV1_D3D9_ShaderSlotObject[MV1_D3D9_SHADER_SLOT_COUNT];
extern MV1D3D11ShaderCodeEntry MV1_D3D11_ShaderSlotCode[MV1_D3D11_SHADER_SLOT_COUNT];
extern void* MV1_D3D11_ShaderSlotObject[MV1_D3D11_SHADER_SLOT_COUNT];

inline int MV1_D3D9_ShaderSlot(int table, int index) {
    return MV1_D3D9_SHADER_TABLE_FIRST.at[table] + index;
}
inline int MV1_D3D11_ShaderSlot(int table, int index) {
    return MV1_D3D11_SHADER_TABLE_FIRST.at[table] + index;
}

// ---- Direct3D 9 light-combination tables ----------------------------------------------------------

// Compile-time tables shared with the Direct3D 11 selection and the shader generator:
// MV1_D3D9_VertexLightCombination, MV1_D3D9_PixelLightCombination and MV1_D3D9_SixLightCombination
// in ModelShaderSelect.h.

// ---- set-up and tear-down ----------------------------------------------------------------------

// 1 when the back-end's slot tables are ready, 0 when they could not be set up (the next call
// tries again). The first call unpacks the stored package's text in place; every set-up after a
// tear-down decodes the LZ block again. Safe to call from several threads at once.
int MV1_D3D9_SetupShaderCode(void);
int MV1_D3D11_SetupShaderCode(void);

// Graphics end: frees the unpacked code and clears the ready flag (the stored package stays in
// its LZ form). Then the shader objects the selection made from the slots, at device tear-down.
void MV1_D3D9_ReleaseShaderCode(void);
void MV1_D3D11_ReleaseShaderCode(void);
void MV1_D3D9_ReleaseSlotShaders(void);
void MV1_D3D11_ReleaseSlotShaders(void);

// ---- the stored packages (generated) -------------------------------------------------------------

// Text-packed LZ blocks, zero-terminated; written once in place by the first set-up.
extern char MV1_D3D9_ShaderPackage[];
extern char MV1_D3D11_ShaderPackage[];

// Cuts an unpacked package image (`imageSize` bytes) into `slotCount` slot positions: code[i] gets
// the start of slot i's code and size[i] (when `size` is not null) its length; the entries of
// empty slots are left as they are, and an empty slot leaves the running position where it was.
// Returns 0, or -1 when the image is shorter than its size table or the sizes add up to more or
// fewer bytes than follow the table (nothing is written then).
int MV1CutShaderSlots(const uint8_t* image, size_t imageSize, int slotCount, const uint8_t** code, int* size);
