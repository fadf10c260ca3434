// The characters' looks and skeletons, forward kinematics and the two-bone reach.
#include "tools/assets/AssetRig.h"

#include <cmath>
#include <cstring>

namespace {

// Indexed by character through AssetLookOf; entries are positional, so their order must match
// AssetLook's field order.
const AssetLook kLooks[3] = {
    // 0: chestnut bob, teal short coat with cream trim, dark tights, red shoes.
    {kHairBob, 0xFFF6DCCB, 0xFF8A4B2E, 0xFF5E2F1C, 0xFF3C7F5A, 0xFF2E8C8A, 0xFFF2E6C8, 0xFF2E8C8A, 0xFFF2E6C8,
     0xFF3A3346, 0xFFB8453A, 6.6f, 3.2f},
    // 1: long blue-black hair, cream cardigan, red plaid skirt, white socks, brown loafers.
    {kHairLong, 0xFFF8E2D3, 0xFF2C2F4A, 0xFF1B1C30, 0xFF6A4AA0, 0xFFF1E4C6, 0xFF8D6E4E, 0xFFB23A48, 0xFF2C2F4A,
     0xFFF4F1EC, 0xFF6B3F2A, 7.0f, 3.0f},
    // 2: blonde twin tails, pink hoodie, navy pleated mini skirt, striped socks, white sneakers.
    {kHairTwinTails, 0xFFFBE5D6, 0xFFF2C25C, 0xFFC98E34, 0xFF2F7FC0, 0xFFF08AAE, 0xFFFFFFFF, 0xFF2B3558, 0xFFF4F1EC,
     0xFFF08AAE, 0xFFF6F6F6, 7.6f, 2.9f},
};

const AssetHead kHead;

// Converts a rotation matrix given as columns into a quaternion in x, y, z, w order, choosing the
// branch by the largest of the trace and the diagonal terms so the divisor s stays well away from
// zero. The identity gives trace 3, s = 4 and q = (0, 0, 0, 1).
Quat QFromColumns(V3 c0, V3 c1, V3 c2) {
    const float m00 = c0.x, m11 = c1.y, m22 = c2.z;
    const float tr = m00 + m11 + m22;
    Quat q;
    if (tr > 0) {
        const float s = std::sqrt(tr + 1.0f) * 2;
        q = {(c1.z - c2.y) / s, (c2.x - c0.z) / s, (c0.y - c1.x) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (c1.x + c0.y) / s, (c2.x + c0.z) / s, (c1.z - c2.y) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(c1.x + c0.y) / s, 0.25f * s, (c2.y + c1.z) / s, (c2.x - c0.z) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(c2.x + c0.z) / s, (c2.y + c1.z) / s, 0.25f * s, (c0.y - c1.x) / s};
    }
    return QNormalize(q);
}

}  // namespace

// Builds a right-handed orthonormal frame from each pair by Gram-Schmidt: A is normalized, B keeps
// only its part perpendicular to A, and the third axis is their cross product. The rotation
// carries the from frame onto the to frame; col(e) evaluates it on each unit axis to get the
// matrix columns.
Quat AssetBasisRotation(V3 fromA, V3 fromB, V3 toA, V3 toB) {
    const V3 a0 = Normalize(fromA), b0 = Normalize(fromB - a0 * Dot(fromB, a0)), c0 = Cross(a0, b0);
    const V3 a1 = Normalize(toA), b1 = Normalize(toB - a1 * Dot(toB, a1)), c1 = Cross(a1, b1);
    // R = [a1 b1 c1] [a0 b0 c0]^T
    auto col = [&](V3 e) { return a1 * Dot(a0, e) + b1 * Dot(b0, e) + c1 * Dot(c0, e); };
    return QFromColumns(col({1, 0, 0}), col({0, 1, 0}), col({0, 0, 1}));
}

// Out-of-range characters fall back to look 0.
const AssetLook& AssetLookOf(int character) { return kLooks[character < 0 || character > 2 ? 0 : character]; }

const AssetHead& AssetHeadShape() { return kHead; }

float AssetHead::Taper(float y) const {
    // Heights above the centre give a negative ratio, which clamps to 0, so only the lower half
    // tapers: halfway to the chin t = 0.5 and the factor is 0.93, and at the chin it is 0.72.
    const float t = Clamp01((cy - y) / ry);  // 0 at the centre, 1 at the chin
    return 1.0f - 0.28f * t * t;
}

float AssetHead::FrontZ(float x, float y) const {
    const float k = Taper(y);
    // The taper narrows the x radius and the depth but not the y radius; outside the tapered
    // ellipse q is clamped to 0, so the result is 0 there. The front of the face lies towards -z.
    const float q = 1.0f - (x / (rx * k)) * (x / (rx * k)) - ((y - cy) / ry) * ((y - cy) / ry);
    return -rz * k * std::sqrt(q > 0 ? q : 0);
}

// Maps a square of 2.3 head radii onto 0 to 1, with the head centre at (0.5, 0.5) and v growing
// downwards.
void AssetFaceUv(float x, float y, float* u, float* v) {
    *u = 0.5f + x / (2.3f * kHead.rx);
    *v = 0.5f - (y - kHead.cy) / (2.3f * kHead.ry);
}

void AssetEyeBox(int character, float* cx, float* cy, float* hw, float* hh) {
    *cx = 1.22f;
    *cy = kHead.cy - 0.55f;
    *hw = character == 1 ? 0.52f : 0.56f;
    *hh = character == 2 ? 0.74f : 0.68f;
}

// Linear scan by exact name; the first match wins and -1 means absent.
int AssetRig::Find(const char* name) const {
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return (int)i;
    return -1;
}

AssetRig AssetMakeRig(int character) {
    AssetRig r;
    r.character = character;
    // Parents are looked up by name among bones already added, so every parent index is smaller
    // than its child's, which AssetForward needs; a parent not yet added silently gives -1 and
    // makes the bone a root. world is the rest position of the bone and tip its end.
    auto add = [&](const std::string& name, const char* parent, V3 world, V3 tip) {
        AssetBone b;
        b.name = name;
        b.parent = parent ? r.Find(parent) : -1;
        b.world = world;
        b.tip = tip;
        r.bones.push_back(b);
        return (int)r.bones.size() - 1;
    };
    add("root", nullptr, {0, 0, 0}, {0, 0.1f, 0});
    add("hips", "root", {0, 9.4f, 0}, {0, 10.5f, 0});
    add("spine", "hips", {0, 10.5f, 0}, {0, 12.0f, 0});
    add("chest", "spine", {0, 12.0f, 0}, {0, 13.8f, 0});
    add("neck", "chest", {0, 13.8f, 0}, {0, 14.5f, 0});
    add("head", "neck", {0, 14.5f, 0}, {0, 19.5f, 0});
    for (int side = 0; side < 2; ++side) {
        // The _R side is built at negative x and _L at positive x.
        const float s = side == 0 ? -1.0f : 1.0f;
        const std::string n = side == 0 ? "_R" : "_L";
        add("upperarm" + n, "chest", {s * 1.85f, 13.35f, 0}, {s * 2.35f, 10.75f, 0.05f});
        add("forearm" + n, ("upperarm" + n).c_str(), {s * 2.35f, 10.75f, 0.05f}, {s * 2.65f, 8.5f, 0});
        add("hand" + n, ("forearm" + n).c_str(), {s * 2.65f, 8.5f, 0}, {s * 2.8f, 7.4f, -0.05f});
    }
    for (int side = 0; side < 2; ++side) {
        const float s = side == 0 ? -1.0f : 1.0f;
        const std::string n = side == 0 ? "_R" : "_L";
        add("thigh" + n, "hips", {s * 1.0f, 9.0f, 0}, {s * 1.05f, 5.0f, 0});
        add("shin" + n, ("thigh" + n).c_str(), {s * 1.05f, 5.0f, 0}, {s * 1.1f, 1.0f, 0.1f});
        add("foot" + n, ("shin" + n).c_str(), {s * 1.1f, 1.0f, 0.1f}, {s * 1.1f, 0.35f, -1.0f});
        add("toe" + n, ("foot" + n).c_str(), {s * 1.1f, 0.35f, -1.0f}, {s * 1.1f, 0.3f, -1.7f});
    }
    // Hair chains: from a start point down through `count` bones to an end point, bending outwards.
    auto chain = [&](const std::string& name, V3 from, V3 to, int count, V3 bulge) {
        std::vector<int> ids;
        const char* parent = "head";
        std::string parentName = parent;
        for (int i = 0; i < count; ++i) {
            const float t0 = (float)i / count, t1 = (float)(i + 1) / count;
            const V3 p0 = Lerp(from, to, t0) + bulge * std::sin(kPi * t0);
            const V3 p1 = Lerp(from, to, t1) + bulge * std::sin(kPi * t1);
            const std::string bn = name + "_" + std::to_string(i + 1);
            ids.push_back(add(bn, parentName.c_str(), p0, p1));
            parentName = bn;
        }
        r.hairChains.push_back(ids);
    };
    const float cy = kHead.cy;
    switch (AssetLookOf(character).hair) {
        case kHairBob:
            chain("hair_sideR", {-2.9f, cy - 0.6f, -1.7f}, {-2.85f, cy - 4.2f, -1.35f}, 3, {-0.25f, 0, 0});
            chain("hair_sideL", {2.9f, cy - 0.6f, -1.7f}, {2.85f, cy - 4.2f, -1.35f}, 3, {0.25f, 0, 0});
            chain("hair_backR", {-2.6f, cy - 0.4f, 2.0f}, {-2.9f, cy - 3.7f, 2.2f}, 3, {-0.3f, 0, 0.2f});
            chain("hair_back", {0, cy - 0.5f, 3.25f}, {0, cy - 3.9f, 3.0f}, 3, {0, 0, 0.35f});
            chain("hair_backL", {2.6f, cy - 0.4f, 2.0f}, {2.9f, cy - 3.7f, 2.2f}, 3, {0.3f, 0, 0.2f});
            break;
        case kHairLong:
            chain("hair_sideR", {-2.9f, cy - 0.8f, -1.5f}, {-2.6f, cy - 6.0f, -1.2f}, 3, {-0.35f, 0, 0});
            chain("hair_sideL", {2.9f, cy - 0.8f, -1.5f}, {2.6f, cy - 6.0f, -1.2f}, 3, {0.35f, 0, 0});
            chain("hair_backR", {-2.3f, cy - 1.0f, 2.3f}, {-2.3f, 8.8f, 2.2f}, 4, {-0.5f, 0, 0.4f});
            chain("hair_back", {0, cy - 1.0f, 3.2f}, {0, 8.4f, 2.6f}, 4, {0, 0, 0.7f});
            chain("hair_backL", {2.3f, cy - 1.0f, 2.3f}, {2.3f, 8.8f, 2.2f}, 4, {0.5f, 0, 0.4f});
            break;
        default:
            // The default case serves twin tails and any other hair value.
            chain("hair_sideR", {-2.7f, cy + 0.2f, -1.9f}, {-2.9f, cy - 2.6f, -1.5f}, 2, {-0.2f, 0, 0});
            chain("hair_sideL", {2.7f, cy + 0.2f, -1.9f}, {2.9f, cy - 2.6f, -1.5f}, 2, {0.2f, 0, 0});
            chain("hair_tailR", {-3.2f, cy + 2.0f, 0.9f}, {-4.6f, 10.6f, 1.4f}, 6, {-1.3f, 0, 0.3f});
            chain("hair_tailL", {3.2f, cy + 2.0f, 0.9f}, {4.6f, 10.6f, 1.4f}, 6, {1.3f, 0, 0.3f});
            chain("hair_ahoge", {0, cy + 3.2f, -0.4f}, {0.6f, cy + 4.2f, -1.3f}, 2, {0, 0.35f, 0.1f});
            break;
    }
    // Skirt (or coat hem) chains around the hips.
    const AssetLook& look = AssetLookOf(character);
    for (int k = 0; k < 6; ++k) {
        // Six chains at 30, 90, 150, 210, 270 and 330 degrees, measured from -z towards +x, so
        // none sits exactly at the front or back. Each starts on an ellipse at height 9.7 and ends
        // at the look's flare and length, split into two bones at the midpoint.
        const float a = 2 * kPi * (k + 0.5f) / 6;
        const V3 dir{std::sin(a), 0, -std::cos(a)};
        const V3 top = V3{dir.x * 1.95f, 9.7f, dir.z * 1.55f};
        const V3 hem = V3{dir.x * look.skirtFlare, look.skirtLength, dir.z * look.skirtFlare * 0.85f};
        const V3 mid = Lerp(top, hem, 0.5f);
        const std::string n = "skirt_" + std::to_string(k + 1);
        const int b1 = add(n + "_1", "hips", top, mid);
        const int b2 = add(n + "_2", (n + "_1").c_str(), mid, hem);
        r.skirtChains.push_back({b1, b2});
    }
    // Cached so AssetForward can add the pose's root offset at this bone.
    r.hips = r.Find("hips");
    return r;
}

AssetPose AssetRestPose(const AssetRig& rig) {
    AssetPose p;
    // One default Quat per bone; rootOffset keeps its default.
    p.local.assign(rig.bones.size(), Quat{});
    return p;
}

// A single pass in index order works because parents always precede children. Each child's rest
// offset from its parent is rotated by the parent's accumulated rotation, and local rotations
// compose on the right, so they act about rest-pose axes. Roots take their rest position and local
// rotation unchanged.
void AssetForward(const AssetRig& rig, const AssetPose& pose, AssetWorld* world) {
    const size_t n = rig.bones.size();
    world->position.resize(n);
    world->rotation.resize(n);
    for (size_t b = 0; b < n; ++b) {
        const AssetBone& bone = rig.bones[b];
        if (bone.parent < 0) {
            world->position[b] = bone.world;
            world->rotation[b] = pose.local[b];
            continue;
        }
        const int p = bone.parent;
        V3 offset = bone.world - rig.bones[p].world;
        // The hips bone adds rootOffset before rotating, so the offset is expressed in its
        // parent's (root's) frame: with an unrotated root, hips land at (0, 9.4, 0) plus the
        // offset.
        if ((int)b == rig.hips) offset = offset + pose.rootOffset;
        world->position[b] = world->position[p] + QRot(world->rotation[p], offset);
        world->rotation[b] = QMul(world->rotation[p], pose.local[b]);
    }
}
