// Per-frame cost of animating three characters the way the mascot does: each writer-made
// character has 60 frames and 54 skin bones and two bound animations; every frame both play
// times advance (a seek each), the cross-fade rates change, and the matrix update evaluates the
// keys, blends the two poses per frame, walks the frame tree and recomputes the skin-bone
// matrices. One iteration is one application frame for all three characters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bench/bench_models.h"
#include "model/ModelAnim.h"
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
const int kBones = 54;
const int kCharacters = 3;

// A branching skeleton (frame i hangs under frame (i - 1) / 2), bones on the first 54 frames, a
// small capsule skinned by height, and two sets:
//   "walk" (60): every frame turns by quaternion keys at a fixed step of 1 (61 keys), the root
//                also moves by vector keys;
//   "wave" (40): every frame swings about X and Z by float keys at explicit times every 2 units.
std::vector<uint8_t> MakeCharacterFile(int seed) {
    Mv1WriterModel doc;
    for (int i = 0; i < kFrames; ++i) {
        Mv1WriterFrame frame;
        frame.name = "frame" + std::to_string(i);
        frame.parent = i == 0 ? -1 : (i - 1) / 2;
        frame.translation[1] = i == 0 ? 0.0f : 10.0f;
        frame.translation[0] = (i % 2) ? 3.0f : -3.0f;
        doc.frames.push_back(frame);
    }
    for (int b = 0; b < kBones; ++b) {
        Mv1WriterSkinBone bone;
        bone.frame = b;
        bone.offset[7] = -10.0f * (float)b;
        doc.skinBones.push_back(bone);
    }
    doc.materials.push_back(Mv1WriterMaterial());
    Mv1BuildMesh mesh = Mv1MakeCapsuleMesh(20.0f, 120.0f, 16, 8);
    for (Mv1BuildVertex& v : mesh.vertices) {
        const float t = (v.position[1] + 80.0f) / 160.0f * (kBones - 1);
        const int b0 = std::max(0, std::min(kBones - 2, (int)std::floor(t)));
        const float w = std::min(1.0f, std::max(0.0f, t - (float)b0));
        v.weights = {{b0, 1.0f - w}, {b0 + 1, w}};
    }
    Mv1AppendMesh(&doc, 0, 0, mesh);

    Mv1WriterAnimSet walk;
    walk.name = "walk";
    walk.totalTime = 60.0f;
    Mv1WriterAnimSet wave;
    wave.name = "wave";
    wave.totalTime = 40.0f;
    for (int f = 0; f < kFrames; ++f) {
        Mv1WriterTrack turn;
        turn.frame = f;
        Mv1WriterKeySet q;
        q.type = MV1W_KEY_QUATERNION;
        q.timeForm = MV1W_TIMES_FIXED_STEP;
        q.stepTime = 1.0f;
        for (int k = 0; k <= 60; ++k) {
            const float a = 0.4f * std::sin(0.1f * (float)(k + f + seed));
            q.values.insert(q.values.end(), {std::sin(a / 2) * 0.6f, std::sin(a / 2) * 0.8f, 0.0f, std::cos(a / 2)});
        }
        turn.keySets.push_back(q);
        if (f == 0) {
            Mv1WriterKeySet move;
            move.type = MV1W_KEY_VECTOR;
            move.target = 10;
            move.timeForm = MV1W_TIMES_FIXED_STEP;
            move.stepTime = 1.0f;
            for (int k = 0; k <= 60; ++k) move.values.insert(move.values.end(), {(float)k, 2.0f * std::sin(0.2f * (float)k), 0});
            turn.keySets.push_back(move);
        }
        walk.tracks.push_back(turn);

        Mv1WriterTrack swing;
        swing.frame = f;
        for (int target : {1, 3}) {
            Mv1WriterKeySet s;
            s.type = MV1W_KEY_FLOAT;
            s.target = (uint8_t)target;
            s.timeForm = MV1W_TIMES_FLOAT;
            for (int k = 0; k <= 20; ++k) {
                s.times.push_back(2.0f * (float)k);
                s.values.push_back(0.3f * std::sin(0.3f * (float)(k * target + f)));
            }
            swing.keySets.push_back(s);
        }
        wave.tracks.push_back(swing);
    }
    doc.animSets.push_back(walk);
    doc.animSets.push_back(wave);

    std::vector<uint8_t> file;
    Mv1WriteModel(doc, &file, Mv1WriteOptions());
    return file;
}

struct Character {
    HandleValue handle;
    Model* model;
    int walk, wave;
    float walkTime, waveTime;
};

class AnimScene {
public:
    AnimScene() {
        BenchStartModelSystem();
        for (int c = 0; c < kCharacters; ++c) {
            const std::vector<uint8_t> file = MakeCharacterFile(c);
            MV1LoadRequest request = BenchLoadRequest(file);
            request.params.boneLimit = 54;
            Character ch = {};
            ch.handle = BenchMakeInstance(request);
            ch.model = MV1GetModelRecord(ch.handle);
            ch.walk = MV1BindAnimSet(ch.handle, 0, -1, 0);
            ch.wave = MV1BindAnimSet(ch.handle, 1, -1, 0);
            ch.walkTime = 7.0f * (float)c;
            ch.waveTime = 3.0f * (float)c;
            characters.push_back(ch);
        }
    }
    ~AnimScene() { MV1StopModelSystem(); }

    bool Ready() const {
        for (const Character& c : characters)
            if (!c.model || c.walk < 0 || c.wave < 0 || c.model->base->frameCount != kFrames ||
                c.model->base->skinBoneCount != kBones)
                return false;
        return (int)characters.size() == kCharacters;
    }

    // One application frame: times advance by half a unit (30 units a second at 60 frames a
    // second); `fade` >= 0 sets the two rates to 1 - fade and fade.
    void Step(float fade) {
        for (Character& c : characters) {
            c.walkTime = std::fmod(c.walkTime + 0.5f, 60.0f);
            c.waveTime = std::fmod(c.waveTime + 0.5f, 40.0f);
            MV1SeekAnimSlot(c.handle, c.walk, c.walkTime);
            MV1SeekAnimSlot(c.handle, c.wave, c.waveTime);
            if (fade >= 0.0f) {
                MV1SetAnimSlotWeight(c.handle, c.walk, 1.0f - fade);
                MV1SetAnimSlotWeight(c.handle, c.wave, fade);
            }
            MV1UpdateModelMatrices(c.model);
        }
    }

    std::vector<Character> characters;
};

// Both poses blended in every frame, the rates changing every frame (a cross-fade in progress).
void BM_AnimateThreeCharactersCrossFading(benchmark::State& state) {
    AnimScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("characters could not be made");
        return;
    }
    float fade = 0.0f;
    for (auto _ : state) {
        fade += 0.01f;
        if (fade > 0.99f) fade = 0.01f;
        scene.Step(fade);
        benchmark::DoNotOptimize(scene.characters[0].model->skinBoneMatrices[kBones - 1].f.m[0][3]);
    }
    state.counters["frames_per_character"] = kFrames;
    state.counters["bones_per_character"] = kBones;
}
BENCHMARK(BM_AnimateThreeCharactersCrossFading)->Unit(benchmark::kMicrosecond);

// Both bound, the old one faded out to rate 0: both are evaluated, one pose is active.
void BM_AnimateThreeCharactersOneActive(benchmark::State& state) {
    AnimScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("characters could not be made");
        return;
    }
    for (Character& c : scene.characters) MV1SetAnimSlotWeight(c.handle, c.wave, 0.0f);
    for (auto _ : state) {
        scene.Step(-1.0f);
        benchmark::DoNotOptimize(scene.characters[0].model->skinBoneMatrices[kBones - 1].f.m[0][3]);
    }
}
BENCHMARK(BM_AnimateThreeCharactersOneActive)->Unit(benchmark::kMicrosecond);

// The update of a model whose matrices are already valid: drawn several times per frame.
void BM_UpdateValidModel(benchmark::State& state) {
    AnimScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("characters could not be made");
        return;
    }
    scene.Step(0.5f);
    for (auto _ : state) {
        for (Character& c : scene.characters) MV1UpdateModelMatrices(c.model);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateValidModel);

}  // namespace
