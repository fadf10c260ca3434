// The MV1 reader on damaged files: each is refused with one log line naming what failed and the
// file, no handle is left behind, and (checked by the fixture) no allocation either. The sanitizers
// catch any read or write outside a buffer on the way.
#include <functional>

#include "model_test_fixture.h"
#include "mv1_test_image.h"

namespace {

using mv1test::Build;
using mv1test::Built;
using mv1test::Model;

// A model that has a little of everything: two frames, a skinned 4-bone list, a texture, key sets
// with an animation set, a shape and physics.
Model Rich() {
    // Starts from the one-triangle model and adds a child of frame 0, so the frame tree, skin
    // weights, bone references and every optional section hold at least one record for the damages
    // below to patch.
    Model m = mv1test::Triangle();
    mv1test::Frame child;
    child.name = "child";
    child.parent = 0;
    m.frames.push_back(child);
    // Frame 0 may carry two weights per position, and each position's listed weights add up to
    // 255: position 1 has 128 plus 127.
    m.frames[0].maxWeights = 2;
    m.frames[0].weights = {{{0, 255}}, {{1, 128}, {0, 127}}, {{1, 255}}};
    // Two bone references give the frame slots 0 and 1, which the weights above and the list's
    // bones below name. A damage that writes 2 or 9 into a slot therefore points past the end.
    m.frames[0].boneRefs = {0, 1};
    m.skinBones.resize(2);
    // List type 1 carries its own bone list, here the frame's slots 0 and 1.
    m.meshes[0].lists[0].type = 1;
    m.meshes[0].lists[0].bones = {0, 1};
    // The shape flag lets the shape frame added below attach to this mesh; one damage clears it
    // again.
    m.meshes[0].hasShapes = 1;
    m.textures.resize(1);
    // The single texture exists so that this diffuse layer can name texture 0; the layer damage
    // writes 1, one past it.
    m.materials[0].diffuseLayers = {{0, 0}};
    // The key set, animation set and track give the animation damages records to patch. The key
    // set holds two keys of three values each.
    m.keySets.push_back(mv1test::FloatKeys(1, 1, {0, 10}, {0, 0, 0, 1, 1, 1}));
    mv1test::AnimSet a;
    a.tracks = {{1, 0, 1}};
    m.animSets.push_back(a);
    mv1test::ShapeFrame sf;
    mv1test::Shape sh;
    // One shape vertex on mesh vertex 1 of the triangle's three; the shape damage rewrites it to
    // 3, just past the last.
    sh.vertices = {{1, {1, 0, 0}, {0, 0, 0}}};
    sf.shapes.push_back(sh);
    m.shapeFrames.push_back(sf);
    // Two rigid bodies and a joint between bodies 0 and 1 fill the physics section.
    m.physics = true;
    m.bodies.resize(2);
    m.joints.push_back({"joint", 0, 1});
    return m;
}

// One entry of the damage table. The label is used in failure messages and, with its odd
// characters replaced, as the test name. The function turns a freshly built model into the damaged
// file bytes.
struct Damage {
    const char* what;
    std::function<std::vector<uint8_t>(Built&)> make;
};

// Edits the uncompressed image in place, with the layout giving each record's offset, and only
// then packs it. Patches therefore see plain record bytes rather than the LZ stream. Because the
// image stays changed, a Built must not be reused after a patch.
std::vector<uint8_t> Patched(Built& b, const std::function<void(mv1test::Image&, const mv1test::Layout&)>& patch) {
    patch(b.image, b.layout);
    return b.File();
}

// Each entry gets its own test instance and its own freshly built model, so damages never add up.
// The first four cut or corrupt the packed file itself, and the rest patch single fields of the
// image.
const Damage kDamages[] = {
    // The container.
    {"file cut inside the LZ header", [](Built& b) { std::vector<uint8_t> f = b.File(); f.resize(10); return f; }},
    {"file cut inside the LZ tokens", [](Built& b) { std::vector<uint8_t> f = b.File(); f.resize(f.size() - 20); return f; }},
    {"LZ block whose match reaches before the output",
     [](Built& b) {
         // This damage works on the packed file rather than the image, so it hits the token stream
         // before any record is read.
         std::vector<uint8_t> f = b.File();
         f[13] = 0xA5;  // escape, then a match code with a one-byte distance of 200
         f[14] = 0x00;
         f[15] = 200;
         return f;
     }},
    {"body shorter than the header",
     [](Built& b) { b.image.bytes.resize(200); return b.File(); }},
    // Counts and offsets.
    {"frame count that overflows", [](Built& b) { return Patched(b, [](auto& i, auto&) { i.U32(32, 0xffffffffu); }); }},
    {"first frame past the end", [](Built& b) { return Patched(b, [](auto& i, auto&) { i.U32(36, 0x7ffffff0u); }); }},
    {"chain that ends early",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U32(L.frames[0] + 4, 0); }); }},
    {"records out of order",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.I32(L.frames[1] + 12, 0); }); }},
    {"mesh count larger than the meshes", [](Built& b) { return Patched(b, [](auto& i, auto&) { i.U32(76, 2); }); }},
    {"mesh vertex count far beyond any room",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.I32(L.meshes[0] + 64, 0x7fffffff); }); }},
    {"position count far beyond any room",
     [](Built& b) {
         // The header field at 140, which the position-room damage lowers, is raised to its
         // maximum here. That way the oversized count is not caught first by a room check.
         return Patched(b, [](auto& i, auto& L) {
             i.I32(L.frames[0] + 188, 0x7fffffff);
             i.U32(140, 0xffffffffu);
         });
     }},
    {"index total smaller than the indices", [](Built& b) { return Patched(b, [](auto& i, auto&) { i.U32(160, 2); }); }},
    {"position room smaller than the positions",
     [](Built& b) { return Patched(b, [](auto& i, auto&) { i.U32(140, 8); }); }},
    {"string table past the end", [](Built& b) { return Patched(b, [](auto& i, auto&) { i.U32(172, 0x100000u); }); }},
    {"name past the string table",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U32(L.frames[0] + 8, 0x8000); }); }},
    {"name without its end in the table",
     [](Built& b) { return Patched(b, [](auto& i, auto&) { i.U32(172, i.Get32(172) - 1); }); }},
    {"change run beyond the change words",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.I32(L.frames[0] + 16, 5); }); }},
    {"change mask words beyond the table",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U32(L.frames[0] + 36, 64); }); }},
    // Frame tree.
    {"frame stored before its parent",
     [](Built& b) {
         // Both frames' field at offset 56 is rewritten in one patch, so that, per the label,
         // frame 1 comes ahead of its parent frame 0.
         return Patched(b, [](auto& i, auto& L) {
             i.U32(L.frames[0] + 56, L.frames[1]);
             i.U32(L.frames[1] + 56, 0);
         });
     }},
    {"child link that disagrees with the parent",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U32(L.frames[0] + 60, 0); }); }},
    // Vertex data and geometry.
    {"frame vertex data past the end",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U32(L.frames[0] + 196, (uint32_t)i.bytes.size() - 8); }); }},
    {"weight naming a bone the frame lacks",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U8(L.frameData[0] + 36, 9); }); }},
    {"mesh vertex naming a missing position",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U16(L.meshData[0] + 2, 3); }); }},
    {"mesh vertex naming a missing normal",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U16(L.meshData[0] + 6, 40); }); }},
    {"too many texture-coordinate sets",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U8(L.meshes[0] + 58, 9); }); }},
    {"mesh without a material",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U32(L.meshes[0] + 16, 0); }); }},
    {"triangle index beyond the list's vertices",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U16(L.triListData[0] + 2 + 4 + 3 + 2, 3); }); }},
    {"vertex map beyond the mesh's vertices",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U8(L.triListData[0] + 2 + 4, 7); }); }},
    {"index count not a multiple of three",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U16(L.triLists[0] + 22, 2); }); }},
    {"triangle list with more than 54 bones",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U16(L.triListData[0], 55); }); }},
    {"triangle list naming a bone the frame lacks",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U16(L.triListData[0] + 2, 2); }); }},
    {"weight on a bone the triangle list lacks",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U16(L.triListData[0] + 4, 0); }); }},
    {"unknown vertex type", [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U16(L.triLists[0] + 16, 4); }); }},
    {"bone reference naming no skin bone",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U32(L.boneRefList, L.skinBones[0] + 4); }); }},
    // Materials and textures.
    {"too many diffuse layers",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.I32(L.materials[0] + 88, 9); }); }},
    {"layer naming a missing texture",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.I32(L.materials[0] + 92, 1); }); }},
    // Animation.
    {"key-set stride other than 20", [](Built& b) { return Patched(b, [](auto& i, auto&) { i.U32(196, 24); }); }},
    {"key data beyond its room", [](Built& b) { return Patched(b, [](auto& i, auto&) { i.U32(180, 8); }); }},
    {"key count beyond the file",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U32(i.Get32(L.keySets + 4), 0x10000000u); }); }},
    {"track naming a missing frame",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.I32(L.tracks[0] + 8, 2); }); }},
    {"track key sets beyond the key sets",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.I32(L.tracks[0] + 20, 2); }); }},
    // Shapes and physics.
    {"shape vertex naming a missing mesh vertex",
     [](Built& b) {
         // The shape record's field at 24 gives the offset of its vertex data. Writing 3 there as
         // the first vertex's mesh index points one past the triangle mesh's vertices 0 to 2.
         return Patched(b, [](auto& i, auto& L) { i.I32(i.Get32(L.shapes[0] + 24), 3); });
     }},
    {"shape of a mesh without shapes",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U8(L.meshes[0] + 45, 0); }); }},
    {"shape vertices beyond their total",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.I32(L.shapeSection + 24, 0); }); }},
    {"rigid body without a frame",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U32(L.bodies[0] + 16, 0); }); }},
    {"joint naming a missing body",
     [](Built& b) { return Patched(b, [](auto& i, auto& L) { i.U32(L.joints[0] + 20, 0x7ffffff0u); }); }},
};

// The integer parameter indexes kDamages. The fixture supplies Read, the log and the live-base
// count.
class ModelReaderDamageTest : public ModelSystemTest, public ::testing::WithParamInterface<int> {};

TEST_P(ModelReaderDamageTest, DamagedFileIsRefusedWithOneLogLine) {
    const Damage& d = kDamages[GetParam()];
    // The model is built fresh for each damage, because Patched edits the image of the Built it is
    // given.
    Built built = Build(Rich());
    // Reading the undamaged file first shows that any refusal below comes from the damage alone.
    ASSERT_GE(Read(built.File()), 0) << "the undamaged model must read";
    // Deleting the bases and clearing the log resets what the checks below count: the log must
    // hold only the damaged read's lines, and LiveBases must start from zero.
    ASSERT_EQ(0, MV1DeleteAllModelBases());
    log.clear();

    std::vector<uint8_t> file = d.make(built);
    EXPECT_EQ(-1, Read(file)) << d.what;
    // Exactly one line is required. Both a refusal that logs twice and one that logs nothing fail
    // here.
    ASSERT_EQ(1u, log.size()) << d.what;
    // find returning 0 means the text starts the line, not merely appears somewhere in it.
    EXPECT_EQ(0u, log[0].find("MV1 LoadModel Error : ")) << log[0];
    EXPECT_NE(std::string::npos, log[0].find(" : test/model.mv1")) << log[0];
    // Any base half built before the failing check must have been freed.
    EXPECT_EQ(0, LiveBases()) << d.what;
}

// The range runs from 0 to one less than the table's length, so adding an entry adds a test
// without any other change.
INSTANTIATE_TEST_SUITE_P(Damages, ModelReaderDamageTest,
                         ::testing::Range(0, (int)(sizeof(kDamages) / sizeof(kDamages[0]))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Test names may hold only letters, digits and underscores, so every
                             // other character becomes an underscore. For example, "key-set stride
                             // other than 20" becomes "key_set_stride_other_than_20". Two labels
                             // that differ only in such characters would clash.
                             std::string name = kDamages[info.param].what;
                             // isalnum is given the byte as unsigned char, since a negative char
                             // value is undefined for it.
                             for (char& c : name)
                                 if (!isalnum((unsigned char)c)) c = '_';
                             return name;
                         });

class ModelReaderMemoryTest : public ModelSystemTest {};

TEST_F(ModelReaderMemoryTest, EveryRefusalForWantOfMemoryIsLoggedAndLeavesNoBase) {
    // Each allocation of a read fails in turn. A read that cannot go on says so, the reader once at
    // most (the kit and the texture loader may add a line of their own first), and leaves no base.
    const std::vector<uint8_t> file = Build(Rich()).File();
    // Counts the refused reads, to show at the end that the loop reached several failure points.
    int refusals = 0;
    // n is the number of allocations allowed to succeed before one is forced to fail. Raising it
    // by one each pass walks the failure through every allocation the read makes, in order.
    for (int n = 0;; ++n) {
        log.clear();
        kit_memory_fail_after(n);
        const HandleValue h = Read(file);
        // If the forced failure is still pending, the read finished within n allocations and never
        // reached it, so every allocation point has been tried.
        const bool forced = !kit_memory_fail_pending();
        // Disarming here keeps the forced failure from reaching the handle's clean-up and the
        // later passes.
        kit_memory_fail_after(-1);
        if (h >= 0) kit_delete_handle(h);
        // Ends the walk once a read has finished without meeting its forced failure; its handle
        // was already freed above.
        if (!forced) break;
        // A read that succeeds despite the failure is allowed; only refusals are checked below.
        if (h >= 0) continue;  // a failure the read gets over
        const char* where = nullptr;
        int line = 0;
        // The trace names the source place of the allocation that was made to fail, so a wrong
        // refusal points to its own spot.
        kit_memory_last_forced_failure(&where, &line);
        SCOPED_TRACE(std::string(where) + ":" + std::to_string(line));
        ++refusals;
        EXPECT_FALSE(log.empty());
        int readerLines = 0;
        // rfind from position 0 matches only at the start, which makes this a prefix test; the
        // bool adds as 0 or 1.
        for (const std::string& text : log) readerLines += text.rfind("MV1 LoadModel Error : ", 0) == 0;
        EXPECT_LE(readerLines, 1);
        EXPECT_EQ(0, LiveBases());
    }
    // More than three refusals shows the forced failures reached deep into the read, not only its
    // first allocations.
    EXPECT_GT(refusals, 3);
}

TEST_F(ModelReaderMemoryTest, NoRoomForTheDecodedBodyIsReported) {
    std::vector<uint8_t> file = Build(mv1test::Triangle()).File();
    // Only the next allocation fails. For this file that is the buffer for the decoded body, as
    // the test's name and the expected message say.
    kit_memory_fail_next(1);
    EXPECT_EQ(-1, Read(file));
    // Turns forced failures off again before any later allocation can be hit.
    kit_memory_fail_next(0);
    ASSERT_EQ(1u, log.size());
    // The reader's own message for this case is matched from the start of the line.
    EXPECT_EQ(0u, log[0].find("MV1 LoadModel Error : 圧縮データを解凍するためのメモリ領域の確保に失敗しました"));
    EXPECT_EQ(0, LiveBases());
}

// Thirteen bytes whose LZ header asks for 2 GiB: nine bytes of block give no byte of body, so the
// file is refused as damaged before any allocation is asked for.
TEST_F(ModelReaderMemoryTest, ADecodedSizeTheTokensCannotGiveIsRefusedBeforeAllocating) {
    const std::vector<uint8_t> file = {'M', 'V', '1', '1', 0xfb, 0xff, 0xff, 0x7f, 0x09, 0x00, 0x00, 0x00, 0xa5};
    // Arms a failure on the very first allocation. It stays pending only if the reader asks for no
    // allocation at all.
    kit_memory_fail_after(0);
    EXPECT_EQ(-1, Read(file));
    EXPECT_EQ(1, kit_memory_fail_pending()) << "no allocation was asked for";
    kit_memory_fail_after(-1);
    ASSERT_EQ(1u, log.size());
    // The whole line is compared, trailing newline included, so both the damage message and the
    // file path must match exactly.
    EXPECT_EQ("MV1 LoadModel Error : compressed body is damaged : test/model.mv1\n", log[0]);
    EXPECT_EQ(0, LiveBases());
}

}  // namespace
