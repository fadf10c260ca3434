// Posing writer-made models: a two-bone arm animated by keys whose skinned vertices (skin-bone
// matrices applied to bind-pose vertices) land where plane geometry puts them, a cross-fade of two
// sets, change runs that carry a moved parent to its children, ignore-parent frames,
// pure-translation bones, binding another model's set by frame name with shape weights matched by
// name, frames and bones an update must leave alone, the shapes-changed flags, and every set of the
// rich fixture posing to finite matrices.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "model/ModelAnim.h"
#include "model/ModelInstance.h"
#include "tests/model/model_test_fixture.h"
#include "tools/mv1writer/Mv1Fixtures.h"
#include "tools/mv1writer/Mv1Writer.h"
#include "tools/mv1writer/Mv1WriterBuild.h"

namespace {

const float kPi = 3.14159265f;

// ---- documents --------------------------------------------------------------------------------

Mv1WriterFrame Frame(const char* name, int parent, float x, float y, float z) {
    Mv1WriterFrame f;
    f.name = name;
    f.parent = parent;
    f.translation[0] = x;
    f.translation[1] = y;
    f.translation[2] = z;
    return f;
}

Mv1WriterKeySet FloatKeys(int target, std::vector<float> times, std::vector<float> values) {
    Mv1WriterKeySet k;
    k.type = MV1W_KEY_FLOAT;
    k.target = (uint8_t)target;
    k.timeForm = MV1W_TIMES_FLOAT;
    k.times = std::move(times);
    k.values = std::move(values);
    return k;
}

Mv1WriterTrack Track(int frame, std::vector<Mv1WriterKeySet> keySets) {
    Mv1WriterTrack t;
    t.frame = frame;
    t.keySets = std::move(keySets);
    return t;
}

// A set of length 10 whose one track moves `frame` along X from 0 to 10.
Mv1WriterAnimSet SlideAlongX(const char* name, int frame) {
    Mv1WriterAnimSet set;
    set.name = name;
    set.totalTime = 10;
    set.tracks.push_back(Track(frame, {FloatKeys(11, {0, 10}, {0, 10})}));
    return set;
}

// An unskinned triangle at the origin, one unit along X and one along Y.
Mv1BuildMesh UnitTriangle() {
    Mv1BuildMesh triangle;
    triangle.vertices.resize(3);
    triangle.vertices[1].position[0] = 1.0f;
    triangle.vertices[2].position[1] = 1.0f;
    triangle.triangles = {0, 1, 2};
    return triangle;
}

// The arm's bind pose: vertices at x = 1 (upper arm), x = 3 (forearm) and one shared half and
// half at the elbow, above the bone line.
const float kArmVertices[3][2] = {{1, 0}, {3, 0}, {2, 0.5f}};

enum { kBend = 0, kRaise = 1 };

// "shoulder" (root) -> "elbow" at (2, 0, 0); "skin" (root) holds a triangle skinned to two bones
// whose offsets undo the bind pose. Sets:
//   bend  (10): shoulder and elbow turn about Z from 0 through pi/4 (time 5) to pi/2 (time 10)
//   raise (10): shoulder held at -pi/4; the elbow has no track
Mv1WriterModel ArmDocument() {
    Mv1WriterModel m;
    m.frames.push_back(Frame("shoulder", -1, 0, 0, 0));
    m.frames.push_back(Frame("elbow", 0, 2, 0, 0));
    m.frames.push_back(Frame("skin", -1, 0, 0, 0));
    Mv1WriterSkinBone upper, fore;
    upper.frame = 0;
    fore.frame = 1;
    fore.offset[3] = -2.0f;
    m.skinBones = {upper, fore};
    m.materials.push_back(Mv1WriterMaterial());

    Mv1BuildMesh mesh;
    const std::vector<std::vector<Mv1BuildWeight>> weights = {{{0, 1.0f}}, {{1, 1.0f}}, {{0, 0.5f}, {1, 0.5f}}};
    for (int i = 0; i < 3; ++i) {
        Mv1BuildVertex v;
        v.position[0] = kArmVertices[i][0];
        v.position[1] = kArmVertices[i][1];
        v.normal[2] = -1.0f;
        v.weights = weights[i];
        mesh.vertices.push_back(v);
    }
    mesh.triangles = {0, 2, 1};
    Mv1AppendMesh(&m, 2, 0, mesh);

    Mv1WriterAnimSet bend;
    bend.name = "bend";
    bend.totalTime = 10;
    const float q = kPi / 4;
    bend.tracks.push_back(Track(0, {FloatKeys(3, {0, 5, 10}, {0, q, 2 * q})}));
    bend.tracks.push_back(Track(1, {FloatKeys(3, {0, 5, 10}, {0, q, 2 * q})}));
    m.animSets.push_back(bend);

    Mv1WriterAnimSet raise;
    raise.name = "raise";
    raise.totalTime = 10;
    raise.tracks.push_back(Track(0, {FloatKeys(3, {0, 10}, {-q, -q})}));
    m.animSets.push_back(raise);
    return m;
}

// ---- fixture ----------------------------------------------------------------------------------

class AnimPoseTest : public ModelSystemTest {
protected:
    HandleValue MakeModel(const Mv1WriterModel& doc) {
        std::vector<uint8_t> file;
        EXPECT_EQ(0, Mv1WriteModel(doc, &file, Mv1WriteOptions()));
        const HandleValue base = Read(file);
        EXPECT_GE(base, 0) << (log.empty() ? std::string() : log.back());
        if (base < 0) return -1;
        const HandleValue handle = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
        EXPECT_EQ(0, MV1MakeModel(handle, base, 0));
        return handle;
    }

    // A bind-pose vertex of the arm through the skin-bone matrices by its weights.
    static KitVector Skin(const Model* model, int vertex) {
        static const float weights[3][2] = {{1, 0}, {0, 1}, {0.5f, 0.5f}};
        const KitVector p = {kArmVertices[vertex][0], kArmVertices[vertex][1], 0};
        KitVector out = {0, 0, 0};
        for (int bone = 0; bone < 2; ++bone) {
            if (weights[vertex][bone] == 0.0f) continue;
            KitVector moved;
            MV1TransformPoint(&moved, &p, &model->skinBoneMatrices[bone]);
            out.x += weights[vertex][bone] * moved.x;
            out.y += weights[vertex][bone] * moved.y;
            out.z += weights[vertex][bone] * moved.z;
        }
        return out;
    }
};

// Where plane geometry puts an arm vertex: the upper arm turned by `shoulder`, the forearm by
// `shoulder + elbow` about the elbow (which sits 2 along the upper arm).
KitVector ArmPoint(int vertex, double shoulder, double elbow, double z) {
    auto turn = [](double x, double y, double a, double* ox, double* oy) {
        *ox = x * std::cos(a) - y * std::sin(a);
        *oy = x * std::sin(a) + y * std::cos(a);
    };
    const double x = kArmVertices[vertex][0], y = kArmVertices[vertex][1];
    double ux, uy, fx, fy, ex, ey;
    turn(x, y, shoulder, &ux, &uy);                       // by the upper-arm bone
    turn(x - 2, y, shoulder + elbow, &fx, &fy);           // by the forearm bone, about the elbow
    turn(2, 0, shoulder, &ex, &ey);
    fx += ex;
    fy += ey;
    const double w = vertex == 0 ? 1.0 : vertex == 1 ? 0.0 : 0.5;
    return KitVector{(float)(w * ux + (1 - w) * fx), (float)(w * uy + (1 - w) * fy), (float)z};
}

void ExpectPoint(KitVector expected, KitVector actual, float tolerance) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// ---- skinning ------------------------------------------------------------------------------------

TEST_F(AnimPoseTest, ArmVerticesFollowTheirBones) {
    const HandleValue h = MakeModel(ArmDocument());
    ASSERT_GE(h, 0);
    Model* model = MV1GetModelRecord(h);
    const KitVector position = {0, 0, 5};
    ASSERT_EQ(0, MV1PlaceModel(h, &position));

    // At rest the offsets undo the bind pose: every vertex stays where it was (moved by the model).
    MV1UpdateModelMatrices(model);
    for (int v = 0; v < 3; ++v) ExpectPoint(ArmPoint(v, 0, 0, 5), Skin(model, v), 1e-6f);

    const int slot = MV1BindAnimSet(h, kBend, -1, 0);
    ASSERT_EQ(0, slot);
    const struct {
        float time;
        double angle;  // of both joints
    } cases[] = {{0, 0}, {2.5, kPi / 8}, {5, kPi / 4}, {7.5, 3 * kPi / 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        ASSERT_EQ(0, MV1SeekAnimSlot(h, slot, c.time));
        MV1UpdateModelMatrices(model);
        for (int v = 0; v < 3; ++v) ExpectPoint(ArmPoint(v, c.angle, c.angle, 5), Skin(model, v), 5e-4f);
    }
    // At a quarter turn each the upper arm points along 45 degrees and the forearm straight up.
    ASSERT_EQ(0, MV1SeekAnimSlot(h, slot, 5));
    MV1UpdateModelMatrices(model);
    ExpectPoint(KitVector{0.70710678f, 0.70710678f, 5}, Skin(model, 0), 5e-4f);
    ExpectPoint(KitVector{1.41421356f, 2.41421356f, 5}, Skin(model, 1), 5e-4f);
}

TEST_F(AnimPoseTest, CrossFadeBetweenTwoSets) {
    const HandleValue h = MakeModel(ArmDocument());
    ASSERT_GE(h, 0);
    Model* model = MV1GetModelRecord(h);
    const int bend = MV1BindAnimSet(h, kBend, -1, 0);
    const int raise = MV1BindAnimSet(h, kRaise, -1, 0);
    ASSERT_EQ(0, MV1SeekAnimSlot(h, bend, 5));
    const double a = kPi / 4, r = -kPi / 4;
    for (float w : {0.0f, 0.3f, 1.0f}) {
        SCOPED_TRACE(w);
        // The new set fades in at w, the old one out at 1 - w.
        ASSERT_EQ(0, MV1SetAnimSlotWeight(h, bend, 1.0f - w));
        ASSERT_EQ(0, MV1SetAnimSlotWeight(h, raise, w));
        MV1UpdateModelMatrices(model);
        // The shoulder blends two rotations about Z; normalising the rows of their weighted sum
        // gives the rotation by the angle of the summed (cos, sin). The elbow has only the bend
        // track: any non-zero rate poses it fully, a zero rate leaves it at rest.
        const double c = (1 - w) * std::cos(a) + w * std::cos(r), s = (1 - w) * std::sin(a) + w * std::sin(r);
        const double shoulder = std::atan2(s, c);
        const double elbow = w < 1.0f ? a : 0.0;
        for (int v = 0; v < 3; ++v) ExpectPoint(ArmPoint(v, shoulder, elbow, 0), Skin(model, v), 5e-4f);
    }
}

// ---- frame tree ----------------------------------------------------------------------------------

// "hips" (root) -> "spine" -> "head", and "badge" under spine with the ignore-parent flag; a
// pure-translation bone on "head" whose offset also turns. Set 0 moves the hips along X.
Mv1WriterModel TreeDocument() {
    Mv1WriterModel m;
    m.frames.push_back(Frame("hips", -1, 0, 1, 0));
    m.frames.push_back(Frame("spine", 0, 0, 1, 0));
    m.frames.push_back(Frame("head", 1, 0, 1, 0));
    m.frames.push_back(Frame("badge", 1, 0.5f, 0, 0));
    m.frames[3].flags |= MV1W_FRAME_IGNORE_PARENT;
    m.frames[1].rotation[2] = kPi / 2;  // the spine turns what hangs below it
    Mv1WriterSkinBone bone;
    bone.frame = 2;
    const float turned[12] = {0, -1, 0, 4, 1, 0, 0, 5, 0, 0, 1, 6};
    std::memcpy(bone.offset, turned, sizeof(turned));
    bone.pureTranslation = 1;
    m.skinBones.push_back(bone);
    m.frames[2].boneRefs = {0};
    m.animSets.push_back(SlideAlongX("move", 0));
    return m;
}

TEST_F(AnimPoseTest, MovedParentCarriesChildrenButNotIgnoreParentFrames) {
    const HandleValue h = MakeModel(TreeDocument());
    ASSERT_GE(h, 0);
    Model* model = MV1GetModelRecord(h);
    const int slot = MV1BindAnimSet(h, 0, -1, 0);
    ASSERT_EQ(0, MV1SeekAnimSlot(h, slot, 4));
    MV1UpdateModelMatrices(model);

    KitVector origin = {0, 0, 0}, out;
    // hips (4, 1, 0); spine 1 above; head 1 further along the turned spine's Y, which is -X.
    MV1TransformPoint(&out, &origin, &model->frames[2].worldMatrix);
    ExpectPoint(KitVector{3, 2, 0}, out, 1e-5f);
    // The badge ignores its parent: its own translation under the model's matrix only.
    MV1TransformPoint(&out, &origin, &model->frames[3].worldMatrix);
    ExpectPoint(KitVector{0.5f, 0, 0}, out, 0.0f);

    // The pure-translation bone keeps only its offset's translation: its 3x3 is the head's.
    const MV1Matrix3x4F& head = model->frames[2].worldMatrix.f;
    const MV1Matrix3x4F& bone = model->skinBoneMatrices[0].f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(head.m[r][c], bone.m[r][c]);
    const KitVector offset = {4, 5, 6};
    MV1TransformPoint(&out, &offset, &model->frames[2].worldMatrix);
    ExpectPoint(out, KitVector{bone.m[0][3], bone.m[1][3], bone.m[2][3]}, 1e-5f);

    // Moving the model moves the badge too.
    const KitVector position = {0, 0, 3};
    MV1PlaceModel(h, &position);
    MV1UpdateModelMatrices(model);
    MV1TransformPoint(&out, &origin, &model->frames[3].worldMatrix);
    ExpectPoint(KitVector{0.5f, 0, 3}, out, 0.0f);
}

// ---- binding another model's set by name ---------------------------------------------------------

// The arm again, with morph targets on "skin" named `shapes`, and a set "blink" whose track on
// "skin" drives each of them (weight 0.1 x (index + 1)) and turns the elbow by pi/4.
Mv1WriterModel ArmWithShapes(const std::vector<std::string>& shapes, bool skinFirst) {
    Mv1WriterModel m = ArmDocument();
    m.animSets.clear();
    for (const std::string& name : shapes) {
        Mv1WriterShapeFrame sf;
        sf.name = name;
        sf.frame = 2;
        Mv1WriterShape shape;
        shape.mesh = 0;
        shape.vertices.push_back({0, {0, 0.1f, 0}, {0, 0, 0}});
        sf.shapes.push_back(shape);
        m.shapeFrames.push_back(sf);
    }
    Mv1WriterAnimSet blink;
    blink.name = "blink";
    blink.totalTime = 10;
    blink.tracks.push_back(Track(1, {FloatKeys(3, {0}, {kPi / 4})}));
    Mv1WriterTrack skin = Track(2, {});
    for (size_t i = 0; i < shapes.size(); ++i) {
        Mv1WriterKeySet k = FloatKeys(MV1W_TARGET_SHAPE, {0}, {0.1f * (float)(i + 1)});
        k.shapeIndex = (int)i;
        skin.keySets.push_back(k);
    }
    blink.tracks.push_back(skin);
    m.animSets.push_back(blink);
    if (skinFirst) {
        // Put "skin" first among the roots: frame order skin, shoulder, elbow.
        Mv1WriterModel reordered = m;
        reordered.frames = {m.frames[2], m.frames[0], m.frames[1]};
        reordered.frames[2].parent = 1;
        reordered.skinBones[0].frame = 1;
        reordered.skinBones[1].frame = 2;
        for (Mv1WriterMesh& mesh : reordered.meshes) mesh.frame = 0;
        for (Mv1WriterShapeFrame& sf : reordered.shapeFrames) sf.frame = 0;
        reordered.animSets[0].tracks[0].frame = 2;
        reordered.animSets[0].tracks[1].frame = 0;
        std::swap(reordered.animSets[0].tracks[0], reordered.animSets[0].tracks[1]);
        return reordered;
    }
    return m;
}

TEST_F(AnimPoseTest, BindingBySourceFrameNamesAndShapeNames) {
    const HandleValue target = MakeModel(ArmWithShapes({"smile", "frown"}, false));
    const HandleValue source = MakeModel(ArmWithShapes({"frown", "smile", "wink"}, true));
    ASSERT_GE(target, 0);
    ASSERT_GE(source, 0);
    Model* model = MV1GetModelRecord(target);

    // By name: the elbow turns, and the source's shapes land on the target's by name; "wink" has
    // no partner and is not stored.
    const int slot = MV1BindAnimSet(target, 0, source, 1);
    ASSERT_EQ(0, slot);
    EXPECT_EQ(2, model->animSlots[slot].boundFrameCount);
    MV1UpdateModelMatrices(model);
    ExpectPoint(ArmPoint(1, 0, kPi / 4, 0), Skin(model, 1), 5e-4f);
    const MV1AnimBlendCell& skinCell = model->animBlendTable[2 * model->animSlotCapacity + slot];
    ASSERT_EQ(1, skinCell.bound);
    const MV1AnimTrackState* skin = skinCell.track;
    EXPECT_EQ(&model->frames[2], skin->frame);
    EXPECT_EQ(3, skin->shapeWeightCount);  // sized by the source frame's shapes
    EXPECT_EQ(1, skin->keySets[0].shapeIndex);   // source "frown" -> target 1
    EXPECT_EQ(0, skin->keySets[1].shapeIndex);   // source "smile" -> target 0
    EXPECT_EQ(-1, skin->keySets[2].shapeIndex);  // "wink": none
    EXPECT_FLOAT_EQ(0.2f, skin->shapeWeights[0]);
    EXPECT_FLOAT_EQ(0.1f, skin->shapeWeights[1]);
    EXPECT_FLOAT_EQ(0.0f, skin->shapeWeights[2]);
    EXPECT_FLOAT_EQ(0.3f, skin->keySets[2].value);
    EXPECT_EQ(1, model->shapesChanged);
    EXPECT_EQ(1, model->frames[2].shapesChanged);
    MV1UnbindAnimSet(target, slot);

    // By position the source's first root ("skin") pairs with the target's first ("shoulder"):
    // the shoulder gets the skin track, which moves nothing, and the elbow is not reached.
    const int byPosition = MV1BindAnimSet(target, 0, source, 0);
    EXPECT_EQ(1, model->animSlots[byPosition].boundFrameCount);
    EXPECT_EQ(1, model->animBlendTable[0 * model->animSlotCapacity + byPosition].bound);
    MV1UpdateModelMatrices(model);
    ExpectPoint(ArmPoint(1, 0, 0, 0), Skin(model, 1), 1e-5f);
}

// ---- what an update leaves alone -----------------------------------------------------------------

// Roots "left" at (-1, 0, 0) and "right" at (1, 0, 0), each carrying a skin bone whose offset
// lowers by 2; set 0 slides "left" along X from 0 to 10. "left" holds a triangle: its mesh takes
// the draw bit after "left"'s own, so the draw and matrix change tables differ (in the draw table
// "right" has bit 3, in the matrix table bit 2), and reading one as the other moves the wrong frames.
Mv1WriterModel TwoRootsDocument() {
    Mv1WriterModel m;
    m.frames.push_back(Frame("left", -1, -1, 0, 0));
    m.frames.push_back(Frame("right", -1, 1, 0, 0));
    for (int f = 0; f < 2; ++f) {
        Mv1WriterSkinBone bone;
        bone.frame = f;
        bone.offset[7] = -2.0f;
        m.skinBones.push_back(bone);
    }
    m.materials.push_back(Mv1WriterMaterial());
    Mv1AppendMesh(&m, 0, 0, UnitTriangle());
    m.animSets.push_back(SlideAlongX("slide", 0));
    return m;
}

TEST_F(AnimPoseTest, FramesWhoseBitIsClearKeepTheirWorldAndBoneMatrices) {
    const HandleValue h = MakeModel(TwoRootsDocument());
    ASSERT_GE(h, 0);
    Model* model = MV1GetModelRecord(h);
    const int slot = MV1BindAnimSet(h, 0, -1, 0);
    ASSERT_EQ(0, MV1SeekAnimSlot(h, slot, 2));
    MV1UpdateModelMatrices(model);
    EXPECT_FLOAT_EQ(2.0f, model->frames[0].worldMatrix.f.m[0][3]);
    EXPECT_FLOAT_EQ(1.0f, model->frames[1].worldMatrix.f.m[0][3]);

    // Mark what the next update must not touch: "right" did not move.
    model->frames[1].worldMatrix.f.m[2][3] = 42.0f;
    model->skinBoneMatrices[1].f.m[2][3] = 43.0f;
    ASSERT_EQ(0, MV1SeekAnimSlot(h, slot, 6));
    MV1UpdateModelMatrices(model);
    EXPECT_EQ(42.0f, model->frames[1].worldMatrix.f.m[2][3]);
    EXPECT_EQ(43.0f, model->skinBoneMatrices[1].f.m[2][3]);
    // "left" and its bone follow the key: at x = 6, the bone 2 lower.
    const MV1Matrix3x4F& left = model->frames[0].worldMatrix.f;
    const MV1Matrix3x4F& bone = model->skinBoneMatrices[0].f;
    EXPECT_FLOAT_EQ(6.0f, left.m[0][3]);
    EXPECT_FLOAT_EQ(6.0f, bone.m[0][3]);
    EXPECT_FLOAT_EQ(-2.0f, bone.m[1][3]);
    EXPECT_FLOAT_EQ(0.0f, bone.m[2][3]);
}

// Twenty roots, each holding a triangle: the draw bits (frames and meshes) fill two words, the
// matrix bits (frames) one; set 0 slides the last root along X. Its matrix bit is not its draw bit,
// and only it moves.
TEST_F(AnimPoseTest, ManyMeshesPushDrawBitsPastTheMatrixWords) {
    Mv1WriterModel m;
    m.materials.push_back(Mv1WriterMaterial());
    const int roots = 20;
    for (int f = 0; f < roots; ++f) {
        m.frames.push_back(Frame(("root" + std::to_string(f)).c_str(), -1, (float)f, 0, 0));
        Mv1AppendMesh(&m, f, 0, UnitTriangle());
    }
    m.animSets.push_back(SlideAlongX("slide", roots - 1));
    const HandleValue h = MakeModel(m);
    ASSERT_GE(h, 0);
    Model* model = MV1GetModelRecord(h);
    EXPECT_EQ(8, model->drawChangeBytes);
    EXPECT_EQ(4, model->matrixChangeBytes);
    const int slot = MV1BindAnimSet(h, 0, -1, 0);
    MV1UpdateModelMatrices(model);
    for (int f = 0; f + 1 < roots; ++f) model->frames[f].worldMatrix.f.m[2][3] = 42.0f;
    ASSERT_EQ(0, MV1SeekAnimSlot(h, slot, 5));
    MV1UpdateModelMatrices(model);
    EXPECT_FLOAT_EQ(5.0f, model->frames[roots - 1].worldMatrix.f.m[0][3]);
    for (int f = 0; f + 1 < roots; ++f) EXPECT_EQ(42.0f, model->frames[f].worldMatrix.f.m[2][3]) << f;
}

// The shapes-changed flags tell drawing that a shape weight moved; an evaluation that leaves
// every weight as it was sets none.
TEST_F(AnimPoseTest, ShapeWeightChangesFlagTheirFrameAndTheModel) {
    Mv1WriterModel doc = ArmWithShapes({"smile"}, false);
    Mv1WriterAnimSet fade;
    fade.name = "fade";
    fade.totalTime = 10;
    Mv1WriterKeySet weight = FloatKeys(MV1W_TARGET_SHAPE, {0, 10}, {0, 1});
    weight.shapeIndex = 0;
    fade.tracks.push_back(Track(2, {weight}));
    doc.animSets = {fade};
    const HandleValue h = MakeModel(doc);
    ASSERT_GE(h, 0);
    Model* model = MV1GetModelRecord(h);
    const int slot = MV1BindAnimSet(h, 0, -1, 0);
    ASSERT_EQ(0, slot);
    MV1UpdateModelMatrices(model);
    const MV1AnimTrackState* skin = model->animBlendTable[2 * model->animSlotCapacity + slot].track;
    ASSERT_NE(nullptr, skin);

    const struct {
        float time, weight;
        bool changed;
    } steps[] = {{0, 0, false}, {5, 0.5f, true}, {5, 0.5f, false}, {10, 1, true}, {0, 0, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.time);
        // What drawing does once it has taken the new weights in.
        model->shapesChanged = 0;
        for (int f = 0; f < model->base->frameCount; ++f) model->frames[f].shapesChanged = 0;
        ASSERT_EQ(0, MV1SeekAnimSlot(h, slot, step.time));
        MV1UpdateModelMatrices(model);
        EXPECT_FLOAT_EQ(step.weight, skin->shapeWeights[0]);
        EXPECT_EQ(step.changed, model->shapesChanged != 0);
        EXPECT_EQ(step.changed, model->frames[2].shapesChanged != 0);
        EXPECT_EQ(0, model->frames[0].shapesChanged);  // no shapes there
    }
}

// ---- the rich fixture ----------------------------------------------------------------------------

TEST_F(AnimPoseTest, EverySetOfTheRichFixturePosesToFiniteMatrices) {
    const HandleValue h = MakeModel(Mv1MakeRichFixture());
    ASSERT_GE(h, 0);
    Model* model = MV1GetModelRecord(h);
    const int sets = model->base->animSetCount;
    ASSERT_GT(sets, 0);
    std::vector<int> slots;
    for (int s = 0; s < sets; ++s) slots.push_back(MV1BindAnimSet(h, s, -1, 0));
    for (int step = 0; step <= 12; ++step) {
        for (int i = 0; i < sets; ++i) {
            const float length = MV1GetAnimSlotLength(h, slots[i]);
            MV1SeekAnimSlot(h, slots[i], length * (float)step / 12.0f);
            MV1SetAnimSlotWeight(h, slots[i], step % 3 == 0 ? 1.0f : 0.5f);
        }
        MV1UpdateModelMatrices(model);
        for (int f = 0; f < model->base->frameCount; ++f)
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) ASSERT_TRUE(std::isfinite(model->frames[f].worldMatrix.f.m[r][c])) << f;
        for (int b = 0; b < model->base->skinBoneCount; ++b)
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) ASSERT_TRUE(std::isfinite(model->skinBoneMatrices[b].f.m[r][c])) << b;
    }
}

}  // namespace
