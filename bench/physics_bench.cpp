// What a physics world adds to making and freeing a model instance: a character-sized model (60
// frames, a skinned capsule) with hair and skirt chains of 24 rigid bodies and 20 joints, and the
// first generated character of media/, each made and freed with and without its physics section.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_models.h"
#include "model/ModelCore.h"
#include "model/ModelInstance.h"
#include "model/ModelReader.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_text.h"
#include "tools/mv1writer/Mv1Writer.h"
#include "tools/mv1writer/Mv1WriterBuild.h"

namespace {

const int kFrames = 60;
const int kChains = 4;
const int kLinks = 6;

std::vector<uint8_t> MakeCharacter(bool physics) {
    Mv1WriterModel doc;
    for (int i = 0; i < kFrames; ++i) {
        Mv1WriterFrame frame;
        frame.name = "frame" + std::to_string(i);
        frame.parent = i == 0 ? -1 : (i - 1) / 2;
        frame.translation[1] = i == 0 ? 0.0f : 1.0f;
        doc.frames.push_back(frame);
    }
    doc.materials.push_back(Mv1WriterMaterial());
    Mv1AppendMesh(&doc, 0, 0, Mv1MakeCapsuleMesh(2.0f, 12.0f, 16, 8));
    doc.hasPhysics = physics;
    for (int c = 0; c < kChains; ++c) {
        for (int l = 0; l < kLinks; ++l) {
            Mv1WriterRigidBody body;
            body.name = "body" + std::to_string(c * kLinks + l);
            body.frame = 1 + c * kLinks + l;
            body.shape = (c + l) % 3;
            body.physicsType = l == 0 ? 0 : 1;
            body.group = c;
            doc.rigidBodies.push_back(body);
            if (l == 0) continue;
            Mv1WriterJoint joint;
            joint.name = "joint" + std::to_string(c * kLinks + l);
            joint.bodyA = c * kLinks + l - 1;
            joint.bodyB = c * kLinks + l;
            for (int axis = 0; axis < 3; ++axis) {
                joint.values[4][axis] = -0.5f;  // angular lower
                joint.values[5][axis] = 0.5f;   // angular upper
                joint.values[7][axis] = 10.0f;  // angular stiffness
            }
            doc.joints.push_back(joint);
        }
    }
    if (!physics) {
        doc.rigidBodies.clear();
        doc.joints.clear();
    }
    std::vector<uint8_t> file;
    Mv1WriteModel(doc, &file, Mv1WriteOptions());
    return file;
}

// The generated character's file; without physics the reader is told to skip that section.
std::vector<uint8_t> GeneratedCharacter(bool physics) {
    std::ifstream in(std::string(TOVALUNA_BINARY_DIR) + "/media/model1/kv1g.mv1", std::ios::binary);
    MV1GlobalLoadSettings.physicsMode = physics ? 0 : 1;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void MakeAndFree(benchmark::State& state, bool physics, bool generated = false) {
    BenchStartModelSystem();
    const std::vector<uint8_t> file = generated ? GeneratedCharacter(physics) : MakeCharacter(physics);
    const MV1LoadRequest request = BenchLoadRequest(file);
    const HandleValue base = MV1ReadModelFile(&request, 0);
    // One instance stays, so that freeing the measured one never frees the base.
    const HandleValue keeper = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
    if (base < 0 || MV1MakeModel(keeper, base, 0) != 0) state.SkipWithError("no model");
    for (auto _ : state) {
        const HandleValue h = kit_add_handle(KIT_HANDLE_TYPE_MODEL, 0, -1);
        MV1MakeModel(h, base, 0);
        kit_delete_handle(h);
    }
    kit_delete_handle(keeper);
    MV1GlobalLoadSettings.physicsMode = 0;
    MV1StopModelSystem();
}

void BM_MakeAndFreeInstance_NoPhysics(benchmark::State& state) { MakeAndFree(state, false); }
void BM_MakeAndFreeInstance_WithPhysicsWorld(benchmark::State& state) { MakeAndFree(state, true); }
void BM_MakeAndFreeGeneratedCharacter_NoPhysics(benchmark::State& state) { MakeAndFree(state, false, true); }
void BM_MakeAndFreeGeneratedCharacter_WithPhysicsWorld(benchmark::State& state) { MakeAndFree(state, true, true); }

}  // namespace

BENCHMARK(BM_MakeAndFreeInstance_NoPhysics)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeAndFreeInstance_WithPhysicsWorld)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeAndFreeGeneratedCharacter_NoPhysics)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeAndFreeGeneratedCharacter_WithPhysicsWorld)->Unit(benchmark::kMicrosecond);
