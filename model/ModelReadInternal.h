// Shared state and helpers of the MV1 reader's source files (ModelReader.cpp for the container,
// header, strings and geometry; ModelReadAnim.cpp for the animation, shape and physics sections).
// Not for use outside the reader.
//
// The reader never trusts the file: every offset and size is checked against the decoded image
// before it is read, every index against the count it indexes, and every piece of room handed out
// against the room allocated for it. The first failed check names itself in `failure` and the
// read is refused.
#pragma once

#include <cstdint>
#include <cstring>

#include "model/ModelCore.h"

// Header fields (image offsets).
enum {
    MV1H_MODEL_FLAGS = 8,
    MV1H_CHANGE1_SIZE = 16,
    MV1H_CHANGE2_SIZE = 20,
    MV1H_CHANGE1_OFFSET = 24,
    MV1H_CHANGE2_OFFSET = 28,
    MV1H_FRAME_COUNT = 32,
    MV1H_FRAME_FIRST = 36,
    MV1H_ROOT_COUNT = 40,
    MV1H_ROOT_FIRST = 44,
    MV1H_ROOT_LAST = 48,
    MV1H_BONEREF_COUNT = 52,
    MV1H_BONEREF_OFFSET = 56,
    MV1H_MATERIAL_COUNT = 60,
    MV1H_MATERIAL_FIRST = 64,
    MV1H_TEXTURE_COUNT = 68,
    MV1H_TEXTURE_FIRST = 72,
    MV1H_MESH_COUNT = 76,
    MV1H_MESH_FIRST = 80,
    MV1H_LIGHT_COUNT = 84,
    MV1H_LIGHT_FIRST = 88,
    MV1H_SKINBONE_COUNT = 92,
    MV1H_SKINBONE_FIRST = 96,
    MV1H_BONEUSER_COUNT = 100,
    MV1H_BONEUSER_OFFSET = 104,
    MV1H_TRILIST_COUNT = 108,
    MV1H_TRILIST_FIRST = 112,
    MV1H_TOTAL_NOSKIN_VERTICES = 124,
    MV1H_TOTAL_SKIN4_VERTICES = 128,
    MV1H_TOTAL_SKIN8_VERTICES = 132,
    MV1H_TOTAL_FREEBONE_BYTES = 136,
    MV1H_TOTAL_POSITION_BYTES = 140,
    MV1H_TOTAL_NORMALS = 144,
    MV1H_TOTAL_FACES = 152,
    MV1H_TOTAL_VERTEXMAP = 156,
    MV1H_TOTAL_INDICES = 160,
    MV1H_POLYGON_TOTAL = 164,
    MV1H_VERTEX_TOTAL = 168,
    MV1H_STRING_SIZE = 172,
    MV1H_STRING_OFFSET = 176,
    MV1H_KEYDATA_SIZE = 180,
    MV1H_KEYSET_COUNT = 192,
    MV1H_KEYSET_STRIDE = 196,
    MV1H_KEYSET_FIRST = 200,
    MV1H_TRACK_COUNT = 204,
    MV1H_TRACK_STRIDE = 208,
    MV1H_TRACK_FIRST = 212,
    MV1H_ANIMSET_COUNT = 216,
    MV1H_ANIMSET_FIRST = 220,
    MV1H_SHAPE_SECTION = 240,
    MV1H_PHYSICS_SECTION = 244,
    MV1H_SORT_BY_MATERIAL = 248,
    MV1H_UTF8_STRINGS = 249,
    MV1H_SIZE = 250,  // the header's last byte is at 249
};

// Bytes of each record that the reader reads (records are at least this long).
enum {
    MV1R_FRAME = 220,          // +12 more with a pre-rotation, +24 with a post-rotation
    MV1R_MESH = 76,
    MV1R_TRILIST = 28,
    MV1R_MATERIAL = 716,
    MV1R_TOON = 48,
    MV1R_TEXTURE = 56,         // 64 with a texture-coordinate scale
    MV1R_LIGHT = 100,
    MV1R_SKINBONE = 76,
    MV1R_SKINBONE_STRIDE = 84,
    MV1R_ANIMSET = 48,
    MV1R_TRACK = 28,
    MV1R_KEYSET = 8,
    MV1R_KEYSET_STRIDE = 20,
    MV1R_SHAPE_SECTION = 64,
    MV1R_SHAPEFRAME = 28,
    MV1R_SHAPE = 28,
    MV1R_SHAPE_VERTEX = 28,
    MV1R_PHYSICS_SECTION = 20,
    MV1R_RIGIDBODY = 96,
    MV1R_JOINT = 120,
};

// Largest allocation the reader makes for one model (each of its two blocks), and the most the two
// blocks together may take: a fixed allowance plus a multiple of the decoded body. Well-formed
// models expand their body a few times over (positions gain weight slots, triangle lists their
// drawable vertices); only damaged counts come near these.
static const uint64_t MV1_MAX_READ_BLOCK = 0x40000000ull;
static const uint64_t MV1_READ_FIXED_ALLOWANCE = 64ull << 20;
static const uint64_t MV1_READ_EXPANSION_LIMIT = 256;

// A stretch of an allocation handed out front to back.
struct MV1Room {
    unsigned char* base;
    uint64_t size;
    uint64_t used;
};

// A chain of records: where it starts, how many, and where each record keeps its index.
struct MV1Chain {
    uint32_t first;
    uint32_t count;
    uint32_t recordSize;
    int indexAt;  // -1: the records carry no index
};

// One converted name of the string table (the reader converts each offset once).
struct MV1NameCacheEntry {
    uint32_t offset;  // table offset + 1; 0 marks a free entry
    char* narrow;
    KitWChar* wide;
};

struct MV1ReadContext {
    const unsigned char* image;  // decoded image: offsets count from its first byte
    uint64_t imageSize;
    const MV1LoadRequest* request;
    ModelBase* mb;
    const char* failure;         // the first failed check

    // String table and name conversion.
    uint32_t stringOffset;
    uint32_t stringSize;
    int utf8Strings;
    MV1NameCacheEntry* nameCache;
    uint32_t nameCacheMask;
    KitWChar* wideScratch;       // room for the longest name in wide text
    char* narrowScratch;
    int wideScratchBytes;
    int narrowScratchBytes;
    int nameReplacedLogged;      // a name with broken characters has been reported

    // Chains of the header.
    MV1Chain frames, materials, textures, meshes, lights, skinBones, triLists, animSets;
    MV1Chain shapeFrames, shapes, rigidBodies, joints;
    uint32_t keySetFirst, keySetCount;
    uint32_t trackFirst, trackCount, trackStride;
    uint32_t boneRefOffset, boneRefCount;
    uint32_t boneUserOffset, boneUserCount;
    uint32_t shapeSection;       // 0 none
    uint32_t physicsSection;     // 0 none or skipped
    uint32_t shapeVertexTotal;   // shape section +24
    uint32_t shapeVertexStride;  // shape section +44

    int drawWords;               // change words an instance has: draw and matrix
    int matrixWords;
    int anyNormalFormatZero;

    uint32_t indexTotal;         // room for indices; the outline lists follow as many again
    MV1Room keyDataRoom;
    MV1Room vertexRooms[MV1_VERTEX_TYPE_COUNT];  // no-skin, 4-bone, 8-bone, free-bone-count
    MV1Room vertexMapRoom;
    MV1Room faceRoom;
    MV1Room normalRoom;
    MV1Room positionRoom;
    MV1Room meshVertexRoom;
    MV1Room shapeVertexRoom;
    MV1Room boneUserRoom;
};

// ---- checked access to the image --------------------------------------------------------------

inline bool MV1ImageHas(const MV1ReadContext* ctx, uint64_t offset, uint64_t length)
{
    return offset <= ctx->imageSize && length <= ctx->imageSize - offset;
}
// Unchecked reads: call only inside a range MV1ImageHas has approved.
inline uint32_t MV1ReadU32(const MV1ReadContext* ctx, uint64_t offset)
{
    uint32_t v;
    std::memcpy(&v, ctx->image + offset, 4);
    return v;
}
inline int32_t MV1ReadI32(const MV1ReadContext* ctx, uint64_t offset) { return (int32_t)MV1ReadU32(ctx, offset); }
inline uint16_t MV1ReadU16(const MV1ReadContext* ctx, uint64_t offset)
{
    uint16_t v;
    std::memcpy(&v, ctx->image + offset, 2);
    return v;
}
inline uint8_t MV1ReadU8(const MV1ReadContext* ctx, uint64_t offset) { return ctx->image[offset]; }
inline float MV1ReadF32(const MV1ReadContext* ctx, uint64_t offset)
{
    float v;
    std::memcpy(&v, ctx->image + offset, 4);
    return v;
}
inline void MV1ReadFloats(const MV1ReadContext* ctx, uint64_t offset, float* out, int count)
{
    std::memcpy(out, ctx->image + offset, (size_t)count * 4);
}

// A bounded stream over variable-length data: reads past its end give 0 and clear `ok`.
struct MV1Cursor {
    const unsigned char* p;
    uint64_t left;
    bool ok;
};
MV1Cursor MV1CursorAt(const MV1ReadContext* ctx, uint32_t offset);
uint8_t MV1CursorU8(MV1Cursor* c);
uint16_t MV1CursorU16(MV1Cursor* c);
uint32_t MV1CursorU32(MV1Cursor* c);
float MV1CursorF32(MV1Cursor* c);
// Reads a value of 1, 2 or 4 bytes (0 bytes gives 0).
uint32_t MV1CursorUInt(MV1Cursor* c, int width);

// ---- failure, records, references -------------------------------------------------------------

// Records the first failure and returns -1.
int MV1ReadFail(MV1ReadContext* ctx, const char* what);

// Offset of record `k` of a chain (walked and checked before), 0 on a broken chain.
uint32_t MV1ChainNext(const MV1ReadContext* ctx, uint32_t recordOffset);
// The index of the record at `offset` (read at the chain's index place) when the offset names a
// record that lies in the image and whose index is below `count`; else -1. Offset 0 gives -2.
int MV1ResolveIndex(const MV1ReadContext* ctx, uint32_t offset, uint32_t recordSize, int indexAt, int count);
// `offset` turned into an element of `array` of `count` records of `elementSize` bytes. Offset 0
// gives null with `ok` untouched unless `required`; a bad reference clears `ok`.
void* MV1ResolveRecord(MV1ReadContext* ctx, uint32_t offset, const MV1Chain* chain, void* array, size_t elementSize,
                       bool required, bool* ok);

// Hands out `bytes` of a room (aligned to `align`, a power of two up to 16); null when the room is
// exhausted. Zero bytes gives null without failing.
void* MV1TakeRoom(MV1Room* room, uint64_t bytes, uint64_t align);

// Converts the string-table name at `offset` (once per offset) and gives its narrow and wide form.
int MV1ConvertModelName(MV1ReadContext* ctx, uint32_t offset, char** narrow, KitWChar** wide);

// ---- the sections of ModelReadAnim.cpp --------------------------------------------------------

int MV1ReadShapeSection(MV1ReadContext* ctx);
int MV1ReadPhysicsSection(MV1ReadContext* ctx);
int MV1ReadAnimations(MV1ReadContext* ctx);
