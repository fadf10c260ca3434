// The MV1 reader: the container ("MV11" and one LZ block), the header, the string table, and the
// geometry sections (frames with their vertex data, textures, materials, lights, meshes, skin bones,
// triangle lists and the mesh faces built from them). The animation, shape and physics sections are
// in ModelReadAnim.cpp; the set-up that ends the read in ModelBaseSetup.cpp.
//
// A read has two passes. The scan checks the header, walks every chain of records inside the image
// and sizes the two allocations (all records and strings in one, all vertex data in the other).
// The fill then reads every record into its array, checking each offset, size and index against
// the image and the counts, and handing out vertex space only within the room sized for it. A file
// that fails any check is refused with one log line and leaves nothing allocated behind: the new
// handle is deleted, which frees whatever its record already holds.
#include "model/ModelReader.h"

#include <cstring>
#include <initializer_list>

#include "model/ModelLz.h"
#include "model/ModelReadInternal.h"
#include "model/draw/ModelDispatch.h"
#include "platform/core/kit_file.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_memory.h"
#include "platform/core/kit_text.h"

// ================================================================================================
// Checked access
// ================================================================================================

MV1Cursor MV1CursorAt(const MV1ReadContext* ctx, uint32_t offset)
{
    MV1Cursor c;
    if (offset == 0 || offset >= ctx->imageSize) {
        c.p = nullptr;
        c.left = 0;
        c.ok = false;
    } else {
        c.p = ctx->image + offset;
        c.left = ctx->imageSize - offset;
        c.ok = true;
    }
    return c;
}

static bool MV1CursorTake(MV1Cursor* c, uint64_t n)
{
    if (!c->ok || c->left < n) {
        c->ok = false;
        return false;
    }
    return true;
}

// One little-endian value of type T, or 0 when the cursor has fewer bytes left (the cursor then
// stays where it was and records the failure).
template <typename T>
static T MV1CursorRead(MV1Cursor* c)
{
    T v = 0;
    if (!MV1CursorTake(c, sizeof v)) return v;
    std::memcpy(&v, c->p, sizeof v);
    c->p += sizeof v;
    c->left -= sizeof v;
    return v;
}

uint8_t MV1CursorU8(MV1Cursor* c) { return MV1CursorRead<uint8_t>(c); }
uint16_t MV1CursorU16(MV1Cursor* c) { return MV1CursorRead<uint16_t>(c); }
uint32_t MV1CursorU32(MV1Cursor* c) { return MV1CursorRead<uint32_t>(c); }
float MV1CursorF32(MV1Cursor* c) { return MV1CursorRead<float>(c); }

uint32_t MV1CursorUInt(MV1Cursor* c, int width)
{
    switch (width) {
    case 1: return MV1CursorU8(c);
    case 2: return MV1CursorU16(c);
    case 4: return MV1CursorU32(c);
    default: return 0;
    }
}

int MV1ReadFail(MV1ReadContext* ctx, const char* what)
{
    if (!ctx->failure) ctx->failure = what;
    return -1;
}

uint32_t MV1ChainNext(const MV1ReadContext* ctx, uint32_t recordOffset)
{
    if (!MV1ImageHas(ctx, recordOffset, 8)) return 0;
    return MV1ReadU32(ctx, (uint64_t)recordOffset + 4);
}

int MV1ResolveIndex(const MV1ReadContext* ctx, uint32_t offset, uint32_t recordSize, int indexAt, int count)
{
    if (offset == 0) return -2;
    if (!MV1ImageHas(ctx, offset, recordSize)) return -1;
    int32_t index = MV1ReadI32(ctx, (uint64_t)offset + (uint32_t)indexAt);
    if (index < 0 || index >= count) return -1;
    return index;
}

void* MV1ResolveRecord(MV1ReadContext* ctx, uint32_t offset, const MV1Chain* chain, void* array, size_t elementSize,
                       bool required, bool* ok)
{
    int index = MV1ResolveIndex(ctx, offset, chain->recordSize, chain->indexAt, (int)chain->count);
    if (index == -2) {
        if (required) *ok = false;
        return nullptr;
    }
    if (index < 0 || !array) {
        *ok = false;
        return nullptr;
    }
    return static_cast<unsigned char*>(array) + (size_t)index * elementSize;
}

void* MV1TakeRoom(MV1Room* room, uint64_t bytes, uint64_t align)
{
    if (bytes == 0) return nullptr;
    if (!room->base) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(room->base) + room->used;
    uint64_t pad = (align - (start & (align - 1))) & (align - 1);
    if (pad > room->size - room->used || bytes > room->size - room->used - pad) return nullptr;
    void* p = room->base + room->used + pad;
    room->used += pad + bytes;
    return p;
}

// ================================================================================================
// String table
// ================================================================================================

static int MV1AppendText(char** area, int* used, int64_t areaSize, const void* text, int bytes)
{
    if (bytes < 0 || (int64_t)bytes > areaSize - *used) return -1;
    std::memcpy(*area + *used, text, (size_t)bytes);
    *used += bytes;
    return 0;
}

int MV1ConvertModelName(MV1ReadContext* ctx, uint32_t offset, char** narrow, KitWChar** wide)
{
    ModelBase* mb = ctx->mb;
    if (offset >= ctx->stringSize) return MV1ReadFail(ctx, "name outside the string table");
    const char* source = reinterpret_cast<const char*>(ctx->image) + ctx->stringOffset + offset;
    const void* end = std::memchr(source, 0, ctx->stringSize - offset);
    if (!end) return MV1ReadFail(ctx, "name without its end in the string table");

    // Every offset is converted once; records naming the same string share it.
    uint32_t slot = (offset * 2654435761u) & ctx->nameCacheMask;
    while (ctx->nameCache[slot].offset != 0) {
        if (ctx->nameCache[slot].offset == offset + 1) {
            *narrow = ctx->nameCache[slot].narrow;
            *wide = ctx->nameCache[slot].wide;
            return 0;
        }
        slot = (slot + 1) & ctx->nameCacheMask;
    }

    // A name that is not valid text keeps the model: its broken characters become U+FFFD, and
    // the file is named once in the log.
    int sourceCode = ctx->utf8Strings ? KIT_CHARCODE_UTF8 : KIT_CHARCODE_SHIFTJIS;
    int replaced = 0;
    int wideBytes =
        kit_convert_to_wide_replacing(source, sourceCode, ctx->wideScratch, ctx->wideScratchBytes, &replaced);
    if (wideBytes < 0) return MV1ReadFail(ctx, "names exceed the string area");
    if (replaced && !ctx->nameReplacedLogged) {
        ctx->nameReplacedLogged = 1;
        kit_log_printf("MV1 LoadModel : a name is not valid text, replaced : %s",
                       ctx->request->path ? ctx->request->path : u"");
    }
    wideBytes += 2;  // the terminator
    char* wideArea = reinterpret_cast<char*>(mb->wideText);
    int wideStart = mb->wideTextUsed;
    if (MV1AppendText(&wideArea, &mb->wideTextUsed, (int64_t)ctx->stringSize * 2, ctx->wideScratch, wideBytes) < 0)
        return MV1ReadFail(ctx, "names exceed the string area");
    KitWChar* wideName = reinterpret_cast<KitWChar*>(wideArea + wideStart);

    char* narrowName;
    if (!ctx->utf8Strings) {
        narrowName = mb->narrowText + offset;
    } else {
        int narrowBytes = kit_convert_string_char_code(wideName, KIT_CHARCODE_UTF16LE, ctx->narrowScratch,
                                                       ctx->narrowScratchBytes, kit_default_char_code());
        if (narrowBytes < 0) {
            // A character the narrow code cannot show: the narrow form stays empty.
            ctx->narrowScratch[0] = 0;
            narrowBytes = 0;
        }
        int narrowStart = mb->narrowTextUsed;
        if (MV1AppendText(&mb->narrowText, &mb->narrowTextUsed, (int64_t)ctx->stringSize, ctx->narrowScratch,
                          narrowBytes + 1) < 0)
            return MV1ReadFail(ctx, "names exceed the string area");
        narrowName = mb->narrowText + narrowStart;
    }

    ctx->nameCache[slot].offset = offset + 1;
    ctx->nameCache[slot].narrow = narrowName;
    ctx->nameCache[slot].wide = wideName;
    *narrow = narrowName;
    *wide = wideName;
    return 0;
}

// ================================================================================================
// Scan: header, chains, sizes
// ================================================================================================

// Sizes and places of the two allocations.
struct MV1Layout {
    uint64_t mainSize;
    uint64_t nameAt, fullPathAt, folderAt;
    uint64_t framesAt, boneRefsAt, materialsAt, lightsAt, texturesAt, meshesAt, skinBonesAt, boneUsersAt;
    uint64_t triListsAt, indexAt, narrowAt, wideAt, change1At, change2At, keyDataAt, keySetsAt, tracksAt;
    uint64_t animSetsAt, trackTableAt, shapeFramesAt, shapesAt, rigidBodiesAt, jointsAt;
    uint64_t indexBytes, keyDataBytes;

    uint64_t vertexSize;
    uint64_t vertexBytes[MV1_VERTEX_TYPE_COUNT];
    uint64_t vertexMapBytes, faceBytes, normalBytes, positionBytes, meshVertexBytes, shapeVertexBytes;
};

// Adds an area of count x size bytes, 16-byte aligned, to a running layout.
static uint64_t MV1LayoutArea(uint64_t* cursor, uint64_t count, uint64_t size, bool* ok)
{
    uint64_t at = (*cursor + 15) & ~(uint64_t)15;
    if (size != 0 && count > (MV1_MAX_READ_BLOCK * 2) / size) {
        *ok = false;
        return 0;
    }
    uint64_t bytes = count * size;
    *cursor = at + bytes;
    if (*cursor > MV1_MAX_READ_BLOCK * 2) *ok = false;
    return at;
}

static uint64_t MV1WideStringBytes(const KitWChar* text)
{
    uint64_t chars = text ? kit_wide_length(text) : 0;
    return ((chars + 1) * 2 + 3) & ~(uint64_t)3;
}

// Walks a chain: every record lies in the image and carries its own position as index.
static int MV1WalkChain(MV1ReadContext* ctx, const MV1Chain* chain, const char* outside, const char* order)
{
    uint32_t offset = chain->first;
    for (uint32_t k = 0; k < chain->count; ++k) {
        if (offset == 0 || !MV1ImageHas(ctx, offset, chain->recordSize)) return MV1ReadFail(ctx, outside);
        if (chain->indexAt >= 0 && MV1ReadI32(ctx, (uint64_t)offset + (uint32_t)chain->indexAt) != (int32_t)k)
            return MV1ReadFail(ctx, order);
        if (k + 1 < chain->count) offset = MV1ReadU32(ctx, (uint64_t)offset + 4);
    }
    return 0;
}

// A count of records must fit the image: each record takes its bytes.
static bool MV1CountFits(const MV1ReadContext* ctx, uint64_t count, uint64_t recordSize)
{
    return count <= ctx->imageSize / recordSize;
}

static MV1Chain MV1MakeChain(uint32_t first, uint32_t count, uint32_t recordSize, int indexAt)
{
    MV1Chain c;
    c.first = first;
    c.count = count;
    c.recordSize = recordSize;
    c.indexAt = indexAt;
    return c;
}

// What the records ask of each area (bytes, indices in units). The fill hands out exactly this.
struct MV1Needs {
    uint64_t vertexBytes[MV1_VERTEX_TYPE_COUNT];
    uint64_t vertexMapBytes, faceBytes, normalBytes, positionBytes, shapeVertexBytes, keyDataBytes;
    uint64_t indices;
};

// Adds count x size to a need; a need past any room the reader would grant stays saturated there
// (counts from a file are 32-bit, so products never overflow 64 bits before the test).
static void MV1AddNeed(uint64_t* need, uint64_t count, uint64_t size)
{
    const uint64_t saturated = MV1_MAX_READ_BLOCK * 8;
    uint64_t add = (count > saturated || size > saturated) ? saturated : count * size;
    *need = (add >= saturated || *need >= saturated - add) ? saturated : *need + add;
}

// The bytes a key set expands to: its own times and its values as floats.
static uint64_t MV1KeySetNeed(const MV1ReadContext* ctx, uint32_t recordOffset)
{
    const unsigned int flags = MV1ReadU16(ctx, recordOffset + 2);
    const unsigned int type = MV1ReadU8(ctx, recordOffset);
    MV1Cursor c = MV1CursorAt(ctx, MV1ReadU32(ctx, recordOffset + 4));
    if (MV1ReadU8(ctx, recordOffset + 1) == MV1_KEY_TARGET_SHAPE) MV1CursorU16(&c);
    uint64_t count = 1, need = 0;
    if (!(flags & 1)) {
        count = (flags & 2) ? MV1CursorU8(&c) : (flags & 4) ? MV1CursorU16(&c) : MV1CursorU32(&c);
        if (!(flags & 8)) MV1AddNeed(&need, count, 4);
    }
    if (!c.ok) return 0;  // refused when the key set is read
    uint64_t floats = 0;
    if (flags & 256) floats = (type == MV1_KEY_QUATERNION || type == MV1_KEY_FLOAT4) ? 4
                              : type == MV1_KEY_VECTOR                           ? 3
                              : type == MV1_KEY_FLOAT                            ? 1
                                                                                 : 0;
    else if (type == MV1_KEY_QUATERNION || type == MV1_KEY_FLOAT4) floats = 4;
    else if (type == MV1_KEY_VECTOR) floats = 3;
    else if (type == MV1_KEY_MATRIX) floats = 12;
    else if (type == MV1_KEY_FLOAT) floats = 1;
    MV1AddNeed(&need, count, floats * 4);
    return need;
}

static void MV1ScanNeeds(const MV1ReadContext* ctx, MV1Needs* n)
{
    std::memset(n, 0, sizeof(*n));
    uint32_t off = ctx->frames.first;
    for (uint32_t k = 0; k < ctx->frames.count; ++k, off = MV1ChainNext(ctx, off)) {
        int32_t positions = MV1ReadI32(ctx, off + 188);
        int32_t normals = MV1ReadI32(ctx, off + 192);
        if (positions <= 0) continue;
        MV1AddNeed(&n->positionBytes, (uint64_t)positions, 12 + 8 * (uint64_t)MV1ReadU16(ctx, off + 178));
        if (normals > 0) MV1AddNeed(&n->normalBytes, (uint64_t)normals, sizeof(MV1FrameNormal));
    }
    off = ctx->meshes.first;
    for (uint32_t k = 0; k < ctx->meshes.count; ++k, off = MV1ChainNext(ctx, off)) {
        int32_t faces = MV1ReadI32(ctx, off + 68);
        if (faces > 0) MV1AddNeed(&n->faceBytes, (uint64_t)faces, sizeof(MV1MeshFace));
    }
    off = ctx->triLists.first;
    for (uint32_t k = 0; k < ctx->triLists.count; ++k, off = MV1ChainNext(ctx, off)) {
        const unsigned int type = MV1ReadU16(ctx, off + 16);
        const uint64_t vertices = MV1ReadU16(ctx, off + 20);
        MV1AddNeed(&n->vertexMapBytes, vertices, 4);
        MV1AddNeed(&n->indices, MV1ReadU16(ctx, off + 22), 1);
        if (type < MV1_VERTEX_TYPE_SKIN_FREE) {
            MV1AddNeed(&n->vertexBytes[type], vertices, type == 0 ? 32 : type == 1 ? 48 : 64);
        } else if (type == MV1_VERTEX_TYPE_SKIN_FREE) {
            uint32_t data = MV1ReadU32(ctx, off + 24);
            uint64_t maxBones = MV1ImageHas(ctx, data, 2) ? MV1ReadU16(ctx, data) : 0;
            MV1AddNeed(&n->vertexBytes[type], vertices, (32 + 8 * maxBones + 15) & ~(uint64_t)15);
        }
    }
    for (uint32_t k = 0; k < ctx->keySetCount; ++k)
        MV1AddNeed(&n->keyDataBytes, MV1KeySetNeed(ctx, ctx->keySetFirst + k * MV1R_KEYSET_STRIDE), 1);
    off = ctx->shapes.first;
    for (uint32_t k = 0; k < ctx->shapes.count; ++k, off = MV1ChainNext(ctx, off)) {
        int32_t vertices = MV1ReadI32(ctx, off + 20);
        if (vertices > 0) MV1AddNeed(&n->shapeVertexBytes, (uint64_t)vertices, sizeof(MV1ShapeVertex));
    }
}

static int MV1ScanImage(MV1ReadContext* ctx, MV1Layout* L, const KitWChar* folder)
{
    const MV1LoadRequest* req = ctx->request;
    if (ctx->imageSize < MV1H_SIZE) return MV1ReadFail(ctx, "file shorter than its header");

    struct ChainSpec {
        MV1Chain* chain;
        int countAt, firstAt;
        uint32_t size;
        int indexAt;
        const char* tooMany;
        const char* outside;
        const char* order;
    };
    const ChainSpec specs[] = {
        {&ctx->frames, MV1H_FRAME_COUNT, MV1H_FRAME_FIRST, MV1R_FRAME, 12, "too many frames", "frame record outside the file", "frame records out of order"},
        {&ctx->materials, MV1H_MATERIAL_COUNT, MV1H_MATERIAL_FIRST, MV1R_MATERIAL, 12, "too many materials", "material record outside the file", "material records out of order"},
        {&ctx->textures, MV1H_TEXTURE_COUNT, MV1H_TEXTURE_FIRST, MV1R_TEXTURE, -1, "too many textures", "texture record outside the file", ""},
        {&ctx->meshes, MV1H_MESH_COUNT, MV1H_MESH_FIRST, MV1R_MESH, 8, "too many meshes", "mesh record outside the file", "mesh records out of order"},
        {&ctx->lights, MV1H_LIGHT_COUNT, MV1H_LIGHT_FIRST, MV1R_LIGHT, 12, "too many lights", "light record outside the file", "light records out of order"},
        {&ctx->skinBones, MV1H_SKINBONE_COUNT, MV1H_SKINBONE_FIRST, MV1R_SKINBONE, 8, "too many skin bones", "skin-bone record outside the file", "skin-bone records out of order"},
        {&ctx->triLists, MV1H_TRILIST_COUNT, MV1H_TRILIST_FIRST, MV1R_TRILIST, 8, "too many triangle lists", "triangle-list record outside the file", "triangle-list records out of order"},
        {&ctx->animSets, MV1H_ANIMSET_COUNT, MV1H_ANIMSET_FIRST, MV1R_ANIMSET, 12, "too many animation sets", "animation-set record outside the file", "animation-set records out of order"},
    };
    for (const ChainSpec& s : specs) {
        uint32_t count = MV1ReadU32(ctx, s.countAt);
        if (!MV1CountFits(ctx, count, s.size)) return MV1ReadFail(ctx, s.tooMany);
        *s.chain = MV1MakeChain(MV1ReadU32(ctx, s.firstAt), count, s.size, s.indexAt);
        if (MV1WalkChain(ctx, s.chain, s.outside, s.order) < 0) return -1;
    }

    // Skin-bone records are also addressed by their distance from the first one.
    if (ctx->skinBones.count > 0 &&
        !MV1ImageHas(ctx, ctx->skinBones.first,
                     (uint64_t)(ctx->skinBones.count - 1) * MV1R_SKINBONE_STRIDE + MV1R_SKINBONE))
        return MV1ReadFail(ctx, "skin-bone records outside the file");

    // Key sets and tracks are stored back to back.
    ctx->keySetCount = MV1ReadU32(ctx, MV1H_KEYSET_COUNT);
    ctx->keySetFirst = MV1ReadU32(ctx, MV1H_KEYSET_FIRST);
    if (ctx->keySetCount > 0) {
        if (MV1ReadU32(ctx, MV1H_KEYSET_STRIDE) != MV1R_KEYSET_STRIDE)
            return MV1ReadFail(ctx, "key-set records of an unknown size");
        if (!MV1CountFits(ctx, ctx->keySetCount, MV1R_KEYSET_STRIDE) || ctx->keySetFirst == 0 ||
            !MV1ImageHas(ctx, ctx->keySetFirst, (uint64_t)(ctx->keySetCount - 1) * MV1R_KEYSET_STRIDE + MV1R_KEYSET))
            return MV1ReadFail(ctx, "key-set records outside the file");
    }
    ctx->trackCount = MV1ReadU32(ctx, MV1H_TRACK_COUNT);
    ctx->trackFirst = MV1ReadU32(ctx, MV1H_TRACK_FIRST);
    ctx->trackStride = MV1ReadU32(ctx, MV1H_TRACK_STRIDE);
    if (ctx->trackCount > 0) {
        if (ctx->trackStride < MV1R_TRACK) return MV1ReadFail(ctx, "track records of an unknown size");
        if (!MV1CountFits(ctx, ctx->trackCount, ctx->trackStride) || ctx->trackFirst == 0 ||
            !MV1ImageHas(ctx, ctx->trackFirst, (uint64_t)(ctx->trackCount - 1) * ctx->trackStride + MV1R_TRACK))
            return MV1ReadFail(ctx, "track records outside the file");
        for (uint32_t k = 0; k < ctx->trackCount; ++k)
            if (MV1ReadI32(ctx, (uint64_t)ctx->trackFirst + (uint64_t)k * ctx->trackStride) != (int32_t)k)
                return MV1ReadFail(ctx, "track records out of order");
    }

    // The shape and physics sections.
    ctx->shapeSection = MV1ReadU32(ctx, MV1H_SHAPE_SECTION);
    ctx->shapeFrames = MV1MakeChain(0, 0, MV1R_SHAPEFRAME, 12);
    ctx->shapes = MV1MakeChain(0, 0, MV1R_SHAPE, 8);
    if (ctx->shapeSection != 0) {
        uint32_t s = ctx->shapeSection;
        if (!MV1ImageHas(ctx, s, MV1R_SHAPE_SECTION)) return MV1ReadFail(ctx, "shape section outside the file");
        int32_t frameCount = MV1ReadI32(ctx, s + 8);
        int32_t shapeCount = MV1ReadI32(ctx, s + 16);
        int32_t vertexTotal = MV1ReadI32(ctx, s + 24);
        if (frameCount < 0 || !MV1CountFits(ctx, (uint32_t)frameCount, MV1R_SHAPEFRAME))
            return MV1ReadFail(ctx, "bad shape-frame count");
        if (shapeCount < 0 || !MV1CountFits(ctx, (uint32_t)shapeCount, MV1R_SHAPE))
            return MV1ReadFail(ctx, "bad shape count");
        if (vertexTotal < 0) return MV1ReadFail(ctx, "bad shape-vertex total");
        ctx->shapeVertexTotal = (uint32_t)vertexTotal;
        ctx->shapeVertexStride = MV1ReadU32(ctx, s + 44);
        ctx->shapeFrames = MV1MakeChain(MV1ReadU32(ctx, s + 12), (uint32_t)frameCount, MV1R_SHAPEFRAME, 12);
        ctx->shapes = MV1MakeChain(MV1ReadU32(ctx, s + 20), (uint32_t)shapeCount, MV1R_SHAPE, 8);
        if (MV1WalkChain(ctx, &ctx->shapeFrames, "shape-frame record outside the file",
                         "shape-frame records out of order") < 0 ||
            MV1WalkChain(ctx, &ctx->shapes, "shape record outside the file", "shape records out of order") < 0)
            return -1;
    }
    ctx->physicsSection = MV1ReadU32(ctx, MV1H_PHYSICS_SECTION);
    if (req->params.physicsMode == 1) ctx->physicsSection = 0;
    ctx->rigidBodies = MV1MakeChain(0, 0, MV1R_RIGIDBODY, 12);
    ctx->joints = MV1MakeChain(0, 0, MV1R_JOINT, 12);
    if (ctx->physicsSection != 0) {
        uint32_t p = ctx->physicsSection;
        if (!MV1ImageHas(ctx, p, MV1R_PHYSICS_SECTION)) return MV1ReadFail(ctx, "physics section outside the file");
        int32_t bodyCount = MV1ReadI32(ctx, p + 4);
        int32_t jointCount = MV1ReadI32(ctx, p + 12);
        if (bodyCount < 0 || !MV1CountFits(ctx, (uint32_t)bodyCount, MV1R_RIGIDBODY))
            return MV1ReadFail(ctx, "bad rigid-body count");
        if (jointCount < 0 || !MV1CountFits(ctx, (uint32_t)jointCount, MV1R_JOINT))
            return MV1ReadFail(ctx, "bad joint count");
        ctx->rigidBodies = MV1MakeChain(MV1ReadU32(ctx, p + 8), (uint32_t)bodyCount, MV1R_RIGIDBODY, 12);
        ctx->joints = MV1MakeChain(MV1ReadU32(ctx, p + 16), (uint32_t)jointCount, MV1R_JOINT, 12);
        if (MV1WalkChain(ctx, &ctx->rigidBodies, "rigid-body record outside the file",
                         "rigid-body records out of order") < 0 ||
            MV1WalkChain(ctx, &ctx->joints, "joint record outside the file", "joint records out of order") < 0)
            return -1;
    }

    // Lists and tables that are copied whole.
    ctx->boneRefCount = MV1ReadU32(ctx, MV1H_BONEREF_COUNT);
    ctx->boneRefOffset = MV1ReadU32(ctx, MV1H_BONEREF_OFFSET);
    if (!MV1CountFits(ctx, ctx->boneRefCount, 4) ||
        (ctx->boneRefCount > 0 && (ctx->boneRefOffset == 0 ||
                                   !MV1ImageHas(ctx, ctx->boneRefOffset, (uint64_t)ctx->boneRefCount * 4))))
        return MV1ReadFail(ctx, "bone-reference list outside the file");
    ctx->boneUserCount = MV1ReadU32(ctx, MV1H_BONEUSER_COUNT);
    ctx->boneUserOffset = MV1ReadU32(ctx, MV1H_BONEUSER_OFFSET);
    if (!MV1CountFits(ctx, ctx->boneUserCount, 8) ||
        (ctx->boneUserOffset != 0 && !MV1ImageHas(ctx, ctx->boneUserOffset, (uint64_t)ctx->boneUserCount * 8)))
        return MV1ReadFail(ctx, "bone-user list outside the file");
    ctx->stringSize = MV1ReadU32(ctx, MV1H_STRING_SIZE);
    ctx->stringOffset = MV1ReadU32(ctx, MV1H_STRING_OFFSET);
    if (!MV1ImageHas(ctx, ctx->stringOffset, ctx->stringSize)) return MV1ReadFail(ctx, "string table outside the file");
    ctx->utf8Strings = MV1ReadU8(ctx, MV1H_UTF8_STRINGS) != 0;
    uint32_t change1Size = MV1ReadU32(ctx, MV1H_CHANGE1_SIZE);
    uint32_t change2Size = MV1ReadU32(ctx, MV1H_CHANGE2_SIZE);
    if (!MV1ImageHas(ctx, MV1ReadU32(ctx, MV1H_CHANGE1_OFFSET), change1Size) ||
        !MV1ImageHas(ctx, MV1ReadU32(ctx, MV1H_CHANGE2_OFFSET), change2Size))
        return MV1ReadFail(ctx, "change table outside the file");

    // Mesh-vertex total, from the meshes themselves (a vertex is 20 bytes and a (u, v) pair per set).
    uint64_t meshVertexBytes = 0;
    uint32_t offset = ctx->meshes.first;
    for (uint32_t k = 0; k < ctx->meshes.count; ++k) {
        uint32_t sets = MV1ReadU8(ctx, (uint64_t)offset + 58);
        int32_t vertexCount = MV1ReadI32(ctx, (uint64_t)offset + 64);
        if (sets > MV1_MAX_UV_SETS) return MV1ReadFail(ctx, "too many texture-coordinate sets");
        if (vertexCount < 0) return MV1ReadFail(ctx, "bad mesh vertex count");
        meshVertexBytes += (uint64_t)(20 + 8 * sets) * (uint32_t)vertexCount;
        if (meshVertexBytes > MV1_MAX_READ_BLOCK) return MV1ReadFail(ctx, "model data too large");
        offset = MV1ChainNext(ctx, offset);
    }

    // What the records need of each area of vertex data, indices and key data.
    MV1Needs needs;
    MV1ScanNeeds(ctx, &needs);

    // The main block.
    bool ok = true;
    uint64_t cur = 0;
    L->nameAt = MV1LayoutArea(&cur, 1, MV1WideStringBytes(req->name), &ok);
    L->fullPathAt = MV1LayoutArea(&cur, 1, MV1WideStringBytes(req->path), &ok);
    L->folderAt = MV1LayoutArea(&cur, 1, MV1WideStringBytes(folder), &ok);
    L->framesAt = MV1LayoutArea(&cur, ctx->frames.count, sizeof(MV1FrameBase), &ok);
    L->boneRefsAt = MV1LayoutArea(&cur, ctx->boneRefCount, sizeof(MV1SkinBone*), &ok);
    L->materialsAt = MV1LayoutArea(&cur, ctx->materials.count, sizeof(MV1MaterialBase), &ok);
    L->lightsAt = MV1LayoutArea(&cur, ctx->lights.count, sizeof(MV1LightBase), &ok);
    L->texturesAt = MV1LayoutArea(&cur, ctx->textures.count, sizeof(MV1TextureBase), &ok);
    L->meshesAt = MV1LayoutArea(&cur, ctx->meshes.count, sizeof(MV1MeshBase), &ok);
    L->skinBonesAt = MV1LayoutArea(&cur, ctx->skinBones.count, sizeof(MV1SkinBone), &ok);
    L->boneUsersAt = MV1LayoutArea(&cur, ctx->boneUserCount, sizeof(MV1BoneUser), &ok);
    L->triListsAt = MV1LayoutArea(&cur, ctx->triLists.count, sizeof(MV1TriListBase), &ok);
    if (needs.indices > MV1ReadU32(ctx, MV1H_TOTAL_INDICES))
        return MV1ReadFail(ctx, "triangle-list indices exceed their room");
    ctx->indexTotal = (uint32_t)needs.indices;
    L->indexBytes = (uint64_t)ctx->indexTotal * 4;
    L->indexAt = MV1LayoutArea(&cur, 1, L->indexBytes, &ok);
    L->narrowAt = MV1LayoutArea(&cur, 1, ctx->stringSize, &ok);
    L->wideAt = MV1LayoutArea(&cur, 1, (uint64_t)ctx->stringSize * 2, &ok);
    L->change1At = MV1LayoutArea(&cur, 1, change1Size, &ok);
    L->change2At = MV1LayoutArea(&cur, 1, change2Size, &ok);
    if (needs.keyDataBytes > MV1ReadU32(ctx, MV1H_KEYDATA_SIZE)) return MV1ReadFail(ctx, "key data exceeds its room");
    L->keyDataBytes = needs.keyDataBytes;
    L->keyDataAt = MV1LayoutArea(&cur, 1, L->keyDataBytes, &ok);
    L->keySetsAt = MV1LayoutArea(&cur, ctx->keySetCount, sizeof(MV1KeySet), &ok);
    L->tracksAt = MV1LayoutArea(&cur, ctx->trackCount, sizeof(MV1AnimTrack), &ok);
    L->animSetsAt = MV1LayoutArea(&cur, ctx->animSets.count, sizeof(MV1AnimSetBase), &ok);
    L->trackTableAt = MV1LayoutArea(&cur, (uint64_t)ctx->frames.count * ctx->animSets.count, sizeof(MV1AnimTrack*), &ok);
    L->shapeFramesAt = MV1LayoutArea(&cur, ctx->shapeFrames.count, sizeof(MV1ShapeFrameBase), &ok);
    L->shapesAt = MV1LayoutArea(&cur, ctx->shapes.count, sizeof(MV1ShapeBase), &ok);
    L->rigidBodiesAt = MV1LayoutArea(&cur, ctx->rigidBodies.count, sizeof(MV1RigidBodyBase), &ok);
    L->jointsAt = MV1LayoutArea(&cur, ctx->joints.count, sizeof(MV1JointBase), &ok);
    L->mainSize = cur;
    if (!ok || L->mainSize > MV1_MAX_READ_BLOCK) return MV1ReadFail(ctx, "model data too large");

    // The vertex block, in this order from its first 16-byte boundary. Each area is sized by the
    // header's total, trimmed to what the records need; records that need more are refused.
    struct Area {
        uint64_t* room;
        uint64_t total;
        uint64_t need;
        const char* tooSmall;
    };
    const Area areas[] = {
        {&L->vertexBytes[0], (uint64_t)MV1ReadU32(ctx, MV1H_TOTAL_NOSKIN_VERTICES) * 32, needs.vertexBytes[0],
         "triangle-list vertices exceed their room"},
        {&L->vertexBytes[1], (uint64_t)MV1ReadU32(ctx, MV1H_TOTAL_SKIN4_VERTICES) * 48, needs.vertexBytes[1],
         "triangle-list vertices exceed their room"},
        {&L->vertexBytes[2], (uint64_t)MV1ReadU32(ctx, MV1H_TOTAL_SKIN8_VERTICES) * 64, needs.vertexBytes[2],
         "triangle-list vertices exceed their room"},
        {&L->vertexBytes[3], MV1ReadU32(ctx, MV1H_TOTAL_FREEBONE_BYTES), needs.vertexBytes[3],
         "triangle-list vertices exceed their room"},
        {&L->vertexMapBytes, (uint64_t)MV1ReadU32(ctx, MV1H_TOTAL_VERTEXMAP) * 4, needs.vertexMapBytes,
         "vertex maps exceed their room"},
        {&L->faceBytes, (uint64_t)MV1ReadU32(ctx, MV1H_TOTAL_FACES) * sizeof(MV1MeshFace), needs.faceBytes,
         "mesh faces exceed their room"},
        {&L->normalBytes, (uint64_t)MV1ReadU32(ctx, MV1H_TOTAL_NORMALS) * sizeof(MV1FrameNormal), needs.normalBytes,
         "frame normals exceed their room"},
        {&L->positionBytes, MV1ReadU32(ctx, MV1H_TOTAL_POSITION_BYTES), needs.positionBytes,
         "frame positions exceed their room"},
        {&L->shapeVertexBytes, (uint64_t)ctx->shapeVertexTotal * sizeof(MV1ShapeVertex), needs.shapeVertexBytes,
         "shape vertices exceed their room"},
    };
    for (const Area& a : areas) {
        if (a.need > a.total) return MV1ReadFail(ctx, a.tooSmall);
        *a.room = a.need;
    }
    L->meshVertexBytes = meshVertexBytes;
    L->vertexSize = 16;
    for (uint64_t b : {L->vertexBytes[0], L->vertexBytes[1], L->vertexBytes[2], L->vertexBytes[3], L->vertexMapBytes,
                       L->faceBytes, L->normalBytes, L->positionBytes, L->meshVertexBytes, L->shapeVertexBytes}) {
        L->vertexSize += b;
        if (L->vertexSize > MV1_MAX_READ_BLOCK) return MV1ReadFail(ctx, "model data too large");
    }
    // Expanded, a model is a small multiple of its body; a file whose records ask for far more is
    // damaged, and is refused before its claims turn into allocations.
    if (L->mainSize + L->vertexSize > MV1_READ_FIXED_ALLOWANCE + MV1_READ_EXPANSION_LIMIT * ctx->imageSize)
        return MV1ReadFail(ctx, "model data too large");

    ctx->drawWords = (int)((ctx->frames.count + ctx->meshes.count) / 32 + 1);
    ctx->matrixWords = (int)(ctx->frames.count / 32 + 1);
    return 0;
}

// ================================================================================================
// Fill: the ModelBase record
// ================================================================================================

static KitWChar* MV1CopyWideString(unsigned char* block, uint64_t at, const KitWChar* text)
{
    KitWChar* out = reinterpret_cast<KitWChar*>(block + at);
    size_t chars = text ? kit_wide_length(text) : 0;
    if (chars) std::memcpy(out, text, chars * sizeof(KitWChar));
    out[chars] = 0;
    return out;
}

template <typename T>
static T* MV1AreaAt(unsigned char* block, uint64_t at, uint64_t count)
{
    return count ? reinterpret_cast<T*>(block + at) : nullptr;
}

static void MV1SetRoom(MV1Room* room, unsigned char* base, uint64_t size)
{
    room->base = size ? base : nullptr;
    room->size = size;
    room->used = 0;
}

static int MV1FillModelBase(MV1ReadContext* ctx, const MV1Layout* L, const KitWChar* folder)
{
    ModelBase* mb = ctx->mb;
    const MV1LoadRequest* req = ctx->request;
    unsigned char* block = static_cast<unsigned char*>(mb->block);

    mb->packDraw = req->params.packDrawRequest;
    mb->modelFlags = MV1ReadI32(ctx, MV1H_MODEL_FLAGS);
    mb->sortMeshesByMaterial = MV1ReadU8(ctx, MV1H_SORT_BY_MATERIAL);
    mb->name = MV1CopyWideString(block, L->nameAt, req->name);
    mb->fullPath = MV1CopyWideString(block, L->fullPathAt, req->path);
    mb->folder = MV1CopyWideString(block, L->folderAt, folder);
    mb->refCount = 0;

    uint32_t change1Size = MV1ReadU32(ctx, MV1H_CHANGE1_SIZE);
    uint32_t change2Size = MV1ReadU32(ctx, MV1H_CHANGE2_SIZE);
    mb->drawChangeTableSize = (int)change1Size;
    mb->matrixChangeTableSize = (int)change2Size;
    mb->drawChangeTable = MV1AreaAt<unsigned int>(block, L->change1At, change1Size);
    mb->matrixChangeTable = MV1AreaAt<unsigned int>(block, L->change2At, change2Size);
    if (change1Size) std::memcpy(mb->drawChangeTable, ctx->image + MV1ReadU32(ctx, MV1H_CHANGE1_OFFSET), change1Size);
    if (change2Size) std::memcpy(mb->matrixChangeTable, ctx->image + MV1ReadU32(ctx, MV1H_CHANGE2_OFFSET), change2Size);

    mb->frameCount = (int)ctx->frames.count;
    mb->frames = MV1AreaAt<MV1FrameBase>(block, L->framesAt, ctx->frames.count);
    mb->boneRefCount = (int)ctx->boneRefCount;
    mb->boneRefs = MV1AreaAt<MV1SkinBone*>(block, L->boneRefsAt, ctx->boneRefCount);
    mb->materialCount = (int)ctx->materials.count;
    mb->materials = MV1AreaAt<MV1MaterialBase>(block, L->materialsAt, ctx->materials.count);
    mb->lightCount = (int)ctx->lights.count;
    mb->lights = MV1AreaAt<MV1LightBase>(block, L->lightsAt, ctx->lights.count);
    mb->textureCount = (int)ctx->textures.count;
    mb->textures = MV1AreaAt<MV1TextureBase>(block, L->texturesAt, ctx->textures.count);
    mb->meshCount = (int)ctx->meshes.count;
    mb->meshes = MV1AreaAt<MV1MeshBase>(block, L->meshesAt, ctx->meshes.count);
    mb->skinBoneCount = (int)ctx->skinBones.count;
    mb->skinBones = MV1AreaAt<MV1SkinBone>(block, L->skinBonesAt, ctx->skinBones.count);
    mb->boneUserCount = (int)ctx->boneUserCount;
    mb->boneUsers = MV1AreaAt<MV1BoneUser>(block, L->boneUsersAt, ctx->boneUserCount);
    mb->triListCount = (int)ctx->triLists.count;
    mb->triLists = MV1AreaAt<MV1TriListBase>(block, L->triListsAt, ctx->triLists.count);
    mb->indexArea = MV1AreaAt<unsigned short>(block, L->indexAt, L->indexBytes);
    mb->narrowText = MV1AreaAt<char>(block, L->narrowAt, ctx->stringSize);
    mb->wideText = MV1AreaAt<KitWChar>(block, L->wideAt, ctx->stringSize);
    mb->keyData = MV1AreaAt<unsigned char>(block, L->keyDataAt, L->keyDataBytes);
    MV1SetRoom(&ctx->keyDataRoom, mb->keyData, L->keyDataBytes);
    mb->keySetCount = (int)ctx->keySetCount;
    mb->keySets = MV1AreaAt<MV1KeySet>(block, L->keySetsAt, ctx->keySetCount);
    mb->animTrackCount = (int)ctx->trackCount;
    mb->animTracks = MV1AreaAt<MV1AnimTrack>(block, L->tracksAt, ctx->trackCount);
    mb->animSetCount = (int)ctx->animSets.count;
    mb->animSets = MV1AreaAt<MV1AnimSetBase>(block, L->animSetsAt, ctx->animSets.count);
    mb->trackTable = MV1AreaAt<MV1AnimTrack*>(block, L->trackTableAt, (uint64_t)ctx->frames.count * ctx->animSets.count);
    mb->shapeFrameCount = (int)ctx->shapeFrames.count;
    mb->shapeFrames = MV1AreaAt<MV1ShapeFrameBase>(block, L->shapeFramesAt, ctx->shapeFrames.count);
    mb->shapeCount = (int)ctx->shapes.count;
    mb->shapes = MV1AreaAt<MV1ShapeBase>(block, L->shapesAt, ctx->shapes.count);
    mb->rigidBodyCount = (int)ctx->rigidBodies.count;
    mb->rigidBodies = MV1AreaAt<MV1RigidBodyBase>(block, L->rigidBodiesAt, ctx->rigidBodies.count);
    mb->jointCount = (int)ctx->joints.count;
    mb->joints = MV1AreaAt<MV1JointBase>(block, L->jointsAt, ctx->joints.count);
    mb->polygonTotal = MV1ReadI32(ctx, MV1H_POLYGON_TOTAL);
    mb->vertexTotal = MV1ReadI32(ctx, MV1H_VERTEX_TOTAL);

    // A code-page-932 table is used as it stands for the narrow names.
    if (!ctx->utf8Strings && ctx->stringSize) {
        std::memcpy(mb->narrowText, ctx->image + ctx->stringOffset, ctx->stringSize);
        mb->narrowTextUsed = (int)ctx->stringSize;
    }

    // Bone-reference list: offsets of skin-bone records, which are 84 bytes apart.
    for (uint32_t k = 0; k < ctx->boneRefCount; ++k) {
        uint32_t off = MV1ReadU32(ctx, (uint64_t)ctx->boneRefOffset + k * 4);
        if (off < ctx->skinBones.first || (off - ctx->skinBones.first) % MV1R_SKINBONE_STRIDE != 0 ||
            (off - ctx->skinBones.first) / MV1R_SKINBONE_STRIDE >= ctx->skinBones.count)
            return MV1ReadFail(ctx, "bone reference names no skin bone");
        mb->boneRefs[k] = mb->skinBones + (off - ctx->skinBones.first) / MV1R_SKINBONE_STRIDE;
    }
    return 0;
}

// ================================================================================================
// Frames
// ================================================================================================

// A change-bit run from the file: its first word and its words must lie inside the change words an
// instance has, and its mask words inside the copied change table.
static int MV1ReadChangeRun(MV1ReadContext* ctx, MV1ChangeBits* run, int32_t firstWord, uint32_t maskOffset,
                            bool hasMaskWords, uint32_t firstMask, uint32_t wordCount, unsigned int* table,
                            uint32_t tableSize, int words)
{
    if (firstWord < 0 || firstWord >= words || wordCount > (uint32_t)(words - firstWord))
        return MV1ReadFail(ctx, "change-bit run outside the change words");
    run->firstWord = firstWord;
    run->firstMask = firstMask;
    run->wordCount = wordCount;
    run->maskWords = nullptr;
    if (hasMaskWords) {
        if (maskOffset % 4 != 0 || maskOffset > tableSize || (uint64_t)wordCount * 4 > tableSize - maskOffset)
            return MV1ReadFail(ctx, "change-bit run outside its change table");
        run->maskWords = table + maskOffset / 4;
    }
    return 0;
}

static int MV1ReadFrameVertexData(MV1ReadContext* ctx, MV1FrameBase* frame, uint32_t dataOffset, unsigned int vflags)
{
    ModelBase* mb = ctx->mb;
    const int count = frame->positionCount;
    const int maxWeights = frame->maxWeights;
    const int stride = frame->positionStride;

    frame->positions = static_cast<unsigned char*>(MV1TakeRoom(&ctx->positionRoom, (uint64_t)count * stride, 4));
    if (!frame->positions) return MV1ReadFail(ctx, "frame positions exceed their room");
    mb->positionBytesPlaced += count * stride;
    if (frame->normalCount > 0) {
        frame->normals = static_cast<MV1FrameNormal*>(
            MV1TakeRoom(&ctx->normalRoom, (uint64_t)frame->normalCount * sizeof(MV1FrameNormal), 4));
        if (!frame->normals) return MV1ReadFail(ctx, "frame normals exceed their room");
        mb->normalsPlaced += frame->normalCount;
    }

    MV1Cursor c = MV1CursorAt(ctx, dataOffset);
    // Positions, quantised to 16 bits over a per-axis range, or floats.
    if (vflags & 4) {
        float q[6];
        for (float& v : q) v = MV1CursorF32(&c);
        for (int i = 0; i < count && c.ok; ++i) {
            KitVector* p = reinterpret_cast<KitVector*>(frame->positions + (size_t)i * stride);
            p->x = (float)MV1CursorU16(&c) * q[1] / 60000.0f + q[0];
            p->y = (float)MV1CursorU16(&c) * q[3] / 60000.0f + q[2];
            p->z = (float)MV1CursorU16(&c) * q[5] / 60000.0f + q[4];
        }
    } else {
        for (int i = 0; i < count && c.ok; ++i) {
            KitVector* p = reinterpret_cast<KitVector*>(frame->positions + (size_t)i * stride);
            p->x = MV1CursorF32(&c);
            p->y = MV1CursorF32(&c);
            p->z = MV1CursorF32(&c);
        }
    }

    // Bone weights: up to maxWeights (slot, weight) pairs per position; a short list ends with -1.
    const bool weightsInFile = (vflags & 8) == 0;
    const int slotWidth = (vflags & 16) ? 2 : 1;
    const uint32_t slotEnd = (vflags & 16) ? 65535u : 255u;
    const int weightWidth = (vflags & 32) ? 2 : 1;
    const uint32_t weightMax = (vflags & 32) ? 65535u : 255u;
    for (int i = 0; i < count && c.ok && maxWeights > 0; ++i) {
        MV1PositionWeight* w = reinterpret_cast<MV1PositionWeight*>(frame->positions + (size_t)i * stride + 12);
        int n = 0;
        float sum = 0.0f;
        while (weightsInFile && n < maxWeights) {
            uint32_t slot = MV1CursorUInt(&c, slotWidth);
            if (!c.ok || slot == slotEnd) break;
            if (slot >= (uint32_t)frame->boneRefCount) return MV1ReadFail(ctx, "weight names a bone the frame lacks");
            uint32_t raw = MV1CursorUInt(&c, weightWidth);
            w[n].boneSlot = (int)slot;
            w[n].weight = raw == weightMax ? 1.0f : (float)raw / (float)weightMax;
            sum += w[n].weight;
            ++n;
        }
        if (n < maxWeights) w[n].boneSlot = -1;
        if (sum < 1.0f && n >= 2) w[n - 1].weight += 1.0f - sum;
    }

    // Normals: signed bytes, shorts or floats; 3 values, or 9 with tangent and binormal.
    const int format = vflags & 3;
    const int values = (vflags & 64) ? 9 : 3;
    if (format == 0) {
        ctx->anyNormalFormatZero = 1;
    } else {
        for (int i = 0; i < frame->normalCount && c.ok; ++i) {
            float* n = reinterpret_cast<float*>(&frame->normals[i]);
            for (int v = 0; v < values; ++v) {
                if (format == 1) n[v] = (float)(int8_t)MV1CursorU8(&c) / 127.0f;
                else if (format == 2) n[v] = (float)(int16_t)MV1CursorU16(&c) / 32767.0f;
                else n[v] = MV1CursorF32(&c);
            }
        }
    }
    if (!c.ok) return MV1ReadFail(ctx, "frame vertex data outside the file");
    return 0;
}

static int MV1ReadFrames(MV1ReadContext* ctx)
{
    ModelBase* mb = ctx->mb;
    bool ok = true;

    mb->rootFrameCount = MV1ReadI32(ctx, MV1H_ROOT_COUNT);
    if (mb->rootFrameCount < 0 || mb->rootFrameCount > mb->frameCount) return MV1ReadFail(ctx, "bad root-frame count");
    mb->firstRootFrame = static_cast<MV1FrameBase*>(MV1ResolveRecord(ctx, MV1ReadU32(ctx, MV1H_ROOT_FIRST), &ctx->frames,
                                                                     mb->frames, sizeof(MV1FrameBase), false, &ok));
    mb->lastRootFrame = static_cast<MV1FrameBase*>(MV1ResolveRecord(ctx, MV1ReadU32(ctx, MV1H_ROOT_LAST), &ctx->frames,
                                                                    mb->frames, sizeof(MV1FrameBase), false, &ok));
    if (!ok) return MV1ReadFail(ctx, "root frame names no frame");

    const bool ignoreScaling = ctx->request->params.ignoreScaling != 0;
    uint32_t off = ctx->frames.first;
    for (uint32_t k = 0; k < ctx->frames.count; ++k, off = MV1ChainNext(ctx, off)) {
        MV1FrameBase* f = &mb->frames[k];
        f->model = mb;
        f->index = (int)k;
        if (MV1ConvertModelName(ctx, MV1ReadU32(ctx, off + 8), &f->name, &f->wideName) < 0) return -1;

        if (MV1ReadChangeRun(ctx, &f->drawChange, MV1ReadI32(ctx, off + 16), MV1ReadU32(ctx, off + 20), true,
                             MV1ReadU32(ctx, off + 24), MV1ReadU32(ctx, off + 28), mb->drawChangeTable,
                             (uint32_t)mb->drawChangeTableSize, ctx->drawWords) < 0 ||
            MV1ReadChangeRun(ctx, &f->matrixChange, MV1ReadI32(ctx, off + 32), MV1ReadU32(ctx, off + 36), true,
                             MV1ReadU32(ctx, off + 40), MV1ReadU32(ctx, off + 44), mb->matrixChangeTable,
                             (uint32_t)mb->matrixChangeTableSize, ctx->matrixWords) < 0)
            return -1;
        f->reserved48 = MV1ReadI32(ctx, off + 48);
        f->reserved52 = MV1ReadI32(ctx, off + 52);

        MV1FrameBase** links[5] = {&f->parent, &f->firstChild, &f->lastChild, &f->prevSibling, &f->nextSibling};
        for (int i = 0; i < 5; ++i)
            *links[i] = static_cast<MV1FrameBase*>(MV1ResolveRecord(ctx, MV1ReadU32(ctx, off + 56 + 4 * i), &ctx->frames,
                                                                    mb->frames, sizeof(MV1FrameBase), false, &ok));
        if (!ok) return MV1ReadFail(ctx, "frame link names no frame");

        MV1ReadFloats(ctx, off + 76, &f->translation.x, 3);
        MV1ReadFloats(ctx, off + 88, &f->scale.x, 3);
        if (ignoreScaling) f->scale = KitVector{1.0f, 1.0f, 1.0f};
        MV1ReadFloats(ctx, off + 100, &f->rotation.x, 3);
        f->rotationOrder = MV1ReadI32(ctx, off + 112);
        MV1ReadFloats(ctx, off + 116, f->quaternion, 4);
        f->flags = MV1ReadU32(ctx, off + 132);
        f->ignoreParent = (f->flags & 2) ? 1 : 0;
        if (f->flags & 4) {
            if (!MV1ImageHas(ctx, off, 232)) return MV1ReadFail(ctx, "frame record outside the file");
            MV1ReadFloats(ctx, off + 220, &f->preRotation.x, 3);
        }
        if (f->flags & 8) {
            if (!MV1ImageHas(ctx, off, 244)) return MV1ReadFail(ctx, "frame record outside the file");
            MV1ReadFloats(ctx, off + 232, &f->postRotation.x, 3);
        }

        f->noViewTest = MV1ReadI32(ctx, off + 136);
        f->polygonCount = MV1ReadI32(ctx, off + 140);
        f->vertexCount = MV1ReadI32(ctx, off + 144);
        f->meshCount = MV1ReadI32(ctx, off + 148);
        if (f->meshCount < 0) return MV1ReadFail(ctx, "bad frame mesh count");
        if (f->meshCount > 0) {
            int first = MV1ResolveIndex(ctx, MV1ReadU32(ctx, off + 152), MV1R_MESH, 8, mb->meshCount);
            if (first < 0 || f->meshCount > mb->meshCount - first) return MV1ReadFail(ctx, "frame meshes outside the meshes");
            f->firstMesh = &mb->meshes[first];
        }
        f->skinBoneCount = MV1ReadI32(ctx, off + 156);
        if (f->skinBoneCount < 0) return MV1ReadFail(ctx, "bad frame skin-bone count");
        if (f->skinBoneCount > 0) {
            int first = MV1ResolveIndex(ctx, MV1ReadU32(ctx, off + 160), MV1R_SKINBONE, 8, mb->skinBoneCount);
            if (first < 0 || f->skinBoneCount > mb->skinBoneCount - first)
                return MV1ReadFail(ctx, "frame skin bones outside the skin bones");
            f->firstSkinBone = &mb->skinBones[first];
        }
        f->boneRefCount = MV1ReadI32(ctx, off + 164);
        if (f->boneRefCount < 0) return MV1ReadFail(ctx, "bad frame bone-reference count");
        if (f->boneRefCount > 0) {
            uint32_t refOff = MV1ReadU32(ctx, off + 168);
            if (refOff < ctx->boneRefOffset || (refOff - ctx->boneRefOffset) % 4 != 0 ||
                (refOff - ctx->boneRefOffset) / 4 + (uint64_t)f->boneRefCount > ctx->boneRefCount)
                return MV1ReadFail(ctx, "frame bone references outside the bone-reference list");
            f->boneRefs = mb->boneRefs + (refOff - ctx->boneRefOffset) / 4;
        }
        f->light = static_cast<MV1LightBase*>(MV1ResolveRecord(ctx, MV1ReadU32(ctx, off + 172), &ctx->lights, mb->lights,
                                                               sizeof(MV1LightBase), false, &ok));
        if (!ok) return MV1ReadFail(ctx, "frame light names no light");

        unsigned int vflags = MV1ReadU16(ctx, off + 176);
        f->maxWeights = MV1ReadU16(ctx, off + 178);
        f->smoothingAngle = MV1ReadF32(ctx, off + 180);
        f->vertexDataFlag = MV1ReadI32(ctx, off + 184);
        f->positionStride = 12 + 8 * f->maxWeights;
        int32_t positionCount = MV1ReadI32(ctx, off + 188);
        int32_t normalCount = MV1ReadI32(ctx, off + 192);
        uint32_t dataOffset = MV1ReadU32(ctx, off + 196);
        if (positionCount < 0 || normalCount < 0) return MV1ReadFail(ctx, "bad frame vertex count");
        // A frame without positions has no normals either.
        if (positionCount > 0) {
            if (dataOffset == 0) return MV1ReadFail(ctx, "frame vertex data missing");
            f->positionCount = positionCount;
            f->normalCount = normalCount;
            if (MV1ReadFrameVertexData(ctx, f, dataOffset, vflags) < 0) return -1;
        }

        uint32_t shapeList = MV1ReadU32(ctx, off + 216);
        if (shapeList != 0) {
            if (!MV1ImageHas(ctx, shapeList, 8)) return MV1ReadFail(ctx, "frame shape list outside the file");
            int32_t shapeCount = MV1ReadI32(ctx, shapeList);
            if (shapeCount < 0) return MV1ReadFail(ctx, "bad frame shape count");
            if (shapeCount > 0) {
                int first = MV1ResolveIndex(ctx, MV1ReadU32(ctx, shapeList + 4), MV1R_SHAPEFRAME, 12, mb->shapeFrameCount);
                if (first < 0 || shapeCount > mb->shapeFrameCount - first)
                    return MV1ReadFail(ctx, "frame shapes outside the shape frames");
                f->shapeCount = shapeCount;
                f->firstShapeFrame = &mb->shapeFrames[first];
            }
        }
    }
    return 0;
}

// The frame tree must be a tree that every walk can trust: parents come before their children,
// child and sibling links agree with the parent links, every frame is reached exactly once from
// the roots, and no branch is deeper than the limit.
static int MV1CheckFrameTree(MV1ReadContext* ctx)
{
    ModelBase* mb = ctx->mb;
    const int n = mb->frameCount;
    int* depth = n ? static_cast<int*>(KIT_ALLOC((size_t)n * sizeof(int))) : nullptr;
    if (n && !depth) return MV1ReadFail(ctx, "out of memory");

    int result = 0;
    int64_t reached = 0;
    for (int parentIndex = -1; parentIndex < n && result == 0; ++parentIndex) {
        MV1FrameBase* parent = parentIndex >= 0 ? &mb->frames[parentIndex] : nullptr;
        MV1FrameBase* first = parent ? parent->firstChild : mb->firstRootFrame;
        MV1FrameBase* last = parent ? parent->lastChild : mb->lastRootFrame;
        if (parent) {
            if (parent->parent && parent->parent >= parent) {
                result = MV1ReadFail(ctx, "frame stored before its parent");
                break;
            }
            depth[parentIndex] = parent->parent ? depth[parent->parent - mb->frames] + 1 : 1;
            if (depth[parentIndex] > MV1_MAX_FRAME_DEPTH) {
                result = MV1ReadFail(ctx, "frame tree too deep");
                break;
            }
        }
        if ((first == nullptr) != (last == nullptr) || (first && first->prevSibling) || (last && last->nextSibling)) {
            result = MV1ReadFail(ctx, "frame links disagree");
            break;
        }
        int children = 0;
        MV1FrameBase* f = first;
        MV1FrameBase* previous = nullptr;
        while (f) {
            if (f->parent != parent || f->prevSibling != previous || children >= n) {
                result = MV1ReadFail(ctx, "frame links disagree");
                break;
            }
            ++children;
            previous = f;
            f = f->nextSibling;
        }
        if (result) break;
        if (previous != last) result = MV1ReadFail(ctx, "frame links disagree");
        if (!parent && children != mb->rootFrameCount) result = MV1ReadFail(ctx, "frame links disagree");
        reached += children;
    }
    if (result == 0 && reached != n) result = MV1ReadFail(ctx, "frame links disagree");
    kit_free(depth);
    return result;
}

// ================================================================================================
// Textures, materials, lights
// ================================================================================================

static int MV1ReadTextures(MV1ReadContext* ctx, const KitWChar* folder, int async)
{
    ModelBase* mb = ctx->mb;
    const int pathChars = MV1_TEXTURE_PATH_BUFFER_BYTES / 2;
    KitWChar* colorPath = static_cast<KitWChar*>(KIT_ALLOC(MV1_TEXTURE_PATH_BUFFER_BYTES * 2));
    if (!colorPath) return MV1ReadFail(ctx, "out of memory");
    KitWChar* alphaPath = colorPath + pathChars;

    int result = 0;
    uint32_t off = ctx->textures.first;
    for (uint32_t k = 0; k < ctx->textures.count && result == 0; ++k, off = MV1ChainNext(ctx, off)) {
        MV1TextureBase* t = &mb->textures[k];
        if (MV1ConvertModelName(ctx, MV1ReadU32(ctx, off + 8), &t->name, &t->wideName) < 0) {
            result = -1;
            break;
        }
        uint32_t colorName = MV1ReadU32(ctx, off + 16);
        uint32_t alphaName = MV1ReadU32(ctx, off + 20);
        if ((colorName && MV1ConvertModelName(ctx, colorName, &t->colorFileName, &t->wideColorFileName) < 0) ||
            (alphaName && MV1ConvertModelName(ctx, alphaName, &t->alphaFileName, &t->wideAlphaFileName) < 0)) {
            result = -1;
            break;
        }
        const KitWChar* base = folder[0] ? folder : nullptr;
        const KitWChar* colorFull = nullptr;
        const KitWChar* alphaFull = nullptr;
        if (t->wideColorFileName && kit_make_full_path(t->wideColorFileName, base, colorPath, pathChars) >= 0)
            colorFull = colorPath;
        if (t->wideAlphaFileName && kit_make_full_path(t->wideAlphaFileName, base, alphaPath, pathChars) >= 0)
            alphaFull = alphaPath;

        t->bumpMap = MV1ReadI32(ctx, off + 24);
        t->bumpScale = MV1ReadF32(ctx, off + 28);
        unsigned int options = MV1ReadU8(ctx, off + 52);
        t->imageOption1 = (options & 1) ? 1 : 0;
        t->imageOption2 = (options & 2) ? 1 : 0;
        if (MV1LoadBaseTextureImages(t, colorFull, alphaFull, ctx->request, async) < 0) {
            kit_log_printf("MV1 LoadModel Error : Txture Load Error : %s\n", t->wideName);
            ctx->failure = "";  // reported above
            result = -1;
            break;
        }
        t->addressU = MV1ReadI32(ctx, off + 32);
        t->addressV = MV1ReadI32(ctx, off + 36);
        t->filterMode = MV1ReadI32(ctx, off + 40);
        t->scaleU = 1.0f;
        t->scaleV = 1.0f;
        if (options & 4) {
            if (!MV1ImageHas(ctx, off, 64)) {
                result = MV1ReadFail(ctx, "texture record outside the file");
                break;
            }
            t->scaleU = MV1ReadF32(ctx, off + 56);
            t->scaleV = MV1ReadF32(ctx, off + 60);
        }
    }
    kit_free(colorPath);
    return result;
}

// Texture numbers of a material: non-negative ones name a texture of the model; negative ones keep
// their built-in meaning.
static bool MV1TextureNumberFits(const ModelBase* mb, int texture)
{
    return texture < mb->textureCount;
}

static int MV1ReadLayers(MV1ReadContext* ctx, uint32_t at, int* count, MV1MaterialLayer* layers)
{
    *count = MV1ReadI32(ctx, at);
    if (*count < 0 || *count > MV1_MAX_LAYERS) return MV1ReadFail(ctx, "too many material layers");
    for (int j = 0; j < *count; ++j) {
        layers[j].texture = MV1ReadI32(ctx, at + 4 + 24 * j);
        layers[j].blend = MV1ReadI32(ctx, at + 8 + 24 * j);
        if (!MV1TextureNumberFits(ctx->mb, layers[j].texture)) return MV1ReadFail(ctx, "material names no texture");
    }
    return 0;
}

static int MV1ReadMaterials(MV1ReadContext* ctx)
{
    ModelBase* mb = ctx->mb;
    uint32_t off = ctx->materials.first;
    for (uint32_t k = 0; k < ctx->materials.count; ++k, off = MV1ChainNext(ctx, off)) {
        MV1MaterialBase* m = &mb->materials[k];
        if (MV1ConvertModelName(ctx, MV1ReadU32(ctx, off + 8), &m->name, &m->wideName) < 0) return -1;
        MV1ReadFloats(ctx, off + 16, m->diffuse, 4);
        MV1ReadFloats(ctx, off + 32, m->ambient, 4);
        MV1ReadFloats(ctx, off + 48, m->specular, 4);
        MV1ReadFloats(ctx, off + 64, m->emissive, 4);
        m->power = MV1ReadF32(ctx, off + 80);
        if (MV1ReadLayers(ctx, off + 88, &m->diffuseLayerCount, m->diffuseLayers) < 0 ||
            MV1ReadLayers(ctx, off + 284, &m->specularLayerCount, m->specularLayers) < 0 ||
            MV1ReadLayers(ctx, off + 480, &m->normalLayerCount, m->normalLayers) < 0)
            return -1;

        // Alpha test: enable, compare function and reference; values that cannot be meant turn the
        // test off.
        m->alphaTestEnable = MV1ReadI32(ctx, off + 676);
        m->alphaTestFunction = MV1ReadI32(ctx, off + 680);
        m->alphaTestReference = MV1ReadI32(ctx, off + 684);
        if (m->alphaTestEnable != 0 &&
            (m->alphaTestEnable != 1 || m->alphaTestFunction < 1 || m->alphaTestFunction > 8 ||
             m->alphaTestReference < 0 || m->alphaTestReference > 255))
            m->alphaTestEnable = 0;
        m->blendMode = MV1ReadI32(ctx, off + 688);
        m->blendParam = MV1ReadI32(ctx, off + 692);

        uint32_t toon = MV1ReadU32(ctx, off + 712);
        if (toon != 0) {
            if (!MV1ImageHas(ctx, toon, MV1R_TOON)) return MV1ReadFail(ctx, "toon record outside the file");
            m->type = MV1ReadI32(ctx, toon);
            m->diffuseGradTexture = MV1ReadI32(ctx, toon + 4);
            m->specularGradTexture = MV1ReadI32(ctx, toon + 8);
            m->diffuseGradBlend = MV1ReadI32(ctx, toon + 12);
            m->specularGradBlend = MV1ReadI32(ctx, toon + 16);
            m->outlineWidth = MV1ReadF32(ctx, toon + 20);
            MV1ReadFloats(ctx, toon + 24, m->outlineColor, 4);
            m->outlineMinWidth = MV1ReadF32(ctx, toon + 40);
            if (MV1ReadU8(ctx, toon + 44)) {
                m->sphereMapBlend = MV1ReadU8(ctx, toon + 45);
                m->sphereMapTexture = (int16_t)MV1ReadU16(ctx, toon + 46);
            } else {
                m->sphereMapTexture = -1;
                m->sphereMapBlend = 2;
            }
        } else {
            m->type = 0;
            m->diffuseGradTexture = -1;
            m->specularGradTexture = -1;
            m->diffuseGradBlend = 2;
            m->specularGradBlend = 1;
            m->sphereMapTexture = -1;
            m->sphereMapBlend = 2;
            m->outlineWidth = 0.0f;
            m->outlineMinWidth = 0.0f;
            m->outlineColor[0] = m->outlineColor[1] = m->outlineColor[2] = 0.0f;
            m->outlineColor[3] = 1.0f;
        }
        if (!MV1TextureNumberFits(mb, m->diffuseGradTexture) || !MV1TextureNumberFits(mb, m->specularGradTexture) ||
            !MV1TextureNumberFits(mb, m->sphereMapTexture))
            return MV1ReadFail(ctx, "material names no texture");
    }
    return 0;
}

static int MV1ReadLights(MV1ReadContext* ctx)
{
    ModelBase* mb = ctx->mb;
    uint32_t off = ctx->lights.first;
    for (uint32_t k = 0; k < ctx->lights.count; ++k, off = MV1ChainNext(ctx, off)) {
        MV1LightBase* l = &mb->lights[k];
        if (MV1ConvertModelName(ctx, MV1ReadU32(ctx, off + 8), &l->name, &l->wideName) < 0) return -1;
        l->index = (int)k;
        l->reserved16 = MV1ReadI32(ctx, off + 16);
        l->reserved20 = MV1ReadI32(ctx, off + 20);
        MV1ReadFloats(ctx, off + 24, &l->colors[0][0], 12);
        for (int i = 0; i < 7; ++i) l->values[i] = MV1ReadU32(ctx, off + 72 + 4 * i);
    }
    return 0;
}

// ================================================================================================
// Meshes
// ================================================================================================

static int MV1ReadMeshVertexData(MV1ReadContext* ctx, MV1MeshBase* mesh, uint32_t dataOffset, unsigned int vflags)
{
    static const int widths[4] = {0, 1, 2, 4};
    const int count = mesh->vertexCount;
    const int size = mesh->vertexSize;
    unsigned char* base = reinterpret_cast<unsigned char*>(mesh->vertices);
    auto vertex = [&](int i) { return reinterpret_cast<MV1MeshVertex*>(base + (size_t)i * size); };
    const MV1FrameBase* frame = mesh->frame;

    MV1Cursor c = MV1CursorAt(ctx, dataOffset);
    if (vflags & 32) {
        uint32_t diffuse = MV1CursorU32(&c);
        uint32_t specular = MV1CursorU32(&c);
        for (int i = 0; i < count; ++i) {
            vertex(i)->diffuse = diffuse;
            vertex(i)->specular = specular;
        }
    }
    const int positionWidth = widths[vflags & 3];
    for (int i = 0; i < count && c.ok; ++i) {
        uint32_t index = MV1CursorUInt(&c, positionWidth);
        if (c.ok && index >= (uint32_t)frame->positionCount)
            return MV1ReadFail(ctx, "mesh vertex names a position the frame lacks");
        vertex(i)->positionIndex = (int)index;
    }
    const int normalWidth = widths[(vflags >> 2) & 3];
    for (int i = 0; i < count && c.ok; ++i) {
        uint32_t index = MV1CursorUInt(&c, normalWidth);
        if (c.ok && index >= (uint32_t)frame->normalCount)
            return MV1ReadFail(ctx, "mesh vertex names a normal the frame lacks");
        vertex(i)->normalIndex = (int)index;
    }
    if (!(vflags & 32)) {
        for (int i = 0; i < count && c.ok; ++i) {
            vertex(i)->diffuse = MV1CursorU32(&c);
            vertex(i)->specular = MV1CursorU32(&c);
        }
    }
    for (int i = 0; i < count && c.ok; ++i) {
        float* uv = MV1MeshVertexUV(vertex(i));
        for (int s = 0; s < mesh->uvSetCount * 2; ++s)
            uv[s] = (vflags & 16) ? (float)MV1CursorU16(&c) / 65535.0f : MV1CursorF32(&c);
    }
    if (vflags & 64) {
        unsigned int bits = 0;
        for (int i = 0; i < count && c.ok; ++i) {
            if (i % 8 == 0) bits = MV1CursorU8(&c);
            vertex(i)->outlineFactor = ((bits >> (i % 8)) & 1) ? 0.0f : 1.0f;
        }
    }
    if (!c.ok) return MV1ReadFail(ctx, "mesh vertex data outside the file");
    return 0;
}

static int MV1ReadMeshes(MV1ReadContext* ctx)
{
    ModelBase* mb = ctx->mb;
    bool ok = true;
    uint32_t off = ctx->meshes.first;
    for (uint32_t k = 0; k < ctx->meshes.count; ++k, off = MV1ChainNext(ctx, off)) {
        MV1MeshBase* m = &mb->meshes[k];
        m->frame = static_cast<MV1FrameBase*>(
            MV1ResolveRecord(ctx, MV1ReadU32(ctx, off + 12), &ctx->frames, mb->frames, sizeof(MV1FrameBase), true, &ok));
        m->material = static_cast<MV1MaterialBase*>(MV1ResolveRecord(ctx, MV1ReadU32(ctx, off + 16), &ctx->materials,
                                                                     mb->materials, sizeof(MV1MaterialBase), true, &ok));
        if (!ok) return MV1ReadFail(ctx, "mesh without its frame or material");
        if (MV1ReadChangeRun(ctx, &m->drawChange, MV1ReadI32(ctx, off + 20), 0, false, MV1ReadU32(ctx, off + 28),
                             MV1ReadU32(ctx, off + 32), nullptr, 0, ctx->drawWords) < 0)
            return -1;
        m->useVertexDiffuse = MV1ReadI32(ctx, off + 36);
        m->useVertexSpecular = MV1ReadI32(ctx, off + 40);
        m->vertexColorsNotOpaque = MV1ReadU8(ctx, off + 44);
        m->hasShapes = MV1ReadU8(ctx, off + 45);
        m->triListCount = MV1ReadI32(ctx, off + 48);
        if (m->triListCount < 0) return MV1ReadFail(ctx, "bad mesh triangle-list count");
        if (m->triListCount > 0) {
            int first = MV1ResolveIndex(ctx, MV1ReadU32(ctx, off + 52), MV1R_TRILIST, 8, mb->triListCount);
            if (first < 0 || m->triListCount > mb->triListCount - first)
                return MV1ReadFail(ctx, "mesh triangle lists outside the triangle lists");
            m->firstTriList = &mb->triLists[first];
        }
        m->visible = MV1ReadU8(ctx, off + 56);
        m->cullMode = MV1ReadU8(ctx, off + 57);
        m->uvSetCount = MV1ReadU8(ctx, off + 58);
        m->uvFloatsPerSet = MV1ReadU8(ctx, off + 59);
        unsigned int vflags = MV1ReadU32(ctx, off + 60);
        m->vertexCount = MV1ReadI32(ctx, off + 64);
        m->faceCount = MV1ReadI32(ctx, off + 68);
        if (m->faceCount < 0) return MV1ReadFail(ctx, "bad mesh face count");
        m->vertexSize = 20 + 8 * m->uvSetCount;

        m->vertices = static_cast<MV1MeshVertex*>(
            MV1TakeRoom(&ctx->meshVertexRoom, (uint64_t)m->vertexSize * (uint32_t)m->vertexCount, 4));
        if (m->vertexCount > 0 && !m->vertices) return MV1ReadFail(ctx, "mesh vertices exceed their room");
        mb->meshVertexBytesPlaced += m->vertexSize * m->vertexCount;
        m->faces = static_cast<MV1MeshFace*>(
            MV1TakeRoom(&ctx->faceRoom, (uint64_t)m->faceCount * sizeof(MV1MeshFace), 4));
        if (m->faceCount > 0 && !m->faces) return MV1ReadFail(ctx, "mesh faces exceed their room");
        mb->facesPlaced += m->faceCount;

        if (m->vertexCount > 0) {
            uint32_t dataOffset = MV1ReadU32(ctx, off + 72);
            if (dataOffset == 0) return MV1ReadFail(ctx, "mesh vertex data missing");
            if (MV1ReadMeshVertexData(ctx, m, dataOffset, vflags) < 0) return -1;
        }
    }

    // A frame's meshes are its own.
    for (int i = 0; i < mb->frameCount; ++i) {
        const MV1FrameBase* f = &mb->frames[i];
        for (int j = 0; j < f->meshCount; ++j)
            if (f->firstMesh[j].frame != f) return MV1ReadFail(ctx, "frame meshes belong to another frame");
    }
    return 0;
}

// ================================================================================================
// Skin bones and the bone-user list
// ================================================================================================

static int MV1ReadSkinBones(MV1ReadContext* ctx)
{
    ModelBase* mb = ctx->mb;
    bool anyUserOffset = false;
    uint32_t off = ctx->skinBones.first;
    for (uint32_t k = 0; k < ctx->skinBones.count; ++k, off = MV1ChainNext(ctx, off)) {
        MV1SkinBone* b = &mb->skinBones[k];
        b->reserved12 = MV1ReadI32(ctx, off + 12);
        MV1ReadFloats(ctx, off + 16, &b->offsetMatrix.m[0][0], 12);
        b->pureTranslation = MV1ReadI32(ctx, off + 64);
        b->userCount = MV1ReadI32(ctx, off + 68);
        if (b->userCount < 0) return MV1ReadFail(ctx, "bad skin-bone user count");
        if (MV1ReadU32(ctx, off + 72) != 0) anyUserOffset = true;
    }

    if (anyUserOffset) {
        // The file gives the list: copy it and point each bone at its stretch.
        if (ctx->boneUserOffset == 0) return MV1ReadFail(ctx, "bone-user list missing");
        for (uint32_t k = 0; k < ctx->boneUserCount; ++k) {
            MV1BoneUser* u = &mb->boneUsers[k];
            u->frameIndex = MV1ReadI32(ctx, (uint64_t)ctx->boneUserOffset + 8 * k);
            u->slotIndex = MV1ReadI32(ctx, (uint64_t)ctx->boneUserOffset + 8 * k + 4);
            if (u->frameIndex < 0 || u->frameIndex >= mb->frameCount || u->slotIndex < 0 ||
                u->slotIndex >= mb->frames[u->frameIndex].boneRefCount)
                return MV1ReadFail(ctx, "bone user names no frame bone");
        }
        off = ctx->skinBones.first;
        for (uint32_t k = 0; k < ctx->skinBones.count; ++k, off = MV1ChainNext(ctx, off)) {
            MV1SkinBone* b = &mb->skinBones[k];
            uint32_t userOff = MV1ReadU32(ctx, off + 72);
            if (userOff == 0) {
                if (b->userCount > 0) return MV1ReadFail(ctx, "skin-bone users missing");
                continue;
            }
            if (userOff < ctx->boneUserOffset || (userOff - ctx->boneUserOffset) % 8 != 0 ||
                (userOff - ctx->boneUserOffset) / 8 + (uint64_t)b->userCount > ctx->boneUserCount)
                return MV1ReadFail(ctx, "skin-bone users outside the bone-user list");
            b->firstUser = mb->boneUsers + (userOff - ctx->boneUserOffset) / 8;
        }
        return 0;
    }

    // Build the list: each bone with users gets a stretch as long as its user count, then the frames
    // in order fill it from their bone references.
    uint64_t used = 0;
    for (int k = 0; k < mb->skinBoneCount; ++k) {
        MV1SkinBone* b = &mb->skinBones[k];
        if (b->userCount == 0) continue;
        if ((uint64_t)b->userCount > ctx->boneUserCount - used)
            return MV1ReadFail(ctx, "skin-bone users exceed the bone-user list");
        b->firstUser = mb->boneUsers + used;
        used += (uint64_t)b->userCount;
    }
    int* capacity = mb->skinBoneCount ? static_cast<int*>(KIT_ALLOC((size_t)mb->skinBoneCount * sizeof(int))) : nullptr;
    if (mb->skinBoneCount && !capacity) return MV1ReadFail(ctx, "out of memory");
    for (int k = 0; k < mb->skinBoneCount; ++k) {
        capacity[k] = mb->skinBones[k].userCount;
        mb->skinBones[k].userCount = 0;
    }
    int result = 0;
    for (int fi = 0; fi < mb->frameCount && result == 0; ++fi) {
        const MV1FrameBase* f = &mb->frames[fi];
        for (int slot = 0; slot < f->boneRefCount; ++slot) {
            MV1SkinBone* b = f->boneRefs[slot];
            int k = (int)(b - mb->skinBones);
            if (b->userCount >= capacity[k]) {
                result = MV1ReadFail(ctx, "a skin bone has more users than its count");
                break;
            }
            b->firstUser[b->userCount].frameIndex = fi;
            b->firstUser[b->userCount].slotIndex = slot;
            ++b->userCount;
        }
    }
    kit_free(capacity);
    return result;
}

// ================================================================================================
// Triangle lists and mesh faces
// ================================================================================================

static const int MV1VertexTypeSize[3] = {32, 48, 64};

// Every bone slot that a position of a 4- or 8-bone list uses must be one of the list's bone slots.
static bool MV1ListHasPositionBones(const MV1TriListBase* list)
{
    const MV1MeshBase* mesh = list->mesh;
    const MV1FrameBase* frame = mesh->frame;
    const int limit = list->vertexType == MV1_VERTEX_TYPE_SKIN_4 ? 4 : 8;
    const int pairs = frame->maxWeights < limit ? frame->maxWeights : limit;
    for (int i = 0; i < list->vertexCount; ++i) {
        const MV1MeshVertex* mv = reinterpret_cast<const MV1MeshVertex*>(
            reinterpret_cast<const unsigned char*>(mesh->vertices) + (size_t)list->vertexMap[i] * mesh->vertexSize);
        const MV1PositionWeight* w = reinterpret_cast<const MV1PositionWeight*>(
            frame->positions + (size_t)mv->positionIndex * frame->positionStride + 12);
        for (int j = 0; j < pairs && w[j].boneSlot != -1; ++j) {
            bool found = false;
            for (int s = 0; s < list->boneCount && !found; ++s) found = list->boneSlots[s] == w[j].boneSlot;
            if (!found) return false;
        }
    }
    return true;
}

static int MV1ReadTriLists(MV1ReadContext* ctx)
{
    ModelBase* mb = ctx->mb;
    bool ok = true;
    uint32_t off = ctx->triLists.first;
    for (uint32_t k = 0; k < ctx->triLists.count; ++k, off = MV1ChainNext(ctx, off)) {
        MV1TriListBase* t = &mb->triLists[k];
        t->mesh = static_cast<MV1MeshBase*>(
            MV1ResolveRecord(ctx, MV1ReadU32(ctx, off + 12), &ctx->meshes, mb->meshes, sizeof(MV1MeshBase), true, &ok));
        if (!ok) return MV1ReadFail(ctx, "triangle list without its mesh");
        const MV1MeshBase* mesh = t->mesh;
        const MV1FrameBase* frame = mesh->frame;
        t->vertexType = MV1ReadU16(ctx, off + 16);
        unsigned int flags = MV1ReadU16(ctx, off + 18);
        t->vertexCount = MV1ReadU16(ctx, off + 20);
        t->indexCount = MV1ReadU16(ctx, off + 22);
        if (t->vertexType >= MV1_VERTEX_TYPE_COUNT) return MV1ReadFail(ctx, "unknown triangle-list vertex type");
        if ((flags & 3) == 3 || ((flags >> 2) & 3) > 1) return MV1ReadFail(ctx, "unknown triangle-list data widths");
        if (t->indexCount % 3 != 0) return MV1ReadFail(ctx, "triangle-list index count not a multiple of 3");
        const int mapWidth = 1 << (flags & 3);
        const int indexWidth = ((flags >> 2) & 3) ? 2 : 1;

        MV1Cursor c = MV1CursorAt(ctx, MV1ReadU32(ctx, off + 24));
        const bool hasData = t->vertexType != MV1_VERTEX_TYPE_NORMAL || t->vertexCount > 0 || t->indexCount > 0;
        if (hasData && !c.ok) return MV1ReadFail(ctx, "triangle-list data missing");

        if (t->vertexType == MV1_VERTEX_TYPE_SKIN_4 || t->vertexType == MV1_VERTEX_TYPE_SKIN_8) {
            t->boneCount = MV1CursorU16(&c);
            if (t->boneCount > MV1_MAX_TRILIST_BONES) return MV1ReadFail(ctx, "triangle list with too many bones");
            for (int j = 0; j < t->boneCount; ++j) {
                t->boneSlots[j] = MV1CursorU16(&c);
                if (c.ok && t->boneSlots[j] >= frame->boneRefCount)
                    return MV1ReadFail(ctx, "triangle list names a bone the frame lacks");
            }
            t->vertexSize = (unsigned short)MV1VertexTypeSize[t->vertexType];
        } else if (t->vertexType == MV1_VERTEX_TYPE_SKIN_FREE) {
            t->maxBonesPerVertex = MV1CursorU16(&c);
            uint32_t size = (32u + 8u * (uint32_t)t->maxBonesPerVertex + 15u) & ~15u;
            if (size > 0xffffu) return MV1ReadFail(ctx, "triangle-list vertices too large");
            t->vertexSize = (unsigned short)size;
        } else {
            t->vertexSize = 32;
        }

        t->vertexMap = static_cast<int*>(MV1TakeRoom(&ctx->vertexMapRoom, (uint64_t)t->vertexCount * 4, 4));
        if (t->vertexCount > 0 && !t->vertexMap) return MV1ReadFail(ctx, "vertex maps exceed their room");
        mb->vertexMapsPlaced += t->vertexCount;
        for (int i = 0; i < t->vertexCount && c.ok; ++i) {
            uint32_t mv = MV1CursorUInt(&c, mapWidth);
            if (c.ok && mv >= (uint32_t)mesh->vertexCount)
                return MV1ReadFail(ctx, "triangle list names a vertex the mesh lacks");
            t->vertexMap[i] = (int)mv;
        }

        if (t->indexCount > ctx->indexTotal - (uint32_t)mb->indicesPlaced)
            return MV1ReadFail(ctx, "triangle-list indices exceed their room");
        t->indices = mb->indexArea + mb->indicesPlaced;
        t->outlineIndices = mb->indexArea + ctx->indexTotal + mb->indicesPlaced;
        mb->indicesPlaced += t->indexCount;
        for (int i = 0; i < t->indexCount && c.ok; ++i) {
            uint32_t index = MV1CursorUInt(&c, indexWidth);
            if (c.ok && index >= (uint32_t)t->vertexCount)
                return MV1ReadFail(ctx, "triangle index names a vertex the list lacks");
            t->indices[i] = (unsigned short)index;
        }
        if (!c.ok) return MV1ReadFail(ctx, "triangle-list data outside the file");

        t->vertices = MV1TakeRoom(&ctx->vertexRooms[t->vertexType], (uint64_t)t->vertexCount * t->vertexSize, 16);
        if (t->vertexCount > 0 && !t->vertices) return MV1ReadFail(ctx, "triangle-list vertices exceed their room");
        if (t->vertexType == MV1_VERTEX_TYPE_SKIN_FREE) mb->freeBoneBytesPlaced += t->vertexCount * t->vertexSize;
        else mb->verticesPlaced[t->vertexType] += t->vertexCount;

        if ((t->vertexType == MV1_VERTEX_TYPE_SKIN_4 || t->vertexType == MV1_VERTEX_TYPE_SKIN_8) &&
            !MV1ListHasPositionBones(t))
            return MV1ReadFail(ctx, "vertex weight names a bone its triangle list lacks");
    }

    // A mesh's triangle lists are its own, and every list belongs to the lists of its mesh.
    for (int i = 0; i < mb->meshCount; ++i) {
        const MV1MeshBase* m = &mb->meshes[i];
        for (int j = 0; j < m->triListCount; ++j)
            if (m->firstTriList[j].mesh != m) return MV1ReadFail(ctx, "mesh triangle lists belong to another mesh");
    }
    for (int i = 0; i < mb->triListCount; ++i) {
        const MV1TriListBase* t = &mb->triLists[i];
        if (!t->mesh->firstTriList || t < t->mesh->firstTriList || t >= t->mesh->firstTriList + t->mesh->triListCount)
            return MV1ReadFail(ctx, "triangle list outside its mesh's lists");
    }
    return 0;
}

// Faces of every mesh: one per triangle of its lists, in list order.
static int MV1BuildMeshFaces(MV1ReadContext* ctx)
{
    ModelBase* mb = ctx->mb;
    for (int i = 0; i < mb->meshCount; ++i) {
        MV1MeshBase* m = &mb->meshes[i];
        int placed = 0;
        for (int j = 0; j < m->triListCount; ++j) {
            const MV1TriListBase* t = &m->firstTriList[j];
            for (int k = 0; k + 2 < t->indexCount; k += 3) {
                if (placed >= m->faceCount) return MV1ReadFail(ctx, "mesh faces exceed the mesh's face count");
                MV1MeshFace* face = &m->faces[placed++];
                face->vertexType = (short)t->vertexType;
                face->triListIndex = (short)j;
                for (int c = 0; c < 3; ++c) face->vertex[c] = t->vertexMap[t->indices[k + c]];
            }
        }
        m->faceCount = placed;
    }
    return 0;
}

static const KitVector* MV1MeshVertexPosition(const MV1MeshBase* mesh, int vertex)
{
    const MV1MeshVertex* mv = reinterpret_cast<const MV1MeshVertex*>(
        reinterpret_cast<const unsigned char*>(mesh->vertices) + (size_t)vertex * mesh->vertexSize);
    return reinterpret_cast<const KitVector*>(mesh->frame->positions + (size_t)mv->positionIndex * mesh->frame->positionStride);
}

// Normals of frames whose file stores none: the sum of the normals of the faces at each corner.
static void MV1ComputeFaceNormals(ModelBase* mb)
{
    for (int fi = 0; fi < mb->frameCount; ++fi) {
        MV1FrameBase* f = &mb->frames[fi];
        if (f->vertexDataFlag == 0) continue;
        for (int mi = 0; mi < f->meshCount; ++mi) {
            const MV1MeshBase* m = &f->firstMesh[mi];
            for (int k = 0; k < m->faceCount; ++k) {
                const MV1MeshFace* face = &m->faces[k];
                KitVector p0 = *MV1MeshVertexPosition(m, face->vertex[0]);
                KitVector p1 = *MV1MeshVertexPosition(m, face->vertex[1]);
                KitVector p2 = *MV1MeshVertexPosition(m, face->vertex[2]);
                KitVector n = kit_vector_normalize_value(
                    kit_vector_cross(kit_vector_subtract(p1, p0), kit_vector_subtract(p2, p0)));
                for (int c = 0; c < 3; ++c) {
                    const MV1MeshVertex* mv = reinterpret_cast<const MV1MeshVertex*>(
                        reinterpret_cast<const unsigned char*>(m->vertices) + (size_t)face->vertex[c] * m->vertexSize);
                    KitVector* target = &f->normals[mv->normalIndex].normal;
                    *target = kit_vector_add(*target, n);
                }
            }
        }
        for (int k = 0; k < f->normalCount; ++k)
            f->normals[k].normal = kit_vector_normalize_value(f->normals[k].normal);
    }
    for (int i = 0; i < mb->meshCount; ++i) MV1ComputeMeshTangents(&mb->meshes[i]);
}

// ================================================================================================
// The read
// ================================================================================================

static int MV1FillVertexBlock(MV1ReadContext* ctx, const MV1Layout* L)
{
    ModelBase* mb = ctx->mb;
    mb->vertexBlock = KIT_ALLOC_ZEROED((size_t)L->vertexSize);
    if (!mb->vertexBlock) return MV1ReadFail(ctx, "out of memory");
    mb->vertexBlockSize = L->vertexSize;

    uintptr_t start = (reinterpret_cast<uintptr_t>(mb->vertexBlock) + 15) & ~(uintptr_t)15;
    unsigned char* p = reinterpret_cast<unsigned char*>(start);
    auto area = [&](uint64_t bytes) {
        unsigned char* at = bytes ? p : nullptr;
        p += bytes;
        return at;
    };
    mb->noSkinVertices = area(L->vertexBytes[0]);
    mb->skin4Vertices = area(L->vertexBytes[1]);
    mb->skin8Vertices = area(L->vertexBytes[2]);
    mb->freeBoneVertices = area(L->vertexBytes[3]);
    mb->triListVertexMaps = reinterpret_cast<int*>(area(L->vertexMapBytes));
    mb->meshFaces = reinterpret_cast<MV1MeshFace*>(area(L->faceBytes));
    mb->frameNormals = reinterpret_cast<MV1FrameNormal*>(area(L->normalBytes));
    mb->framePositions = area(L->positionBytes);
    mb->meshVertices = area(L->meshVertexBytes);
    mb->shapeVertices = reinterpret_cast<MV1ShapeVertex*>(area(L->shapeVertexBytes));

    MV1SetRoom(&ctx->vertexRooms[0], mb->noSkinVertices, L->vertexBytes[0]);
    MV1SetRoom(&ctx->vertexRooms[1], mb->skin4Vertices, L->vertexBytes[1]);
    MV1SetRoom(&ctx->vertexRooms[2], mb->skin8Vertices, L->vertexBytes[2]);
    MV1SetRoom(&ctx->vertexRooms[3], mb->freeBoneVertices, L->vertexBytes[3]);
    MV1SetRoom(&ctx->vertexMapRoom, reinterpret_cast<unsigned char*>(mb->triListVertexMaps), L->vertexMapBytes);
    MV1SetRoom(&ctx->faceRoom, reinterpret_cast<unsigned char*>(mb->meshFaces), L->faceBytes);
    MV1SetRoom(&ctx->normalRoom, reinterpret_cast<unsigned char*>(mb->frameNormals), L->normalBytes);
    MV1SetRoom(&ctx->positionRoom, mb->framePositions, L->positionBytes);
    MV1SetRoom(&ctx->meshVertexRoom, mb->meshVertices, L->meshVertexBytes);
    MV1SetRoom(&ctx->shapeVertexRoom, reinterpret_cast<unsigned char*>(mb->shapeVertices), L->shapeVertexBytes);
    return 0;
}

// Name conversion needs a cache entry per named record and scratch room for the longest name.
static int MV1PrepareNames(MV1ReadContext* ctx)
{
    uint64_t names = (uint64_t)ctx->frames.count + ctx->materials.count + (uint64_t)ctx->textures.count * 3 +
                     ctx->lights.count + ctx->animSets.count + ctx->shapeFrames.count + ctx->rigidBodies.count +
                     ctx->joints.count;
    uint64_t entries = 16;
    while (entries < names * 2) entries *= 2;
    ctx->nameCache = static_cast<MV1NameCacheEntry*>(KIT_ALLOC((size_t)entries * sizeof(MV1NameCacheEntry)));
    ctx->wideScratchBytes = (int)(((uint64_t)ctx->stringSize + 2) * 2);
    ctx->narrowScratchBytes = ctx->wideScratchBytes;
    ctx->wideScratch = static_cast<KitWChar*>(KIT_ALLOC((size_t)ctx->wideScratchBytes));
    ctx->narrowScratch = static_cast<char*>(KIT_ALLOC((size_t)ctx->narrowScratchBytes));
    if (!ctx->nameCache || !ctx->wideScratch || !ctx->narrowScratch) return MV1ReadFail(ctx, "out of memory");
    kit_memory_fill(ctx->nameCache, 0, (size_t)entries * sizeof(MV1NameCacheEntry));
    ctx->nameCacheMask = (uint32_t)(entries - 1);
    return 0;
}

static void MV1ReleaseReadContext(MV1ReadContext* ctx)
{
    kit_free(ctx->nameCache);
    kit_free(ctx->wideScratch);
    kit_free(ctx->narrowScratch);
    ctx->nameCache = nullptr;
    ctx->wideScratch = nullptr;
    ctx->narrowScratch = nullptr;
}

static void MV1LogReadFailure(const MV1ReadContext* ctx)
{
    if (ctx->failure && ctx->failure[0])
        kit_log_printf("MV1 LoadModel Error : %hs : %s", ctx->failure,
                       ctx->request->path ? ctx->request->path : u"");
}

HandleValue MV1ReadModelFile(const MV1LoadRequest* request, int async)
{
    // The folder that texture paths are relative to, ending in a separator.
    KitWChar folder[MV1_FOLDER_BUFFER_BYTES / 2];
    folder[0] = 0;
    if (request->folder) {
        size_t chars = kit_wide_length(request->folder);
        if (chars + 2 > MV1_FOLDER_BUFFER_BYTES / 2) {
            kit_log_printf("MV1 LoadModel Error : folder path too long : %s", request->path ? request->path : u"");
            return -1;
        }
        std::memcpy(folder, request->folder, chars * sizeof(KitWChar));
        if (chars == 0 || (folder[chars - 1] != u'\\' && folder[chars - 1] != u'/')) folder[chars++] = u'/';
        folder[chars] = 0;
    }

    const unsigned char* file = static_cast<const unsigned char*>(request->image);
    if (!file || request->imageSize < 4 || std::memcmp(file, "MV11", 4) != 0) return -1;

    MV1ReadContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.request = request;

    // The body: one LZ block, decoded 4 bytes into the image so that offsets count from the magic.
    const size_t available = (size_t)request->imageSize - 4;
    int decodedSize = MV1ReadLzDecodedSize(file + 4, available);
    if (decodedSize < 0) {
        ctx.failure = "compressed body is damaged";
        MV1LogReadFailure(&ctx);
        return -1;
    }
    unsigned char* image = static_cast<unsigned char*>(KIT_ALLOC((size_t)decodedSize + 4));
    if (!image) {
        kit_log_printf("MV1 LoadModel Error : 圧縮データを解凍するためのメモリ領域の確保に失敗しました");
        return -1;
    }
    std::memcpy(image, file, 4);
    if (MV1DecodeLzBlockBounded(file + 4, available, image + 4, (size_t)decodedSize) != decodedSize) {
        kit_free(image);
        ctx.failure = "compressed body is damaged";
        MV1LogReadFailure(&ctx);
        return -1;
    }
    ctx.image = image;
    ctx.imageSize = (uint64_t)decodedSize + 4;

    MV1Layout layout;
    std::memset(&layout, 0, sizeof(layout));
    if (MV1ScanImage(&ctx, &layout, folder) < 0) {
        MV1LogReadFailure(&ctx);
        kit_free(image);
        return -1;
    }

    HandleValue handle = kit_add_handle(KIT_HANDLE_TYPE_MODEL_BASE, async, -1);
    if (handle < 0) {
        kit_free(image);
        return -1;
    }
    ModelBase* mb = reinterpret_cast<ModelBase*>(kit_get_handle_record(handle, KIT_HANDLE_TYPE_MODEL_BASE));
    ctx.mb = mb;

    bool ok = mb != nullptr;
    if (ok) {
        mb->block = KIT_ALLOC_ZEROED((size_t)layout.mainSize);
        ok = mb->block != nullptr || MV1ReadFail(&ctx, "out of memory") == 0;
    }
    if (ok) {
        mb->blockSize = layout.mainSize;
        ok = MV1FillModelBase(&ctx, &layout, folder) == 0 && MV1PrepareNames(&ctx) == 0 &&
             MV1FillVertexBlock(&ctx, &layout) == 0;
    }
    ok = ok && MV1ReadFrames(&ctx) == 0 && MV1CheckFrameTree(&ctx) == 0 && MV1ReadTextures(&ctx, folder, async) == 0 &&
         MV1ReadMaterials(&ctx) == 0 && MV1ReadLights(&ctx) == 0 && MV1ReadMeshes(&ctx) == 0 &&
         MV1ReadShapeSection(&ctx) == 0 && MV1ReadPhysicsSection(&ctx) == 0 && MV1ReadSkinBones(&ctx) == 0 &&
         MV1ReadTriLists(&ctx) == 0 && MV1BuildMeshFaces(&ctx) == 0;
    if (ok) {
        if (MV1GlobalLoadSettings.recalcNormals || ctx.anyNormalFormatZero) MV1ComputeFaceNormals(mb);
        ok = MV1ReadAnimations(&ctx) == 0;
    }
    MV1ReleaseReadContext(&ctx);
    if (!ok) {
        MV1LogReadFailure(&ctx);
        if (async) kit_end_handle_async(handle);
        kit_delete_handle(handle);
        kit_free(image);
        return -1;
    }

    // Reworks the load asks for, frame by frame: the base is still loading and its device buffers
    // are built after the read, so neither the handle guard nor a buffer rebuild applies here. A
    // failed frame leaves the model as far as it got.
    for (int f = 0; request->params.optimizeVertices && f < mb->frameCount; ++f)
        if (mb->frames[f].meshCount > 0 && MV1OptimizeFrameVertices(&mb->frames[f]) != 0) break;
    for (int f = 0; request->params.recalcNormals && f < mb->frameCount; ++f)
        if (mb->frames[f].meshCount > 0 && MV1RecalcFrameNormals(&mb->frames[f], request->params.smoothingAngle) != 1) break;
    MV1ComputeBaseFrameMatrices(mb);
    MV1ClassifyBaseMeshTransparency(mb);
    kit_free(image);
    MV1SetupBaseGeometry(mb);
    if (async) kit_end_handle_async(handle);
    return handle;
}
