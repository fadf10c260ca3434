// The props: two smartphones and a book. A prop is placed at its character's position and yaw and
// plays its animation at its character's play time, so its keys are the holding hand's placement in
// the character's model space, frame by frame.
#include <cmath>

#include "tools/assets/AssetImages.h"
#include "tools/assets/AssetMesh.h"
#include "tools/assets/AssetRig.h"

namespace {

// Unpacks the colour as 0x..RRGGBB (bits 16 to 23 red, 8 to 15 green, 0 to 7 blue; the top byte is
// ignored), so 0xFFF26B5B gives about 0.95, 0.42, 0.36. A texture index of 0 or more makes the
// diffuse white so the texture shows unmodulated, and ambient is always 45% of diffuse.
Mv1WriterMaterial PropMaterial(const char* name, uint32_t colour, int texture, float glow) {
    Mv1WriterMaterial m;
    m.name = name;
    const float c[3] = {((colour >> 16) & 255) / 255.0f, ((colour >> 8) & 255) / 255.0f, (colour & 255) / 255.0f};
    for (int i = 0; i < 3; ++i) {
        m.diffuse[i] = texture >= 0 ? 1.0f : c[i];
        m.ambient[i] = m.diffuse[i] * 0.45f;
        m.specular[i] = 0.2f;
        m.emissive[i] = glow;
    }
    m.power = 12;
    if (texture >= 0) m.diffuseLayers.push_back({texture, 0});
    m.hasToon = true;
    m.type = 1;
    m.diffuseGradTexture = -1;
    m.specularGradTexture = -2;
    m.outlineWidth = 0.02f;
    m.outlineMinWidth = 0.5f;
    return m;
}

// Sets only the parent index (-1 for a root) and the translation, so any rotation comes from the
// animation tracks.
Mv1WriterFrame Frame(const char* name, int parent, V3 at) {
    Mv1WriterFrame f;
    f.name = name;
    f.parent = parent;
    f.translation[0] = at.x;
    f.translation[1] = at.y;
    f.translation[2] = at.z;
    return f;
}

// A rounded box (superellipsoid) of half sizes h around c.
AssetSurfaceFn RoundedBox(V3 c, V3 h, float e) {
    // v runs phi from 0 to pi, top (y = c.y + h.y) to bottom, and the exponent 2/e flattens the
    // profile towards a box as e grows: with e = 5 the exponent is 0.4, so cos(phi) = 0.5 already
    // gives 0.76 of the half height.
    return [=](float u, float v) {
        const float phi = kPi * v;
        const float sp = std::sin(phi), cp = std::cos(phi);
        const float p = 2.0f / e;
        // The sign is taken apart from the magnitude because pow of a negative base with a
        // fractional exponent yields NaN.
        const float ys = (cp < 0 ? -1 : 1) * std::pow(std::fabs(cp), p);
        const float rs = std::pow(std::fabs(sp), p);
        const V3 ring = AssetRingPoint(2 * kPi * u, h.x * rs, h.z * rs, e);
        return c + V3{ring.x, h.y * ys, ring.z};
    };
}

// q and -q are the same rotation, so each key is negated when its dot product with the previous
// stored (already flipped) key is negative, keeping neighbours in one hemisphere so interpolation
// takes the short way. One key gives a single-time set; otherwise keys are kAssetKeyStep apart.
Mv1WriterKeySet QuatKeys(const std::vector<Quat>& qs) {
    Mv1WriterKeySet k;
    k.type = MV1W_KEY_QUATERNION7;
    Quat prev{};
    for (size_t i = 0; i < qs.size(); ++i) {
        Quat q = qs[i];
        if (i > 0 && q.x * prev.x + q.y * prev.y + q.z * prev.z + q.w * prev.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
        prev = q;
        k.values.insert(k.values.end(), {q.x, q.y, q.z, q.w});
    }
    k.timeForm = qs.size() == 1 ? MV1W_TIMES_SINGLE : MV1W_TIMES_FIXED_STEP;
    k.stepTime = kAssetKeyStep;
    return k;
}

Mv1WriterKeySet MoveKeys(const std::vector<V3>& ps) {
    Mv1WriterKeySet k;
    k.type = MV1W_KEY_VECTOR;
    k.target = 10;
    for (const V3& p : ps) k.values.insert(k.values.end(), {p.x, p.y, p.z});
    k.timeForm = ps.size() == 1 ? MV1W_TIMES_SINGLE : MV1W_TIMES_FIXED_STEP;
    k.stepTime = kAssetKeyStep;
    return k;
}

// An animation of the phone following character `character`'s right hand through `anim`.
Mv1WriterAnimSet FollowHand(const char* name, int character, int anim) {
    const int length = AssetAnimLength(character, anim);
    std::vector<Quat> rots;
    std::vector<V3> moves;
    const AssetPlacement grip = AssetPhoneGrip();
    for (int t = 0; t <= length; t += kAssetKeyStep) {
        const AssetPlacement hand = AssetBonePlacement(character, anim, (float)t, "hand_R");
        moves.push_back(hand.position + QRot(hand.rotation, grip.position));
        rots.push_back(QMul(hand.rotation, grip.rotation));
    }
    Mv1WriterAnimSet set;
    set.name = name;
    set.totalTime = (float)length;
    Mv1WriterTrack track;
    track.frame = 0;
    track.keySets = {QuatKeys(rots), MoveKeys(moves)};
    set.tracks.push_back(track);
    return set;
}

// Material indices follow push order: 0 case, 1 screen (texture 0, glow 0.55), 2 lens. prop 0 gets
// the first case colour and two animations; any other value gets the second colour and one
// animation of character 2.
Mv1WriterModel Phone(int prop) {
    Mv1WriterModel m;
    m.frames.push_back(Frame("phone", -1, {0, 0, 0}));
    Mv1WriterTexture screen;
    screen.name = "screen";
    screen.colourFile = "screen.png";
    screen.filter = 2;
    m.textures.push_back(screen);
    m.materials.push_back(PropMaterial("case", prop == 0 ? 0xFFF26B5B : 0xFF9A7BE0, -1, 0));
    m.materials.push_back(PropMaterial("screen", 0xFFFFFFFF, 0, 0.55f));
    m.materials.push_back(PropMaterial("lens", 0xFF202028, -1, 0));
    AssetPart body;
    // Half sizes give a body 0.68 wide, 1.36 tall and 0.1 deep, with its front face at z = -0.05.
    AssetAddSurface(&body, 24, 16, true, RoundedBox({0, 0, 0}, {0.34f, 0.68f, 0.05f}, 5.0f));
    Mv1AppendMesh(&m, 0, 0, body.mesh);
    AssetPart glass;
    // A flat quad from x -0.3 to 0.3 and y 0.62 down to -0.62, placed at z = -0.052 so it sits
    // just in front of the body's front face; v = 0 is its top edge.
    AssetAddSurface(&glass, 1, 1, false,
                    [](float u, float v) { return V3{-0.3f + 0.6f * u, 0.62f - 1.24f * v, -0.052f}; },
                    [](float u, float v, V3, float* uv) {
                        uv[0] = u;
                        uv[1] = v;
                    });
    // A flat quad has one normal everywhere, so every vertex is set to -z by hand.
    for (auto& vert : glass.mesh.vertices) {
        vert.normal[0] = vert.normal[1] = 0;
        vert.normal[2] = -1;
    }
    // Face the screen towards -z (the side the front of the phone looks at).
    {
        auto& t = glass.mesh.triangles;
        const auto& v = glass.mesh.vertices;
        for (size_t i = 0; i < t.size(); i += 3) {
            const V3 a{v[t[i]].position[0], v[t[i]].position[1], v[t[i]].position[2]};
            const V3 b{v[t[i + 1]].position[0], v[t[i + 1]].position[1], v[t[i + 1]].position[2]};
            const V3 c{v[t[i + 2]].position[0], v[t[i + 2]].position[1], v[t[i + 2]].position[2]};
            // After this swap every screen triangle's (b - a) x (c - a) has z <= 0, so its winding
            // agrees with the -z normals set above.
            if (Cross(b - a, c - a).z > 0) std::swap(t[i + 1], t[i + 2]);
        }
    }
    Mv1AppendMesh(&m, 0, 1, glass.mesh);
    AssetPart lens;
    // Centred at z = 0.055 with half depth 0.02, the lens spans z 0.035 to 0.075 and stands out of
    // the back face (z = 0.05) near the top corner.
    AssetAddSurface(&lens, 12, 6, true, RoundedBox({-0.18f, 0.53f, 0.055f}, {0.07f, 0.07f, 0.02f}, 2.0f));
    Mv1AppendMesh(&m, 0, 2, lens.mesh);
    if (prop == 0) {
        m.animSets.push_back(FollowHand("hold", 0, 6));
        m.animSets.push_back(FollowHand("show", 0, 8));
    } else {
        m.animSets.push_back(FollowHand("hold", 2, 7));
    }
    return m;
}

// The root frame only takes the book's placement position; its rotation comes from the single root
// key in the read animation. Frames 1 and 2 are the covers and frames 3 and 4 the turning pages.
Mv1WriterModel Book() {
    Mv1WriterModel m;
    const AssetPlacement at = AssetBookPlacement();
    m.frames.push_back(Frame("book", -1, at.position));
    m.frames.push_back(Frame("cover_L", 0, {0, 0, 0}));
    m.frames.push_back(Frame("cover_R", 0, {0, 0, 0}));
    m.frames.push_back(Frame("page_1", 0, {0, 0, 0.14f}));
    m.frames.push_back(Frame("page_2", 0, {0, 0, 0.15f}));
    Mv1WriterTexture cover, pages;
    cover.name = "cover";
    cover.colourFile = "cover.png";
    pages.name = "pages";
    pages.colourFile = "pages.png";
    m.textures = {cover, pages};
    m.materials.push_back(PropMaterial("cover", 0xFFFFFFFF, 0, 0));
    m.materials.push_back(PropMaterial("pages", 0xFFFFFFFF, 1, 0.1f));
    // Each half: a cover board behind and a block of pages in front, hinged at the spine (x = 0).
    for (int half = 0; half < 2; ++half) {
        // Half 0 (s = -1) builds the x < 0 side on frame 1 (cover_L), half 1 the x > 0 side on
        // frame 2.
        const float s = half == 0 ? -1.0f : 1.0f;
        AssetPart board;
        AssetAddSurface(&board, 16, 8, true, RoundedBox({s * 0.8f, 0, -0.03f}, {0.82f, 1.22f, 0.035f}, 6.0f),
                        [s](float, float, V3 p, float* uv) {
                            // Since s * s is 1 this comes to 0.5 + p.x / 3.28: the left board's x
                            // from -1.64 to 0 covers u 0 to 0.5 and the right board's 0 to 1.64
                            // covers u 0.5 to 1, so one cover image wraps both boards.
                            uv[0] = 0.5f + s * 0.5f * (p.x * s) / 1.64f + (s < 0 ? 0.0f : 0.0f);
                            uv[1] = 0.5f - p.y / 2.44f;
                        });
        Mv1AppendMesh(&m, 1 + half, 0, board.mesh);
        AssetPart block;
        AssetAddSurface(&block, 16, 8, true, RoundedBox({s * 0.76f, 0, 0.06f}, {0.74f, 1.16f, 0.07f}, 8.0f),
                        [](float, float, V3 p, float* uv) {
                            // Both blocks share one mapping over x, so across the two halves (x
                            // about -1.5 to 1.5) u runs about 0.06 to 0.94.
                            uv[0] = 0.5f + p.x / 1.6f;
                            uv[1] = 0.5f - p.y / 2.4f;
                        });
        Mv1AppendMesh(&m, 1 + half, 1, block.mesh);
    }
    for (int page = 0; page < 2; ++page) {
        AssetPart sheet;
        // Each sheet runs from the spine (x = 0) out to x 1.46 on the +x side, bowed by at most
        // 0.02; frames 3 and 4 push it to z 0.14 and 0.15, just past the blocks' front at 0.13,
        // and it uses only the right half of the pages texture.
        AssetAddSurface(&sheet, 6, 1, false, [](float u, float v) { return V3{1.46f * u, 1.14f - 2.28f * v, 0.02f * std::sin(kPi * u)}; },
                        [](float u, float v, V3, float* uv) {
                            uv[0] = 0.5f + 0.45f * u;
                            uv[1] = v;
                        });
        Mv1AppendMesh(&m, 3 + page, 1, sheet.mesh);
        // Applies to the mesh just appended, the sheet, whose both faces come into view as it
        // turns.
        m.meshes.back().cullMode = 0;
    }
    // Animation 0: held open, a page turns over at 40-56 and another at 90-106.
    Mv1WriterAnimSet read;
    read.name = "read";
    read.totalTime = 120;
    Mv1WriterTrack root;
    root.frame = 0;
    // Root and covers each get one key, so they stay fixed for the whole 120 frames; the covers
    // open by plus and minus 0.25 rad about y.
    root.keySets = {QuatKeys({at.rotation})};
    read.tracks.push_back(root);
    const float open = 0.25f;
    Mv1WriterTrack left, right;
    left.frame = 1;
    left.keySets = {QuatKeys({QAxis({0, 1, 0}, open)})};
    right.frame = 2;
    right.keySets = {QuatKeys({QAxis({0, 1, 0}, -open)})};
    read.tracks.push_back(left);
    read.tracks.push_back(right);
    for (int page = 0; page < 2; ++page) {
        const float start = page == 0 ? 40.0f : 90.0f;
        std::vector<Quat> turn;
        for (int t = 0; t <= 120; t += kAssetKeyStep) {
            const float k = Smooth((t - start) / 16.0f);
            // As k goes from 0 to 1 the angle runs from -open, lying on the right block, to -open
            // - (pi - 2 * open) = -(pi - open), about -2.89 rad, which lays the sheet on the left
            // side at the left cover's opening angle.
            turn.push_back(QAxis({0, 1, 0}, -open - (kPi - 2 * open) * k));
        }
        Mv1WriterTrack track;
        track.frame = 3 + page;
        track.keySets = {QuatKeys(turn)};
        read.tracks.push_back(track);
    }
    m.animSets.push_back(read);
    return m;
}

// On a failed write it returns -1 and appends nothing; otherwise the encoded bytes are appended
// under path.
int Write(const Mv1WriterModel& m, const std::string& path, std::vector<AssetFile>* files) {
    Mv1WriteOptions options;
    options.utf8Strings = true;
    AssetFile f;
    f.path = path;
    if (Mv1WriteModel(m, &f.bytes, options) != 0) return -1;
    files->push_back(f);
    return 0;
}

}  // namespace

// 1 selects the book; every other value goes to Phone, so 0 and 2 give the two phones.
Mv1WriterModel AssetPropDocument(int prop) { return prop == 1 ? Book() : Phone(prop); }

// Stops at the first failed model write, leaving any files already appended in place. Each texture
// is written beside its model under the name that model's texture colourFile refers to.
int AssetBuildProps(std::vector<AssetFile>* files) {
    if (Write(Phone(0), "media/item1/sumaho.mv1", files) != 0) return -1;
    files->push_back({"media/item1/screen.png", AssetEncodePng(AssetPhoneScreen(0))});
    if (Write(Book(), "media/item2/book.mv1", files) != 0) return -1;
    files->push_back({"media/item2/cover.png", AssetEncodePng(AssetBookCover())});
    files->push_back({"media/item2/pages.png", AssetEncodePng(AssetBookPages())});
    if (Write(Phone(2), "media/item3/sumaho.mv1", files) != 0) return -1;
    files->push_back({"media/item3/screen.png", AssetEncodePng(AssetPhoneScreen(2))});
    return 0;
}
