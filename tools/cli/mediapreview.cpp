// mediapreview: a quick look at the generated characters without the program. Poses each model
// document from its own animation keys (the baked data, not the pose code), skins it on the
// processor and draws it with a small toon rasteriser (textures, a three-band ramp, silhouette
// lines) into one PNG: one row per character, one column per animation at the given time.
//   mediapreview <output.png> [time-fraction 0..1] [character animation]   (the second form: one large
//   picture of one character in one animation)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tools/assets/AssetGen.h"
#include "tools/assets/AssetImages.h"
#include "tools/assets/AssetRig.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// Decoded RGBA image, w * h * 4 bytes in rows; w of 0 means no usable texture, and Render then
// uses the material colour alone.
struct Tex {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
};

// Rigid transform: rotate by q, then move by p; Apply maps a point from the frame's space into its
// parent's (or the world's).
struct Xf {
    V3 p;
    Quat q;
    V3 Apply(V3 v) const { return p + QRot(q, v); }
};

// World transforms of every frame of `m` playing animation set `anim` at `time`.
std::vector<Xf> PoseFrames(const Mv1WriterModel& m, int anim, float time) {
    // Every frame starts from its stored translation and a default-constructed rotation; frames
    // without keys in the chosen set keep these values.
    std::vector<Xf> local(m.frames.size()), world(m.frames.size());
    for (size_t f = 0; f < m.frames.size(); ++f) local[f].p = {m.frames[f].translation[0], m.frames[f].translation[1], m.frames[f].translation[2]};
    if (anim >= 0 && anim < (int)m.animSets.size()) {
        for (const Mv1WriterTrack& t : m.animSets[anim].tracks)
            for (const Mv1WriterKeySet& k : t.keySets) {
                // Floats per key by key type: 4 for quaternions, 3 for vectors, 1 otherwise, so
                // `count` is the number of keys in the set.
                const int per = k.type == MV1W_KEY_QUATERNION7 ? 4 : k.type == MV1W_KEY_VECTOR ? 3 : 1;
                const int count = (int)k.values.size() / per;
                if (count == 0) continue;
                // Key pair and blend from the time, e.g. stepTime 0.5 and time 1.25 give at 2.5,
                // keys 2 and 3, u 0.5; past the last key both indices clamp to count - 1, so the
                // pose holds the last key.
                const float at = time / k.stepTime;
                const int i0 = std::min(count - 1, (int)std::floor(at));
                const int i1 = std::min(count - 1, i0 + 1);
                const float u = at - std::floor(at);
                const float* a = &k.values[i0 * per];
                const float* b = &k.values[i1 * per];
                // Only quaternion keys and vector keys of target 10 change the pose; key sets of
                // any other type or target are skipped.
                if (k.type == MV1W_KEY_QUATERNION7)
                    local[t.frame].q = QSlerp({a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, u);
                else if (k.type == MV1W_KEY_VECTOR && k.target == 10)
                    local[t.frame].p = Lerp({a[0], a[1], a[2]}, {b[0], b[1], b[2]}, u);
            }
    }
    // One pass in frame order, so each parent's world transform must already be set, that is, a
    // parent must come before its children; the child's rotation is the parent's composed with its
    // own.
    for (size_t f = 0; f < m.frames.size(); ++f) {
        const int p = m.frames[f].parent;
        world[f] = p < 0 ? local[f] : Xf{world[p].Apply(local[f].p), QMul(world[p].q, local[f].q)};
    }
    return world;
}

// One posed triangle: world positions, normals, the first UV set of each corner, and an index into
// the combined material list.
struct Tri {
    V3 p[3], n[3];
    float uv[3][2];
    int material;
};

// Posed triangles of a model (skinned frames through their bones, others by their frame).
void Collect(const Mv1WriterModel& m, int anim, float time, Xf place, int materialBase, std::vector<Tri>* out) {
    // All frames are posed once; each tri-list vertex is then transformed on its own, so vertices
    // shared by triangles are posed again for each use.
    const std::vector<Xf> world = PoseFrames(m, anim, time);
    for (const Mv1WriterTriList& list : m.triLists) {
        const Mv1WriterMesh& mesh = m.meshes[list.mesh];
        const Mv1WriterFrame& frame = m.frames[mesh.frame];
        auto vertex = [&](int mv, V3* pos, V3* nor) {
            const Mv1WriterMeshVertex& v = mesh.vertices[mv];
            const Mv1WriterPosition& p = frame.positions[v.position];
            const V3 rest{p.position[0], p.position[1], p.position[2]};
            const V3 rn{frame.normals[v.normal].normal[0], frame.normals[v.normal].normal[1], frame.normals[v.normal].normal[2]};
            // Unweighted positions follow their mesh's frame; weighted ones sum, for each weight,
            // the bone's world transform applied to the rest position plus the offset's
            // translation, scaled by the weight.
            if (p.weights.empty()) {
                *pos = world[mesh.frame].Apply(rest);
                *nor = QRot(world[mesh.frame].q, rn);
            } else {
                V3 sp, sn;
                for (const Mv1WriterWeight& w : p.weights) {
                    const Mv1WriterSkinBone& bone = m.skinBones[frame.boneRefs[w.slot]];
                    // Only elements 3, 7 and 11 of the bone's offset matrix are read, taken as its
                    // translation.
                    const V3 off{bone.offset[3], bone.offset[7], bone.offset[11]};
                    sp = sp + world[bone.frame].Apply(rest + off) * w.weight;
                    sn = sn + QRot(world[bone.frame].q, rn) * w.weight;
                }
                *pos = sp;
                *nor = sn;
            }
            *pos = place.Apply(*pos);
            *nor = Normalize(QRot(place.q, *nor));
        };
        // Indices are read three at a time as separate triangles, each mapped through vertexMap to
        // a mesh vertex; one or two indices left over at the end are dropped.
        for (size_t i = 0; i + 2 < list.indices.size(); i += 3) {
            Tri t;
            // materialBase shifts the model's material index into the shared list, where the
            // character's materials come before its prop's.
            t.material = materialBase + mesh.material;
            for (int k = 0; k < 3; ++k) {
                const int mv = list.vertexMap[list.indices[i + k]];
                vertex(mv, &t.p[k], &t.n[k]);
                t.uv[k][0] = mesh.vertices[mv].uv[0][0];
                t.uv[k][1] = mesh.vertices[mv].uv[0][1];
            }
            out->push_back(t);
        }
    }
}

// Material as drawn: colour multiplier, optional texture, and skinRamp choosing the three-band
// ramp over the two-band one.
struct Mat {
    float colour[3];
    const Tex* tex;
    bool skinRamp;
};

// Orthographic view from the -z side into a cw x ch cell at (ox, oy) of the picture; depth,
// winning triangle and colour are kept per pixel, and the outline pass runs after all triangles.
void Render(const std::vector<Tri>& tris, const std::vector<Mat>& mats, int ox, int oy, int cw, int ch, float scale,
            float centreX, std::vector<uint8_t>* img, int imgW) {
    std::vector<float> depth((size_t)cw * ch, 1e9f);
    std::vector<int> id((size_t)cw * ch, -1);
    std::vector<float> col((size_t)cw * ch * 3, 1.0f);
    const V3 light = Normalize({-0.4f, 0.6f, -0.7f});
    // scale is pixels per unit, centreX the model x shown at the cell's middle, and y 0 sits 8
    // pixels above the cell's bottom: with scale 9.5 and ch 230, y 10 lands on row 127.
    auto project = [&](V3 p, float* sx, float* sy) {
        *sx = cw * 0.5f + (p.x - centreX) * scale;
        *sy = ch - 8 - p.y * scale;
    };
    for (size_t ti = 0; ti < tris.size(); ++ti) {
        const Tri& t = tris[ti];
        float x[3], y[3];
        for (int k = 0; k < 3; ++k) project(t.p[k], &x[k], &y[k]);
        // Twice the signed screen area; dividing the edge functions by it keeps the weights
        // positive inside for either winding, so no triangle is culled by its orientation.
        const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        if (std::fabs(area) < 1e-6f) continue;
        const int x0 = std::max(0, (int)std::floor(std::min({x[0], x[1], x[2]})));
        const int x1 = std::min(cw - 1, (int)std::ceil(std::max({x[0], x[1], x[2]})));
        const int y0 = std::max(0, (int)std::floor(std::min({y[0], y[1], y[2]})));
        const int y1 = std::min(ch - 1, (int)std::ceil(std::max({y[0], y[1], y[2]})));
        const Mat& mat = mats[t.material];
        for (int py = y0; py <= y1; ++py)
            for (int px = x0; px <= x1; ++px) {
                const float fx = px + 0.5f, fy = py + 0.5f;
                const float w0 = ((x[1] - fx) * (y[2] - fy) - (x[2] - fx) * (y[1] - fy)) / area;
                const float w1 = ((x[2] - fx) * (y[0] - fy) - (x[0] - fx) * (y[2] - fy)) / area;
                const float w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                const float z = w0 * t.p[0].z + w1 * t.p[1].z + w2 * t.p[2].z;
                const size_t i = (size_t)py * cw + px;
                // Smaller z is nearer the viewer; a later triangle replaces a pixel only when
                // strictly nearer, so ties keep the earlier one.
                if (z >= depth[i]) continue;
                depth[i] = z;
                id[i] = (int)ti;
                V3 n = Normalize(t.n[0] * w0 + t.n[1] * w1 + t.n[2] * w2);
                // A normal pointing well away from the viewer is flipped so the inside of cloth is
                // lit like its outside.
                if (n.z > 0.2f) n = n * -1.0f;  // back faces of double-sided cloth
                float c[3] = {mat.colour[0], mat.colour[1], mat.colour[2]};
                if (mat.tex && mat.tex->w) {
                    float u = w0 * t.uv[0][0] + w1 * t.uv[1][0] + w2 * t.uv[2][0];
                    float v = w0 * t.uv[0][1] + w1 * t.uv[1][1] + w2 * t.uv[2][1];
                    // UVs wrap into [0, 1) and the texel index clamps to the last column or row,
                    // e.g. u 1.25 reads at 0.25; the texel's RGB multiplies the colour and its
                    // alpha is not used.
                    u -= std::floor(u);
                    v -= std::floor(v);
                    const int tx = std::min(mat.tex->w - 1, (int)(u * mat.tex->w));
                    const int ty = std::min(mat.tex->h - 1, (int)(v * mat.tex->h));
                    const uint8_t* s = &mat.tex->px[((size_t)ty * mat.tex->w + tx) * 4];
                    for (int k = 0; k < 3; ++k) c[k] *= s[k] / 255.0f;
                }
                const float l = Dot(n, light);
                // Skin ramp: below -0.1 gives 0.78, below 0.25 gives 0.9, otherwise 1; other
                // materials: below 0.05 gives 0.72, otherwise 1.
                const float band = mat.skinRamp ? (l < -0.1f ? 0.78f : l < 0.25f ? 0.9f : 1.0f) : (l < 0.05f ? 0.72f : 1.0f);
                for (int k = 0; k < 3; ++k) col[i * 3 + k] = c[k] * band;
            }
    }
    // Silhouette and crease lines where depth jumps.
    for (int py = 0; py < ch; ++py)
        for (int px = 0; px < cw; ++px) {
            const size_t i = (size_t)py * cw + px;
            // A pixel is a line pixel when it is empty next to a covered one, or covered next to a
            // neighbour more than 0.6 units farther, so lines fall on the nearer side of each
            // jump.
            float edge = 0;
            const int nb[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const auto& d : nb) {
                const int qx = px + d[0], qy = py + d[1];
                if (qx < 0 || qy < 0 || qx >= cw || qy >= ch) continue;
                const size_t j = (size_t)qy * cw + qx;
                if (id[i] < 0 && id[j] >= 0) edge = 1;
                if (id[i] >= 0 && id[j] >= 0 && depth[j] - depth[i] > 0.6f) edge = 1;
            }
            uint8_t* o = &(*img)[((size_t)(oy + py) * imgW + ox + px) * 3];
            for (int k = 0; k < 3; ++k) {
                // Empty pixels are white and line pixels 0.22 grey, whatever their colour.
                float v = id[i] >= 0 ? col[i * 3 + k] : 1.0f;
                if (edge > 0) v = 0.22f;
                o[k] = (uint8_t)std::lround(Clamp01(v) * 255);
            }
        }
}

// stb_image is asked for 4 channels, so any PNG comes out as RGBA; px stays empty when decoding
// fails.
Tex Decode(const std::vector<uint8_t>& bytes) {
    Tex t;
    int n = 0;
    uint8_t* p = stbi_load_from_memory(bytes.data(), (int)bytes.size(), &t.w, &t.h, &n, 4);
    if (p) {
        t.px.assign(p, p + (size_t)t.w * t.h * 4);
        stbi_image_free(p);
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mediapreview <output.png> [time-fraction]\n");
        return 2;
    }
    // Time as a fraction of each animation's own length, 0.5 when not given; atof gives 0 for
    // unreadable text.
    const float fraction = argc > 2 ? (float)std::atof(argv[2]) : 0.5f;
    std::vector<AssetFile> files;
    // All characters and props are built in memory and every PNG among them is decoded, keyed by
    // its path so materials can look textures up by folder and file name.
    for (int c = 0; c < 3; ++c) AssetBuildCharacter(c, &files);
    AssetBuildProps(&files);
    std::map<std::string, Tex> textures;
    for (const AssetFile& f : files)
        if (f.path.size() > 4 && f.path.substr(f.path.size() - 4) == ".png") textures[f.path] = Decode(f.bytes);

    // The single-picture form needs both the character and the animation; with only a time given
    // the full grid is drawn.
    const int only = argc > 4 ? std::atoi(argv[3]) : -1, onlyAnim = argc > 4 ? std::atoi(argv[4]) : -1;
    const float scale = only >= 0 ? 30.0f : 9.5f;
    // Grid: one 150 x 230 cell per animation across and one row per character, at 9.5 pixels per
    // unit; single: one 520 x 700 cell at 30.
    const int cw = only >= 0 ? 520 : 150, ch = only >= 0 ? 700 : 230, cols = only >= 0 ? 1 : kAssetAnimCount;
    const int W = cw * cols, H = ch * (only >= 0 ? 1 : 3);
    std::vector<uint8_t> img((size_t)W * H * 3, 255);
    Mv1WriterModel props[3] = {AssetPropDocument(0), AssetPropDocument(1), AssetPropDocument(2)};
    for (int c = 0; c < 3; ++c) {
        if (only >= 0 && c != only) continue;
        const Mv1WriterModel doc = AssetCharacterDocument(c);
        const std::string folder = "media/model" + std::to_string(c + 1) + "/";
        std::vector<Mat> mats;
        auto addMats = [&](const Mv1WriterModel& m, const std::string& dir) {
            const int base = (int)mats.size();
            for (const Mv1WriterMaterial& mm : m.materials) {
                Mat mat{{mm.diffuse[0], mm.diffuse[1], mm.diffuse[2]}, nullptr, mm.type == 1};
                // operator[] inserts an empty Tex for a path no PNG was found for, so such a
                // material draws in its plain colour; the map keeps each Tex at a fixed address,
                // so the pointer stays valid.
                if (!mm.diffuseLayers.empty()) mat.tex = &textures[dir + m.textures[mm.diffuseLayers[0].texture].colourFile];
                mats.push_back(mat);
            }
            return base;
        };
        const int charMats = addMats(doc, folder);
        const int propMats = addMats(props[c], "media/item" + std::to_string(c + 1) + "/");
        for (int a = 0; a < kAssetAnimCount; ++a) {
            if (only >= 0 && a != onlyAnim) continue;
            const float t = fraction * AssetAnimLength(c, a);
            std::vector<Tri> tris;
            Collect(doc, a, t, Xf{}, charMats, &tris);
            // The prop where the program draws it.
            int propAnim = -1;
            // Prop animation drawn with this character animation, -1 for none; the pairs are fixed
            // per character.
            if (c == 0 && (a == 5 || a == 6)) propAnim = 0;
            if (c == 0 && a == 8) propAnim = 1;
            if (c == 1 && (a == 5 || a == 6 || a == 7)) propAnim = 0;
            if (c == 2 && a == 7) propAnim = 0;
            // The prop is posed at the same time with the default placement, so its document's own
            // frames put it in place.
            if (propAnim >= 0) Collect(props[c], propAnim, t, Xf{}, propMats, &tris);
            // Horizontal centre per character and animation so the figure stays within its cell,
            // e.g. character 0 in animation 7 is centred at x -5.5 and character 2 in animation 6
            // at -4.
            const float centre = a >= 7 && a <= 9 ? (c == 0 ? (a == 7 ? -5.5f : a == 9 ? -5.0f : 0.0f)
                                                            : c == 1 ? (a == 8 ? -2.5f : 0.0f)
                                                                     : (a == 7 ? 5.5f : a == 8 ? 2.5f : -2.5f))
                                                  : a == 6 && c == 2 ? -4.0f : 0.0f;
            // The single picture always fills the one cell at the origin.
            if (only >= 0) Render(tris, mats, 0, 0, cw, ch, scale, centre, &img, W);
            else Render(tris, mats, a * cw, c * ch, cw, ch, scale, centre, &img, W);
        }
    }
    AssetImage out;
    out.width = W;
    out.height = H;
    // The RGB buffer is widened to opaque RGBA for the PNG encoder.
    for (size_t i = 0; i < img.size(); i += 3) out.rgba.insert(out.rgba.end(), {img[i], img[i + 1], img[i + 2], 255});
    const std::vector<uint8_t> png = AssetEncodePng(out);
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    return 0;
}
