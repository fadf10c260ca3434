// The MV1 reader's second half: the shape (morph) section, the physics section, and the animation
// sets with their tracks and key sets, whose key times and values may be packed as 16-bit numbers
// and are expanded to floats in the ModelBase key-data area. Every read is checked against the
// decoded image and every write against the room sized for it (see ModelReadInternal.h).
#include <cstring>

#include "model/ModelReadInternal.h"

// ================================================================================================
// Shapes
// ================================================================================================

int MV1ReadShapeSection(MV1ReadContext* ctx)
{
    ModelBase* mb = ctx->mb;
    // An offset of 0 means the model has no shape section; that is not a failure, and nothing
    // below is read.
    if (ctx->shapeSection == 0) return 0;
    const uint32_t s = ctx->shapeSection;
    mb->shapeFileValues[0] = MV1ReadI32(ctx, s + 40);
    // The five values come from +40 and +48, +52, +56, +60, all inside the 64 bytes of a shape
    // section record.
    for (int i = 0; i < 4; ++i) mb->shapeFileValues[1 + i] = MV1ReadI32(ctx, s + 48 + 4 * i);

    bool ok = true;
    uint32_t off = ctx->shapeFrames.first;
    // Record k of the chain fills shapeFrames[k], so the array follows chain order; MV1ChainNext
    // gives the offset of the following record.
    for (uint32_t k = 0; k < ctx->shapeFrames.count; ++k, off = MV1ChainNext(ctx, off)) {
        MV1ShapeFrameBase* sf = &mb->shapeFrames[k];
        if (MV1ConvertModelName(ctx, MV1ReadU32(ctx, off + 8), &sf->name, &sf->wideName) < 0) return -1;
        // required is true, so a frame offset of 0 clears ok just as a bad reference does, and no
        // shape frame is left without a frame.
        sf->frame = static_cast<MV1FrameBase*>(
            MV1ResolveRecord(ctx, MV1ReadU32(ctx, off + 16), &ctx->frames, mb->frames, sizeof(MV1FrameBase), true, &ok));
        // ok starts true and every clear returns at once, so a false here can only come from this
        // frame lookup.
        if (!ok) return MV1ReadFail(ctx, "shape frame names no frame");
        sf->shapeCount = MV1ReadI32(ctx, off + 20);
        if (sf->shapeCount < 0) return MV1ReadFail(ctx, "bad shape count of a shape frame");
        if (sf->shapeCount > 0) {
            // The offset must name a 28-byte shape record whose index sits at +8; a bad offset
            // gives -1 and offset 0 gives -2, and first < 0 rejects both.
            int first = MV1ResolveIndex(ctx, MV1ReadU32(ctx, off + 24), MV1R_SHAPE, 8, mb->shapeCount);
            // Written as a subtraction so first + count cannot overflow: with 10 shapes and first
            // 7, a count of 3 passes (3 > 3 is false) and a count of 4 fails.
            if (first < 0 || sf->shapeCount > mb->shapeCount - first)
                return MV1ReadFail(ctx, "shape frame's shapes outside the shapes");
            // A shape frame owns a contiguous run of shapeCount shapes starting here; firstShape
            // is only set when that run is not empty.
            sf->firstShape = &mb->shapes[first];
        }
    }

    // The stride comes from the shape section at +44 and may be larger than the 28 bytes read per
    // vertex.
    const uint32_t stride = ctx->shapeVertexStride;
    off = ctx->shapes.first;
    for (uint32_t k = 0; k < ctx->shapes.count; ++k, off = MV1ChainNext(ctx, off)) {
        MV1ShapeBase* sh = &mb->shapes[k];
        sh->mesh = static_cast<MV1MeshBase*>(
            MV1ResolveRecord(ctx, MV1ReadU32(ctx, off + 12), &ctx->meshes, mb->meshes, sizeof(MV1MeshBase), true, &ok));
        if (!ok) return MV1ReadFail(ctx, "shape names no mesh");
        // Only meshes flagged as having shapes get the work space that shape updates write into.
        if (!sh->mesh->hasShapes) return MV1ReadFail(ctx, "shape of a mesh without shapes");
        int32_t count = MV1ReadI32(ctx, off + 20);
        if (count < 0) return MV1ReadFail(ctx, "bad shape vertex count");
        sh->vertexCount = count;
        sh->vertices = static_cast<MV1ShapeVertex*>(
            MV1TakeRoom(&ctx->shapeVertexRoom, (uint64_t)count * sizeof(MV1ShapeVertex), 4));
        if (count > 0 && !sh->vertices) return MV1ReadFail(ctx, "shape vertices exceed their room");
        // The placed total grows for every shape, including those whose vertices stay zero or have
        // no stored data.
        mb->shapeVerticesPlaced += count;

        uint32_t vertexOffset = MV1ReadU32(ctx, off + 24);
        // With no vertices there is nothing to read or check, whatever the vertex offset holds.
        if (count == 0) continue;
        if (vertexOffset == 0) {
            // No vertices stored: they stay zero, moving mesh vertex 0 by nothing.
            if (sh->mesh->vertexCount == 0) return MV1ReadFail(ctx, "shape vertex names a vertex the mesh lacks");
            continue;
        }
        // count is at least 1 here, so count - 1 cannot underflow; the last record starts at
        // (count - 1) × stride and needs 28 bytes. For example, 3 vertices with stride 32 need 2 ×
        // 32 + 28 = 92 bytes from vertexOffset.
        if (stride < MV1R_SHAPE_VERTEX ||
            !MV1ImageHas(ctx, vertexOffset, (uint64_t)(count - 1) * stride + MV1R_SHAPE_VERTEX))
            return MV1ReadFail(ctx, "shape vertices outside the file");
        for (int i = 0; i < count; ++i) {
            uint64_t at = vertexOffset + (uint64_t)i * stride;
            MV1ShapeVertex* v = &sh->vertices[i];
            // Each vertex record holds the mesh vertex index at +0, the position at +4..+15 and
            // the normal at +16..+27.
            v->meshVertex = MV1ReadI32(ctx, at);
            // The index is checked against the mesh this shape resolved above, not against any
            // other mesh.
            if (v->meshVertex < 0 || v->meshVertex >= sh->mesh->vertexCount)
                return MV1ReadFail(ctx, "shape vertex names a vertex the mesh lacks");
            MV1ReadFloats(ctx, at + 4, &v->position.x, 3);
            MV1ReadFloats(ctx, at + 16, &v->normal.x, 3);
        }
    }

    // A shape frame moves meshes of its own frame, and a frame's shape frames are its own.
    for (int k = 0; k < mb->shapeFrameCount; ++k) {
        const MV1ShapeFrameBase* sf = &mb->shapeFrames[k];
        // The inner loop runs only to shapeCount, so firstShape is never read for a shape frame
        // that has no shapes.
        for (int j = 0; j < sf->shapeCount; ++j)
            if (sf->firstShape[j].mesh->frame != sf->frame) return MV1ReadFail(ctx, "shape moves a mesh of another frame");
    }
    for (int k = 0; k < mb->frameCount; ++k) {
        const MV1FrameBase* f = &mb->frames[k];
        for (int j = 0; j < f->shapeCount; ++j)
            if (f->firstShapeFrame[j].frame != f) return MV1ReadFail(ctx, "frame shapes belong to another frame");
    }
    return 0;
}

// ================================================================================================
// Physics
// ================================================================================================

int MV1ReadPhysicsSection(MV1ReadContext* ctx)
{
    ModelBase* mb = ctx->mb;
    // Offset 0 means the model has no physics section or it was skipped; gravity, bodies and
    // joints are then left as they are.
    if (ctx->physicsSection == 0) return 0;
    // Gravity is the first float of the physics section.
    mb->gravity = MV1ReadF32(ctx, ctx->physicsSection);

    bool ok = true;
    uint32_t off = ctx->rigidBodies.first;
    for (uint32_t k = 0; k < ctx->rigidBodies.count; ++k, off = MV1ChainNext(ctx, off)) {
        MV1RigidBodyBase* b = &mb->rigidBodies[k];
        // The body's index is its position in the chain, which is also its slot in rigidBodies.
        b->index = (int)k;
        if (MV1ConvertModelName(ctx, MV1ReadU32(ctx, off + 8), &b->name, &b->wideName) < 0) return -1;
        b->frame = static_cast<MV1FrameBase*>(
            MV1ResolveRecord(ctx, MV1ReadU32(ctx, off + 16), &ctx->frames, mb->frames, sizeof(MV1FrameBase), true, &ok));
        if (!ok) return MV1ReadFail(ctx, "rigid body names no frame");
        // Group, mask, shape type, sizes and physics type are stored exactly as read; this
        // function checks none of their ranges.
        b->collisionGroup = MV1ReadI32(ctx, off + 20);
        b->collisionMask = MV1ReadI32(ctx, off + 24);
        b->shapeType = MV1ReadI32(ctx, off + 28);
        // Sizes are at +32, position at +44 and rotation at +56, three floats each, with the
        // scalar values following from +68.
        MV1ReadFloats(ctx, off + 32, b->size, 3);
        MV1ReadFloats(ctx, off + 44, b->position, 3);
        MV1ReadFloats(ctx, off + 56, b->rotation, 3);
        b->mass = MV1ReadF32(ctx, off + 68);
        b->linearDamping = MV1ReadF32(ctx, off + 72);
        b->angularDamping = MV1ReadF32(ctx, off + 76);
        b->restitution = MV1ReadF32(ctx, off + 80);
        b->friction = MV1ReadF32(ctx, off + 84);
        b->physicsType = MV1ReadI32(ctx, off + 88);
        b->reserved = MV1ReadI32(ctx, off + 92);
    }

    off = ctx->joints.first;
    for (uint32_t k = 0; k < ctx->joints.count; ++k, off = MV1ChainNext(ctx, off)) {
        MV1JointBase* j = &mb->joints[k];
        j->index = (int)k;
        if (MV1ConvertModelName(ctx, MV1ReadU32(ctx, off + 8), &j->name, &j->wideName) < 0) return -1;
        // Both lookups share ok and are required, so one test after them rejects a joint when
        // either body reference is bad or 0.
        j->bodyA = static_cast<MV1RigidBodyBase*>(MV1ResolveRecord(ctx, MV1ReadU32(ctx, off + 16), &ctx->rigidBodies,
                                                                   mb->rigidBodies, sizeof(MV1RigidBodyBase), true, &ok));
        j->bodyB = static_cast<MV1RigidBodyBase*>(MV1ResolveRecord(ctx, MV1ReadU32(ctx, off + 20), &ctx->rigidBodies,
                                                                   mb->rigidBodies, sizeof(MV1RigidBodyBase), true, &ok));
        if (!ok) return MV1ReadFail(ctx, "joint names no rigid body");
        // This reads 24 floats (96 bytes, +24 through +119, the end of the 120-byte joint record)
        // in one copy starting at position, so the joint's fields from position on must lie back
        // to back in file order.
        MV1ReadFloats(ctx, off + 24, j->position, 24);
    }
    return 0;
}

// ================================================================================================
// Key sets, animation sets, tracks
// ================================================================================================

// Powers of ten of the packing header: 10^0..10^15, 10^0..10^-15, 10^0..10^7, 10^0..10^-7.
static const float MV1PackPowers[48] = {
    1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f, 1e11f, 1e12f, 1e13f, 1e14f, 1e15f,
    1e0f, 1e-1f, 1e-2f, 1e-3f, 1e-4f, 1e-5f, 1e-6f, 1e-7f, 1e-8f, 1e-9f, 1e-10f, 1e-11f, 1e-12f, 1e-13f, 1e-14f, 1e-15f,
    1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f,
    1e0f, 1e-1f, 1e-2f, 1e-3f, 1e-4f, 1e-5f, 1e-6f, 1e-7f,
};

// A packing header: a base byte and a scale byte; a packed value is u16 x scale + base.
static void MV1ReadPackingHeader(MV1Cursor* c, float* base, float* scale)
{
    unsigned int b = MV1CursorU8(c);
    unsigned int s = MV1CursorU8(c);
    // Base byte: bit 7 gives a base of 0, bit 6 makes it negative, bit 5 selects the negative
    // powers, and bits 0..4 pick the power. For example, 0x43 gives -1 × 10^3 = -1000.
    if (b & 0x80) *base = 0.0f;
    else *base = ((b & 0x40) ? -1.0f : 1.0f) * MV1PackPowers[16 * ((b >> 5) & 1) + (b & 31)];
    *scale = (float)(s & 15) * MV1PackPowers[32 + ((s >> 4) & 7) + 8 * (s >> 7)];
}

// Floats per key of each key type (0: the type carries no values).
static int MV1KeyFloats(unsigned int type)
{
    switch (type) {
    case MV1_KEY_QUATERNION: return 4;
    case MV1_KEY_VECTOR: return 3;
    case MV1_KEY_MATRIX: return 12;
    case MV1_KEY_FLOAT: return 1;
    case MV1_KEY_FLOAT4: return 4;
    default: return 0;
    }
}

static int MV1ReadKeySet(MV1ReadContext* ctx, MV1KeySet* ks, uint32_t recordOffset)
{
    // The record's first 8 bytes hold the type at +0, the target at +1, the flags at +2 and the
    // data offset at +4; key sets lie 20 bytes apart.
    const unsigned int flags = MV1ReadU16(ctx, recordOffset + 2);
    ks->type = MV1ReadU8(ctx, recordOffset);
    ks->target = MV1ReadU8(ctx, recordOffset + 1);
    MV1Cursor c = MV1CursorAt(ctx, MV1ReadU32(ctx, recordOffset + 4));
    if (!c.ok) return MV1ReadFail(ctx, "key data outside the file");

    // Keys that target a shape begin their data with a 16-bit shape index.
    if (ks->target == MV1_KEY_TARGET_SHAPE) ks->shapeIndex = MV1CursorU16(&c);

    uint32_t count;
    // Flag 1 means a single key at time 0 with step 1; no count or times are stored for it.
    if (flags & 1) {
        count = 1;
        ks->stepTime = 1.0f;
        ks->startTime = 0.0f;
    } else {
        // Flag 2 is tested before flag 4, so with both set the count is one byte; with neither set
        // it is 32 bits.
        count = (flags & 2) ? MV1CursorU8(&c) : (flags & 4) ? MV1CursorU16(&c) : MV1CursorU32(&c);
        if (flags & 8) {
            // For evenly spaced keys, flag 16 packs the start time as a 16-bit integer and flag 32
            // makes it 0; otherwise it is a float. Flag 64 packs the step time the same way.
            ks->startTime = (flags & 16) ? (float)MV1CursorU16(&c) : (flags & 32) ? 0.0f : MV1CursorF32(&c);
            ks->stepTime = (flags & 64) ? (float)MV1CursorU16(&c) : MV1CursorF32(&c);
        } else {
            ks->explicitTimes = 1;
            // A count of 0 takes no room and leaves times null, which the next test accepts.
            float* times = static_cast<float*>(MV1TakeRoom(&ctx->keyDataRoom, (uint64_t)count * 4, 4));
            if (count > 0 && !times) return MV1ReadFail(ctx, "key data exceeds its room");
            ks->times = times;
            if (flags & 128) {
                float base, scale;
                MV1ReadPackingHeader(&c, &base, &scale);
                // Reads stop once the cursor fails; a failed cursor yields 0, and the test after
                // the loop refuses the read.
                for (uint32_t i = 0; i < count && c.ok; ++i) times[i] = (float)MV1CursorU16(&c) * scale + base;
            } else {
                for (uint32_t i = 0; i < count && c.ok; ++i) times[i] = MV1CursorF32(&c);
            }
        }
    }
    if (!c.ok) return MV1ReadFail(ctx, "key data outside the file");

    // Values: the pointer is the running place in the key-data area even when nothing is read.
    const int floatsPerKey = MV1KeyFloats(ks->type);
    // When the key-data room was never allocated, the running place is null.
    ks->values = reinterpret_cast<float*>(ctx->keyDataRoom.base ? ctx->keyDataRoom.base + ctx->keyDataRoom.used : nullptr);
    bool valuesRead = false;
    if (flags & 256) {
        float base = 0.0f, scale = 0.0f;
        // With either angle flag set, no packing header is read, and base and scale keep their 0
        // values.
        if (!(flags & (512 | 1024))) MV1ReadPackingHeader(&c, &base, &scale);
        // Matrix keys have no packed form, so with flag 256 they read no values and end with no
        // keys.
        int packed = (ks->type == MV1_KEY_QUATERNION || ks->type == MV1_KEY_FLOAT4) ? 4
                     : ks->type == MV1_KEY_VECTOR                                    ? 3
                     : ks->type == MV1_KEY_FLOAT                                     ? 1
                                                                                     : 0;
        if (packed > 0) {
            float* values = static_cast<float*>(MV1TakeRoom(&ctx->keyDataRoom, (uint64_t)count * packed * 4, 4));
            if (count > 0 && !values) return MV1ReadFail(ctx, "key data exceeds its room");
            // values can be null only when count is 0; the set then keeps the running place taken
            // above.
            if (values) ks->values = values;
            // The angle flags apply only to vector and float keys; 4-float keys go through base
            // and scale.
            const bool angles = packed != 4 && (flags & (512 | 1024));
            for (uint64_t i = 0; i < (uint64_t)count * packed && c.ok; ++i) {
                float u = (float)MV1CursorU16(&c);
                // Flag 512 maps 0..65535 onto -π..π, so 0 gives -π and 65535 gives π; flag 1024
                // alone maps onto 0..2π.
                if (angles && (flags & 512)) values[i] = u * 6.2831855f / 65535.0f - 3.1415927f;
                else if (angles) values[i] = u * 6.2831855f / 65535.0f;
                else values[i] = u * scale + base;
            }
            valuesRead = true;
        }
    } else if (floatsPerKey > 0) {
        // Unpacked values are plain floats: count × floatsPerKey of them, for example 12 per key
        // for matrix keys.
        float* values = static_cast<float*>(MV1TakeRoom(&ctx->keyDataRoom, (uint64_t)count * floatsPerKey * 4, 4));
        if (count > 0 && !values) return MV1ReadFail(ctx, "key data exceeds its room");
        if (values) ks->values = values;
        for (uint64_t i = 0; i < (uint64_t)count * floatsPerKey && c.ok; ++i) values[i] = MV1CursorF32(&c);
        valuesRead = true;
    }
    if (!c.ok) return MV1ReadFail(ctx, "key data outside the file");

    // The count was read as an unsigned value and is stored as an int.
    ks->keyCount = (int)count;
    // Keys whose values were not read have nothing to evaluate; scale keys are dropped when the
    // load ignores scaling.
    if (!valuesRead) ks->keyCount = 0;
    if (ctx->request->params.ignoreScaling && ks->target >= 5 && ks->target <= 8) ks->keyCount = 0;
    return 0;
}

int MV1ReadAnimations(MV1ReadContext* ctx)
{
    ModelBase* mb = ctx->mb;
    // Key sets are a fixed-stride array rather than a chain, so set k is read at keySetFirst + 20
    // × k.
    for (uint32_t k = 0; k < ctx->keySetCount; ++k)
        if (MV1ReadKeySet(ctx, &mb->keySets[k], ctx->keySetFirst + k * MV1R_KEYSET_STRIDE) < 0) return -1;
    // The used size is taken once all key sets have placed their times and values in the key-data
    // area.
    mb->keyDataUsed = (int)ctx->keyDataRoom.used;

    uint32_t off = ctx->animSets.first;
    for (uint32_t k = 0; k < ctx->animSets.count; ++k, off = MV1ChainNext(ctx, off)) {
        MV1AnimSetBase* a = &mb->animSets[k];
        if (MV1ConvertModelName(ctx, MV1ReadU32(ctx, off + 8), &a->name, &a->wideName) < 0) return -1;
        a->index = (int)k;
        a->totalTime = MV1ReadF32(ctx, off + 16);
        a->trackCount = MV1ReadI32(ctx, off + 20);
        if (a->trackCount < 0) return MV1ReadFail(ctx, "bad animation track count");
        if (a->trackCount > 0) {
            // The offset is resolved as a 4-byte record whose index sits at its first byte, and it
            // must start a run of trackCount tracks inside animTracks.
            int first = MV1ResolveIndex(ctx, MV1ReadU32(ctx, off + 24), 4, 0, mb->animTrackCount);
            if (first < 0 || a->trackCount > mb->animTrackCount - first)
                return MV1ReadFail(ctx, "animation tracks outside the tracks");
            a->firstTrack = &mb->animTracks[first];
        }
        // Flags at +44: bit 0 is additive, bit 1 is matrix evaluation, and bit 2 is stored as
        // flag2.
        unsigned int flags = MV1ReadU32(ctx, off + 44);
        a->additive = (flags & 1) ? 1 : 0;
        a->matrixEvaluation = (flags & 2) ? 1 : 0;
        a->flag2 = (flags & 4) ? 1 : 0;
    }

    bool ok = true;
    for (uint32_t k = 0; k < ctx->trackCount; ++k) {
        // Tracks are also a fixed-stride array, and the offset is computed in 64 bits so a large
        // index times the stride cannot wrap.
        const uint64_t at = ctx->trackFirst + (uint64_t)k * ctx->trackStride;
        MV1AnimTrack* t = &mb->animTracks[k];
        t->animSet = static_cast<MV1AnimSetBase*>(MV1ResolveRecord(ctx, MV1ReadU32(ctx, at + 4), &ctx->animSets,
                                                                   mb->animSets, sizeof(MV1AnimSetBase), true, &ok));
        if (!ok) return MV1ReadFail(ctx, "track names no animation set");
        // A track names its frame by index, not by offset, so it is bounded by frameCount
        // directly.
        t->frameIndex = MV1ReadI32(ctx, at + 8);
        if (t->frameIndex < 0 || t->frameIndex >= mb->frameCount) return MV1ReadFail(ctx, "track names no frame");
        t->frame = &mb->frames[t->frameIndex];
        t->reserved12 = MV1ReadI32(ctx, at + 12);
        t->reserved16 = MV1ReadI32(ctx, at + 16);
        t->keySetCount = MV1ReadI32(ctx, at + 20);
        if (t->keySetCount < 0) return MV1ReadFail(ctx, "bad track key-set count");
        if (t->keySetCount > 0) {
            uint32_t keyOff = MV1ReadU32(ctx, at + 24);
            // The key-set offset must lie at or after the first key set, fall on a 20-byte
            // boundary, and end its run within the count. With key sets starting at 1000 and 5 of
            // them, offset 1060 is set 3; a run of 2 passes and a run of 3 fails.
            if (keyOff < ctx->keySetFirst || (keyOff - ctx->keySetFirst) % MV1R_KEYSET_STRIDE != 0 ||
                (keyOff - ctx->keySetFirst) / MV1R_KEYSET_STRIDE + (uint64_t)t->keySetCount > ctx->keySetCount)
                return MV1ReadFail(ctx, "track key sets outside the key sets");
            t->firstKeySet = &mb->keySets[(keyOff - ctx->keySetFirst) / MV1R_KEYSET_STRIDE];
        }
        int setIndex = (int)(t->animSet - mb->animSets);
        // The table has one row per animation set and one column per frame: set 2 and frame 4 of
        // 30 frames give slot 64. A later track for the same set and frame replaces the earlier
        // one.
        mb->trackTable[(size_t)setIndex * mb->frameCount + t->frameIndex] = t;
    }
    return 0;
}
