// The physics world of a model instance, built with Bullet: the world and its helpers, a body per
// rigid-body record and a spring constraint per joint, and their tear-down in reverse order. The
// world is never stepped; bodies and constraints only record the pose at creation.
//
// Physics objects come from the language's own allocation (Bullet's aligned allocator where its
// classes ask for it), never from the kit allocator. Both throw when memory runs out; a failure
// here never fails the model: what was made is freed and the instance is left without a world.
#include "model/ModelPhysics.h"

#include <btBulletDynamicsCommon.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "model/ModelMatrix.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define MV1_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define MV1_LEAK_CHECKER 1
#endif
#endif
#if defined(MV1_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

static_assert(sizeof(btTransform) == 16 * sizeof(float), "a link stores a single-precision transform");

// The one class with virtual operations: the motion state Bullet reads a body's world transform
// from. It keeps the transform the body was created with.
class D_btKinematicMotionState : public btMotionState {
public:
    explicit D_btKinematicMotionState(const btTransform& transform) : m_transform(transform) {}
    ~D_btKinematicMotionState() override {}
    void getWorldTransform(btTransform& out) const override { out = m_transform; }
    void setWorldTransform(const btTransform& transform) override { m_transform = transform; }

private:
    btTransform m_transform;
};

namespace {

btTransform EulerTransform(const float rotation[3], const float position[3]) {
    btTransform t;
    t.getBasis().setEulerZYX(rotation[0], rotation[1], rotation[2]);
    t.setOrigin(btVector3(position[0], position[1], position[2]));
    return t;
}

// A row-vector 4x4 matrix as a Bullet transform: the upper 3x3 transposed, the translation row.
btTransform FrameTransform(const KitMatrix& m) {
    btTransform t;
    t.getBasis().setValue(m.m[0][0], m.m[1][0], m.m[2][0],
                          m.m[0][1], m.m[1][1], m.m[2][1],
                          m.m[0][2], m.m[1][2], m.m[2][2]);
    t.setOrigin(btVector3(m.m[3][0], m.m[3][1], m.m[3][2]));
    return t;
}

btVector3 Vec(const float v[3]) { return btVector3(v[0], v[1], v[2]); }

// Group numbers 0..15 have a bit of their own; any other number joins no group.
int GroupBit(int group) { return group >= 0 && group <= 15 ? (1 << group) & 0xFFFF : 0; }

bool ShapeKnown(int shape) { return shape >= 0 && shape <= 2; }

// Requests let through before the test hook fails one; -1 while it is off.
std::atomic<int> g_failAfter{-1};

// True when the test hook asks this request to fail (and uses it up).
bool ForcedFailure() {
    int after = g_failAfter.load(std::memory_order_relaxed);
    while (after >= 0) {
        if (g_failAfter.compare_exchange_weak(after, after - 1, std::memory_order_relaxed)) return after == 0;
    }
    return false;
}

// How many blocks this thread has handed to the library, and the last of them.
thread_local unsigned long t_blocksHandedOut = 0;
thread_local void* t_lastBlock = nullptr;

// Bullet's aligned allocations draw their blocks from here. Left to itself, Bullet hands back null
// when memory runs out and then constructs its objects on it; this throws instead, like the
// language's own allocation. Blocks are still freed with free(), so blocks from before the switch
// stay compatible.
void* PhysicsAllocate(size_t size) {
    void* block = ForcedFailure() ? nullptr : std::malloc(size);
    if (!block) throw std::bad_alloc();
    ++t_blocksHandedOut;
    t_lastBlock = block;
    return block;
}

// The block the library obtained last, for an insertion into the broadphase that failed before
// the broadphase took the body. The ray-cast accelerator makes a body's entry and then a tree node
// for it; when that node (or the one above it) cannot be had, the entry (or the node holding it)
// is linked nowhere and lost with the failure. It cannot be freed from here: had the failure come
// earlier, the block is one the library still holds. It is named to the leak checker as the
// library's own, since its allocation stack is that of the entries a world holds for its bodies,
// which are ours to free.
void LeaveLostBlockToTheLibrary(void* block) {
#if defined(MV1_LEAK_CHECKER)
    __lsan_ignore_object(block);
#else
    (void)block;
#endif
}

void PhysicsFree(void* block) { std::free(block); }

void UseThrowingPhysicsAllocator() {
    // Once, before the first world; loader threads that build worlds at once wait here.
    static const bool installed = (btAlignedAllocSetCustom(PhysicsAllocate, PhysicsFree), true);
    (void)installed;
}

// Whether the world holds a collision object (it then deletes it with itself).
bool WorldHolds(btDiscreteDynamicsWorld* world, btCollisionObject* object) {
    const int i = object->getWorldArrayIndex();
    return i >= 0 && i < world->getNumCollisionObjects() && world->getCollisionObjectArray()[i] == object;
}

}  // namespace

int MV1CreatePhysicsWorld(MV1PhysicsWorld* world, KitVector gravity) {
    UseThrowingPhysicsAllocator();
    kit_memory_fill(world, 0, sizeof *world);
    btDefaultCollisionConstructionInfo info;  // the library's defaults: pools of 4096, EPA on
    world->collisionConfiguration = new btDefaultCollisionConfiguration(info);
    world->dispatcher = new btCollisionDispatcher(world->collisionConfiguration);
    world->broadphase = new btAxisSweep3(btVector3(-50000, -50000, -50000), btVector3(50000, 50000, 50000),
                                         MV1_PHYSICS_MAX_BODIES, nullptr, false);
    world->solver = new btSequentialImpulseConstraintSolver();
    world->dynamicsWorld = new btDiscreteDynamicsWorld(world->dispatcher, world->broadphase, world->solver,
                                                       world->collisionConfiguration);
    world->dynamicsWorld->setGravity(btVector3(gravity.x, gravity.y, gravity.z));
    return 0;
}

int MV1CreatePhysicsBody(MV1PhysicsWorld* world, MV1BodyLink* link, const MV1RigidBodyParam* p) {
    link->state = 0;
    const btTransform local = EulerTransform(p->rotation, p->position);
    const btTransform inverse = local.inverse();
    std::memcpy(link->localTransform, &local, sizeof local);
    std::memcpy(link->inverseLocalTransform, &inverse, sizeof inverse);

    btCollisionShape* shape = nullptr;
    switch (p->shape) {
    case 0: shape = new btSphereShape(p->size[0]); break;
    case 1: shape = new btBoxShape(btVector3(p->size[0], p->size[1], p->size[2])); break;
    case 2: shape = new btCapsuleShape(p->size[0], p->size[1]); break;
    default: return 0;  // the caller never asks for a body without a shape
    }
    link->collisionShape = shape;

    btScalar mass = 0;
    btVector3 inertia(0, 0, 0);
    if (p->physicsType != 0) {
        mass = p->mass;
        shape->calculateLocalInertia(mass, inertia);
    }

    // The shape is in the link, which the release frees; the motion state and the body become the
    // world's once it holds the body, and until then they are this call's to free.
    D_btKinematicMotionState* motion = new D_btKinematicMotionState(FrameTransform(*p->frameMatrix) * local);

    btRigidBody::btRigidBodyConstructionInfo info(mass, motion, shape, inertia);
    info.m_startWorldTransform.setIdentity();
    info.m_linearDamping = p->linearDamping;
    info.m_angularDamping = p->angularDamping;
    info.m_friction = p->friction;
    info.m_restitution = p->restitution;
    info.m_linearSleepingThreshold = 0.8f;
    info.m_angularSleepingThreshold = 1.0f;
    info.m_additionalDamping = true;
    info.m_additionalDampingFactor = 0.005f;
    info.m_additionalLinearDampingThresholdSqr = 0.01f;
    info.m_additionalAngularDampingThresholdSqr = 0.01f;
    info.m_additionalAngularDampingFactor = 0.01f;

    btRigidBody* body = nullptr;
    unsigned long handedOut = 0;
    try {
        body = new btRigidBody(info);
        if (p->physicsType == 0) {
            body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            body->setActivationState(DISABLE_DEACTIVATION);
        }
        body->setSleepingThresholds(0, 0);
        handedOut = t_blocksHandedOut;
        world->dynamicsWorld->addRigidBody(body, GroupBit(p->group), p->mask & 0xFFFF);
    } catch (...) {
        if (body && !body->getBroadphaseHandle() && t_blocksHandedOut != handedOut)
            LeaveLostBlockToTheLibrary(t_lastBlock);
        if (body && WorldHolds(world->dynamicsWorld, body)) {
            link->motionState = motion;
            link->rigidBody = body;
        } else {
            delete body;
            delete motion;
        }
        throw;
    }
    link->motionState = motion;
    link->rigidBody = body;
    return 0;
}

int MV1CreatePhysicsJoint(MV1PhysicsWorld* world, MV1JointLink* link, const MV1JointParam* p) {
    link->state = 0;
    const btTransform joint = EulerTransform(p->rotation, p->position);
    const btTransform inA = p->bodyA->getWorldTransform().inverse() * joint;
    const btTransform inB = p->bodyB->getWorldTransform().inverse() * joint;
    btGeneric6DofSpringConstraint* c = new btGeneric6DofSpringConstraint(*p->bodyA, *p->bodyB, inA, inB, true);
    link->constraint = c;
    c->setLinearLowerLimit(Vec(p->linearLower));
    c->setLinearUpperLimit(Vec(p->linearUpper));
    c->setAngularLowerLimit(Vec(p->angularLower));
    c->setAngularUpperLimit(Vec(p->angularUpper));
    for (int axis = 0; axis < 3; ++axis) {
        if (p->linearStiffness[axis] == 0) continue;
        c->enableSpring(axis, true);
        c->setStiffness(axis, p->linearStiffness[axis]);
    }
    for (int axis = 0; axis < 3; ++axis) {
        c->enableSpring(3 + axis, true);
        c->setStiffness(3 + axis, p->angularStiffness[axis]);
    }
    c->calculateTransforms();
    c->setEquilibriumPoint();  // the springs rest at the pose of creation
    try {
        world->dynamicsWorld->addConstraint(c, false);
    } catch (...) {
        // Not in the world's list, so the world will not delete it.
        const int n = world->dynamicsWorld->getNumConstraints();
        if (n == 0 || world->dynamicsWorld->getConstraint(n - 1) != c) {
            delete c;
            link->constraint = nullptr;
        }
        throw;
    }
    return 0;
}

namespace {

// Frees the ray-cast accelerator's entry of an object that the broadphase (always the sweep of
// MV1CreatePhysicsWorld) holds, without walking the broadphase. The sweep's handles and pairs go
// with the broadphase itself, but the accelerator frees an entry only when its object leaves,
// never with itself; its tree and lists, which still name the entry, are only destroyed after
// this.
void FreeRaycastEntry(btCollisionObject* object) {
    btBroadphaseProxy* proxy = object->getBroadphaseHandle();
    if (!proxy) return;  // its insertion failed before the broadphase took it
    btAxisSweep3::Handle* handle = static_cast<btAxisSweep3::Handle*>(proxy);
    btAlignedFree(handle->m_dbvtProxy);
    handle->m_dbvtProxy = nullptr;
    object->setBroadphaseHandle(nullptr);
}

// Deletes the world's constraints, then its collision objects with their motion states, last
// first. With `detach` each object leaves the world properly (which takes it out of the
// broadphase); without it the list of objects is only emptied and each object's accelerator entry
// freed, so that nothing walks the broadphase: after a failure in the middle of Bullet's own
// bookkeeping (its pair cache growing, say) that may no longer be walked.
void DeleteContents(btDiscreteDynamicsWorld* dw, bool detach) {
    for (int i = dw->getNumConstraints() - 1; i >= 0; --i) {
        btTypedConstraint* c = dw->getConstraint(i);
        dw->removeConstraint(c);
        delete c;
    }
    btCollisionObjectArray& objects = dw->getCollisionObjectArray();
    for (int i = dw->getNumCollisionObjects() - 1; i >= 0; --i) {
        btCollisionObject* object = objects[i];
        btRigidBody* body = btRigidBody::upcast(object);
        if (body && body->getMotionState()) delete body->getMotionState();
        if (detach) dw->removeCollisionObject(object);
        else FreeRaycastEntry(object);
        delete object;
    }
    objects.clear();
}

// Deletes what the record holds, each when present, in the reverse order of creation.
void DeleteWorldParts(MV1PhysicsWorld* world) {
    delete world->spare;
    world->spare = nullptr;
    delete world->dynamicsWorld;
    world->dynamicsWorld = nullptr;
    delete world->solver;
    world->solver = nullptr;
    delete world->broadphase;
    world->broadphase = nullptr;
    delete world->dispatcher;
    world->dispatcher = nullptr;
    delete world->collisionConfiguration;
    world->collisionConfiguration = nullptr;
}

}  // namespace

int MV1DestroyPhysicsWorld(MV1PhysicsWorld* world) {
    btDiscreteDynamicsWorld* dw = world->dynamicsWorld;
    if (!dw) return -1;
    DeleteContents(dw, true);
    DeleteWorldParts(world);
    return 0;
}

namespace {

// Builds the bodies and joints into a fresh world; may throw when memory runs out.
void BuildInto(Model* model, MV1PhysicsWorld* world) {
    KitVector gravity = {0, model->gravity, 0};
    MV1CreatePhysicsWorld(world, gravity);

    for (int i = 0; i < model->base->rigidBodyCount; ++i) {
        MV1RigidBody* rb = &model->rigidBodies[i];
        const MV1RigidBodyBase* b = rb->base;
        if (!ShapeKnown(b->shapeType)) {
            rb->link.state = 1;  // no body for a shape we do not know; release skips it
            continue;
        }
        MV1RigidBodyParam p;
        p.group = b->collisionGroup;
        p.mask = b->collisionMask;
        p.shape = b->shapeType;
        std::memcpy(p.size, b->size, sizeof p.size);
        std::memcpy(p.position, b->position, sizeof p.position);
        std::memcpy(p.rotation, b->rotation, sizeof p.rotation);
        p.mass = b->mass;
        p.linearDamping = b->linearDamping;
        p.angularDamping = b->angularDamping;
        p.restitution = b->restitution;
        p.friction = b->friction;
        p.physicsType = b->physicsType;
        KitMatrix frameMatrix;
        if (rb->frame) {
            MV1Matrix3x4ToMatrix4x4F(&frameMatrix, &rb->frame->worldMatrix);
        } else {
            kit_memory_fill(&frameMatrix, 0, sizeof frameMatrix);
            for (int k = 0; k < 4; ++k) frameMatrix.m[k][k] = 1;
        }
        p.frameMatrix = &frameMatrix;
        MV1CreatePhysicsBody(world, &rb->link, &p);
    }

    for (int i = 0; i < model->base->jointCount; ++i) {
        MV1Joint* j = &model->joints[i];
        const MV1JointBase* b = j->base;
        btRigidBody* a = static_cast<btRigidBody*>(model->rigidBodies[b->bodyA - model->base->rigidBodies].link.rigidBody);
        btRigidBody* c = static_cast<btRigidBody*>(model->rigidBodies[b->bodyB - model->base->rigidBodies].link.rigidBody);
        if (!a || !c) {
            j->link.state = 1;  // a body that was not made takes no joint
            continue;
        }
        MV1JointParam p;
        p.bodyA = a;
        p.bodyB = c;
        std::memcpy(p.position, b->position, sizeof p.position);
        std::memcpy(p.rotation, b->rotation, sizeof p.rotation);
        std::memcpy(p.linearLower, b->linearLower, sizeof p.linearLower);
        std::memcpy(p.linearUpper, b->linearUpper, sizeof p.linearUpper);
        std::memcpy(p.angularLower, b->angularLower, sizeof p.angularLower);
        std::memcpy(p.angularUpper, b->angularUpper, sizeof p.angularUpper);
        std::memcpy(p.linearStiffness, b->linearSpring, sizeof p.linearStiffness);
        std::memcpy(p.angularStiffness, b->angularSpring, sizeof p.angularStiffness);
        MV1CreatePhysicsJoint(world, &j->link, &p);
    }
}

}  // namespace

namespace {

// Frees the model's world. The shapes go first, before the world deletes the bodies that use them.
// `failed`: its building stopped part-way, perhaps inside Bullet's own bookkeeping.
void ReleasePhysics(Model* model, bool failed) {
    MV1PhysicsWorld* world = model->physicsWorld;
    if (!world) return;
    for (int i = 0; i < model->base->rigidBodyCount; ++i) {
        MV1BodyLink* link = &model->rigidBodies[i].link;
        if (link->state != 0) continue;
        delete static_cast<btCollisionShape*>(link->collisionShape);
        link->collisionShape = nullptr;
        link->motionState = nullptr;  // the world deletes the motion state and the body
        link->rigidBody = nullptr;
    }
    for (int i = 0; i < model->base->jointCount; ++i) {
        MV1JointLink* link = &model->joints[i].link;
        if (link->state == 0) link->constraint = nullptr;  // deleted with the world
    }
    if (failed) {
        if (world->dynamicsWorld) DeleteContents(world->dynamicsWorld, false);
        DeleteWorldParts(world);
    } else if (MV1DestroyPhysicsWorld(world) != 0) {
        DeleteWorldParts(world);  // the world itself was never made: the helpers made before it
    }
    delete world;
    model->physicsWorld = nullptr;
}

}  // namespace

int MV1BuildModelPhysics(Model* model) {
    if (model->base->rigidBodyCount > MV1_PHYSICS_MAX_BODIES) {
        kit_log_printf("MV1BuildModelPhysics Error : %d rigid bodies, more than a world holds\n",
                       model->base->rigidBodyCount);
        return 0;
    }
    MV1PhysicsWorld* world = new (std::nothrow) MV1PhysicsWorld();
    if (!world) return 0;
    model->physicsWorld = world;
    try {
        BuildInto(model, world);
    } catch (const std::exception&) {
        // Physics shows nothing in this program: a model must not fail because of it.
        kit_log_printf("MV1BuildModelPhysics Error : out of memory\n");
        ReleasePhysics(model, true);
    }
    return 0;
}

int MV1ReleaseModelPhysics(Model* model) {
    ReleasePhysics(model, false);
    return 0;
}

void MV1PhysicsFailAllocationAfter(int successes) {
    g_failAfter.store(successes >= 0 ? successes : -1, std::memory_order_relaxed);
}

int MV1PhysicsFailurePending(void) {
    return g_failAfter.load(std::memory_order_relaxed) >= 0;
}
