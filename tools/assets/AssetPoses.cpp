// Every animation of the three characters as a pose function of time: in-place gait cycles whose
// planted foot moves back at exactly the walking speed, standing and activity poses with feet
// planted by a two-bone reach, hands placed where the props are, and the hair and skirt chains
// following the body.
#include <cmath>

#include "tools/assets/AssetRig.h"

namespace {

// Model-space up; the models use +Y up.
const V3 kUp{0, 1, 0};

Quat RotY(float a) { return QAxis(kUp, a); }

// Holds the rig and a pose that starts at rest, and every helper adds onto that pose. Copying a
// Ctx copies the pose but shares the rig, which is how snapshots for blending are taken.
struct Ctx {
    const AssetRig& rig;
    AssetPose pose;
    explicit Ctx(const AssetRig& r) : rig(r), pose(AssetRestPose(r)) {}
    // Rot right-multiplies, so q acts in the bone's local frame, and repeated calls compound. If
    // Find returns a negative index, the name is silently ignored.
    int B(const char* n) const { return rig.Find(n); }
    void Rot(const char* n, Quat q) {
        const int b = B(n);
        if (b >= 0) pose.local[b] = QMul(pose.local[b], q);
    }
    // Recomputes forward kinematics over the whole pose on every call. Reach and SetWorldRotation
    // each call it, so they see every change made before them.
    AssetWorld World() const {
        AssetWorld w;
        AssetForward(rig, pose, &w);
        return w;
    }
    // Solves the local rotation so the bone's world rotation becomes `want` under its parent's
    // current world rotation. Its children follow.
    void SetWorldRotation(int bone, Quat want) {
        const AssetWorld w = World();
        pose.local[bone] = QMul(QConj(w.rotation[rig.bones[bone].parent]), want);
    }
    // Two-bone reach: the end of `lower` goes to `target`, the middle joint bends towards `pole`.
    void Reach(const char* upperName, const char* lowerName, const char* endName, V3 target, V3 pole, V3 restPole) {
        // a is the posed upper joint. Segment lengths come from the rest pose. The distance is
        // clamped to [|l1 − l2| + 0.001, 0.9999·(l1 + l2)] so the triangle always exists; an
        // unreachable target is approached along the same direction.
        const int upper = B(upperName), lower = B(lowerName), end = B(endName);
        const AssetWorld w = World();
        const V3 a = w.position[upper];
        const V3 r1 = rig.bones[lower].world - rig.bones[upper].world;
        const V3 r2 = rig.bones[end].world - rig.bones[lower].world;
        const float l1 = Length(r1), l2 = Length(r2);
        V3 d = target - a;
        float dist = Length(d);
        const float lo = std::fabs(l1 - l2) + 1e-3f, hi = (l1 + l2) * 0.9999f;
        dist = dist < lo ? lo : dist > hi ? hi : dist;
        const V3 dn = Normalize(d);
        // x is how far along dn the middle joint's foot lies, from the law of cosines, and h is
        // the joint's height off that line. With l1 = l2 = 5 and dist = 8, x = 64 / 16 = 4 and h =
        // 3.
        const float x = (l1 * l1 - l2 * l2 + dist * dist) / (2 * dist);
        const float h = std::sqrt(std::fmax(0.0f, l1 * l1 - x * x));
        // The pole is projected perpendicular to the reach direction. A pole parallel to it falls
        // back to Normalize's +Y.
        const V3 pp = Normalize(pole - dn * Dot(pole, dn));
        const V3 mid = a + dn * x + pp * h;
        const Quat upperWorld = AssetBasisRotation(r1, restPole, mid - a, pp);
        const V3 end2 = a + dn * dist;
        // The rest lower segment is carried by the new upper rotation, then turned by the shortest
        // rotation onto the target. Only the upper and lower locals are written, so the end bone
        // keeps its local rotation; callers set it afterwards.
        const Quat lowerWorld = QMul(QBetween(QRot(upperWorld, r2), end2 - mid), upperWorld);
        const Quat parent = w.rotation[rig.bones[upper].parent];
        pose.local[upper] = QMul(QConj(parent), upperWorld);
        pose.local[lower] = QMul(QConj(upperWorld), lowerWorld);
    }
};

// For each start s, the value rises to 1 over 2 frames, holds for 1.5 frames and falls over 3
// frames; outside that window it adds nothing. The maximum over all starts is returned. For
// example, t = s + 1 and t = s + 5 both give 0.5.
float Blink(float t, std::initializer_list<float> starts) {
    float w = 0;
    for (float s : starts) {
        const float d = t - s;
        if (d >= 0 && d < 2) w = std::fmax(w, d / 2);
        else if (d >= 2 && d < 3.5f) w = 1;
        else if (d >= 3.5f && d < 6.5f) w = std::fmax(w, 1 - (d - 3.5f) / 3);
    }
    return w;
}

// 0 before a, 1 after b, smooth between.
float Ramp(float t, float a, float b) { return Smooth((t - a) / (b - a)); }
// Up over [a, b], held, down over [c, d].
float Pulse(float t, float a, float b, float c, float d) { return Ramp(t, a, b) * (1 - Ramp(t, c, d)); }

// Splits each angle 30 % to the neck and 70 % to the head. pitchDown is negated about X.
void HeadLook(Ctx& c, float yaw, float pitchDown, float roll) {
    c.Rot("neck", QEuler(-pitchDown * 0.3f, yaw * 0.3f, roll * 0.3f));
    c.Rot("head", QEuler(-pitchDown * 0.7f, yaw * 0.7f, roll * 0.7f));
}

// Half of each angle goes to the spine and half to the chest.
void Lean(Ctx& c, float forward, float side) {
    c.Rot("spine", QEuler(-forward * 0.5f, 0, side * 0.5f));
    c.Rot("chest", QEuler(-forward * 0.5f, 0, side * 0.5f));
}

// Arm by angles: forward swing, outward raise, twist, elbow bend (side -1 right, +1 left).
void Arm(Ctx& c, int side, float forward, float out, float twist, float elbow) {
    // `side` multiplies twist and raise so equal arguments mirror across the body; forward swing
    // and elbow bend are not mirrored. Arm composes through Rot, so later calls add to earlier
    // ones, such as RelaxedArms followed by Gesture.
    const bool right = side < 0;
    c.Rot(right ? "upperarm_R" : "upperarm_L", QEuler(forward, twist * side, out * side));
    c.Rot(right ? "forearm_R" : "forearm_L", QAxis({1, 0, 0}, elbow));
}

// Places the body at `base` turned by `yaw`, hips lowered by `drop`, and plants both feet flat on
// the ground under the hips (feet apart by `spread` extra units).
void Stance(Ctx& c, V3 base, float yaw, float drop, float spread = 0, float lift = 0) {
    // drop lowers only the root, so the knees bend to keep the feet down. lift raises both the
    // root and the foot targets, so the whole body leaves the ground. The hips are turned before
    // the reach because Reach reads the posed thigh.
    c.pose.rootOffset = base + V3{0, -drop + lift, 0};
    c.Rot("hips", RotY(yaw));
    for (int side = 0; side < 2; ++side) {
        const float s = side == 0 ? -1.0f : 1.0f;
        const char* thigh = side == 0 ? "thigh_R" : "thigh_L";
        const char* shin = side == 0 ? "shin_R" : "shin_L";
        const char* foot = side == 0 ? "foot_R" : "foot_L";
        const V3 rest = c.rig.bones[c.B(foot)].world;
        // The rest foot position, pushed outward by spread, is turned by yaw about `base` and kept
        // at its rest height plus lift. The feet therefore move with `base`.
        const V3 target = base + QRot(RotY(yaw), {rest.x + s * spread, 0, rest.z}) + V3{0, rest.y + lift, 0};
        // The knee pole points to −Z, the front, tilted 0.15 outward and turned with the body.
        c.Reach(thigh, shin, foot, target, QRot(RotY(yaw), {s * 0.15f, 0, -1}), {0, 0, -1});
        c.SetWorldRotation(c.B(foot), RotY(yaw));
    }
}

// Uses the same 60-frame phase as Breath.
void RelaxedArms(Ctx& c, float t) {
    const float b = std::sin(2 * kPi * t / 60);
    Arm(c, -1, 0.05f, 0.05f + 0.01f * b, 0, 0.18f);
    Arm(c, 1, 0.05f, 0.05f + 0.01f * b, 0, 0.18f);
}

void Breath(Ctx& c, float t) {
    const float b = std::sin(2 * kPi * t / 60);
    c.Rot("chest", QAxis({1, 0, 0}, 0.015f * b));
}

// The hand of `side` holding a prop placed at `where` (its grip taken from the hand's space).
void HoldProp(Ctx& c, int side, AssetPlacement where, AssetPlacement grip) {
    const Quat hand = QMul(where.rotation, QConj(grip.rotation));
    const V3 wrist = where.position - QRot(hand, grip.position);
    const bool right = side < 0;
    const AssetWorld w = c.World();
    const Quat chest = w.rotation[c.B("chest")];
    c.Reach(right ? "upperarm_R" : "upperarm_L", right ? "forearm_R" : "forearm_L", right ? "hand_R" : "hand_L", wrist,
            QRot(chest, {side * 0.8f, -0.5f, 0.6f}), {0, 0, 1});
    c.SetWorldRotation(c.B(right ? "hand_R" : "hand_L"), hand);
}

// The hand of `side` at a point in model space, fingers along `pointing`.
void HandTo(Ctx& c, int side, V3 wrist, V3 pointing) {
    const bool right = side < 0;
    const AssetWorld w = c.World();
    const Quat chest = w.rotation[c.B("chest")];
    c.Reach(right ? "upperarm_R" : "upperarm_L", right ? "forearm_R" : "forearm_L", right ? "hand_R" : "hand_L", wrist,
            QRot(chest, {side * 0.8f, -0.5f, 0.6f}), {0, 0, 1});
    c.SetWorldRotation(c.B(right ? "hand_R" : "hand_L"), QBetween({0, -1, 0}, pointing));
}

// Interpolates local rotations, not positions. At weights between 0 and 1, reached hands and feet
// therefore only roughly follow the blend of their targets. Both poses must come from the same
// rig.
AssetPose Blend(const AssetPose& a, const AssetPose& b, float w) {
    AssetPose p = a;
    for (size_t i = 0; i < p.local.size(); ++i) p.local[i] = QSlerp(a.local[i], b.local[i], w);
    p.rootOffset = Lerp(a.rootOffset, b.rootOffset, w);
    p.blink = Mix(a.blink, b.blink, w);
    return p;
}

// Hair and skirt chains: hair trails against the motion and swings with the bob; the skirt flares
// where a knee pushes it.
void Secondary(Ctx& c, float t, float speed, float period, float bounce) {
    const float ph = 2 * kPi * t / period;
    const float trail = -std::fmin(0.5f, speed * 0.9f);
    for (size_t k = 0; k < c.rig.hairChains.size(); ++k) {
        const auto& ch = c.rig.hairChains[k];
        for (size_t i = 0; i < ch.size(); ++i) {
            const float lag = ph * 2 - 0.7f * i - 0.9f * k;
            const float swing = (0.03f + bounce * 0.12f) * std::sin(lag);
            const float side = 0.025f * std::sin(ph - 0.5f * i + k);
            c.pose.local[ch[i]] = QMul(c.pose.local[ch[i]], QEuler(trail / ch.size() + swing, 0, side));
        }
    }
    const AssetWorld w = c.World();
    V3 knee[2];
    for (int s = 0; s < 2; ++s) {
        const int kb = c.B(s == 0 ? "shin_R" : "shin_L");
        // The knee's push in the hips' space.
        knee[s] = QRot(QConj(w.rotation[c.B("hips")]), w.position[kb] - w.position[c.B("hips")]) -
                  (c.rig.bones[kb].world - c.rig.bones[c.B("hips")].world);
        // The knee's displacement from its rest offset, in the hips' frame, with its vertical part
        // dropped.
        knee[s].y = 0;
    }
    for (size_t k = 0; k < c.rig.skirtChains.size(); ++k) {
        const auto& ch = c.rig.skirtChains[k];
        // Each skirt chain's outward direction comes from its first bone's rest position in the
        // horizontal plane. Each chain needs at least two bones.
        const V3 dir = Normalize({c.rig.bones[ch[0]].world.x, 0, c.rig.bones[ch[0]].world.z});
        float push = 0;
        for (int s = 0; s < 2; ++s) push += std::fmax(0.0f, Dot(knee[s], dir));
        // Only knee movement along dir counts. Flare is capped at 0.7, plus a 0.02 wobble, and
        // goes 70 % to the first bone and 30 % to the second. The axis Cross(−Y, dir) turns a −Y
        // direction towards dir.
        const float flare = std::fmin(0.7f, push * 0.32f) + 0.02f * std::sin(ph + k);
        const V3 axis = Cross({0, -1, 0}, dir);
        c.pose.local[ch[0]] = QMul(c.pose.local[ch[0]], QAxis(axis, flare * 0.7f));
        c.pose.local[ch[1]] = QMul(c.pose.local[ch[1]], QAxis(axis, flare * 0.3f + bounce * 0.05f * std::sin(ph * 2)));
    }
}

// ---- gaits --------------------------------------------------------------------------------------

struct Gait {
    // frames is the cycle length. duty is the planted fraction of the cycle, lift the swing foot's
    // height, drop how far the hips sink, and bob the hips' rise per step. arm, elbow, lean and
    // sway are angles.
    int frames;
    float speed;  // units per frame
    float duty, lift, drop, bob, arm, elbow, lean, sway;
};

// Animation 2 and any value not listed get the fastest gait: 16 frames at 1 unit per frame.
Gait GaitOf(int anim) {
    switch (anim) {
        case 1: return {30, 5.0f / 30, 0.62f, 0.9f, 0.45f, 0.12f, 0.42f, 0.25f, 0.05f, 0.07f};
        case 4: return {36, 5.0f / 30, 0.60f, 0.7f, 0.55f, 0.08f, 0.0f, 0.0f, 0.02f, 0.10f};
        case 3: return {24, 10.0f / 30, 0.55f, 1.3f, 0.65f, 0.30f, 0.70f, 0.45f, 0.08f, 0.06f};
        default: return {16, 30.0f / 30, 0.36f, 2.0f, 1.05f, 0.45f, 0.85f, 1.45f, 0.24f, 0.05f};
    }
}

void GaitPose(Ctx& c, int anim, float t) {
    const Gait g = GaitOf(anim);
    const float phi = t / g.frames;
    // The planted foot covers `stride` in duty · frames frames, which is exactly `speed`, so it
    // does not slide against a root that moves at the walking speed. For gait 1: 5/30 · 0.62 · 30
    // = 3.1 units.
    const float stride = g.speed * g.duty * g.frames;  // how far a planted foot travels
    // Runs at twice the cycle rate, one rise per step, ranging from 0 to bob.
    const float bob = g.bob * (0.5f - 0.5f * std::cos(4 * kPi * phi + 0.6f));
    c.pose.rootOffset = {0, -g.drop + bob, 0};
    c.Rot("hips", QEuler(0, g.sway * std::sin(2 * kPi * phi), 0.03f * std::sin(2 * kPi * phi)));
    Lean(c, g.lean, 0);
    c.Rot("chest", RotY(-1.2f * g.sway * std::sin(2 * kPi * phi)));
    HeadLook(c, 0.5f * g.sway * std::sin(2 * kPi * phi), -g.lean * 0.6f, anim == 4 ? 0.06f * std::sin(2 * kPi * phi) : 0);
    for (int side = 0; side < 2; ++side) {
        const float s = side == 0 ? -1.0f : 1.0f;
        // The right foot runs half a cycle ahead of the left, and p wraps into [0, 1).
        float p = phi + (side == 0 ? 0.5f : 0.0f);
        p -= std::floor(p);
        const char* foot = side == 0 ? "foot_R" : "foot_L";
        const V3 rest = c.rig.bones[c.B(foot)].world;
        V3 target = rest;
        float pitch = 0;
        // In stance the foot moves linearly from −stride/2 (front, −Z) to +stride/2. In swing it
        // returns with Smooth easing, raised on a sine arc, with the toe tipped 0.5 during the
        // first half and −0.2 at most during the second.
        if (p < g.duty) {
            target.z = -stride / 2 + stride * (p / g.duty);
        } else {
            const float q = (p - g.duty) / (1 - g.duty);
            target.z = stride / 2 - stride * Smooth(q);
            target.y += g.lift * std::sin(kPi * q);
            pitch = 0.5f * std::sin(kPi * q) * (q < 0.5f ? 1 : -0.4f);
        }
        // Fresh world transforms are needed because the hips were rotated above.
        const AssetWorld w = c.World();
        c.Reach(side == 0 ? "thigh_R" : "thigh_L", side == 0 ? "shin_R" : "shin_L", foot, target,
                QRot(w.rotation[c.B("hips")], {s * 0.1f, 0, -1}), {0, 0, -1});
        // Set in model space, so the foot does not follow the hips' sway.
        c.SetWorldRotation(c.B(foot), QAxis({1, 0, 0}, pitch));
        // At p = 0, with this side's foot furthest forward, the same-side arm is swung furthest
        // back.
        const float swing = std::cos(2 * kPi * p);
        if (anim == 4) {
            // Walk A2: hands clasped behind the back.
            Arm(c, (int)s, -0.45f, 0.25f, 0.5f, 1.0f);
        } else {
            Arm(c, (int)s, -g.arm * swing, 0.08f, 0, g.elbow + 0.15f * (1 + swing));
        }
    }
    // The hair and skirt period is half the cycle, with bounce set to twice the bob.
    Secondary(c, t, g.speed, g.frames / 2.0f, g.bob * 2);
}

// ---- standing and activities ----------------------------------------------------------------------

void StandPose(Ctx& c, float t, bool look) {
    // The weight shift has a 120-frame period; hips and spine roll in opposite directions. Stance
    // moves the whole body, planted feet included, by 0.12 · shift along x. The drop breathes
    // between 0.09 and 0.15.
    const float shift = std::sin(2 * kPi * t / 120);
    c.Rot("hips", QAxis({0, 0, 1}, 0.02f * shift));
    Stance(c, {0.12f * shift, 0, 0}, 0, 0.12f + 0.03f * std::sin(2 * kPi * t / 60));
    c.Rot("spine", QAxis({0, 0, 1}, -0.025f * shift));
    Breath(c, t);
    RelaxedArms(c, t);
    if (look) {
        // The head glances about +0.35 over frames 18 to 62 and −0.3 over frames 60 to 112. Blinks
        // happen only when `look` is set.
        const float yaw = 0.35f * Pulse(t, 18, 32, 52, 62) - 0.3f * Pulse(t, 60, 74, 98, 112);
        HeadLook(c, yaw, 0.04f, 0.05f * Pulse(t, 60, 74, 98, 112));
    }
    c.pose.blink = look ? Blink(t, {44, 100}) : 0;
    Secondary(c, t, 0, 60, 0.1f);
}

// Animation 10. The root is lifted 3.6 with no Stance, so the feet hang free. The legs swing half
// a cycle apart.
void Dangle(Ctx& c, float t) {
    const float ph = 2 * kPi * t / 60;
    c.pose.rootOffset = {0, 3.6f, 0};
    c.Rot("hips", QEuler(0.05f * std::sin(ph), 0, 0.07f * std::sin(ph)));
    c.Rot("spine", QAxis({1, 0, 0}, 0.08f));
    HeadLook(c, 0.1f * std::sin(ph), -0.1f, 0.12f * std::sin(ph + 0.5f));
    for (int side = 0; side < 2; ++side) {
        const float s = side == 0 ? -1.0f : 1.0f;
        const float k = std::sin(ph + side * kPi);
        c.Rot(side == 0 ? "thigh_R" : "thigh_L", QEuler(0.35f * k + 0.15f, 0, s * 0.06f));
        c.Rot(side == 0 ? "shin_R" : "shin_L", QAxis({1, 0, 0}, -0.35f - 0.3f * (0.5f + 0.5f * k)));
        c.Rot(side == 0 ? "foot_R" : "foot_L", QAxis({1, 0, 0}, 0.4f));
        Arm(c, (int)s, 0.25f * std::sin(ph + 1 + side * kPi), 0.35f, 0, 0.5f + 0.2f * k);
    }
    c.pose.blink = Blink(t, {30});
    Secondary(c, t, 0.1f, 30, 0.6f);
}

// Talking gestures of one arm over [a, b].
void Gesture(Ctx& c, int side, float t, float a, float b, float size) {
    // The gesture ramps in over 6 frames, holds, and ramps out over 6. It stops early at zero
    // weight.
    const float w = Pulse(t, a, a + 6, b - 6, b);
    if (w <= 0) return;
    const float wave = std::sin(2 * kPi * (t - a) / 14);
    Arm(c, side, w * (0.5f + 0.15f * wave) * size, w * 0.15f, w * -0.3f, w * (1.3f + 0.25f * wave));
}

// Leans back (negative forward), shakes the chest on a 5-frame period and tips the head up.
void Laugh(Ctx& c, float t, float a, float b) {
    const float w = Pulse(t, a, a + 4, b - 4, b);
    if (w <= 0) return;
    Lean(c, -0.12f * w, 0);
    c.Rot("chest", QAxis({1, 0, 0}, 0.03f * w * std::sin(2 * kPi * t / 5)));
    HeadLook(c, 0, -0.15f * w, 0.05f * w);
}

// Lasts 12 frames: down for 6 frames, peaking at 0.25, then up for 6 at half that. For example, d
// = 3 gives 0.25 and d = 9 gives −0.125.
void Nod(Ctx& c, float t, float a) {
    const float d = t - a;
    if (d < 0 || d > 12) return;
    HeadLook(c, 0, 0.25f * std::sin(kPi * d / 6) * (d < 6 ? 1 : 0.5f), 0);
}

AssetPlacement Place(V3 p, Quat q) { return {p, q}; }

// The phone looked at, in the right hand in front of the chest (body turned by `yaw`, at `base`).
AssetPlacement PhoneLooked(V3 base, float yaw) {
    const Quat r = QMul(RotY(yaw), QAxis({1, 0, 0}, -0.9f));
    return Place(base + QRot(RotY(yaw), {-0.45f, 11.4f, -2.2f}), r);
}

// Character 0's phone pose (solo loop): the right hand holds the phone still.
void PhoneSolo(Ctx& c, float t) {
    Stance(c, {0, 0, 0}, 0, 0.12f + 0.03f * std::sin(2 * kPi * t / 60));
    Breath(c, t);
    RelaxedArms(c, t);
    const AssetPlacement phone = PhoneLooked({0, 0, 0}, 0);
    HoldProp(c, -1, phone, AssetPhoneGrip());
    HeadLook(c, -0.12f, 0.42f + 0.05f * Pulse(t, 60, 64, 70, 74), 0.06f * Pulse(t, 95, 105, 110, 119));
    Laugh(c, t, 60, 72);
    // The left hand taps the screen now and then.
    const float tap = Pulse(t, 28, 36, 46, 54) + Pulse(t, 76, 82, 88, 94);
    // The tap point sits in the phone's space, its depth moving on a 6-frame period.
    const V3 screen = phone.position + QRot(phone.rotation, {0.05f, 0.1f, -0.7f - 0.08f * std::sin(2 * kPi * t / 6)});
    // The two pulses do not overlap, so tap stays within [0, 1]. The pose is snapshotted, the left
    // hand reached, and the result blended back by tap.
    if (tap > 0) {
        Ctx rest = c;
        HandTo(c, 1, screen, QRot(phone.rotation, {0, 0.3f, 1}));
        c.pose = Blend(rest.pose, c.pose, tap);
    }
    c.pose.blink = Blink(t, {18, 100});
    Secondary(c, t, 0, 60, 0.1f);
}

// The book's hold by character 1 (both hands at its edges).
void HoldBook(Ctx& c) {
    const AssetPlacement book = AssetBookPlacement();
    for (int side = -1; side <= 1; side += 2) {
        // Both hands go to ±1.55 along the book's x, slightly below and in front of its centre.
        const V3 wrist = book.position + QRot(book.rotation, {side * 1.55f, -0.55f, -0.35f});
        HandTo(c, side, wrist, QRot(book.rotation, {-side * 0.45f, 0.55f, -0.7f}));
    }
}

void ReadPose(Ctx& c, float t, float headYaw, float lookUp) {
    Stance(c, {0, 0, 0}, headYaw * 0.25f, 0.12f + 0.03f * std::sin(2 * kPi * t / 60));
    Breath(c, t);
    RelaxedArms(c, t);
    HoldBook(c);
    const float scan = 0.1f * std::sin(2 * kPi * t / 30);
    HeadLook(c, Mix(scan, headYaw, lookUp), Mix(0.45f, 0.0f, lookUp), 0.05f * lookUp);
}

// Character 2's solo dance: side steps 8 units to the left, dancing there, and back.
void DancePose(Ctx& c, float t) {
    // Feet positions along x: steps of 1.6 units, the leading foot first.
    auto footX = [&](int side, float time) {
        // Five steps of 1.6 units, 8 in all. On the way out the right foot starts each step at 12k
        // and the left 6 frames later; on the way back, from frame 100, the left leads. For
        // example, at t = 30 the right foot is at −4.8 and the left at −3.2.
        float x = 0;
        for (int k = 0; k < 5; ++k) {
            const float lead = 12.0f * k + (side == 0 ? 0 : 6);
            x -= 1.6f * Ramp(time, lead, lead + 6) - 1.6f * Ramp(time, 100 + 12.0f * k + (side == 0 ? 6 : 0),
                                                                  100 + 12.0f * k + (side == 0 ? 12 : 6));
        }
        return x;
    };
    const float xr = footX(0, t), xl = footX(1, t);
    // The root follows the midpoint of the feet.
    const float xc = 0.5f * (xr + xl);
    const float dance = Pulse(t, 58, 64, 96, 102);
    // Zero outside the 58–102 dance window. |sin| gives one hop every 6 frames.
    const float hop = dance * 0.35f * std::fabs(std::sin(2 * kPi * t / 12));
    c.pose.rootOffset = {xc, -0.25f - 0.15f * std::fabs(std::sin(kPi * t / 6)) + hop, 0};
    c.Rot("hips", QAxis({0, 0, 1}, 0.06f * std::sin(kPi * t / 6)));
    for (int side = 0; side < 2; ++side) {
        const float s = side == 0 ? -1.0f : 1.0f;
        const char* foot = side == 0 ? "foot_R" : "foot_L";
        const V3 rest = c.rig.bones[c.B(foot)].world;
        const float x = side == 0 ? xr : xl;
        // The foot lifts while it moves.
        const float moving = std::fabs(footX(side, t + 0.5f) - footX(side, t - 0.5f));
        const V3 target{rest.x + x, rest.y + std::fmin(0.8f, moving * 1.2f) + hop, rest.z};
        c.Reach(side == 0 ? "thigh_R" : "thigh_L", side == 0 ? "shin_R" : "shin_L", foot, target, {s * 0.2f, 0, -1},
                {0, 0, -1});
        // The feet stay level in model space.
        c.SetWorldRotation(c.B(foot), Quat{});
        const float wave = std::sin(2 * kPi * t / 24 + side * kPi);
        Arm(c, (int)s, 0.3f + 0.2f * wave, 0.3f + dance * (1.9f + 0.4f * wave), 0, 0.6f + 0.4f * wave);
    }
    HeadLook(c, 0.2f * std::sin(2 * kPi * t / 48), -0.05f, 0.12f * std::sin(2 * kPi * t / 24));
    c.pose.blink = Blink(t, {40, 130});
    Secondary(c, t, 0.1f, 24, 0.5f);
}

// ---- the animations of each character ----------------------------------------------------------

void CharacterActivity(Ctx& c, int character, int anim, float t) {
    const AssetRig& rig = c.rig;
    // Encodes character · 16 + anim. Any key not listed runs the default case.
    switch (character * 16 + anim) {
        // Character 0: the phone.
        case 5: {
            // Blends the non-glancing stand at time t towards frame 0 of the phone loop over 10
            // frames. Animation 5 does not loop, so after frame 10 it holds the phone pose.
            Ctx from(rig), to(rig);
            StandPose(from, t, false);
            PhoneSolo(to, 0);
            c.pose = Blend(from.pose, to.pose, Ramp(t, 0, 10));
            c.pose.blink = Blink(t, {16});
            return;
        }
        case 6: PhoneSolo(c, t); return;
        case 7: {  // with character 1, standing 5.5 units to the left, telling a story
            const V3 base{-5.5f, 0, 0};
            Stance(c, base, -0.55f, 0.12f);
            Breath(c, t);
            RelaxedArms(c, t);
            HeadLook(c, -0.2f, 0.0f, 0.06f * std::sin(2 * kPi * t / 40));
            Gesture(c, -1, t, 8, 42, 1.0f);
            Nod(c, t, 48);
            Laugh(c, t, 66, 88);
            Gesture(c, 1, t, 88, 116, 0.8f);
            c.pose.blink = Blink(t, {34, 96});
            Secondary(c, t, 0, 60, 0.15f);
            return;
        }
        case 8: {  // with character 2, showing her the phone
            const float yaw = -0.5f;
            Stance(c, {0, 0, 0}, yaw, 0.12f);
            Breath(c, t);
            RelaxedArms(c, t);
            const AssetPlacement look = PhoneLooked({0, 0, 0}, yaw);
            // The shown phone is turned −90° about Y and tipped −0.25.
            const Quat showRot = QMul(RotY(-kPi * 0.5f), QAxis({1, 0, 0}, -0.25f));
            const AssetPlacement show = Place(QRot(RotY(yaw), {-0.2f, 12.0f, -3.0f}), showRot);
            // out rises over frames 25–45 and falls over 110–135. Position is lerped and rotation
            // slerped between the phone held to the face and the phone shown.
            const float out = Pulse(t, 25, 45, 110, 135);
            HoldProp(c, -1, Place(Lerp(look.position, show.position, out), QSlerp(look.rotation, show.rotation, out)),
                     AssetPhoneGrip());
            HeadLook(c, Mix(-0.1f, -0.55f, out), Mix(0.4f, 0.0f, out), 0.08f * out);
            Nod(c, t, 70);
            Laugh(c, t, 86, 104);
            c.pose.blink = Blink(t, {15, 60, 120});
            Secondary(c, t, 0, 60, 0.15f);
            return;
        }
        case 9: {  // trio: on the left of the group
            Stance(c, {-5.0f, 0, 0}, -0.35f, 0.12f);
            Breath(c, t);
            RelaxedArms(c, t);
            HeadLook(c, -0.25f * Pulse(t, 10, 20, 60, 70) + 0.2f * Pulse(t, 80, 90, 130, 140), 0.0f, 0.05f);
            Gesture(c, -1, t, 10, 50, 1.0f);
            Laugh(c, t, 96, 120);
            Nod(c, t, 70);
            c.pose.blink = Blink(t, {40, 110});
            Secondary(c, t, 0, 60, 0.15f);
            return;
        }
        // Character 1: the book.
        case 16 + 5: {
            // The same lead-in as character 0's, with the reading pose at frame 0 as the target.
            Ctx from(rig), to(rig);
            StandPose(from, t, false);
            ReadPose(to, 0, 0, 0);
            c.pose = Blend(from.pose, to.pose, Ramp(t, 0, 10));
            c.pose.blink = Blink(t, {20});
            return;
        }
        case 16 + 6:
            ReadPose(c, t, 0, 0);
            c.pose.blink = Blink(t, {30, 80, 112});
            Secondary(c, t, 0, 60, 0.1f);
            return;
        case 16 + 7:  // reading aloud to character 0 on her left (at -x)
            ReadPose(c, t, 0.5f, Pulse(t, 30, 40, 58, 66) + Pulse(t, 98, 104, 112, 118));
            c.pose.blink = Blink(t, {20, 75});
            Secondary(c, t, 0, 60, 0.1f);
            return;
        case 16 + 8: {  // with character 2: 2.5 units to the left, chatting
            Stance(c, {-2.5f, 0, 0}, -0.5f, 0.12f);
            Breath(c, t);
            RelaxedArms(c, t);
            // Both hands are clasped in front of the hips, 0.35 either side. The clasp is blended
            // in from a snapshot.
            const float clasp = Pulse(t, 0, 1, 34, 42) + Pulse(t, 112, 119, 125, 130);
            if (clasp > 0) {
                Ctx rest = c;
                const AssetWorld w = c.World();
                const V3 front = w.position[c.B("hips")] + QRot(w.rotation[c.B("hips")], {0, 0.9f, -1.3f});
                HandTo(c, -1, front + QRot(w.rotation[c.B("hips")], {-0.35f, 0, 0}), QRot(w.rotation[c.B("hips")], {1, -0.3f, 0}));
                HandTo(c, 1, front + QRot(w.rotation[c.B("hips")], {0.35f, 0, 0}), QRot(w.rotation[c.B("hips")], {-1, -0.3f, 0}));
                c.pose = Blend(rest.pose, c.pose, clasp);
            }
            Gesture(c, 1, t, 42, 80, 0.9f);
            const float mouth = Pulse(t, 84, 92, 104, 112);
            if (mouth > 0) {
                Ctx rest = c;
                const AssetWorld w = c.World();
                // The hand rises to a point in the head's frame, pointing up and forward in model
                // space.
                HandTo(c, -1, w.position[c.B("head")] + QRot(w.rotation[c.B("head")], {-0.3f, 1.3f, -3.2f}), {0.4f, 1, -0.3f});
                c.pose = Blend(rest.pose, c.pose, mouth);
            }
            Laugh(c, t, 82, 112);
            HeadLook(c, -0.25f, 0.05f, -0.08f);
            c.pose.blink = Blink(t, {25, 70});
            Secondary(c, t, 0, 60, 0.12f);
            return;
        }
        case 16 + 9: {  // trio: in the middle front, turned a little to the left
            Stance(c, {0, 0, 0}, 0.35f, 0.12f);
            Breath(c, t);
            RelaxedArms(c, t);
            HeadLook(c, 0.3f * Pulse(t, 5, 15, 70, 80) - 0.2f * Pulse(t, 90, 100, 130, 140), 0.03f, -0.06f);
            Nod(c, t, 30);
            Nod(c, t, 50);
            Laugh(c, t, 96, 120);
            Gesture(c, 1, t, 100, 140, 0.7f);
            c.pose.blink = Blink(t, {60, 125});
            Secondary(c, t, 0, 60, 0.12f);
            return;
        }
        // Character 2: dancing alone, the phone with character 0, chatting.
        case 32 + 5: {
            Ctx rest(rig);
            StandPose(rest, 0, false);
            // The stand is frozen at frame 0, so only the arms, lean, head and chains move.
            StandPose(c, 0, false);
            const float up = Pulse(t, 2, 12, 24, 36);
            // Raises both arms up to 2.7 rad outward over frames 2 to 36.
            Arm(c, -1, 0.2f * up, 2.7f * up, 0, 0.3f * up);
            Arm(c, 1, 0.2f * up, 2.7f * up, 0, 0.3f * up);
            // Sways one way over frames 12–26, then the other over frames 20–34.
            Lean(c, 0, 0.25f * Pulse(t, 12, 18, 20, 26) - 0.25f * Pulse(t, 20, 26, 28, 34));
            HeadLook(c, 0, -0.15f * up, 0);
            c.pose.blink = Blink(t, {8});
            Secondary(c, t, 0, 40, 0.2f);
            return;
        }
        case 32 + 6: DancePose(c, t); return;
        case 32 + 7: {  // with character 0, 5.5 units to the right, her own phone in hand
            const V3 base{5.5f, 0, 0};
            const float yaw = 0.7f;
            Stance(c, base, yaw, 0.12f);
            Breath(c, t);
            RelaxedArms(c, t);
            const AssetPlacement look = PhoneLooked(base, yaw);
            const Quat showRot = QMul(RotY(kPi * 0.5f), QAxis({1, 0, 0}, -0.25f));
            const AssetPlacement show = Place(base + QRot(RotY(yaw), {-0.6f, 12.0f, -3.0f}), showRot);
            const float out = Pulse(t, 66, 80, 96, 110);
            HoldProp(c, -1, Place(Lerp(look.position, show.position, out), QSlerp(look.rotation, show.rotation, out)),
                     AssetPhoneGrip());
            const float atFriend = Pulse(t, 8, 16, 50, 58);
            HeadLook(c, Mix(-0.1f, 0.5f, atFriend), Mix(0.4f, 0.1f, atFriend), 0.1f * atFriend);
            Nod(c, t, 30);
            Gesture(c, 1, t, 20, 52, 0.7f);
            c.pose.blink = Blink(t, {12, 62, 112});
            Secondary(c, t, 0, 60, 0.15f);
            return;
        }
        case 32 + 8: {  // with character 1, 2.5 units to the right, lively
            // The positive half of a 16-frame sine, gated to frames 84–100. At t = 88 the sine is
            // 1, so the lift is about 0.5.
            const float hop = 0.5f * std::fmax(0.0f, std::sin(kPi * (t - 84) / 8)) * Pulse(t, 84, 84.5f, 99, 100);
            Stance(c, {2.5f, 0, 0}, 0.5f, 0.12f, 0, hop);
            Breath(c, t);
            RelaxedArms(c, t);
            // Hands on hips, with the elbows bent up to 1.9, at the start and end of the loop.
            const float hipsHands = Pulse(t, 0, 1, 28, 36) + Pulse(t, 116, 119, 125, 130);
            if (hipsHands > 0) {
                Arm(c, -1, -0.2f * hipsHands, 0.75f * hipsHands, 0.6f * hipsHands, 1.9f * hipsHands);
                Arm(c, 1, -0.2f * hipsHands, 0.75f * hipsHands, 0.6f * hipsHands, 1.9f * hipsHands);
            }
            Gesture(c, -1, t, 38, 72, 1.2f);
            Gesture(c, 1, t, 44, 72, 1.1f);
            Laugh(c, t, 80, 100);
            const float wave = Pulse(t, 100, 104, 112, 116);
            // Arm composes with the earlier calls. At zero wave it adds identity rotations.
            Arm(c, 1, 0.2f * wave, 2.2f * wave, 0, (0.6f + 0.3f * std::sin(2 * kPi * t / 6)) * wave);
            HeadLook(c, 0.3f, 0.0f, 0.08f);
            c.pose.blink = Blink(t, {20, 60});
            Secondary(c, t, 0, 60, 0.2f);
            return;
        }
        default: {  // 32 + 9: trio, behind between the others, cheering
            // Placed at +Z, away from the viewer, who is on −Z.
            const V3 base{-2.5f, 0, 3.5f};
            const float bounce = 0.25f * std::fabs(std::sin(2 * kPi * t / 20)) * Pulse(t, 15, 20, 55, 60);
            Stance(c, base, 0, 0.12f, 0, bounce);
            Breath(c, t);
            RelaxedArms(c, t);
            const float cheer = Pulse(t, 15, 22, 50, 58);
            const float wave = std::sin(2 * kPi * t / 10);
            Arm(c, -1, 0.2f * cheer, (2.4f + 0.2f * wave) * cheer, 0, 0.4f * cheer);
            Arm(c, 1, 0.2f * cheer, (2.4f - 0.2f * wave) * cheer, 0, 0.4f * cheer);
            const float clap = Pulse(t, 72, 78, 100, 106);
            if (clap > 0) {
                Ctx rest = c;
                // The hands close to 0.25 and open to 0.5 either side, every 4 frames.
                const float gap = 0.25f + 0.25f * std::fabs(std::sin(2 * kPi * t / 8));
                HandTo(c, -1, base + V3{-gap, 11.6f, -2.0f}, {1, 0.6f, 0});
                HandTo(c, 1, base + V3{gap, 11.6f, -2.0f}, {-1, 0.6f, 0});
                c.pose = Blend(rest.pose, c.pose, clap);
            }
            HeadLook(c, 0.2f * std::sin(2 * kPi * t / 75), -0.1f * cheer, 0.1f * std::sin(2 * kPi * t / 37));
            Laugh(c, t, 110, 130);
            c.pose.blink = Blink(t, {5, 66, 120});
            // The hop also feeds the hair and skirt bounce.
            Secondary(c, t, 0, 40, 0.3f + bounce);
            return;
        }
    }
}

}  // namespace

// HoldProp inverts this placement: the hand's world rotation becomes the phone's rotation times
// the conjugate of this one.
AssetPlacement AssetPhoneGrip() {
    // The phone lies along the right palm (which faces +x at rest), its top towards the fingertips,
    // its screen facing away from the palm.
    AssetPlacement g;
    g.position = {0.42f, -0.72f, -0.05f};
    g.rotation = AssetBasisRotation({0, 1, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0});
    return g;
}

// Fixed in model space, so it does not follow Stance's yaw in ReadPose; the hands reach to it
// wherever the body turns.
AssetPlacement AssetBookPlacement() {
    // Open in front of the chest, pages tilted up towards the reader.
    return {{0, 11.0f, -2.6f}, QAxis({1, 0, 0}, -0.8f)};
}

// Lengths are in frames. Each gait lasts one cycle. Animation 10 and any value not listed get 60.
int AssetAnimLength(int character, int anim) {
    switch (anim) {
        case 0: return 120;
        case 1: case 2: case 3: case 4: return GaitOf(anim).frames;
        case 5: return character == 2 ? 40 : 30;
        case 6: return character == 2 ? 160 : 120;
        case 7: return 120;
        case 8: return character == 0 ? 150 : 120;
        case 9: return 150;
        default: return 60;
    }
}

// Units per frame, matching the gaits' stride, and 0 for every other animation.
float AssetAnimSpeed(int anim) { return anim >= 1 && anim <= 4 ? GaitOf(anim).speed : 0.0f; }

// Wraps time only for looping animations that have reached their length; for example, length 120
// and time 250 give 10. Animation 5 and negative times are not wrapped.
AssetPose AssetPoseAt(const AssetRig& rig, int anim, float time) {
    Ctx c(rig);
    const int length = AssetAnimLength(rig.character, anim);
    const bool loops = anim != 5;
    const float t = loops && time >= length ? std::fmod(time, (float)length) : time;
    // Animation 0 is the stand with glances, 1 to 4 the gaits and 10 the dangle. Every other value
    // goes to the character's own activities.
    if (anim == 0) StandPose(c, t, true);
    else if (anim >= 1 && anim <= 4) GaitPose(c, anim, t);
    else if (anim == 10) Dangle(c, t);
    else CharacterActivity(c, rig.character, anim, t);
    return c.pose;
}
