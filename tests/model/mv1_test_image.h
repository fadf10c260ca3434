// Hand-made MV1 file images for the reader's tests: a small document of frames, meshes, triangle
// lists, materials, textures, lights, skin bones, key sets, animation sets, shapes and physics, laid
// out record by record the way the format stores them, with the header totals computed from the
// document. The unpacked image stays available (with every record's offset) so that a test can
// damage one field before packing it into a file.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mv1test {

// One entry of a position's weight list as Build writes it: the slot at the slot width the frame's
// vertex flags choose, then the weight, except after a slot that equals the end value, which is
// written alone.
struct Weight {
    uint32_t slot;  // raw slot value as stored (255 / 65535 end a list)
    uint32_t raw;   // raw weight as stored
};

// Source of one 244-byte frame record and, when it has positions, of one vertex data block
// appended later. A frame is a root while parent is negative; Build then stores 0 as the parent
// offset and treats it as a sibling of the other roots.
struct Frame {
    std::string name = "frame";
    int parent = -1;
    float translation[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    float rotation[3] = {0, 0, 0};
    int rotationOrder = 0;
    float quaternion[4] = {0, 0, 0, 1};
    uint32_t flags = 1;
    float preRotation[3] = {0, 0, 0};
    float postRotation[3] = {0, 0, 0};
    // Build reads these bits: 4 picks the quantised positions, 8 leaves the weights out, 16 and 32
    // widen slots and weights to two bytes, and the low two bits pick the normal format.
    uint16_t vertexFlags = 3;  // float normals, u8 slots and weights
    // Length of each position's weight list. At zero no weights are written, and each position
    // adds 12 + 8 * maxWeights bytes to the header's position total.
    uint16_t maxWeights = 0;
    int vertexDataFlag = 0;
    float smoothingAngle = 0.0f;
    std::vector<std::array<float, 3>> positions;
    float quantHeader[6] = {0, 1, 0, 1, 0, 1};
    std::vector<std::array<uint16_t, 3>> quantised;  // used with vertex flag 4
    std::vector<std::vector<Weight>> weights;         // per position; an end marker is added when short
    // Written to the record as given and counted into the header total only when the frame has
    // positions; the normals vector is written on its own, so the count and the data can disagree.
    int normalCount = 0;
    std::vector<double> normals;                       // raw values in the format's units
    std::vector<int> boneRefs;                         // skin-bone indices
    int light = -1;
    int noViewTest = 0;
};

// Source of one 28-byte triangle-list record and its data block; lists are numbered across all
// meshes in mesh order.
struct TriList {
    uint16_t type = 0;
    // Map width is 1 << (flags & 3) bytes, so 0 gives one byte; any set bit in bits 2-3 makes the
    // indices two bytes. The default 4 gives a one-byte map and two-byte indices.
    uint16_t flags = 4;  // u8 vertex map, u16 indices
    std::vector<int> bones;
    // Used only by type 3, where it is written into the data and sets the vertex size that
    // VertexTypeSize returns.
    int maxBones = 0;
    std::vector<uint32_t> map;
    std::vector<uint32_t> indices;
};

// Source of one 76-byte mesh record; frame and material are indices into the Model's vectors and
// must be in range, since Build looks them up without checks.
struct Mesh {
    int frame = 0;
    int material = 0;
    // Low two bits index the width table {0, 1, 2, 4} for position indices and bits 2-3 do so for
    // normal indices; 16 stores UVs as 16-bit, 32 stores one colour pair for the whole mesh, 64
    // appends outline bits.
    uint32_t vertexFlags = 2 | (2 << 2);  // u16 position and normal indices
    int uvSets = 0;
    int floatsPerSet = 2;
    std::vector<uint32_t> position, normal, diffuse, specular;
    std::vector<float> uv;         // sets x 2 per vertex
    std::vector<uint8_t> outline;  // one flag per vertex, packed with vertex flag 64
    int useVertexDiffuse = 0;
    uint8_t notOpaque = 0;
    uint8_t hasShapes = 0;
    uint8_t visible = 1;
    int faceCount = -1;            // -1: the triangles of its lists
    std::vector<TriList> lists;
};

// One texture layer of a material; only these two fields of the 24-byte layer slot are written.
struct Layer {
    int texture;
    int blend;
};

// Written into its own 48-byte block only when Material::toon is set; the material stores that
// block's offset.
struct Toon {
    int type = 1;
    int diffuseGrad = -1, specularGrad = -2, diffuseGradBlend = 0, specularGradBlend = 0;
    float outlineWidth = 0.5f;
    float outlineColor[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    float outlineMinWidth = 1.5f;
    uint8_t sphere = 0, sphereBlend = 0;
    // Stored in 16 bits, so -1 is written as 0xFFFF.
    int16_t sphereTexture = -1;
};

// Source of one 716-byte material record with three layer tables of up to eight slots each.
struct Material {
    std::string name = "material";
    float diffuse[4] = {1, 1, 1, 1};
    float ambient[4] = {0, 0, 0, 0};
    float specular[4] = {0, 0, 0, 0};
    float emissive[4] = {0, 0, 0, 0};
    float power = 10.0f;
    std::vector<Layer> diffuseLayers, specularLayers, normalLayers;
    // When zero or more, replaces the diffuse layer count after the layers are written, so the
    // stored count can differ from the slots filled.
    int diffuseCountOverride = -1;
    int alphaTest[3] = {0, 0, 0};
    int blendMode = 0;
    int blendParam = 255;
    bool toon = false;
    Toon toonRecord;
};

// Source of one 64-byte texture record; its names go through the same pooled string table as all
// other names.
struct Texture {
    std::string name = "texture";
    std::string color, alpha;  // empty: none
    int bump = 0;
    float bumpScale = 1.0f;
    int addressU = 1, addressV = 1, filter = 2;
    uint8_t options = 0;
    float scaleU = 1.0f, scaleV = 1.0f;
};

// Only the name varies; every other light field is written as the same constants for each light.
struct Light {
    std::string name = "light";
};

// Source of one 84-byte skin-bone record holding a 3x4 matrix; all bones share one contiguous
// block.
struct SkinBone {
    float matrix[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    int pureTranslation = 0;
    int reserved = 0;
    int users = -1;  // -1: as many as the frames' bone references
};

// A 20-byte descriptor in the shared key-set block, plus its data appended separately and padded
// to four bytes.
struct KeySet {
    uint8_t type = 0;
    uint8_t target = 0;
    uint16_t flags = 0;
    std::vector<uint8_t> data;
    uint32_t expandedBytes = 0;  // what the reader expands it to
};

// firstKeySet and keySetCount pick a run of Model::keySets; the track stores the offset of the
// first descriptor.
struct Track {
    int frame = 0;
    int firstKeySet = 0;
    int keySetCount = 0;
};

// Source of one 48-byte animation set record; its tracks land consecutively in the shared 28-byte
// track block.
struct AnimSet {
    std::string name = "anim";
    float totalTime = 0;
    uint32_t flags = 0;
    std::vector<Track> tracks;
};

// Written 32 bytes apart: the mesh vertex index at +0, the position at +4, the normal at +16, and
// the last four bytes left zero.
struct ShapeVertex {
    int meshVertex;
    float position[3];
    float normal[3];
};

// Shapes of all shape frames are linked into one chain in the order of the shape frames.
struct Shape {
    int mesh = 0;
    std::vector<ShapeVertex> vertices;
};

// Shape frames that name the same frame are also listed from that frame record through a small
// count-and-offset block.
struct ShapeFrame {
    std::string name = "shape";
    int frame = 0;
    std::vector<Shape> shapes;
};

// Source of one 96-byte rigid-body record, written only when Model::physics is set.
struct RigidBody {
    std::string name = "body";
    int frame = 0;
    int shapeType = 0;
    float mass = 1.0f;
    int group = 3;
    int mask = 0xffff;
    // size, position, rotation
    float values[9] = {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f};
    // linear damping, angular damping, restitution, friction
    float damping[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    int physicsType = 0;
};

// Source of one 120-byte joint record; bodyA and bodyB index Model::bodies and must be in range.
struct Joint {
    std::string name = "joint";
    int bodyA = 0, bodyB = 0;
    // position, rotation, linear lower/upper, angular lower/upper, linear and angular stiffness
    float values[24] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
};

// The document Build lays out. Every index field in it (parent, frame, material, bone refs, light,
// key sets, meshes, bodies) is looked up in Layout without checks.
struct Model {
    // When false, names are converted with ToCp932 before pooling; the header byte at 249 records
    // the choice.
    bool utf8 = true;
    std::vector<Frame> frames;
    std::vector<Mesh> meshes;
    std::vector<Material> materials;
    std::vector<Texture> textures;
    std::vector<Light> lights;
    std::vector<SkinBone> skinBones;
    std::vector<KeySet> keySets;
    std::vector<AnimSet> animSets;
    std::vector<ShapeFrame> shapeFrames;
    // Without it no physics section is made and bodies and joints are not written.
    bool physics = false;
    float gravity = -9.8f;
    std::vector<RigidBody> bodies;
    std::vector<Joint> joints;
    std::vector<std::string> extraStrings;  // names a test refers to by offset
};

// Where each record went, for tests that damage the image.
struct Layout {
    // Record offsets in the unpacked image, in document order; tracks are numbered across all
    // animation sets.
    std::vector<uint32_t> frames, meshes, triLists, materials, textures, lights, skinBones, animSets, tracks;
    std::vector<uint32_t> shapeFrames, shapes, bodies, joints;
    // Offsets of the appended data blocks, 0 where a record got none.
    std::vector<uint32_t> frameData, meshData, triListData;
    // Block offsets; 0 means the section or list was not made.
    uint32_t keySets = 0, stringTable = 0, shapeSection = 0, physicsSection = 0, boneRefList = 0;
};

// ---- the raw image --------------------------------------------------------------------------

class Image {
public:
    // The unpacked image: the 256-byte header first, then records and data blocks in the order
    // Build allocates them.
    std::vector<uint8_t> bytes;

    // Starts with a zeroed 256-byte header carrying the magic, so every later offset is nonzero
    // and 0 can mean "none".
    Image() : bytes(256, 0) { std::memcpy(bytes.data(), "MV11", 4); }

    // Pads to a four-byte boundary before reserving, so every record and block starts aligned;
    // with 257 bytes it adds three zeros and returns 260. Offsets, not pointers, are returned, so
    // later growth leaves them valid.
    uint32_t Alloc(size_t n) {
        while (bytes.size() % 4) bytes.push_back(0);
        uint32_t at = (uint32_t)bytes.size();
        bytes.resize(bytes.size() + n, 0);
        return at;
    }
    // With n of zero this still pads and returns the current end; the copy is skipped because that
    // offset is past the last byte.
    uint32_t Append(const void* data, size_t n) {
        uint32_t at = Alloc(n);
        if (n) std::memcpy(&bytes[at], data, n);
        return at;
    }
    // These writers copy in host byte order into bytes already reserved and do not grow the image.
    void U8(uint32_t at, uint32_t v) { bytes[at] = (uint8_t)v; }
    void U16(uint32_t at, uint32_t v) { uint16_t x = (uint16_t)v; std::memcpy(&bytes[at], &x, 2); }
    void U32(uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    void I32(uint32_t at, int32_t v) { std::memcpy(&bytes[at], &v, 4); }
    void F32(uint32_t at, float v) { std::memcpy(&bytes[at], &v, 4); }
    void Floats(uint32_t at, const float* v, int n) { std::memcpy(&bytes[at], v, (size_t)n * 4); }
    // Reads a word back, for tests that inspect or damage a field.
    uint32_t Get32(uint32_t at) const { uint32_t v; std::memcpy(&v, &bytes[at], 4); return v; }
};

// Data written byte by byte (vertex data, key data).
struct Bytes {
    // Byte-by-byte data, always little-endian whatever the host order.
    std::vector<uint8_t> b;
    void U8(uint32_t v) { b.push_back((uint8_t)v); }
    void U16(uint32_t v) { U8(v & 0xff); U8((v >> 8) & 0xff); }
    void U32(uint32_t v) { U16(v & 0xffff); U16(v >> 16); }
    // Any other width writes nothing, so a width of 0 from the mesh width table drops those
    // indices.
    void UInt(uint32_t v, int width) { if (width == 1) U8(v); else if (width == 2) U16(v); else if (width == 4) U32(v); }
    void F32(float v) { uint32_t x; std::memcpy(&x, &v, 4); U32(x); }
};

// One LZ block of literals only (the escape byte doubled), behind the magic.
inline std::vector<uint8_t> Pack(const std::vector<uint8_t>& image) {
    // The escape byte is written once after the sizes, and each data byte equal to it is doubled
    // so that it stays a literal.
    const uint8_t escape = 0xA5;
    std::vector<uint8_t> tokens;
    // Starts at 4 to leave out the magic; bytes 01 A5 02 become tokens 01 A5 A5 02.
    for (size_t i = 4; i < image.size(); ++i) {
        tokens.push_back(image[i]);
        if (image[i] == escape) tokens.push_back(escape);
    }
    std::vector<uint8_t> file = {'M', 'V', '1', '1'};
    // Size of the body after the magic, which is what decoding yields.
    uint32_t decoded = (uint32_t)(image.size() - 4);
    // The nine extra bytes are the two size words and the escape byte, so this counts everything
    // after the magic.
    uint32_t encoded = (uint32_t)(tokens.size() + 9);
    // Both sizes are stored little-endian.
    for (int i = 0; i < 4; ++i) file.push_back((uint8_t)(decoded >> (8 * i)));
    for (int i = 0; i < 4; ++i) file.push_back((uint8_t)(encoded >> (8 * i)));
    file.push_back(escape);
    file.insert(file.end(), tokens.begin(), tokens.end());
    return file;
}

// ---- strings --------------------------------------------------------------------------------

// Code page 932 bytes of the few non-ASCII names the tests use (UTF-8 in, CP932 out).
inline std::string ToCp932(const std::string& utf8) {
    struct Pair { const char* u; const char* s; };
    static const Pair table[] = {
        {"\xE3\x83\x86", "\x83\x65"},  // テ
        {"\xE3\x82\xB9", "\x83\x58"},  // ス
        {"\xE3\x83\x88", "\x83\x67"},  // ト
        {"\xE8\xA1\xA8", "\x95\x5C"},  // 表 (trail byte 0x5C)
    };
    // At each position the first table entry that matches is copied and skipped; any other byte
    // passes through unchanged, so ASCII names come out as they went in.
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        bool done = false;
        for (const Pair& p : table) {
            size_t n = std::strlen(p.u);
            if (utf8.compare(i, n, p.u) == 0) {
                out += p.s;
                i += n;
                done = true;
                break;
            }
        }
        if (!done) out += utf8[i++];
    }
    return out;
}

// Pools names into one NUL-separated table and hands out byte offsets into it.
class Strings {
public:
    explicit Strings(bool utf8) : utf8_(utf8) {}
    // Equal names share one string, as a writer that pools its strings makes them.
    uint32_t Add(const std::string& s) {
        // The pooled bytes are the converted ones, so equality is checked after conversion.
        std::string stored = utf8_ ? s : ToCp932(s);
        // Walks whole NUL-terminated entries from the start; with "root\0frame\0" stored,
        // Add("frame") returns 5. Only whole entries match, never a suffix.
        for (size_t at = 0; at < table_.size(); at += std::strlen(table_.c_str() + at) + 1)
            if (stored == table_.c_str() + at) return (uint32_t)at;
        // A new name goes at the end, after the last NUL.
        uint32_t at = (uint32_t)table_.size();
        table_ += stored;
        table_.push_back('\0');
        return at;
    }
    const std::string& Table() const { return table_; }
private:
    bool utf8_;
    std::string table_;
};

// ---- key data helpers -----------------------------------------------------------------------

// Plain float keys with their own float times.
inline KeySet FloatKeys(uint8_t type, uint8_t target, const std::vector<float>& times, const std::vector<float>& values) {
    // The data is a 32-bit count, then the times, then the values. Two times with two values make
    // 20 bytes of data but an expanded size of 16, since the count word is not counted.
    KeySet k;
    k.type = type;
    k.target = target;
    k.flags = 0;  // u32 count, float times, float values
    Bytes d;
    d.U32((uint32_t)times.size());
    for (float t : times) d.F32(t);
    for (float v : values) d.F32(v);
    k.data = d.b;
    k.expandedBytes = (uint32_t)(times.size() * 4 + values.size() * 4);
    return k;
}

// ---- the builder ----------------------------------------------------------------------------

inline int VertexTypeSize(const TriList& t) {
    // Types 0-2 have fixed sizes; type 3 rounds 32 + 8 * maxBones up to a multiple of 16, so 3
    // bones give 56, rounded to 64.
    if (t.type == 0) return 32;
    if (t.type == 1) return 48;
    if (t.type == 2) return 64;
    return (32 + 8 * t.maxBones + 15) & ~15;
}

// The built image together with where each record went, so that a test can damage a field before
// calling File.
struct Built {
    Image image;
    Layout layout;
    // Packs the current bytes, so changes made through image after Build show up in the file.
    std::vector<uint8_t> File() const { return Pack(image.bytes); }
};

// Allocates every fixed-size record first so that all cross-links are known, then appends the data
// blocks and fills the records, then the string table, and writes the header totals last.
inline Built Build(const Model& m) {
    Built out;
    Image& img = out.image;
    Layout& L = out.layout;
    Strings strings(m.utf8);

    // Flattens the lists of all meshes in mesh order; firstList holds each mesh's first global
    // list index and listMesh each list's owner.
    const int nf = (int)m.frames.size(), nm = (int)m.meshes.size();
    std::vector<const TriList*> lists;
    std::vector<int> listMesh, firstList(nm, 0);
    for (int i = 0; i < nm; ++i) {
        firstList[i] = (int)lists.size();
        for (const TriList& t : m.meshes[i].lists) {
            lists.push_back(&t);
            listMesh.push_back(i);
        }
    }
    // Only each frame's first mesh offset and its mesh count are stored.
    std::vector<int> frameFirstMesh(nf, -1), frameMeshCount(nf, 0);
    for (int i = 0; i < nm; ++i) {
        int f = m.meshes[i].frame;
        if (frameFirstMesh[f] < 0) frameFirstMesh[f] = i;
        frameMeshCount[f]++;
    }
    int shapeCount = 0;
    for (const ShapeFrame& sf : m.shapeFrames) shapeCount += (int)sf.shapes.size();

    // Records first, so that every offset is known.
    for (int i = 0; i < nf; ++i) L.frames.push_back(img.Alloc(244));
    for (int i = 0; i < nm; ++i) L.meshes.push_back(img.Alloc(76));
    for (size_t i = 0; i < lists.size(); ++i) L.triLists.push_back(img.Alloc(28));
    for (size_t i = 0; i < m.materials.size(); ++i) L.materials.push_back(img.Alloc(716));
    for (size_t i = 0; i < m.textures.size(); ++i) L.textures.push_back(img.Alloc(64));
    for (size_t i = 0; i < m.lights.size(); ++i) L.lights.push_back(img.Alloc(100));
    // Skin bones, key-set descriptors and tracks each take one block with a fixed stride, so their
    // offsets are the base plus stride times index.
    uint32_t bones = img.Alloc(84 * m.skinBones.size());
    for (size_t i = 0; i < m.skinBones.size(); ++i) L.skinBones.push_back(bones + 84 * (uint32_t)i);
    L.keySets = img.Alloc(20 * m.keySets.size());
    int trackCount = 0;
    for (const AnimSet& a : m.animSets) trackCount += (int)a.tracks.size();
    uint32_t tracks = img.Alloc(28 * (size_t)trackCount);
    for (int i = 0; i < trackCount; ++i) L.tracks.push_back(tracks + 28 * (uint32_t)i);
    for (size_t i = 0; i < m.animSets.size(); ++i) L.animSets.push_back(img.Alloc(48));
    // The shape section exists only when there are shape frames; a zero shapeSection later skips
    // writing shapes.
    if (!m.shapeFrames.empty()) {
        L.shapeSection = img.Alloc(64);
        for (size_t i = 0; i < m.shapeFrames.size(); ++i) L.shapeFrames.push_back(img.Alloc(28));
        for (int i = 0; i < shapeCount; ++i) L.shapes.push_back(img.Alloc(28));
    }
    if (m.physics) {
        L.physicsSection = img.Alloc(20);
        for (size_t i = 0; i < m.bodies.size(); ++i) L.bodies.push_back(img.Alloc(96));
        for (size_t i = 0; i < m.joints.size(); ++i) L.joints.push_back(img.Alloc(120));
    }

    // Change tables: one mask word per frame run.
    std::vector<uint32_t> masks;
    // One word per frame with bit i % 32 set; frame 33 gets bit 1. The same words go into both
    // change tables, and with no frames both offsets are 0.
    for (int i = 0; i < nf; ++i) masks.push_back(1u << (i % 32));
    uint32_t change1 = nf ? img.Append(masks.data(), masks.size() * 4) : 0;
    uint32_t change2 = nf ? img.Append(masks.data(), masks.size() * 4) : 0;

    // Bone-reference list.
    std::vector<uint32_t> boneRefs, frameBoneRefStart(nf, 0);
    // How often frames reference each bone, used for any bone whose users field is -1.
    std::vector<int> users(m.skinBones.size(), 0);
    for (int i = 0; i < nf; ++i) {
        frameBoneRefStart[i] = (uint32_t)boneRefs.size();
        for (int b : m.frames[i].boneRefs) {
            // The list holds bone record offsets, not bone indices.
            boneRefs.push_back(L.skinBones[b]);
            users[b]++;
        }
    }
    L.boneRefList = boneRefs.empty() ? 0 : img.Append(boneRefs.data(), boneRefs.size() * 4);

    uint32_t totalPositionBytes = 0, totalNormals = 0;
    // Frames.
    for (int i = 0; i < nf; ++i) {
        const Frame& f = m.frames[i];
        uint32_t r = L.frames[i];
        // Records are chained by next offsets; the last one stores 0.
        img.U32(r + 4, i + 1 < nf ? L.frames[i + 1] : 0);
        img.U32(r + 8, strings.Add(f.name));
        img.I32(r + 12, i);
        // Each frame names its change word, byte offset and bit twice, once per change table;
        // frame 37 gets word 1, offset 148 and mask 1 << 5.
        img.I32(r + 16, i / 32);
        img.U32(r + 20, 4 * i);
        img.U32(r + 24, 1u << (i % 32));
        img.I32(r + 28, 1);
        img.I32(r + 32, i / 32);
        img.U32(r + 36, 4 * i);
        img.U32(r + 40, 1u << (i % 32));
        img.I32(r + 44, 1);
        // Links from the parents.
        int firstChild = -1, lastChild = -1, prev = -1, next = -1;
        for (int j = 0; j < nf; ++j) {
            if (m.frames[j].parent != i) continue;
            if (firstChild < 0) firstChild = j;
            lastChild = j;
        }
        for (int j = i - 1; j >= 0; --j) if (m.frames[j].parent == f.parent) { prev = j; break; }
        for (int j = i + 1; j < nf; ++j) if (m.frames[j].parent == f.parent) { next = j; break; }
        // A negative index becomes offset 0.
        auto at = [&](int k) { return k >= 0 ? L.frames[k] : 0u; };
        img.U32(r + 56, at(f.parent));
        img.U32(r + 60, at(firstChild));
        img.U32(r + 64, at(lastChild));
        img.U32(r + 68, at(prev));
        img.U32(r + 72, at(next));
        img.Floats(r + 76, f.translation, 3);
        img.Floats(r + 88, f.scale, 3);
        img.Floats(r + 100, f.rotation, 3);
        img.I32(r + 112, f.rotationOrder);
        img.Floats(r + 116, f.quaternion, 4);
        img.U32(r + 132, f.flags);
        img.I32(r + 136, f.noViewTest);
        img.I32(r + 148, frameMeshCount[i]);
        img.U32(r + 152, frameMeshCount[i] ? L.meshes[frameFirstMesh[i]] : 0);
        img.I32(r + 164, (int)f.boneRefs.size());
        img.U32(r + 168, f.boneRefs.empty() ? 0 : L.boneRefList + 4 * frameBoneRefStart[i]);
        img.U32(r + 172, f.light >= 0 ? L.lights[f.light] : 0);
        img.U16(r + 176, f.vertexFlags);
        img.U16(r + 178, f.maxWeights);
        img.F32(r + 180, f.smoothingAngle);
        img.I32(r + 184, f.vertexDataFlag);
        // With flag 4 the count is that of the quantised triplets, otherwise that of the float
        // positions.
        const int positionCount = (f.vertexFlags & 4) ? (int)f.quantised.size() : (int)f.positions.size();
        img.I32(r + 188, positionCount);
        img.I32(r + 192, f.normalCount);
        img.Floats(r + 220, f.preRotation, 3);
        img.Floats(r + 232, f.postRotation, 3);
        // Three positions with maxWeights 2 add 3 * (12 + 16) = 84 bytes.
        totalPositionBytes += (uint32_t)positionCount * (12 + 8 * f.maxWeights);
        if (positionCount) totalNormals += (uint32_t)f.normalCount;

        if (positionCount > 0) {
            Bytes d;
            // Quantised data is the six-float header followed by three 16-bit values per position.
            if (f.vertexFlags & 4) {
                for (float q : f.quantHeader) d.F32(q);
                for (const auto& q : f.quantised) for (uint16_t v : q) d.U16(v);
            } else {
                for (const auto& p : f.positions) for (float v : p) d.F32(v);
            }
            // Weights are written only when flag 8 is clear and lists have a length.
            if (!(f.vertexFlags & 8) && f.maxWeights > 0) {
                const int slotWidth = (f.vertexFlags & 16) ? 2 : 1;
                const int weightWidth = (f.vertexFlags & 32) ? 2 : 1;
                for (int p = 0; p < positionCount; ++p) {
                    const std::vector<Weight>& w = p < (int)f.weights.size() ? f.weights[p] : std::vector<Weight>();
                    for (const Weight& x : w) {
                        d.UInt(x.slot, slotWidth);
                        // The end value carries no weight.
                        if (x.slot != (slotWidth == 2 ? 65535u : 255u)) d.UInt(x.raw, weightWidth);
                    }
                    // A short list gets an end marker unless it already ends with one; a full list
                    // gets none. maxWeights 4 with {1, 200} in one-byte fields gives 01 C8 FF.
                    if ((int)w.size() < f.maxWeights && (w.empty() || w.back().slot != (slotWidth == 2 ? 65535u : 255u)))
                        d.UInt(slotWidth == 2 ? 65535u : 255u, slotWidth);
                }
            }
            // Format 1 writes signed bytes, 2 signed 16-bit values, 3 floats; format 0 writes no
            // normals. The casts go through signed types, so -1 becomes 0xFF or 0xFFFF.
            const int format = f.vertexFlags & 3;
            for (double v : f.normals) {
                if (format == 1) d.U8((uint8_t)(int8_t)v);
                else if (format == 2) d.U16((uint16_t)(int16_t)v);
                else if (format == 3) d.F32((float)v);
            }
            // Only frames with positions get a data block; the others keep 0 at +196.
            uint32_t data = img.Append(d.b.data(), d.b.size());
            img.U32(r + 196, data);
            L.frameData.push_back(data);
        } else {
            L.frameData.push_back(0);
        }
    }

    // Meshes and triangle lists.
    uint32_t totalFaces = 0, totalVertexMap = 0, totalIndices = 0, totalVerts[3] = {0, 0, 0}, totalFreeBytes = 0;
    for (int i = 0; i < nm; ++i) {
        const Mesh& me = m.meshes[i];
        uint32_t r = L.meshes[i];
        // Mesh change bits are numbered after the frame bits; with two frames mesh 0 uses bit 2 of
        // word 0.
        const int bit = nf + i;
        int faces = 0;
        // Faces are a third of the indices of all the mesh's lists unless faceCount overrides
        // them.
        for (const TriList& t : me.lists) faces += (int)t.indices.size() / 3;
        if (me.faceCount >= 0) faces = me.faceCount;
        totalFaces += (uint32_t)faces;
        img.U32(r + 4, i + 1 < nm ? L.meshes[i + 1] : 0);
        img.I32(r + 8, i);
        img.U32(r + 12, L.frames[me.frame]);
        // A negative material stores offset 0.
        img.U32(r + 16, me.material >= 0 ? L.materials[me.material] : 0);
        img.I32(r + 20, bit / 32);
        img.U32(r + 28, 1u << (bit % 32));
        img.I32(r + 32, 1);
        img.I32(r + 36, me.useVertexDiffuse);
        img.U8(r + 44, me.notOpaque);
        img.U8(r + 45, me.hasShapes);
        img.I32(r + 48, (int)me.lists.size());
        img.U32(r + 52, me.lists.empty() ? 0 : L.triLists[firstList[i]]);
        img.U8(r + 56, me.visible);
        img.U8(r + 58, (uint32_t)me.uvSets);
        img.U8(r + 59, (uint32_t)me.floatsPerSet);
        img.U32(r + 60, me.vertexFlags);
        const int count = (int)me.position.size();
        img.I32(r + 64, count);
        img.I32(r + 68, faces);
        // Width 0 makes UInt write nothing for that index kind.
        static const int widths[4] = {0, 1, 2, 4};
        Bytes d;
        // With flag 32 one colour pair, white and 0 by default, precedes the indices; otherwise
        // each vertex gets its pair after the normals.
        if (me.vertexFlags & 32) {
            d.U32(me.diffuse.empty() ? 0xffffffffu : me.diffuse[0]);
            d.U32(me.specular.empty() ? 0 : me.specular[0]);
        }
        for (uint32_t v : me.position) d.UInt(v, widths[me.vertexFlags & 3]);
        for (uint32_t v : me.normal) d.UInt(v, widths[(me.vertexFlags >> 2) & 3]);
        if (!(me.vertexFlags & 32)) {
            for (int v = 0; v < count; ++v) {
                d.U32(v < (int)me.diffuse.size() ? me.diffuse[v] : 0xffffffffu);
                d.U32(v < (int)me.specular.size() ? me.specular[v] : 0);
            }
        }
        for (float u : me.uv) {
            // Quantised UVs scale to 16 bits with rounding: 0.5 gives 32768.
            if (me.vertexFlags & 16) d.U16((uint32_t)(u * 65535.0f + 0.5f));
            else d.F32(u);
        }
        // Outline flags pack eight per byte, lowest bit first; ten vertices take two bytes.
        if (me.vertexFlags & 64) {
            for (int v = 0; v < count; v += 8) {
                uint32_t byte = 0;
                for (int b = 0; b < 8 && v + b < count; ++b)
                    if (v + b < (int)me.outline.size() && me.outline[v + b]) byte |= 1u << b;
                d.U8(byte);
            }
        }
        // A mesh with no positions gets no data block, even when colours were put into the buffer.
        uint32_t data = count ? img.Append(d.b.data(), d.b.size()) : 0;
        img.U32(r + 72, data);
        L.meshData.push_back(data);
    }
    for (size_t k = 0; k < lists.size(); ++k) {
        const TriList& t = *lists[k];
        uint32_t r = L.triLists[k];
        img.U32(r + 4, k + 1 < lists.size() ? L.triLists[k + 1] : 0);
        img.I32(r + 8, (int)k);
        img.U32(r + 12, L.meshes[listMesh[k]]);
        img.U16(r + 16, t.type);
        img.U16(r + 18, t.flags);
        img.U16(r + 20, (uint32_t)t.map.size());
        img.U16(r + 22, (uint32_t)t.indices.size());
        Bytes d;
        // Types 1 and 2 start the data with the bone count and bone indices; type 3 with maxBones
        // alone.
        if (t.type == 1 || t.type == 2) {
            d.U16((uint32_t)t.bones.size());
            for (int b : t.bones) d.U16((uint32_t)b);
        } else if (t.type == 3) {
            d.U16((uint32_t)t.maxBones);
        }
        // Map widths run 1, 2, 4, 8 bytes; UInt writes nothing for 8.
        const int mapWidth = 1 << (t.flags & 3);
        const int indexWidth = ((t.flags >> 2) & 3) ? 2 : 1;
        for (uint32_t v : t.map) d.UInt(v, mapWidth);
        for (uint32_t v : t.indices) d.UInt(v, indexWidth);
        // A list with no data stores offset 0.
        uint32_t data = d.b.empty() ? 0 : img.Append(d.b.data(), d.b.size());
        img.U32(r + 24, data);
        L.triListData.push_back(data);
        totalVertexMap += (uint32_t)t.map.size();
        totalIndices += (uint32_t)t.indices.size();
        // Types 0-2 add their map size to their own vertex total; other types add bytes: a type 3
        // list with 3 bones and 2 map entries adds 128.
        if (t.type < 3) totalVerts[t.type] += (uint32_t)t.map.size();
        else totalFreeBytes += (uint32_t)(t.map.size() * VertexTypeSize(t));
    }

    // Materials.
    for (size_t i = 0; i < m.materials.size(); ++i) {
        const Material& ma = m.materials[i];
        uint32_t r = L.materials[i];
        img.U32(r + 4, i + 1 < m.materials.size() ? L.materials[i + 1] : 0);
        img.U32(r + 8, strings.Add(ma.name));
        img.I32(r + 12, (int)i);
        img.Floats(r + 16, ma.diffuse, 4);
        img.Floats(r + 32, ma.ambient, 4);
        img.Floats(r + 48, ma.specular, 4);
        img.Floats(r + 64, ma.emissive, 4);
        img.F32(r + 80, ma.power);
        // The three layer tables sit at 88, 284 and 480: a count and then eight 24-byte slots. The
        // full count is written even when only the first eight slots are filled.
        const std::vector<Layer>* layers[3] = {&ma.diffuseLayers, &ma.specularLayers, &ma.normalLayers};
        const uint32_t at[3] = {88, 284, 480};
        for (int k = 0; k < 3; ++k) {
            img.I32(r + at[k], (int)layers[k]->size());
            for (size_t j = 0; j < layers[k]->size() && j < 8; ++j) {
                img.I32(r + at[k] + 4 + 24 * (uint32_t)j, (*layers[k])[j].texture);
                img.I32(r + at[k] + 8 + 24 * (uint32_t)j, (*layers[k])[j].blend);
            }
        }
        // Applied after the table is written, so it replaces the diffuse layer count.
        if (ma.diffuseCountOverride >= 0) img.I32(r + 88, ma.diffuseCountOverride);
        img.I32(r + 676, ma.alphaTest[0]);
        img.I32(r + 680, ma.alphaTest[1]);
        img.I32(r + 684, ma.alphaTest[2]);
        img.I32(r + 688, ma.blendMode);
        img.I32(r + 692, ma.blendParam);
        if (ma.toon) {
            const Toon& t = ma.toonRecord;
            // The toon block is appended after the other data, and the material points to it at
            // +712.
            uint32_t tr = img.Alloc(48);
            img.I32(tr, t.type);
            img.I32(tr + 4, t.diffuseGrad);
            img.I32(tr + 8, t.specularGrad);
            img.I32(tr + 12, t.diffuseGradBlend);
            img.I32(tr + 16, t.specularGradBlend);
            img.F32(tr + 20, t.outlineWidth);
            img.Floats(tr + 24, t.outlineColor, 4);
            img.F32(tr + 40, t.outlineMinWidth);
            img.U8(tr + 44, t.sphere);
            img.U8(tr + 45, t.sphereBlend);
            img.U16(tr + 46, (uint16_t)t.sphereTexture);
            img.U32(r + 712, tr);
        }
    }
    // Textures.
    for (size_t i = 0; i < m.textures.size(); ++i) {
        const Texture& t = m.textures[i];
        uint32_t r = L.textures[i];
        img.U32(r + 4, i + 1 < m.textures.size() ? L.textures[i + 1] : 0);
        img.U32(r + 8, strings.Add(t.name));
        // A missing colour or alpha name stores 0.
        img.U32(r + 16, t.color.empty() ? 0 : strings.Add(t.color));
        img.U32(r + 20, t.alpha.empty() ? 0 : strings.Add(t.alpha));
        img.I32(r + 24, t.bump);
        img.F32(r + 28, t.bumpScale);
        img.I32(r + 32, t.addressU);
        img.I32(r + 36, t.addressV);
        img.I32(r + 40, t.filter);
        img.U8(r + 52, t.options);
        img.F32(r + 56, t.scaleU);
        img.F32(r + 60, t.scaleV);
    }
    // Lights.
    for (size_t i = 0; i < m.lights.size(); ++i) {
        uint32_t r = L.lights[i];
        img.U32(r + 4, i + 1 < m.lights.size() ? L.lights[i + 1] : 0);
        img.U32(r + 8, strings.Add(m.lights[i].name));
        img.I32(r + 12, (int)i);
        img.I32(r + 16, 7);
        img.I32(r + 20, 8);
        for (int c = 0; c < 12; ++c) img.F32(r + 24 + 4 * c, 0.5f);
        for (int v = 0; v < 7; ++v) img.U32(r + 72 + 4 * v, 100 + v);
    }
    // Skin bones.
    uint32_t totalUsers = 0;
    for (size_t i = 0; i < m.skinBones.size(); ++i) {
        const SkinBone& b = m.skinBones[i];
        uint32_t r = L.skinBones[i];
        img.U32(r + 4, i + 1 < m.skinBones.size() ? L.skinBones[i + 1] : 0);
        img.I32(r + 8, (int)i);
        img.I32(r + 12, b.reserved);
        img.Floats(r + 16, b.matrix, 12);
        img.I32(r + 64, b.pureTranslation);
        // A nonnegative users field overrides the count from the frames, and the header total sums
        // whichever is stored.
        int u = b.users >= 0 ? b.users : users[i];
        img.I32(r + 68, u);
        totalUsers += (uint32_t)u;
    }
    // Key sets.
    uint32_t keyDataSize = 0;
    for (size_t i = 0; i < m.keySets.size(); ++i) {
        const KeySet& k = m.keySets[i];
        // Descriptors sit 20 bytes apart in the block reserved earlier; each descriptor's data is
        // appended and its offset stored at +4.
        uint32_t r = L.keySets + 20 * (uint32_t)i;
        img.U8(r, k.type);
        img.U8(r + 1, k.target);
        img.U16(r + 2, k.flags);
        img.U32(r + 4, img.Append(k.data.data(), k.data.size()));
        // The header total sums expandedBytes, not the size of the stored data.
        keyDataSize += k.expandedBytes;
    }
    // Animation sets and tracks.
    int track = 0;
    for (size_t i = 0; i < m.animSets.size(); ++i) {
        const AnimSet& a = m.animSets[i];
        uint32_t r = L.animSets[i];
        img.U32(r + 4, i + 1 < m.animSets.size() ? L.animSets[i + 1] : 0);
        img.U32(r + 8, strings.Add(a.name));
        img.I32(r + 12, (int)i);
        img.F32(r + 16, a.totalTime);
        img.I32(r + 20, (int)a.tracks.size());
        img.U32(r + 24, a.tracks.empty() ? 0 : L.tracks[track]);
        img.U32(r + 44, a.flags);
        for (const Track& t : a.tracks) {
            uint32_t tr = L.tracks[track];
            img.I32(tr, track);
            // Each track points back to its set's record.
            img.U32(tr + 4, r);
            img.I32(tr + 8, t.frame);
            img.I32(tr + 12, 11);
            img.I32(tr + 16, 12);
            img.I32(tr + 20, t.keySetCount);
            // The descriptor offset comes from firstKeySet; with no key sets 0 is stored.
            img.U32(tr + 24, t.keySetCount ? L.keySets + 20 * (uint32_t)t.firstKeySet : 0);
            ++track;
        }
    }
    // Shapes.
    if (L.shapeSection) {
        uint32_t s = L.shapeSection;
        int shapeIndex = 0, vertexTotal = 0;
        std::vector<int> frameShapeStart(nf, -1), frameShapeCount(nf, 0);
        // For each frame, the first shape frame naming it and how many do, for the per-frame lists
        // written after the loop.
        for (size_t i = 0; i < m.shapeFrames.size(); ++i) {
            const ShapeFrame& sf = m.shapeFrames[i];
            uint32_t r = L.shapeFrames[i];
            img.U32(r + 4, i + 1 < m.shapeFrames.size() ? L.shapeFrames[i + 1] : 0);
            img.U32(r + 8, strings.Add(sf.name));
            img.I32(r + 12, (int)i);
            img.U32(r + 16, L.frames[sf.frame]);
            img.I32(r + 20, (int)sf.shapes.size());
            img.U32(r + 24, sf.shapes.empty() ? 0 : L.shapes[shapeIndex]);
            if (frameShapeStart[sf.frame] < 0) frameShapeStart[sf.frame] = (int)i;
            frameShapeCount[sf.frame]++;
            for (const Shape& sh : sf.shapes) {
                uint32_t q = L.shapes[shapeIndex];
                // The next link runs across shape frames, so the last shape of one points to the
                // first of the next.
                img.U32(q + 4, shapeIndex + 1 < shapeCount ? L.shapes[shapeIndex + 1] : 0);
                img.I32(q + 8, shapeIndex);
                img.U32(q + 12, L.meshes[sh.mesh]);
                img.I32(q + 20, (int)sh.vertices.size());
                // Vertex blocks are reserved with Alloc, so their padding is zeros, and an empty
                // shape stores 0.
                uint32_t v = img.Alloc(32 * sh.vertices.size());
                for (size_t j = 0; j < sh.vertices.size(); ++j) {
                    img.I32(v + 32 * (uint32_t)j, sh.vertices[j].meshVertex);
                    img.Floats(v + 32 * (uint32_t)j + 4, sh.vertices[j].position, 3);
                    img.Floats(v + 32 * (uint32_t)j + 16, sh.vertices[j].normal, 3);
                }
                img.U32(q + 24, sh.vertices.empty() ? 0 : v);
                vertexTotal += (int)sh.vertices.size();
                ++shapeIndex;
            }
        }
        img.I32(s + 8, (int)m.shapeFrames.size());
        // Safe without a check, since the section exists only when there is a shape frame.
        img.U32(s + 12, L.shapeFrames[0]);
        img.I32(s + 16, shapeCount);
        img.U32(s + 20, shapeCount ? L.shapes[0] : 0);
        img.I32(s + 24, vertexTotal);
        img.I32(s + 40, 40);
        img.I32(s + 44, 32);  // shape vertices stored 32 bytes apart
        for (int i = 0; i < 4; ++i) img.I32(s + 48 + 4 * i, 48 + 4 * i);
        for (int i = 0; i < nf; ++i) {
            if (frameShapeCount[i] == 0) continue;
            // An 8-byte list of the frame's shape-frame count and first shape-frame offset, stored
            // in the frame record at +216.
            uint32_t list = img.Alloc(8);
            img.I32(list, frameShapeCount[i]);
            img.U32(list + 4, L.shapeFrames[frameShapeStart[i]]);
            img.U32(L.frames[i] + 216, list);
        }
    }
    // Physics.
    if (L.physicsSection) {
        // The section holds gravity and then a count and first offset for bodies and for joints.
        uint32_t p = L.physicsSection;
        img.F32(p, m.gravity);
        img.I32(p + 4, (int)m.bodies.size());
        img.U32(p + 8, m.bodies.empty() ? 0 : L.bodies[0]);
        img.I32(p + 12, (int)m.joints.size());
        img.U32(p + 16, m.joints.empty() ? 0 : L.joints[0]);
        for (size_t i = 0; i < m.bodies.size(); ++i) {
            uint32_t r = L.bodies[i];
            img.U32(r + 4, i + 1 < m.bodies.size() ? L.bodies[i + 1] : 0);
            img.U32(r + 8, strings.Add(m.bodies[i].name));
            img.I32(r + 12, (int)i);
            img.U32(r + 16, L.frames[m.bodies[i].frame]);
            img.I32(r + 20, m.bodies[i].group);
            img.I32(r + 24, m.bodies[i].mask);
            img.I32(r + 28, m.bodies[i].shapeType);
            for (int k = 0; k < 9; ++k) img.F32(r + 32 + 4 * k, m.bodies[i].values[k]);
            img.F32(r + 68, m.bodies[i].mass);
            for (int k = 0; k < 4; ++k) img.F32(r + 72 + 4 * k, m.bodies[i].damping[k]);
            img.I32(r + 88, m.bodies[i].physicsType);
            img.I32(r + 92, 77);
        }
        for (size_t i = 0; i < m.joints.size(); ++i) {
            uint32_t r = L.joints[i];
            img.U32(r + 4, i + 1 < m.joints.size() ? L.joints[i + 1] : 0);
            img.U32(r + 8, strings.Add(m.joints[i].name));
            img.I32(r + 12, (int)i);
            // Joints point to body records by offset.
            img.U32(r + 16, L.bodies[m.joints[i].bodyA]);
            img.U32(r + 20, L.bodies[m.joints[i].bodyB]);
            for (int k = 0; k < 24; ++k) img.F32(r + 24 + 4 * k, m.joints[i].values[k]);
        }
    }
    // Extra names are pooled after every record name, so they shift no record's name offset; a
    // name equal to an earlier one reuses its offset.
    for (const std::string& s : m.extraStrings) strings.Add(s);

    // String table last, then the header.
    L.stringTable = img.Append(strings.Table().data(), strings.Table().size());
    img.U32(8, 0x1234);
    // Both change-table sizes are four bytes per frame, matching the two appended mask copies.
    img.U32(16, (uint32_t)masks.size() * 4);
    img.U32(20, (uint32_t)masks.size() * 4);
    img.U32(24, change1);
    img.U32(28, change2);
    img.U32(32, (uint32_t)nf);
    img.U32(36, nf ? L.frames[0] : 0);
    // Roots are frames with a negative parent; the header keeps their count and the first and last
    // of them.
    int roots = 0, firstRoot = -1, lastRoot = -1;
    for (int i = 0; i < nf; ++i) {
        if (m.frames[i].parent >= 0) continue;
        if (firstRoot < 0) firstRoot = i;
        lastRoot = i;
        ++roots;
    }
    img.U32(40, (uint32_t)roots);
    img.U32(44, firstRoot >= 0 ? L.frames[firstRoot] : 0);
    img.U32(48, lastRoot >= 0 ? L.frames[lastRoot] : 0);
    img.U32(52, (uint32_t)boneRefs.size());
    img.U32(56, L.boneRefList);
    img.U32(60, (uint32_t)m.materials.size());
    img.U32(64, m.materials.empty() ? 0 : L.materials[0]);
    img.U32(68, (uint32_t)m.textures.size());
    img.U32(72, m.textures.empty() ? 0 : L.textures[0]);
    img.U32(76, (uint32_t)nm);
    img.U32(80, nm ? L.meshes[0] : 0);
    img.U32(84, (uint32_t)m.lights.size());
    img.U32(88, m.lights.empty() ? 0 : L.lights[0]);
    img.U32(92, (uint32_t)m.skinBones.size());
    img.U32(96, m.skinBones.empty() ? 0 : L.skinBones[0]);
    img.U32(100, totalUsers);
    img.U32(108, (uint32_t)lists.size());
    img.U32(112, lists.empty() ? 0 : L.triLists[0]);
    img.U32(124, totalVerts[0]);
    img.U32(128, totalVerts[1]);
    img.U32(132, totalVerts[2]);
    img.U32(136, totalFreeBytes);
    img.U32(140, totalPositionBytes);
    img.U32(144, totalNormals);
    img.U32(152, totalFaces);
    img.U32(156, totalVertexMap);
    img.U32(160, totalIndices);
    img.U32(164, 5555);
    img.U32(168, 6666);
    img.U32(172, (uint32_t)strings.Table().size());
    img.U32(176, L.stringTable);
    img.U32(180, keyDataSize);
    img.U32(192, (uint32_t)m.keySets.size());
    // Strides of the key-set and track blocks, matching the 20 and 28 bytes used above.
    img.U32(196, 20);
    img.U32(200, m.keySets.empty() ? 0 : L.keySets);
    img.U32(204, (uint32_t)trackCount);
    img.U32(208, 28);
    img.U32(212, trackCount ? L.tracks[0] : 0);
    img.U32(216, (uint32_t)m.animSets.size());
    img.U32(220, m.animSets.empty() ? 0 : L.animSets[0]);
    // Zero when the shape or physics section was not made.
    img.U32(240, L.shapeSection);
    img.U32(244, L.physicsSection);
    img.U8(248, 1);
    img.U8(249, m.utf8 ? 1 : 0);
    return out;
}

// A root frame "root" with one unskinned triangle: three positions and normals, one mesh, one list
// and one material.
inline Model Triangle() {
    // Defaults fill in the rest: vertex flags 3 give float normals, the mesh uses 16-bit indices,
    // the list is type 0 with a one-byte map and 16-bit indices, and the mesh uses material 0.
    Model m;
    Frame f;
    f.name = "root";
    f.positions = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    f.normalCount = 3;
    // Three values per normal, all facing -Z, written as floats.
    f.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1};
    m.frames.push_back(f);
    Mesh me;
    me.position = {0, 1, 2};
    me.normal = {0, 1, 2};
    TriList t;
    t.map = {0, 1, 2};
    t.indices = {0, 1, 2};
    me.lists.push_back(t);
    m.meshes.push_back(me);
    m.materials.push_back(Material());
    return m;
}

}  // namespace mv1test
