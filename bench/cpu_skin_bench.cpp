// Processor skinning of free-bone-count vertices (four weights per vertex, and the single-bone
// path), and the shape refresh of a 10,000-vertex mesh: reset, one shape added at weight 0.5, and
// the morphed list vertices written out in the 64-byte device layout.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/bench_models.h"
#include "model/ModelCpuSkin.h"
#include "model/ModelShapes.h"
#include "tools/mv1writer/Mv1Writer.h"
#include "tools/mv1writer/Mv1WriterBuild.h"

namespace {

// kVertexSize is 32 + 8 * 4 = 64 bytes: eight floats of position and normal, then four (bone,
// weight) pairs of 4 + 4 bytes each.
const int kBones = 54, kPairs = 4, kVertexSize = 32 + 8 * kPairs;

// Vertices with `pairs` weights each (the first 1.0 when there is one pair), bones spread over the
// table, and a table of turned and moved bone matrices.
struct SkinSet {
    std::vector<unsigned char> records;
    std::vector<MV1MatrixSlot> matrices;
    std::vector<const MV1MatrixSlot*> table;
    std::vector<unsigned char> out;
    MV1MatrixSlot frame = {};

    // The records hold 64 bytes a vertex and so does the output. The table keeps pointers into
    // matrices, which is sized once here and never grows, so those pointers stay valid.
    SkinSet(int count, int pairs) : records((size_t)count * kVertexSize), matrices(kBones), out((size_t)count * 64) {
        for (int b = 0; b < kBones; ++b) {
            const float a = 0.05f * (float)b, c = std::cos(a), s = std::sin(a);
            // Bone b turns by 0.05 * b radians about Z and moves by (b, 1, -2). For example, bone
            // 20 turns by 1 radian and moves 20 along X.
            matrices[(size_t)b].f = MV1Matrix3x4F{{{c, -s, 0, (float)b}, {s, c, 0, 1}, {0, 0, 1, -2}}};
            table.push_back(&matrices[(size_t)b]);
        }
        // The frame matrix is a copy of bone 0's.
        frame.f = matrices[0].f;
        const float weights[kPairs] = {0.4f, 0.3f, 0.2f, 0.1f};
        for (int v = 0; v < count; ++v) {
            unsigned char* r = &records[(size_t)v * kVertexSize];
            const float p[8] = {(float)(v % 97), (float)(v % 31), (float)(v % 13), 1, 0, 0.6f, 0.8f, 0};
            std::memcpy(r, p, 32);
            for (int k = 0; k < kPairs; ++k) {
                // Pairs past `pairs` get bone -1. Used pairs spread over the table: vertex 10,
                // pair 1 gives (70 + 13) % 54 = 29.
                const int bone = k < pairs ? (v * 7 + k * 13) % kBones : -1;
                // Four weights sum to 1.0 (0.4 + 0.3 + 0.2 + 0.1). With one pair, every slot is
                // given 1.0, but only the first has a bone.
                const float w = pairs == 1 ? 1.0f : weights[k];
                std::memcpy(r + 32 + 8 * k, &bone, 4);
                std::memcpy(r + 36 + 8 * k, &w, 4);
            }
        }
    }
};

void BM_CpuSkinFreeBoneVertices(benchmark::State& state) {
    const int count = 10000, pairs = (int)state.range(0);
    SkinSet set(count, pairs);
    // The record's pair count is always kPairs, even when fewer are used. The output stride is 64,
    // matching `out`.
    MV1FreeSkinJob job = {set.records.data(), kVertexSize, count, kPairs, nullptr, 0, set.table.data(), kBones,
                          &set.frame, set.out.data(), 64};
    for (auto _ : state) {
        MV1SkinFreeBoneVertices(&job, 0);
        benchmark::DoNotOptimize(set.out.data());
        benchmark::ClobberMemory();
    }
    // Throughput is counted in vertices skinned per pass.
    state.SetItemsProcessed(state.iterations() * count);
}
// The argument is the number of weighted pairs per vertex: 4, or 1 for the single-bone path.
BENCHMARK(BM_CpuSkinFreeBoneVertices)->Arg(4)->Arg(1)->ArgName("weights");

// A 100 x 100 grid (10,000 vertices) in one frame, with one shape that lifts every vertex.
std::vector<uint8_t> MakeShapedGrid() {
    Mv1WriterModel doc;
    Mv1WriterFrame root;
    root.name = "root";
    doc.frames.push_back(root);
    doc.materials.push_back(Mv1WriterMaterial());
    Mv1BuildMesh grid;
    // n vertices a side give 100 * 100 = 10,000 vertices and 99 * 99 squares of two triangles
    // each.
    const int n = 100;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            Mv1BuildVertex v;
            v.position[0] = (float)x, v.position[2] = (float)y;
            v.normal[1] = 1;
            v.uv[0] = (float)x / n, v.uv[1] = (float)y / n;
            grid.vertices.push_back(v);
        }
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            // a is a square's corner at (x, y). At x = y = 0 the triangles are (0, 100, 1) and (1,
            // 100, 101).
            const int a = y * n + x;
            grid.triangles.insert(grid.triangles.end(), {a, a + n, a + 1, a + 1, a + n, a + n + 1});
        }
    Mv1AppendMesh(&doc, 0, 0, grid);
    Mv1WriterShapeFrame shape;
    shape.name = "lift";
    Mv1WriterShape part;
    for (int v = 0; v < n * n; ++v) {
        Mv1WriterShapeVertex sv;
        sv.meshVertex = v;
        // The lift is 0.01 * (v % 50), running 0 to 0.49 and repeating every 50 vertices.
        sv.position[1] = 0.01f * (float)(v % 50);
        part.vertices.push_back(sv);
    }
    shape.shapes.push_back(part);
    doc.shapeFrames.push_back(shape);
    std::vector<uint8_t> file;
    Mv1WriteModel(doc, &file, Mv1WriteOptions());
    return file;
}

// Writes each list of the frame's meshes: the morphed position and the rest of a 64-byte vertex.
void WriteLists(Model* model, int frameIndex, void* context) {
    // The context is the output buffer that BM_ShapeRefresh10000Vertices passes in.
    std::vector<unsigned char>& out = *static_cast<std::vector<unsigned char>*>(context);
    const MV1FrameBase* fb = &model->base->frames[frameIndex];
    for (int m = 0; m < fb->meshCount; ++m) {
        const MV1MeshBase* mb = &fb->firstMesh[m];
        // The instance mesh is found by the base mesh's offset in the base array.
        const MV1Mesh* mesh = &model->meshes[mb - model->base->meshes];
        for (int l = 0; l < mb->triListCount; ++l) {
            const MV1TriListBase* list = &mb->firstTriList[l];
            // The buffer only grows. Each list is written from its start, so it ends up holding
            // the last list written.
            if ((size_t)list->vertexCount * 64 > out.size()) out.resize((size_t)list->vertexCount * 64);
            unsigned char* o = out.data();
            for (int i = 0; i < list->vertexCount; ++i, o += 64) {
                const MV1ShapeMeshVertex& w = mesh->shapeVertexWork[list->vertexMap[i]];
                // A vertex record is found by its index times the mesh's vertexSize, since the
                // record size varies by mesh.
                const MV1MeshVertex* mv = reinterpret_cast<const MV1MeshVertex*>(
                    reinterpret_cast<const unsigned char*>(mb->vertices) + (size_t)list->vertexMap[i] * mb->vertexSize);
                // Bytes 0-11 hold position, 12-23 normal, 24-31 diffuse and 32-39 UV; bytes 40-63
                // are left as they were.
                std::memcpy(o, &w.position, 12);
                std::memcpy(o + 12, &fb->normals[mv->normalIndex].normal, 12);
                std::memcpy(o + 24, &mv->diffuse, 8);
                std::memcpy(o + 32, MV1MeshVertexUV(mv), 8);
            }
        }
    }
}

void BM_ShapeRefresh10000Vertices(benchmark::State& state) {
    BenchStartModelSystem();
    const std::vector<uint8_t> file = MakeShapedGrid();
    const MV1LoadRequest request = BenchLoadRequest(file);
    const HandleValue h = BenchMakeInstance(request);
    Model* model = MV1GetModelRecord(h);
    // The pass is skipped unless frame 0 has a shape.
    if (!model || !model->frames[0].firstShape) {
        state.SkipWithError("the shaped grid did not load");
        MV1StopModelSystem();
        return;
    }
    // Weight 0.5 adds half of each vertex's lift.
    model->frames[0].firstShape[0].weight = 0.5f;
    std::vector<unsigned char> out;
    for (auto _ : state) {
        // The change flags are raised on every pass, on both the model and frame 0.
        model->shapesChanged = 1;
        model->frames[0].shapesChanged = 1;
        MV1MorphShapeWork(model, WriteLists, &out);
        benchmark::DoNotOptimize(out.data());
    }
    // 10,000 is n * n, the vertices of the grid.
    state.SetItemsProcessed(state.iterations() * 10000);
    // The model system is stopped on this path as well as on the skip path.
    MV1StopModelSystem();
}
BENCHMARK(BM_ShapeRefresh10000Vertices);

}  // namespace
