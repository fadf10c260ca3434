// Where shaped vertices land on both back-ends under Wine: the model's shapes-disabled flag, an
// animation slot whose shape weights are switched off, and the instance's own shape weight added to
// a slot's shape weight times its blend rate. A box whose one shape moves every vertex along X is
// drawn with each setting and compared with the unshaped box placed where the total weight should
// put it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "model/ModelAnim.h"
#include "model/ModelInstance.h"
#include "platform/win32/kit_graphics.h"
#include "tests/draw/draw_fixture.h"

namespace {

const float kShift = 40;                // the shape's offset along X at weight 1
const float kAt[3] = {300, 90, 0};      // where both boxes are placed (before the expected shift)

// An 80-unit box; with `shaped`, a shape that moves every vertex kShift along X and an animation
// set whose track holds that shape's weight at 1.
Mv1WriterModel ShiftBox(bool shaped) {
    const float diffuse[4] = {0.8f, 0.5f, 0.25f, 1};
    Mv1WriterModel m = BoxModel(80, diffuse);
    if (!shaped) return m;
    Mv1WriterShapeFrame shape;
    shape.name = "shift";
    shape.frame = 0;
    Mv1WriterShape part;
    part.mesh = 0;
    for (size_t v = 0; v < m.meshes[0].vertices.size(); ++v) {
        Mv1WriterShapeVertex sv;
        sv.meshVertex = (int)v;
        sv.position[0] = kShift;
        part.vertices.push_back(sv);
    }
    shape.shapes.push_back(part);
    m.shapeFrames.push_back(shape);
    Mv1WriterKeySet keys;
    keys.type = MV1W_KEY_FLOAT;
    keys.target = MV1W_TARGET_SHAPE;
    keys.shapeIndex = 0;
    keys.times = {0};
    keys.values = {1};
    Mv1WriterTrack track;
    track.frame = 0;
    track.keySets.push_back(keys);
    Mv1WriterAnimSet set;
    set.name = "shift";
    set.totalTime = 1;
    set.tracks.push_back(track);
    m.animSets.push_back(set);
    return m;
}

TEST_F(ModelDrawTest, ShapesDisabledSlotsSwitchedOffAndBlendRatesPlaceTheShapedVertices) {
    struct Case {
        const char* what;
        int shapesDisabled, slotOff;
        float instanceWeight, blendRate;
        float total;  // instance weight + slot weight (1) x blend rate, as far as each counts
    } const cases[] = {
        {"shapes disabled: the base shape", 1, 0, 0.5f, 1.0f, 0.0f},
        {"a slot's shape weights off: the instance weight alone", 0, 1, 0.25f, 1.0f, 0.25f},
        {"instance weight plus slot weight times blend rate", 0, 0, 0.25f, 0.5f, 0.75f},
    };
    struct Backend {
        const char* name;
        int choice;
        const wchar_t* library;
    } const backends[] = {{"Direct3D 11", KIT_GRAPHICS_CHOICE_D3D11_ONLY, L"d3d11.dll"},
                          {"Direct3D 9", KIT_GRAPHICS_CHOICE_D3D9_ONLY, L"d3d9.dll"}};
    for (const Backend& backend : backends) {
        SCOPED_TRACE(backend.name);
        // Direct3D 11 comes first (the fixture needs it), so a missing d3d9.dll ends the test only
        // after the Direct3D 11 cases ran.
        NEED_OR_SKIP(LibraryPresent(backend.library), std::string("no ") + backend.name + " here");
        ASSERT_NO_FATAL_FAILURE(RestartKitOn(backend.choice));
        log_.clear();  // the start's own lines
        const std::string prefix = backend.choice == KIT_GRAPHICS_CHOICE_D3D9_ONLY ? "d3d9_" : "d3d11_";
        const HandleValue shaped = Load(ShiftBox(true), (prefix + "shaped.mv1").c_str());
        const HandleValue plain = Load(ShiftBox(false), (prefix + "plain.mv1").c_str());
        ASSERT_GE(shaped, 0);
        ASSERT_GE(plain, 0);
        const int slot = MV1BindAnimSet(shaped, 0, -1, 0);
        ASSERT_GE(slot, 0);
        ASSERT_EQ(0, MV1SeekAnimSlot(shaped, slot, 0));
        Model* model = MV1GetModelRecord(shaped);
        ASSERT_EQ(1, model->base->shapeCount);
        PlaceModel(shaped, kAt[0], kAt[1], kAt[2]);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(0, MV1SetAnimSlotWeight(shaped, slot, c.blendRate));
            model->shapesDisabled = (unsigned char)c.shapesDisabled;
            model->animSlots[slot].shapeWeightsOff = (unsigned char)c.slotOff;
            model->shapes[0].weight = c.instanceWeight;
            model->shapesChanged = 1;
            model->frames[0].shapesChanged = 1;
            const DrawFrame morphed = Draw({shaped});
            PlaceModel(plain, kAt[0] + kShift * c.total, kAt[1], kAt[2]);
            const DrawFrame moved = Draw({plain});
            ASSERT_GT(CoveredPixels(moved), 2000);
            EXPECT_LE(DifferingPixels(morphed, moved, 1), 8);
        }
        for (const std::string& line : log_) ADD_FAILURE() << "log: " << line;
    }
}

}  // namespace
