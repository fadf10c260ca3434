// The MV1 writer's bytes, checked against the file layout on their own terms: the container and
// its LZ body, the header, every record chain, the frame tree and change runs, the string tables,
// every stored form of vertex, triangle-list and key data (decoded here by a small independent
// decoder), materials, skin bones, shapes and physics; documents the format cannot hold are refused;
// the builders split skinned meshes correctly and make outward-facing boxes and capsules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/ModelLz.h"
#include "tools/mv1writer/Mv1Fixtures.h"
#include "tools/mv1writer/Mv1Writer.h"
#include "tools/mv1writer/Mv1WriterBuild.h"

namespace {

// Holds both the uncompressed image the writer builds and the compressed file it writes; every
// test reads one of these.
typedef std::vector<uint8_t> Bytes;

// ---- reading the image ----------------------------------------------------------------------

struct Reader {
    // Not owned: a Reader points into a Written's image or a local buffer, so that buffer must
    // outlive the Reader and stay where it is.
    const Bytes* image;
    // Out-of-range reads yield 0 after Has records a non-fatal failure, so a bad offset reports
    // itself instead of reading past the buffer.
    uint32_t U8(uint32_t at) const { return Has(at, 1) ? (*image)[at] : 0; }
    // Assembled byte by byte, low byte first: bytes 0x34, 0x12 read as 0x1234.
    uint32_t U16(uint32_t at) const { return Has(at, 2) ? (*image)[at] | (*image)[at + 1] << 8 : 0; }
    uint32_t U32(uint32_t at) const {
        uint32_t v = 0;
        // memcpy rather than a pointer cast, so offsets that are not multiples of four can be read
        // too.
        if (Has(at, 4)) memcpy(&v, image->data() + at, 4);
        return v;
    }
    // Reinterprets the same bits, so 0xFFFFFFFF reads as -1; the toon and index checks below
    // compare against such signed values.
    int I32(uint32_t at) const { return static_cast<int>(U32(at)); }
    float F32(uint32_t at) const {
        float v = 0;
        if (Has(at, 4)) memcpy(&v, image->data() + at, 4);
        return v;
    }
    // Sums in 64 bits so an offset near 2^32 plus a length cannot wrap past the check; EXPECT
    // rather than ASSERT lets a test go on and report every bad read.
    bool Has(uint64_t at, uint64_t n) const {
        bool ok = at + n <= image->size();
        EXPECT_TRUE(ok) << "read of " << n << " bytes at " << at << " past an image of " << image->size();
        return ok;
    }
};

// A cursor over variable data.
struct Cursor {
    // Copied by value; each read moves the position first and then reads at the old one, so reads
    // chain in stored order.
    Reader r;
    uint32_t at;
    uint32_t U8() { return r.U8(at++); }
    uint32_t U16() { at += 2; return r.U16(at - 2); }
    uint32_t U32() { at += 4; return r.U32(at - 4); }
    float F32() { at += 4; return r.F32(at - 4); }
    // Width codes name byte counts 1, 2 and 4; any other value, such as 0, reads nothing, returns
    // 0 and leaves the cursor where it was, which is how a width code of 0 decodes.
    uint32_t Width(int bytes) { return bytes == 1 ? U8() : bytes == 2 ? U16() : bytes == 4 ? U32() : 0; }
};

// One written model: a copy of the input, the uncompressed image and the layout, which lists each
// record's offset in the image by model index.
struct Written {
    Mv1WriterModel model;
    Bytes image;
    Mv1WriterLayout layout;
    // The Reader points at this object's own image, so use it only while this Written is alive and
    // has not been moved.
    Reader r() const { return Reader{&image}; }
};

// Builds only the uncompressed image, not the LZ file; the non-fatal check means a failing build
// still returns, with whatever image and layout it left.
Written Write(const Mv1WriterModel& model, bool utf8 = false, bool boneUserOffsets = true) {
    Written w;
    w.model = model;
    Mv1WriteOptions options;
    options.utf8Strings = utf8;
    options.boneUserOffsets = boneUserOffsets;
    EXPECT_EQ(0, Mv1BuildModelImage(model, options, &w.image, &w.layout));
    return w;
}

const Written& Rich() {
    // Built once on first use and shared by every test that calls Rich; those tests only read it.
    static const Written w = Write(Mv1MakeRichFixture());
    return w;
}

// The packing-header powers of ten, as the format defines them.
float Power(int i) {
    // Four exponent ranges: 0..15 give 10^i, 16..31 give 10^-(i-16), 32..39 give 10^(i-32), and 40
    // up give 10^-(i-40); Power(18) is 0.01 and Power(41) is 0.1.
    if (i < 16) return static_cast<float>(std::pow(10.0, i));
    if (i < 32) return static_cast<float>(std::pow(10.0, -(i - 16)));
    if (i < 40) return static_cast<float>(std::pow(10.0, i - 32));
    return static_cast<float>(std::pow(10.0, -(i - 40)));
}
// Bit 7 means a base of zero, bit 6 negates, bit 5 selects negative exponents and the low five
// bits give the exponent; 0x62 gives -Power(16 + 2) = -0.01, and 0x03 gives 1000.
float HeaderBase(uint32_t b) {
    if (b & 0x80) return 0.0f;
    float v = Power(16 * ((b >> 5) & 1) + (b & 31));
    return (b & 0x40) ? -v : v;
}
float HeaderScale(uint32_t c) {
    // The low four bits are a multiplier of 0..15, bits 4..6 an exponent and bit 7 selects
    // negative exponents: 0x12 is 2 * Power(33) = 20, 0x9F is 15 * Power(41) = 1.5, and 0xF1 is 1
    // * Power(47) = 1e-7.
    return static_cast<float>(c & 15) * Power(32 + ((c >> 4) & 7) + 8 * (c >> 7));
}

void FlatKeySets(const Mv1WriterModel& m, std::vector<const Mv1WriterKeySet*>* sets) {
    // Flattens set by set, track by track, so the result lines up with the layout's keySets list
    // and with the key-set count in the header.
    for (const auto& s : m.animSets)
        for (const auto& t : s.tracks)
            for (const auto& k : t.keySets) sets->push_back(&k);
}

// ---- container and header -------------------------------------------------------------------

TEST(Mv1Writer, FileIsTheMagicAndOneLzBlockOfTheImage) {
    // Both fixtures, each written both compressed and stored, must give a file that decodes back
    // to its own image.
    for (const Mv1WriterModel& model : {Mv1MakeMinimalFixture(), Mv1MakeRichFixture()})
        for (bool compress : {true, false}) {
            Mv1WriteOptions options;
            options.compress = compress;
            Bytes image, file;
            // The image is built with no layout, since only its bytes are compared.
            ASSERT_EQ(0, Mv1BuildModelImage(model, options, &image, nullptr));
            ASSERT_EQ(0, Mv1WriteModel(model, &file, options));
            ASSERT_GE(file.size(), 13u);
            EXPECT_EQ(0, memcmp(file.data(), "MV11", 4));
            EXPECT_EQ(0, memcmp(image.data(), "MV11", 4));
            // The file after the four magic bytes is one LZ block, whose decoded size must equal
            // the image without its magic.
            int size = MV1ReadLzDecodedSize(file.data() + 4, file.size() - 4);
            ASSERT_EQ(static_cast<int>(image.size() - 4), size);
            Bytes body(size);
            ASSERT_EQ(size, MV1DecodeLzBlockBounded(file.data() + 4, file.size() - 4, body.data(), body.size()));
            EXPECT_TRUE(std::equal(body.begin(), body.end(), image.begin() + 4)) << "compress " << compress;
            // Bytes 8..11 of the file, offset 4 into the block, hold the block's own encoded
            // length, which must run to the end of the file.
            uint32_t encoded;
            memcpy(&encoded, file.data() + 8, 4);
            EXPECT_EQ(file.size() - 4, encoded);
            if (compress) {
                // A check on how well the writer compresses: the compressed file must be less than
                // half the image's size for both fixtures.
                EXPECT_LT(file.size(), image.size() / 2);
            }
        }
}

TEST(Mv1Writer, StoredBlockEscapesTheLeastFrequentByte) {
    // Empty, one byte, a mix, and 300 zeros; with 300 zeros every nonzero byte value is unused and
    // may serve as the escape.
    const Bytes cases[] = {{}, {7}, {0, 0, 1, 1, 2}, Bytes(300, 0)};
    for (const Bytes& data : cases) {
        Bytes block = Mv1MakeStoredLzBlock(data.data(), data.size());
        // The block has a nine-byte header even for empty data.
        ASSERT_GE(block.size(), 9u);
        size_t counts[256] = {};
        for (uint8_t b : data) ++counts[b];
        // The escape byte sits at block offset 8 and must be one of the least frequent values in
        // the data.
        uint8_t e = block[8];
        for (int v = 0; v < 256; ++v) EXPECT_LE(counts[e], counts[v]);
        // Each occurrence of the escape byte in the data costs one extra byte; for {0, 0, 1, 1, 2}
        // an unused value has count 0, so the block is 9 + 5 = 14 bytes.
        EXPECT_EQ(9 + data.size() + counts[e], block.size());
        // One spare byte in the buffer, but the decoder is bounded to exactly the data size, so it
        // must not need more room than the data itself.
        Bytes out(data.size() + 1);
        EXPECT_EQ(static_cast<int>(data.size()),
                  MV1DecodeLzBlockBounded(block.data(), block.size(), out.data(), data.size()));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    }
}

TEST(Mv1Writer, MinimalHeader) {
    Written w = Write(Mv1MakeMinimalFixture());
    Reader r = w.r();
    // In the minimal fixture this single frame is also the only root, so the first-root and
    // last-root words both point at it.
    const uint32_t frame = w.layout.frames[0];
    struct Field {
        uint32_t at;
        uint32_t expected;
    } fields[] = {
        {32, 1}, {36, frame}, {40, 1}, {44, frame}, {48, frame},    // frames and roots
        {52, 0}, {56, 0}, {60, 1}, {64, w.layout.materials[0]},     // no bone references; material
        {68, 0}, {72, 0}, {76, 1}, {80, w.layout.meshes[0]},        // no textures; one mesh
        {84, 0}, {92, 0}, {100, 0}, {104, 0},                       // no lights, bones, users
        {108, 1}, {112, w.layout.triLists[0]},                      // one triangle list
        {124, 3}, {128, 0}, {132, 0}, {136, 0},                     // three no-skin list vertices
        {140, 3 * 12}, {144, 3}, {148, 3}, {152, 1}, {156, 3}, {160, 3},
        {164, 1}, {168, 3},                                         // polygon and vertex totals
        {176, w.layout.stringTable}, {180, 0}, {192, 0}, {196, 20}, {204, 0}, {208, 28}, {216, 0},
        {240, 0}, {244, 0},
    };
    // The streamed offset names the failing field, since the table holds many fields.
    for (const Field& f : fields) EXPECT_EQ(f.expected, r.U32(f.at)) << "header +" << f.at;
    // Zero marks a code-page string table; the UTF-8 test below expects 1 in this byte.
    EXPECT_EQ(0u, r.U8(249));
    EXPECT_GE(w.image.size(), 250u);
    // The string table starts with an empty string and holds both names.
    uint32_t size = r.U32(172);
    // Built with an explicit length so the NULs between names stay in the string.
    std::string table(reinterpret_cast<const char*>(w.image.data()) + w.layout.stringTable, size);
    EXPECT_EQ('\0', table[0]);
    // A record's name word at +8 is an offset from the start of the table; c_str makes the
    // comparison stop at the name's own NUL.
    EXPECT_EQ("root", std::string(table.c_str() + r.U32(frame + 8)));
    EXPECT_EQ("material", std::string(table.c_str() + r.U32(w.layout.materials[0] + 8)));
    // The final byte is a NUL, so the last name stored is terminated.
    EXPECT_EQ('\0', table.back());
}

// ---- chains and references ------------------------------------------------------------------

TEST(Mv1Writer, ChainsHoldEveryRecordInIndexOrder) {
    // Every record kind is walked through its next links and compared with the layout and the
    // model's counts.
    const Written& w = Rich();
    Reader r = w.r();
    const Mv1WriterModel& m = w.model;
    size_t shapes = 0;
    for (const auto& s : m.shapeFrames) shapes += s.shapes.size();
    struct Chain {
        const char* what;
        uint32_t first;
        uint32_t count;
        size_t expected;
        // Records with an index field must hold their own position in the chain there; textures
        // have none.
        int indexAt;  // -1: no index
        // Bytes each record must span inside the image.
        uint32_t size;
        const std::vector<uint32_t>* layout;
    } chains[] = {
        {"frames", r.U32(36), r.U32(32), m.frames.size(), 12, 244, &w.layout.frames},
        {"materials", r.U32(64), r.U32(60), m.materials.size(), 12, 716, &w.layout.materials},
        {"textures", r.U32(72), r.U32(68), m.textures.size(), -1, 64, &w.layout.textures},
        {"meshes", r.U32(80), r.U32(76), m.meshes.size(), 8, 76, &w.layout.meshes},
        {"lights", r.U32(88), r.U32(84), m.lights.size(), 12, 100, &w.layout.lights},
        {"skin bones", r.U32(96), r.U32(92), m.skinBones.size(), 8, 84, &w.layout.skinBones},
        {"triangle lists", r.U32(112), r.U32(108), m.triLists.size(), 8, 28, &w.layout.triLists},
        {"animation sets", r.U32(220), r.U32(216), m.animSets.size(), 12, 48, &w.layout.animSets},
        {"shape frames", r.U32(r.U32(240) + 12), r.U32(r.U32(240) + 8), m.shapeFrames.size(), 12, 28,
         &w.layout.shapeFrames},
        {"shapes", r.U32(r.U32(240) + 20), r.U32(r.U32(240) + 16), shapes, 8, 28, &w.layout.shapes},
        {"rigid bodies", r.U32(r.U32(244) + 8), r.U32(r.U32(244) + 4), m.rigidBodies.size(), 12, 96,
         &w.layout.rigidBodies},
        {"joints", r.U32(r.U32(244) + 16), r.U32(r.U32(244) + 12), m.joints.size(), 12, 120, &w.layout.joints},
    };
    for (const Chain& c : chains) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.expected, c.count);
        // The rich fixture must have at least one of every kind, or the walk proves nothing.
        ASSERT_GT(c.count, 0u);
        uint32_t at = c.first;
        for (uint32_t i = 0; i < c.count; ++i) {
            // A zero link before count records means the chain is shorter than its count.
            ASSERT_NE(0u, at);
            EXPECT_EQ((*c.layout)[i], at);
            EXPECT_TRUE(r.Has(at, c.size));
            if (c.indexAt >= 0) {
                EXPECT_EQ(static_cast<int>(i), r.I32(at + c.indexAt));
            }
            // The next-record link is at +4 in every record kind.
            at = r.U32(at + 4);
        }
        // After count records the last link must be 0.
        EXPECT_EQ(0u, at) << "chain longer than its count";
    }
    // Skin bones lie back to back; tracks and key sets sit at their header strides.
    for (size_t i = 1; i < w.layout.skinBones.size(); ++i) EXPECT_EQ(w.layout.skinBones[0] + 84 * i, w.layout.skinBones[i]);
    // The key-set stride at 196 is fixed at 20, and key set i sits at the base in 200 plus 20 * i.
    ASSERT_EQ(20u, r.U32(196));
    ASSERT_EQ(w.layout.keySets.size(), r.U32(192));
    for (size_t i = 0; i < w.layout.keySets.size(); ++i) EXPECT_EQ(r.U32(200) + 20 * i, w.layout.keySets[i]);
    ASSERT_EQ(w.layout.tracks.size(), r.U32(204));
    for (size_t i = 0; i < w.layout.tracks.size(); ++i) {
        // Tracks use the stride stored at 208 (28 in the minimal header) from the base at 212, and
        // each track's first word is its own index.
        EXPECT_EQ(r.U32(212) + r.U32(208) * i, w.layout.tracks[i]);
        EXPECT_EQ(static_cast<int>(i), r.I32(w.layout.tracks[i]));
    }
}

TEST(Mv1Writer, ReferencesNameTheRightRecords) {
    const Written& w = Rich();
    Reader r = w.r();
    const Mv1WriterModel& m = w.model;
    const Mv1WriterLayout& L = w.layout;
    for (size_t i = 0; i < m.meshes.size(); ++i) {
        // A mesh names its frame at +12 and its material at +16 by record offset.
        EXPECT_EQ(L.frames[m.meshes[i].frame], r.U32(L.meshes[i] + 12));
        EXPECT_EQ(L.materials[m.meshes[i].material], r.U32(L.meshes[i] + 16));
    }
    for (size_t i = 0; i < m.triLists.size(); ++i) EXPECT_EQ(L.meshes[m.triLists[i].mesh], r.U32(L.triLists[i] + 12));
    // Each frame's meshes, each mesh's lists and each frame's skin bones are runs: first + count.
    for (size_t f = 0; f < m.frames.size(); ++f) {
        uint32_t rec = L.frames[f];
        std::vector<uint32_t> meshes, bones;
        for (size_t i = 0; i < m.meshes.size(); ++i)
            if (m.meshes[i].frame == static_cast<int>(f)) meshes.push_back(L.meshes[i]);
        for (size_t i = 0; i < m.skinBones.size(); ++i)
            if (m.skinBones[i].frame == static_cast<int>(f)) bones.push_back(L.skinBones[i]);
        EXPECT_EQ(meshes.size(), r.U32(rec + 148));
        EXPECT_EQ(meshes.empty() ? 0u : meshes[0], r.U32(rec + 152));
        EXPECT_EQ(bones.size(), r.U32(rec + 156));
        EXPECT_EQ(bones.empty() ? 0u : bones[0], r.U32(rec + 160));
        // The light word at +172 is 0 for a frame with no light (index below 0).
        EXPECT_EQ(m.frames[f].light < 0 ? 0u : L.lights[m.frames[f].light], r.U32(rec + 172));
    }
    for (size_t i = 0; i < m.meshes.size(); ++i) {
        std::vector<uint32_t> lists;
        for (size_t t = 0; t < m.triLists.size(); ++t)
            if (m.triLists[t].mesh == static_cast<int>(i)) lists.push_back(L.triLists[t]);
        // Likewise a mesh's lists: count at +48, first list at +52.
        EXPECT_EQ(lists.size(), r.U32(L.meshes[i] + 48));
        EXPECT_EQ(lists.empty() ? 0u : lists[0], r.U32(L.meshes[i] + 52));
    }
    // Tracks name their set and frame; key-set runs follow each other.
    size_t track = 0, keySet = 0;
    for (size_t s = 0; s < m.animSets.size(); ++s) {
        EXPECT_EQ(m.animSets[s].tracks.size(), r.U32(L.animSets[s] + 20));
        EXPECT_EQ(L.tracks[track], r.U32(L.animSets[s] + 24));
        EXPECT_EQ(m.animSets[s].flags, r.U32(L.animSets[s] + 44));
        for (const Mv1WriterTrack& t : m.animSets[s].tracks) {
            uint32_t rec = L.tracks[track++];
            EXPECT_EQ(L.animSets[s], r.U32(rec + 4));
            EXPECT_EQ(t.frame, r.I32(rec + 8));
            EXPECT_EQ(t.keySets.size(), r.U32(rec + 20));
            // Key sets are found by distance from the base at 200 divided by the stride of 20, not
            // through a chain.
            EXPECT_EQ(keySet, (r.U32(rec + 24) - r.U32(200)) / 20) << "key sets found by distance / 20";
            keySet += t.keySets.size();
        }
    }
}

TEST(Mv1Writer, FrameTreeLinksFollowTheParents) {
    const Written& w = Rich();
    Reader r = w.r();
    const Mv1WriterModel& m = w.model;
    // Index -1 maps to offset 0, the null link.
    auto offsetOf = [&](int f) { return f < 0 ? 0u : w.layout.frames[f]; };
    // Children are gathered in ascending frame order, so each list is also the sibling order the
    // records must follow.
    std::vector<std::vector<int>> children(m.frames.size() + 1);  // last entry: the roots
    for (size_t f = 0; f < m.frames.size(); ++f)
        children[m.frames[f].parent < 0 ? m.frames.size() : m.frames[f].parent].push_back(static_cast<int>(f));
    const std::vector<int>& roots = children.back();
    // Header 40 counts the roots, and 44 and 48 name the first and last.
    EXPECT_EQ(roots.size(), r.U32(40));
    EXPECT_EQ(offsetOf(roots.front()), r.U32(44));
    EXPECT_EQ(offsetOf(roots.back()), r.U32(48));
    for (size_t f = 0; f < m.frames.size(); ++f) {
        SCOPED_TRACE(f);
        uint32_t rec = w.layout.frames[f];
        const std::vector<int>& kids = children[f];
        const std::vector<int>& siblings = children[m.frames[f].parent < 0 ? m.frames.size() : m.frames[f].parent];
        // This frame's position among its parent's children, or among the roots.
        size_t place = std::find(siblings.begin(), siblings.end(), static_cast<int>(f)) - siblings.begin();
        // Frame links: parent at +56, first and last child at +60 and +64, previous and next
        // sibling at +68 and +72, each 0 where there is none.
        EXPECT_EQ(offsetOf(m.frames[f].parent), r.U32(rec + 56));
        EXPECT_EQ(kids.empty() ? 0u : offsetOf(kids.front()), r.U32(rec + 60));
        EXPECT_EQ(kids.empty() ? 0u : offsetOf(kids.back()), r.U32(rec + 64));
        EXPECT_EQ(place == 0 ? 0u : offsetOf(siblings[place - 1]), r.U32(rec + 68));
        EXPECT_EQ(place + 1 == siblings.size() ? 0u : offsetOf(siblings[place + 1]), r.U32(rec + 72));
    }
}

TEST(Mv1Writer, HeaderTotalsAgreeWithTheRecords) {
    const Written& w = Rich();
    Reader r = w.r();
    uint32_t byType[4] = {}, freeBytes = 0, vertices = 0, indices = 0, faces = 0, positionBytes = 0, normals = 0,
             meshVertices = 0, framePolygons = 0, frameVertices = 0;
    for (uint32_t rec : w.layout.triLists) {
        // A list keeps its vertex type at +16 as u16, its vertex count at +20 and its index count
        // at +22.
        uint32_t type = r.U16(rec + 16), count = r.U16(rec + 20);
        ASSERT_LT(type, 4u);
        byType[type] += count;
        // A type-3 vertex takes 32 bytes plus 8 per bone, rounded up to a multiple of 16; the bone
        // count is the first u16 of the list's data, so 9 bones give 32 + 72 = 104, stored as 112.
        if (type == 3) freeBytes += count * ((32 + 8 * r.U16(r.U32(rec + 24)) + 15) / 16 * 16);
        vertices += count;
        indices += r.U16(rec + 22);
    }
    for (uint32_t rec : w.layout.meshes) {
        faces += r.U32(rec + 68);
        meshVertices += r.U32(rec + 64);
    }
    for (uint32_t rec : w.layout.frames) {
        // Each position counts 12 bytes plus 8 per weight slot, using the frame's slot count at
        // +178 and not the stored form; three slots give 36 bytes, and the minimal header's 3 * 12
        // is three positions with none.
        positionBytes += r.U32(rec + 188) * (12 + 8 * r.U16(rec + 178));
        normals += r.U32(rec + 192);
        framePolygons += r.U32(rec + 140);
        frameVertices += r.U32(rec + 144);
    }
    // A product of zero would mean some vertex type is missing from the fixture and its total went
    // unchecked.
    EXPECT_GT(byType[0] * byType[1] * byType[2] * byType[3], 0u) << "the fixture has every vertex type";
    EXPECT_EQ(byType[0], r.U32(124));
    EXPECT_EQ(byType[1], r.U32(128));
    EXPECT_EQ(byType[2], r.U32(132));
    EXPECT_EQ(freeBytes, r.U32(136));
    EXPECT_EQ(positionBytes, r.U32(140));
    EXPECT_EQ(normals, r.U32(144));
    EXPECT_EQ(meshVertices, r.U32(148));
    // Every face takes three indices, so the meshes' face totals must equal a third of the lists'
    // index total.
    EXPECT_EQ(indices / 3, faces);
    EXPECT_EQ(faces, r.U32(152));
    EXPECT_EQ(vertices, r.U32(156));
    EXPECT_EQ(indices, r.U32(160));
    EXPECT_EQ(framePolygons, r.U32(164));
    EXPECT_EQ(frameVertices, r.U32(168));
    // Byte 248 holds the fixture's sort flag and header +8 its model flags.
    EXPECT_EQ(w.model.sortMeshesByMaterial, r.U8(248));
    EXPECT_EQ(w.model.modelFlags, r.U32(8));
}

// ---- change runs ----------------------------------------------------------------------------

std::set<int> RunBits(Reader r, uint32_t run, uint32_t tableOffset, uint32_t tableSize) {
    std::set<int> bits;
    int firstWord = r.I32(run), words = r.I32(run + 12);
    uint32_t within = r.U32(run + 4), firstMask = r.U32(run + 8);
    // The masks must start on a word boundary inside the table.
    EXPECT_EQ(0u, within % 4);
    EXPECT_LE(within + 4 * words, tableSize) << "mask words inside the table";
    uint32_t masks = tableOffset + within;
    for (int k = 0; k < words; ++k)
        for (int b = 0; b < 32; ++b)
            if (r.U32(masks + 4 * k) >> b & 1) bits.insert((firstWord + k) * 32 + b);
    EXPECT_FALSE(bits.empty());
    if (!bits.empty()) {
        // The stored first mask must be the single bit of the run's lowest bit within its word.
        EXPECT_EQ(1u << (*bits.begin() % 32), firstMask);
    }
    return bits;
}

// Every frame's draw run is its own bit, its meshes' bits and its children's runs, with no gaps;
// its matrix run the same without meshes. Bits 1..frames+meshes are each used once.
TEST(Mv1Writer, ChangeRunsCoverEachSubtree) {
    const Written& w = Rich();
    Reader r = w.r();
    const Mv1WriterModel& m = w.model;
    size_t F = m.frames.size();
    std::vector<std::set<int>> draw(F), matrix(F);
    for (size_t f = 0; f < F; ++f) {
        // Draw runs sit at frame +16 and index the table at header 24 (size at 16); matrix runs
        // sit at +32 over the table at 28 (size at 20).
        draw[f] = RunBits(r, w.layout.frames[f] + 16, r.U32(24), r.U32(16));
        matrix[f] = RunBits(r, w.layout.frames[f] + 32, r.U32(28), r.U32(20));
    }
    std::vector<int> meshBit(m.meshes.size());
    for (size_t i = 0; i < m.meshes.size(); ++i) {
        uint32_t rec = w.layout.meshes[i];
        // Each mesh has a one-word run holding one bit: the word at +20 and the mask at +28 give
        // its bit number.
        EXPECT_EQ(1, r.I32(rec + 32));
        uint32_t mask = r.U32(rec + 28);
        ASSERT_EQ(1, __builtin_popcount(mask));
        meshBit[i] = r.I32(rec + 20) * 32 + __builtin_ctz(mask);
    }
    std::set<int> allDraw, allMatrix;
    for (size_t f = 0; f < F; ++f) {
        // A frame's own bit is the lowest in its run, so frames and their meshes are numbered
        // before everything below them.
        std::set<int> expectDraw{*draw[f].begin()}, expectMatrix{*matrix[f].begin()};
        for (size_t i = 0; i < m.meshes.size(); ++i)
            if (m.meshes[i].frame == static_cast<int>(f)) expectDraw.insert(meshBit[i]);
        for (size_t c = 0; c < F; ++c)
            if (m.frames[c].parent == static_cast<int>(f)) {
                expectDraw.insert(draw[c].begin(), draw[c].end());
                expectMatrix.insert(matrix[c].begin(), matrix[c].end());
            }
        EXPECT_EQ(expectDraw, draw[f]) << "frame " << f;
        EXPECT_EQ(expectMatrix, matrix[f]) << "frame " << f;
        // Contiguous means the run's size equals its span: bits {3, 4, 5} have size 3 and span 5 -
        // 3 + 1.
        EXPECT_EQ(static_cast<int>(draw[f].size()), *draw[f].rbegin() - *draw[f].begin() + 1) << "contiguous";
        allDraw.insert(*draw[f].begin());
        allMatrix.insert(*matrix[f].begin());
    }
    allDraw.insert(meshBit.begin(), meshBit.end());
    // The frame and mesh bits are all different and fill 1..frames+meshes exactly; bit 0 is never
    // used.
    EXPECT_EQ(F + m.meshes.size(), allDraw.size());
    EXPECT_EQ(1, *allDraw.begin());
    EXPECT_EQ(static_cast<int>(F + m.meshes.size()), *allDraw.rbegin());
    // Matrix bits take 1..frames, since meshes have none there.
    EXPECT_EQ(F, allMatrix.size());
    EXPECT_EQ(static_cast<int>(F), *allMatrix.rbegin());
}

// A run from bit 30 over 4 bits spans two words: masks 0xC0000000 and 0x00000003.
TEST(Mv1Writer, ChangeRunAcrossAWordBoundary) {
    Mv1WriterModel m;
    Mv1WriterFrame root;
    m.frames.push_back(root);  // bit 1
    for (int i = 0; i < 29; ++i) {  // bits 2..30
        Mv1WriterFrame leaf;
        leaf.parent = 0;
        m.frames.push_back(leaf);
    }
    for (int i = 0; i < 3; ++i) {  // a chain below the last leaf: bits 31..33
        Mv1WriterFrame child;
        child.parent = static_cast<int>(m.frames.size()) - 1;
        m.frames.push_back(child);
    }
    Written w = Write(m);
    Reader r = w.r();
    // Frame 29 is the last leaf, with bit 30; its run is 30..33 because the three chained children
    // take 31..33.
    uint32_t run = w.layout.frames[29] + 16;
    EXPECT_EQ(0, r.I32(run));
    // The first mask is bit 30 alone.
    EXPECT_EQ(0x40000000u, r.U32(run + 8));
    ASSERT_EQ(2, r.I32(run + 12));
    // Masks sit at the run's in-table offset added to the draw table's offset from header 24.
    uint32_t masks = r.U32(24) + r.U32(run + 4);
    EXPECT_EQ(0xC0000000u, r.U32(masks));
    EXPECT_EQ(0x00000003u, r.U32(masks + 4));
}

// ---- strings --------------------------------------------------------------------------------

TEST(Mv1Writer, StringTableInEitherCode) {
    struct Case {
        bool utf8;
        const char* centre;  // bytes of "センター" in the table's code
    } cases[] = {
        {false, "\x83\x5A\x83\x93\x83\x5E\x81\x5B"},
        {true, "\xE3\x82\xBB\xE3\x83\xB3\xE3\x82\xBF\xE3\x83\xBC"},
    };
    for (const Case& c : cases) {
        Written w = Write(Mv1MakeRichFixture(), c.utf8);
        Reader r = w.r();
        // Byte 249 records which code the table uses.
        EXPECT_EQ(c.utf8 ? 1u : 0u, r.U8(249));
        const char* table = reinterpret_cast<const char*>(w.image.data()) + r.U32(176);
        EXPECT_STREQ(c.centre, table + r.U32(w.layout.frames[0] + 8));
        // Texture +20 names an alpha image; the second texture has none, so its word is 0.
        EXPECT_EQ(0u, r.U32(w.layout.textures[1] + 20)) << "no alpha image: offset 0";
        EXPECT_STREQ("tex/body_a.png", table + r.U32(w.layout.textures[0] + 20));
        // The table's last byte is a NUL in either code.
        EXPECT_EQ('\0', table[r.U32(172) - 1]);
    }
    // Names are stored once however many records share them.
    Mv1WriterModel twins = Mv1MakeMinimalFixture();
    // A copy of the root, with the same name, placed as its child.
    twins.frames.push_back(twins.frames[0]);
    twins.frames[1].parent = 0;
    Written w = Write(twins);
    // The shared name gives both records the same offset.
    EXPECT_EQ(w.r().U32(w.layout.frames[0] + 8), w.r().U32(w.layout.frames[1] + 8));
}

// ---- vertex data ----------------------------------------------------------------------------

struct DecodedFrame {
    std::vector<Mv1WriterPosition> positions;
    std::vector<Mv1WriterNormal> normals;
    // One entry per position: how many weight entries were read before a terminator or the slot
    // limit.
    std::vector<int> listLengths;  // entries read per position (terminator excluded)
};

// Data at +196 run: base and range per axis if flag 4, positions as u16 or floats, weight lists
// unless flag 8, then normals in the form flags & 3 names (1 bytes, 2 i16, 3 floats, 0 none), with
// tangent and binormal when flag 64.
DecodedFrame DecodeFrame(Reader r, uint32_t rec) {
    DecodedFrame d;
    // Flags at +176 and weight slots per position at +178 are u16; position and normal counts are
    // at +188 and +192.
    uint32_t flags = r.U16(rec + 176), n = r.U16(rec + 178);
    uint32_t count = r.U32(rec + 188), normals = r.U32(rec + 192);
    // A frame with no positions stores nothing, so its data offset is not read.
    if (count == 0) return d;
    Cursor c{r, r.U32(rec + 196)};
    float base[3] = {}, range[3] = {};
    if (flags & 4)
        for (int a = 0; a < 3; ++a) {
            base[a] = c.F32();
            range[a] = c.F32();
        }
    for (uint32_t i = 0; i < count; ++i) {
        Mv1WriterPosition p;
        // A quantised axis maps 0..60000 onto base..base+range: base -1 and range 2 turn 30000
        // into 0.
        for (int a = 0; a < 3; ++a) p.position[a] = (flags & 4) ? c.U16() * range[a] / 60000.0f + base[a] : c.F32();
        d.positions.push_back(p);
    }
    // Flag 8 means no weights; otherwise each position has up to n entries, with flag 16 choosing
    // u16 slots over u8 and flag 32 u16 weights over u8.
    for (uint32_t i = 0; i < count && !(flags & 8); ++i) {
        uint32_t j = 0;
        for (; j < n; ++j) {
            uint32_t slot = (flags & 16) ? c.U16() : c.U8();
            // An all-ones slot ends a short list; a list of all n entries has no terminator.
            if (slot == ((flags & 16) ? 0xFFFFu : 0xFFu)) break;
            // Full scale is 255 or 65535, so a stored maximum decodes as exactly 1.0.
            float weight = (flags & 32) ? c.U16() / 65535.0f : c.U8() / 255.0f;
            d.positions[i].weights.push_back({static_cast<int>(slot), weight});
        }
        d.listLengths.push_back(static_cast<int>(j));
    }
    // Format 0 stores no normals, so the loop ends at once.
    int format = flags & 3;
    for (uint32_t i = 0; i < normals && format; ++i) {
        Mv1WriterNormal nr;
        float* parts[3] = {nr.normal, nr.tangent, nr.binormal};
        for (int part = 0; part < ((flags & 64) ? 3 : 1); ++part)
            for (int a = 0; a < 3; ++a)
                parts[part][a] = format == 1   ? static_cast<int8_t>(c.U8()) / 127.0f
                                 : format == 2 ? static_cast<int16_t>(c.U16()) / 32767.0f
                                               : c.F32();
        d.normals.push_back(nr);
    }
    return d;
}

TEST(Mv1Writer, FrameVertexDataInEveryForm) {
    Mv1WriterModel model = Mv1MakeRichFixture();
    // Gives frame 11 tangents and binormals built from its normals, so it has tangents to store.
    for (Mv1WriterNormal& n : model.frames[11].normals)  // tangents to carry
        for (int a = 0; a < 3; ++a) {
            n.tangent[a] = 0.5f * n.normal[(a + 1) % 3];
            n.binormal[a] = -0.25f * n.normal[(a + 2) % 3];
        }
    Written w = Write(model);
    Reader r = w.r();
    struct Case {
        int frame;
        uint32_t flags;  // expected vertex flags
        float positionTolerance, weightTolerance, normalTolerance;
    } cases[] = {
        {11, 3 | 16 | 32 | 64, 0.0f, 1.0f / 65535, 0.0f},   // floats, u16 slots and weights, tangents
        {12, 1 | 4, 0.8f / 60000, 1.0f / 255, 1.0f / 127},   // quantised, u8 slots and weights, bytes
        {13, 2 | 8, 0.0f, 0.0f, 1.0f / 32767},              // i16 normals, no weights
        {0, 3 | 8, 0.0f, 0.0f, 0.0f},                        // no vertex data at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const Mv1WriterFrame& f = model.frames[c.frame];
        uint32_t rec = w.layout.frames[c.frame];
        EXPECT_EQ(c.flags, r.U16(rec + 176));
        size_t n = 0;
        for (const auto& p : f.positions) n = std::max(n, p.weights.size());
        EXPECT_EQ(n, r.U16(rec + 178));
        // Frames with no positions hold 0 at +196.
        EXPECT_EQ(f.positions.empty() ? 0u : w.layout.frameVertexData[c.frame], r.U32(rec + 196));
        DecodedFrame d = DecodeFrame(r, rec);
        ASSERT_EQ(f.positions.size(), d.positions.size());
        for (size_t i = 0; i < f.positions.size(); ++i) {
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(f.positions[i].position[a], d.positions[i].position[a], c.positionTolerance + 1e-6f);
            ASSERT_EQ(f.positions[i].weights.size(), d.positions[i].weights.size());
            for (size_t j = 0; j < f.positions[i].weights.size(); ++j) {
                EXPECT_EQ(f.positions[i].weights[j].slot, d.positions[i].weights[j].slot);
                EXPECT_NEAR(f.positions[i].weights[j].weight, d.positions[i].weights[j].weight, c.weightTolerance);
                // A weight of exactly 1 must come back exactly, not one step short.
                if (f.positions[i].weights[j].weight == 1.0f) {
                    EXPECT_EQ(1.0f, d.positions[i].weights[j].weight);
                }
            }
        }
        ASSERT_EQ(f.normals.size(), d.normals.size());
        for (size_t i = 0; i < f.normals.size(); ++i)
            for (int a = 0; a < 3; ++a) {
                EXPECT_NEAR(f.normals[i].normal[a], d.normals[i].normal[a], c.normalTolerance);
                if (c.flags & 64) {
                    EXPECT_EQ(f.normals[i].tangent[a], d.normals[i].tangent[a]);
                    EXPECT_EQ(f.normals[i].binormal[a], d.normals[i].binormal[a]);
                }
            }
    }
    // The prop's quantised box reaches both ends of the u16 range.
    Cursor q{r, r.U32(w.layout.frames[12] + 196) + 24};
    std::set<uint32_t> values;
    for (size_t i = 0; i < 3 * model.frames[12].positions.size(); ++i) values.insert(q.U16());
    EXPECT_EQ(0u, *values.begin());
    // 0 and 60000 both occur, so the base and range follow the frame's smallest and largest
    // coordinates.
    EXPECT_EQ(60000u, *values.rbegin());
}

// Rounded weights that would add up past the full scale are lowered where they rounded up most, so
// that weights adding up to 1 still do after the reader tops up the last one; weights that add up to
// more than 1 by themselves are stored as rounded.
TEST(Mv1Writer, StoredWeightsAddUpToAtMostOne) {
    // Worked case: 0.3 and 0.3 at 255 steps lie at 76.5, so if both rounded up with 0.4 at 102,
    // the sum would be 77 + 77 + 102 = 256, one step over full scale; {1, 1, 0} adds up to 2 by
    // itself.
    const std::vector<float> cases[] = {
        {0.25f, 0.25f, 0.5f}, {0.3f, 0.3f, 0.4f}, {1.0f / 3, 1.0f / 3, 1.0f / 3}, {0.002f, 0.998f},
        {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, {1.0f, 1.0f, 0.0f},
    };
    for (bool wide : {false, true})
        for (const std::vector<float>& weights : cases) {
            Mv1WriterModel m;
            m.frames.resize(1);
            m.frames[0].encoding.wideWeights = wide;
            // One bone reference per weight, all naming skin bone 0, so slot j is valid for each
            // j.
            m.frames[0].boneRefs.assign(weights.size(), 0);
            m.skinBones.resize(1);
            Mv1WriterPosition p;
            float sum = 0.0f;
            for (size_t j = 0; j < weights.size(); ++j) {
                p.weights.push_back({static_cast<int>(j), weights[j]});
                sum += weights[j];
            }
            m.frames[0].positions.push_back(p);
            Written w = Write(m);
            DecodedFrame d = DecodeFrame(w.r(), w.layout.frames[0]);
            ASSERT_EQ(1u, d.positions.size());
            ASSERT_EQ(weights.size(), d.positions[0].weights.size());
            // One stored step; the tolerance is just over one step, so a weight lowered by a step
            // still passes.
            const float step = wide ? 1.0f / 65535 : 1.0f / 255;
            float stored = 0.0f;
            for (size_t j = 0; j < weights.size(); ++j) {
                EXPECT_NEAR(weights[j], d.positions[0].weights[j].weight, step * 1.001f) << wide << " " << j;
                EXPECT_GE(d.positions[0].weights[j].weight, 0.0f);
                stored += d.positions[0].weights[j].weight;
            }
            // Only inputs that add up to at most 1 must keep their stored total within full scale.
            if (sum <= 1.0f + 1e-6f) {
                EXPECT_LE(stored, 1.0f + 1e-6f) << wide << " first weight " << weights[0];
            }
        }
}

struct DecodedMesh {
    std::vector<Mv1WriterMeshVertex> vertices;
};

// Flags at +60, vertex count at +64, texture-coordinate sets at byte +58 and data at +72; stored
// order is shared colour pair (flag 32), position indices, normal indices, per-vertex colours
// without flag 32, coordinates as u16/65535 (flag 16) or floats, then outline bits.
DecodedMesh DecodeMesh(Reader r, uint32_t rec) {
    DecodedMesh d;
    uint32_t flags = r.U32(rec + 60), count = r.U32(rec + 64), sets = r.U8(rec + 58);
    d.vertices.resize(count);
    if (!count) return d;
    Cursor c{r, r.U32(rec + 72)};
    // Width code 0 stores nothing, and such indices decode as 0.
    const int widths[4] = {0, 1, 2, 4};
    if (flags & 32) {
        uint32_t diffuse = c.U32(), specular = c.U32();
        for (auto& v : d.vertices) {
            v.diffuse = diffuse;
            v.specular = specular;
        }
    }
    for (auto& v : d.vertices) v.position = static_cast<int>(c.Width(widths[flags & 3]));
    for (auto& v : d.vertices) v.normal = static_cast<int>(c.Width(widths[(flags >> 2) & 3]));
    if (!(flags & 32))
        for (auto& v : d.vertices) {
            v.diffuse = c.U32();
            v.specular = c.U32();
        }
    for (auto& v : d.vertices)
        for (uint32_t s = 0; s < sets; ++s)
            for (int k = 0; k < 2; ++k) v.uv[s][k] = (flags & 16) ? c.U16() / 65535.0f : c.F32();
    if (flags & 64)
        for (uint32_t i = 0; i < count; ++i) d.vertices[i].outlineOff = (r.U8(c.at + i / 8) >> (i % 8)) & 1;
    return d;
}

TEST(Mv1Writer, MeshVertexDataInEveryForm) {
    Mv1WriterModel model = Mv1MakeRichFixture();
    // Mesh 3 forced to the widest widths and per-vertex colours.
    model.meshes[3].encoding.positionIndexWidth = 3;
    model.meshes[3].encoding.normalIndexWidth = 2;
    model.meshes[3].encoding.sharedColours = 0;
    // Mesh 2: all positions 0 take no bytes at all (width code 0).
    for (auto& v : model.meshes[2].vertices) v.position = 0;
    Written w = Write(model);
    Reader r = w.r();
    struct Case {
        int mesh;
        uint32_t flags;
        uint8_t notOpaque, hasShapes;
        float uvTolerance;
    } cases[] = {
        {0, 1 | 4 | 32, 0, 1, 0.0f},              // u8 indices, one shared colour pair
        {1, 1 | 4 | 16 | 32 | 64, 1, 1, 0.5f / 65535},  // packed uvs, outline bits, half-transparent
        {2, 0 | 4 | 32, 0, 0, 0.0f},              // no position indices at all
        {3, 3 | (2 << 2), 0, 0, 0.0f},            // forced u32 / u16, colours per vertex
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mesh);
        const Mv1WriterMesh& mesh = model.meshes[c.mesh];
        uint32_t rec = w.layout.meshes[c.mesh];
        EXPECT_EQ(c.flags, r.U32(rec + 60));
        EXPECT_EQ(c.notOpaque, r.U8(rec + 44));
        EXPECT_EQ(c.hasShapes, r.U8(rec + 45));
        EXPECT_EQ(mesh.visible, r.U8(rec + 56));
        EXPECT_EQ(mesh.cullMode, r.U8(rec + 57));
        EXPECT_EQ(static_cast<uint32_t>(mesh.uvSetCount), r.U8(rec + 58));
        // The byte at +59 is 2 in every fixture mesh.
        EXPECT_EQ(2u, r.U8(rec + 59));
        EXPECT_EQ(mesh.useVertexDiffuse, r.I32(rec + 36));
        DecodedMesh d = DecodeMesh(r, rec);
        ASSERT_EQ(mesh.vertices.size(), d.vertices.size());
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            const auto& a = mesh.vertices[i];
            const auto& b = d.vertices[i];
            EXPECT_EQ(a.position, b.position);
            EXPECT_EQ(a.normal, b.normal);
            EXPECT_EQ(a.diffuse, b.diffuse);
            EXPECT_EQ(a.specular, b.specular);
            // Outline bits are stored only for meshes that ask for them; elsewhere they decode as
            // off.
            EXPECT_EQ(mesh.outlineBits && a.outlineOff, b.outlineOff);
            for (int s = 0; s < mesh.uvSetCount; ++s)
                for (int k = 0; k < 2; ++k) EXPECT_NEAR(a.uv[s][k], b.uv[s][k], c.uvTolerance);
        }
    }
}

TEST(Mv1Writer, TriangleListData) {
    Mv1WriterModel model = Mv1MakeRichFixture();
    // Width codes index {1, 2, 4} bytes.
    model.triLists[0].mapWidth = 2;    // forced u32 map
    model.triLists[0].indexWidth = 1;  // forced u16 indices
    Written w = Write(model);
    Reader r = w.r();
    std::set<int> types;
    for (size_t i = 0; i < model.triLists.size(); ++i) {
        SCOPED_TRACE(i);
        const Mv1WriterTriList& t = model.triLists[i];
        uint32_t rec = w.layout.triLists[i];
        types.insert(t.vertexType);
        uint32_t largest = 0;
        for (int v : t.vertexMap) largest = std::max<uint32_t>(largest, v);
        // Unforced, the map takes two bytes once an entry passes 0xFF, and indices take two bytes
        // once the map has more than 256 entries: a largest entry of 300 gives map code 1.
        int mapWidth = t.mapWidth >= 0 ? t.mapWidth : (largest > 0xFF ? 1 : 0);
        int indexWidth = t.indexWidth >= 0 ? t.indexWidth : (t.vertexMap.size() > 0x100 ? 1 : 0);
        EXPECT_EQ(static_cast<uint32_t>(t.vertexType), r.U16(rec + 16));
        // Map width in bits 0..1 and index width from bit 2.
        EXPECT_EQ(static_cast<uint32_t>(mapWidth | indexWidth << 2), r.U16(rec + 18));
        EXPECT_EQ(t.vertexMap.size(), r.U16(rec + 20));
        EXPECT_EQ(t.indices.size(), r.U16(rec + 22));
        Cursor c{r, r.U32(rec + 24)};
        // Skinned types 1 and 2 start with a u16 bone count (at most 54) and that many u16 slots;
        // type 3 starts with its per-vertex bone maximum; type 0 has no header.
        if (t.vertexType == 1 || t.vertexType == 2) {
            uint32_t bones = c.U16();
            ASSERT_EQ(t.boneSlots.size(), bones);
            ASSERT_LE(bones, 54u);
            for (uint32_t b = 0; b < bones; ++b) EXPECT_EQ(static_cast<uint32_t>(t.boneSlots[b]), c.U16());
        } else if (t.vertexType == 3) {
            EXPECT_EQ(static_cast<uint32_t>(t.maxBonesPerVertex), c.U16());
        }
        const int widths[3] = {1, 2, 4};
        for (int v : t.vertexMap) EXPECT_EQ(static_cast<uint32_t>(v), c.Width(widths[mapWidth]));
        for (uint16_t x : t.indices) EXPECT_EQ(x, c.Width(widths[indexWidth]));
    }
    // The fixture covers all four vertex types.
    EXPECT_EQ((std::set<int>{0, 1, 2, 3}), types);
}

// ---- key data -------------------------------------------------------------------------------

struct DecodedKeys {
    uint32_t flags = 0;
    int shapeIndex = -1;
    uint32_t count = 0;
    bool explicitTimes = false;
    float start = 0, step = 0;
    std::vector<float> times, values;
    // Bytes the keys take once every time and value is a four-byte float.
    uint32_t expandedBytes = 0;
    uint32_t end = 0;  // the cursor after the data
};

// A key set's data at +4 run: shape index for target 18, count unless flag 1, times, then values;
// flag 8 gives start and step, flag 128 u16 times with a packing header, 256 u16 values, 512 and
// 1024 angles.
DecodedKeys DecodeKeys(Reader r, uint32_t keySet) {
    DecodedKeys d;
    uint32_t type = r.U8(keySet), target = r.U8(keySet + 1);
    d.flags = r.U16(keySet + 2);
    Cursor c{r, r.U32(keySet + 4)};
    if (target == 18) d.shapeIndex = static_cast<int>(c.U16());
    if (d.flags & 1) {
        d.count = 1;
        d.step = 1;
    } else {
        // Flag 2 stores the count as u8, 4 as u16, and neither as u32.
        d.count = (d.flags & 2) ? c.U8() : (d.flags & 4) ? c.U16() : c.U32();
        if (d.flags & 8) {
            // Start is a u16 whole number (16), zero with nothing stored (32) or a float; step is
            // u16 (64) or a float.
            d.start = (d.flags & 16) ? static_cast<float>(c.U16()) : (d.flags & 32) ? 0.0f : c.F32();
            d.step = (d.flags & 64) ? static_cast<float>(c.U16()) : c.F32();
        } else {
            d.explicitTimes = true;
            if (d.flags & 128) {
                // Packed times decode as u16 * scale + base: header 0x80 / 0x12 gives base 0 and
                // scale 20, so 2 reads as 40.
                float base = HeaderBase(c.U8()), scale = HeaderScale(c.U8());
                for (uint32_t i = 0; i < d.count; ++i) d.times.push_back(c.U16() * scale + base);
            } else {
                for (uint32_t i = 0; i < d.count; ++i) d.times.push_back(c.F32());
            }
            d.expandedBytes += 4 * d.count;
        }
    }
    if (d.flags & 256) {
        float base = 0, scale = 0;
        // Angle forms carry no header; signed angles run from -pi at 0 to +pi at 65535, unsigned
        // from 0 to 2 pi.
        if (!(d.flags & (512 | 1024))) {
            base = HeaderBase(c.U8());
            scale = HeaderScale(c.U8());
        }
        // Packed values per key: 4 for types 0 and 7, 3 for type 1, 1 for type 5, and none for
        // other types.
        int per = (type == 0 || type == 7) ? 4 : type == 1 ? 3 : type == 5 ? 1 : 0;
        for (uint32_t i = 0; i < d.count * per; ++i) {
            uint32_t u = c.U16();
            d.values.push_back((d.flags & 512)    ? u * 6.2831855f / 65535 - 3.1415927f
                               : (d.flags & 1024) ? u * 6.2831855f / 65535
                                                  : u * scale + base);
        }
    } else {
        int per = Mv1KeyFloatsPerKey(static_cast<int>(type));
        for (uint32_t i = 0; i < d.count * per; ++i) d.values.push_back(c.F32());
    }
    // Fixed-step times add nothing here; explicit times and every value count four bytes whatever
    // their stored form.
    d.expandedBytes += 4 * static_cast<uint32_t>(d.values.size());
    d.end = c.at;
    return d;
}

TEST(Mv1Writer, KeyDataInEveryForm) {
    const Written& w = Rich();
    Reader r = w.r();
    std::vector<const Mv1WriterKeySet*> sets;
    FlatKeySets(w.model, &sets);
    // The stored flags of each key set of the fixture, in order.
    const uint32_t expectedFlags[] = {
        2 | 8 | 32 | 64,  // idle: vector, fixed step from 0 by a whole step
        2,                // quaternion, float times and values
        2 | 128 | 256,    // packed times, packed values
        2 | 256 | 512,    // float times, signed angles
        2,                // shape weight, float times
        2 | 8 | 16,       // shape weight, whole start, fractional step
        4 | 8 | 256,      // walk: quaternion-7 packed, u16 count, float start and step
        256 | 1024,       // u32 count, unsigned angles
        1,                // single key
        2 | 128,          // matrix, packed times with a given header
        2 | 8 | 32 | 64 | 256,  // matrices: packed matrix, no values
        1,                // single quaternion
    };
    ASSERT_EQ(sizeof expectedFlags / sizeof expectedFlags[0], sets.size());
    uint32_t expanded = 0;
    for (size_t i = 0; i < sets.size(); ++i) {
        SCOPED_TRACE(i);
        const Mv1WriterKeySet& k = *sets[i];
        uint32_t rec = w.layout.keySets[i];
        EXPECT_EQ(k.type, r.U8(rec));
        EXPECT_EQ(k.target, r.U8(rec + 1));
        DecodedKeys d = DecodeKeys(r, rec);
        EXPECT_EQ(expectedFlags[i], d.flags);
        expanded += d.expandedBytes;
        if (k.target == 18) {
            EXPECT_EQ(k.shapeIndex, d.shapeIndex);
        }
        if (k.timeForm == MV1W_TIMES_FIXED_STEP) {
            EXPECT_EQ(k.startTime, d.start);
            EXPECT_EQ(k.stepTime, d.step);
        }
        // Float and packed time forms store one time per model time; a fixed step stores none, so
        // the decoded count stands for every key.
        ASSERT_EQ(k.timeForm == MV1W_TIMES_FLOAT || k.timeForm == MV1W_TIMES_PACKED ? k.times.size() : d.count,
                  d.times.size() + (d.explicitTimes ? 0 : d.count));
        // Packed times may differ by 0.2% plus 0.002.
        for (size_t t = 0; t < d.times.size(); ++t) EXPECT_NEAR(k.times[t], d.times[t], 0.002f * (1 + k.times[t]));
        ASSERT_EQ(k.values.size(), d.values.size());
        for (size_t v = 0; v < d.values.size(); ++v)
            EXPECT_NEAR(k.values[v], d.values[v], k.valueForm == MV1W_VALUES_FLOAT ? 0.0f : 1e-4f);
        if (k.valueForm == MV1W_VALUES_FLOAT && k.timeForm != MV1W_TIMES_PACKED) {
            EXPECT_EQ(k.values, d.values) << "plain floats are exact";
        }
        if (i + 1 < sets.size()) {
            // Each set's data must end before the next set's data begins.
            EXPECT_LE(d.end, r.U32(w.layout.keySets[i + 1] + 4)) << "key data do not overlap";
        }
    }
    // Header 180 holds the total of the expanded sizes.
    EXPECT_EQ(expanded, r.U32(180)) << "expanded key-data size";
    // The given packing header 0x80 / 0x12 stores times 0, 20, 40 as 0, 1, 2.
    Cursor c{r, r.U32(w.layout.keySets[9] + 4) + 1};
    EXPECT_EQ(0x80u, c.U8());
    EXPECT_EQ(0x12u, c.U8());
    EXPECT_EQ(0u, c.U16());
    EXPECT_EQ(1u, c.U16());
    EXPECT_EQ(2u, c.U16());
    // Signed angles put -pi at 0 and +pi at 65535; unsigned put 2 pi at 65535.
    Cursor s{r, r.U32(w.layout.keySets[3] + 4) + 1 + 8};
    EXPECT_EQ(0u, s.U16());
    s.U16();
    EXPECT_EQ(65535u, s.U16());
    // Set 7: skips the u32 count, four float times and the first two stored values.
    Cursor u{r, r.U32(w.layout.keySets[7] + 4) + 4 + 16 + 4};
    EXPECT_EQ(65535u, u.U16());
}

TEST(Mv1Writer, PackingHeaders) {
    struct Byte {
        uint8_t byte;
        float value;
    };
    const Byte bases[] = {{0x80, 0.0f}, {0x00, 1.0f}, {0x03, 1000.0f}, {0x41, -10.0f}, {0x21, 0.1f}, {0x62, -0.01f}};
    // The library's decoding must agree with the worked bytes, including 0x41 as -10 and 0x21 as
    // 0.1.
    for (const Byte& b : bases) EXPECT_FLOAT_EQ(b.value, Mv1PackingBase(b.byte)) << int(b.byte);
    const Byte scales[] = {{0x12, 20.0f}, {0x01, 1.0f}, {0x00, 0.0f}, {0x9F, 1.5f}, {0xF1, 1e-7f}, {0x75, 5e7f}};
    // 0x75 is 5 * Power(39) = 5e7, and 0x00 has multiplier 0, giving 0.
    for (const Byte& s : scales) EXPECT_FLOAT_EQ(s.value, Mv1PackingScale(s.byte)) << int(s.byte);
    const float ranges[][2] = {{0, 0}, {0, 60}, {-0.5f, 0.75f}, {-1000, 3000}, {12.5f, 12.75f}, {-1e8f, 1e8f}};
    for (const auto& range : ranges) {
        uint8_t b = 0, c = 0;
        ASSERT_EQ(0, Mv1ChoosePackingHeader(range[0], range[1], &b, &c)) << range[0] << ".." << range[1];
        // The chosen pair must reach from at or below the low end to at or above the high end over
        // the 65535 steps.
        double base = Mv1PackingBase(b), scale = Mv1PackingScale(c);
        EXPECT_LE(base, range[0]);
        EXPECT_GE(base + 65535 * scale, range[1]);
        EXPECT_EQ(HeaderBase(b), base);
        EXPECT_EQ(HeaderScale(c), scale);
        // No header pair with a finer step covers the range.
        for (uint32_t ob = 0; ob < 256; ++ob)
            for (uint32_t oc = 0; oc < 256; ++oc) {
                double otherBase = HeaderBase(ob), otherScale = HeaderScale(oc);
                if (otherScale > 0 && otherBase <= range[0] && otherBase + 65535 * otherScale >= range[1]) {
                    ASSERT_GE(otherScale, scale) << int(ob) << " " << int(oc);
                }
            }
    }
    uint8_t b, c;
    // The widest scale is 15 * 10^7, which covers only about 9.8e12 over 65535 steps, so 1e30
    // cannot be reached.
    EXPECT_EQ(-1, Mv1ChoosePackingHeader(0, 1e30f, &b, &c));
    // A low end above the high end is refused.
    EXPECT_EQ(-1, Mv1ChoosePackingHeader(1, 0, &b, &c));
}

// ---- materials, textures, lights, bones -----------------------------------------------------

TEST(Mv1Writer, MaterialsTexturesAndLights) {
    const Written& w = Rich();
    Reader r = w.r();
    const Mv1WriterMaterial& toon = w.model.materials[0];
    // Record offsets of the toon material and of the plain one.
    uint32_t m0 = w.layout.materials[0], m1 = w.layout.materials[1];
    for (int k = 0; k < 4; ++k) EXPECT_EQ(toon.diffuse[k], r.F32(m0 + 16 + 4 * k));
    EXPECT_EQ(toon.power, r.F32(m0 + 80));
    EXPECT_EQ(1, r.I32(m0 + 88));
    EXPECT_EQ(0, r.I32(m0 + 92));
    // A toon material points at its toon record from +712; the fields checked are the fixture's
    // toon values.
    uint32_t t = r.U32(m0 + 712);
    ASSERT_EQ(w.layout.toonRecords[0], t);
    ASSERT_NE(0u, t);
    EXPECT_EQ(1, r.I32(t));
    EXPECT_EQ(-1, r.I32(t + 4));
    EXPECT_EQ(-2, r.I32(t + 8));
    EXPECT_EQ(0, r.I32(t + 12));
    EXPECT_EQ(1, r.I32(t + 16));
    EXPECT_EQ(0.05f, r.F32(t + 20));
    EXPECT_EQ(0.1f, r.F32(t + 24));
    EXPECT_EQ(1.0f, r.F32(t + 36));
    EXPECT_EQ(1.0f, r.F32(t + 40));
    EXPECT_EQ(1u, r.U8(t + 44));
    EXPECT_EQ(1u, r.U8(t + 45));
    EXPECT_EQ(1u, r.U16(t + 46));
    // The plain material: no toon record, its layers in their three groups, alpha test and blend.
    EXPECT_EQ(0u, r.U32(m1 + 712));
    struct Layer {
        uint32_t countAt;
        int texture, blend;
    } layers[] = {{88, 1, 2}, {284, 1, 1}, {480, 0, 0}};
    for (const Layer& l : layers) {
        EXPECT_EQ(1, r.I32(m1 + l.countAt));
        EXPECT_EQ(l.texture, r.I32(m1 + l.countAt + 4));
        EXPECT_EQ(l.blend, r.I32(m1 + l.countAt + 8));
    }
    // The plain material's alpha test and blend words as the fixture sets them.
    EXPECT_EQ(1, r.I32(m1 + 676));
    EXPECT_EQ(5, r.I32(m1 + 680));
    EXPECT_EQ(128, r.I32(m1 + 684));
    EXPECT_EQ(1, r.I32(m1 + 688));
    EXPECT_EQ(255, r.I32(m1 + 692));
    // Textures: the scale follows flag bit 2 only when it is not (1, 1).
    uint32_t t0 = w.layout.textures[0], t1 = w.layout.textures[1];
    // Texture 0's scale is (1, 1), so its flag byte leaves bit 2 clear.
    EXPECT_EQ(0u, r.U8(t0 + 52));
    EXPECT_EQ(2, r.I32(t0 + 36));
    EXPECT_EQ(2, r.I32(t0 + 40));
    // Texture 1 has a scale of (2, 0.5), so bit 2 is set and the two floats follow at +56.
    EXPECT_EQ(3u | 4u, r.U8(t1 + 52));
    EXPECT_EQ(2.0f, r.F32(t1 + 56));
    EXPECT_EQ(0.5f, r.F32(t1 + 60));
    EXPECT_EQ(1, r.I32(t1 + 24));
    EXPECT_EQ(0.5f, r.F32(t1 + 28));
    // The light's copied words.
    const Mv1WriterLight& light = w.model.lights[0];
    uint32_t l0 = w.layout.lights[0];
    EXPECT_EQ(3, r.I32(l0 + 16));
    EXPECT_EQ(light.colours[2][3], r.F32(l0 + 56 + 12));
    // The light's seven values are copied as raw 32-bit words.
    for (int v = 0; v < 7; ++v) EXPECT_EQ(light.values[v], r.U32(l0 + 72 + 4 * v));
}

TEST(Mv1Writer, SkinBonesAndBoneLists) {
    // With user offsets off, the bones still store user counts but no list.
    for (bool userOffsets : {true, false}) {
        SCOPED_TRACE(userOffsets);
        Written w = Write(Mv1MakeRichFixture(), false, userOffsets);
        Reader r = w.r();
        const Mv1WriterModel& m = w.model;
        // Each frame's stretch of the bone-reference list names its bones' records, in slot order.
        uint32_t listLength = 0;
        for (size_t f = 0; f < m.frames.size(); ++f) {
            uint32_t rec = w.layout.frames[f];
            // A frame's bone-reference count is at +164 and its list pointer at +168; entry k is
            // the skin-bone record for slot k.
            ASSERT_EQ(m.frames[f].boneRefs.size(), r.U32(rec + 164));
            for (size_t k = 0; k < m.frames[f].boneRefs.size(); ++k)
                EXPECT_EQ(w.layout.skinBones[m.frames[f].boneRefs[k]], r.U32(r.U32(rec + 168) + 4 * k));
            if (m.frames[f].boneRefs.empty()) {
                EXPECT_EQ(0u, r.U32(rec + 168));
            }
            listLength += static_cast<uint32_t>(m.frames[f].boneRefs.size());
        }
        // Header 52 holds the total length of all frames' reference lists.
        EXPECT_EQ(listLength, r.U32(52));
        // The bone-user list gives every (frame, slot) that uses a bone.
        uint32_t users = 0;
        for (size_t b = 0; b < m.skinBones.size(); ++b) {
            uint32_t rec = w.layout.skinBones[b];
            EXPECT_EQ(m.skinBones[b].reserved12, r.I32(rec + 12));
            // The bone's offset floats start at +16.
            EXPECT_EQ(m.skinBones[b].offset[7], r.F32(rec + 16 + 28));
            EXPECT_EQ(m.skinBones[b].pureTranslation, r.I32(rec + 64));
            std::vector<std::pair<int, int>> expected;
            for (size_t f = 0; f < m.frames.size(); ++f)
                for (size_t k = 0; k < m.frames[f].boneRefs.size(); ++k)
                    if (m.frames[f].boneRefs[k] == static_cast<int>(b)) expected.push_back({int(f), int(k)});
            // A bone's user count at +68 counts each frame and slot that names it, frame by frame
            // in slot order; +72 points at pairs of eight bytes.
            ASSERT_EQ(expected.size(), r.U32(rec + 68));
            users += static_cast<uint32_t>(expected.size());
            uint32_t at = r.U32(rec + 72);
            if (!userOffsets || expected.empty()) {
                EXPECT_EQ(0u, at);
                continue;
            }
            for (size_t e = 0; e < expected.size(); ++e) {
                EXPECT_EQ(expected[e].first, r.I32(at + 8 * e));
                EXPECT_EQ(expected[e].second, r.I32(at + 8 * e + 4));
            }
        }
        EXPECT_GT(users, 0u);
        EXPECT_EQ(users, r.U32(100));
        // Header 100 totals the users, and 104 points at the user list only when user offsets are
        // written.
        EXPECT_EQ(userOffsets ? w.layout.boneUserList : 0u, r.U32(104));
    }
}

// ---- shapes and physics ---------------------------------------------------------------------

TEST(Mv1Writer, ShapeAndPhysicsSections) {
    const Written& w = Rich();
    Reader r = w.r();
    const Mv1WriterModel& m = w.model;
    uint32_t sec = r.U32(240);
    ASSERT_EQ(w.layout.shapeSection, sec);
    // The word at section +44 is fixed at 28 for the fixture.
    EXPECT_EQ(28, r.I32(sec + 44));
    uint32_t shapeVertices = 0;
    size_t shape = 0;
    for (size_t s = 0; s < m.shapeFrames.size(); ++s) {
        uint32_t rec = w.layout.shapeFrames[s];
        // A shape frame names its frame at +16 and its shape count at +20.
        EXPECT_EQ(w.layout.frames[m.shapeFrames[s].frame], r.U32(rec + 16));
        EXPECT_EQ(m.shapeFrames[s].shapes.size(), r.U32(rec + 20));
        for (const Mv1WriterShape& sh : m.shapeFrames[s].shapes) {
            uint32_t srec = w.layout.shapes[shape++];
            EXPECT_EQ(w.layout.meshes[sh.mesh], r.U32(srec + 12));
            ASSERT_EQ(sh.vertices.size(), r.U32(srec + 20));
            for (size_t v = 0; v < sh.vertices.size(); ++v) {
                // Shape vertices are 28 bytes each: an i32 mesh vertex, then three position and
                // three normal floats.
                uint32_t at = r.U32(srec + 24) + 28 * static_cast<uint32_t>(v);
                EXPECT_EQ(sh.vertices[v].meshVertex, r.I32(at));
                for (int a = 0; a < 3; ++a) {
                    EXPECT_EQ(sh.vertices[v].position[a], r.F32(at + 4 + 4 * a));
                    EXPECT_EQ(sh.vertices[v].normal[a], r.F32(at + 16 + 4 * a));
                }
            }
            shapeVertices += static_cast<uint32_t>(sh.vertices.size());
        }
    }
    // Section +24 totals the shape vertices.
    EXPECT_EQ(shapeVertices, r.U32(sec + 24));
    // The five totals of the meshes with shapes (meshes 0 and 1 of the body frame).
    uint32_t meshVertices = 0, byType[4] = {}, freeBytes = 0;
    for (int mesh : {0, 1}) {
        meshVertices += static_cast<uint32_t>(m.meshes[mesh].vertices.size());
        for (const Mv1WriterTriList& t : m.triLists)
            if (t.mesh == mesh) {
                byType[t.vertexType] += static_cast<uint32_t>(t.vertexMap.size());
                if (t.vertexType == 3) freeBytes += t.vertexMap.size() * ((32 + 8 * t.maxBonesPerVertex + 15) / 16 * 16);
            }
    }
    EXPECT_EQ(meshVertices, r.U32(sec + 40));
    EXPECT_EQ(byType[0], r.U32(sec + 48));
    EXPECT_EQ(byType[1], r.U32(sec + 52));
    EXPECT_EQ(byType[2], r.U32(sec + 56));
    EXPECT_EQ(freeBytes, r.U32(sec + 60));
    // The body frame lists its two morph targets; other frames have no shape list.
    for (size_t f = 0; f < m.frames.size(); ++f) {
        // A frame's shape-list pointer at +216 is nonzero only for frame 11.
        uint32_t list = r.U32(w.layout.frames[f] + 216);
        if (f != 11) {
            EXPECT_EQ(0u, list);
            continue;
        }
        // The list holds a count of 2, then the first shape frame's offset.
        EXPECT_EQ(2, r.I32(list));
        EXPECT_EQ(w.layout.shapeFrames[0], r.U32(list + 4));
    }
    // Physics.
    uint32_t phys = r.U32(244);
    ASSERT_EQ(w.layout.physicsSection, phys);
    // The first float of the physics section is the fixture's -98.
    EXPECT_EQ(-98.0f, r.F32(phys));
    for (size_t i = 0; i < m.rigidBodies.size(); ++i) {
        const Mv1WriterRigidBody& b = m.rigidBodies[i];
        uint32_t rec = w.layout.rigidBodies[i];
        EXPECT_EQ(w.layout.frames[b.frame], r.U32(rec + 16));
        EXPECT_EQ(b.shape, r.I32(rec + 28));
        EXPECT_EQ(b.size[2], r.F32(rec + 40));
        EXPECT_EQ(b.friction, r.F32(rec + 84));
        EXPECT_EQ(b.physicsType, r.I32(rec + 88));
        EXPECT_EQ(b.reserved, r.U32(rec + 92));
    }
    for (size_t i = 0; i < m.joints.size(); ++i) {
        uint32_t rec = w.layout.joints[i];
        EXPECT_EQ(w.layout.rigidBodies[m.joints[i].bodyA], r.U32(rec + 16));
        EXPECT_EQ(w.layout.rigidBodies[m.joints[i].bodyB], r.U32(rec + 20));
        // Joint values run in rows of three floats from +24, so row 7 column 2 is at 24 + 84 + 8.
        EXPECT_EQ(m.joints[i].values[7][2], r.F32(rec + 24 + 7 * 12 + 8));
    }
    // Without shapes or physics both sections are absent.
    Written minimal = Write(Mv1MakeMinimalFixture());
    EXPECT_EQ(0u, minimal.r().U32(240));
    EXPECT_EQ(0u, minimal.r().U32(244));
}

// ---- refusals -------------------------------------------------------------------------------

TEST(Mv1Writer, RefusesDocumentsTheFormatCannotHold) {
    struct Case {
        const char* what;
        std::function<void(Mv1WriterModel&)> spoil;
    } cases[] = {
        {"child before parent", [](Mv1WriterModel& m) { m.frames[1].parent = 2; }},
        {"meshes out of frame order", [](Mv1WriterModel& m) { std::swap(m.meshes[1], m.meshes[2]); }},
        {"lists out of mesh order", [](Mv1WriterModel& m) { std::swap(m.triLists[0], m.triLists.back()); }},
        {"55 bones in a list",
         [](Mv1WriterModel& m) {
             // One bone over the limit of 54 for a list.
             for (Mv1WriterTriList& t : m.triLists)
                 if (t.vertexType == 1) t.boneSlots.resize(55, 0);
         }},
        {"a vertex bone missing from its list",
         [](Mv1WriterModel& m) {
             // Drops the list's last slot, leaving some vertex's bone outside its list.
             for (Mv1WriterTriList& t : m.triLists)
                 if (t.vertexType == 1 && t.mesh == 0) t.boneSlots.pop_back();
         }},
        {"mesh vertex past the positions", [](Mv1WriterModel& m) { m.meshes[0].vertices[0].position = 100000; }},
        {"list index past its vertices", [](Mv1WriterModel& m) { m.triLists[0].indices[0] = 60000; }},
        {"index count not a multiple of 3", [](Mv1WriterModel& m) { m.triLists[0].indices.pop_back(); }},
        {"nine layers", [](Mv1WriterModel& m) { m.materials[0].diffuseLayers.resize(9); }},
        {"layer texture past the textures", [](Mv1WriterModel& m) { m.materials[0].diffuseLayers[0].texture = 2; }},
        {"nine texture-coordinate sets", [](Mv1WriterModel& m) { m.meshes[0].uvSetCount = 9; }},
        {"skin bones out of frame order", [](Mv1WriterModel& m) { m.skinBones[0].frame = 5; }},
        {"key values of the wrong count", [](Mv1WriterModel& m) { m.animSets[0].tracks[0].keySets[0].values.pop_back(); }},
        {"packed angles of a quaternion",
         [](Mv1WriterModel& m) { m.animSets[0].tracks[0].keySets[1].valueForm = MV1W_VALUES_ANGLE_SIGNED; }},
        {"a key type the format lacks", [](Mv1WriterModel& m) { m.animSets[0].tracks[0].keySets[0].type = 3; }},
        {"shape weight past the frame's shapes",
         [](Mv1WriterModel& m) { m.animSets[0].tracks[2].keySets[0].shapeIndex = 2; }},
        {"shape on a mesh of another frame", [](Mv1WriterModel& m) { m.shapeFrames[0].shapes[0].mesh = 2; }},
        {"joint naming a missing body", [](Mv1WriterModel& m) { m.joints[0].bodyB = 3; }},
        {"bodies without a physics section", [](Mv1WriterModel& m) { m.hasPhysics = false; }},
        {"a u8 count too small", [](Mv1WriterModel& m) {
             auto& k = m.animSets[0].tracks[0].keySets[1];
             k.countWidth = 1;
             // 256 keys cannot be counted in a u8 count, whose largest value is 255.
             k.times.resize(256, 60.0f);
             k.values.resize(256 * 4, 0.0f);
         }},
        {"a name code page 932 cannot hold", [](Mv1WriterModel& m) { m.frames[0].name = "\xF0\x9F\x98\x80"; }},
        {"packed coordinates outside 0..1", [](Mv1WriterModel& m) { m.meshes[1].vertices[0].uv[0][0] = 1.5f; }},
    };
    for (const Case& c : cases) {
        Mv1WriterModel m = Mv1MakeRichFixture();
        c.spoil(m);
        // Pre-filled, so a refusal is also shown to leave the output unchanged.
        Bytes out{1, 2, 3};
        EXPECT_EQ(-1, Mv1WriteModel(m, &out, Mv1WriteOptions())) << c.what;
        EXPECT_EQ((Bytes{1, 2, 3}), out) << c.what;
    }
    // The unrepresentable name is fine in a UTF-8 table.
    Mv1WriterModel m = Mv1MakeRichFixture();
    m.frames[0].name = "\xF0\x9F\x98\x80";
    Mv1WriteOptions utf8;
    utf8.utf8Strings = true;
    Bytes out;
    // The same name passes once strings are written as UTF-8.
    EXPECT_EQ(0, Mv1WriteModel(m, &out, utf8));
}

// ---- builders -------------------------------------------------------------------------------

TEST(Mv1WriterBuild, SplitsSkinnedMeshesIntoListsOfAtMost54Bones) {
    Mv1WriterModel m;
    m.frames.resize(1);
    m.materials.resize(1);
    // 120 default skin bones for the weights to name.
    for (int b = 0; b < 120; ++b) m.skinBones.push_back(Mv1WriterSkinBone());
    // 40 separate triangles, each corner weighted to 3 (or, every fifth triangle, 12) own bones.
    Mv1BuildMesh mesh;
    // Each triangle has its own three vertices, weighted to bones 3t, 3t+1, ... wrapping at 120;
    // every fifth triangle has 12 weights, which is more than 8.
    for (int t = 0; t < 40; ++t)
        for (int corner = 0; corner < 3; ++corner) {
            Mv1BuildVertex v;
            v.position[0] = static_cast<float>(t);
            v.position[1] = static_cast<float>(corner == 1);
            v.position[2] = static_cast<float>(corner == 2);
            v.normal[0] = 1;
            int weights = t % 5 == 4 ? 12 : 3;
            for (int k = 0; k < weights; ++k) v.weights.push_back({(3 * t + k) % 120, 1.0f / weights});
            mesh.vertices.push_back(v);
            mesh.triangles.push_back(3 * t + corner);
        }
    // Adds the mesh to frame 0 with material 0; the return value is the new mesh's index.
    ASSERT_EQ(0, Mv1AppendMesh(&m, 0, 0, mesh));
    const Mv1WriterFrame& f = m.frames[0];
    size_t triangles = 0, skinLists = 0;
    for (const Mv1WriterTriList& t : m.triLists) {
        triangles += t.indices.size() / 3;
        if (t.vertexType == 1) {
            ++skinLists;
            EXPECT_LE(t.boneSlots.size(), 54u);
        }
        for (int v : t.vertexMap) {
            const Mv1WriterPosition& p = f.positions[m.meshes[0].vertices[v].position];
            // A vertex goes to a type-3 list when it has more than 8 weights and to a type-1 list
            // otherwise.
            EXPECT_EQ(t.vertexType, p.weights.size() > 8 ? 3 : 1);
            if (t.vertexType == 3) {
                EXPECT_GE(t.maxBonesPerVertex, static_cast<int>(p.weights.size()));
            }
        }
    }
    EXPECT_EQ(40u, triangles);
    // The 32 three-weight triangles each use bones 3t..3t+2, which gives 96 different bones, more
    // than one list of 54 can hold.
    EXPECT_GE(skinLists, 2u) << "32 triangles of 3 fresh bones each cannot share one list";
    Bytes out;
    EXPECT_EQ(0, Mv1WriteModel(m, &out, Mv1WriteOptions())) << "the split lists are valid";
    // Meshes stay in frame order.
    m.frames.push_back(Mv1WriterFrame());
    // A mesh on the later frame 1 is appended as index 1.
    ASSERT_EQ(1, Mv1AppendMesh(&m, 1, 0, mesh));
    size_t lists = m.triLists.size();
    // A mesh for frame 0 after one for frame 1 would break frame order, so it is refused with no
    // mesh or list added.
    EXPECT_EQ(-1, Mv1AppendMesh(&m, 0, 0, mesh));
    EXPECT_EQ(2u, m.meshes.size());
    EXPECT_EQ(lists, m.triLists.size());
}

TEST(Mv1WriterBuild, BoxAndCapsuleFaceOutwards) {
    const float centre[3] = {1, 2, 3}, size[3] = {2, 4, 6};
    struct Case {
        const char* what;
        Mv1BuildMesh mesh;
        size_t vertices, triangles;
    } cases[] = {
        {"box", Mv1MakeBoxMesh(centre, size), 24, 12},
        {"capsule", Mv1MakeCapsuleMesh(1.0f, 2.0f, 6, 2), 6 * 7, 2 * 6 * 5 - 2 * 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.vertices, c.mesh.vertices.size());
        ASSERT_EQ(3 * c.triangles, c.mesh.triangles.size());
        for (size_t t = 0; t < c.mesh.triangles.size(); t += 3) {
            const float* a = c.mesh.vertices[c.mesh.triangles[t]].position;
            const float* b = c.mesh.vertices[c.mesh.triangles[t + 1]].position;
            const float* d = c.mesh.vertices[c.mesh.triangles[t + 2]].position;
            // The face normal is the cross product of the edges from the first corner.
            float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
            float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // A degenerate triangle would have no direction and make the division below
            // meaningless.
            ASSERT_GT(length, 1e-6f) << "degenerate triangle " << t / 3;
            const float* normal = c.mesh.vertices[c.mesh.triangles[t]].normal;
            // The stored normal must point within about 72 degrees of the face normal, so the
            // winding faces outward.
            EXPECT_GT((n[0] * normal[0] + n[1] * normal[1] + n[2] * normal[2]) / length, 0.3f) << t / 3;
        }
    }
    // The box spans its size around its centre.
    Mv1BuildMesh box = Mv1MakeBoxMesh(centre, size);
    for (int a = 0; a < 3; ++a) {
        float lo = 1e9f, hi = -1e9f;
        for (const auto& v : box.vertices) {
            lo = std::min(lo, v.position[a]);
            hi = std::max(hi, v.position[a]);
        }
        // Axis 0 runs from 1 - 1 = 0 to 2.
        EXPECT_FLOAT_EQ(centre[a] - size[a] / 2, lo);
        EXPECT_FLOAT_EQ(centre[a] + size[a] / 2, hi);
    }
}

}  // namespace
