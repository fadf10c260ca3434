// MV1 writer: serialises a Mv1WriterModel into the MV1 byte layout (see Mv1Writer.h).
//
// Two steps: the document is checked completely first (every index in range, every run in order,
// every value fits its field), then the image is laid out. Fixed-size records are reserved up front
// so that every record's offset is known before anything refers to it; variable data (strings,
// change tables, vertex data, key data) is appended behind them while the records are filled.
#include "tools/mv1writer/Mv1Writer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "model/ModelCore.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_text.h"
#include "platform/core/kit_types.h"
#include "tools/lz/LzEncoder.h"

// ---- record sizes and fixed values of the layout ------------------------------------------------

namespace {

// Fixed byte sizes of each record kind. reserveRun places all records of one kind back to back, so
// record n sits at first + n * size. Every field written at r + k must therefore end inside that
// size; for example, the header's last written field is the byte at 249, under 256.
constexpr uint32_t kHeaderSize = 256;
constexpr uint32_t kFrameSize = 244;
constexpr uint32_t kMeshSize = 76;
constexpr uint32_t kTriListSize = 28;
constexpr uint32_t kMaterialSize = 716;
constexpr uint32_t kToonSize = 48;
constexpr uint32_t kTextureSize = 64;
constexpr uint32_t kLightSize = 100;
constexpr uint32_t kSkinBoneSize = 84;
constexpr uint32_t kAnimSetSize = 48;
constexpr uint32_t kTrackSize = 28;
constexpr uint32_t kKeySetSize = 20;
constexpr uint32_t kShapeSectionSize = 64;
constexpr uint32_t kShapeFrameSize = 28;
constexpr uint32_t kShapeSize = 28;
constexpr uint32_t kShapeVertexSize = 28;
constexpr uint32_t kPhysicsSize = 20;
constexpr uint32_t kRigidBodySize = 96;
constexpr uint32_t kJointSize = 120;
constexpr uint32_t kLayerSize = 24;
// Each of a material's three layer groups holds at most this many layers. A group takes 196 bytes
// of the material record: a 4-byte count plus eight 24-byte layer slots (4 + 8 * 24 = 196).
constexpr int kMaxLayers = 8;
// Quantised positions map each axis' span onto 0..60000. The axis minimum becomes 0 and the
// maximum becomes 60000; WriteFrameVertexData clamps each result to that range.
constexpr float kQuantRange = 60000.0f;
// The reader's constants for packed angles.
constexpr double kTwoPi = 6.2831855;
// Used only for packed angles. Signed angles take base -kPi and the unsigned ones base 0, both
// with a step of kTwoPi / 65535, so the u16 range covers one full turn.
constexpr double kPi = 3.1415927;

// ---- error reporting --------------------------------------------------------------------------

int Fail(const char* format, ...) {
    // Messages longer than the 512-byte buffer are cut by vsnprintf. Fail always returns -1, which
    // lets callers write "return Fail(...)" and hand that result straight back up.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    kit_log_printf("MV1 Writer Error : %hs", text);
    return -1;
}

// ---- little helpers -----------------------------------------------------------------------------

bool InRange(int value, size_t count) {
    // The sign test comes before the cast, so a negative index such as -1 is rejected and never
    // turns into a huge size_t.
    return value >= 0 && static_cast<size_t>(value) < count;
}

uint32_t RoundUp(uint32_t value, uint32_t step) {
    // Rounds up to the next multiple of step; step must not be 0. For example, RoundUp(13, 4) = 16
    // / 4 * 4 = 16, and RoundUp(16, 4) stays 16.
    return (value + step - 1) / step * step;
}

long Clamp(long value, long low, long high) {
    return value < low ? low : (value > high ? high : value);
}

// 0 u8, 1 u16, 2 u32 for the largest value to store.
int NarrowestWidth(uint32_t largest) {
    // Example: a largest value of 300 gives 1 (u16), and 70000 gives 2 (u32). The codes match
    // Stream::Width.
    return largest <= 0xFF ? 0 : (largest <= 0xFFFF ? 1 : 2);
}

// The 48 powers of ten the packing headers index, as floats, as the reader forms them.
const float* PackingPowers() {
    // The table is filled on the first call and kept. Entries 0..15 hold 10^0..10^15 and 16..31
    // hold 10^0..10^-15, for bases. Entries 32..39 hold 10^0..10^7 and 40..47 hold 10^0..10^-7,
    // for scales.
    static float table[48];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 16; ++i) {
            // Each power is computed in double and then narrowed, so an entry such as 10^-1 is the
            // float nearest 0.1. Base and scale values are compared in that float precision.
            table[i] = static_cast<float>(std::pow(10.0, i));
            table[16 + i] = static_cast<float>(std::pow(10.0, -i));
        }
        for (int i = 0; i < 8; ++i) {
            table[32 + i] = static_cast<float>(std::pow(10.0, i));
            table[40 + i] = static_cast<float>(std::pow(10.0, -i));
        }
        made = true;
    }
    return table;
}

// The image under construction.
struct Image {
    std::vector<uint8_t> bytes;

    // Aligns the start to 4 bytes and zero-fills the new bytes, so any field never written reads
    // as 0. Example: with 257 bytes in the image, Reserve(28) returns 260 and the size grows to
    // 288. The resize can move the buffer, so offsets stay valid across calls but pointers into
    // bytes do not.
    uint32_t Reserve(size_t size) {
        uint32_t at = RoundUp(static_cast<uint32_t>(bytes.size()), 4);
        bytes.resize(at + size, 0);
        return at;
    }
    uint32_t Append(const void* data, size_t size) {
        uint32_t at = Reserve(size);
        // The copy is skipped for size 0, because an empty vector's data pointer may be null.
        if (size) memcpy(bytes.data() + at, data, size);
        return at;
    }
    // All writes are little-endian and keep only the low bits of v. For example, U8 of 0x1FF
    // stores 0xFF.
    void U8(uint32_t at, uint32_t v) { bytes[at] = static_cast<uint8_t>(v); }
    void U16(uint32_t at, uint32_t v) {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void U32(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void I32(uint32_t at, int v) { U32(at, static_cast<uint32_t>(v)); }
    // The float's bit pattern is copied through memcpy, so values such as -0.0 and NaN are stored
    // bit for bit.
    void F32(uint32_t at, float v) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        U32(at, bits);
    }
    void F32s(uint32_t at, const float* v, int count) {
        for (int i = 0; i < count; ++i) F32(at + 4 * i, v[i]);
    }
};

// A byte stream for variable data, appended to the image as one block.
struct Stream {
    // A Stream has no alignment of its own. Its whole block is placed 4-aligned by Image::Append,
    // but the fields inside it sit wherever the previous field ended.
    std::vector<uint8_t> bytes;
    void U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void F32(float v) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        U32(bits);
    }
    // Any code other than 0 or 1 writes a u32; WriteKeyData and the triangle lists pass only 0, 1
    // or 2.
    void Width(int width, uint32_t v) {  // 0 u8, 1 u16, 2 u32
        if (width == 0) U8(v);
        else if (width == 1) U16(v);
        else U32(v);
    }
};

// ---- string table -------------------------------------------------------------------------------

struct StringTable {
    // When false, names are converted from UTF-8 to code page 932 before they are stored. The
    // header byte at 249 records this choice.
    bool utf8 = false;
    std::vector<uint8_t> bytes{0};  // offset 0 holds "" so that 0 can mean "no file name"
    // Keyed by the original UTF-8 text, so equal names share one stored copy. For example, a frame
    // and a material both named "root" get the same offset. The offsets are relative to the
    // table's start, not to the image.
    std::map<std::string, uint32_t> offsets;
    // Once set, this stays set. BuildImage adds every name first and checks it only afterwards, so
    // each name that cannot be converted gets its own log line before the build fails.
    bool failed = false;

    uint32_t Add(const std::string& text) {
        if (text.empty()) return 0;
        auto found = offsets.find(text);
        if (found != offsets.end()) return found->second;
        std::string stored = text;
        if (!utf8) {
            std::vector<char> converted(text.size() * 2 + 8);
            int n = kit_convert_string_char_code(text.c_str(), KIT_CHARCODE_UTF8, converted.data(),
                                                 static_cast<int>(converted.size()), KIT_CHARCODE_SHIFTJIS);
            // A negative converter result counts as failure. Add still returns 0 (the empty-name
            // offset) so that gathering can go on, and the failure is acted on later through
            // failed.
            if (n < 0) {
                Fail("name \"%s\" has no code page 932 form", text.c_str());
                failed = true;
                return 0;
            }
            stored.assign(converted.data(), static_cast<size_t>(n));
        }
        // The string starts at the current end of the table, and a 0 terminator follows it.
        // Example: after "" (1 byte) and "root" (5 bytes), the next name starts at offset 6.
        uint32_t at = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), stored.begin(), stored.end());
        bytes.push_back(0);
        offsets[text] = at;
        return at;
    }
};

// ---- derived facts ------------------------------------------------------------------------------

int KeyValueFloats(int type) {
    // Number of floats one key carries: 4 for both quaternion types, 3 for a vector, 12 for a
    // matrix, 1 for a float. Any other type gives 0, which ValidateKeySet rejects.
    switch (type) {
        case MV1W_KEY_QUATERNION:
        case MV1W_KEY_QUATERNION7: return 4;
        case MV1W_KEY_VECTOR: return 3;
        case MV1W_KEY_MATRIX: return 12;
        case MV1W_KEY_FLOAT: return 1;
        default: return 0;
    }
}

// Values the reader takes from a packed key set per key (a packed matrix holds none).
int PackedValueCount(int type) {
    // A packed matrix key set stores no values at all. Validation then expects an empty value
    // list, and the expanded-size total adds nothing for it.
    return type == MV1W_KEY_MATRIX ? 0 : KeyValueFloats(type);
}

bool StoresValues(const Mv1WriterKeySet& k) {
    // Float-form sets always store their values. Packed-form sets store them unless the type is a
    // matrix.
    return k.valueForm == MV1W_VALUES_FLOAT ? true : PackedValueCount(k.type) != 0;
}

// Single-key sets count 1, and sets with float or packed times count their time entries.
// Fixed-step sets take keyCount when it is 0 or more; otherwise the count comes from the values.
// Example: a fixed-step vector set with keyCount -1 and 9 values has 3 keys.
int KeyCountOf(const Mv1WriterKeySet& k) {
    if (k.timeForm == MV1W_TIMES_SINGLE) return 1;
    if (k.timeForm == MV1W_TIMES_FLOAT || k.timeForm == MV1W_TIMES_PACKED) return static_cast<int>(k.times.size());
    if (k.keyCount >= 0) return k.keyCount;
    int floats = KeyValueFloats(k.type);
    return floats ? static_cast<int>(k.values.size() / floats) : 0;
}

// Decides whether a fixed-step start or step fits a u16 field. Examples: 30.0 fits, 30.5 does not,
// -1 and 70000 do not, and NaN fails every comparison.
bool IsWholeU16(float v) {
    return v >= 0.0f && v <= 65535.0f && std::floor(v) == v;
}

// Bytes per vertex for a triangle list, used in the header and shape-work totals. For free-bones
// lists, 32 + 8 per bone is rounded up to 16: 3 bones give 56, rounded to 64; 10 bones give 112,
// which is already a multiple of 16.
uint32_t TriListVertexSize(const Mv1WriterTriList& t) {
    switch (t.vertexType) {
        case MV1W_VERTEX_NO_SKIN: return 32;
        case MV1W_VERTEX_4_BONES: return 48;
        case MV1W_VERTEX_8_BONES: return 64;
        default: return RoundUp(32 + 8 * static_cast<uint32_t>(t.maxBonesPerVertex), 16);
    }
}

// The larger of the declared maximum (a negative value counts as 0) and the longest weight list.
// Example: a declared 4 and one position with 6 weights gives 6. This count sets how many
// slot/weight pairs each position can have in the vertex data.
int FrameWeightCount(const Mv1WriterFrame& f) {
    size_t n = static_cast<size_t>(std::max(0, f.maxWeightsPerPosition));
    for (const Mv1WriterPosition& p : f.positions) n = std::max(n, p.weights.size());
    return static_cast<int>(n);
}

// Slots are widened when asked for, or when any slot reaches 255. In narrow form 0xFF is the
// end-of-list marker that WriteFrameVertexData writes after a short weight list, so a real slot of
// 255 could not be told apart from it.
bool FrameNeedsWideSlots(const Mv1WriterFrame& f) {
    if (f.encoding.wideBoneSlots) return true;
    for (const Mv1WriterPosition& p : f.positions)
        for (const Mv1WriterWeight& w : p.weights)
            if (w.slot >= 255) return true;
    return false;
}

// ---- validation ---------------------------------------------------------------------------------

int ValidateKeySet(const Mv1WriterModel& m, const Mv1WriterAnimSet& set, const Mv1WriterTrack& track,
                   const Mv1WriterKeySet& k) {
    // Returns 0 when the key set is acceptable, or -1 after logging the first problem. The checks
    // follow the order of the key data: type, time form, value form, count width, count, values,
    // shape index.
    const char* name = set.name.c_str();
    int floats = KeyValueFloats(k.type);
    if (floats == 0) return Fail("animation \"%s\": key type %d is not a key form of the format", name, k.type);
    if (k.timeForm < MV1W_TIMES_SINGLE || k.timeForm > MV1W_TIMES_PACKED)
        return Fail("animation \"%s\": unknown time form %d", name, k.timeForm);
    if (k.valueForm < MV1W_VALUES_FLOAT || k.valueForm > MV1W_VALUES_ANGLE_UNSIGNED)
        return Fail("animation \"%s\": unknown value form %d", name, k.valueForm);
    // Packed angles store one u16 per float in a fixed angle range. Only vector and float keys may
    // use them.
    if ((k.valueForm == MV1W_VALUES_ANGLE_SIGNED || k.valueForm == MV1W_VALUES_ANGLE_UNSIGNED) &&
        k.type != MV1W_KEY_VECTOR && k.type != MV1W_KEY_FLOAT)
        return Fail("animation \"%s\": packed angles hold only vector and float keys", name);
    // Width 0 lets WriteKeyData choose the narrowest count field; 1, 2 and 4 are byte widths.
    // Width 4 needs no fit check, since the count is an int.
    if (k.countWidth != 0 && k.countWidth != 1 && k.countWidth != 2 && k.countWidth != 4)
        return Fail("animation \"%s\": key count width %d", name, k.countWidth);
    int count = KeyCountOf(k);
    if (count < 0) return Fail("animation \"%s\": negative key count", name);
    // KeyCountOf returns 1 for a single-key set whatever keyCount says, so keyCount itself is
    // checked here.
    if (k.timeForm == MV1W_TIMES_SINGLE && k.keyCount > 1)
        return Fail("animation \"%s\": a single-key set holds one key", name);
    if ((k.countWidth == 1 && count > 0xFF) || (k.countWidth == 2 && count > 0xFFFF))
        return Fail("animation \"%s\": %d keys do not fit the count width", name, count);
    // Examples: a fixed-step vector set with 5 keys in float form must carry 15 values, while a
    // packed matrix set must carry none.
    size_t expected = StoresValues(k) ? static_cast<size_t>(count) * floats : 0;
    if (k.values.size() != expected)
        return Fail("animation \"%s\": key set has %zu values, %zu expected", name, k.values.size(), expected);
    // A shape-weight key names its shape by index. The bound is the number of shape frames
    // attached to the track's frame, and the index must also fit the u16 written at the start of
    // the key data.
    if (k.target == MV1W_TARGET_SHAPE) {
        int shapes = 0;
        for (const Mv1WriterShapeFrame& s : m.shapeFrames) shapes += s.frame == track.frame;
        if (k.shapeIndex < 0 || k.shapeIndex > 0xFFFF || k.shapeIndex >= shapes)
            return Fail("animation \"%s\": shape index %d outside the frame's %d shapes", name, k.shapeIndex, shapes);
    }
    return 0;
}

// Every reference is checked before any byte is written, so BuildImage can index arrays without
// further tests. The order rules (meshes, lists, bones and shape frames sorted by owner) make each
// owner's items one contiguous run. That lets a record store just a first offset and a count.
int ValidateModel(const Mv1WriterModel& m) {
    const size_t frames = m.frames.size(), meshes = m.meshes.size(), bones = m.skinBones.size();
    for (size_t i = 0; i < frames; ++i) {
        const Mv1WriterFrame& f = m.frames[i];
        // A parent must come before its child. This rules out cycles and keeps the tree walk in
        // NumberChangeBits finite; values below -1 are rejected too.
        if (f.parent != -1 && !(f.parent >= 0 && static_cast<size_t>(f.parent) < i))
            return Fail("frame %zu: parent %d must be -1 or an earlier frame", i, f.parent);
        if (f.rotationOrder < 0 || f.rotationOrder > 5) return Fail("frame %zu: rotation order %d", i, f.rotationOrder);
        if (f.light != -1 && !InRange(f.light, m.lights.size())) return Fail("frame %zu: light %d", i, f.light);
        if (f.encoding.normalFormat < 0 || f.encoding.normalFormat > 3)
            return Fail("frame %zu: normal format %d", i, f.encoding.normalFormat);
        for (int b : f.boneRefs)
            if (!InRange(b, bones)) return Fail("frame %zu: bone reference %d", i, b);
        int n = FrameWeightCount(f);
        if (n > 0xFFFF) return Fail("frame %zu: %d weights per position", i, n);
        bool wide = FrameNeedsWideSlots(f);
        for (const Mv1WriterPosition& p : f.positions)
            for (const Mv1WriterWeight& w : p.weights) {
                // A slot must index the frame's bone references and stay below the end marker of
                // its width (0xFF narrow, 0xFFFF wide).
                if (!InRange(w.slot, f.boneRefs.size()) || w.slot >= (wide ? 0xFFFF : 0xFF))
                    return Fail("frame %zu: weight slot %d outside its %zu bone references", i, w.slot,
                                f.boneRefs.size());
                // The negated range test also rejects NaN weights.
                if (!(w.weight >= 0.0f && w.weight <= 1.0f)) return Fail("frame %zu: weight %g", i, w.weight);
            }
        // Vertex data is written only for frames with positions, so normals on a frame without
        // positions would be dropped; such a frame is refused.
        if (f.positions.empty() && !f.normals.empty()) return Fail("frame %zu: normals without positions", i);
    }
    for (size_t i = 0; i < meshes; ++i) {
        const Mv1WriterMesh& mesh = m.meshes[i];
        if (!InRange(mesh.frame, frames)) return Fail("mesh %zu: frame %d", i, mesh.frame);
        // Frame indices must never decrease from one mesh to the next, which makes each frame's
        // meshes one run. The frame record stores only the first mesh's offset and the count.
        if (i > 0 && mesh.frame < m.meshes[i - 1].frame) return Fail("mesh %zu: meshes must be in frame order", i);
        if (!InRange(mesh.material, m.materials.size())) return Fail("mesh %zu: material %d", i, mesh.material);
        if (mesh.uvSetCount < 0 || mesh.uvSetCount > 8) return Fail("mesh %zu: %d texture-coordinate sets", i, mesh.uvSetCount);
        if (mesh.uvFloatsPerSet < 0 || mesh.uvFloatsPerSet > 255) return Fail("mesh %zu: floats per set", i);
        const Mv1WriterFrame& f = m.frames[mesh.frame];
        for (const Mv1WriterMeshVertex& v : mesh.vertices) {
            if (!InRange(v.position, f.positions.size()) || !InRange(v.normal, f.normals.size()))
                return Fail("mesh %zu: vertex names position %d / normal %d of a frame with %zu / %zu", i, v.position,
                            v.normal, f.positions.size(), f.normals.size());
            // Packed coordinates are stored as lround(v * 65535) in a u16, so each component must
            // lie in 0..1. NaN fails the test as well.
            if (mesh.encoding.packedUvs)
                for (int s = 0; s < mesh.uvSetCount; ++s)
                    for (int c = 0; c < 2; ++c)
                        if (!(v.uv[s][c] >= 0.0f && v.uv[s][c] <= 1.0f))
                            return Fail("mesh %zu: packed texture coordinate %g outside 0..1", i, v.uv[s][c]);
        }
        // Index width codes: -1 means automatic, 0 means no indices are written (so every index
        // must be 0), and 1, 2 and 3 mean u8, u16 and u32. Example: width 1 with a largest
        // position index of 300 is refused.
        const int* widths[2] = {&mesh.encoding.positionIndexWidth, &mesh.encoding.normalIndexWidth};
        for (int w = 0; w < 2; ++w) {
            int width = *widths[w];
            if (width < -1 || width > 3) return Fail("mesh %zu: index width %d", i, width);
            uint32_t largest = 0;
            for (const Mv1WriterMeshVertex& v : mesh.vertices)
                largest = std::max<uint32_t>(largest, static_cast<uint32_t>(w == 0 ? v.position : v.normal));
            if ((width == 0 && largest != 0) || (width == 1 && largest > 0xFF) || (width == 2 && largest > 0xFFFF))
                return Fail("mesh %zu: index %u does not fit width %d", i, largest, width);
        }
    }
    for (size_t i = 0; i < m.triLists.size(); ++i) {
        const Mv1WriterTriList& t = m.triLists[i];
        if (!InRange(t.mesh, meshes)) return Fail("triangle list %zu: mesh %d", i, t.mesh);
        if (i > 0 && t.mesh < m.triLists[i - 1].mesh) return Fail("triangle list %zu: lists must be in mesh order", i);
        if (t.vertexType < 0 || t.vertexType > 3) return Fail("triangle list %zu: vertex type %d", i, t.vertexType);
        // The vertex and index counts go into u16 fields at record offsets 20 and 22, so neither
        // may exceed 65535.
        if (t.vertexMap.size() > 0xFFFF || t.indices.size() > 0xFFFF)
            return Fail("triangle list %zu: %zu vertices, %zu indices (65535 at most)", i, t.vertexMap.size(),
                        t.indices.size());
        if (t.indices.size() % 3) return Fail("triangle list %zu: index count not a multiple of 3", i);
        const Mv1WriterMesh& mesh = m.meshes[t.mesh];
        const Mv1WriterFrame& f = m.frames[mesh.frame];
        for (int v : t.vertexMap)
            if (!InRange(v, mesh.vertices.size())) return Fail("triangle list %zu: mesh vertex %d", i, v);
        for (uint16_t x : t.indices)
            if (x >= t.vertexMap.size()) return Fail("triangle list %zu: index %u", i, x);
        // Map width: -1 automatic, 0 u8, 1 u16, 2 u32. Index width: -1 automatic, 0 u8, 1 u16;
        // indices are uint16_t, so they never need more.
        if (t.mapWidth < -1 || t.mapWidth > 2 || t.indexWidth < -1 || t.indexWidth > 1)
            return Fail("triangle list %zu: widths %d, %d", i, t.mapWidth, t.indexWidth);
        uint32_t largestMap = 0, largestIndex = 0;
        for (int v : t.vertexMap) largestMap = std::max<uint32_t>(largestMap, static_cast<uint32_t>(v));
        for (uint16_t x : t.indices) largestIndex = std::max<uint32_t>(largestIndex, x);
        if ((t.mapWidth == 0 && largestMap > 0xFF) || (t.mapWidth == 1 && largestMap > 0xFFFF) ||
            (t.indexWidth == 0 && largestIndex > 0xFF))
            return Fail("triangle list %zu: values do not fit the chosen widths", i);
        // Lists with 4 or 8 bones per vertex carry their own slot list. Every weight of every
        // vertex the list uses must name a slot in it, while the other vertex types may carry no
        // slot list at all.
        if (t.vertexType == MV1W_VERTEX_4_BONES || t.vertexType == MV1W_VERTEX_8_BONES) {
            if (t.boneSlots.size() > MV1W_MAX_LIST_BONES)
                return Fail("triangle list %zu: %zu bones (54 at most)", i, t.boneSlots.size());
            for (int s : t.boneSlots)
                if (!InRange(s, f.boneRefs.size())) return Fail("triangle list %zu: bone slot %d", i, s);
            for (int v : t.vertexMap)
                for (const Mv1WriterWeight& w : f.positions[mesh.vertices[v].position].weights)
                    if (std::find(t.boneSlots.begin(), t.boneSlots.end(), w.slot) == t.boneSlots.end())
                        return Fail("triangle list %zu: a vertex uses slot %d, which the list does not hold", i, w.slot);
        } else if (!t.boneSlots.empty()) {
            return Fail("triangle list %zu: bone slots on a list of type %d", i, t.vertexType);
        }
        // Bounding 32 + 8n + 15 keeps the free-bones vertex size, after rounding up to 16, within
        // 0xFFFF.
        if (t.vertexType == MV1W_VERTEX_FREE_BONES &&
            (t.maxBonesPerVertex < 0 || 32 + 8 * t.maxBonesPerVertex + 15 > 0xFFFF))
            return Fail("triangle list %zu: %d bones per vertex", i, t.maxBonesPerVertex);
    }
    for (size_t i = 0; i < m.materials.size(); ++i) {
        const Mv1WriterMaterial& mat = m.materials[i];
        const std::vector<Mv1WriterLayer>* layers[3] = {&mat.diffuseLayers, &mat.specularLayers, &mat.normalLayers};
        for (const auto* l : layers) {
            if (l->size() > static_cast<size_t>(kMaxLayers)) return Fail("material %zu: more than 8 layers", i);
            for (const Mv1WriterLayer& layer : *l)
                if (!InRange(layer.texture, m.textures.size()))
                    return Fail("material %zu: layer texture %d", i, layer.texture);
        }
        // Toon texture indices may be negative (no texture) but not past the texture count.
        int toonTextures[3] = {mat.diffuseGradTexture, mat.specularGradTexture, mat.sphereMapTexture};
        for (int t : toonTextures)
            if (t >= static_cast<int>(m.textures.size())) return Fail("material %zu: toon texture %d", i, t);
        // The sphere-map texture goes into a 16-bit field of the toon record, so it must lie in
        // -32768..32767.
        if (mat.hasSphereMap && (mat.sphereMapTexture < -32768 || mat.sphereMapTexture > 32767))
            return Fail("material %zu: sphere-map texture %d", i, mat.sphereMapTexture);
    }
    for (size_t i = 0; i < bones; ++i) {
        const Mv1WriterSkinBone& b = m.skinBones[i];
        if (!InRange(b.frame, frames)) return Fail("skin bone %zu: frame %d", i, b.frame);
        // Skin bones must be sorted by frame, since a frame record stores only its first bone's
        // offset and the bone count.
        if (i > 0 && b.frame < m.skinBones[i - 1].frame) return Fail("skin bone %zu: bones must be in frame order", i);
    }
    for (const Mv1WriterAnimSet& set : m.animSets)
        for (const Mv1WriterTrack& track : set.tracks) {
            if (!InRange(track.frame, frames)) return Fail("animation \"%s\": track frame %d", set.name.c_str(), track.frame);
            for (const Mv1WriterKeySet& k : track.keySets)
                if (ValidateKeySet(m, set, track, k)) return -1;
        }
    for (size_t i = 0; i < m.shapeFrames.size(); ++i) {
        const Mv1WriterShapeFrame& s = m.shapeFrames[i];
        if (!InRange(s.frame, frames)) return Fail("shape frame %zu: frame %d", i, s.frame);
        if (i > 0 && s.frame < m.shapeFrames[i - 1].frame) return Fail("shape frame %zu: must be in frame order", i);
        for (const Mv1WriterShape& shape : s.shapes) {
            if (!InRange(shape.mesh, meshes) || m.meshes[shape.mesh].frame != s.frame)
                return Fail("shape frame %zu: mesh %d is not a mesh of frame %d", i, shape.mesh, s.frame);
            for (const Mv1WriterShapeVertex& v : shape.vertices)
                if (!InRange(v.meshVertex, m.meshes[shape.mesh].vertices.size()))
                    return Fail("shape frame %zu: mesh vertex %d", i, v.meshVertex);
        }
    }
    // Rigid bodies and joints are written only inside the physics section, so they need
    // hasPhysics. Joint bodies are checked against the rigid body list.
    if (!m.hasPhysics && (!m.rigidBodies.empty() || !m.joints.empty()))
        return Fail("rigid bodies or joints without a physics section");
    for (size_t i = 0; i < m.rigidBodies.size(); ++i)
        if (!InRange(m.rigidBodies[i].frame, frames)) return Fail("rigid body %zu: frame %d", i, m.rigidBodies[i].frame);
    for (size_t i = 0; i < m.joints.size(); ++i)
        if (!InRange(m.joints[i].bodyA, m.rigidBodies.size()) || !InRange(m.joints[i].bodyB, m.rigidBodies.size()))
            return Fail("joint %zu: bodies %d, %d", i, m.joints[i].bodyA, m.joints[i].bodyB);
    return 0;
}

// ---- change-bit runs ----------------------------------------------------------------------------

struct ChangeRun {
    int firstBit = 0;
    int bitCount = 0;
};

struct ChangeRuns {
    std::vector<ChangeRun> frameDraw, frameMatrix;
    std::vector<int> meshBit;
};

// Bits are numbered in depth-first order from the roots (bit 0 is the model's own): a frame's draw
// bit is followed by its meshes' bits and then by its children's subtrees, so every frame's run
// (itself, its meshes and everything below) is one contiguous stretch; likewise for matrix bits.
void NumberChangeBits(const Mv1WriterModel& m, const std::vector<std::vector<int>>& children,
                      const std::vector<std::vector<int>>& frameMeshes, ChangeRuns* runs) {
    // Worked example: root R holds mesh m0, and R's child C holds mesh m1. Draw bits are R=1,
    // m0=2, C=3, m1=4, so R's run is 1 with 4 bits and C's run is 3 with 2 bits. Matrix bits are
    // R=1 and C=2, with counts 2 and 1. Each frame's run covers at least one bit, its own.
    size_t frames = m.frames.size();
    runs->frameDraw.assign(frames, ChangeRun());
    runs->frameMatrix.assign(frames, ChangeRun());
    runs->meshBit.assign(m.meshes.size(), 0);
    int drawBit = 1, matrixBit = 1;
    // Iterative pre-order walk; the exit marker closes a frame's runs.
    std::vector<std::pair<int, bool>> stack;
    // Roots are pushed in reverse, so they pop in index order; children are pushed the same way
    // below.
    for (size_t i = frames; i-- > 0;)
        if (m.frames[i].parent < 0) stack.push_back({static_cast<int>(i), false});
    while (!stack.empty()) {
        auto [f, leaving] = stack.back();
        stack.pop_back();
        if (leaving) {
            runs->frameDraw[f].bitCount = drawBit - runs->frameDraw[f].firstBit;
            runs->frameMatrix[f].bitCount = matrixBit - runs->frameMatrix[f].firstBit;
            continue;
        }
        runs->frameDraw[f].firstBit = drawBit++;
        runs->frameMatrix[f].firstBit = matrixBit++;
        for (int mesh : frameMeshes[f]) runs->meshBit[mesh] = drawBit++;
        // The exit marker is pushed before the children, so it pops only after the whole subtree
        // has taken its bits. At that point drawBit minus firstBit is the run length.
        stack.push_back({f, true});
        for (size_t c = children[f].size(); c-- > 0;) stack.push_back({children[f][c], false});
    }
}

// The mask words of a run, as the model system's change-bit range builder makes them.
std::vector<uint32_t> MaskWords(const ChangeRun& run) {
    // Example: firstBit 30 with 4 bits gives shift 30 and (4 + 30 + 31) / 32 = 2 words. Bits 30
    // and 31 of word 0 are set (0xC0000000), and bits 0 and 1 of word 1 are set (0x3).
    int shift = run.firstBit % 32;
    int words = (run.bitCount + shift + 31) / 32;
    std::vector<uint32_t> masks(static_cast<size_t>(words), 0);
    for (int b = 0; b < run.bitCount; ++b) masks[(shift + b) / 32] |= 1u << ((shift + b) % 32);
    return masks;
}

// A 16-byte run holds: the word index of the first bit, the mask words' offset within the change
// table, a one-bit mask of the first bit, and the word count. Example: firstBit 30 with 4 bits
// writes 0, the offset, 1 << 30 and 2.
void WriteRun(Image& img, uint32_t at, const ChangeRun& run, uint32_t maskOffset) {
    img.I32(at + 0, run.firstBit / 32);
    img.U32(at + 4, maskOffset);
    img.U32(at + 8, 1u << (run.firstBit % 32));
    img.I32(at + 12, (run.bitCount + run.firstBit % 32 + 31) / 32);
}

// ---- packed key data ----------------------------------------------------------------------------

uint32_t PackU16(double value, double base, double scale) {
    // A scale that is not positive (NaN included) gives 0. Otherwise the value is rounded to the
    // nearest step and clamped to 0..65535. Example: value 1.5 with base 0 and scale 0.01 gives
    // 150.
    if (!(scale > 0.0)) return 0;
    return static_cast<uint32_t>(Clamp(std::lround((value - base) / scale), 0, 65535));
}

// Header bytes for `values`: the given ones, or the finest that cover them.
int PackingHeaderFor(const std::vector<float>& values, bool automatic, uint8_t givenBase, uint8_t givenScale,
                     uint8_t* base, uint8_t* scale) {
    *base = givenBase;
    *scale = givenScale;
    // Without automatic packing, the given header bytes are used as they are and nothing is
    // checked. With it, an empty value list is treated as the range 0..0.
    if (!automatic) return 0;
    float lo = 0.0f, hi = 0.0f;
    if (!values.empty()) {
        lo = *std::min_element(values.begin(), values.end());
        hi = *std::max_element(values.begin(), values.end());
    }
    return Mv1ChoosePackingHeader(lo, hi, base, scale);
}

// Key data is written in this order: an optional u16 shape index, the key count (unless single),
// the times, then the values. Flag bits: 1 single, 2 u8 count, 4 u16 count (neither means u32), 8
// fixed step, 16 u16 start, 32 zero start, 64 u16 step, 128 packed times, 256 packed values, 512
// signed angles, 1024 unsigned angles. expandedBytes sums 4 bytes per time and per value float.
int WriteKeyData(const Mv1WriterKeySet& k, Stream* s, uint16_t* flagsOut, uint32_t* expandedBytes) {
    uint32_t flags = 0;
    int count = KeyCountOf(k);
    if (k.target == MV1W_TARGET_SHAPE) s->U16(static_cast<uint32_t>(k.shapeIndex));
    if (k.timeForm == MV1W_TIMES_SINGLE) {
        flags |= 1;
    } else {
        // An automatic width picks the smallest that fits. Example: 300 keys take width 2, so flag
        // 4 is set and a u16 count is written. Width 4 writes a u32 and sets no count flag.
        int width = k.countWidth ? k.countWidth : (count <= 0xFF ? 1 : (count <= 0xFFFF ? 2 : 4));
        if (width == 1) {
            flags |= 2;
            s->U8(static_cast<uint32_t>(count));
        } else if (width == 2) {
            flags |= 4;
            s->U16(static_cast<uint32_t>(count));
        } else {
            s->U32(static_cast<uint32_t>(count));
        }
    }
    *expandedBytes = 0;
    if (k.timeForm == MV1W_TIMES_FIXED_STEP) {
        flags |= 8;
        // A +0.0 start without float fields sets flag 32 and writes no start at all. Any other
        // start goes on to the u16 test and, failing that, is written as a float.
        if (!k.floatStepFields && k.startTime == 0.0f && !std::signbit(k.startTime)) {
            flags |= 32;
        } else if (!k.floatStepFields && IsWholeU16(k.startTime)) {
            flags |= 16;
            s->U16(static_cast<uint32_t>(k.startTime));
        } else {
            s->F32(k.startTime);
        }
        // The step is stored as a u16 when it is a whole number in 0..65535. Example: a step of
        // 1.0 writes u16 1 and sets flag 64, while 0.5 writes a float.
        if (!k.floatStepFields && IsWholeU16(k.stepTime)) {
            flags |= 64;
            s->U16(static_cast<uint32_t>(k.stepTime));
        } else {
            s->F32(k.stepTime);
        }
    } else if (k.timeForm == MV1W_TIMES_FLOAT) {
        // Float times: one float per key.
        for (float t : k.times) s->F32(t);
        *expandedBytes += 4u * count;
    } else if (k.timeForm == MV1W_TIMES_PACKED) {
        flags |= 128;
        uint8_t b, c;
        // Packed times: two header bytes, then one u16 per time, measured from the header's base
        // in steps of its scale. A header that cannot cover the times fails the whole build.
        if (PackingHeaderFor(k.times, k.autoPacking, k.timeBase, k.timeScale, &b, &c))
            return Fail("key times %g..%g cannot be packed", k.times.empty() ? 0.0 : k.times.front(),
                        k.times.empty() ? 0.0 : k.times.back());
        s->U8(b);
        s->U8(c);
        double base = Mv1PackingBase(b), scale = Mv1PackingScale(c);
        for (float t : k.times) s->U16(PackU16(t, base, scale));
        *expandedBytes += 4u * count;
    }
    int floats = KeyValueFloats(k.type);
    if (k.valueForm == MV1W_VALUES_FLOAT) {
        for (float v : k.values) s->F32(v);
        *expandedBytes += 4u * count * floats;
    } else {
        // Every packed value form sets flag 256. Packed matrix sets reach here with no values, so
        // they write only their header bytes.
        flags |= 256;
        double base = 0.0, scale = 0.0;
        if (k.valueForm == MV1W_VALUES_PACKED) {
            uint8_t b, c;
            if (PackingHeaderFor(k.values, k.autoPacking, k.valueBase, k.valueScale, &b, &c))
                return Fail("key values cannot be packed");
            s->U8(b);
            s->U8(c);
            base = Mv1PackingBase(b);
            scale = Mv1PackingScale(c);
        } else if (k.valueForm == MV1W_VALUES_ANGLE_SIGNED) {
            flags |= 512;
            // Signed angles: -pi maps to 0, and each step is 2 * pi / 65535. Values below -pi
            // clamp to 0 and values beyond pi clamp to 65535.
            base = -kPi;
            scale = kTwoPi / 65535.0;
        } else {
            // Unsigned angles start at 0, so 0 maps to 0 and angles past 2 * pi clamp to 65535.
            // Negative angles clamp to 0.
            flags |= 1024;
            scale = kTwoPi / 65535.0;
        }
        for (float v : k.values) s->U16(PackU16(v, base, scale));
        *expandedBytes += 4u * count * PackedValueCount(k.type);
    }
    *flagsOut = static_cast<uint16_t>(flags);
    return 0;
}

// ---- vertex data --------------------------------------------------------------------------------

void WriteFrameVertexData(const Mv1WriterFrame& f, int weightCount, bool wideSlots, Stream* s) {
    // Frame vertex data holds positions (a quantisation header with u16s, or floats), then each
    // position's weight list, then the normals. At least one position must exist, because the
    // quantisation header reads positions[0]; BuildImage calls this only for frames with
    // positions.
    const Mv1WriterFrameEncoding& e = f.encoding;
    if (e.quantisedPositions) {
        float base[3], range[3];
        for (int a = 0; a < 3; ++a) {
            float lo = f.positions[0].position[a], hi = lo;
            for (const Mv1WriterPosition& p : f.positions) {
                lo = std::min(lo, p.position[a]);
                hi = std::max(hi, p.position[a]);
            }
            base[a] = lo;
            range[a] = hi - lo;
            s->F32(base[a]);
            s->F32(range[a]);
        }
        for (const Mv1WriterPosition& p : f.positions)
            for (int a = 0; a < 3; ++a) {
                // Example: an axis spanning -1..3 stores base -1 and range 4, so a position at 1
                // becomes (2 / 4) * 60000 = 30000. An axis with zero range writes 0 for every
                // position.
                long q = range[a] > 0.0f ? std::lround((p.position[a] - base[a]) / static_cast<double>(range[a]) * kQuantRange) : 0;
                s->U16(static_cast<uint32_t>(Clamp(q, 0, 60000)));
            }
    } else {
        for (const Mv1WriterPosition& p : f.positions)
            for (int a = 0; a < 3; ++a) s->F32(p.position[a]);
    }
    if (weightCount > 0) {
        // Worked example at full scale 255: weights 0.3, 0.3 and 0.4 round to 77, 77 and 102,
        // which sum to 256. The two 77s rounded up equally, and ties keep the earlier one, so the
        // first 77 becomes 76 and the sum is back to 255.
        const long full = e.wideWeights ? 65535 : 255;
        for (const Mv1WriterPosition& p : f.positions) {
            // Rounded weights; where rounding up pushed the sum past the full scale, the ones that
            // rounded up most go one step down, so that the reader, which gives the last weight
            // what the others lack of 1, reads weights that add up to 1 as adding up to 1.
            std::vector<long> q(p.weights.size());
            long total = 0;
            for (size_t j = 0; j < q.size(); ++j) total += q[j] = std::lround(p.weights[j].weight * full);
            while (total > full) {
                size_t most = q.size();
                double largest = 0.0;
                for (size_t j = 0; j < q.size(); ++j) {
                    double up = q[j] - static_cast<double>(p.weights[j].weight) * full;
                    if (up > largest) {
                        largest = up;
                        most = j;
                    }
                }
                if (most == q.size()) break;  // the weights themselves add up to more than 1
                --q[most];
                --total;
            }
            // Each position writes up to weightCount slot/weight pairs. A shorter list is closed
            // by one end marker, so records vary in length. Example: with weightCount 3, a
            // position with one weight writes slot, weight, then 0xFF (narrow).
            for (int j = 0; j < weightCount; ++j) {
                if (static_cast<size_t>(j) >= p.weights.size()) {
                    s->Width(wideSlots ? 1 : 0, wideSlots ? 0xFFFF : 0xFF);  // ends a shorter list
                    break;
                }
                s->Width(wideSlots ? 1 : 0, static_cast<uint32_t>(p.weights[j].slot));
                s->Width(e.wideWeights ? 1 : 0, static_cast<uint32_t>(q[j]));
            }
        }
    }
    // Normal format 0 writes no normals. Format 1 stores signed bytes of v * 127, format 2 signed
    // u16s of v * 32767, and format 3 floats. Each normal is followed by its tangent and binormal
    // when tangents are on. Example: -0.5 in format 1 is lround(-63.5) = -64, stored as byte 0xC0.
    if (e.normalFormat != 0) {
        int values = e.tangents ? 3 : 1;
        for (const Mv1WriterNormal& n : f.normals) {
            const float* parts[3] = {n.normal, n.tangent, n.binormal};
            for (int part = 0; part < values; ++part)
                for (int a = 0; a < 3; ++a) {
                    float v = parts[part][a];
                    if (e.normalFormat == 1) s->U8(static_cast<uint32_t>(Clamp(std::lround(v * 127.0), -127, 127)));
                    else if (e.normalFormat == 2) s->U16(static_cast<uint32_t>(Clamp(std::lround(v * 32767.0), -32767, 32767)));
                    else s->F32(v);
                }
        }
    }
}

// A forced code 0 or above is kept as it is. Otherwise all-zero indices give code 0, and nothing
// is written for them. Example: a box whose vertices all use normal 0 stores no normal indices.
int IndexWidthCode(int forced, uint32_t largest) {
    if (forced >= 0) return forced;
    if (largest == 0) return 0;
    return largest <= 0xFF ? 1 : (largest <= 0xFFFF ? 2 : 3);
}

void WriteIndex(Stream* s, int code, uint32_t v) {
    if (code == 1) s->U8(v);
    else if (code == 2) s->U16(v);
    else if (code == 3) s->U32(v);
}

// Flag bits: 0-1 position index code, 2-3 normal index code, 16 packed texture coordinates, 32
// shared colours, 64 outline bits. The order is: shared colours, position indices, normal indices,
// per-vertex colours, texture coordinates, outline bits. The mesh needs at least one vertex,
// because vertices[0] is read.
uint32_t WriteMeshVertexData(const Mv1WriterMesh& mesh, Stream* s) {
    uint32_t largestPos = 0, largestNorm = 0;
    bool same = true;
    for (const Mv1WriterMeshVertex& v : mesh.vertices) {
        largestPos = std::max<uint32_t>(largestPos, static_cast<uint32_t>(v.position));
        largestNorm = std::max<uint32_t>(largestNorm, static_cast<uint32_t>(v.normal));
        same = same && v.diffuse == mesh.vertices[0].diffuse && v.specular == mesh.vertices[0].specular;
    }
    int posCode = IndexWidthCode(mesh.encoding.positionIndexWidth, largestPos);
    int normCode = IndexWidthCode(mesh.encoding.normalIndexWidth, largestNorm);
    // sharedColours 1 forces one shared pair taken from the first vertex, and -1 shares only when
    // every vertex has the same diffuse and specular. Any other value writes colours per vertex.
    bool shared = mesh.encoding.sharedColours == 1 || (mesh.encoding.sharedColours == -1 && same);
    uint32_t flags = static_cast<uint32_t>(posCode) | static_cast<uint32_t>(normCode) << 2;
    if (mesh.encoding.packedUvs) flags |= 16;
    if (shared) flags |= 32;
    if (mesh.outlineBits) flags |= 64;
    if (shared) {
        s->U32(mesh.vertices[0].diffuse);
        s->U32(mesh.vertices[0].specular);
    }
    for (const Mv1WriterMeshVertex& v : mesh.vertices) WriteIndex(s, posCode, static_cast<uint32_t>(v.position));
    for (const Mv1WriterMeshVertex& v : mesh.vertices) WriteIndex(s, normCode, static_cast<uint32_t>(v.normal));
    if (!shared)
        for (const Mv1WriterMeshVertex& v : mesh.vertices) {
            s->U32(v.diffuse);
            s->U32(v.specular);
        }
    for (const Mv1WriterMeshVertex& v : mesh.vertices)
        for (int set = 0; set < mesh.uvSetCount; ++set)
            for (int c = 0; c < 2; ++c) {
                if (mesh.encoding.packedUvs) s->U16(static_cast<uint32_t>(std::lround(v.uv[set][c] * 65535.0)));
                else s->F32(v.uv[set][c]);
            }
    if (mesh.outlineBits) {
        // Outline bits take one byte per 8 vertices, with bit b standing for vertex i + b.
        // Example: 10 vertices need 2 bytes, and the second uses only bits 0 and 1.
        for (size_t i = 0; i < mesh.vertices.size(); i += 8) {
            uint32_t byte = 0;
            for (size_t b = 0; b < 8 && i + b < mesh.vertices.size(); ++b)
                if (mesh.vertices[i + b].outlineOff) byte |= 1u << b;
            s->U8(byte);
        }
    }
    return flags;
}

// ---- the image ----------------------------------------------------------------------------------

int BuildImage(const Mv1WriterModel& m, const Mv1WriteOptions& options, std::vector<uint8_t>* out,
               Mv1WriterLayout* layoutOut) {
    // BuildImage validates first and returns -1 before touching out on any failure. It then
    // reserves every fixed record, appends the strings and the variable data, fills the records
    // and writes the header last. Both out and layoutOut are set only on success.
    if (ValidateModel(m)) return -1;
    Mv1WriterLayout L;
    Image img;
    img.Reserve(kHeaderSize);
    // The first 4 header bytes hold the magic "MV11". Mv1PackModelImage leaves those 4 bytes out
    // of the packed body and writes the magic itself.
    memcpy(img.bytes.data(), "MV11", 4);

    const size_t F = m.frames.size(), M = m.meshes.size(), T = m.triLists.size();
    // Tree and runs.
    std::vector<std::vector<int>> children(F), frameMeshes(F), meshLists(M), frameBones(F), frameShapes(F);
    std::vector<int> roots;
    // Roots and child lists are built in index order. Sibling order, first and last child, and the
    // header's first and last root all follow that order.
    for (size_t i = 0; i < F; ++i) {
        if (m.frames[i].parent < 0) roots.push_back(static_cast<int>(i));
        else children[m.frames[i].parent].push_back(static_cast<int>(i));
    }
    for (size_t i = 0; i < M; ++i) frameMeshes[m.meshes[i].frame].push_back(static_cast<int>(i));
    for (size_t i = 0; i < T; ++i) meshLists[m.triLists[i].mesh].push_back(static_cast<int>(i));
    for (size_t i = 0; i < m.skinBones.size(); ++i) frameBones[m.skinBones[i].frame].push_back(static_cast<int>(i));
    for (size_t i = 0; i < m.shapeFrames.size(); ++i) frameShapes[m.shapeFrames[i].frame].push_back(static_cast<int>(i));
    ChangeRuns runs;
    NumberChangeBits(m, children, frameMeshes, &runs);

    // Reserve the fixed-size records; every offset is known from here on.
    auto reserveRun = [&img](size_t count, uint32_t size, std::vector<uint32_t>* at) {
        at->clear();
        // A kind with no records reserves nothing and leaves its offset list empty, so the at()
        // helper and the ".empty() ? 0" tests write 0 for it.
        uint32_t first = count ? img.Reserve(count * size) : 0;
        for (size_t i = 0; i < count; ++i) at->push_back(first + static_cast<uint32_t>(i * size));
    };
    reserveRun(F, kFrameSize, &L.frames);
    reserveRun(m.materials.size(), kMaterialSize, &L.materials);
    reserveRun(m.textures.size(), kTextureSize, &L.textures);
    reserveRun(m.lights.size(), kLightSize, &L.lights);
    reserveRun(M, kMeshSize, &L.meshes);
    reserveRun(T, kTriListSize, &L.triLists);
    reserveRun(m.skinBones.size(), kSkinBoneSize, &L.skinBones);
    size_t trackCount = 0, keySetCount = 0;
    for (const Mv1WriterAnimSet& set : m.animSets) {
        trackCount += set.tracks.size();
        for (const Mv1WriterTrack& t : set.tracks) keySetCount += t.keySets.size();
    }
    reserveRun(m.animSets.size(), kAnimSetSize, &L.animSets);
    reserveRun(trackCount, kTrackSize, &L.tracks);
    reserveRun(keySetCount, kKeySetSize, &L.keySets);
    size_t shapeCount = 0;
    for (const Mv1WriterShapeFrame& s : m.shapeFrames) shapeCount += s.shapes.size();
    if (!m.shapeFrames.empty()) L.shapeSection = img.Reserve(kShapeSectionSize);
    reserveRun(m.shapeFrames.size(), kShapeFrameSize, &L.shapeFrames);
    reserveRun(shapeCount, kShapeSize, &L.shapes);
    if (m.hasPhysics) L.physicsSection = img.Reserve(kPhysicsSize);
    reserveRun(m.rigidBodies.size(), kRigidBodySize, &L.rigidBodies);
    reserveRun(m.joints.size(), kJointSize, &L.joints);

    // Index -1, or any out-of-range index, gives offset 0. That is how a frame with no parent or
    // no light stores 0.
    auto at = [](const std::vector<uint32_t>& offsets, int index) -> uint32_t {
        return index >= 0 && static_cast<size_t>(index) < offsets.size() ? offsets[index] : 0;
    };

    // String table: every name goes in first, so that the table is one block.
    StringTable strings;
    // Name fields hold offsets within the string table, not within the image. Every name is added
    // before the table is appended, so the table stays one block.
    strings.utf8 = options.utf8Strings;
    std::vector<uint32_t> frameName(F), materialName(m.materials.size()), lightName(m.lights.size()),
        setName(m.animSets.size()), shapeFrameName(m.shapeFrames.size()), bodyName(m.rigidBodies.size()),
        jointName(m.joints.size());
    std::vector<uint32_t> texName(m.textures.size()), texColour(m.textures.size()), texAlpha(m.textures.size());
    for (size_t i = 0; i < F; ++i) frameName[i] = strings.Add(m.frames[i].name);
    for (size_t i = 0; i < m.materials.size(); ++i) materialName[i] = strings.Add(m.materials[i].name);
    for (size_t i = 0; i < m.textures.size(); ++i) {
        texName[i] = strings.Add(m.textures[i].name);
        texColour[i] = strings.Add(m.textures[i].colourFile);
        texAlpha[i] = strings.Add(m.textures[i].alphaFile);
    }
    for (size_t i = 0; i < m.lights.size(); ++i) lightName[i] = strings.Add(m.lights[i].name);
    for (size_t i = 0; i < m.animSets.size(); ++i) setName[i] = strings.Add(m.animSets[i].name);
    for (size_t i = 0; i < m.shapeFrames.size(); ++i) shapeFrameName[i] = strings.Add(m.shapeFrames[i].name);
    for (size_t i = 0; i < m.rigidBodies.size(); ++i) bodyName[i] = strings.Add(m.rigidBodies[i].name);
    for (size_t i = 0; i < m.joints.size(); ++i) jointName[i] = strings.Add(m.joints[i].name);
    // Failing here, after every name has been tried, means every unconvertible name has already
    // been logged.
    if (strings.failed) return -1;
    L.stringTableSize = static_cast<uint32_t>(strings.bytes.size());
    L.stringTable = img.Append(strings.bytes.data(), strings.bytes.size());

    // Change tables: the mask words of every frame run, frame after frame. The draw table is
    // change table 1 (frame run 1), the matrix table change table 2 (frame run 2), as the reader
    // maps them. A run names its mask words by their byte offset inside the table (not from the
    // image start), which is how the reader takes them.
    std::vector<uint32_t> maskAt[2] = {std::vector<uint32_t>(F), std::vector<uint32_t>(F)};
    // Each frame's mask words follow the previous frame's. maskAt keeps each frame's byte offset
    // within its table, and WriteRun stores that offset in the frame record.
    for (int table : {MV1_CHANGE_TABLE_DRAW, MV1_CHANGE_TABLE_MATRIX}) {
        const std::vector<ChangeRun>& frameRuns = table == MV1_CHANGE_TABLE_DRAW ? runs.frameDraw : runs.frameMatrix;
        Stream s;
        std::vector<uint32_t> within(F);
        for (size_t i = 0; i < F; ++i) {
            within[i] = static_cast<uint32_t>(s.bytes.size());
            for (uint32_t w : MaskWords(frameRuns[i])) s.U32(w);
        }
        L.changeTableSize[table] = static_cast<uint32_t>(s.bytes.size());
        // Every frame's run covers at least one bit, so a table is empty, and its offset 0, only
        // when the model has no frames.
        L.changeTable[table] = s.bytes.empty() ? 0 : img.Append(s.bytes.data(), s.bytes.size());
        maskAt[table] = within;
    }

    // Bone-reference list (frame after frame) and bone-user list (bone after bone).
    std::vector<uint32_t> frameBoneRefAt(F, 0);
    {
        Stream s;
        size_t entry = 0;
        std::vector<uint32_t> entryOf(F);
        for (size_t i = 0; i < F; ++i) {
            entryOf[i] = static_cast<uint32_t>(entry);
            // Each entry is the image offset of a skin bone record. frameBoneRefAt turns a frame's
            // first entry into an image offset. Example: frame 0 with 2 references and frame 1
            // with 3 put frame 1's list at boneRefList + 8.
            for (int b : m.frames[i].boneRefs) s.U32(L.skinBones[b]);
            entry += m.frames[i].boneRefs.size();
        }
        L.boneRefList = s.bytes.empty() ? 0 : img.Append(s.bytes.data(), s.bytes.size());
        for (size_t i = 0; i < F; ++i)
            if (!m.frames[i].boneRefs.empty()) frameBoneRefAt[i] = L.boneRefList + 4 * entryOf[i];
    }
    // For each skin bone, a list of (frame index, position in that frame's bone references) pairs,
    // in frame order.
    std::vector<std::vector<std::pair<int, int>>> boneUsers(m.skinBones.size());
    for (size_t i = 0; i < F; ++i)
        for (size_t k = 0; k < m.frames[i].boneRefs.size(); ++k)
            boneUsers[m.frames[i].boneRefs[k]].push_back({static_cast<int>(i), static_cast<int>(k)});
    std::vector<uint32_t> boneUserAt(m.skinBones.size(), 0);
    uint32_t boneUserCount = 0;
    {
        Stream s;
        for (size_t b = 0; b < boneUsers.size(); ++b) {
            boneUserAt[b] = static_cast<uint32_t>(s.bytes.size());
            for (auto& u : boneUsers[b]) {
                s.U32(static_cast<uint32_t>(u.first));
                s.U32(static_cast<uint32_t>(u.second));
                ++boneUserCount;
            }
        }
        // When the option is off, or no bone has users, the list is not appended and every user
        // offset is 0. The header's user count and each bone's user count are still written.
        if (options.boneUserOffsets && !s.bytes.empty()) {
            L.boneUserList = img.Append(s.bytes.data(), s.bytes.size());
            for (size_t b = 0; b < boneUsers.size(); ++b)
                boneUserAt[b] = boneUsers[b].empty() ? 0 : L.boneUserList + boneUserAt[b];
        } else {
            std::fill(boneUserAt.begin(), boneUserAt.end(), 0);
        }
    }

    // Totals the header carries.
    uint32_t totalNoSkin = 0, total4 = 0, total8 = 0, totalFreeBytes = 0, totalPositionBytes = 0, totalNormals = 0,
             totalMeshVertices = 0, totalFaces = 0, totalListVertices = 0, totalListIndices = 0;
    uint32_t modelPolygons = 0, modelVertices = 0;

    // Frames.
    L.frameVertexData.assign(F, 0);
    L.frameShapeLists.assign(F, 0);
    for (size_t i = 0; i < F; ++i) {
        const Mv1WriterFrame& f = m.frames[i];
        uint32_t r = L.frames[i];
        // Records of one kind are chained by the offset of the next one; the last record gets 0.
        img.U32(r + 4, i + 1 < F ? L.frames[i + 1] : 0);
        img.U32(r + 8, frameName[i]);
        img.I32(r + 12, static_cast<int>(i));
        WriteRun(img, r + 16, runs.frameDraw[i], maskAt[MV1_CHANGE_TABLE_DRAW][i]);
        WriteRun(img, r + 32, runs.frameMatrix[i], maskAt[MV1_CHANGE_TABLE_MATRIX][i]);
        img.I32(r + 48, f.reserved48);
        img.I32(r + 52, f.reserved52);
        img.U32(r + 56, at(L.frames, f.parent));
        const std::vector<int>& siblings = f.parent < 0 ? roots : children[f.parent];
        // This frame's place among its siblings, taken from the root list or the parent's child
        // list, gives the previous and next sibling offsets.
        size_t place = static_cast<size_t>(std::find(siblings.begin(), siblings.end(), static_cast<int>(i)) - siblings.begin());
        img.U32(r + 60, children[i].empty() ? 0 : L.frames[children[i].front()]);
        img.U32(r + 64, children[i].empty() ? 0 : L.frames[children[i].back()]);
        img.U32(r + 68, place > 0 ? L.frames[siblings[place - 1]] : 0);
        img.U32(r + 72, place + 1 < siblings.size() ? L.frames[siblings[place + 1]] : 0);
        img.F32s(r + 76, f.translation, 3);
        img.F32s(r + 88, f.scale, 3);
        img.F32s(r + 100, f.rotation, 3);
        img.I32(r + 112, f.rotationOrder);
        img.F32s(r + 116, f.quaternion, 4);
        img.U32(r + 132, f.flags);
        img.I32(r + 136, f.noViewTest);
        uint32_t polygons = 0, listVertices = 0;
        // A frame's polygon and vertex counts cover every triangle list of every mesh it holds.
        // Example: one mesh with lists of 36 and 60 indices gives 12 + 20 = 32 polygons.
        for (int mesh : frameMeshes[i])
            for (int t : meshLists[mesh]) {
                polygons += static_cast<uint32_t>(m.triLists[t].indices.size() / 3);
                listVertices += static_cast<uint32_t>(m.triLists[t].vertexMap.size());
            }
        modelPolygons += polygons;
        modelVertices += listVertices;
        img.I32(r + 140, static_cast<int>(polygons));
        img.I32(r + 144, static_cast<int>(listVertices));
        img.I32(r + 148, static_cast<int>(frameMeshes[i].size()));
        img.U32(r + 152, frameMeshes[i].empty() ? 0 : L.meshes[frameMeshes[i].front()]);
        img.I32(r + 156, static_cast<int>(frameBones[i].size()));
        img.U32(r + 160, frameBones[i].empty() ? 0 : L.skinBones[frameBones[i].front()]);
        img.I32(r + 164, static_cast<int>(f.boneRefs.size()));
        img.U32(r + 168, frameBoneRefAt[i]);
        img.U32(r + 172, at(L.lights, f.light));
        int weightCount = FrameWeightCount(f);
        bool wideSlots = FrameNeedsWideSlots(f);
        // The low bits hold the normal format; 4 means quantised, 8 no weights, 16 wide slots, 32
        // wide weights, 64 tangents. Example: float normals (3) with tangents and u16 slots and
        // weights give 3 | 16 | 32 | 64 = 115.
        uint32_t vflags = static_cast<uint32_t>(f.encoding.normalFormat);
        if (f.encoding.quantisedPositions) vflags |= 4;
        if (weightCount == 0) vflags |= 8;
        if (weightCount > 0 && wideSlots) vflags |= 16;
        if (weightCount > 0 && f.encoding.wideWeights) vflags |= 32;
        if (f.encoding.tangents) vflags |= 64;
        img.U16(r + 176, vflags);
        img.U16(r + 178, static_cast<uint32_t>(weightCount));
        img.F32(r + 180, f.smoothingAngle);
        img.I32(r + 184, f.vertexDataFlag);
        img.I32(r + 188, static_cast<int>(f.positions.size()));
        img.I32(r + 192, static_cast<int>(f.normals.size()));
        // Each position counts 12 bytes plus 8 per weight slot. Example: 100 positions with 4
        // weights add 100 * 44 = 4400.
        totalPositionBytes += static_cast<uint32_t>(f.positions.size()) * (12 + 8 * static_cast<uint32_t>(weightCount));
        totalNormals += static_cast<uint32_t>(f.normals.size());
        // A frame without positions writes no vertex data, and its data offset at 196 stays 0.
        if (!f.positions.empty()) {
            Stream s;
            WriteFrameVertexData(f, weightCount, wideSlots, &s);
            L.frameVertexData[i] = img.Append(s.bytes.data(), s.bytes.size());
            img.U32(r + 196, L.frameVertexData[i]);
        }
        // The appended pair holds the shape frame count and the first one's offset. Validation
        // keeps a frame's shape frames contiguous, so the rest follow the first.
        if (!frameShapes[i].empty()) {
            // The frame's morph targets: how many, and the first of its run of shape frames.
            Stream s;
            s.U32(static_cast<uint32_t>(frameShapes[i].size()));
            s.U32(L.shapeFrames[frameShapes[i].front()]);
            L.frameShapeLists[i] = img.Append(s.bytes.data(), s.bytes.size());
            img.U32(r + 216, L.frameShapeLists[i]);
        }
        img.F32s(r + 220, f.preRotation, 3);
        img.F32s(r + 232, f.postRotation, 3);
    }

    // Materials.
    L.toonRecords.assign(m.materials.size(), 0);
    for (size_t i = 0; i < m.materials.size(); ++i) {
        const Mv1WriterMaterial& mat = m.materials[i];
        uint32_t r = L.materials[i];
        img.U32(r + 4, i + 1 < m.materials.size() ? L.materials[i + 1] : 0);
        img.U32(r + 8, materialName[i]);
        img.I32(r + 12, static_cast<int>(i));
        img.F32s(r + 16, mat.diffuse, 4);
        img.F32s(r + 32, mat.ambient, 4);
        img.F32s(r + 48, mat.specular, 4);
        img.F32s(r + 64, mat.emissive, 4);
        img.F32(r + 80, mat.power);
        const std::vector<Mv1WriterLayer>* layers[3] = {&mat.diffuseLayers, &mat.specularLayers, &mat.normalLayers};
        for (int g = 0; g < 3; ++g) {
            // The three groups sit at r + 88, r + 284 and r + 480, and the last ends at 676 where
            // the alpha fields begin. Only the texture and blend of each 24-byte layer slot are
            // written; the other 16 bytes stay 0.
            uint32_t base = r + 88 + 196 * g;
            img.I32(base, static_cast<int>(layers[g]->size()));
            for (size_t l = 0; l < layers[g]->size(); ++l) {
                img.I32(base + 4 + kLayerSize * l, (*layers[g])[l].texture);
                img.I32(base + 8 + kLayerSize * l, (*layers[g])[l].blend);
            }
        }
        img.I32(r + 676, mat.alphaTestEnable);
        img.I32(r + 680, mat.alphaCompare);
        img.I32(r + 684, mat.alphaReference);
        img.I32(r + 688, mat.blendMode);
        img.I32(r + 692, mat.blendParam);
        // The toon record is reserved among the variable data, after the fixed records, and its
        // offset goes to r + 712. Materials without toon data leave that field 0.
        if (mat.hasToon) {
            uint32_t t = img.Reserve(kToonSize);
            L.toonRecords[i] = t;
            img.I32(t + 0, mat.type);
            img.I32(t + 4, mat.diffuseGradTexture);
            img.I32(t + 8, mat.specularGradTexture);
            img.I32(t + 12, mat.diffuseGradBlend);
            img.I32(t + 16, mat.specularGradBlend);
            img.F32(t + 20, mat.outlineWidth);
            img.F32s(t + 24, mat.outlineColour, 4);
            img.F32(t + 40, mat.outlineMinWidth);
            img.U8(t + 44, mat.hasSphereMap ? 1 : 0);
            // Without a sphere map, the blend byte is 2 and the texture field is -1, which is
            // stored as 0xFFFF.
            img.U8(t + 45, static_cast<uint32_t>(mat.hasSphereMap ? mat.sphereMapBlend : 2));
            img.U16(t + 46, static_cast<uint32_t>(mat.hasSphereMap ? mat.sphereMapTexture : -1));
            img.U32(r + 712, t);
        }
    }

    // Textures and lights.
    for (size_t i = 0; i < m.textures.size(); ++i) {
        const Mv1WriterTexture& tex = m.textures[i];
        uint32_t r = L.textures[i];
        img.U32(r + 4, i + 1 < m.textures.size() ? L.textures[i + 1] : 0);
        img.U32(r + 8, texName[i]);
        img.U32(r + 16, texColour[i]);
        img.U32(r + 20, texAlpha[i]);
        img.I32(r + 24, tex.bumpMap);
        img.F32(r + 28, tex.bumpScale);
        img.I32(r + 32, tex.addressU);
        img.I32(r + 36, tex.addressV);
        img.I32(r + 40, tex.filter);
        // Scale fields are written only when either scale differs from 1; bit 4 of byte 52 marks
        // them. The low two bits of that byte come from imageOptions.
        bool scaled = tex.scaleU != 1.0f || tex.scaleV != 1.0f;
        img.U8(r + 52, (tex.imageOptions & 3u) | (scaled ? 4u : 0u));
        if (scaled) {
            img.F32(r + 56, tex.scaleU);
            img.F32(r + 60, tex.scaleV);
        }
    }
    for (size_t i = 0; i < m.lights.size(); ++i) {
        const Mv1WriterLight& light = m.lights[i];
        uint32_t r = L.lights[i];
        img.U32(r + 4, i + 1 < m.lights.size() ? L.lights[i + 1] : 0);
        img.U32(r + 8, lightName[i]);
        img.I32(r + 12, static_cast<int>(i));
        img.I32(r + 16, light.reserved16);
        img.I32(r + 20, light.reserved20);
        // Three colours of 4 floats each sit at 24, 40 and 56, then seven words at 72..99, filling
        // the 100-byte record.
        for (int c = 0; c < 3; ++c) img.F32s(r + 24 + 16 * c, light.colours[c], 4);
        for (int v = 0; v < 7; ++v) img.U32(r + 72 + 4 * v, light.values[v]);
    }

    // Meshes with their vertex data; triangle lists with theirs.
    std::vector<uint8_t> meshHasShapes(M, 0);
    // Any mesh named by a shape is marked. The mark goes to byte 45 of the mesh record and decides
    // which meshes count toward the shape work totals.
    for (const Mv1WriterShapeFrame& sf : m.shapeFrames)
        for (const Mv1WriterShape& s : sf.shapes) meshHasShapes[s.mesh] = 1;
    L.meshVertexData.assign(M, 0);
    for (size_t i = 0; i < M; ++i) {
        const Mv1WriterMesh& mesh = m.meshes[i];
        uint32_t r = L.meshes[i];
        img.U32(r + 4, i + 1 < M ? L.meshes[i + 1] : 0);
        img.I32(r + 8, static_cast<int>(i));
        img.U32(r + 12, L.frames[mesh.frame]);
        img.U32(r + 16, L.materials[mesh.material]);
        // A mesh has exactly one draw bit. Its word index and one-bit mask are written, with a
        // word count of 1 at r + 32.
        img.I32(r + 20, runs.meshBit[i] / 32);
        img.U32(r + 28, 1u << (runs.meshBit[i] % 32));
        img.I32(r + 32, 1);
        img.I32(r + 36, mesh.useVertexDiffuse);
        img.I32(r + 40, mesh.useVertexSpecular);
        bool notOpaque = false;
        // The mesh is marked not opaque when any vertex's diffuse alpha, the top byte, is below
        // 255. Example: 0x80FFFFFF has alpha 0x80.
        for (const Mv1WriterMeshVertex& v : mesh.vertices) notOpaque = notOpaque || (v.diffuse >> 24) < 255;
        img.U8(r + 44, notOpaque ? 1 : 0);
        img.U8(r + 45, meshHasShapes[i]);
        img.I32(r + 48, static_cast<int>(meshLists[i].size()));
        img.U32(r + 52, meshLists[i].empty() ? 0 : L.triLists[meshLists[i].front()]);
        img.U8(r + 56, mesh.visible);
        img.U8(r + 57, mesh.cullMode);
        img.U8(r + 58, static_cast<uint32_t>(mesh.uvSetCount));
        img.U8(r + 59, static_cast<uint32_t>(mesh.uvFloatsPerSet));
        img.I32(r + 64, static_cast<int>(mesh.vertices.size()));
        uint32_t faces = 0;
        for (int t : meshLists[i]) faces += static_cast<uint32_t>(m.triLists[t].indices.size() / 3);
        img.I32(r + 68, static_cast<int>(faces));
        totalFaces += faces;
        totalMeshVertices += static_cast<uint32_t>(mesh.vertices.size());
        // A mesh without vertices gets vertex flags 0 and no data offset.
        if (!mesh.vertices.empty()) {
            Stream s;
            uint32_t vflags = WriteMeshVertexData(mesh, &s);
            img.U32(r + 60, vflags);
            L.meshVertexData[i] = img.Append(s.bytes.data(), s.bytes.size());
            img.U32(r + 72, L.meshVertexData[i]);
        } else {
            img.U32(r + 60, 0);
        }
    }
    L.triListData.assign(T, 0);
    for (size_t i = 0; i < T; ++i) {
        const Mv1WriterTriList& t = m.triLists[i];
        uint32_t r = L.triLists[i];
        img.U32(r + 4, i + 1 < T ? L.triLists[i + 1] : 0);
        img.I32(r + 8, static_cast<int>(i));
        img.U32(r + 12, L.meshes[t.mesh]);
        img.U16(r + 16, static_cast<uint32_t>(t.vertexType));
        uint32_t largestMap = 0, largestIndex = 0;
        for (int v : t.vertexMap) largestMap = std::max<uint32_t>(largestMap, static_cast<uint32_t>(v));
        for (uint16_t x : t.indices) largestIndex = std::max<uint32_t>(largestIndex, x);
        // Automatic widths choose the narrowest that fits. Example: a largest map entry of 300
        // gives map width 1 (u16), and indices up to 255 give index width 0 (u8).
        int mapWidth = t.mapWidth >= 0 ? t.mapWidth : NarrowestWidth(largestMap);
        int indexWidth = t.indexWidth >= 0 ? t.indexWidth : (largestIndex <= 0xFF ? 0 : 1);
        // The map width sits in bits 0-1 and the index width in bits 2-3.
        img.U16(r + 18, static_cast<uint32_t>(mapWidth) | static_cast<uint32_t>(indexWidth) << 2);
        img.U16(r + 20, static_cast<uint32_t>(t.vertexMap.size()));
        img.U16(r + 22, static_cast<uint32_t>(t.indices.size()));
        Stream s;
        // List data starts with the bone slot count and slots for 4- and 8-bone lists, or with the
        // bones-per-vertex count for free-bones lists. The vertex map and the indices follow.
        if (t.vertexType == MV1W_VERTEX_4_BONES || t.vertexType == MV1W_VERTEX_8_BONES) {
            s.U16(static_cast<uint32_t>(t.boneSlots.size()));
            for (int slot : t.boneSlots) s.U16(static_cast<uint32_t>(slot));
        } else if (t.vertexType == MV1W_VERTEX_FREE_BONES) {
            s.U16(static_cast<uint32_t>(t.maxBonesPerVertex));
        }
        for (int v : t.vertexMap) s.Width(mapWidth, static_cast<uint32_t>(v));
        for (uint16_t x : t.indices) s.Width(indexWidth, x);
        // A no-skin list with no vertices and no indices writes no data, and its offset at r + 24
        // stays 0.
        if (!s.bytes.empty()) {
            L.triListData[i] = img.Append(s.bytes.data(), s.bytes.size());
            img.U32(r + 24, L.triListData[i]);
        }
        uint32_t count = static_cast<uint32_t>(t.vertexMap.size());
        if (t.vertexType == MV1W_VERTEX_NO_SKIN) totalNoSkin += count;
        else if (t.vertexType == MV1W_VERTEX_4_BONES) total4 += count;
        else if (t.vertexType == MV1W_VERTEX_8_BONES) total8 += count;
        else totalFreeBytes += count * TriListVertexSize(t);
        totalListVertices += count;
        totalListIndices += static_cast<uint32_t>(t.indices.size());
    }

    // Skin bones.
    for (size_t i = 0; i < m.skinBones.size(); ++i) {
        const Mv1WriterSkinBone& b = m.skinBones[i];
        uint32_t r = L.skinBones[i];
        img.U32(r + 4, i + 1 < m.skinBones.size() ? L.skinBones[i + 1] : 0);
        img.I32(r + 8, static_cast<int>(i));
        img.I32(r + 12, b.reserved12);
        img.F32s(r + 16, b.offset, 12);
        img.I32(r + 64, b.pureTranslation);
        img.I32(r + 68, static_cast<int>(boneUsers[i].size()));
        img.U32(r + 72, boneUserAt[i]);
    }

    // Animation sets, tracks, key sets and key data.
    uint32_t keyDataBytes = 0;
    {
        size_t track = 0, keySet = 0;
        // Tracks locate their key sets from the first key set record. With no key sets at all this
        // is 0.
        uint32_t firstKeySet = L.keySets.empty() ? 0 : L.keySets.front();
        for (size_t si = 0; si < m.animSets.size(); ++si) {
            const Mv1WriterAnimSet& set = m.animSets[si];
            uint32_t r = L.animSets[si];
            img.U32(r + 4, si + 1 < m.animSets.size() ? L.animSets[si + 1] : 0);
            img.U32(r + 8, setName[si]);
            img.I32(r + 12, static_cast<int>(si));
            img.F32(r + 16, set.totalTime);
            img.I32(r + 20, static_cast<int>(set.tracks.size()));
            img.U32(r + 24, set.tracks.empty() ? 0 : L.tracks[track]);
            img.U32(r + 44, set.flags);
            for (const Mv1WriterTrack& tr : set.tracks) {
                uint32_t t = L.tracks[track];
                img.I32(t + 0, static_cast<int>(track));
                img.U32(t + 4, r);
                // The track stores its frame as an index, not as a record offset, while the set
                // record is linked by offset.
                img.I32(t + 8, tr.frame);
                img.I32(t + 12, tr.reserved12);
                img.I32(t + 16, tr.reserved16);
                img.I32(t + 20, static_cast<int>(tr.keySets.size()));
                // Key sets are found by their distance from the first one, so an empty run still
                // points where it would start.
                img.U32(t + 24, firstKeySet + kKeySetSize * static_cast<uint32_t>(keySet));
                for (const Mv1WriterKeySet& k : tr.keySets) {
                    uint32_t ks = L.keySets[keySet];
                    Stream s;
                    uint16_t flags = 0;
                    uint32_t expanded = 0;
                    // A key set that cannot be packed aborts the whole build; the error has
                    // already been logged.
                    if (WriteKeyData(k, &s, &flags, &expanded)) return -1;
                    // Each key set's data is appended on its own and starts 4-aligned. Only the
                    // type, target, flags and data offset are written into the 20-byte record; the
                    // remaining bytes stay 0.
                    uint32_t data = img.Append(s.bytes.data(), s.bytes.size());
                    L.keyData.push_back(data);
                    img.U8(ks + 0, k.type);
                    img.U8(ks + 1, k.target);
                    img.U16(ks + 2, flags);
                    img.U32(ks + 4, data);
                    keyDataBytes += expanded;
                    ++keySet;
                }
                ++track;
            }
        }
    }

    // Shape section.
    if (!m.shapeFrames.empty()) {
        uint32_t sec = L.shapeSection;
        size_t shape = 0;
        uint32_t shapeVertices = 0;
        for (size_t i = 0; i < m.shapeFrames.size(); ++i) {
            const Mv1WriterShapeFrame& sf = m.shapeFrames[i];
            uint32_t r = L.shapeFrames[i];
            img.U32(r + 4, i + 1 < m.shapeFrames.size() ? L.shapeFrames[i + 1] : 0);
            img.U32(r + 8, shapeFrameName[i]);
            img.I32(r + 12, static_cast<int>(i));
            img.U32(r + 16, L.frames[sf.frame]);
            img.I32(r + 20, static_cast<int>(sf.shapes.size()));
            img.U32(r + 24, sf.shapes.empty() ? 0 : L.shapes[shape]);
            for (const Mv1WriterShape& sh : sf.shapes) {
                uint32_t s = L.shapes[shape];
                // Shapes are chained across all shape frames, so the last shape of one frame
                // points to the first shape of the next.
                img.U32(s + 4, shape + 1 < L.shapes.size() ? L.shapes[shape + 1] : 0);
                img.I32(s + 8, static_cast<int>(shape));
                img.U32(s + 12, L.meshes[sh.mesh]);
                img.I32(s + 20, static_cast<int>(sh.vertices.size()));
                uint32_t v = 0;
                if (!sh.vertices.empty()) {
                    // Shape vertices are 28-byte records: the mesh vertex index, a position and a
                    // normal. A shape with no vertices stores offset 0.
                    v = img.Reserve(sh.vertices.size() * kShapeVertexSize);
                    for (size_t j = 0; j < sh.vertices.size(); ++j) {
                        uint32_t o = v + static_cast<uint32_t>(j) * kShapeVertexSize;
                        img.I32(o, sh.vertices[j].meshVertex);
                        img.F32s(o + 4, sh.vertices[j].position, 3);
                        img.F32s(o + 16, sh.vertices[j].normal, 3);
                    }
                }
                L.shapeVertices.push_back(v);
                img.U32(s + 24, v);
                shapeVertices += static_cast<uint32_t>(sh.vertices.size());
                ++shape;
            }
        }
        // The five totals an instance sizes its shape work from: mesh vertices of the meshes with
        // shapes, then their triangle-list vertices of types 0, 1 and 2, then type-3 bytes.
        uint32_t work[5] = {0, 0, 0, 0, 0};
        for (size_t i = 0; i < M; ++i) {
            if (!meshHasShapes[i]) continue;
            work[0] += static_cast<uint32_t>(m.meshes[i].vertices.size());
            for (int t : meshLists[i]) {
                const Mv1WriterTriList& list = m.triLists[t];
                uint32_t count = static_cast<uint32_t>(list.vertexMap.size());
                // Work slots 1..3 count list vertices of types 0, 1 and 2, and slot 4 counts
                // free-bones bytes. Example: a shaped mesh with a 24-vertex type-1 list adds 24 to
                // work[2].
                if (list.vertexType < MV1W_VERTEX_FREE_BONES) work[1 + list.vertexType] += count;
                else work[4] += count * TriListVertexSize(list);
            }
        }
        img.I32(sec + 8, static_cast<int>(m.shapeFrames.size()));
        img.U32(sec + 12, L.shapeFrames.front());
        img.I32(sec + 16, static_cast<int>(shape));
        img.U32(sec + 20, shape ? L.shapes.front() : 0);
        img.I32(sec + 24, static_cast<int>(shapeVertices));
        img.U32(sec + 40, work[0]);
        // The shape vertex record size sits at sec + 44, between work[0] at 40 and work[1..4] at
        // 48..60.
        img.I32(sec + 44, static_cast<int>(kShapeVertexSize));
        for (int w = 1; w < 5; ++w) img.U32(sec + 44 + 4 * w, work[w]);
    }

    // Physics section.
    if (m.hasPhysics) {
        uint32_t sec = L.physicsSection;
        img.F32(sec + 0, m.gravity);
        img.I32(sec + 4, static_cast<int>(m.rigidBodies.size()));
        img.U32(sec + 8, L.rigidBodies.empty() ? 0 : L.rigidBodies.front());
        img.I32(sec + 12, static_cast<int>(m.joints.size()));
        img.U32(sec + 16, L.joints.empty() ? 0 : L.joints.front());
        for (size_t i = 0; i < m.rigidBodies.size(); ++i) {
            const Mv1WriterRigidBody& b = m.rigidBodies[i];
            uint32_t r = L.rigidBodies[i];
            img.U32(r + 4, i + 1 < m.rigidBodies.size() ? L.rigidBodies[i + 1] : 0);
            img.U32(r + 8, bodyName[i]);
            img.I32(r + 12, static_cast<int>(i));
            img.U32(r + 16, L.frames[b.frame]);
            img.I32(r + 20, b.group);
            img.I32(r + 24, b.mask);
            img.I32(r + 28, b.shape);
            img.F32s(r + 32, b.size, 3);
            img.F32s(r + 44, b.position, 3);
            img.F32s(r + 56, b.rotation, 3);
            img.F32(r + 68, b.mass);
            img.F32(r + 72, b.linearDamping);
            img.F32(r + 76, b.angularDamping);
            img.F32(r + 80, b.restitution);
            img.F32(r + 84, b.friction);
            img.I32(r + 88, b.physicsType);
            img.U32(r + 92, b.reserved);
        }
        for (size_t i = 0; i < m.joints.size(); ++i) {
            const Mv1WriterJoint& j = m.joints[i];
            uint32_t r = L.joints[i];
            img.U32(r + 4, i + 1 < m.joints.size() ? L.joints[i + 1] : 0);
            img.U32(r + 8, jointName[i]);
            img.I32(r + 12, static_cast<int>(i));
            img.U32(r + 16, L.rigidBodies[j.bodyA]);
            img.U32(r + 20, L.rigidBodies[j.bodyB]);
            for (int t = 0; t < 8; ++t) img.F32s(r + 24 + 12 * t, j.values[t], 3);
        }
    }

    // The check runs after every record and data block is in place, so it covers the whole image.
    if (img.bytes.size() > 0x7FFFFFF0u) return Fail("the model image exceeds 2 GiB");

    // Header.
    img.U32(8, m.modelFlags);
    img.U32(16, L.changeTableSize[MV1_CHANGE_TABLE_DRAW]);
    img.U32(20, L.changeTableSize[MV1_CHANGE_TABLE_MATRIX]);
    img.U32(24, L.changeTable[MV1_CHANGE_TABLE_DRAW]);
    img.U32(28, L.changeTable[MV1_CHANGE_TABLE_MATRIX]);
    img.U32(32, static_cast<uint32_t>(F));
    img.U32(36, F ? L.frames.front() : 0);
    img.U32(40, static_cast<uint32_t>(roots.size()));
    img.U32(44, roots.empty() ? 0 : L.frames[roots.front()]);
    img.U32(48, roots.empty() ? 0 : L.frames[roots.back()]);
    uint32_t boneRefLength = 0;
    // The header holds the total number of bone-reference entries across all frames, which is the
    // list's length in 4-byte entries.
    for (const Mv1WriterFrame& f : m.frames) boneRefLength += static_cast<uint32_t>(f.boneRefs.size());
    img.U32(52, boneRefLength);
    img.U32(56, L.boneRefList);
    img.U32(60, static_cast<uint32_t>(m.materials.size()));
    img.U32(64, L.materials.empty() ? 0 : L.materials.front());
    img.U32(68, static_cast<uint32_t>(m.textures.size()));
    img.U32(72, L.textures.empty() ? 0 : L.textures.front());
    img.U32(76, static_cast<uint32_t>(M));
    img.U32(80, M ? L.meshes.front() : 0);
    img.U32(84, static_cast<uint32_t>(m.lights.size()));
    img.U32(88, L.lights.empty() ? 0 : L.lights.front());
    img.U32(92, static_cast<uint32_t>(m.skinBones.size()));
    img.U32(96, L.skinBones.empty() ? 0 : L.skinBones.front());
    img.U32(100, boneUserCount);
    img.U32(104, L.boneUserList);
    img.U32(108, static_cast<uint32_t>(T));
    img.U32(112, T ? L.triLists.front() : 0);
    img.U32(124, totalNoSkin);
    img.U32(128, total4);
    img.U32(132, total8);
    img.U32(136, totalFreeBytes);
    img.U32(140, totalPositionBytes);
    img.U32(144, totalNormals);
    img.U32(148, totalMeshVertices);
    img.U32(152, totalFaces);
    img.U32(156, totalListVertices);
    img.U32(160, totalListIndices);
    img.U32(164, modelPolygons);
    img.U32(168, modelVertices);
    img.U32(172, L.stringTableSize);
    img.U32(176, L.stringTable);
    img.U32(180, keyDataBytes);
    img.U32(192, static_cast<uint32_t>(keySetCount));
    img.U32(196, kKeySetSize);
    img.U32(200, L.keySets.empty() ? 0 : L.keySets.front());
    img.U32(204, static_cast<uint32_t>(trackCount));
    img.U32(208, kTrackSize);
    img.U32(212, L.tracks.empty() ? 0 : L.tracks.front());
    img.U32(216, static_cast<uint32_t>(m.animSets.size()));
    img.U32(220, L.animSets.empty() ? 0 : L.animSets.front());
    img.U32(240, L.shapeSection);
    img.U32(244, L.physicsSection);
    img.U8(248, m.sortMeshesByMaterial);
    // This byte records whether names are stored as UTF-8 (1) or as code page 932 (0).
    img.U8(249, options.utf8Strings ? 1 : 0);

    // The image is handed over by swap without a copy, and the layout is moved out only on
    // success.
    out->swap(img.bytes);
    if (layoutOut) *layoutOut = std::move(L);
    return 0;
}

}  // namespace

// ---- public functions -------------------------------------------------------------------------

int Mv1KeyFloatsPerKey(int type) {
    // Public form of the floats-per-key rule; 0 means the type is not a key form.
    return KeyValueFloats(type);
}

// Bit 7 gives a zero base. Bit 5 picks positive or negative powers, the low 5 bits pick the
// exponent, and bit 6 negates the result. Example: 0x42 gives -(10^2) = -100.
float Mv1PackingBase(uint8_t b) {
    if (b & 0x80) return 0.0f;
    float v = PackingPowers()[16 * ((b >> 5) & 1) + (b & 31)];
    return (b & 0x40) ? -v : v;
}

// The low 4 bits are a multiplier (0..15), bits 4-6 an exponent (0..7), and bit 7 picks negative
// powers. Example: 0x95 gives 5 * 10^-1 = 0.5. A multiplier of 0 gives scale 0, which no search or
// packing uses.
float Mv1PackingScale(uint8_t c) {
    return static_cast<float>(c & 15) * PackingPowers()[32 + ((c >> 4) & 7) + 8 * (c >> 7)];
}

int Mv1ChoosePackingHeader(float minValue, float maxValue, uint8_t* baseByte, uint8_t* scaleByte) {
    // The search fails when min exceeds max or either is NaN. On failure the output bytes are not
    // written.
    if (!(minValue <= maxValue)) return -1;
    bool found = false;
    double bestScale = 0.0, bestBase = 0.0;
    // Every base/scale pair is tried. A pair qualifies when the base is at most the minimum and
    // 65535 steps reach the maximum. Example: 0..10 takes scale 0.0002 (2 * 10^-4) with base 0,
    // because 0.00015 * 65535 is about 9.83 and falls short.
    for (int b = 0; b < 256; ++b) {
        double base = Mv1PackingBase(static_cast<uint8_t>(b));
        if (base > minValue) continue;
        for (int c = 0; c < 256; ++c) {
            double scale = Mv1PackingScale(static_cast<uint8_t>(c));
            if (scale <= 0.0 || base + 65535.0 * scale < maxValue) continue;
            // Finest step first; among equal steps the base nearest the data.
            if (!found || scale < bestScale || (scale == bestScale && base > bestBase)) {
                found = true;
                bestScale = scale;
                bestBase = base;
                *baseByte = static_cast<uint8_t>(b);
                *scaleByte = static_cast<uint8_t>(c);
            }
        }
    }
    // Returns 0 only when at least one pair covered the range.
    return found ? 0 : -1;
}

// Builds a stored block with no matches. The escape is the least frequent byte value (the lowest
// value on ties), and each occurrence of it is doubled. The 9-byte header holds the decoded size,
// the encoded size including the header, and the escape. Example: {0, 1, 0} takes escape 2,
// yielding a 12-byte block.
std::vector<uint8_t> Mv1MakeStoredLzBlock(const uint8_t* data, size_t size) {
    size_t counts[256] = {};
    for (size_t i = 0; i < size; ++i) ++counts[data[i]];
    int escape = 0;
    for (int v = 1; v < 256; ++v)
        if (counts[v] < counts[escape]) escape = v;
    std::vector<uint8_t> block(9);
    block.reserve(9 + size + counts[escape]);
    for (size_t i = 0; i < size; ++i) {
        block.push_back(data[i]);
        if (data[i] == escape) block.push_back(data[i]);  // E, E stands for one literal E
    }
    uint32_t decoded = static_cast<uint32_t>(size), encoded = static_cast<uint32_t>(block.size());
    for (int i = 0; i < 4; ++i) {
        block[i] = static_cast<uint8_t>(decoded >> (8 * i));
        block[4 + i] = static_cast<uint8_t>(encoded >> (8 * i));
    }
    block[8] = static_cast<uint8_t>(escape);
    return block;
}

int Mv1BuildModelImage(const Mv1WriterModel& model, const Mv1WriteOptions& options, std::vector<uint8_t>* image,
                       Mv1WriterLayout* layout) {
    // A null output vector returns -1 without a log line.
    if (!image) return -1;
    return BuildImage(model, options, image, layout);
}

int Mv1PackModelImage(const std::vector<uint8_t>& image, const Mv1WriteOptions& options, std::vector<uint8_t>* outFile) {
    // The image must hold at least its 4 magic bytes. The body after them is LZ-encoded or stored,
    // and the file is "MV11" followed by that block.
    if (!outFile || image.size() < 4) return Fail("no model image to pack");
    const uint8_t* body = image.data() + 4;
    size_t bodySize = image.size() - 4;
    std::vector<uint8_t> block =
        options.compress ? LzEncodeBlock(body, bodySize, options.level) : Mv1MakeStoredLzBlock(body, bodySize);
    if (block.empty()) return Fail("the LZ packer refused a body of %zu bytes", bodySize);
    outFile->assign({'M', 'V', '1', '1'});
    outFile->insert(outFile->end(), block.begin(), block.end());
    return 0;
}

// The image is built only in memory, and the layout is not kept. A failed build leaves outFile
// untouched.
int Mv1WriteModel(const Mv1WriterModel& model, std::vector<uint8_t>* outFile, const Mv1WriteOptions& options) {
    std::vector<uint8_t> image;
    if (Mv1BuildModelImage(model, options, &image, nullptr)) return -1;
    return Mv1PackModelImage(image, options, outFile);
}

// A failed build creates no file. The fclose result counts too, so an error while flushing is
// reported as a write failure.
int Mv1WriteModelFile(const Mv1WriterModel& model, const char* path, const Mv1WriteOptions& options) {
    std::vector<uint8_t> bytes;
    if (Mv1WriteModel(model, &bytes, options)) return -1;
    FILE* file = fopen(path, "wb");
    if (!file) return Fail("cannot create \"%s\"", path);
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = fclose(file) == 0 && ok;
    return ok ? 0 : Fail("cannot write \"%s\"", path);
}
