// The physics world of a model instance: one dynamics world per Model whose file carries rigid
// bodies, with a body per rigid-body record and a spring constraint per joint. The world is built
// when the instance is made and torn down when it is freed; it is never stepped, so physics never
// moves a frame.
#pragma once

#include "model/ModelInstance.h"
#include "platform/core/kit_types.h"

class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btAxisSweep3;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;
class btRigidBody;
class btCollisionObject;

struct MV1PhysicsWorld {
    btDefaultCollisionConfiguration* collisionConfiguration;
    btCollisionDispatcher* dispatcher;
    btAxisSweep3* broadphase;
    btSequentialImpulseConstraintSolver* solver;
    btDiscreteDynamicsWorld* dynamicsWorld;
    btCollisionObject* spare;  // null after creation; destroyed with the world when set
};

// The creation values of one body.
struct MV1RigidBodyParam {
    int group;                 // collision group number (0..15 have a bit of their own)
    int mask;                  // collision mask; the low 16 bits are used
    int shape;                 // 0 sphere, 1 box, 2 capsule
    float size[3];             // sphere: radius; box: half extents; capsule: radius, height
    float position[3];         // relative to the frame
    float rotation[3];         // radians about X, Y, Z, relative to the frame
    float mass;
    float linearDamping;
    float angularDamping;
    float restitution;
    float friction;
    int physicsType;           // 0: kinematic, follows its frame; otherwise dynamic
    const KitMatrix* frameMatrix;  // the frame's world matrix at creation
};

// The creation values of one joint; position and rotation are in the model's space.
struct MV1JointParam {
    btRigidBody* bodyA;
    btRigidBody* bodyB;
    float position[3];
    float rotation[3];
    float linearLower[3];
    float linearUpper[3];
    float angularLower[3];
    float angularUpper[3];
    float linearStiffness[3];
    float angularStiffness[3];
};

// The most bodies one world's broadphase holds.
const int MV1_PHYSICS_MAX_BODIES = 2048;

int MV1CreatePhysicsWorld(MV1PhysicsWorld* world, KitVector gravity);
int MV1CreatePhysicsBody(MV1PhysicsWorld* world, MV1BodyLink* link, const MV1RigidBodyParam* param);
int MV1CreatePhysicsJoint(MV1PhysicsWorld* world, MV1JointLink* link, const MV1JointParam* param);
// 0, or -1 when the record holds no dynamics world.
int MV1DestroyPhysicsWorld(MV1PhysicsWorld* world);

// Test hook: let `successes` of the physics library's block requests through, then fail one as
// if memory had run out (-1 switches it off). The pending query is 1 until that failure happened.
void MV1PhysicsFailAllocationAfter(int successes);
int MV1PhysicsFailurePending(void);
