// The characters' rig inside the generator: each character's look (palette, hair, clothes) and its
// skeleton, forward kinematics, the two-bone reach used by legs and arms, and the poses of every
// animation.
#pragma once

#include <string>
#include <vector>

#include "tools/assets/AssetGen.h"

enum AssetHairStyle { kHairBob = 0, kHairLong = 1, kHairTwinTails = 2 };

struct AssetLook {
    int hair = kHairBob;
    uint32_t skin, hairColour, hairShade, eye, top, topAccent, bottom, bottomAccent, legs, shoes;
    float skirtLength;  // hem height above the ground
    float skirtFlare;   // hem radius
};

const AssetLook& AssetLookOf(int character);

struct AssetRig {
    int character = 0;
    std::vector<AssetBone> bones;
    int Find(const char* name) const;  // -1 when absent
    int hips = -1;                     // the bone the animations move
    // Chains of the hair and the skirt (bone indices from the root of each chain down).
    std::vector<std::vector<int>> hairChains, skirtChains;
};

AssetRig AssetMakeRig(int character);

struct AssetWorld {
    std::vector<V3> position;
    std::vector<Quat> rotation;
};

AssetPose AssetRestPose(const AssetRig& rig);
void AssetForward(const AssetRig& rig, const AssetPose& pose, AssetWorld* world);

// Poses the character for animation `anim` at frame `time` (0 <= time <= length).
AssetPose AssetPoseAt(const AssetRig& rig, int anim, float time);

// Head measures shared by the body, the face texture and the eyelids.
struct AssetHead {
    float cy = 17.3f;          // centre height
    float rx = 3.3f, ry = 3.05f, rz = 3.1f;
    float Taper(float y) const;  // narrowing of the jaw below the centre
    float FrontZ(float x, float y) const;  // the face surface's z at (x, y) (negative: the front)
};
const AssetHead& AssetHeadShape();
// The face texture's coordinates of a point of the face.
void AssetFaceUv(float x, float y, float* u, float* v);
// Eye rectangle in model space: centre x (the character's right eye at -x), centre y, half width,
// half height.
void AssetEyeBox(int character, float* cx, float* cy, float* hw, float* hh);

// The rotation taking the pair of directions (fromA, fromB) onto (toA, toB) (B made perpendicular
// to A first).
Quat AssetBasisRotation(V3 fromA, V3 fromB, V3 toA, V3 toB);

// Grip of a held prop: its placement relative to the holding hand's bone (hand space).
AssetPlacement AssetPhoneGrip();
// The book's fixed place in character 1's model space while it is held.
AssetPlacement AssetBookPlacement();
