// Fuzz target: the MV1 reader on arbitrary model bodies, and what the program does with what it
// accepts. The input is the decoded body (what follows the "MV11" magic once the LZ block is
// unpacked); the target packs it into a file and reads it. A read either succeeds or is refused,
// never touches memory outside its buffers (the sanitizers watch); an accepted model is made into
// an instance, its animation sets are bound, seeked, weighted and posed, and it is freed; nothing
// is left allocated afterwards. The LZ container itself has its own target.
// fuzz-sources: model/*.cpp model/draw/*.cpp
// fuzz-sources: platform/core/*.cpp
// fuzz-flags: -I/usr/include/bullet -lBulletDynamics -lBulletCollision -lLinearMath
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/ModelCore.h"
#include "model/ModelReader.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_math.h"
#include "platform/core/kit_memory.h"
#include "platform/core/kit_text.h"
#include "tests/model/mv1_exercise.h"
#include "tests/model/mv1_test_image.h"

// The device-less kit never sets up shader code: empty packages stand in for the generated ones.
char MV1_D3D9_ShaderPackage[] = "";
char MV1_D3D11_ShaderPackage[] = "";
extern const size_t MV1_D3D9_ShaderPackageLength = 0;
extern const size_t MV1_D3D11_ShaderPackageLength = 0;

namespace {

void IgnoreLog(const char*, void*) {}

void StartOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    kit_log_set_file_path("/dev/null");
    kit_log_set_hook(IgnoreLog, nullptr);
    kit_init_char_code_settings();
    kit_init_sine_table();
    kit_set_headless_device_for_tests();
    MV1StartModelSystem();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    std::vector<uint8_t> image(4 + size);
    image[0] = 'M';
    image[1] = 'V';
    image[2] = '1';
    image[3] = '1';
    if (size) std::copy(data, data + size, image.begin() + 4);
    const std::vector<uint8_t> file = mv1test::Pack(image);

    const size_t blocks = kit_memory_live_blocks();
    MV1LoadRequest request = {};
    request.params = MV1GlobalLoadSettings;
    request.params.physicsMode = size % 3 == 0 ? 1 : 0;
    request.params.ignoreScaling = size % 5 == 0;
    request.image = file.data();
    request.imageSize = (int)file.size();
    request.path = u"fuzz.mv1";
    request.name = u"fuzz";
    request.folder = u"/fuzz";
    HandleValue handle = MV1ReadModelFile(&request, 0);
    if (handle >= 0) {
        mv1test::ExerciseModel(handle);
        kit_delete_handle(handle);
    }
    if (kit_memory_live_blocks() != blocks) {
        fprintf(stderr, "mv1_reader_fuzz: %zu blocks left behind\n", kit_memory_live_blocks() - blocks);
        abort();
    }
    return 0;
}

#ifdef FUZZ_MAKE_SEEDS
// Seeds: bodies of hand-made models, from a single triangle to one with skinning, key data, shapes
// and physics.
extern "C" int FuzzMakeSeeds(const char* folder) {
    std::vector<mv1test::Model> models;
    models.push_back(mv1test::Triangle());

    mv1test::Model rich = mv1test::Triangle();
    mv1test::Frame child;
    child.name = "child";
    child.parent = 0;
    rich.frames.push_back(child);
    rich.frames[0].maxWeights = 2;
    rich.frames[0].vertexFlags = 3 | 16 | 32;
    rich.frames[0].weights = {{{0, 65535}}, {{1, 30000}, {0, 35535}}, {{1, 65535}}};
    rich.frames[0].boneRefs = {0, 1};
    rich.skinBones.resize(2);
    rich.meshes[0].lists[0].type = 1;
    rich.meshes[0].lists[0].bones = {0, 1};
    rich.meshes[0].hasShapes = 1;
    rich.meshes[0].vertexFlags |= 64;
    rich.meshes[0].uvSets = 1;
    rich.meshes[0].uv = {0, 0, 1, 0, 0, 1};
    rich.textures.resize(1);
    rich.textures[0].color = "a.png";
    rich.materials[0].diffuseLayers = {{0, 0}};
    rich.materials[0].toon = true;
    rich.keySets.push_back(mv1test::FloatKeys(1, 1, {0, 10}, {0, 0, 0, 1, 1, 1}));
    mv1test::KeySet packed;
    packed.type = 0;
    packed.flags = 4 | 8 | 16 | 64 | 256;
    packed.data = {2, 0, 0, 0, 1, 0, 0x80, 0x12, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0};
    packed.expandedBytes = 32;
    rich.keySets.push_back(packed);
    mv1test::AnimSet a;
    a.tracks = {{1, 0, 2}};
    rich.animSets.push_back(a);
    mv1test::ShapeFrame sf;
    mv1test::Shape sh;
    sh.vertices = {{1, {1, 0, 0}, {0, 0, 0}}};
    sf.shapes.push_back(sh);
    rich.shapeFrames.push_back(sf);
    rich.physics = true;
    rich.bodies.resize(2);
    rich.joints.push_back({"joint", 0, 1});
    models.push_back(rich);

    mv1test::Model quantised = mv1test::Triangle();
    quantised.utf8 = false;
    quantised.frames[0].vertexFlags = 1 | 4;
    quantised.frames[0].quantised = {{{0, 0, 0}}, {{60000, 0, 0}}, {{0, 60000, 0}}};
    quantised.frames[0].normals = {0, 0, -127, 0, 0, -127, 0, 0, -127};
    quantised.meshes[0].lists[0].type = 3;
    quantised.meshes[0].lists[0].maxBones = 2;
    models.push_back(quantised);

    int n = 0;
    for (const mv1test::Model& m : models) {
        const std::vector<uint8_t> image = mv1test::Build(m).image.bytes;
        std::string path = std::string(folder) + "/seed" + std::to_string(n++);
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) return -1;
        fwrite(image.data() + 4, 1, image.size() - 4, f);
        fclose(f);
    }
    return 0;
}
#endif
