// The drawing tests' fixture (see draw_fixture.h).
#include "tests/draw/draw_fixture.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <filesystem>

#include "model/ModelAnim.h"
#include "model/ModelInstance.h"
#include "model/ModelLoad.h"
#include "model/draw/ModelDraw.h"
#include "model/draw/ModelKitHooks.h"
#include "model/draw/d3d11/ModelD3D11.h"
#include "platform/core/kit_graph.h"
#include "platform/core/kit_image.h"
#include "platform/core/kit_lights.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_math.h"
#include "platform/win32/kit_camera.h"
#include "platform/win32/kit_draw.h"
#include "platform/win32/kit_graphics.h"
#include "platform/win32/kit_model_hooks.h"
#include "platform/win32/kit_window.h"
#include "tools/mv1writer/Mv1WriterBuild.h"

namespace fs = std::filesystem;

// Each line the kit logs is appended to the vector given as `context`. SetUp passes `&log_`, and
// TearDown unhooks it before shutdown, so the hook never writes into a fixture that is gone.
static void capture_log(const char* text, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

bool LibraryPresent(const wchar_t* name) {
    // The library is loaded only to learn whether it exists and is released straight away; nothing
    // stays loaded.
    HMODULE library = LoadLibraryW(name);
    if (library) FreeLibrary(library);
    return library != nullptr;
}

void ModelDrawTest::SetUp() {
    // Without Direct3D 11 the whole test is skipped rather than failed.
    NEED_OR_SKIP(LibraryPresent(L"d3d11.dll"), "no Direct3D 11 here");
    // The model hooks and the forced Direct3D 11 choice come before `kit_startup`, so the start
    // already sees them.
    MV1InstallKitHooks();
    kit_set_graphics_choice_for_tests(KIT_GRAPHICS_CHOICE_D3D11_ONLY);
    ASSERT_EQ(0, kit_set_screen_mode(640, 180, 32, 60));
    ASSERT_EQ(0, kit_change_window_mode(1));
    ASSERT_EQ(0, kit_use_transparent_window(1));
    ASSERT_EQ(0, kit_set_run_when_inactive(1));
    ASSERT_EQ(0, kit_set_window_style(4));
    ASSERT_EQ(0, kit_set_main_window_position(100, 200));
    // The transparent colour equals the clear colour, so a pixel no model covers is keyed out and
    // reads back as 0, which `CoveredPixels` and `ExpectMatchesReference` rely on.
    kit_set_transparent_color(0, 100, 0);
    kit_set_clear_color(0, 100, 0);
    ASSERT_EQ(0, kit_startup());
    // The hook goes in after the start, so messages written during start-up are not in `log_`.
    kit_log_set_hook(capture_log, &log_);
    // The steady clock's tick count makes the folder name differ between runs, so leftovers from
    // an earlier run are not reused.
    folder_ = (fs::temp_directory_path() /
               ("tovaluna_draw_" + std::to_string((long long)std::chrono::steady_clock::now().time_since_epoch().count())))
                  .string();
    fs::create_directories(folder_);
}

void ModelDrawTest::TearDown() {
    // The hook is removed before shutdown, so messages from `kit_shutdown` are not pushed into
    // `log_`.
    kit_log_set_hook(nullptr, nullptr);
    kit_shutdown();
    kit_set_model_system_hooks(nullptr);
    // The automatic choice is restored so that a later test or a non-fixture test starts from the
    // default back-end.
    kit_set_graphics_choice_for_tests(KIT_GRAPHICS_CHOICE_AUTO);
    if (!folder_.empty()) {
        std::error_code ignored;
        // The `error_code` overload reports failures instead of throwing, so a file still held
        // open cannot fail the teardown.
        fs::remove_all(folder_, ignored);
    }
}

HandleValue ModelDrawTest::Load(const Mv1WriterModel& model, const char* name) {
    const std::string path = folder_ + "\\" + name;
    // A write failure gives -1 without trying to load. Otherwise the loader's own result, valid or
    // not, is returned.
    if (Mv1WriteModelFile(model, path.c_str(), Mv1WriteOptions()) != 0) return -1;
    return MV1CreateModelFromFile(path.c_str());
}

DrawFrame ModelDrawTest::Draw(const std::vector<HandleValue>& models) {
    DrawFrame f;
    // `nullptr` clears the current draw target; every frame starts from the keyed clear colour.
    EXPECT_EQ(0, kit_clear_draw_target(nullptr));
    for (HandleValue h : models) {
        Model* model = MV1GetModelRecord(h);
        if (!model) {
            // A handle without a record is reported as a non-fatal failure and skipped, so the
            // remaining models are still drawn and compared.
            ADD_FAILURE() << "model " << h << " is not there";
            continue;
        }
        EXPECT_EQ(0, MV1SubmitModelDraw(h));
    }
    EXPECT_EQ(0, kit_flip_screen());
    // `kit_get_presented_pixels` fills `f.width` and `f.height`. When it returns null, `pixels`
    // stays empty while the sizes keep whatever the call left.
    const uint32_t* pixels = kit_get_presented_pixels(&f.width, &f.height);
    // Exactly width × height words are copied, one 0xAARRGGBB value per pixel, row by row as
    // `DrawFrame::at` indexes them.
    if (pixels) f.pixels.assign(pixels, pixels + (size_t)f.width * f.height);
    return f;
}

int GiveUserGraph(HandleValue h, int index, const std::vector<uint32_t>& pixels) {
    Model* model = MV1GetModelRecord(h);
    // `index` is checked against the shared base's texture count, so the instance's `textures`
    // array is never indexed out of range.
    if (!model || index < 0 || index >= model->base->textureCount) return -1;
    BaseImage image;
    // The base image is one row high and as wide as the pixel list, and `memcpy` moves 4 bytes per
    // pixel.
    if (kit_create_argb_base_image((int)pixels.size(), 1, &image) != 0) return -1;
    std::memcpy(image.pixels, pixels.data(), pixels.size() * 4);
    GraphLoadParams params;
    kit_init_graph_load_params(&params);
    // Colour keying is switched off, so no pixel of the gradation turns transparent because of its
    // colour.
    params.transparentKeying = 0;
    const int graph = kit_create_graph_from_base_image(&params, 0, -1, &image, nullptr, 1, 0);
    // The base image is released once the graph exists, on success and on failure alike.
    kit_release_base_image(&image);
    if (graph < 0) return -1;
    // The flag and handle on the instance texture make the draw use this graph in place of the
    // texture's own image.
    model->textures[index].userGraphFlag = 1;
    model->textures[index].userGraphHandle = graph;
    return graph;
}

int ModelDrawTest::AttachGradation(HandleValue h, int index, const std::vector<uint32_t>& pixels) {
    const int graph = GiveUserGraph(h, index, pixels);
    if (graph < 0) return -1;
    // The pixels are kept for `Reference` only after the graph was attached, so a failed attach
    // leaves the earlier gradation in place.
    gradation_ = pixels;
    return graph;
}

// ---- the processor reference ------------------------------------------------------------------

namespace {

// One reference vertex after skinning and per-vertex lighting; `Reference` interpolates these
// across a triangle.
struct RefVertex {
    KitVector position;  // world
    KitVector normal;    // world, as transformed (not renormalised)
    // Per channel, the sum over device lights of max(0, N·L) times the light's diffuse colour.
    float dsum[3];
    // Per channel, the global ambient plus every device light's ambient, independent of the
    // normal.
    float asum[3];
    // The plain sum of max(0, N·L) over the device lights; the toon type 2 gradation is sampled at
    // it.
    float q;
};

// 3x4 matrix times a point or a direction.
KitVector apply(const MV1Matrix3x4F& m, const float v[3], float w) {
    // With w = 1 the translation column is added (a point); with w = 0 it is dropped (a
    // direction).
    return KitVector{m.m[0][0] * v[0] + m.m[0][1] * v[1] + m.m[0][2] * v[2] + m.m[0][3] * w,
                     m.m[1][0] * v[0] + m.m[1][1] * v[1] + m.m[1][2] * v[2] + m.m[1][3] * w,
                     m.m[2][0] * v[0] + m.m[2][1] * v[1] + m.m[2][2] * v[2] + m.m[2][3] * w};
}

// List vertex i through the frame's world matrix or its bones, lit per vertex by the kit's device
// lights (directional only: the tests use the kit's default light).
RefVertex reference_vertex(const MV1Frame* frame, const MV1TriListBase* list, int i) {
    // `p` is the start of list vertex i, found by stepping `vertexSize` bytes per vertex.
    const unsigned char* p = static_cast<const unsigned char*>(list->vertices) + (size_t)i * list->vertexSize;
    const float* position = reinterpret_cast<const float*>(p);
    // The defaults describe a rigid vertex: one full weight and no bone slots, so `count` stays 0.
    float weights[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    unsigned char slots[8] = {};
    int count = 0;
    // Four-weight layout: weights in bytes 0–15, position at 16, four slot bytes at 44.
    if (list->vertexType == MV1_VERTEX_TYPE_SKIN_4) {
        std::memcpy(weights, p, 16), position = reinterpret_cast<const float*>(p + 16), std::memcpy(slots, p + 44, 4);
        count = 4;
    } else if (list->vertexType == MV1_VERTEX_TYPE_SKIN_8) {
        // Eight-weight layout: weights in bytes 0–31, slots at 44–47 and 60–63, position at 48.
        std::memcpy(weights, p, 32), std::memcpy(slots, p + 44, 4), position = reinterpret_cast<const float*>(p + 48);
        std::memcpy(slots + 4, p + 60, 4);
        count = 8;
    }
    // `m` starts at zero because the skinned paths add weighted bone matrices into it.
    MV1Matrix3x4F m = {};
    if (list->vertexType == MV1_VERTEX_TYPE_SKIN_FREE) {
        // (bone reference, weight) pairs from byte 32, ended early by bone -1.
        for (int k = 0; k < list->maxBonesPerVertex; ++k) {
            int bone;
            float w;
            // A free-bone vertex names its bone directly, as an index into `skinBoneMatrices`,
            // without going through `boneSlots`.
            std::memcpy(&bone, p + 32 + 8 * k, 4), std::memcpy(&w, p + 36 + 8 * k, 4);
            if (bone == -1) break;
            const MV1Matrix3x4F& b = frame->skinBoneMatrices[bone]->f;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) m.m[r][c] += w * b.m[r][c];
        }
    } else if (count == 0) {
        // A rigid list takes the frame's own world matrix unchanged.
        m = frame->worldMatrix.f;
    } else {
        for (int k = 0; k < count; ++k) {
            // Each slot byte selects an entry of the list's `boneSlots`, which in turn selects the
            // bone matrix. A zero weight still reads a matrix but adds nothing.
            const MV1Matrix3x4F& b = frame->skinBoneMatrices[list->boneSlots[slots[k]]]->f;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) m.m[r][c] += weights[k] * b.m[r][c];
        }
    }
    const MV1MeshBase* mesh = list->mesh;
    const MV1MeshVertex* mv = reinterpret_cast<const MV1MeshVertex*>(
        reinterpret_cast<const unsigned char*>(mesh->vertices) + (size_t)list->vertexMap[i] * mesh->vertexSize);
    // The normal is looked up through the mesh vertex that `vertexMap` pairs with this list
    // vertex, then through its `normalIndex` into the frame's normals.
    const KitVector& n0 = mesh->frame->normals[mv->normalIndex].normal;
    const float n3[3] = {n0.x, n0.y, n0.z};
    RefVertex v;
    v.position = apply(m, position, 1);
    // The stored normal keeps the length the skin matrix gives it; `Reference` pushes outlines
    // along this unnormalised vector.
    v.normal = apply(m, n3, 0);
    // Lighting uses a unit copy, so scaled bones do not brighten or darken the result.
    const KitVector n = kit_vector_normalize_value(v.normal);
    const KitLightState& s = kit_light_state;
    v.q = 0;
    // `dsum` and `q` start at zero, while `asum` starts at the global ambient.
    for (int c = 0; c < 3; ++c) v.dsum[c] = 0, v.asum[c] = s.globalAmbient[c];
    // At most three device lights count, and `deviceLight` maps each slot to its entry in
    // `lights`.
    for (int slot = 0; slot < s.deviceCount && slot < 3; ++slot) {
        const KitLight& l = s.lights[s.deviceLight[slot]];
        const KitVector d = kit_vector_normalize_value(l.direction);
        // The light direction points away from the light, hence the minus sign. For example,
        // normal (0, 0, -1) and direction (0, 0, 1) give ndl = 1, and surfaces facing away clamp
        // to 0.
        const float ndl = std::max(0.0f, -(n.x * d.x + n.y * d.y + n.z * d.z));
        v.q += ndl;
        for (int c = 0; c < 3; ++c) {
            v.dsum[c] += ndl * l.diffuse[c];
            v.asum[c] += l.ambient[c];
        }
    }
    return v;
}

// Ray (o + t d) against triangle abc: t and barycentrics of b and c, or false.
bool hit(const KitVector& o, const KitVector& d, const KitVector& a, const KitVector& b, const KitVector& c, float* t,
         float* u, float* v) {
    // This is the Möller–Trumbore test: the edges from a and the determinant decide whether the
    // ray meets the plane inside the triangle.
    const KitVector e1 = kit_vector_subtract(b, a), e2 = kit_vector_subtract(c, a);
    const KitVector p = kit_vector_cross(d, e2);
    const float det = kit_vector_dot(e1, p);
    // A determinant near zero means the ray runs parallel to the triangle's plane, which counts as
    // no hit.
    if (std::fabs(det) < 1e-12f) return false;
    const KitVector s = kit_vector_subtract(o, a);
    *u = kit_vector_dot(s, p) / det;
    // The test stops early once u leaves [0, 1], before v and t are computed.
    if (*u < 0 || *u > 1) return false;
    const KitVector q = kit_vector_cross(s, e1);
    *v = kit_vector_dot(d, q) / det;
    // Requiring v ≥ 0 and u + v ≤ 1 keeps the point inside the edge from b to c.
    if (*v < 0 || *u + *v > 1) return false;
    *t = kit_vector_dot(e2, q) / det;
    // t is measured in lengths of `d`, and only hits in front of the origin count.
    return *t > 0;
}

// Clamps to [0, 1], the range a colour channel can hold.
float saturate(float x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

// The outline width as the mesh drawing widens it to the minimum pixels.
float outline_width(const MV1Mesh* mesh) {
    // The outline width is measured on screen. The frame's origin and a point offset by
    // `outlineWidth` along the first column of the kit's view matrix are both projected, and their
    // x distance is the width in pixels.
    const MV1Material* m = mesh->material;
    const MV1Matrix3x4F& w = mesh->frame->worldMatrix.f;
    const KitVectorD p = {w.m[0][3], w.m[1][3], w.m[2][3]};
    const KitVectorD q = {p.x + m->outlineWidth * kit_view_matrix_d.m[0][0], p.y + m->outlineWidth * kit_view_matrix_d.m[1][0],
                          p.z + m->outlineWidth * kit_view_matrix_d.m[2][0]};
    const double d = std::fabs(kit_world_to_screen_d(q).x - kit_world_to_screen_d(p).x);
    // A minimum below 1e-7 stands for "unset" and falls back to 1.125 pixels.
    const double minimum = m->outlineMinWidth < 1e-7f ? 1.125 : m->outlineMinWidth;
    if (d >= minimum) return m->outlineWidth;
    // A width narrower than the minimum is scaled up in proportion. For example, width 0.5 that
    // projects to 0.75 px against a minimum of 1.125 becomes 0.5 × 1.5 = 0.75. A projection under
    // 1e-8 px multiplies the width by 1e7 instead of dividing by almost zero.
    return d < 1e-8 ? m->outlineWidth * 1e7f : (float)(m->outlineWidth * (minimum / d));
}

}  // namespace

ReferencePixel ModelDrawTest::Reference(const std::vector<HandleValue>& models, int x, int y) {
    ReferencePixel out;
    // The ray runs through the pixel's centre from the near plane (screen z 0) to the far plane (z
    // 1), so `d` is not unit length.
    const KitVector o = kit_screen_to_world(KitVector{x + 0.5f, y + 0.5f, 0.0f});
    const KitVector farPoint = kit_screen_to_world(KitVector{x + 0.5f, y + 0.5f, 1.0f});
    const KitVector d = kit_vector_subtract(farPoint, o);
    // `gradation` does clamped point sampling of `gradation_`, returning 1 when none is attached.
    // Channel 0, 1 and 2 read red, green and blue (shifts 16, 8, 0) and channel 3 reads alpha. For
    // example, n = 2 and at = 0.6 give i = 1.
    auto gradation = [&](float at, int c) {
        if (gradation_.empty()) return 1.0f;
        const int n = (int)gradation_.size();
        int i = (int)std::floor(at * n);
        i = i < 0 ? 0 : i >= n ? n - 1 : i;
        return (float)((gradation_[(size_t)i] >> (c == 3 ? 24 : 16 - 8 * c)) & 0xff) / 255.0f;
    };
    // `best` carries across all models, meshes and both passes, so the nearest hit of the whole
    // scene decides the pixel.
    float best = 1e30f;
    for (HandleValue h : models) {
        Model* model = MV1GetModelRecord(h);
        if (!model) continue;
        // The matrices are brought up to date before world and bone matrices are read, as the draw
        // would.
        MV1UpdateModelMatrices(model);
        for (int mi = 0; mi < model->base->meshCount; ++mi) {
            const MV1Mesh* mesh = &model->meshes[mi];
            const MV1MeshBase* mb = mesh->base;
            const MV1Material* m = mesh->material;
            // Hidden meshes neither cover nor hide anything.
            if (!mesh->ownDraw.visible) continue;
            const int toon = m->base->type;
            // Only toon types 1 and 2 get the outline pass, and only when the model allows
            // outlines and the material has a width or a minimum width.
            const bool outline = (toon == 1 || toon == 2) && !model->outlineOff &&
                                 (m->outlineWidth > 1e-6f || m->outlineMinWidth > 1e-6f);
            // Pass 0 is the surface with its own indices. Pass 1 is the outline hull, built from
            // the outline indices and pushed out along each vertex normal by the widened width.
            for (int pass = 0; pass < (outline ? 2 : 1); ++pass) {
                const float push = pass ? outline_width(mesh) : 0.0f;
                for (int li = 0; li < mb->triListCount; ++li) {
                    const MV1TriListBase* list = &mb->firstTriList[li];
                    const unsigned short* indices = pass ? list->outlineIndices : list->indices;
                    const int count = pass ? list->outlineIndexCount : list->indexCount;
                    // `t + 2 < count` ignores a trailing incomplete triangle.
                    for (int t = 0; t + 2 < count; t += 3) {
                        RefVertex v[3];
                        for (int k = 0; k < 3; ++k) {
                            v[k] = reference_vertex(mesh->frame, list, indices[t + k]);
                            v[k].position = kit_vector_add(v[k].position, kit_vector_scale(v[k].normal, push));
                        }
                        const KitVector faceNormal = kit_vector_cross(kit_vector_subtract(v[1].position, v[0].position),
                                                                      kit_vector_subtract(v[2].position, v[0].position));
                        // The sign of the face normal against the ray direction tells front from
                        // back for the mesh's cull mode.
                        const float facing = kit_vector_dot(faceNormal, d);
                        // The outline pass always uses mode 2, the opposite of the surfaces' usual
                        // mode 1, so the hull shows only the side behind the surface (compare the
                        // blend test's cull check).
                        const int cull = pass ? 2 : mb->cullMode;
                        if ((cull == 1 && facing > 0) || (cull == 2 && facing < 0)) continue;
                        float tt, u, w;
                        // A hit no nearer than `best` loses, so at equal depth the earlier
                        // triangle keeps the pixel.
                        if (!hit(o, d, v[0].position, v[1].position, v[2].position, &tt, &u, &w) || tt >= best) continue;
                        best = tt;
                        out.covered = true;
                        // Outlines are opaque; surfaces carry the material's diffuse alpha.
                        out.alpha = pass ? 1.0f : m->diffuse[3];
                        if (pass) {
                            // The outline gets its flat colour without lighting, and `continue`
                            // skips the shading below.
                            for (int c = 0; c < 3; ++c) out.rgb[c] = m->outlineColor[c];
                            continue;
                        }
                        // `b0` is the barycentric weight of the first vertex; u and w belong to
                        // the second and third.
                        const float b0 = 1 - u - w;
                        float ds[3], as[3];
                        for (int c = 0; c < 3; ++c) {
                            ds[c] = b0 * v[0].dsum[c] + u * v[1].dsum[c] + w * v[2].dsum[c];
                            as[c] = b0 * v[0].asum[c] + u * v[1].asum[c] + w * v[2].asum[c];
                        }
                        const float q = b0 * v[0].q + u * v[1].q + w * v[2].q;
                        if (toon == 1) {
                            // Diffuse gradation at the largest lit channel, multiplied (blend type 2); the
                            // brightness volume is white in these tests.
                            const float lit = std::max({ds[0] + as[0], ds[1] + as[1], ds[2] + as[2]});
                            // Type 1 multiplies the diffuse colour by the gradation sampled at the
                            // brightest channel of diffuse plus ambient light.
                            for (int c = 0; c < 3; ++c) out.rgb[c] = saturate(m->diffuse[c] * gradation(lit, c));
                        } else if (toon == 2) {
                            // sat(Kd sum Ld + sum La + Ga) without N.L, times the gradation at q.
                            const KitLightState& s = kit_light_state;
                            for (int c = 0; c < 3; ++c) {
                                float ld = 0, la = s.globalAmbient[c];
                                for (int slot = 0; slot < s.deviceCount && slot < 3; ++slot) {
                                    ld += s.lights[s.deviceLight[slot]].diffuse[c];
                                    la += s.lights[s.deviceLight[slot]].ambient[c];
                                }
                                out.rgb[c] = saturate(m->diffuse[c] * ld + la) * gradation(q, c);
                            }
                        } else {
                            // The untextured material is shaded as saturate(Kd·ds + Ka·as + Ke),
                            // with the lighting sums interpolated from the vertices, as the device
                            // interpolates per-vertex colours.
                            for (int c = 0; c < 3; ++c) out.rgb[c] = saturate(m->diffuse[c] * ds[c] + m->ambient[c] * as[c] + m->emissive[c]);
                        }
                    }
                }
            }
        }
    }
    return out;
}

int ModelDrawTest::ExpectMatchesReference(const DrawFrame& frame, const std::vector<HandleValue>& models, int step,
                                          int tolerance) {
    // `compared` counts the pixels actually judged; `mismatches` counts every failure, though only
    // the first five are printed.
    int compared = 0, mismatches = 0;
    // The one-pixel border is skipped so that every 3 × 3 neighbourhood stays inside the frame.
    for (int y = 1; y + 1 < frame.height; y += step) {
        for (int x = 1; x + 1 < frame.width; x += step) {
            // Each sampled pixel costs nine reference rays: the centre and its eight neighbours.
            const ReferencePixel r = Reference(models, x, y);
            // Coverage is certain only where the whole 3x3 neighbourhood agrees.
            bool all = r.covered, none = !r.covered;
            // `spread` is the largest channel difference, in 0–255 levels, between the centre and
            // any neighbour.
            float spread = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (!dx && !dy) continue;
                    const ReferencePixel n = Reference(models, x + dx, y + dy);
                    all = all && n.covered;
                    none = none && !n.covered;
                    for (int c = 0; c < 3; ++c) spread = std::max(spread, std::fabs(n.rgb[c] - r.rgb[c]) * 255.0f);
                }
            }
            // The drawn pixel is read at the same (x, y).
            const uint32_t got = frame.at(x, y);
            // Where nothing in the neighbourhood is covered, the pixel must be exactly 0, the
            // keyed-out clear colour.
            if (none) {
                if (got != 0 && ++mismatches <= 5) ADD_FAILURE() << "(" << x << ", " << y << ") should stay transparent, got " << std::hex << got;
                ++compared;
            } else if (all && spread < 3.0f) {
                for (int c = 0; c < 3; ++c) {
                    // The reference is rounded to the nearest level; for example, 0.5 gives
                    // lround(127.5) = 128.
                    const int want = (int)std::lround(r.rgb[c] * 255.0f);
                    // Channel c reads bits 16 − 8c, giving red, green, blue; alpha is not
                    // compared.
                    const int have = (int)(got >> (16 - 8 * c) & 0xff);
                    if (std::abs(want - have) > tolerance && ++mismatches <= 5) {
                        ADD_FAILURE() << "(" << x << ", " << y << ") channel " << c << ": expected " << want << ", got " << have;
                    }
                }
                ++compared;
            }
        }
    }
    EXPECT_EQ(0, mismatches);
    // Callers assert a minimum count, so a frame where nothing could be compared does not pass
    // silently.
    return compared;
}

int DifferingPixels(const DrawFrame& a, const DrawFrame& b, int tolerance) {
    // Frames of different sizes are not compared at all and give -1.
    if (a.pixels.size() != b.pixels.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        // All four bytes, alpha included, are checked. A pixel counts once, however many of its
        // channels differ.
        for (int s = 0; s < 32; s += 8) {
            if (std::abs((int)(a.pixels[i] >> s & 0xff) - (int)(b.pixels[i] >> s & 0xff)) > tolerance) {
                ++n;
                break;
            }
        }
    }
    return n;
}

int CoveredPixels(const DrawFrame& frame) {
    int n = 0;
    // Covered means non-zero, which holds only because uncovered pixels read back as 0.
    for (uint32_t p : frame.pixels) n += p != 0;
    return n;
}

// ---- fixture models ---------------------------------------------------------------------------

void PlaceModel(HandleValue model, float x, float y, float z, float ax, float ay, float az) {
    // Both calls are checked non-fatally, so the test goes on after a failed placement.
    const KitVector position = {x, y, z}, angles = {ax, ay, az};
    EXPECT_EQ(0, MV1PlaceModel(model, &position));
    EXPECT_EQ(0, MV1SetModelEulerAngles(model, &angles));
}

Mv1WriterModel BoxModel(float size, const float diffuse[4], int toonType) {
    Mv1WriterModel m;
    Mv1WriterFrame root;
    root.name = "root";
    m.frames.push_back(root);
    Mv1WriterMaterial material;
    material.name = "box";
    // All four diffuse floats, alpha included, go into the material.
    std::copy(diffuse, diffuse + 4, material.diffuse);
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    std::copy(ambient, ambient + 4, material.ambient);
    // A toon box also gets texture 0 as the diffuse gradation, with blend 2. Its pixels come from
    // `AttachGradation`, which the reference then samples.
    if (toonType) {
        material.hasToon = true;
        material.type = toonType;
        material.diffuseGradTexture = 0;
        material.diffuseGradBlend = 2;
        Mv1WriterTexture ramp;
        ramp.name = "ramp";
        ramp.addressU = ramp.addressV = 3;
        ramp.filter = 0;
        m.textures.push_back(ramp);
    }
    m.materials.push_back(material);
    const float centre[3] = {0, 0, 0}, sizes[3] = {size, size, size};
    // The box goes on frame 0 with material 0.
    Mv1AppendMesh(&m, 0, 0, Mv1MakeBoxMesh(centre, sizes));
    // Cull mode 1 is what `Reference` treats as dropping faces with a positive facing value.
    m.meshes.back().cullMode = 1;
    // Outline data is stored only for toon boxes.
    m.meshes.back().outlineBits = toonType != 0;
    return m;
}

Mv1WriterModel SkinnedCapsuleModel(int bones, int weights) {
    // The capsule spans ±`half` = 48 on Y (half the straight length plus the radius).
    const float radius = 16, length = 64, half = length / 2 + radius;
    // `bones` must be at least 2, since `segment` divides by `bones - 1`. For example, 5 bones
    // give segment 24, with bones at heights -48, -24, 0, 24 and 48.
    const float segment = 2 * half / (bones - 1);
    Mv1WriterModel m;
    Mv1WriterFrame root;
    root.name = "root";
    m.frames.push_back(root);
    for (int k = 0; k < bones; ++k) {
        Mv1WriterFrame bone;
        bone.name = "bone" + std::to_string(k);
        // Bone k is frame k + 1, so the parent of bone k ≥ 1 is frame k (bone k - 1), forming a
        // chain under the root.
        bone.parent = k == 0 ? 0 : k;
        // The first bone sits at -half below the root; each later bone sits one segment above its
        // parent.
        bone.translation[1] = k == 0 ? -half : segment;
        m.frames.push_back(bone);
        Mv1WriterSkinBone skin;
        // Skin bone k drives frame k + 1.
        skin.frame = k + 1;
        skin.offset[7] = half - k * segment;  // undoes the bone's bind position (0, -half + k segment, 0)
        m.skinBones.push_back(skin);
    }
    Mv1WriterMaterial material;
    material.name = "skin";
    const float diffuse[4] = {0.3f, 0.7f, 0.9f, 1}, ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    std::copy(diffuse, diffuse + 4, material.diffuse);
    std::copy(ambient, ambient + 4, material.ambient);
    m.materials.push_back(material);

    Mv1BuildMesh capsule = Mv1MakeCapsuleMesh(radius, length, 12, 3);
    for (Mv1BuildVertex& v : capsule.vertices) {
        // A smooth kernel over the bones' heights, the strongest `weights` of them, normalised.
        std::vector<std::pair<float, int>> w;
        for (int k = 0; k < bones; ++k) {
            // `d` is the vertex's height above bone k in segment units. The kernel exp(-2d²) gives
            // 1 at the bone and about 0.135 one segment away.
            const float d = (v.position[1] - (-half + k * segment)) / segment;
            w.push_back({std::exp(-2.0f * d * d), k});
        }
        // Sorting by falling weight lets `resize` keep the strongest `min(weights, bones)` bones.
        std::sort(w.begin(), w.end(), [](const std::pair<float, int>& a, const std::pair<float, int>& b) { return a.first > b.first; });
        w.resize((size_t)std::min(weights, bones));
        float sum = 0;
        for (auto& e : w) sum += e.first;
        v.weights.clear();
        // The kept weights are divided by their sum, so each vertex's weights add up to 1.
        for (auto& e : w) v.weights.push_back(Mv1BuildWeight{e.second, e.first / sum});
    }
    Mv1AppendMesh(&m, 0, 0, capsule);
    m.meshes.back().cullMode = 1;

    // "bend": every bone below the first turns about Z, so the chain curls.
    Mv1WriterAnimSet bend;
    bend.name = "bend";
    // The set runs for 10 time units, from the first key to the last.
    bend.totalTime = 10;
    for (int k = 1; k < bones; ++k) {
        Mv1WriterKeySet keys;
        keys.type = MV1W_KEY_FLOAT;
        keys.target = 3;
        keys.timeForm = MV1W_TIMES_FLOAT;
        keys.times = {0, 10};
        // Each joint turns by 0.9 / (bones - 1) at the end, so the whole chain turns by 0.9 in
        // total. With 5 bones that is 0.225 per joint.
        keys.values = {0, 0.9f / (bones - 1)};
        Mv1WriterTrack track;
        // The track drives frame k + 1, that is bone k.
        track.frame = k + 1;
        track.keySets.push_back(keys);
        // The translation is kept by a key of its own, so that the track does not reset it.
        Mv1WriterKeySet move;
        move.type = MV1W_KEY_VECTOR;
        move.target = 10;
        move.timeForm = MV1W_TIMES_FLOAT;
        move.times = {0};
        // The single key repeats the bind translation (0, segment, 0).
        move.values = {0, segment, 0};
        track.keySets.push_back(move);
        bend.tracks.push_back(track);
    }
    m.animSets.push_back(bend);
    return m;
}

void RestartKitOn(int graphicsChoice) {
    // Shutting down discards every model handle loaded so far; callers must load again afterwards.
    kit_shutdown();
    kit_set_graphics_choice_for_tests(graphicsChoice);
    ASSERT_EQ(0, kit_startup());
    // Direct3D 9 only must give Direct3D 9; any other choice is expected to end up on Direct3D 11.
    // As a fatal assertion in a helper, a failure returns only from this function.
    ASSERT_EQ(graphicsChoice == KIT_GRAPHICS_CHOICE_D3D9_ONLY ? KIT_GRAPHICS_API_D3D9 : KIT_GRAPHICS_API_D3D11, kit_graphics_api);
}

void AddBoneFrames(Mv1WriterModel* model, int count) {
    for (int b = 0; b < count; ++b) {
        Mv1WriterFrame bone;
        bone.name = "bone" + std::to_string(b);
        bone.parent = 0;
        model->frames.push_back(bone);
        Mv1WriterSkinBone skin;
        // Each skin bone points at the frame just pushed, so the bones follow the model's existing
        // frames in order.
        skin.frame = (int)model->frames.size() - 1;
        model->skinBones.push_back(skin);
    }
}

void AddPlainAndBumpedMaterials(Mv1WriterModel* model) {
    Mv1WriterMaterial plain;
    plain.name = "plain";
    model->materials.push_back(plain);
    Mv1WriterMaterial bumped;
    bumped.name = "bumped";
    // The normal layer names the index the "normals" texture will get, which is why the texture is
    // appended after this line.
    bumped.normalLayers.push_back(Mv1WriterLayer{(int)model->textures.size(), 0});
    model->materials.push_back(bumped);
    Mv1WriterTexture normals;
    normals.name = "normals";
    model->textures.push_back(normals);
}

// The model is taken by value and the changed copy is returned; the caller's model stays as it
// was.
Mv1WriterModel WithUnweightedPositions(Mv1WriterModel model, bool (*weighted)(const float position[3])) {
    Mv1WriterFrame bone;
    bone.name = "still bone";
    bone.parent = 0;
    model.frames.push_back(bone);
    Mv1WriterSkinBone skin;
    skin.frame = (int)model.frames.size() - 1;
    model.skinBones.push_back(skin);
    Mv1WriterFrame& root = model.frames[0];
    // The root's only bone reference is the skin bone added above.
    root.boneRefs = {(int)model.skinBones.size() - 1};
    // Room for two weights per position, though each position gets at most one.
    root.maxWeightsPerPosition = 2;
    for (Mv1WriterPosition& p : root.positions) {
        p.weights.clear();
        // Positions that `weighted` rejects keep no weights at all.
        if (weighted(p.position)) p.weights.push_back(Mv1WriterWeight{0, 1.0f});
    }
    for (Mv1WriterTriList& l : model.triLists) {
        // Free-bone lists carry their bones per vertex, so the lists' bone slots are cleared.
        l.vertexType = MV1W_VERTEX_FREE_BONES;
        l.maxBonesPerVertex = 2;
        l.boneSlots.clear();
    }
    return model;
}
