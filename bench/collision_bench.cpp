// Per-frame cost of keeping the collision grids of three characters and three props current the
// way the mascot does (every frame each model's animation time advances, its matrices are updated
// and MV1UpdateCollisionGrid poses the reference mesh and registers every polygon again), and the
// cost of one pick: MV1HitTestSegment against a posed character, next to a brute-force test of
// the same segment against every triangle. BM_CopyBandwidth measures the copy bandwidth that the
// grid updates' memory traffic ("MB moved" per frame) is set against.
//
// The models are the mascot's own, made by the asset generator: the three characters playing
// their walk and the three props.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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
#include "tools/assets/AssetGen.h"
#include "tools/mv1writer/Mv1Writer.h"

namespace {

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
            const HandleValue h = MakeModel(i < 3 ? AssetCharacterDocument(i) : AssetPropDocument(i - 3));
            ok = ok && h >= 0;
            const KitVector position = {(float)(i % 3) * 20.0f - 20.0f, 0.0f, 0.0f};
            MV1PlaceModel(h, &position);
            // The characters walk (animation 1); a prop plays its first animation.
            slots.push_back(MV1BindAnimSet(h, i < 3 ? 1 : 0, -1, 0));
            ok = ok && MV1BuildCollisionGrid(h, -1, 8, 8, 8) == 0;
            models.push_back(h);
        }
    }
    ~Scene() { MV1StopModelSystem(); }

    // One frame of animation: every time advances by a 60th of a second at 30 per second.
    void Advance(float* time) {
        *time += 0.5f;
        for (size_t i = 0; i < models.size(); ++i)
            MV1SeekAnimSlot(models[i], slots[i], std::fmod(*time, MV1GetAnimSlotLength(models[i], slots[i])));
    }
};

// What the memory system must carry at least for one frame of grid updates, every byte read and
// every byte written counted once: the frames' position records (read), the posed vertex records
// (written by posing, read by registration), the polygon records (read, and written with their
// boxes), the entries (written) and the cell tables (cleared, then read and written).
double BytesMovedPerFrame(const Scene& scene) {
    double bytes = 0;
    for (HandleValue h : scene.models) {
        const Model* model = MV1GetModelRecord(h);
        for (int f = 0; f < model->base->frameCount; ++f)
            bytes += (double)model->base->frames[f].positionCount * model->base->frames[f].positionStride;
        const MV1RefMesh* mesh = model->refMeshes[MV1_REF_POSED_POSITIONS];
        bytes += 2.0 * mesh->vertexCount * sizeof(MV1RefVertex) + 2.0 * mesh->polygonCount * sizeof(MV1RefPolygon);
        const MV1CollGrid* grid = model->collisionGrid;
        for (const MV1CollEntryBlock* b = grid->firstBlock; b; b = b->next) bytes += (double)b->used * sizeof(MV1CollEntry);
        bytes += 3.0 * grid->cellCount[0] * grid->cellCount[1] * grid->cellCount[2] * sizeof(MV1CollEntry*);
    }
    return bytes;
}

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
    state.counters["MB moved"] = BytesMovedPerFrame(scene) / 1e6;
}
BENCHMARK(BM_PoseAndUpdateSixGrids)->Unit(benchmark::kMicrosecond);

// This machine's copy bandwidth, in bytes read plus bytes written per second: the "MB moved" of a
// frame of grid updates over it is the least time the frame could take if it only moved data.
void BM_CopyBandwidth(benchmark::State& state) {
    const size_t bytes = (size_t)state.range(0) << 20;
    std::vector<char> from(bytes, 1), to(bytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    // Read and written, as counted for the collision frame.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes * 2);
}
// 16 MB each way: more than the collision data of a frame, as the frame's records come back from
// memory that the other work of a frame (drawing, other programs) has taken over.
BENCHMARK(BM_CopyBandwidth)->Arg(16)->Unit(benchmark::kMicrosecond);

// Pick lines through the box of a posed model, from far in front to far behind, slightly slanted
// as a press gives them.
std::vector<std::pair<KitVector, KitVector>> PickLines(const MV1RefMesh* mesh) {
    std::mt19937 rng(5);
    const KitVector lo = mesh->boxMin, hi = mesh->boxMax;
    const float slantSize = (hi.x - lo.x) * 0.05f;
    std::uniform_real_distribution<float> x(lo.x, hi.x), y(lo.y, hi.y), slant(-slantSize, slantSize);
    std::vector<std::pair<KitVector, KitVector>> lines;
    for (int i = 0; i < 256; ++i) {
        const float px = x(rng), py = y(rng);
        lines.push_back({KitVector{px + slant(rng), py + slant(rng), lo.z - 1000.0f}, KitVector{px, py, hi.z + 9000.0f}});
    }
    return lines;
}

// The middle character posed at one time, its grid current.
HandleValue PosedMiddleCharacter(Scene* scene, benchmark::State& state) {
    if (!scene->ok) state.SkipWithError("scene");
    float time = 17;
    scene->Advance(&time);
    const HandleValue h = scene->models[1];
    MV1UpdateCollisionGrid(h, -1);
    return h;
}

void BM_HitTestSegment(benchmark::State& state) {
    Scene scene;
    const HandleValue h = PosedMiddleCharacter(&scene, state);
    const auto lines = PickLines(MV1GetModelRecord(h)->refMeshes[MV1_REF_POSED_POSITIONS]);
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
    const HandleValue h = PosedMiddleCharacter(&scene, state);
    const MV1RefMesh* mesh = MV1GetModelRecord(h)->refMeshes[MV1_REF_POSED_POSITIONS];
    const auto lines = PickLines(mesh);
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
