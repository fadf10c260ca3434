// The drawing tests' fixture: a kit started on Direct3D 11 with the model system's hooks, models
// written by the MV1 writer into a temporary folder and loaded from there, one frame drawn through
// the back-end's entry points, and a processor-side reference of the same transforms and shading
// (per-vertex lighting with the kit's default directional light, interpolated across triangles as
// the device does) to compare pixels with.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ModelCore.h"
#include "tests/need_or_skip.h"
#include "tools/mv1writer/Mv1Writer.h"

struct DrawFrame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB; 0 where the window stays transparent
    uint32_t at(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

// The reference colour of a pixel: covered or not, the colour, and whether the pixel lies safely
// inside one triangle (its four neighbours hit the same triangle), where colours are compared.
struct ReferencePixel {
    bool covered = false;
    bool interior = false;
    float rgb[3] = {0, 0, 0};
    float alpha = 1;
};

class ModelDrawTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes `model` as `name` into the temporary folder and loads it; -1 on failure.
    HandleValue Load(const Mv1WriterModel& model, const char* name);
    // Clears, submits each model for drawing (pack-drawn ones are flushed by the present), presents
    // and reads the pixels back.
    DrawFrame Draw(const std::vector<HandleValue>& models);
    // The reference of pixel (x, y) for the given models (nearest surface wins; opaque meshes only).
    ReferencePixel Reference(const std::vector<HandleValue>& models, int x, int y);
    // Compares every `step`th pixel: coverage must agree wherever the reference is certain, and
    // interior colours must be within `tolerance` levels per channel. Returns the number compared.
    int ExpectMatchesReference(const DrawFrame& frame, const std::vector<HandleValue>& models, int step, int tolerance);

    // A texture graph of `width` x 1 pixels (0xAARRGGBB), given to the model's texture `index` as
    // its user graph; the pixels are kept as the gradation the reference samples (point sampling,
    // clamped). -1 on failure.
    int AttachGradation(HandleValue model, int index, const std::vector<uint32_t>& pixels);

    std::string folder_;
    std::vector<uint32_t> gradation_;
    std::vector<std::string> log_;
};

// A texture graph of `pixels` (0xAARRGGBB) in one row given to the model's texture `index` as its
// user graph. -1 on failure.
int GiveUserGraph(HandleValue model, int index, const std::vector<uint32_t>& pixels);

// Pixels whose channels differ by more than `tolerance` between two frames (-1 when their sizes
// differ), and pixels a frame covers.
int DifferingPixels(const DrawFrame& a, const DrawFrame& b, int tolerance);
int CoveredPixels(const DrawFrame& frame);

// Places a model at `at` (world units) turned by `angles` (radians); fails the test on an error.
void PlaceModel(HandleValue model, float x, float y, float z, float ax = 0, float ay = 0, float az = 0);

// Fixture models: a box of the given size around the origin in one root frame, with one material
// (ambient 0.2) and, for toon materials, texture 0 as its diffuse gradation (clamped, point
// sampled) and the toon outline stored at every vertex.
Mv1WriterModel BoxModel(float size, const float diffuse[4], int toonType = 0);
// A capsule along Y skinned to a chain of `bones` frames (the lower half on the first bone, the
// upper rows blended between neighbours), with up to `weights` weights per vertex (4 or 8) and one
// animation set that bends the chain.
Mv1WriterModel SkinnedCapsuleModel(int bones, int weights);

// Whether the system library `name` (d3d11.dll, d3d9.dll) can be loaded here.
bool LibraryPresent(const wchar_t* name);

// Shuts the kit down and starts it again on `graphicsChoice` (KIT_GRAPHICS_CHOICE_*), with the
// fixture's window, model system hooks and log capture; the models of the old start are gone.
// Fails the test (fatally) when the kit does not start on that back-end.
void RestartKitOn(int graphicsChoice);

// Appends `count` frames "bone0", "bone1", ... under frame 0, each carrying one skin bone with the
// identity offset.
void AddBoneFrames(Mv1WriterModel* model, int count);
// Appends material "plain" and material "bumped", whose normal map is a new texture "normals".
void AddPlainAndBumpedMaterials(Mv1WriterModel* model);
// `model` (its meshes on root frame 0, no skin bones) skinned to one bone that stays with the root,
// its triangle lists made free-bone-count lists: the positions `weighted` picks carry weight 1 on the
// bone, the others no weights at all, as a skinned file stores a position that no bone moves. Each
// vertex then belongs where the root frame puts it.
Mv1WriterModel WithUnweightedPositions(Mv1WriterModel model, bool (*weighted)(const float position[3]));
