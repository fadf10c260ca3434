// Reading a writer-made character of about 30,000 vertices and 60 frames: the whole road from file
// bytes to a set-up ModelBase (LZ decode, sections, offsets to pointers, triangle-list vertices,
// outline lists, tangents), then freeing it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_models.h"
#include "model/ModelCore.h"
#include "model/ModelReader.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_text.h"
#include "tools/mv1writer/Mv1Writer.h"
#include "tools/mv1writer/Mv1WriterBuild.h"

namespace {

const int kFrames = 60;
const int kBones = 54;

// A chain of 60 frames standing along Y; the first 54 carry skin bones. One capsule of about
// 30,000 vertices, each vertex weighted to the two bones nearest its height.
std::vector<uint8_t> MakeCharacterFile() {
    Mv1WriterModel doc;
    const float height = 1600.0f;
    for (int i = 0; i < kFrames; ++i) {
        Mv1WriterFrame frame;
        frame.name = "frame" + std::to_string(i);
        frame.parent = i - 1;
        frame.translation[1] = i == 0 ? 0.0f : height / kBones;
        doc.frames.push_back(frame);
    }
    for (int b = 0; b < kBones; ++b) {
        Mv1WriterSkinBone bone;
        bone.frame = b;
        bone.offset[7] = -height * b / kBones;  // inverse bind translation along Y
        doc.skinBones.push_back(bone);
    }
    Mv1WriterMaterial material;
    material.name = "skin";
    doc.materials.push_back(material);

    Mv1BuildMesh mesh = Mv1MakeCapsuleMesh(120.0f, height - 240.0f, 150, 100);
    for (Mv1BuildVertex& v : mesh.vertices) {
        float t = (v.position[1] + height * 0.5f) / height * (kBones - 1);
        int b0 = std::max(0, std::min(kBones - 2, (int)std::floor(t)));
        float w = std::min(1.0f, std::max(0.0f, t - b0));
        v.weights = {{b0, 1.0f - w}, {b0 + 1, w}};
    }
    Mv1AppendMesh(&doc, 0, 0, mesh);

    std::vector<uint8_t> file;
    Mv1WriteOptions options;
    Mv1WriteModel(doc, &file, options);
    return file;
}

void BM_ReadCharacterModel(benchmark::State& state) {
    BenchStartModelSystem();
    std::vector<uint8_t> file = MakeCharacterFile();
    const MV1LoadRequest request = BenchLoadRequest(file);
    int vertices = 0;
    for (auto _ : state) {
        HandleValue h = MV1ReadModelFile(&request, 0);
        if (h < 0) {
            state.SkipWithError("the character was refused");
            break;
        }
        vertices = MV1GetModelBaseRecord(h)->meshes[0].vertexCount;
        kit_delete_handle(h);
    }
    state.counters["file_bytes"] = (double)file.size();
    state.counters["vertices"] = vertices;
    MV1StopModelSystem();
}
BENCHMARK(BM_ReadCharacterModel)->Unit(benchmark::kMillisecond);

}  // namespace
