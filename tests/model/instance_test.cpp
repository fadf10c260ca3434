// Model instances: the records an instance is made of and how they link to each other and to the
// ModelBase, the defaults, the shape work areas, the boxes, and freeing with the shared base's
// reference count.
#include <cstring>

#include "model/ModelInstance.h"
#include "model_test_fixture.h"
#include "mv1_test_image.h"

namespace {

using mv1test::Build;
using mv1test::Weight;

// Adds an unskinned triangle at `offset` to frame `frame`, as a mesh drawn with `material`.
void AddTriangle(mv1test::Model& m, int frame, int material, float offset) {
    mv1test::Frame& f = m.frames[frame];
    const uint32_t first = (uint32_t)f.positions.size();
    f.positions.push_back({{offset, 0, 0}});
    f.positions.push_back({{offset + 1, 0, 0}});
    f.positions.push_back({{offset, 2, -3}});
    for (int i = 0; i < 3; ++i) {
        f.normals.insert(f.normals.end(), {0, 0, -1});
        f.normalCount++;
    }
    mv1test::Mesh me;
    me.frame = frame;
    me.material = material;
    me.position = {first, first + 1, first + 2};
    me.normal = {first, first + 1, first + 2};
    mv1test::TriList t;
    t.map = {0, 1, 2};
    t.indices = {0, 1, 2};
    me.lists.push_back(t);
    m.meshes.push_back(me);
}

// Roots "a" and "b"; "c" and "d" under "a"; the invisible "e" under "c". Meshes on "c" (material 0)
// and "b" (material 1); "a", "d" and "e" have none.
mv1test::Model Tree() {
    mv1test::Model m;
    const char* names[] = {"a", "b", "c", "d", "e"};
    const int parents[] = {-1, -1, 0, 0, 2};
    for (int i = 0; i < 5; ++i) {
        mv1test::Frame f;
        f.name = names[i];
        f.parent = parents[i];
        m.frames.push_back(f);
    }
    m.frames[4].flags = 0;
    m.materials.resize(2);
    m.materials[1].name = "second";
    AddTriangle(m, 2, 0, 5.0f);
    AddTriangle(m, 1, 1, -7.0f);
    return m;
}

class ModelInstanceTest : public ModelSystemTest {
protected:
    // Reads `m` into a ModelBase and makes one instance of it.
    HandleValue MakeInstance(const mv1test::Model& m, HandleValue* outBase = nullptr) {
        HandleValue base = Read(Build(m).File());
        EXPECT_GE(base, 0) << (log.empty() ? std::string("no log line") : log.back());
        if (outBase) *outBase = base;
        return MakeInstanceOf(base);
    }
    static HandleValue MakeInstanceOf(HandleValue base) {
        HandleValue h = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
        EXPECT_EQ(0, MV1MakeModel(h, base, 0));
        return h;
    }
    static int LiveModels() {
        const KitHandleTable* t = kit_handle_table(KIT_HANDLE_TYPE_MODEL);
        return t && t->isSetUp ? t->liveCount : 0;
    }
    static bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }
};

TEST_F(ModelInstanceTest, FramesLinkToTheirBasesAndFillTheFrameTableInOrder) {
    HandleValue h = MakeInstance(Tree());
    Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    ModelBase* base = model->base;
    MV1Frame* f = model->frames;

    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(&base->frames[i], f[i].base);
        EXPECT_EQ(h, f[i].modelHandle);
        EXPECT_EQ(model, f[i].model);
        EXPECT_EQ(&model->matrixChangeWords[base->frames[i].matrixChange.firstWord], f[i].matrixChange.word);
        EXPECT_EQ(&base->frames[i].drawChange, f[i].drawChange.bits);
    }
    // Sibling indices count per parent (and among the roots) in frame order.
    const int siblingIndex[] = {0, 1, 0, 1, 0};
    const int childCount[] = {2, 0, 1, 0, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(siblingIndex[i], f[i].siblingIndex) << i;
        EXPECT_EQ(childCount[i], f[i].childCount) << i;
    }
    EXPECT_EQ(nullptr, f[0].parent);
    EXPECT_EQ(&f[0], f[3].parent);
    EXPECT_EQ(&f[2], f[0].firstChild);
    EXPECT_EQ(&f[3], f[2].nextSibling);
    EXPECT_EQ(&f[2], f[3].prevSibling);
    EXPECT_EQ(&f[1], f[0].nextSibling);

    // The table: roots first, then the runs of "a" and "c"; frames without children have no run.
    ASSERT_EQ(2, model->topFrameCount);
    MV1Frame* const table[] = {&f[0], &f[1], &f[2], &f[3], &f[4]};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(table[i], model->topFrames[i]) << i;
    EXPECT_EQ(model->topFrames + 2, f[0].children);
    EXPECT_EQ(model->topFrames + 4, f[2].children);
    EXPECT_EQ(nullptr, f[1].children);

    // Visibility from bit 0 of the base frame's flags; full colour scales.
    EXPECT_EQ(1, f[0].ownDraw.visible);
    EXPECT_EQ(0, f[4].ownDraw.visible);
    EXPECT_EQ(1.0f, f[4].ownDraw.emissiveScale[3]);
    EXPECT_EQ(1.0f, f[4].ownDraw.opacity);
    EXPECT_EQ(1, f[4].shapesChanged);
    EXPECT_EQ(1.0f, f[4].texCoordTransform.m[3][3]);
    EXPECT_EQ(0.0f, f[4].texCoordTransform.m[3][0]);
}

TEST_F(ModelInstanceTest, MeshesListsAndMaterialsArePointersIntoTheirOwnInstanceArrays) {
    mv1test::Model m = Tree();
    m.materials[1].blendMode = 1;
    m.materials[1].diffuseLayers = {{0, 3}};
    m.materials[1].toon = true;
    m.materials[1].toonRecord.outlineWidth = 0.25f;
    m.textures.resize(1);
    m.textures[0].addressU = 3;
    m.meshes[1].visible = 0;
    HandleValue h = MakeInstance(m);
    Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    ModelBase* base = model->base;

    for (int i = 0; i < 2; ++i) {
        MV1Mesh* mesh = &model->meshes[i];
        EXPECT_EQ(&base->meshes[i], mesh->base);
        EXPECT_EQ(&model->frames[base->meshes[i].frame - base->frames], mesh->frame);
        EXPECT_EQ(&model->materials[base->meshes[i].material - base->materials], mesh->material);
        EXPECT_EQ(&model->triLists[i], mesh->firstTriList);
        EXPECT_EQ(mesh, model->triLists[i].mesh);
        EXPECT_EQ(&base->triLists[i], model->triLists[i].base);
        EXPECT_EQ(model->triLists[i].backEndWords, model->triLists[i].backEnd);
        EXPECT_EQ(nullptr, model->triLists[i].shapeVertices);
        EXPECT_EQ(nullptr, mesh->shapeVertexWork);
        EXPECT_EQ(-1, mesh->blendModeOverride);
        EXPECT_EQ(-1, mesh->blendParamOverride);
        EXPECT_EQ(&model->drawChangeWords[base->meshes[i].drawChange.firstWord], mesh->drawChange.word);
    }
    EXPECT_EQ(1, model->meshes[0].ownDraw.visible);
    EXPECT_EQ(0, model->meshes[1].ownDraw.visible);
    EXPECT_EQ(&model->meshes[0], model->frames[2].firstMesh);
    EXPECT_EQ(nullptr, model->frames[0].firstMesh);

    const MV1Material* mat = &model->materials[1];
    EXPECT_EQ(&base->materials[1], mat->base);
    EXPECT_EQ(1, mat->blendMode);
    EXPECT_EQ(0.25f, mat->outlineWidth);
    ASSERT_EQ(1, mat->diffuseLayerCount);
    EXPECT_EQ(0, mat->diffuseLayers[0].texture);
    EXPECT_EQ(0, mat->diffuseLayers[1].texture) << "slots past the count stay zero";

    const MV1Texture* t = &model->textures[0];
    EXPECT_EQ(&base->textures[0], t->base);
    EXPECT_EQ(base->textures[0].wideColorFileName, t->wideColorFileName);
    EXPECT_EQ(-1, t->ownGraph);
    EXPECT_EQ(0, t->ownImages);
    EXPECT_EQ(3, t->addressU);
    EXPECT_EQ(base->textures[0].filterMode, t->filterMode);
}

TEST_F(ModelInstanceTest, NewInstanceStartsWithTheDefaults) {
    HandleValue h = MakeInstance(Tree());
    Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    EXPECT_EQ(1.0f, model->scale.x);
    EXPECT_EQ(1.0f, model->scale.z);
    EXPECT_EQ(0.0, model->position.y);
    EXPECT_EQ(1, model->draw.visible);
    EXPECT_EQ(0, model->draw.colorScaleOn);
    EXPECT_EQ(1.0f, model->draw.diffuseScale[0]);
    EXPECT_EQ(1.0f, model->draw.opacity);
    EXPECT_EQ(1, model->animsEvaluated);
    EXPECT_EQ(1, model->shapesChanged);
    EXPECT_EQ(1, model->depthTest);
    EXPECT_EQ(1, model->depthWrite);
    EXPECT_EQ(4, model->depthFunction);
    EXPECT_EQ(2, model->maxAnisotropy[2]);
    EXPECT_EQ(0, model->outlineOff);
    EXPECT_EQ(0, model->texturesSeparate);
    EXPECT_EQ(0, model->animSlotCapacity);
    EXPECT_EQ(nullptr, model->animSlots);
    EXPECT_EQ(nullptr, model->physicsWorld) << "no rigid bodies, no physics world";
    // Change words: (5 frames + 2 meshes) / 32 + 1 draw words, 5 / 32 + 1 matrix words; every draw
    // bit stays set until the first draw refreshes the draw state.
    EXPECT_EQ(4, model->drawChangeBytes);
    EXPECT_EQ(4, model->matrixChangeBytes);
    EXPECT_EQ(0xffffffffu, model->drawChangeWords[0]);
    // Making ends with the matrix update: the matrices start valid and no matrix bit is stale.
    EXPECT_EQ(1, model->matricesValid);
    EXPECT_EQ(0u, model->matrixChangeWords[0]);
    EXPECT_EQ(model->base->gravity, model->gravity);
    EXPECT_EQ(model->base->lastInstance, model);
    EXPECT_EQ(1, model->base->refCount);
}

TEST_F(ModelInstanceTest, SkinnedFramesPointAtTheirBonesMatricesWhichAreAligned) {
    mv1test::Model m = Tree();
    m.skinBones.resize(3);
    m.frames[2].boneRefs = {2, 0};
    m.frames[3].boneRefs = {1};
    HandleValue h = MakeInstance(m);
    Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    EXPECT_TRUE(Aligned16(model->skinBoneMatrices));
    EXPECT_EQ(nullptr, model->frames[0].skinBoneMatrices);
    ASSERT_NE(nullptr, model->frames[2].skinBoneMatrices);
    EXPECT_EQ(&model->skinBoneMatrices[2], model->frames[2].skinBoneMatrices[0]);
    EXPECT_EQ(&model->skinBoneMatrices[0], model->frames[2].skinBoneMatrices[1]);
    EXPECT_EQ(&model->skinBoneMatrices[1], model->frames[3].skinBoneMatrices[0]);
    EXPECT_EQ(model->skinBoneMatrixPtrs + 2, model->frames[3].skinBoneMatrices);
}

// A skinned triangle list of `type` on a mesh with a shape, next to an unskinned mesh with none.
mv1test::Model ShapedModel(uint16_t type) {
    mv1test::Model m = mv1test::Triangle();
    mv1test::Frame& f = m.frames[0];
    f.maxWeights = 3;
    f.weights = {{{2, 128}, {0, 127}}, {{1, 255}}, {{0, 50}, {1, 50}, {2, 155}}};
    f.boneRefs = {0, 1, 2};
    m.skinBones.resize(3);
    mv1test::TriList& t = m.meshes[0].lists[0];
    t.type = type;
    if (type == 1 || type == 2) t.bones = {2, 0, 1};
    if (type == 3) t.maxBones = 4;
    m.meshes[0].hasShapes = 1;
    AddTriangle(m, 0, 0, 3.0f);
    mv1test::ShapeFrame sf;
    sf.name = "smile";
    mv1test::Shape sh;
    sh.vertices = {{1, {0.5f, 0, 0}, {0, 0, 1}}};
    sf.shapes.push_back(sh);
    m.shapeFrames.push_back(sf);
    return m;
}

TEST_F(ModelInstanceTest, ShapeWorkHoldsEachListsVerticesInItsOwnLayout) {
    for (uint16_t type : {0, 1, 2, 3}) {
        SCOPED_TRACE(type);
        HandleValue h = MakeInstance(ShapedModel(type));
        Model* model = MV1GetModelRecord(h);
        ASSERT_NE(nullptr, model);
        ModelBase* base = model->base;
        MV1TriList* list = &model->triLists[0];
        ASSERT_NE(nullptr, list->shapeVertices);
        EXPECT_EQ(model->shapeVertexWork[type], list->shapeVertices);
        EXPECT_TRUE(Aligned16(list->shapeVertices));
        // The instance's copy is built from the frame's records by the rules the base list's
        // vertices were built by, so the two agree byte for byte.
        const MV1TriListBase* lb = &base->triLists[0];
        EXPECT_EQ(0, std::memcmp(lb->vertices, list->shapeVertices, (size_t)lb->vertexCount * lb->vertexSize));
        EXPECT_EQ(model->shapeMeshVertexWork, model->meshes[0].shapeVertexWork);
        EXPECT_EQ(nullptr, model->meshes[1].shapeVertexWork) << "the mesh without shapes takes no work";
        EXPECT_EQ(nullptr, model->triLists[1].shapeVertices);

        ASSERT_EQ(1, base->shapeFrameCount);
        EXPECT_EQ(&model->shapes[0], model->frames[0].firstShape);
        EXPECT_EQ(&model->frames[0], model->shapes[0].frame);
        EXPECT_EQ(&base->shapeFrames[0], model->shapes[0].base);
        EXPECT_EQ(0.0f, model->shapes[0].weight);
        kit_delete_handle(h);
    }
}

TEST_F(ModelInstanceTest, RigidBodiesAndJointsTakeTheirBasesAndFrames) {
    mv1test::Model m = Tree();
    m.physics = true;
    m.gravity = -3.0f;
    m.bodies.resize(2);
    m.bodies[1].frame = 3;
    m.joints.push_back({"j", 0, 1});
    HandleValue h = MakeInstance(m);
    Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    EXPECT_EQ(-3.0f, model->gravity);
    EXPECT_EQ(&model->base->rigidBodies[1], model->rigidBodies[1].base);
    EXPECT_EQ(&model->frames[0], model->rigidBodies[0].frame);
    EXPECT_EQ(&model->frames[3], model->rigidBodies[1].frame);
    EXPECT_EQ(&model->base->joints[0], model->joints[0].base);
    EXPECT_TRUE(Aligned16(&model->rigidBodies[0].link.localTransform));
}

TEST_F(ModelInstanceTest, BoxesAreMeasuredOnceInFrameAndWorldSpace) {
    HandleValue baseHandle;
    HandleValue h = MakeInstance(Tree(), &baseHandle);
    Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    ModelBase* base = model->base;
    EXPECT_EQ(1, base->boundsComputed);

    // Measure again with a pose of our own: the frames' world matrices move "c" by (0, 10, 0) and
    // "b" by (0, 0, 100). With the matrices marked valid, the matrix update leaves them alone.
    model->matricesValid = 1;
    for (int i = 0; i < 5; ++i) {
        std::memset(&model->frames[i].worldMatrix, 0, sizeof(MV1MatrixSlot));
        for (int r = 0; r < 3; ++r) model->frames[i].worldMatrix.f.m[r][r] = 1.0f;
    }
    model->frames[2].worldMatrix.f.m[1][3] = 10.0f;
    model->frames[1].worldMatrix.f.m[2][3] = 100.0f;
    base->boundsComputed = 0;
    KitVector max, min;
    ASSERT_EQ(0, MV1ComputeModelBounds(h, &max, &min, 0));

    // Frames without meshes get all-zero boxes; mesh and frame boxes stay in the frame's space.
    EXPECT_EQ(0.0f, base->frames[0].boxMax.x);
    EXPECT_EQ(0.0f, base->frames[0].boxMin.x);
    EXPECT_EQ(0.0f, base->frames[4].boxMin.y);
    EXPECT_EQ(6.0f, base->frames[2].boxMax.x);
    EXPECT_EQ(5.0f, base->frames[2].boxMin.x);
    EXPECT_EQ(2.0f, base->frames[2].boxMax.y);
    EXPECT_EQ(-3.0f, base->meshes[0].boxMin.z);
    EXPECT_EQ(-7.0f, base->meshes[1].boxMin.x);
    EXPECT_EQ(-3.0f, base->frames[1].boxMin.z);
    // The model box is in world space.
    EXPECT_EQ(6.0f, max.x);
    EXPECT_EQ(-7.0f, min.x);
    EXPECT_EQ(12.0f, max.y);
    EXPECT_EQ(0.0f, min.y);
    EXPECT_EQ(100.0f, max.z);
    EXPECT_EQ(-3.0f, min.z);

    // A second instance of the base does not measure again.
    base->boxMax.x = 1234.0f;
    HandleValue second = MakeInstanceOf(baseHandle);
    EXPECT_EQ(1234.0f, base->boxMax.x);
    ASSERT_EQ(0, MV1ComputeModelBounds(second, &max, nullptr, 0));
    EXPECT_EQ(1234.0f, max.x);
    EXPECT_EQ(-1, MV1ComputeModelBounds(-1, &max, &min, 0));
}

TEST_F(ModelInstanceTest, SkinnedVerticesArePlacedByTheirBlendedBones) {
    struct Case {
        uint16_t type;
        float highestY;  // of the box: 50 when vertex 0 blends its two bones
    };
    // Vertex 0 (local origin) carries weight 1.0 on bone slot 0, which moves by (10, 0, 0), and 0.5
    // on slot 1, which moves by (0, 100, 0); the other two vertices only the 1.0 on slot 0. Blends
    // are not normalised: 1.0 x (10, 0, 0) + 0.5 x (0, 100, 0) puts the origin at (10, 50, 0).
    const Case cases[] = {
        {1, 50.0f},
        {2, 50.0f},
        {3, 1.0f},  // a first weight of exactly 1.0 places a free-bone vertex by that bone alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        mv1test::Model m = mv1test::Triangle();
        m.frames[0].maxWeights = 2;
        m.frames[0].weights = {{{0, 255}}, {{0, 255}}, {{0, 255}}};
        m.frames[0].boneRefs = {0, 1};
        m.skinBones.resize(2);
        m.meshes[0].lists[0].type = c.type;
        if (c.type != 3) m.meshes[0].lists[0].bones = {0, 1};
        else m.meshes[0].lists[0].maxBones = 2;
        HandleValue h = MakeInstance(m);
        Model* model = MV1GetModelRecord(h);
        ASSERT_NE(nullptr, model);
        ModelBase* base = model->base;

        // Pair 1 of vertex 0 gets bone slot 1 with weight 0.5 (written into the list).
        unsigned char* v = static_cast<unsigned char*>(base->triLists[0].vertices);
        const float half = 0.5f;
        if (c.type == 3) {
            MV1PositionWeight pair = {1, half};
            std::memcpy(v + 32 + 8, &pair, sizeof pair);
        } else {
            std::memcpy(v + 4, &half, 4);
            v[45] = 1;
        }
        model->matricesValid = 1;
        std::memset(model->skinBoneMatrices, 0, 2 * sizeof(MV1MatrixSlot));
        for (int b = 0; b < 2; ++b)
            for (int r = 0; r < 3; ++r) model->skinBoneMatrices[b].f.m[r][r] = 1.0f;
        model->skinBoneMatrices[0].f.m[0][3] = 10.0f;
        model->skinBoneMatrices[1].f.m[1][3] = 100.0f;
        base->boundsComputed = 0;
        KitVector max, min;
        ASSERT_EQ(0, MV1ComputeModelBounds(h, &max, &min, 0));
        EXPECT_FLOAT_EQ(c.highestY, max.y);
        EXPECT_FLOAT_EQ(10.0f, min.x);
        EXPECT_FLOAT_EQ(11.0f, max.x);
        EXPECT_FLOAT_EQ(0.0f, min.y);
        kit_delete_handle(h);
    }
}

// A position without weights reaches a free-bone-count list as the pair (bone -1, weight 0); the
// box measures that vertex where its frame's world matrix puts it, as picking does, not at the
// origin.
TEST_F(ModelInstanceTest, AFreeBoneVertexWithoutWeightsIsMeasuredWhereItsFrameIs) {
    mv1test::Model m = mv1test::Triangle();
    m.frames[0].maxWeights = 2;
    m.frames[0].weights = {{}, {{0, 255}}, {{0, 255}}};
    m.frames[0].boneRefs = {0};
    m.skinBones.resize(1);
    m.meshes[0].lists[0].type = 3;
    m.meshes[0].lists[0].maxBones = 2;
    HandleValue h = MakeInstance(m);
    Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    ModelBase* base = model->base;
    MV1PositionWeight first;
    std::memcpy(&first, static_cast<const unsigned char*>(base->triLists[0].vertices) + 32, sizeof first);
    ASSERT_EQ(-1, first.boneSlot);
    ASSERT_EQ(0.0f, first.weight);

    // The bone moves by (10, 0, 0), the frame by (0, 0, 100).
    model->matricesValid = 1;
    std::memset(&model->skinBoneMatrices[0], 0, sizeof(MV1MatrixSlot));
    std::memset(&model->frames[0].worldMatrix, 0, sizeof(MV1MatrixSlot));
    for (int r = 0; r < 3; ++r) model->skinBoneMatrices[0].f.m[r][r] = model->frames[0].worldMatrix.f.m[r][r] = 1.0f;
    model->skinBoneMatrices[0].f.m[0][3] = 10.0f;
    model->frames[0].worldMatrix.f.m[2][3] = 100.0f;
    base->boundsComputed = 0;
    KitVector max, min;
    ASSERT_EQ(0, MV1ComputeModelBounds(h, &max, &min, 0));
    EXPECT_FLOAT_EQ(100.0f, max.z) << "vertex 0 at (0, 0, 100)";
    EXPECT_FLOAT_EQ(0.0f, min.z);
    EXPECT_FLOAT_EQ(0.0f, min.x);
    EXPECT_FLOAT_EQ(11.0f, max.x);
}

TEST_F(ModelInstanceTest, InstancesShareTheirBaseUntilTheLastGoes) {
    HandleValue baseHandle;
    HandleValue first = MakeInstance(Tree(), &baseHandle);
    HandleValue second = MakeInstanceOf(baseHandle);
    ModelBase* base = MV1GetModelBaseRecord(baseHandle);
    ASSERT_NE(nullptr, base);
    Model* a = MV1GetModelRecord(first);
    Model* b = MV1GetModelRecord(second);
    ASSERT_EQ(2, base->refCount);
    EXPECT_EQ(2, base->instanceCount);
    EXPECT_EQ(a, base->firstInstance);
    EXPECT_EQ(b, base->lastInstance);
    EXPECT_EQ(b, a->nextInstance);
    EXPECT_EQ(a, b->prevInstance);
    EXPECT_EQ(baseHandle, MV1GetModelBaseHandle(first));
    EXPECT_EQ(-1, MV1GetModelBaseHandle(baseHandle)) << "a ModelBase handle is no instance";

    // Deleting the base directly while instances use it takes none of their references, however
    // often it is asked: the base stays until the last instance goes.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(0, kit_delete_handle(baseHandle));
        ASSERT_EQ(base, MV1GetModelBaseRecord(baseHandle));
        EXPECT_EQ(2, base->refCount);
    }

    ASSERT_EQ(0, kit_delete_handle(first));
    ASSERT_EQ(base, MV1GetModelBaseRecord(baseHandle)) << "one reference is left";
    EXPECT_EQ(1, base->refCount);
    EXPECT_EQ(1, base->instanceCount);
    EXPECT_EQ(b, base->firstInstance);
    EXPECT_EQ(b, base->lastInstance);
    EXPECT_EQ(nullptr, b->prevInstance);
    EXPECT_EQ(0, kit_delete_handle(baseHandle));
    ASSERT_EQ(base, MV1GetModelBaseRecord(baseHandle)) << "the last instance still holds it";

    EXPECT_EQ(0, kit_delete_handle(second));
    EXPECT_EQ(nullptr, MV1GetModelBaseRecord(baseHandle));
    EXPECT_EQ(0, LiveBases());
}

TEST_F(ModelInstanceTest, FailedMakingLinksNothingAndIsFreedWithoutTheBase) {
    HandleValue baseHandle = Read(Build(Tree()).File());
    ASSERT_GE(baseHandle, 0);
    ModelBase* base = MV1GetModelBaseRecord(baseHandle);
    HandleValue h = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);

    kit_memory_fail_next(1);
    EXPECT_EQ(-1, MV1MakeModel(h, baseHandle, 0)) << "no block";
    kit_memory_fail_next(0);
    EXPECT_EQ(-1, MV1MakeModel(h, -1, 0)) << "bad ModelBase handle";
    EXPECT_EQ(-1, MV1MakeModel(-1, baseHandle, 0)) << "bad Model handle";
    Model* model = MV1GetModelRecord(h);
    EXPECT_EQ(nullptr, model->base);
    EXPECT_EQ(nullptr, model->block);
    EXPECT_EQ(0, base->refCount);
    EXPECT_EQ(0, base->instanceCount);
    EXPECT_EQ(nullptr, base->firstInstance);

    EXPECT_EQ(0, kit_delete_handle(h));
    EXPECT_EQ(base, MV1GetModelBaseRecord(baseHandle)) << "the base was not touched";
    EXPECT_EQ(0, kit_delete_handle(baseHandle));
}

TEST_F(ModelInstanceTest, AQueuedLoadMayMakeItsOwnStillLoadingHandle) {
    HandleValue baseHandle = Read(Build(Tree()).File());
    HandleValue loading = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 1, -1);
    ASSERT_GE(loading, 0);
    EXPECT_EQ(-1, MV1MakeModel(loading, baseHandle, 0));
    EXPECT_EQ(0, MV1MakeModel(loading, baseHandle, 1));
    EXPECT_EQ(nullptr, MV1GetModelRecord(loading)) << "still refused until its load ends";
    kit_end_handle_async(loading);
    ASSERT_NE(nullptr, MV1GetModelRecord(loading));

    // A ModelBase that is itself still loading is refused.
    HandleValue loadingBase = Read(Build(Tree()).File(), 1);
    ASSERT_GE(loadingBase, 0);
    kit_begin_handle_async(loadingBase, -1);
    HandleValue other = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
    EXPECT_EQ(-1, MV1MakeModel(other, loadingBase, 0));
    kit_end_handle_async(loadingBase);
    EXPECT_EQ(0, MV1MakeModel(other, loadingBase, 0));
}

}  // namespace
