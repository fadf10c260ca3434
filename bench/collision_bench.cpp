// Per-frame cost of keeping the collision grids of three characters and three props current the
// way the mascot does (every frame each model's animation time advances, its matrices are updated
// and MV1UpdateCollisionGrid poses the reference mesh and registers every polygon again), and the
// cost of one pick: MV1HitTestSegment against a posed character, next to a brute-force test of
// the same segment against every triangle.
//
// The writer-made character is about the size of the mascot's: a skinned body of about 10,000
// triangles on a 54-bone skeleton with two or three weights per vertex; a prop is a box of 12
// triangles and a rounded slab of about 600, weighted to one bone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/ModelAnim.h"
#include "model/ModelCollision.h"
#include "model/ModelCore.h"
#include "model/ModelInstance.h"
#include "model/ModelReader.h"
#include "model/ModelRefMesh.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_text.h"
#include "tools/mv1writer/Mv1Writer.h"
#include "tools/mv1writer/Mv1WriterBuild.h"

namespace {

const int kBones = 54;

Mv1WriterKeySet TurnKeys(int target, float amplitude, int phase) {
    Mv1WriterKeySet k;
    k.type = MV1W_KEY_FLOAT;
    k.target = (uint8_t)target;
    k.timeForm = MV1W_TIMES_FLOAT;
    for (int t = 0; t <= 60; t += 5) {
        k.times.push_back((float)t);
        k.values.push_back(amplitude * std::sin(0.1f * (float)(t + phase)));
    }
    return k;
}

// A chain of 54 bone frames 3 units apart up Y, a capsule body 160 high skinned by height to the
// nearest two or three bones, and one set (60) that swings every bone about X and Z.
Mv1WriterModel CharacterDocument(int seed) {
    Mv1WriterModel doc;
    for (int b = 0; b < kBones; ++b) {
        Mv1WriterFrame frame;
        frame.name = "bone" + std::to_string(b);
        frame.parent = b - 1;
        frame.translation[1] = b ? 3.0f : 0.0f;
        doc.frames.push_back(frame);
        Mv1WriterSkinBone bone;
        bone.frame = b;
        bone.offset[7] = -3.0f * (float)b;
        doc.skinBones.push_back(bone);
    }
    Mv1WriterFrame body;
    body.name = "body";
    doc.frames.push_back(body);
    doc.materials.push_back(Mv1WriterMaterial());
    Mv1BuildMesh mesh = Mv1MakeCapsuleMesh(20.0f, 120.0f, 64, 39);
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        Mv1BuildVertex& v = mesh.vertices[i];
        v.position[1] += 80.0f;  // feet at 0
        const float t = v.position[1] / 3.0f;
        const int b0 = std::max(0, std::min(kBones - 3, (int)std::floor(t)));
        const float w = std::min(1.0f, std::max(0.0f, t - (float)b0));
        if (i % 2) v.weights = {{b0, 1.0f - w}, {b0 + 1, w}};
        else v.weights = {{b0, 0.5f * (1.0f - w)}, {b0 + 1, 0.5f}, {b0 + 2, 0.5f * w}};
    }
    Mv1AppendMesh(&doc, kBones, 0, mesh);

    Mv1WriterAnimSet swing;
    swing.name = "swing";
    swing.totalTime = 60.0f;
    for (int b = 1; b < kBones; ++b) {
        Mv1WriterTrack track;
        track.frame = b;
        track.keySets = {TurnKeys(1, 0.03f, b + seed), TurnKeys(3, 0.04f, 2 * b + seed)};
        swing.tracks.push_back(track);
    }
    doc.animSets.push_back(swing);
    return doc;
}

// A prop: a box and a rounded slab on one frame, held by one animated bone.
Mv1WriterModel PropDocument() {
    Mv1WriterModel doc;
    Mv1WriterFrame hand;
    hand.name = "hand";
    doc.frames.push_back(hand);
    Mv1WriterFrame item = hand;
    item.name = "item";
    doc.frames.push_back(item);
    Mv1WriterSkinBone bone;
    doc.skinBones.push_back(bone);
    doc.materials.push_back(Mv1WriterMaterial());
    const float centre[3] = {0, 0, 0}, size[3] = {7, 14, 1};
    Mv1BuildMesh box = Mv1MakeBoxMesh(centre, size);
    Mv1BuildMesh slab = Mv1MakeCapsuleMesh(3.0f, 8.0f, 24, 6);
    for (Mv1BuildVertex& v : box.vertices) v.weights = {{0, 1.0f}};
    for (Mv1BuildVertex& v : slab.vertices) v.weights = {{0, 1.0f}};
    Mv1AppendMesh(&doc, 1, 0, box);
    Mv1AppendMesh(&doc, 1, 0, slab);
    Mv1WriterAnimSet hold;
    hold.name = "hold";
    hold.totalTime = 60.0f;
    Mv1WriterTrack track;
    track.frame = 0;
    track.keySets = {TurnKeys(1, 0.5f, 0), TurnKeys(3, 0.3f, 7)};
    hold.tracks.push_back(track);
    doc.animSets.push_back(hold);
    return doc;
}

HandleValue MakeModel(const Mv1WriterModel& doc) {
    std::vector<uint8_t> file;
    if (Mv1WriteModel(doc, &file, Mv1WriteOptions()) != 0) return -1;
    MV1LoadRequest request = {};
    request.params = MV1GlobalLoadSettings;
    request.image = file.data();
    request.imageSize = (int)file.size();
    request.path = u"bench.mv1";
    request.name = u"bench";
    const HandleValue base = MV1ReadModelFile(&request, 0);
    if (base < 0) return -1;
    const HandleValue handle = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
    if (MV1MakeModel(handle, base, 0) != 0) return -1;
    return handle;
}

// Three characters and three props placed side by side, each with one bound animation and an
// 8 x 8 x 8 grid, as the application sets them up after loading.
struct Scene {
    std::vector<HandleValue> models;
    std::vector<int> slots;
    bool ok = true;

    Scene() {
        kit_init_char_code_settings();
        kit_init_sine_table();
        kit_set_headless_device_for_tests();
        MV1StartModelSystem();
        for (int i = 0; i < 6; ++i) {
            const HandleValue h = MakeModel(i < 3 ? CharacterDocument(i * 11) : PropDocument());
            ok = ok && h >= 0;
            const KitVector position = {(float)(i % 3) * 60.0f - 60.0f, i < 3 ? 0.0f : 80.0f, 0.0f};
            MV1PlaceModel(h, &position);
            slots.push_back(MV1BindAnimSet(h, 0, -1, 0));
            ok = ok && MV1BuildCollisionGrid(h, -1, 8, 8, 8) == 0;
            models.push_back(h);
        }
    }
    ~Scene() { MV1StopModelSystem(); }

    // One frame of animation: every time advances by a 60th of a second at 30 per second.
    void Advance(float* time) {
        *time = std::fmod(*time + 0.5f, 60.0f);
        for (size_t i = 0; i < models.size(); ++i) MV1SeekAnimSlot(models[i], slots[i], *time);
    }
};

void BM_PoseSixModels(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) state.SkipWithError("scene");
    float time = 0;
    for (auto _ : state) {
        scene.Advance(&time);
        for (HandleValue h : scene.models) MV1UpdateModelMatrices(MV1GetModelRecord(h));
    }
}
BENCHMARK(BM_PoseSixModels)->Unit(benchmark::kMicrosecond);

// The same frames with the grids brought up to date: the difference from BM_PoseSixModels is the
// collision work of a frame.
void BM_PoseAndUpdateSixGrids(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) state.SkipWithError("scene");
    float time = 0;
    for (auto _ : state) {
        scene.Advance(&time);
        for (HandleValue h : scene.models) {
            MV1UpdateModelMatrices(MV1GetModelRecord(h));
            MV1UpdateCollisionGrid(h, -1);
        }
    }
    int polygons = 0;
    for (HandleValue h : scene.models) polygons += MV1GetModelRecord(h)->refMeshes[MV1_REF_POSED_POSITIONS]->polygonCount;
    state.counters["polygons"] = polygons;
}
BENCHMARK(BM_PoseAndUpdateSixGrids)->Unit(benchmark::kMicrosecond);

// Pick lines through the middle character's region, front to back, as a press gives them: about
// half of them hit the body.
std::vector<std::pair<KitVector, KitVector>> PickLines() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> x(-40.0f, 40.0f), y(-10.0f, 170.0f), slant(-3.0f, 3.0f);
    std::vector<std::pair<KitVector, KitVector>> lines;
    for (int i = 0; i < 256; ++i) {
        const float px = x(rng), py = y(rng);
        lines.push_back({KitVector{px + slant(rng), py + slant(rng), -1000.0f}, KitVector{px, py, 9000.0f}});
    }
    return lines;
}

void BM_HitTestSegment(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) state.SkipWithError("scene");
    float time = 17;
    scene.Advance(&time);
    const HandleValue h = scene.models[1];
    MV1UpdateCollisionGrid(h, -1);
    const auto lines = PickLines();
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        const auto& line = lines[i++ & 255];
        const MV1CollHit r = MV1HitTestSegment(h, -1, line.first, line.second);
        hits += r.hit;
        benchmark::DoNotOptimize(r);
    }
    state.counters["hit share"] = (double)hits / (double)state.iterations();
}
BENCHMARK(BM_HitTestSegment)->Unit(benchmark::kMicrosecond);

// Every triangle of the posed reference mesh against the same segments, nearest hit kept.
void BM_BruteForceSegment(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) state.SkipWithError("scene");
    float time = 17;
    scene.Advance(&time);
    const HandleValue h = scene.models[1];
    MV1UpdateCollisionGrid(h, -1);
    const MV1RefMesh* mesh = MV1GetModelRecord(h)->refMeshes[MV1_REF_POSED_POSITIONS];
    const auto lines = PickLines();
    size_t i = 0;
    for (auto _ : state) {
        const auto& line = lines[i++ & 255];
        float best = -1.0f;
        for (int p = 0; p < mesh->polygonCount; ++p) {
            const MV1RefPolygon& poly = mesh->polygons[p];
            const KitHitResult r = kit_hit_test_segment_triangle(line.first, line.second,
                                                                 mesh->vertices[poly.vertex[0]].position,
                                                                 mesh->vertices[poly.vertex[1]].position,
                                                                 mesh->vertices[poly.vertex[2]].position);
            if (!r.hit) continue;
            const KitVector d = kit_vector_subtract(r.position, line.first);
            const float distance = kit_vector_dot(d, d);
            if (best < 0 || distance < best) best = distance;
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_BruteForceSegment)->Unit(benchmark::kMicrosecond);

}  // namespace
