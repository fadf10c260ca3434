// The built-in model shader code: one packed package per back-end (generated at build time, kept
// in the program as text). Each graphics start unpacks its index into one buffer; the shader
// selection finds a slot's code by table and index through it, creates the shader objects lazily
// and keeps them in the parallel object tables, which the kit releases with its shaders at device
// tear-down.
//
// Many slots hold the same program (digits a table ignores), so a package stores each distinct
// program once. Once its text layer is undone, a package is a run of LZ blocks: the index, then
// one block per group of programs. The index, all little-endian: u32 program count P, u32 block
// count K, one u16 per slot (0 = empty, else 1 + the number of the slot's program), one u16 per
// program (its size in bytes, not 0), and K + 1 u16 (the first program of each block, then P).
// Block k decodes to the code of its programs one after the other, without gaps.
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
//
// Direct3D 9 has 52194 slots and 12303 distinct programs (31 MB unpacked), of which a run draws a
// handful: its code is unpacked a block at a time when a lookup first asks for a program of the
// block. Direct3D 11 unpacks its 1252 programs at set-up and keeps a code entry per slot.
extern void* MV1_D3D9_ShaderSlotObject[MV1_D3D9_SHADER_SLOT_COUNT];
extern MV1D3D11ShaderCodeEntry MV1_D3D11_ShaderSlotCode[MV1_D3D11_SHADER_SLOT_COUNT];
extern void* MV1_D3D11_ShaderSlotObject[MV1_D3D11_SHADER_SLOT_COUNT];

// 1 when the Direct3D 9 slot holds a program (0 for an empty slot, a slot out of range, or
// before the set-up). Unpacks nothing.
int MV1_D3D9_ShaderSlotHasCode(int slot);
// The Direct3D 9 slot's code (a token stream), unpacking its block the first time one of the
// block's programs is asked for; null for an empty slot, before the set-up, or when the block
// cannot be unpacked (no memory, or a damaged block, which is logged once). Main thread, like the
// shader selection.
const uint8_t* MV1_D3D9_ShaderSlotCodeOf(int slot);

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
// tear-down unpacks the index again. Safe to call from several threads at once.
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

// ---- reading a package -----------------------------------------------------------------------------

// An opened package: its index, checked against its blocks, and the blocks unpacked so far. All
// its arrays live in one kit allocation (`buffer`); unpacked blocks are allocations of their own,
// except with `unpackAll`, where they share the buffer.
struct MV1ShaderPackage {
    void* buffer;
    int slotCount, programCount, blockCount;
    const uint8_t* programOf;        // the index's u16 per slot
    const uint8_t* programSizes;     // the index's u16 per program
    uint32_t* programOffset;         // where each program starts in its block
    uint16_t* programBlock;          // the block of each program
    const char** blockLz;            // each block's LZ data, in the stored package
    uint32_t* blockLzSize;
    uint32_t* blockSize;             // decoded
    uint8_t** blockCode;             // null until unpacked
    uint8_t* blockDamaged;           // 1 once the block failed to unpack: it is not tried again
    const char* logName;             // who its log lines name
    const char* file;                // where block allocations are recorded as made
    int line;
    int unpackedAll;                 // the blocks live in `buffer`
    int damaged;                     // the open refused the data (kept in the otherwise zeroed record)
};

// Opens the LZ blocks `lz` (`lzLength` bytes) as a package of `slotCount` slots: unpacks the index
// into one kit allocation and checks that it accounts exactly for the blocks that follow (counts,
// program numbers, block sizes and the end of the data); with `unpackAll` it also unpacks every
// block into the same allocation. Returns 0, or -1 with nothing kept: on any damage the record's
// `damaged` is set and one line naming `logName` is logged; on no memory neither (a later try may
// succeed).
int MV1OpenShaderPackage(const char* lz, size_t lzLength, int slotCount, int unpackAll, const char* logName,
                         const char* file, int line, MV1ShaderPackage* package);
// 1 when the slot holds a program (index only).
int MV1ShaderPackageHasCode(const MV1ShaderPackage* package, int slot);
// The slot's code and size, unpacking its block on first use; null (size 0) for an empty slot or
// when the block cannot be unpacked. A damaged block is logged once and never decoded again; a
// block that found no memory is tried again at the next lookup.
const uint8_t* MV1ShaderPackageCode(MV1ShaderPackage* package, int slot, int* size);
// Frees the buffer and every unpacked block; the record is zeroed.
void MV1CloseShaderPackage(MV1ShaderPackage* package);
// The Direct3D 9 and Direct3D 11 packages as the set-up opened them (zeroed while not ready).
extern MV1ShaderPackage MV1_D3D9_ShaderPackageIndex;
extern MV1ShaderPackage MV1_D3D11_ShaderPackageIndex;
// What the once-only text unpack left of each stored package: the length of its LZ blocks, or -1
// once the package was found damaged (its text refused, or its index not accounting for its
// blocks): that was logged, and every later set-up of the run fails at once without reading the
// package again. 0 before the first set-up. Written under the back-end's lock.
extern int MV1_D3D9_ShaderPackageLzLength;
extern int MV1_D3D11_ShaderPackageLzLength;
