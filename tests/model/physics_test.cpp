// The physics world of a model instance, read back through Bullet's own accessors: one world per
// instance of a model with rigid bodies, bodies and constraints as their records say, and nothing
// left behind when the instance goes (the fixture counts kit blocks; LeakSanitizer the rest).
#include <btBulletDynamicsCommon.h>

#include <cmath>

#include "model/ModelInstance.h"
#include "model/ModelPhysics.h"
#include "tests/model/model_test_fixture.h"
#include "tests/model/mv1_test_image.h"

// The physics library's constructors are not written for an allocation that throws: one that fails
// inside them loses what they had allocated before it, which is not the model system's to free.
// Only those frames are left out of the leak report. A constructor that completed leaves nothing
// there: what it made is freed by the object's destructor, and an object the model system fails to
// delete is reported from its own allocation. Every other block the library obtains is reported
// when it leaks, the broadphase entries of a world's bodies among them. Telling them apart needs
// the whole allocation stack, which costs these tests little.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
    return "leak:btDefaultCollisionConfiguration::btDefaultCollisionConfiguration\n"
           "leak:btAxisSweep3::btAxisSweep3\n"
           "leak:btDiscreteDynamicsWorld::btDiscreteDynamicsWorld\n";
}

namespace {

const float kPi = 3.14159265f;

// Root "root" at (1, 2, 3), "child" under it moved by (0, 10, 0), each with one body.
mv1test::Model PhysicsModel() {
    mv1test::Model m;
    mv1test::Frame root;
    root.name = "root";
    root.translation[0] = 1;
    root.translation[1] = 2;
    root.translation[2] = 3;
    mv1test::Frame child;
    child.name = "child";
    child.parent = 0;
    child.translation[1] = 10;
    m.frames = {root, child};
    m.physics = true;
    m.gravity = -4.5f;
    return m;
}

mv1test::RigidBody Body(int frame, int shape, int physicsType, int group, int mask, float mass) {
    mv1test::RigidBody b;
    b.frame = frame;
    b.shapeType = shape;
    b.physicsType = physicsType;
    b.group = group;
    b.mask = mask;
    b.mass = mass;
    return b;
}

class ModelPhysicsTest : public ModelSystemTest {
protected:
    HandleValue Make(const mv1test::Model& m) {
        HandleValue base = Read(mv1test::Build(m).File());
        EXPECT_GE(base, 0) << (log.empty() ? std::string("no log line") : log.back());
        HandleValue h = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
        EXPECT_EQ(0, MV1MakeModel(h, base, 0));
        return h;
    }
    static btRigidBody* BodyOf(Model* model, int i) {
        return static_cast<btRigidBody*>(model->rigidBodies[i].link.rigidBody);
    }
};

void ExpectVector(const btVector3& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(x, v.x(), 1e-4f) << what;
    EXPECT_NEAR(y, v.y(), 1e-4f) << what;
    EXPECT_NEAR(z, v.z(), 1e-4f) << what;
}

TEST_F(ModelPhysicsTest, BodiesTakeTheirRecordsShapeMassFlagsFiltersAndPlace) {
    mv1test::Model m = PhysicsModel();
    // sphere, kinematic, group 3, a mask beyond 16 bits
    m.bodies.push_back(Body(0, 0, 0, 3, 0x1FFFF, 5.0f));
    // box, dynamic, group 20 (no bit of its own), turned a quarter about Y and moved along X
    mv1test::RigidBody box = Body(1, 1, 1, 20, 0x00F0, 2.0f);
    const float boxValues[9] = {0.5f, 1.0f, 1.5f, 0.5f, 0, 0, 0, kPi / 2, 0};
    std::copy(boxValues, boxValues + 9, box.values);
    m.bodies.push_back(box);
    // capsule, dynamic, group 15 (the top bit)
    mv1test::RigidBody capsule = Body(1, 2, 1, 15, 0xFFFF, 3.0f);
    const float capsuleValues[9] = {0.25f, 2.0f, 0, 0, 0, 0, 0, 0, 0};
    std::copy(capsuleValues, capsuleValues + 9, capsule.values);
    m.bodies.push_back(capsule);

    HandleValue h = Make(m);
    Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    ASSERT_NE(nullptr, model->physicsWorld);
    btDiscreteDynamicsWorld* world = model->physicsWorld->dynamicsWorld;
    ASSERT_NE(nullptr, world);
    ExpectVector(world->getGravity(), 0, -4.5f, 0, "gravity");
    EXPECT_EQ(3, world->getNumCollisionObjects());

    struct Row {
        int shapeType;
        float inverseMass;
        bool kinematic;
        int groupBit, mask;
    } rows[] = {
        {SPHERE_SHAPE_PROXYTYPE, 0.0f, true, 8, 0xFFFF},
        {BOX_SHAPE_PROXYTYPE, 0.5f, false, 0, 0x00F0},
        {CAPSULE_SHAPE_PROXYTYPE, 1.0f / 3, false, 0x8000, 0xFFFF},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        btRigidBody* body = BodyOf(model, i);
        ASSERT_NE(nullptr, body);
        EXPECT_EQ(0, model->rigidBodies[i].link.state);
        EXPECT_EQ(body->getCollisionShape(), model->rigidBodies[i].link.collisionShape);
        EXPECT_EQ(body->getMotionState(), model->rigidBodies[i].link.motionState);
        EXPECT_EQ(rows[i].shapeType, body->getCollisionShape()->getShapeType());
        EXPECT_FLOAT_EQ(rows[i].inverseMass, body->getInvMass());
        EXPECT_EQ(rows[i].kinematic, body->isKinematicObject());
        if (rows[i].kinematic) {
            EXPECT_EQ(DISABLE_DEACTIVATION, body->getActivationState());
            ExpectVector(body->getLocalInertia(), 0, 0, 0, "kinematic inertia");
        } else {
            EXPECT_GT(body->getLocalInertia().x(), 0.0f);
        }
        EXPECT_EQ(0.0f, body->getLinearSleepingThreshold());
        EXPECT_EQ(0.0f, body->getAngularSleepingThreshold());
        EXPECT_FLOAT_EQ(0.1f, body->getLinearDamping());
        EXPECT_FLOAT_EQ(0.2f, body->getAngularDamping());
        EXPECT_FLOAT_EQ(0.3f, body->getRestitution());
        EXPECT_FLOAT_EQ(0.4f, body->getFriction());
        EXPECT_EQ(rows[i].groupBit, body->getBroadphaseHandle()->m_collisionFilterGroup);
        EXPECT_EQ(rows[i].mask, body->getBroadphaseHandle()->m_collisionFilterMask);
    }

    // Sizes.
    const btSphereShape* sphere = static_cast<const btSphereShape*>(BodyOf(model, 0)->getCollisionShape());
    EXPECT_FLOAT_EQ(0.25f, sphere->getRadius());
    const btBoxShape* boxShape = static_cast<const btBoxShape*>(BodyOf(model, 1)->getCollisionShape());
    ExpectVector(boxShape->getHalfExtentsWithMargin(), 0.5f, 1.0f, 1.5f, "box half extents");
    const btCapsuleShape* cap = static_cast<const btCapsuleShape*>(BodyOf(model, 2)->getCollisionShape());
    EXPECT_FLOAT_EQ(0.25f, cap->getRadius());
    EXPECT_FLOAT_EQ(1.0f, cap->getHalfHeight());

    // Placement: the frame's world transform, then the body's own. The sphere sits at its frame
    // (1, 2, 3) moved by its record (1.0, 1.25, 1.5); the box at the child (1, 12, 3) moved by 0.5
    // along X, turned so that its X axis points along -Z.
    ExpectVector(BodyOf(model, 0)->getWorldTransform().getOrigin(), 2.0f, 3.25f, 4.5f, "sphere origin");
    const btTransform& boxPlace = BodyOf(model, 1)->getWorldTransform();
    ExpectVector(boxPlace.getOrigin(), 1.5f, 12.0f, 3.0f, "box origin");
    ExpectVector(boxPlace.getBasis() * btVector3(1, 0, 0), 0, 0, -1, "box X axis");
    btTransform fromMotionState;
    BodyOf(model, 1)->getMotionState()->getWorldTransform(fromMotionState);
    ExpectVector(fromMotionState.getOrigin(), 1.5f, 12.0f, 3.0f, "motion state origin");
    kit_delete_handle(h);
}

TEST_F(ModelPhysicsTest, JointsTakeTheirLimitsAndSpringsAndRestAtTheirPose) {
    mv1test::Model m = PhysicsModel();
    m.bodies.push_back(Body(0, 0, 0, 0, 0xFFFF, 1.0f));
    m.bodies.push_back(Body(1, 1, 1, 1, 0xFFFF, 1.0f));
    mv1test::Joint j;
    j.bodyA = 0;
    j.bodyB = 1;
    const float values[24] = {1, 2, 3,            // position
                              0, 0, 0,            // rotation
                              -1, -2, -3,         // linear lower
                              1, 2, 3,            // linear upper
                              -0.1f, -0.2f, -0.3f,  // angular lower
                              0.1f, 0.2f, 0.3f,   // angular upper
                              0, 50, 0,           // linear stiffness: a spring on Y only
                              0, 7, 0};           // angular stiffness: springs on every axis
    std::copy(values, values + 24, j.values);
    m.joints.push_back(j);

    HandleValue h = Make(m);
    Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    btDiscreteDynamicsWorld* world = model->physicsWorld->dynamicsWorld;
    ASSERT_EQ(1, world->getNumConstraints());
    auto* c = static_cast<btGeneric6DofSpringConstraint*>(world->getConstraint(0));
    EXPECT_EQ(c, model->joints[0].link.constraint);
    EXPECT_EQ(BodyOf(model, 0), &c->getRigidBodyA());
    EXPECT_EQ(BodyOf(model, 1), &c->getRigidBodyB());
    btVector3 v;
    c->getLinearLowerLimit(v);
    ExpectVector(v, -1, -2, -3, "linear lower");
    c->getLinearUpperLimit(v);
    ExpectVector(v, 1, 2, 3, "linear upper");
    c->getAngularLowerLimit(v);
    ExpectVector(v, -0.1f, -0.2f, -0.3f, "angular lower");
    c->getAngularUpperLimit(v);
    ExpectVector(v, 0.1f, 0.2f, 0.3f, "angular upper");
    const bool springOn[6] = {false, true, false, true, true, true};
    const float stiffness[6] = {0, 50, 0, 0, 7, 0};
    for (int axis = 0; axis < 6; ++axis) {
        EXPECT_EQ(springOn[axis], c->isSpringEnabled(axis)) << axis;
        if (springOn[axis]) { EXPECT_FLOAT_EQ(stiffness[axis], c->getStiffness(axis)) << axis; }
    }
    // Both frames put the joint at its model-space position (1, 2, 3).
    c->calculateTransforms();
    ExpectVector(c->getCalculatedTransformA().getOrigin(), 1, 2, 3, "joint in A");
    ExpectVector(c->getCalculatedTransformB().getOrigin(), 1, 2, 3, "joint in B");
    kit_delete_handle(h);
}

// Column-vector rotation about one axis (0 X, 1 Y, 2 Z), as a Bullet basis.
btMatrix3x3 AboutAxis(int axis, double angle) {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int p = (axis + 1) % 3, q = (axis + 2) % 3;
    m[p][p] = std::cos(angle);
    m[p][q] = -std::sin(angle);
    m[q][p] = std::sin(angle);
    m[q][q] = std::cos(angle);
    return btMatrix3x3((btScalar)m[0][0], (btScalar)m[0][1], (btScalar)m[0][2], (btScalar)m[1][0], (btScalar)m[1][1],
                       (btScalar)m[1][2], (btScalar)m[2][0], (btScalar)m[2][1], (btScalar)m[2][2]);
}

// Angles (x, y, z) turn about X first, then Y, then Z.
btMatrix3x3 AnglesXYZ(float x, float y, float z) {
    return AboutAxis(2, z) * AboutAxis(1, y) * AboutAxis(0, x);
}

void ExpectBasis(const btMatrix3x3& expected, const btMatrix3x3& actual, const char* what) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(expected[r][c], actual[r][c], 1e-4f) << what << " " << r << "," << c;
}

// A body under a frame turned about Z, its own angles all different: the body sits at the frame's
// transform times its own, angles about X, then Y, then Z; a joint's angles likewise.
TEST_F(ModelPhysicsTest, BodiesAndJointsTurnByTheirAnglesUnderTheirFramesTurn) {
    mv1test::Model m = PhysicsModel();
    m.frames[0].rotation[2] = kPi / 2;
    mv1test::RigidBody turned = Body(0, 1, 0, 0, 0xFFFF, 1.0f);
    const float values[9] = {0.5f, 1.0f, 1.5f, 1.0f, 1.25f, 1.5f, 0.3f, 0.5f, 0.7f};  // size, position, angles
    std::copy(values, values + 9, turned.values);
    m.bodies = {turned, Body(1, 0, 0, 0, 0xFFFF, 1.0f)};
    mv1test::Joint j;
    j.bodyA = 0;
    j.bodyB = 1;
    const float jointValues[6] = {4, 5, 6, 0.2f, -0.4f, 0.6f};  // position, angles
    std::copy(jointValues, jointValues + 6, j.values);
    m.joints = {j};

    HandleValue h = Make(m);
    Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    ASSERT_NE(nullptr, BodyOf(model, 0));
    const btTransform& place = BodyOf(model, 0)->getWorldTransform();
    // The frame at (1, 2, 3) turned a quarter about Z carries the body's (1, 1.25, 1.5) to
    // (-1.25, 1, 1.5) from there.
    ExpectVector(place.getOrigin(), -0.25f, 3.0f, 4.5f, "body origin");
    ExpectBasis(AboutAxis(2, kPi / 2) * AnglesXYZ(0.3f, 0.5f, 0.7f), place.getBasis(), "body basis");

    auto* c = static_cast<btGeneric6DofSpringConstraint*>(model->physicsWorld->dynamicsWorld->getConstraint(0));
    c->calculateTransforms();
    for (const btTransform* t : {&c->getCalculatedTransformA(), &c->getCalculatedTransformB()}) {
        ExpectVector(t->getOrigin(), 4, 5, 6, "joint origin");
        ExpectBasis(AnglesXYZ(0.2f, -0.4f, 0.6f), t->getBasis(), "joint basis");
    }
    kit_delete_handle(h);
}

TEST_F(ModelPhysicsTest, WorldsBelongToInstancesAndOnlyModelsWithBodiesHaveOne) {
    mv1test::Model m = PhysicsModel();
    m.bodies.push_back(Body(0, 2, 1, 0, 0xFFFF, 1.0f));
    HandleValue base = Read(mv1test::Build(m).File());
    ASSERT_GE(base, 0);
    HandleValue a = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
    HandleValue b = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
    ASSERT_EQ(0, MV1MakeModel(a, base, 0));
    ASSERT_EQ(0, MV1MakeModel(b, base, 0));
    Model* ma = MV1GetModelRecord(a);
    Model* mb = MV1GetModelRecord(b);
    ASSERT_TRUE(ma && mb && ma->physicsWorld && mb->physicsWorld);
    EXPECT_NE(ma->physicsWorld->dynamicsWorld, mb->physicsWorld->dynamicsWorld);
    EXPECT_NE(BodyOf(ma, 0), BodyOf(mb, 0));
    kit_delete_handle(a);
    // The other instance's world is untouched by the first one's going.
    EXPECT_EQ(1, mb->physicsWorld->dynamicsWorld->getNumCollisionObjects());
    kit_delete_handle(b);

    mv1test::Model none = PhysicsModel();
    none.physics = false;
    HandleValue h = Make(none);
    Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    EXPECT_EQ(nullptr, model->physicsWorld);
    kit_delete_handle(h);
}

TEST_F(ModelPhysicsTest, AnUnknownShapeMakesNoBodyAndNoJointThatNamesIt) {
    mv1test::Model m = PhysicsModel();
    m.bodies.push_back(Body(0, 0, 1, 0, 0xFFFF, 1.0f));
    m.bodies.push_back(Body(1, 9, 1, 0, 0xFFFF, 1.0f));
    m.bodies.push_back(Body(1, 1, 1, 0, 0xFFFF, 1.0f));
    mv1test::Joint toUnknown;
    toUnknown.bodyA = 0;
    toUnknown.bodyB = 1;
    mv1test::Joint fine;
    fine.bodyA = 0;
    fine.bodyB = 2;
    m.joints = {toUnknown, fine};

    HandleValue h = Make(m);
    Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    btDiscreteDynamicsWorld* world = model->physicsWorld->dynamicsWorld;
    EXPECT_EQ(2, world->getNumCollisionObjects());
    EXPECT_EQ(nullptr, BodyOf(model, 1));
    EXPECT_NE(0, model->rigidBodies[1].link.state);
    EXPECT_EQ(1, world->getNumConstraints());
    EXPECT_NE(0, model->joints[0].link.state);
    EXPECT_EQ(0, model->joints[1].link.state);
    kit_delete_handle(h);
}

TEST_F(ModelPhysicsTest, MemoryRunningOutAnywhereLeavesTheModelWithoutAWorldAndNothingBehind) {
    // Each block the physics library asks for fails in turn: for the world, for the overlapping
    // bodies, in the world's arrays and pair cache as they grow, for the joints. The model goes on
    // without a world and says so once; what was made before the failure is freed (LeakSanitizer),
    // the broadphase entries of the bodies already added too.
    mv1test::Model m = PhysicsModel();
    m.bodies.push_back(Body(0, 0, 0, 0, 0xFFFF, 1.0f));
    m.bodies.push_back(Body(0, 1, 1, 0, 0xFFFF, 1.0f));
    m.bodies.push_back(Body(0, 2, 1, 0, 0xFFFF, 1.0f));
    mv1test::Joint j;
    j.bodyA = 0;
    j.bodyB = 1;
    m.joints = {j, j};
    m.joints[1].bodyB = 2;
    HandleValue h = Make(m);
    Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    MV1ReleaseModelPhysics(model);

    int failures = 0;
    for (int n = 0;; ++n) {
        log.clear();
        MV1PhysicsFailAllocationAfter(n);
        MV1BuildModelPhysics(model);
        const bool forced = !MV1PhysicsFailurePending();
        MV1PhysicsFailAllocationAfter(-1);
        if (!forced) break;
        SCOPED_TRACE(n);
        EXPECT_EQ(nullptr, model->physicsWorld);
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ("MV1BuildModelPhysics Error : out of memory\n", log[0]);
        ++failures;
    }
    ASSERT_NE(nullptr, model->physicsWorld) << "built once nothing fails";
    EXPECT_EQ(3, model->physicsWorld->dynamicsWorld->getNumCollisionObjects());
    EXPECT_EQ(2, model->physicsWorld->dynamicsWorld->getNumConstraints());
    EXPECT_GT(failures, 10);
    kit_delete_handle(h);
}

TEST_F(ModelPhysicsTest, DestroyingAWorldThatWasNeverMadeIsRefused) {
    MV1PhysicsWorld world = {};
    EXPECT_EQ(-1, MV1DestroyPhysicsWorld(&world));
    KitVector gravity = {0, -1, 0};
    ASSERT_EQ(0, MV1CreatePhysicsWorld(&world, gravity));
    EXPECT_EQ(0, MV1DestroyPhysicsWorld(&world));
    EXPECT_EQ(nullptr, world.dynamicsWorld);
    EXPECT_EQ(nullptr, world.collisionConfiguration);
}

}  // namespace
