// The three characters: body, face, hair and clothes as smooth surfaces skinned to the rig, toon
// materials with their textures, the blink shape, rigid bodies and joints on the hair and skirt
// chains, and the eleven animation sets baked from the pose functions.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/assets/AssetImages.h"
#include "tools/assets/AssetMesh.h"
#include "tools/assets/AssetRig.h"

namespace {

// Builds one character's model from procedural surfaces and writes it out with its textures.
// Builder evaluates parametric surfaces (tubes along rig bones, profile-swept rings, shells around
// the head shape) into material-tagged parts and skins each part to nearby bones by distance.
// Document runs the part builders in a fixed order, then emits the bone frames, textures, toon
// materials, one merged mesh per material and culling mode, the blink shape, rigid bodies and
// joints on the hair and skirt chains, and sampled animation sets. Head must run before Document
// reads headPart, lidFirst, lidCount and lidClosed, and the last two also need the merged face
// mesh to begin at vertex 0.
enum { kMatSkin, kMatFace, kMatHair, kMatTop, kMatBottom, kMatLegs, kMatShoes, kMaterialCount };
// Texture slots in the order of texNames in Document; the two toon ramps come last, and Document
// tells them apart by comparing against kTexToonSkin.
enum { kTexFace, kTexHair, kTexCloth, kTexSkirt, kTexLegs, kTexToonSkin, kTexToonCloth, kTextureCount };

// ---- surfaces along paths -------------------------------------------------------------------------

V3 CatmullRom(const std::vector<V3>& p, float s) {
    // n is the number of segments, so the path needs at least two points; for three points n is 2.
    const int n = (int)p.size() - 1;
    float f = Clamp01(s) * n;
    // Clamping i to n - 1 makes s = 1 land on segment n - 1 with t = 1, i.e. exactly on the last
    // point, instead of reading past the end. Example with three points: s = 0.75 gives f = 1.5, i
    // = 1, t = 0.5.
    int i = std::min(n - 1, (int)f);
    const float t = f - i;
    // At the ends the missing neighbour is replaced by the end point itself, so the first and last
    // segments still have four control points.
    const V3 p0 = p[std::max(0, i - 1)], p1 = p[i], p2 = p[i + 1], p3 = p[std::min(n, i + 2)];
    const float t2 = t * t, t3 = t2 * t;
    // Uniform Catmull-Rom in polynomial form: at t = 0 it evaluates to p1 and at t = 1 to p2, so
    // the curve passes through every path point.
    return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 + (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
           0.5f;
}

// A tube along `path` with radii (across, front-back) from `radius`(s) and rounded, closed ends.
// `front` is the direction the tube's "front" (angle 0) faces.
AssetSurfaceFn Tube(std::vector<V3> path, std::function<V3(float)> radius, V3 front, float exponent = 2.0f) {
    // The path, radius function and front are captured by value, so the returned surface stays
    // usable after the caller's locals are gone.
    return [=](float u, float v) {
        // v in [0, 1]: the first and last 12 % round the ends off.
        const float cap = 0.12f;
        float s, k;
        // Cap rows: k follows a quarter circle from 0 at v = 0 to 1 at v = cap, so the ring
        // shrinks to a point at the very end. For example, v = 0.06 gives k = sqrt(1 - 0.25) ≈
        // 0.87.
        if (v < cap) {
            s = 0;
            k = std::sqrt(std::fmax(0.0f, 1 - (1 - v / cap) * (1 - v / cap)));
        } else if (v > 1 - cap) {
            s = 1;
            k = std::sqrt(std::fmax(0.0f, 1 - ((v - (1 - cap)) / cap) * ((v - (1 - cap)) / cap)));
        } else {
            // The body rows remap v from [0.12, 0.88] onto the whole path; v = 0.5 gives s = 0.5.
            s = (v - cap) / (1 - 2 * cap);
            k = 1;
        }
        const V3 c = CatmullRom(path, s);
        // Tangent by a central difference of ±0.01 along s, clamped to [0, 1] so the end rows
        // still get a one-sided estimate.
        const V3 tangent = Normalize(CatmullRom(path, std::fmin(1.0f, s + 0.01f)) - CatmullRom(path, std::fmax(0.0f, s - 0.01f)));
        const V3 r = radius(s);
        V3 centre = c;
        // Within the caps the ring centre slides past the end point along the tangent by up to 0.9
        // of the across radius, so the end bulges into a dome instead of a flat disc.
        if (v < cap) centre = c - tangent * (r.x * 0.9f * (1 - v / cap));
        if (v > 1 - cap) centre = c + tangent * (r.x * 0.9f * ((v - (1 - cap)) / cap));
        // Removes the tangent component from front, giving a frame axis perpendicular to the tube
        // that still points as close to front as possible.
        const V3 n = Normalize(front - tangent * Dot(front, tangent));
        const V3 b = Cross(tangent, n);
        const V3 ring = AssetRingPoint(2 * kPi * u, r.x * k, r.z * k, exponent);
        // The ring's x goes along the binormal and its z along -n, so the ring angle is measured
        // in the plane across the tube.
        return centre + b * ring.x + n * (-ring.z);
    };
}

// Profile lookup: rows of (key, a, b) smoothly interpolated at `x`.
V3 Profile(const std::vector<V3>& rows, float x) {
    // Rows must be sorted by their first component. Keys below the first row or above the last
    // return that end row unchanged.
    if (x <= rows.front().x) return rows.front();
    for (size_t i = 1; i < rows.size(); ++i)
        if (x <= rows[i].x) {
            // The local parameter is eased by Smooth before the lerp, so consecutive rows join
            // without kinks. All three components are interpolated, and callers read only the
            // value columns.
            const float t = Smooth((x - rows[i - 1].x) / (rows[i].x - rows[i - 1].x));
            return Lerp(rows[i - 1], rows[i], t);
        }
    return rows.back();
}

// Accumulates one character's parts and rig-derived data; every public step reads the rig built in
// the constructor.
struct Builder {
    int index;
    const AssetLook& look;
    AssetRig rig;
    std::vector<AssetPart> parts;
    int headPart = -1;
    // Eyelid vertices as an index range inside the head part. After Head they hold the open rest
    // pose, and lidClosed keeps their closed positions in the same order.
    int lidFirst = -1, lidCount = 0;
    std::vector<V3> lidClosed;  // closed positions of the eyelid vertices

    Builder(int i) : index(i), look(AssetLookOf(i)), rig(AssetMakeRig(i)) {}

    // Bone index by name; Bones treats a negative result as a missing bone.
    int B(const char* n) const { return rig.Find(n); }
    // Returns a reference into parts, which is only valid until the next Part call, because
    // push_back may reallocate the vector.
    AssetPart& Part(int material, bool doubleSided = false) {
        parts.push_back(AssetPart());
        parts.back().material = material;
        parts.back().doubleSided = doubleSided;
        return parts.back();
    }
    std::vector<int> Bones(std::initializer_list<const char*> names) const {
        std::vector<int> out;
        for (const char* n : names)
            if (B(n) >= 0) out.push_back(B(n));
        return out;
    }

    void Head() {
        const AssetHead& h = AssetHeadShape();
        // The index is taken before Part appends, so it names the head part; Document later uses
        // it to read the lid vertices.
        headPart = (int)parts.size();
        AssetPart& p = Part(kMatFace);
        const int first = AssetAddSurface(
            &p, 48, 32, true,
            [&](float u, float v) {
                // Starting the angle at pi puts the seam at the back, since angle 0 is the front.
                // v = 0 is the crown (y = cy + ry) and v = 1 the chin end (y = cy - ry).
                const float a = kPi + 2 * kPi * u;
                const float phi = kPi * v;
                const float y = h.cy + h.ry * std::cos(phi);
                const float k = h.Taper(y) * std::sin(phi);
                const V3 r = AssetRingPoint(a, h.rx * k, h.rz * k, 2.0f);
                return V3{r.x, y, r.z};
            },
            [](float, float, V3 q, float* uv) { AssetFaceUv(q.x, q.y, &uv[0], &uv[1]); });
        AssetWeightByDistance(&p, first, rig.bones, Bones({"neck", "head"}), 2, 4);
        // Eyelids: a patch over each eye, closed here; the rest pose folds it up under the brow.
        const V3 centre{0, h.cy, 0};
        for (int side = -1; side <= 1; side += 2) {
            float ex, ey, hw, hh;
            // The box comes back for one side and is mirrored by side; both lids use the same
            // half-width and half-height.
            AssetEyeBox(index, &ex, &ey, &hw, &hh);
            ex *= side;
            const int lid = AssetAddSurface(
                &p, 8, 4, false,
                [&](float u, float v) {
                    // u spans 1.25 times the eye box width. The arch term is 1 at the middle and 0
                    // at the sides, so the lid's top and bottom bow outward in the centre.
                    const float x = ex + (u - 0.5f) * 2 * hw * 1.25f;
                    const float arch = 1 - 4 * (u - 0.5f) * (u - 0.5f);
                    const float top = ey + hh * (0.8f + 0.3f * arch);
                    const float low = ey - hh * (0.35f + 0.2f * arch);
                    const float y = Mix(top, low, v);
                    // The 0.06 offset is towards -z, the front direction the tubes use, so the lid
                    // sits just in front of the face surface.
                    return V3{x, y, h.FrontZ(x, y) - 0.06f};
                },
                [](float u, float v, V3, float* uv) {
                    // Each lid samples one fixed corner region of the face texture.
                    uv[0] = 0.03f + 0.14f * u;
                    uv[1] = 0.84f + 0.14f * v;
                },
                &centre);
            AssetWeightByDistance(&p, lid, rig.bones, Bones({"head"}), 1, 1);
            // lidFirst is set only by the first lid, while lidCount is recomputed after each one.
            // Because nothing else is added to p between the two lids, the range covers both
            // patches.
            if (lidFirst < 0) lidFirst = lid;
            lidCount = (int)p.mesh.vertices.size() - lidFirst;
        }
        for (int i = lidFirst; i < lidFirst + lidCount; ++i) {
            Mv1BuildVertex& v = p.mesh.vertices[i];
            lidClosed.push_back({v.position[0], v.position[1], v.position[2]});
            // Open: every row of the patch sits on its top row.
            const int local = (i - lidFirst) % (9 * 5);
            const int column = local % 9;
            const Mv1BuildVertex& topRow = p.mesh.vertices[i - local + column];
            v.position[1] = topRow.position[1];
            v.position[2] = topRow.position[2];
            // The moved vertices get normals pointing out from the head centre, scaled by the head
            // radii, in place of the closed patch's normals.
            v.normal[0] = v.position[0] / h.rx;
            v.normal[1] = (v.position[1] - h.cy) / h.ry;
            v.normal[2] = v.position[2] / h.rz;
            const V3 n = Normalize({v.normal[0], v.normal[1], v.normal[2]});
            v.normal[0] = n.x;
            v.normal[1] = n.y;
            v.normal[2] = n.z;
        }
    }

    void Neck() {
        AssetPart& p = Part(kMatSkin);
        const int first = AssetAddSurface(&p, 16, 8, true,
                                          Tube({{0, 13.3f, 0.1f}, {0, 14.3f, 0.15f}, {0, 15.4f, 0.3f}},
                                               [](float) { return V3{0.62f, 0, 0.58f}; }, {0, 0, -1}));
        AssetWeightByDistance(&p, first, rig.bones, Bones({"chest", "neck", "head"}), 3, 4);
    }

    void Torso() {
        // Rows of (height, half-width, half-depth) from the hem at 8.2, where the radius is zero
        // and the surface closes, to the neckline.
        const std::vector<V3> rows = {{8.2f, 0.0f, 0.0f},   {8.45f, 1.55f, 1.15f}, {8.9f, 1.95f, 1.45f},
                                      {9.7f, 1.9f, 1.42f},  {10.6f, 1.55f, 1.15f}, {11.6f, 1.72f, 1.28f},
                                      {12.5f, 1.95f, 1.38f}, {13.25f, 1.95f, 1.22f}, {13.75f, 1.35f, 0.95f},
                                      {14.05f, 0.62f, 0.6f}};
        // Character 2's top reaches slightly higher. Above the last row, Profile simply repeats
        // that row.
        const float yTop = index == 2 ? 14.15f : 14.05f;
        AssetPart& p = Part(kMatTop);
        const int first = AssetAddSurface(
            &p, 40, 24, true,
            [&](float u, float v) {
                // v = 0 is the top and v = 1 the bottom. The exponent 2.5 makes each cross-section
                // squarer than an ellipse.
                const float y = Mix(yTop, 8.2f, v);
                V3 r = Profile(rows, y);
                if (index == 2) r = r * 1.06f;  // the hoodie is roomier
                const V3 q = AssetRingPoint(kPi + 2 * kPi * u, r.y, r.z, 2.5f);
                return V3{q.x, y, q.z + 0.05f};
            },
            [](float u, float v, V3, float* uv) {
                // u is doubled so the cloth texture repeats twice around the body.
                uv[0] = u * 2;
                uv[1] = v;
            });
        AssetWeightByDistance(&p, first, rig.bones,
                              Bones({"hips", "spine", "chest", "neck", "upperarm_R", "upperarm_L", "thigh_R", "thigh_L"}), 4, 4,
                              {0, 0, 0, 0.2f, 0.7f, 0.7f, 0.6f, 0.6f});
    }

    void Arms() {
        // side -1 builds the right limb and side 1 the left. Every sideways offset is multiplied
        // by side so the two come out mirrored.
        for (int side = -1; side <= 1; side += 2) {
            const char* up = side < 0 ? "upperarm_R" : "upperarm_L";
            const char* fore = side < 0 ? "forearm_R" : "forearm_L";
            const char* hand = side < 0 ? "hand_R" : "hand_L";
            const V3 shoulder = rig.bones[B(up)].world + V3{-side * 0.25f, 0.1f, 0};
            const V3 elbow = rig.bones[B(fore)].world;
            const V3 wrist = rig.bones[B(hand)].world + V3{0, 0.15f, 0};
            AssetPart& p = Part(kMatTop);
            const bool hoodie = index == 2;
            const int first = AssetAddSurface(
                &p, 16, 20, true,
                Tube({shoulder, elbow, wrist},
                     [hoodie](float s) {
                         // Sleeve radius along the arm: widest at the shoulder and narrowing to
                         // 0.5, with a wider cuff for the hoodie (0.6 against 0.55).
                         const float r = Profile({{0, 0.62f, 0}, {0.5f, 0.5f, 0}, {0.85f, 0.5f, 0}, {1, hoodie ? 0.6f : 0.55f, 0}}, s).y;
                         return V3{r, 0, r * 0.95f};
                     },
                     {0, 0, -1}),
                [](float u, float v, V3, float* uv) {
                    uv[0] = u;
                    uv[1] = v * 2;
                });
            AssetWeightByDistance(&p, first, rig.bones, {B("chest"), B(up), B(fore), B(hand)}, 3, 5, {0.4f, 0, 0, 0.2f});
            // The hand: a mitten with a thumb.
            AssetPart& h = Part(kMatSkin);
            // The palm is a rounded, somewhat squared ellipsoid centred 0.55 below the hand bone;
            // v runs from its top (cos 0) to its bottom.
            const V3 palm = rig.bones[B(hand)].world + V3{side * 0.05f, -0.55f, 0};
            const int hf = AssetAddSurface(&h, 16, 12, true, [&](float u, float v) {
                const float phi = kPi * v;
                const V3 r = AssetRingPoint(2 * kPi * u, 0.27f * std::sin(phi), 0.42f * std::sin(phi), 2.3f);
                return palm + V3{r.x, 0.62f * std::cos(phi), r.z};
            });
            const V3 thumbBase = rig.bones[B(hand)].world + V3{-side * 0.05f, -0.25f, -0.3f};
            AssetAddSurface(&h, 10, 8, true,
                            Tube({thumbBase, thumbBase + V3{-side * 0.12f, -0.35f, -0.15f}, thumbBase + V3{-side * 0.15f, -0.65f, -0.12f}},
                                 [](float) { return V3{0.14f, 0, 0.14f}; }, {side * 1.0f, 0, 0}));
            AssetWeightByDistance(&h, hf, rig.bones, {B(fore), B(hand)}, 2, 6, {0.3f, 0});
        }
    }

    void Legs() {
        for (int side = -1; side <= 1; side += 2) {
            const char* thigh = side < 0 ? "thigh_R" : "thigh_L";
            const char* shin = side < 0 ? "shin_R" : "shin_L";
            const char* foot = side < 0 ? "foot_R" : "foot_L";
            const char* toe = side < 0 ? "toe_R" : "toe_L";
            const V3 hip = rig.bones[B(thigh)].world + V3{0, 0.6f, 0};
            const V3 knee = rig.bones[B(shin)].world;
            const V3 ankle = rig.bones[B(foot)].world + V3{0, 0.05f, 0};
            // The leg runs through five points, with extra points midway down the thigh and at 45
            // % down the shin so the radius profile follows the bones. It is thickest at the hip
            // (0.95) and thinnest at the ankle (0.4).
            auto leg = Tube({hip, Lerp(hip, knee, 0.5f), knee, Lerp(knee, ankle, 0.45f), ankle},
                            [](float s) {
                                const float r = Profile({{0, 0.95f, 0}, {0.45f, 0.66f, 0}, {0.62f, 0.62f, 0}, {0.78f, 0.5f, 0}, {1, 0.4f, 0}}, s).y;
                                return V3{r, 0, r * 1.02f};
                            },
                            {0, 0, -1});
            // Fraction of the leg left bare. Character 0 has none, so the whole leg uses the legs
            // material with 24 rows. For character 1, v in [0, 0.62] is skin and the rest is the
            // legs material.
            const float split = index == 0 ? 0.0f : index == 1 ? 0.62f : 0.52f;
            auto range = [&](float v0, float v1) {
                // Wraps the leg so that the part's own v in [0, 1] covers only [v0, v1] of the
                // full tube. The skin part therefore includes the hip-end cap.
                return [=](float u, float v) { return leg(u, Mix(v0, v1, v)); };
            };
            const std::vector<int> cands = {B("hips"), B(thigh), B(shin), B(foot)};
            if (split > 0) {
                AssetPart& s = Part(kMatSkin);
                const int f = AssetAddSurface(&s, 16, 14, true, range(0, split));
                AssetWeightByDistance(&s, f, rig.bones, cands, 3, 5, {0.5f, 0, 0, 0});
            }
            AssetPart& l = Part(kMatLegs);
            const int f = AssetAddSurface(&l, 16, split > 0 ? 10 : 24, true, range(split, 1),
                                          [&](float u, float v, V3, float* uv) {
                                              uv[0] = u;
                                              // The texture coordinate continues from the full
                                              // leg's parameter, repeating four times down the
                                              // leg. For split 0.62 the lower part starts at 0.62
                                              // × 4 = 2.48, so the seam matches the whole-leg
                                              // mapping.
                                              uv[1] = Mix(split, 1, v) * 4;
                                          });
            AssetWeightByDistance(&l, f, rig.bones, cands, 3, 5, {0.5f, 0, 0, 0});
            // The shoe.
            AssetPart& sh = Part(kMatShoes);
            // The shoe centre is 0.55 below the foot bone and 0.6 towards -z, the front. The shape
            // is 1.2 long front to back and 0.58 across.
            const V3 c = rig.bones[B(foot)].world + V3{0, -0.55f, -0.6f};
            const int sf = AssetAddSurface(&sh, 20, 12, true, [&](float u, float v) {
                const float phi = kPi * v;
                const V3 r = AssetRingPoint(2 * kPi * u, 0.58f * std::sin(phi), 1.2f * std::sin(phi), 2.6f);
                float y = 0.55f * std::cos(phi);
                // Clamping the lower cap to -0.42 flattens the bottom rows into a sole.
                if (y < -0.42f) y = -0.42f;  // flat sole
                return c + V3{r.x, y + 0.02f, r.z};
            });
            AssetWeightByDistance(&sh, sf, rig.bones, {B(foot), B(toe)}, 2, 6, {0, 0.25f});
        }
    }

    void Skirt() {
        const float top = 9.95f, hem = look.skirtLength;
        // Both the skirt and its waistband are double-sided; character 0 uses the top material for
        // them.
        AssetPart& p = Part(index == 0 ? kMatTop : kMatBottom, true);
        const float flare = look.skirtFlare;
        const int pleats = index == 0 ? 0 : 14;
        const int first = AssetAddSurface(
            &p, 64, 10, true,
            [&](float u, float v) {
                const float a = kPi + 2 * kPi * u;
                const float y = Mix(top, hem, v);
                // The radius widens from the waist ring (1.98 by 1.52) to look.skirtFlare at the
                // hem, with the depth kept at 85 % of the flare.
                float rx = Mix(1.98f, flare, v), rz = Mix(1.52f, flare * 0.85f, v);
                if (pleats) {
                    // The pleat wave grows with v, from none at the waist to ±6 % at the hem, with
                    // 14 folds around.
                    const float wave = 1 + 0.06f * v * std::sin(a * pleats);
                    rx *= wave;
                    rz *= wave;
                }
                const V3 q = AssetRingPoint(a, rx, rz, 2.2f);
                return V3{q.x, y, q.z + 0.05f};
            },
            [&](float u, float v, V3, float* uv) {
                uv[0] = u * (index == 0 ? 2 : 4);
                uv[1] = v;
            });
        // Candidates: hips, every bone of every skirt chain, then the two thighs. The biases give
        // the hips 0.3, the thighs 1.2 and all chain bones 0.
        std::vector<int> cands = {B("hips")};
        for (auto& ch : rig.skirtChains) cands.insert(cands.end(), ch.begin(), ch.end());
        cands.push_back(B("thigh_R"));
        cands.push_back(B("thigh_L"));
        std::vector<float> bias(cands.size(), 0);
        bias[0] = 0.3f;
        bias[cands.size() - 2] = bias[cands.size() - 1] = 1.2f;
        AssetWeightByDistance(&p, first, rig.bones, cands, 6, 3, bias);
        // The waistband, bound loosely to everything around the waist.
        AssetPart& w = Part(index == 0 ? kMatTop : kMatBottom);
        // A torus around the waist ring: u goes around the body, and v around a tube of radius
        // 0.14 centred at the skirt's top edge.
        const int wf = AssetAddSurface(&w, 48, 6, true, [&](float u, float v) {
            const float a = 2 * kPi * u, b = 2 * kPi * v;
            const float rx = 1.99f + 0.14f * std::cos(b), rz = 1.53f + 0.14f * std::cos(b);
            const V3 q = AssetRingPoint(a, rx, rz, 2.2f);
            return V3{q.x, top + 0.14f * std::sin(b), q.z + 0.05f};
        });
        std::vector<int> band = {B("hips"), B("spine")};
        for (auto& ch : rig.skirtChains) band.push_back(ch[0]);
        band.push_back(B("thigh_R"));
        band.push_back(B("thigh_L"));
        // These ten biases match hips, spine, one root per skirt chain and the two thighs only
        // when the rig has six skirt chains. With six, the spine gets 0.3 and the thighs 1.0.
        AssetWeightByDistance(&w, wf, rig.bones, band, 10, 1.2f, {0, 0.3f, 0, 0, 0, 0, 0, 0, 1.0f, 1.0f});
    }

    void Hair() {
        const AssetHead& h = AssetHeadShape();
        const int style = look.hair;
        // The cap: a shell over the head whose lower edge is cut into bangs at the front and falls
        // lower at the sides and the back.
        auto edge = [&](float a) {  // a: 0 front, +-pi back
            const float d = std::fabs(a);
            const float bangs = h.cy + 1.05f - 0.55f * std::pow(std::fabs(std::sin(a * 6.5f)), 0.6f);
            const float sides = style == kHairTwinTails ? h.cy - 1.5f : h.cy - 1.7f;
            const float back = style == kHairBob ? h.cy - 2.3f : h.cy - 2.6f;
            // The front blends to the side height as |a| passes from 0.75 to 1.3, then to the back
            // height from 1.7 to 2.5. Twin tails keep the sides higher, and the bob ends higher at
            // the back.
            const float y = Mix(Mix(bangs, sides, Smooth((d - 0.75f) / 0.55f)), back, Smooth((d - 1.7f) / 0.8f));
            return y;
        };
        AssetPart& p = Part(kMatHair, true);
        // The cap is the head ellipsoid enlarged by 9 % plus small offsets, so it clears the face
        // surface.
        const float grow = 1.09f;
        const int first = AssetAddSurface(
            &p, 72, 20, true,
            [&](float u, float v) {
                float a = 2 * kPi * u - kPi;  // -pi..pi, seam at the back
                const float yb = edge(a);
                const float c = Clamp01((yb - h.cy) / (h.ry * grow) * -1.0f);
                // Polar angle at which the enlarged ellipsoid reaches the edge height, clamped
                // inside acos's domain. An edge at cy gives thetaB = pi/2, the equator.
                const float thetaB = std::acos(std::fmax(-0.999f, std::fmin(0.999f, (yb - h.cy) / (h.ry * grow))));
                (void)c;
                // Every column runs from the crown (theta 0) down to its own edge, so the cut
                // follows edge(a) exactly.
                const float theta = thetaB * v;
                const float y = h.cy + 0.05f + h.ry * grow * std::cos(theta);
                // Below the head centre the taper is held at its value at cy, so the lower rim
                // keeps the width of the middle of the head.
                const float k = h.Taper(std::fmin(y, h.cy)) * std::sin(theta);
                const V3 r = AssetRingPoint(a, (h.rx * grow + 0.05f) * k, (h.rz * grow + 0.08f) * k, 2.0f);
                // Strands: a soft ripple around.
                const float ripple = 1 + 0.015f * std::sin(a * 18) * v;
                return V3{r.x * ripple, y, r.z * ripple + 0.05f};
            },
            [](float u, float v, V3, float* uv) {
                uv[0] = u * 4;
                uv[1] = v * 0.5f;
            });
        std::vector<int> cands = {B("head")};
        for (auto& ch : rig.hairChains) cands.push_back(ch[0]);
        // The head and the root bone of each hair chain are candidates; the roots get bias 0.8 and
        // the head 0.
        std::vector<float> bias(cands.size(), 0.8f);
        bias[0] = 0;
        AssetWeightByDistance(&p, first, rig.bones, cands, 4, 4, bias);

        // Builds one tube strand along a hair chain, from each bone's world position to the last
        // bone's tip.
        auto strand = [&](const std::vector<int>& ch, float rx, float rz, V3 front, float rootGrow) {
            std::vector<V3> path;
            for (int b : ch) path.push_back(rig.bones[b].world);
            path.push_back(rig.bones[ch.back()].tip);
            AssetPart& s = Part(kMatHair);
            const int f = AssetAddSurface(
                &s, 14, 24, true,
                Tube(path,
                     [=](float t) {
                         // The width profile is 1 at the root and 0 at the tip, swelling by
                         // rootGrow near the root. With rootGrow 0.8 and t = 0.3125, w = (1 -
                         // 0.098) × 1.8 ≈ 1.62. It is floored at 0.12 so the tip stays closed and
                         // rounded.
                         const float w = (1 - t * t) * (1 + rootGrow * std::sin(kPi * std::fmin(1.0f, t * 1.6f)));
                         return V3{rx * std::fmax(0.12f, w), 0, rz * std::fmax(0.12f, w)};
                     },
                     front, 2.0f),
                [](float u, float v, V3, float* uv) {
                    uv[0] = u * 2;
                    uv[1] = v;
                });
            std::vector<int> chain = ch;
            // The head is prepended, biased 0.6, so root vertices can stay with the head while the
            // rest follows the chain bones.
            chain.insert(chain.begin(), B("head"));
            std::vector<float> b(chain.size(), 0);
            b[0] = 0.6f;
            AssetWeightByDistance(&s, f, rig.bones, chain, 3, 5, b);
        };
        for (const auto& ch : rig.hairChains) {
            const std::string& n = rig.bones[ch[0]].name;
            const bool side = n.find("side") != std::string::npos;
            // Chains are classed by their root bone's name: thin flat ahoge, thick round tails for
            // non-side chains in twin tails, and flat side locks. Any other chain gets no tube
            // here and is covered only by the cap or the fall.
            if (n.find("ahoge") != std::string::npos) {
                strand(ch, 0.2f, 0.07f, {0, 0, -1}, 0.2f);
            } else if (style == kHairTwinTails && !side) {
                strand(ch, 0.55f, 0.55f, {0, 0, -1}, 0.8f);
            } else if (side) {
                strand(ch, 0.42f, 0.16f, {0, 0, -1}, 0.3f);
            }
        }
        if (style == kHairBob || style == kHairLong) {
            // The bob's fall, or the long hair down the back: an open shell behind and beside the
            // head, bound to the back chains.
            const bool bob = style == kHairBob;
            AssetPart& s = Part(kMatHair, true);
            // The bob ends 4.1 below the head centre, while long hair ends at the fixed height
            // 8.4.
            const float bottom = bob ? h.cy - 4.1f : 8.4f;
            const float span = bob ? 2.35f : 1.85f;  // half the opening angle around the back
            const int f = AssetAddSurface(
                &s, 48, bob ? 10 : 22, false,
                [&](float u, float v) {
                    // u covers the back from pi - span to pi + span, so the shell stays open at
                    // the front.
                    const float a = kPi + (u - 0.5f) * 2 * span;
                    const float y = Mix(h.cy - 0.2f, bottom, v);
                    float rx, rz;
                    if (bob) {
                        // The bob bulges out and then tucks back in, from 3.62 at the top to 3.37
                        // at the bottom across. Long hair narrows from 3.62 to 2.6, driven by 1.6
                        // v so the narrowing sits in the upper part.
                        rx = 3.62f + 0.35f * v - 0.6f * v * v;
                        rz = 3.45f + 0.3f * v - 0.5f * v * v;
                    } else {
                        rx = Mix(3.62f, 2.6f, Smooth(v * 1.6f));
                        rz = Mix(3.45f, 2.4f, Smooth(v * 1.6f));
                    }
                    const float ripple = 1 + 0.02f * std::sin(a * 14);
                    const V3 q = AssetRingPoint(a, rx * ripple, rz * ripple, 2.0f);
                    // The ends of the fall turn inwards a little.
                    const float tuck = std::sin(kPi * u);
                    // x is scaled to 96 % at the two open edges (sin 0) and left full at the
                    // centre of the back.
                    return V3{q.x * (0.96f + 0.04f * tuck), y, q.z + 0.1f};
                },
                [](float u, float v, V3, float* uv) {
                    uv[0] = u * 4;
                    // The fall uses the lower half of the hair texture; the cap above maps v into
                    // the upper half.
                    uv[1] = 0.5f + v * 0.5f;
                });
            std::vector<int> c2 = {B("head")};
            // Every bone of each chain whose root name contains "back" is a candidate, after the
            // head, which has bias 0.5.
            for (auto& ch : rig.hairChains) {
                if (rig.bones[ch[0]].name.find("back") == std::string::npos) continue;
                c2.insert(c2.end(), ch.begin(), ch.end());
            }
            std::vector<float> b2(c2.size(), 0);
            b2[0] = 0.5f;
            AssetWeightByDistance(&s, f, rig.bones, c2, 4, 4, b2);
        }
    }

    void Hood() {
        // Character 2's hood, lying on her back below the neck.
        AssetPart& p = Part(kMatTop, true);
        const int f = AssetAddSurface(&p, 24, 10, false, [&](float u, float v) {
            // An open shell spanning 1.3 radians either side of the back. It bulges to radius 2.3
            // midway down and is pushed 1.0 towards +z, behind the body.
            const float a = kPi + (u - 0.5f) * 2.6f;
            const float y = Mix(14.5f, 12.4f, v);
            const float r = 1.5f + 0.8f * std::sin(kPi * v);
            const V3 q = AssetRingPoint(a, r, r * 0.7f, 2.0f);
            return V3{q.x, y, q.z + 1.0f};
        });
        AssetWeightByDistance(&p, f, rig.bones, Bones({"chest", "neck"}), 2, 4, {0, 0.5f});
    }

    Mv1WriterMaterial Material(const char* name, uint32_t colour, int texture, int toonType, int ramp) const {
        Mv1WriterMaterial m;
        m.name = name;
        // The colour is read as 0xRRGGBB; for example, 0xFF8040 gives (1, 0.502, 0.251).
        const float c[3] = {((colour >> 16) & 255) / 255.0f, ((colour >> 8) & 255) / 255.0f, (colour & 255) / 255.0f};
        for (int i = 0; i < 3; ++i) {
            // Textured materials get white diffuse, so the texture shows unchanged; untextured
            // ones use the colour. Ambient is 45 % of the same value.
            m.diffuse[i] = texture >= 0 ? 1.0f : c[i];
            m.ambient[i] = (texture >= 0 ? 1.0f : c[i]) * 0.45f;
            m.specular[i] = 0.08f;
        }
        m.power = 8.0f;
        if (texture >= 0) m.diffuseLayers.push_back({texture, 0});
        m.hasToon = true;
        m.type = toonType;
        m.diffuseGradTexture = ramp;
        m.specularGradTexture = -2;
        m.diffuseGradBlend = 2;  // the ramps are opaque shading factors: multiplied into the colour
        m.specularGradBlend = 1;
        m.outlineWidth = 0.045f;
        m.outlineMinWidth = 0.5f;
        // The outline is always a darkened version of the material colour, even when a texture is
        // used; 0xFF8040 gives (0.35, 0.151, 0.075).
        m.outlineColour[0] = c[0] * 0.35f;
        m.outlineColour[1] = c[1] * 0.3f;
        m.outlineColour[2] = c[2] * 0.3f;
        return m;
    }

    Mv1WriterModel Document() {
        // The order fixes the order of parts, which sets the merge order within each mesh. Head
        // must come first so that headPart and the lid range exist before the blink is built.
        Head();
        Neck();
        Torso();
        Arms();
        Legs();
        Skirt();
        Hair();
        if (index == 2) Hood();

        Mv1WriterModel m;
        for (const AssetBone& b : rig.bones) {
            Mv1WriterFrame f;
            f.name = b.name;
            f.parent = b.parent;
            // Frame translations are relative to the parent's rest world position; root bones keep
            // their world position.
            const V3 rel = b.parent < 0 ? b.world : b.world - rig.bones[b.parent].world;
            f.translation[0] = rel.x;
            f.translation[1] = rel.y;
            f.translation[2] = rel.z;
            m.frames.push_back(f);
            Mv1WriterSkinBone s;
            s.frame = (int)m.frames.size() - 1;
            // Puts -world into elements 3, 7 and 11, the translation column of a row-major 4x4, so
            // a rest-pose vertex is taken into the bone's space by subtracting the bone's
            // position.
            s.offset[3] = -b.world.x;
            s.offset[7] = -b.world.y;
            s.offset[11] = -b.world.z;
            s.pureTranslation = 1;
            m.skinBones.push_back(s);
        }
        // The body frame sits right after the bone frames; every mesh, the blink shape and the
        // blink track attach to it.
        const int body = (int)m.frames.size();
        Mv1WriterFrame holder;
        holder.name = "body";
        holder.encoding.wideWeights = false;  // weights to 1/255 are plenty
        m.frames.push_back(holder);

        // Must follow the order of the texture enum, since materials refer to textures by those
        // indices.
        const char* texNames[kTextureCount] = {"face.png", "hair.png", "cloth.png", "skirt.png", "legs.png", "toon.png", "toon_cloth.png"};
        for (int t = 0; t < kTextureCount; ++t) {
            Mv1WriterTexture tex;
            tex.name = texNames[t];
            tex.colourFile = texNames[t];
            tex.filter = 2;
            if (t >= kTexToonSkin) tex.addressU = tex.addressV = 3;  // ramps clamp
            m.textures.push_back(tex);
        }
        m.materials.resize(kMaterialCount);
        m.materials[kMatSkin] = Material("skin", look.skin, -1, 1, kTexToonSkin);
        m.materials[kMatFace] = Material("face", look.skin, kTexFace, 1, kTexToonSkin);
        m.materials[kMatHair] = Material("hair", look.hairColour, kTexHair, 2, kTexToonCloth);
        m.materials[kMatTop] = Material("top", look.top, kTexCloth, 1, kTexToonCloth);
        m.materials[kMatBottom] = Material("bottom", look.bottom, kTexSkirt, 1, kTexToonCloth);
        m.materials[kMatLegs] = Material("legs", look.legs, kTexLegs, 2, kTexToonCloth);
        m.materials[kMatShoes] = Material("shoes", look.shoes, -1, 2, kTexToonCloth);

        // One mesh per material and culling: the parts of each are merged in order. The head is the
        // only part of the face material, so its vertices keep their indices.
        int headMesh = -1;
        std::vector<AssetPart> merged;
        for (const AssetPart& part : parts) {
            AssetPart* into = nullptr;
            for (AssetPart& mp : merged)
                if (mp.material == part.material && mp.doubleSided == part.doubleSided) into = &mp;
            if (!into) {
                merged.push_back(AssetPart());
                into = &merged.back();
                into->material = part.material;
                into->doubleSided = part.doubleSided;
            }
            const int base = (int)into->mesh.vertices.size();
            into->mesh.vertices.insert(into->mesh.vertices.end(), part.mesh.vertices.begin(), part.mesh.vertices.end());
            for (int t : part.mesh.triangles) into->mesh.triangles.push_back(base + t);
        }
        // The sort is stable, so entries with the same material keep their creation order.
        std::stable_sort(merged.begin(), merged.end(), [](const AssetPart& a, const AssetPart& b) { return a.material < b.material; });
        for (const AssetPart& part : merged) {
            const int mesh = Mv1AppendMesh(&m, body, part.material, part.mesh);
            // A failed mesh returns an empty model. AssetBuildCharacter detects this by the
            // missing frames.
            if (mesh < 0) return Mv1WriterModel();
            // Double-sided parts get cull mode 0 and all others 1.
            m.meshes[mesh].cullMode = part.doubleSided ? 0 : 1;
            if (part.material == kMatFace) headMesh = mesh;
        }

        // The blink: the eyelids unfold from under the brows.
        Mv1WriterShapeFrame blink;
        blink.name = "blink";
        blink.frame = body;
        Mv1WriterShape lids;
        lids.mesh = headMesh;
        for (int i = 0; i < lidCount; ++i) {
            const Mv1BuildVertex& v = parts[headPart].mesh.vertices[lidFirst + i];
            Mv1WriterShapeVertex sv;
            sv.meshVertex = lidFirst + i;
            // The shape stores closed minus open, so applying it fully moves the lids to their
            // closed positions. x never changes.
            sv.position[0] = lidClosed[i].x - v.position[0];
            sv.position[1] = lidClosed[i].y - v.position[1];
            sv.position[2] = lidClosed[i].z - v.position[2];
            // Top-row vertices were copied onto themselves and have zero offset, so they are left
            // out. That keeps at most 36 of the 45 vertices per lid.
            if (sv.position[1] != 0 || sv.position[2] != 0) lids.vertices.push_back(sv);
        }
        blink.shapes.push_back(lids);
        m.shapeFrames.push_back(blink);

        Physics(&m);
        Animations(&m, body);
        return m;
    }

    void Physics(Mv1WriterModel* m) const {
        m->hasPhysics = true;
        // Physics is written with gravity -98 along y.
        m->gravity = -98.0f;
        auto body = [&](const std::string& name, int bone, int shape, V3 size, V3 offset, int type, int group, int mask,
                        float mass) {
            Mv1WriterRigidBody r;
            r.name = name;
            r.frame = bone;
            r.group = group;
            r.mask = mask;
            r.shape = shape;
            r.size[0] = size.x;
            r.size[1] = size.y;
            r.size[2] = size.z;
            r.position[0] = offset.x;
            r.position[1] = offset.y;
            r.position[2] = offset.z;
            r.mass = mass;
            r.linearDamping = 0.5f;
            r.angularDamping = 0.9f;
            r.restitution = 0.0f;
            r.friction = 0.5f;
            r.physicsType = type;
            m->rigidBodies.push_back(r);
            // Returns the body's index, which joint uses to link bodies.
            return (int)m->rigidBodies.size() - 1;
        };
        auto joint = [&](int a, int b, V3 at) {
            Mv1WriterJoint j;
            // Each joint is named after its second body, which is the chain body it hangs.
            j.name = m->rigidBodies[b].name + "_joint";
            j.bodyA = a;
            j.bodyB = b;
            j.values[0][0] = at.x;
            j.values[0][1] = at.y;
            j.values[0][2] = at.z;
            for (int axis = 0; axis < 3; ++axis) {
                j.values[4][axis] = -0.35f;
                j.values[5][axis] = 0.35f;
                j.values[7][axis] = 40.0f;
            }
            m->joints.push_back(j);
        };
        // The head and the hips are the anchors: the first body of each hair chain joins the head,
        // and each skirt chain joins the hips.
        const int head = body("head", B("head"), 0, {3.3f, 0, 0}, {0, 2.8f, 0}, 0, 0, 0xFFFF & ~0x6, 1);
        const int hips = body("hips", B("hips"), 2, {1.7f, 1.2f, 0}, {0, 0.3f, 0}, 0, 0, 0xFFFF & ~0x6, 1);
        auto chainBodies = [&](const std::vector<std::vector<int>>& chains, int anchor, float radius, int group) {
            for (const auto& ch : chains) {
                int prev = anchor;
                for (int bone : ch) {
                    // One body per chain bone. Its length is the bone length minus two radii, but
                    // at least 0.1, and it is centred half way along the bone. A 1.5 long hair
                    // bone with radius 0.35 gives 0.8.
                    const V3 seg = rig.bones[bone].tip - rig.bones[bone].world;
                    const int b = body(rig.bones[bone].name, bone, 2, {radius, std::fmax(0.1f, Length(seg) - 2 * radius), 0},
                                       seg * 0.5f, 1, group, 0x1, 0.3f);
                    // The joint sits at the bone's start and links the body to the previous body
                    // in the chain, or to the anchor for the first bone.
                    joint(prev, b, rig.bones[bone].world);
                    prev = b;
                }
            }
        };
        chainBodies(rig.hairChains, head, 0.35f, 1);
        chainBodies(rig.skirtChains, hips, 0.3f, 2);
    }

    void Animations(Mv1WriterModel* m, int body) const {
        for (int anim = 0; anim < kAssetAnimCount; ++anim) {
            const int length = AssetAnimLength(index, anim);
            std::vector<AssetPose> poses;
            const int step = AssetKeyStep(anim);
            // Poses are sampled at 0, step, 2·step and so on up to length. Length 60 with step 4
            // gives 16 keys. If length is not a multiple of step, the last key falls before
            // length.
            for (int t = 0; t <= length; t += step) poses.push_back(AssetPoseAt(rig, anim, (float)t));
            const int keys = (int)poses.size();
            Mv1WriterAnimSet set;
            // The names are indexed by animation number and must stay in the order of the
            // animation ids.
            static const char* names[kAssetAnimCount] = {"stand", "walk_a", "run", "walk_b", "walk_a2", "solo_start",
                                                         "solo", "pair_1", "pair_2", "trio", "dangle"};
            set.name = names[anim];
            set.totalTime = (float)length;
            // Bone 0 gets no track; every other bone gets a rotation track.
            for (size_t b = 1; b < rig.bones.size(); ++b) {
                Mv1WriterTrack track;
                track.frame = (int)b;
                Mv1WriterKeySet rot;
                rot.type = MV1W_KEY_QUATERNION7;
                Quat prev{};
                bool constant = true;
                std::vector<float> values;
                for (int t = 0; t < keys; ++t) {
                    Quat q = QNormalize(poses[t].local[b]);
                    // Flipping the sign when the dot product with the previous key is negative
                    // keeps consecutive keys in the same hemisphere. Interpolation then takes the
                    // short way, and the constant test compares like with like.
                    if (t > 0 && q.x * prev.x + q.y * prev.y + q.z * prev.z + q.w * prev.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
                    if (t > 0 && (std::fabs(q.x - prev.x) > 1e-5f || std::fabs(q.y - prev.y) > 1e-5f ||
                                  std::fabs(q.z - prev.z) > 1e-5f || std::fabs(q.w - prev.w) > 1e-5f))
                        constant = false;
                    prev = q;
                    values.insert(values.end(), {q.x, q.y, q.z, q.w});
                }
                // A bone whose every key matches the first within 1e-5 per component is stored as
                // a single key.
                if (constant) {
                    rot.timeForm = MV1W_TIMES_SINGLE;
                    values.resize(4);
                } else {
                    rot.timeForm = MV1W_TIMES_FIXED_STEP;
                    rot.stepTime = (float)step;
                    rot.valueForm = MV1W_VALUES_PACKED;
                }
                rot.values = values;
                track.keySets.push_back(rot);
                // Only the hips carry a position track: the rest position plus the pose's root
                // offset at each key.
                if (rig.bones[b].name == "hips") {
                    Mv1WriterKeySet move;
                    move.type = MV1W_KEY_VECTOR;
                    move.target = 10;
                    move.timeForm = MV1W_TIMES_FIXED_STEP;
                    move.stepTime = (float)step;
                    const V3 rest = rig.bones[b].world;
                    for (int t = 0; t < keys; ++t) {
                        const V3 p = rest + poses[t].rootOffset;
                        move.values.insert(move.values.end(), {p.x, p.y, p.z});
                    }
                    track.keySets.push_back(move);
                }
                set.tracks.push_back(track);
            }
            // Each set also gets a blink weight track on the body frame. Shape index 0 is the
            // blink, the only shape written.
            Mv1WriterTrack shapes;
            shapes.frame = body;
            Mv1WriterKeySet blink;
            blink.type = MV1W_KEY_FLOAT;
            blink.target = MV1W_TARGET_SHAPE;
            blink.shapeIndex = 0;
            blink.timeForm = MV1W_TIMES_FIXED_STEP;
            blink.stepTime = (float)step;
            blink.valueForm = MV1W_VALUES_PACKED;
            for (int t = 0; t < keys; ++t) blink.values.push_back(poses[t].blink);
            shapes.keySets.push_back(blink);
            set.tracks.push_back(shapes);
            m->animSets.push_back(set);
        }
    }
};

}  // namespace

// Builds one character's full model document; it is empty if a mesh could not be appended.
Mv1WriterModel AssetCharacterDocument(int index) {
    Builder b(index);
    return b.Document();
}

AssetPlacement AssetBonePlacement(int index, int anim, float time, const char* bone) {
    // Rebuilds the rig and runs forward kinematics for one sampled pose, then reads the named
    // bone's world position and rotation.
    const AssetRig rig = AssetMakeRig(index);
    AssetWorld w;
    AssetForward(rig, AssetPoseAt(rig, anim, time), &w);
    const int b = rig.Find(bone);
    return {w.position[b], w.rotation[b]};
}

int AssetBuildCharacter(int index, std::vector<AssetFile>* files) {
    const Mv1WriterModel doc = AssetCharacterDocument(index);
    // No frames means Document failed. A model that fails to serialise also gives -1, and in both
    // cases nothing is appended to files.
    if (doc.frames.empty()) return -1;
    Mv1WriteOptions options;
    options.utf8Strings = true;
    AssetFile model;
    // Paths use the 1-based character number: index 0 writes media/model1/kv1g.mv1. Its textures
    // go into the same folder.
    const std::string folder = "media/model" + std::to_string(index + 1) + "/";
    model.path = folder + "kv" + std::to_string(index + 1) + "g.mv1";
    if (Mv1WriteModel(doc, &model.bytes, options) != 0) return -1;
    files->push_back(model);
    for (const AssetFile& t : AssetCharacterTextures(index)) files->push_back({folder + t.path, t.bytes});
    return 0;
}
