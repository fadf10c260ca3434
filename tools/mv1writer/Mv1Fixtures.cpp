// Writer-made fixture models (see Mv1Fixtures.h for what each one holds).
#include "tools/mv1writer/Mv1Fixtures.h"

#include <cmath>

#include "tools/mv1writer/Mv1WriterBuild.h"

namespace {

Mv1WriterFrame MakeFrame(const char* name, int parent, float x, float y, float z) {
    Mv1WriterFrame f;
    f.name = name;
    f.parent = parent;
    f.translation[0] = x;
    f.translation[1] = y;
    f.translation[2] = z;
    return f;
}

// Weights for one capsule row: `count` bones starting at `firstBone`, falling off and adding up to 1.
std::vector<Mv1BuildWeight> RowWeights(int count, int firstBone, int boneCount) {
    // Weights fall off linearly and are divided by the sum count + (count-1) + ... + 1, so they
    // add up to 1. For example, count 3 gives a total of 6 and weights 3/6, 2/6 and 1/6 on bones
    // firstBone, firstBone+1 and firstBone+2, largest first. Bone indices wrap modulo boneCount,
    // although none of the calls here reach past bone 9. A count of 0 returns an empty vector
    // without dividing.
    std::vector<Mv1BuildWeight> weights;
    float total = 0.0f;
    for (int i = 0; i < count; ++i) total += static_cast<float>(count - i);
    for (int i = 0; i < count; ++i)
        weights.push_back({(firstBone + i) % boneCount, static_cast<float>(count - i) / total});
    return weights;
}

// Only type, target and the two storage forms are set; times, values, step and packing fields keep
// their defaults until the caller fills them.
Mv1WriterKeySet Keys(uint8_t type, uint8_t target, int timeForm, int valueForm) {
    Mv1WriterKeySet k;
    k.type = type;
    k.target = target;
    k.timeForm = timeForm;
    k.valueForm = valueForm;
    return k;
}

}  // namespace

Mv1WriterModel Mv1MakeRichFixture() {
    // Frames are pushed in index order and referred to by literal index throughout, so the
    // trailing index comments must stay in step with the push order. Each parent must be an
    // earlier frame or -1, because the skin-bone loop walks parents until it reaches a negative
    // index.
    Mv1WriterModel m;
    m.modelFlags = 0x11;
    m.sortMeshesByMaterial = 1;

    // ---- frames ----
    m.frames.push_back(MakeFrame("センター", -1, 0, 10, 0));       // 0
    m.frames.push_back(MakeFrame("上半身", 0, 0, 2, 0));           // 1
    m.frames[1].rotation[0] = 0.1f;
    m.frames[1].rotationOrder = 2;
    m.frames.push_back(MakeFrame("首", 1, 0, 3, 0));               // 2
    m.frames[2].flags |= MV1W_FRAME_PRE_ROTATION;
    m.frames[2].preRotation[1] = 0.2f;
    m.frames.push_back(MakeFrame("頭", 2, 0, 1, 0));               // 3
    m.frames[3].scale[0] = m.frames[3].scale[1] = m.frames[3].scale[2] = 1.5f;
    m.frames[3].flags |= MV1W_FRAME_PRE_ROTATION | MV1W_FRAME_POST_ROTATION;
    m.frames[3].preRotation[2] = -0.25f;
    m.frames[3].postRotation[0] = 0.3f;
    m.frames.push_back(MakeFrame("右腕", 1, -2, 2, 0));            // 4
    m.frames[4].rotationOrder = 5;
    m.frames[4].quaternion[0] = 0.0f;
    m.frames[4].quaternion[1] = 0.38268343f;
    m.frames[4].quaternion[2] = 0.0f;
    m.frames[4].quaternion[3] = 0.92387953f;
    m.frames.push_back(MakeFrame("右ひじ", 4, -2, 0, 0));          // 5
    m.frames.push_back(MakeFrame("左腕", 1, 2, 2, 0));             // 6
    m.frames[6].rotation[2] = -0.5f;
    m.frames.push_back(MakeFrame("左ひじ", 6, 2, 0, 0));           // 7
    m.frames.push_back(MakeFrame("下半身", 0, 0, -1, 0));          // 8
    m.frames.push_back(MakeFrame("右足", 8, -1, -2, 0));           // 9
    m.frames.push_back(MakeFrame("左足", 8, 1, -2, 0));            // 10
    // Frames 0-10 form the skeleton. This count sizes the skin-bone loop and is the modulo in
    // RowWeights, so frames 11-13 never get skin bones.
    const int boneFrames = 11;
    m.frames.push_back(MakeFrame("体", -1, 0, 0, 0));              // 11
    // Frame 11 carries meshes 0 and 1 and both morph targets below.
    m.frames[11].encoding.wideBoneSlots = true;
    m.frames[11].encoding.tangents = true;
    m.frames.push_back(MakeFrame("小物", 5, -1, 0, 0.5f));         // 12
    m.frames[12].light = 0;
    m.frames[12].noViewTest = 1;
    m.frames[12].reserved48 = 48;
    m.frames[12].reserved52 = -52;
    m.frames[12].smoothingAngle = 0.5f;
    m.frames[12].encoding.quantisedPositions = true;
    m.frames[12].encoding.normalFormat = 1;
    m.frames[12].encoding.wideWeights = false;
    m.frames.push_back(MakeFrame("隠し", -1, 5, 0, 0));            // 13
    m.frames[13].flags = MV1W_FRAME_IGNORE_PARENT;
    m.frames[13].encoding.normalFormat = 2;
    m.frames[13].vertexDataFlag = 0;

    // ---- skin bones: one per bone frame, offset = minus the frame's rest position ----
    for (int f = 0; f < boneFrames; ++f) {
        // The rest position is the plain sum of translations up the parent chain; rotations and
        // scales are ignored. For the head (frame 3) the chain 3→2→1→0 sums to (0, 1+3+2+10, 0) =
        // (0, 16, 0), so offset[7] becomes -16.
        float world[3] = {0, 0, 0};
        for (int g = f; g >= 0; g = m.frames[g].parent)
            for (int a = 0; a < 3; ++a) world[a] += m.frames[g].translation[a];
        Mv1WriterSkinBone b;
        b.frame = f;
        // reserved12 takes the frame index, so each bone writes a different value there.
        b.reserved12 = f;
        b.offset[3] = -world[0];
        b.offset[7] = -world[1];
        b.offset[11] = -world[2];
        b.pureTranslation = 1;
        if (f == 3) {  // the head bone carries a scale, so it is not a pure translation
            // 1/1.5 ≈ 0.667 on elements 0, 5 and 10 undoes frame 3's uniform scale of 1.5.
            b.offset[0] = b.offset[5] = b.offset[10] = 1.0f / 1.5f;
            b.pureTranslation = 0;
        }
        m.skinBones.push_back(b);
    }

    // ---- materials and textures ----
    Mv1WriterMaterial skin;
    skin.name = "肌";
    skin.diffuse[0] = 1.0f;
    skin.diffuse[1] = 0.8f;
    skin.diffuse[2] = 0.7f;
    skin.ambient[0] = skin.ambient[1] = skin.ambient[2] = 0.3f;
    skin.specular[0] = skin.specular[1] = skin.specular[2] = 0.2f;
    skin.emissive[2] = 0.05f;
    skin.power = 12.0f;
    skin.diffuseLayers.push_back({0, 0});
    skin.hasToon = true;
    skin.type = 1;
    skin.diffuseGradTexture = -1;
    skin.specularGradTexture = -2;
    skin.diffuseGradBlend = 0;
    skin.specularGradBlend = 1;
    skin.outlineWidth = 0.05f;
    skin.outlineColour[0] = 0.1f;
    skin.outlineColour[1] = 0.05f;
    skin.outlineColour[2] = 0.0f;
    skin.outlineMinWidth = 1.0f;
    skin.hasSphereMap = true;
    skin.sphereMapBlend = 1;
    skin.sphereMapTexture = 1;
    m.materials.push_back(skin);

    Mv1WriterMaterial cloth;
    cloth.name = "服";
    cloth.diffuse[3] = 0.5f;
    cloth.power = 3.0f;
    cloth.diffuseLayers.push_back({1, 2});
    cloth.specularLayers.push_back({1, 1});
    cloth.normalLayers.push_back({0, 0});
    cloth.alphaTestEnable = 1;
    cloth.alphaCompare = 5;
    cloth.alphaReference = 128;
    cloth.blendMode = 1;
    cloth.blendParam = 255;
    m.materials.push_back(cloth);

    Mv1WriterTexture body;
    body.name = "body";
    body.colourFile = "tex/body.png";
    body.alphaFile = "tex/body_a.png";
    body.addressU = 1;
    body.addressV = 2;
    body.filter = 2;
    m.textures.push_back(body);
    Mv1WriterTexture face;
    face.name = "顔";
    face.colourFile = "tex/顔.bmp";
    face.bumpMap = 1;
    face.bumpScale = 0.5f;
    face.imageOptions = 3;
    face.scaleU = 2.0f;
    face.scaleV = 0.5f;
    m.textures.push_back(face);

    Mv1WriterLight light;
    light.name = "照明";
    light.reserved16 = 3;
    light.reserved20 = 1;
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) light.colours[c][k] = 0.25f * (c + 1) + 0.01f * k;
    // The seven values run from 0x3F800000 to 0x3F800006, one apart.
    for (int v = 0; v < 7; ++v) light.values[v] = 0x3F800000u + static_cast<uint32_t>(v);
    m.lights.push_back(light);

    // ---- meshes ----
    // Mesh 0: the skinned capsule; rows 0-2 three weights, rows 3-4 six, rows 5-7 ten.
    Mv1BuildMesh capsule = Mv1MakeCapsuleMesh(1.0f, 10.0f, 8, 3);
    // Vertex i is assigned row i / 9. For example, vertex 40 is in row 4 and gets six weights on
    // bones 4-9, and vertex 60 is in row 6 and gets ten weights on bones 0-9.
    const int columns = 9;
    for (size_t i = 0; i < capsule.vertices.size(); ++i) {
        int row = static_cast<int>(i) / columns;
        capsule.vertices[i].weights = row <= 2 ? RowWeights(3, 1, boneFrames)
                                      : row <= 4 ? RowWeights(6, 4, boneFrames)
                                                 : RowWeights(10, 0, boneFrames);
        capsule.vertices[i].position[1] += 10.0f;
    }
    // The returned index is dropped here. The morph targets below name the capsule as mesh 0,
    // which holds only while it is the first mesh appended.
    Mv1AppendMesh(&m, 11, 0, capsule);

    // Mesh 1: an unskinned box in the same frame, two packed texture-coordinate sets, outline bits,
    // half-transparent shared vertex colours.
    const float boxCentre[3] = {0, 14, 1};
    const float boxSize[3] = {1, 1, 0.5f};
    Mv1BuildMesh box = Mv1MakeBoxMesh(boxCentre, boxSize);
    for (Mv1BuildVertex& v : box.vertices) v.diffuse = 0x80FFFFFFu;
    int mesh1 = Mv1AppendMesh(&m, 11, 1, box);
    // This reference into m.meshes must not outlive the next Mv1AppendMesh call, since a push_back
    // may reallocate the vector. All edits through badge finish before the prop is appended.
    Mv1WriterMesh& badge = m.meshes[mesh1];
    badge.uvSetCount = 2;
    badge.useVertexDiffuse = 1;
    badge.cullMode = 2;
    badge.outlineBits = true;
    badge.encoding.packedUvs = true;
    for (size_t i = 0; i < badge.vertices.size(); ++i) {
        // The second texture-coordinate set mirrors u (u' = 1 - u) and fixes v at 0.25, so the two
        // sets differ for every vertex.
        badge.vertices[i].uv[1][0] = 1.0f - badge.vertices[i].uv[0][0];
        badge.vertices[i].uv[1][1] = 0.25f;
        // Vertices 0, 3, 6 and so on have the outline switched off; the rest keep it.
        badge.vertices[i].outlineOff = i % 3 == 0;
        badge.vertices[i].specular = 0x00202020u;
    }

    // Mesh 2: the prop, weighted fully to the right elbow's bone.
    const float propCentre[3] = {0, 0, 0};
    const float propSize[3] = {0.4f, 0.8f, 0.1f};
    Mv1BuildMesh prop = Mv1MakeBoxMesh(propCentre, propSize);
    // Bone 5 here is the skin bone built for frame 5, because the bone loop above makes bone index
    // equal frame index for frames 0-10.
    for (Mv1BuildVertex& v : prop.vertices) v.weights = {{5, 1.0f}};
    Mv1AppendMesh(&m, 12, 1, prop);
    // meshes.back() is the mesh just appended, so these settings land on the prop (mesh 2).
    m.meshes.back().visible = 1;

    // Mesh 3: the hidden frame's box, unskinned, no culling, starts invisible.
    const float hiddenSize[3] = {2, 2, 2};
    // propCentre is reused, so the hidden box is centred at its frame's origin with size 2 on each
    // axis.
    Mv1AppendMesh(&m, 13, 0, Mv1MakeBoxMesh(propCentre, hiddenSize));
    m.meshes.back().visible = 0;
    m.meshes.back().cullMode = 0;
    m.meshes.back().uvSetCount = 0;

    // ---- morph targets on the body frame ----
    Mv1WriterShapeFrame smile;
    smile.name = "笑い";
    smile.frame = 11;
    Mv1WriterShape smileCapsule;
    smileCapsule.mesh = 0;
    for (int v = 0; v < 5; ++v) {
        Mv1WriterShapeVertex sv;
        // The smile moves capsule vertices 0, 3, 6, 9 and 12, with x offsets from 0 to 0.4 in
        // steps of 0.1.
        sv.meshVertex = v * 3;
        sv.position[0] = 0.1f * v;
        sv.position[1] = 0.05f;
        sv.normal[2] = 0.01f * v;
        smileCapsule.vertices.push_back(sv);
    }
    smile.shapes.push_back(smileCapsule);
    m.shapeFrames.push_back(smile);
    Mv1WriterShapeFrame anger;
    anger.name = "怒り";
    anger.frame = 11;
    Mv1WriterShape angerCapsule, angerBox;
    angerCapsule.mesh = 0;
    // The braces follow the field order meshVertex, position, normal used in the loop above:
    // vertex 10 moves 0.2 down in y.
    angerCapsule.vertices.push_back({10, {0, -0.2f, 0}, {0, 0, 0}});
    // The box is referred to by the index Mv1AppendMesh returned, and mesh vertex 23 must exist in
    // that box.
    angerBox.mesh = mesh1;
    angerBox.vertices.push_back({0, {0.5f, 0, 0}, {0, 0.1f, 0}});
    angerBox.vertices.push_back({23, {-0.5f, 0, 0}, {0, -0.1f, 0}});
    anger.shapes.push_back(angerCapsule);
    anger.shapes.push_back(angerBox);
    m.shapeFrames.push_back(anger);

    // ---- animation ----
    {
        Mv1WriterAnimSet idle;
        idle.name = "待機";
        idle.totalTime = 60.0f;
        Mv1WriterTrack centre;
        centre.frame = 0;
        centre.reserved12 = 12;
        centre.reserved16 = 16;
        Mv1WriterKeySet move = Keys(MV1W_KEY_VECTOR, 10, MV1W_TIMES_FIXED_STEP, MV1W_VALUES_FLOAT);
        move.stepTime = 10.0f;  // start 0: no start stored; whole step: u16
        // Seven keys of three floats (21 values) at times 0, 10, ..., 60 span the set's total time
        // of 60. For example, key 6 is (0, 13, 1.5).
        for (int i = 0; i < 7; ++i) move.values.insert(move.values.end(), {0.0f, 10.0f + 0.5f * i, 0.25f * i});
        centre.keySets.push_back(move);
        Mv1WriterKeySet turn = Keys(MV1W_KEY_QUATERNION, 0, MV1W_TIMES_FLOAT, MV1W_VALUES_FLOAT);
        turn.times = {0.0f, 15.0f, 30.0f, 60.0f};
        // Four quaternions with w last, one per time: identity, 45° about y, 90° about y, then
        // identity again.
        turn.values = {0, 0, 0, 1, 0, 0.38268343f, 0, 0.92387953f, 0, 0.70710677f, 0, 0.70710677f, 0, 0, 0, 1};
        centre.keySets.push_back(turn);
        idle.tracks.push_back(centre);

        Mv1WriterTrack upper;
        upper.frame = 1;
        Mv1WriterKeySet bend = Keys(MV1W_KEY_FLOAT, 1, MV1W_TIMES_PACKED, MV1W_VALUES_PACKED);
        bend.times = {0.0f, 5.0f, 12.5f, 60.0f};
        bend.values = {-0.5f, 0.25f, 0.75f, -0.5f};
        upper.keySets.push_back(bend);
        Mv1WriterKeySet sway = Keys(MV1W_KEY_VECTOR, 0, MV1W_TIMES_FLOAT, MV1W_VALUES_ANGLE_SIGNED);
        sway.times = {0.0f, 30.0f};
        sway.values = {-3.1415927f, 0.0f, 3.1415927f, 0.5f, -0.5f, 1.0f};
        upper.keySets.push_back(sway);
        idle.tracks.push_back(upper);

        Mv1WriterTrack bodyShapes;
        bodyShapes.frame = 11;
        Mv1WriterKeySet smileWeight = Keys(MV1W_KEY_FLOAT, MV1W_TARGET_SHAPE, MV1W_TIMES_FLOAT, MV1W_VALUES_FLOAT);
        // shapeIndex is the position in m.shapeFrames: 0 is the smile and 1 is the anger frame
        // pushed above.
        smileWeight.shapeIndex = 0;
        smileWeight.times = {0.0f, 20.0f, 40.0f};
        smileWeight.values = {0.0f, 1.0f, 0.0f};
        bodyShapes.keySets.push_back(smileWeight);
        Mv1WriterKeySet angerWeight = Keys(MV1W_KEY_FLOAT, MV1W_TARGET_SHAPE, MV1W_TIMES_FIXED_STEP, MV1W_VALUES_FLOAT);
        angerWeight.shapeIndex = 1;
        angerWeight.startTime = 5.0f;  // whole start: u16
        angerWeight.stepTime = 2.5f;   // fractional step: float
        // With start 5 and step 2.5, the three values fall at times 5, 7.5 and 10.
        angerWeight.values = {0.0f, 0.5f, 1.0f};
        bodyShapes.keySets.push_back(angerWeight);
        idle.tracks.push_back(bodyShapes);
        m.animSets.push_back(idle);
    }
    {
        Mv1WriterAnimSet walk;
        walk.name = "歩き";
        walk.totalTime = 40.0f;
        walk.flags = MV1W_ANIM_ADDITIVE | MV1W_ANIM_FLAG2;
        Mv1WriterTrack arm;
        arm.frame = 4;
        Mv1WriterKeySet swing = Keys(MV1W_KEY_QUATERNION7, 0, MV1W_TIMES_FIXED_STEP, MV1W_VALUES_PACKED);
        swing.startTime = 0.5f;
        swing.stepTime = 4.0f;
        swing.floatStepFields = true;
        swing.countWidth = 2;
        // Twelve values are three quaternions of four. With start 0.5 and step 4, their times are
        // 0.5, 4.5 and 8.5.
        swing.values = {0, 0, 0, 1, 0.5f, 0, 0, 0.8660254f, 0, 0, 0, 1};
        arm.keySets.push_back(swing);
        walk.tracks.push_back(arm);

        Mv1WriterTrack elbow;
        elbow.frame = 5;
        Mv1WriterKeySet fold = Keys(MV1W_KEY_FLOAT, 3, MV1W_TIMES_FLOAT, MV1W_VALUES_ANGLE_UNSIGNED);
        fold.countWidth = 4;
        fold.times = {0.0f, 10.0f, 20.0f, 40.0f};
        // The angles include 0 and 2π (6.2831855) as separate keys, along with values between
        // them.
        fold.values = {0.0f, 1.0f, 6.2831855f, 3.0f};
        elbow.keySets.push_back(fold);
        walk.tracks.push_back(elbow);

        Mv1WriterTrack hips;
        hips.frame = 8;
        Mv1WriterKeySet squash = Keys(MV1W_KEY_VECTOR, 5, MV1W_TIMES_SINGLE, MV1W_VALUES_FLOAT);
        // A single-time key set holds exactly one vector, so three values.
        squash.values = {1.0f, 0.9f, 1.1f};
        hips.keySets.push_back(squash);
        walk.tracks.push_back(hips);

        Mv1WriterTrack leg;
        leg.frame = 9;
        Mv1WriterKeySet pose = Keys(MV1W_KEY_MATRIX, 0, MV1W_TIMES_PACKED, MV1W_VALUES_FLOAT);
        pose.autoPacking = false;
        pose.timeBase = 0x80;   // base 0
        pose.timeScale = 0x12;  // 2 x 10: times 0, 20, 40
        pose.times = {0.0f, 20.0f, 40.0f};
        for (int k = 0; k < 3; ++k)
            pose.values.insert(pose.values.end(), {1, 0, 0, 0, 1, 0, 0, 0, 1, -1, -2.0f - k, 0});
        leg.keySets.push_back(pose);
        walk.tracks.push_back(leg);
        m.animSets.push_back(walk);
    }
    {
        Mv1WriterAnimSet matrices;
        matrices.name = "行列";
        matrices.totalTime = 30.0f;
        matrices.flags = MV1W_ANIM_MATRIX_EVAL;
        Mv1WriterTrack head;
        head.frame = 3;
        Mv1WriterKeySet packedPose = Keys(MV1W_KEY_MATRIX, 0, MV1W_TIMES_FIXED_STEP, MV1W_VALUES_PACKED);
        packedPose.keyCount = 3;  // a packed matrix key set stores no values
        // Three keys 15 apart cover times up to 30, the set's total time.
        packedPose.stepTime = 15.0f;
        head.keySets.push_back(packedPose);
        matrices.tracks.push_back(head);

        Mv1WriterTrack leftArm;
        leftArm.frame = 6;
        Mv1WriterKeySet still = Keys(MV1W_KEY_QUATERNION, 0, MV1W_TIMES_SINGLE, MV1W_VALUES_FLOAT);
        still.values = {0, 0, 0.38268343f, 0.92387953f};
        leftArm.keySets.push_back(still);
        matrices.tracks.push_back(leftArm);

        Mv1WriterTrack leftElbow;  // a track without key sets
        leftElbow.frame = 7;
        matrices.tracks.push_back(leftElbow);
        m.animSets.push_back(matrices);
    }

    // ---- physics ----
    m.hasPhysics = true;
    m.gravity = -98.0f;
    const char* bodyNames[3] = {"頭剛体", "胴剛体", "足剛体"};
    const int bodyFrames[3] = {3, 1, 9};
    for (int i = 0; i < 3; ++i) {
        Mv1WriterRigidBody b;
        b.name = bodyNames[i];
        b.frame = bodyFrames[i];
        b.group = i;
        // Each body's mask clears its own group bit: body 0 gets 0xFFFE, body 1 gets 0xFFFD and
        // body 2 gets 0xFFFB.
        b.mask = 0xFFFF & ~(1 << i);
        b.shape = i;
        // Sizes and mass grow with i. For example, body 2 is (2.5, 3, 3.5) with mass 3.
        b.size[0] = 0.5f + i;
        b.size[1] = 1.0f + i;
        b.size[2] = 1.5f + i;
        b.position[1] = 0.25f * i;
        b.rotation[2] = 0.1f * i;
        b.mass = 1.0f + i;
        b.linearDamping = 0.5f;
        b.angularDamping = 0.5f;
        b.restitution = 0.1f;
        b.friction = 0.3f;
        // Only the head body (index 0) gets physics type 0; the other two get type 1.
        b.physicsType = i == 0 ? 0 : 1;
        b.reserved = 7u + static_cast<uint32_t>(i);
        m.rigidBodies.push_back(b);
    }
    for (int i = 0; i < 2; ++i) {
        Mv1WriterJoint j;
        j.name = i == 0 ? "首関節" : "腰関節";
        // bodyA and bodyB index m.rigidBodies in push order, so joint 0 links the head and torso
        // bodies and joint 1 links the torso and leg bodies.
        j.bodyA = i;
        j.bodyB = i + 1;
        for (int t = 0; t < 8; ++t)
            for (int a = 0; a < 3; ++a) j.values[t][a] = static_cast<float>(t) - 0.5f * a + 0.125f * i;
        m.joints.push_back(j);
    }
    return m;
}

Mv1WriterModel Mv1MakeMinimalFixture() {
    // The model has one root frame, one default material and one triangle; it has no skin bones,
    // textures, morphs, animation or physics.
    Mv1WriterModel m;
    m.frames.push_back(MakeFrame("root", -1, 0, 0, 0));
    Mv1WriterMaterial material;
    material.name = "material";
    m.materials.push_back(material);
    Mv1BuildMesh triangle;
    const float corners[3][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    for (const auto& c : corners) {
        Mv1BuildVertex v;
        for (int a = 0; a < 3; ++a) v.position[a] = c[a];
        v.normal[2] = -1.0f;
        // Texture coordinates are (x, 1 - y), so the corner (0, 1, 0) maps to (0, 0) and the
        // origin maps to (0, 1).
        v.uv[0] = c[0];
        v.uv[1] = 1.0f - c[1];
        triangle.vertices.push_back(v);
    }
    triangle.triangles = {0, 1, 2};
    // The triangle goes to frame 0 with the only material, index 0.
    Mv1AppendMesh(&m, 0, 0, triangle);
    return m;
}
