// Per-frame cost of the draw front end for three characters of 60 frames and 10 meshes each
// (meshes on every sixth frame, one of them semi-transparent), with a back end that only counts:
// submission, the draw-state checks, frame culling against a view that holds everything, the mesh
// lists and the calls into the back end. The matrices stay valid (their update is measured by the
// animation benchmark). "Steady" is the mascot's frame (no draw state changed); "AllStale" flags
// every frame and mesh each time, the most a refresh can do.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_models.h"
#include "model/draw/ModelDispatch.h"
#include "model/draw/ModelDraw.h"
#include "platform/core/kit_view_cull.h"
#include "tools/mv1writer/Mv1Writer.h"
#include "tools/mv1writer/Mv1WriterBuild.h"

namespace {

const int kFrames = 60;
const int kMeshes = 10;
const int kCharacters = 3;
int g_meshCalls = 0;

std::vector<uint8_t> MakeCharacterFile()
{
    Mv1WriterModel doc;
    for (int i = 0; i < kFrames; ++i) {
        Mv1WriterFrame frame;
        frame.name = "frame" + std::to_string(i);
        frame.parent = i == 0 ? -1 : (i - 1) / 2;
        frame.translation[1] = i == 0 ? 0.0f : 4.0f;
        doc.frames.push_back(frame);
    }
    Mv1WriterMaterial opaque;
    opaque.blendMode = 1;
    Mv1WriterMaterial seeThrough = opaque;
    seeThrough.diffuse[3] = 0.5f;
    doc.materials = {opaque, seeThrough};
    for (int m = 0; m < kMeshes; ++m) {
        const float centre[3] = {0, 0, 0}, size[3] = {4, 4, 4};
        Mv1AppendMesh(&doc, m * 6, m == kMeshes - 1 ? 1 : 0, Mv1MakeBoxMesh(centre, size));
    }
    std::vector<uint8_t> file;
    Mv1WriteModel(doc, &file, Mv1WriteOptions());
    return file;
}

class DrawScene {
public:
    DrawScene() {
        BenchStartModelSystem();
        MV1TestBackEnd counter = {};
        counter.renderMesh = [](MV1Mesh*, int) { ++g_meshCalls; };
        MV1SetTestBackEnd(&counter);
        // A view that holds the characters: x and y within +-200, depth 0..1000.
        KitMatrixD view = {};
        view.m[0][0] = view.m[1][1] = 1.0 / 200.0;
        view.m[2][2] = 1.0 / 1000.0;
        view.m[3][2] = 0.5;
        view.m[3][3] = 1.0;
        kit_set_view_clip_matrix(&view);
        const std::vector<uint8_t> file = MakeCharacterFile();
        const MV1LoadRequest request = BenchLoadRequest(file);
        for (int c = 0; c < kCharacters; ++c) {
            const HandleValue handle = BenchMakeInstance(request);
            handles.push_back(handle);
            models.push_back(MV1GetModelRecord(handle));
        }
    }
    ~DrawScene() {
        MV1SetTestBackEnd(nullptr);
        kit_set_view_clip_matrix(nullptr);
        MV1StopModelSystem();
    }
    std::vector<HandleValue> handles;
    std::vector<Model*> models;
};

void DrawThree(benchmark::State& state, bool allStale)
{
    DrawScene scene;
    for (Model* m : scene.models)
        if (!m || m->base->frameCount != kFrames || m->base->meshCount != kMeshes) {
            state.SkipWithError("the character did not load as built");
            return;
        }
    g_meshCalls = 0;
    for (auto _ : state) {
        for (size_t c = 0; c < scene.handles.size(); ++c) {
            if (allStale) scene.models[c]->drawChangeWords[0] |= 1u;
            MV1SubmitModelDraw(scene.handles[c]);
        }
    }
    state.counters["meshes per frame"] =
        benchmark::Counter((double)g_meshCalls / (double)state.iterations(), benchmark::Counter::kDefaults);
}

void BM_DrawFrontEnd_ThreeCharacters_Steady(benchmark::State& state) { DrawThree(state, false); }
void BM_DrawFrontEnd_ThreeCharacters_AllStale(benchmark::State& state) { DrawThree(state, true); }

}  // namespace

BENCHMARK(BM_DrawFrontEnd_ThreeCharacters_Steady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawFrontEnd_ThreeCharacters_AllStale)->Unit(benchmark::kMicrosecond);
