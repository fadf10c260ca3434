// The model shader choice of both back-ends over the shared selection code: a triangle list's
// material, vertex type and the kit's light, fog and shadow state give the slots a draw binds, a
// device without code in a slot or one that refuses to make a shader object gives the fallback or
// the failure (with its log line on Direct3D 11). Expected slots are worked out by hand from the
// keys of each case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "model/draw/ModelShaderCode.h"
#include "model/draw/ModelShaderSelect.h"

namespace {

// The device as the selection sees it: slots without byte code, slots whose object the device
// refuses to make, and the objects bound in order (an object stands for its slot).
struct StubDevice {
    // A slot in noCode has neither byte code nor an object; a slot in refused reports code but
    // yields no object, which is how a device that fails to make a shader is modelled.
    std::set<int> noCode, refused;
    std::vector<int> bound;  // slots, vertex shaders and pixel shaders in bind order

    // Only noCode makes a slot look empty here, so a refused slot still passes the code check and
    // fails later, at object creation.
    bool HasCode(int slot) const { return noCode.count(slot) == 0; }
    void* Object(int slot) const {
        if (noCode.count(slot) || refused.count(slot)) return nullptr;
        // The fake object is the slot plus one, so slot 0 still gives a non-null pointer and a
        // null return always means "no object".
        return reinterpret_cast<void*>(intptr_t(slot) + 1);
    }
    // Subtracting the one added in Object recovers the slot, so the bound list can be compared
    // with expected slot numbers directly.
    void Bind(void* object) { bound.push_back(int(reinterpret_cast<intptr_t>(object) - 1)); }
};

// A material, a triangle list and the kit's state; the defaults are a plain opaque material on a
// rigid list under the kit's start state: lighting on, one directional light, no fog, no shadows.
struct Scene {
    // Everything the selection reads from a draw; scenes are built in place and passed by
    // reference, since material.base points into this same object.
    MV1MaterialBase materialBase{};
    MV1Material material{};
    int vertexType = MV1_VERTEX_TYPE_NORMAL;
    int packDraw = 0;
    int outline = 0;
    KitLightState lights{};
    int shadowMapsInUse = 0;
    int shadowDrawing = 0;

    Scene() {
        // The material reads its shared settings through this pointer, so Toon and
        // SecondDiffuseLayer reach the material by writing materialBase.
        material.base = &materialBase;
        // -1 stands for "no sphere map" in these cases; a case that wants one sets the texture to
        // 0.
        material.sphereMapTexture = -1;
        lights.lightingOn = 1;
        // The cases write light types as raw numbers, with 3 for a directional light, 2 for spot
        // and 1 for point, as their descriptions say.
        Lights({KIT_LIGHT_DIRECTIONAL});
    }
    // The device light slots the kit fills (types in slot order).
    void Lights(std::initializer_list<int> types) {
        // Count and all type entries are reset first, so a shorter list never leaves an earlier
        // light type behind in a later slot.
        lights.deviceCount = 0;
        for (int& t : lights.deviceType) t = 0;
        // Types fill the device slots from 0 upward in the order given, and deviceCount ends as
        // the number passed; an empty list gives a count of 0.
        for (int t : types) lights.deviceType[lights.deviceCount++] = t;
    }
    // Toon type 0 is the plain material of the default scene; the cases use 1 and 2 for the two
    // toon kinds.
    void Toon(int type) { materialBase.type = type; }
    void AlphaTest(int function) {
        material.alphaTestEnable = 1;
        material.alphaTestFunction = function;
        // The reference value is fixed at 128; only the compare function varies between cases.
        material.alphaTestReference = 128;
    }
    void SecondDiffuseLayer(int blend) {
        // Layer 1 is the second layer, so setting its blend takes effect only together with a
        // layer count of 2.
        materialBase.diffuseLayerCount = 2;
        materialBase.diffuseLayers[1].blend = blend;
    }
    // Both values are set together; the cases show that the mode counts only while fog is on.
    void Fog(int on, int mode) { lights.fogOn = on, lights.fogMode = mode; }
};

using Adjust = void (*)(Scene&);

// An expected shader as a table and an index inside it; ShaderSlot turns the pair into the flat
// slot the device sees.
struct Slot {
    int table, index;
};

// Maps a flat slot back to its table and its offset from that table's first slot, with tables
// counted from 1, so a failed comparison prints something like "table 3 slot 10" instead of a bare
// number.
std::string Describe(int slot, bool d3d9) {
    const int table = d3d9 ? MV1_D3D9_TableOfSlot(slot) : MV1_D3D11_TableOfSlot(slot);
    const int first = d3d9 ? MV1_D3D9_SHADER_TABLE_FIRST.at[table] : MV1_D3D11_SHADER_TABLE_FIRST.at[table];
    return "table " + std::to_string(table + 1) + " slot " + std::to_string(slot - first);
}

// Comparing these strings instead of raw ints keeps gtest's mismatch output readable and still
// checks the count and order of binds.
std::vector<std::string> Describe(const std::vector<int>& slots, bool d3d9) {
    std::vector<std::string> out;
    for (int s : slots) out.push_back(Describe(s, d3d9));
    return out;
}

// ---- Direct3D 11 ---------------------------------------------------------------------------------

const char* const kVertexOther = "MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n";
// The exact log lines expected from a failed bind: the "その１" texts for the per-pixel pair's
// shaders and the "その２" texts for any other; EXPECT_STREQ compares them in full, trailing newline
// included.
const char* const kVertexPerPixel = "MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n";
const char* const kPixelOther = "MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n";
const char* const kPixelPerPixel = "MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n";

// Binds the pair of a scene on the stub device: the result, the bound slots and the log line.
int BindD3D11(const Scene& scene, StubDevice* device, const char** failure) {
    // The Direct3D 11 state is worked out once from the scene; the bind then only probes and binds
    // the slots it names.
    const MV1D3D11ShaderState state =
        MV1_D3D11_ShaderStateOf(&scene.material, scene.vertexType, scene.packDraw, scene.outline, scene.lights,
                                scene.shadowMapsInUse, scene.shadowDrawing);
    // The three callbacks answer "has code", "make object" and "bind" against the stub; their bool
    // argument is ignored here, and the log line comes back through failure.
    return MV1_D3D11_BindShaderPair(
        state, [&](int slot) { return device->HasCode(slot); }, [&](int slot, bool) { return device->Object(slot); },
        [&](void* object, bool) { device->Bind(object); }, failure);
}

// Checks that each key of a scene moves the bound pair to the hand-worked table and index, with no
// failure reported.
TEST(ModelShaderSelection, Direct3D11KeysChooseTheSlotsOfEachCase) {
    // Start state: LV (3,0,0) = 10, LP (2,0,0) = 4.
    struct Case {
        // Shown by SCOPED_TRACE when a case fails.
        const char* what;
        // Starts from the default scene; a capture-less lambda converts to this plain function
        // pointer.
        Adjust adjust;
        // Expected vertex and pixel shader. From the start state, LV = 10 and pixel index 2 × LP =
        // 8; a passing-alpha key adds 1 (9), toon type 2 with an adding sphere map gives 2 × (4 +
        // 10 × 2) = 48, and fog mode 2 gives vertex index 10 + 20 × 2 = 50.
        Slot vs, ps;
    } cases[] = {
        {"plain material, one directional light", [](Scene&) {}, {MV1_D3D11_VS_VERTEX_LIGHT, 10}, {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 8}},
        {"alpha test with compare function 5 (greater) uses A = 0", [](Scene& s) { s.AlphaTest(5); },
         {MV1_D3D11_VS_VERTEX_LIGHT, 10}, {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 8}},
        {"alpha test with compare function 7 uses A = 1", [](Scene& s) { s.AlphaTest(7); },
         {MV1_D3D11_VS_VERTEX_LIGHT, 10}, {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 9}},
        {"alpha test off with compare function 7 uses A = 0",
         [](Scene& s) { s.AlphaTest(7), s.material.alphaTestEnable = 0; },
         {MV1_D3D11_VS_VERTEX_LIGHT, 10}, {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 8}},
        {"toon type 2 without a sphere map uses X = 0 whatever its blend type",
         [](Scene& s) { s.Toon(2), s.material.sphereMapBlend = 1; }, {MV1_D3D11_VS_VERTEX_LIGHT, 10},
         {MV1_D3D11_PS_VERTEX_LIGHT_TOON2, 8}},
        {"toon type 2 with an adding sphere map (blend 1) uses X = 2",
         [](Scene& s) { s.Toon(2), s.material.sphereMapTexture = 0, s.material.sphereMapBlend = 1; },
         {MV1_D3D11_VS_VERTEX_LIGHT, 10}, {MV1_D3D11_PS_VERTEX_LIGHT_TOON2, 48}},
        {"toon type 2 with a multiplying sphere map (blend 2) uses X = 1",
         [](Scene& s) { s.Toon(2), s.material.sphereMapTexture = 0, s.material.sphereMapBlend = 2; },
         {MV1_D3D11_VS_VERTEX_LIGHT, 10}, {MV1_D3D11_PS_VERTEX_LIGHT_TOON2, 28}},
        {"toon type 1 keys D2 and P1",
         [](Scene& s) { s.Toon(1), s.material.diffuseGradBlend = 2, s.material.specularGradBlend = 1; },
         {MV1_D3D11_VS_VERTEX_LIGHT, 10}, {MV1_D3D11_PS_VERTEX_LIGHT_TOON1, 2 * (4 + 10 * (2 * (1 + 2)))}},
        {"a second diffuse layer of blend 3 gives M = 4", [](Scene& s) { s.SecondDiffuseLayer(3); },
         {MV1_D3D11_VS_VERTEX_LIGHT, 10}, {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 2 * (4 + 10 * 2 * 4)}},
        {"a second diffuse layer of an unknown blend counts as blend 0 (M = 1)",
         [](Scene& s) { s.SecondDiffuseLayer(9), s.lights.lightingOn = 0; }, {MV1_D3D11_VS_UNLIT, 0},
         {MV1_D3D11_PS_UNLIT_NORMAL, 2}},
        {"a second diffuse layer of a negative blend counts as blend 0 (M = 1)",
         [](Scene& s) { s.SecondDiffuseLayer(-1), s.lights.lightingOn = 0; }, {MV1_D3D11_VS_UNLIT, 0},
         {MV1_D3D11_PS_UNLIT_NORMAL, 2}},
        {"lighting off: unlit shaders, the light slots ignored",
         [](Scene& s) { s.lights.lightingOn = 0, s.Lights({3, 3, 3, 3}); }, {MV1_D3D11_VS_UNLIT, 0},
         {MV1_D3D11_PS_UNLIT_NORMAL, 0}},
        {"lighting off, toon type 1 with D2", [](Scene& s) { s.lights.lightingOn = 0, s.Toon(1), s.material.diffuseGradBlend = 2; },
         {MV1_D3D11_VS_UNLIT, 0}, {MV1_D3D11_PS_UNLIT_TOON1, 2}},
        {"lighting off, toon type 2 with a sphere map and alpha test",
         [](Scene& s) { s.lights.lightingOn = 0, s.Toon(2), s.material.sphereMapTexture = 0, s.AlphaTest(4); },
         {MV1_D3D11_VS_UNLIT, 0}, {MV1_D3D11_PS_UNLIT_TOON2, 1}},
        {"lighting on without an enabled light: per-vertex pair of LV 0 and LP 0", [](Scene& s) { s.Lights({}); },
         {MV1_D3D11_VS_VERTEX_LIGHT, 0}, {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 0}},
        {"three directional lights: LV 19 and LP 9", [](Scene& s) { s.Lights({3, 3, 3}); },
         {MV1_D3D11_VS_VERTEX_LIGHT, 19}, {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 18}},
        {"four directional lights: the per-pixel pair of n = 4", [](Scene& s) { s.Lights({3, 3, 3, 3}); },
         {MV1_D3D11_VS_PIXEL_LIGHT, 0}, {MV1_D3D11_PS_PIXEL_LIGHT_NORMAL, 6}},
        {"four lights, toon type 2: per-pixel toon type 2", [](Scene& s) { s.Lights({3, 3, 2, 1}), s.Toon(2); },
         {MV1_D3D11_VS_PIXEL_LIGHT, 0}, {MV1_D3D11_PS_PIXEL_LIGHT_TOON2, 6}},
        {"a spot and a point light: LV (2,1,0) = 5, LP (1,1,0) = 2", [](Scene& s) { s.Lights({2, 1}); },
         {MV1_D3D11_VS_VERTEX_LIGHT, 5}, {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 4}},
        {"fog on, mode 2", [](Scene& s) { s.Fog(1, 2); }, {MV1_D3D11_VS_VERTEX_LIGHT, 10 + 20 * 2},
         {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 8}},
        {"fog on, mode 3, unlit", [](Scene& s) { s.Fog(1, 3), s.lights.lightingOn = 0; }, {MV1_D3D11_VS_UNLIT, 3},
         {MV1_D3D11_PS_UNLIT_NORMAL, 0}},
        {"fog off keeps F = 0 whatever the mode", [](Scene& s) { s.Fog(0, 3); }, {MV1_D3D11_VS_VERTEX_LIGHT, 10},
         {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 8}},
        {"fog on with an unknown mode keeps F = 0", [](Scene& s) { s.Fog(1, 4); }, {MV1_D3D11_VS_VERTEX_LIGHT, 10},
         {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 8}},
        {"shadow maps in use: H = 1", [](Scene& s) { s.shadowMapsInUse = 1; },
         {MV1_D3D11_VS_VERTEX_LIGHT, 10 + 20 * 4 * 2 * 3}, {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 2 * (4 + 10 * 2 * 5)}},
        {"four-bone list: S = 1", [](Scene& s) { s.vertexType = MV1_VERTEX_TYPE_SKIN_4; },
         {MV1_D3D11_VS_VERTEX_LIGHT, 10 + 20 * 4 * 2}, {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 8}},
        {"eight-bone list with a normal map: S = 2, B = 1",
         [](Scene& s) { s.vertexType = MV1_VERTEX_TYPE_SKIN_8, s.materialBase.normalLayerCount = 1; },
         {MV1_D3D11_VS_VERTEX_LIGHT, 10 + 20 * 4 * (1 + 2 * 2)}, {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 2 * (4 + 10)}},
        {"free-bone-count list: skinned on the processor, S = 0",
         [](Scene& s) { s.vertexType = MV1_VERTEX_TYPE_SKIN_FREE, s.materialBase.normalLayerCount = 1; },
         {MV1_D3D11_VS_VERTEX_LIGHT, 10 + 20 * 4}, {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 2 * (4 + 10)}},
        {"plain list of a pack-drawn base: S = 1", [](Scene& s) { s.packDraw = 1; },
         {MV1_D3D11_VS_VERTEX_LIGHT, 10 + 20 * 4 * 2}, {MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 8}},
        {"drawing into a shadow map, plain", [](Scene& s) { s.shadowDrawing = 1, s.vertexType = MV1_VERTEX_TYPE_SKIN_4; },
         {MV1_D3D11_VS_SHADOW_MAP, 2}, {MV1_D3D11_PS_SHADOW_MAP_NORMAL, 0}},
        {"drawing into a shadow map, toon type 1 with D2 and alpha test",
         [](Scene& s) { s.shadowDrawing = 1, s.Toon(1), s.material.diffuseGradBlend = 2, s.AlphaTest(7); }, {MV1_D3D11_VS_SHADOW_MAP, 0},
         {MV1_D3D11_PS_SHADOW_MAP_TOON1, 3}},
        {"drawing into a shadow map, toon type 2 with X = 1 under four lights",
         [](Scene& s) {
             // Toon type 2 with a multiplying sphere map, drawn into a shadow map, lands in the
             // shadow-map toon 2 table at index 4.
             s.shadowDrawing = 1, s.Toon(2), s.material.sphereMapTexture = 0, s.material.sphereMapBlend = 2;
             // Four lights would choose the per-pixel pair in a normal draw; while drawing into a
             // shadow map the light slots are ignored, so the expected slots stay in the
             // shadow-map tables.
             s.Lights({3, 3, 3, 3});
         },
         {MV1_D3D11_VS_SHADOW_MAP, 0}, {MV1_D3D11_PS_SHADOW_MAP_TOON2, 4}},
        {"outline pass: no lighting, multi-texture or toon keys",
         [](Scene& s) { s.outline = 1, s.Toon(1), s.SecondDiffuseLayer(2), s.Lights({3, 3, 3, 3}), s.Fog(1, 1); },
         {MV1_D3D11_VS_OUTLINE, 1}, {MV1_D3D11_PS_UNLIT_NORMAL, 0}},
        {"outline pass of an alpha-tested eight-bone list",
         [](Scene& s) { s.outline = 1, s.Toon(2), s.vertexType = MV1_VERTEX_TYPE_SKIN_8, s.AlphaTest(7); },
         {MV1_D3D11_VS_OUTLINE, 16}, {MV1_D3D11_PS_UNLIT_NORMAL, 1}},
        {"outline pass while drawing into a shadow map",
         [](Scene& s) { s.outline = 1, s.shadowDrawing = 1, s.Toon(1), s.materialBase.normalLayerCount = 1; },
         {MV1_D3D11_VS_SHADOW_OUTLINE, 1}, {MV1_D3D11_PS_SHADOW_MAP_NORMAL, 0}},
    };
    // Each case runs on a fresh scene and device, so no adjustment or bind leaks into the next
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        c.adjust(scene);
        StubDevice device;
        // A non-null start value proves that a successful bind writes nullptr into failure rather
        // than leaving it alone.
        const char* failure = "untouched";
        // 1 means both shaders were bound.
        EXPECT_EQ(1, BindD3D11(scene, &device, &failure));
        EXPECT_EQ(nullptr, failure);
        // Vertex shader first, then pixel shader: the order the stub's bound list must show.
        const std::vector<int> want = {MV1_D3D11_ShaderSlot(c.vs.table, c.vs.index), MV1_D3D11_ShaderSlot(c.ps.table, c.ps.index)};
        // Equal lists also prove nothing else was bound, so a fallback attempt that bound an extra
        // shader would fail here.
        EXPECT_EQ(Describe(want, false), Describe(device.bound, false));
    }
}

// Under four lights the per-pixel pair is tried first; missing code falls back to the per-vertex
// pair, while a refused object ends the bind with 0 and a log line.
TEST(ModelShaderSelection, Direct3D11MissingCodeAndRefusedObjects) {
    // The per-vertex fallback under four lights uses LV 19 and LP 18, the same indices as the
    // three-light case of the previous test.
    const int perVertexVs = MV1_D3D11_ShaderSlot(MV1_D3D11_VS_VERTEX_LIGHT, 19);
    const int perVertexPs = MV1_D3D11_ShaderSlot(MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, 18);
    // The per-pixel pair of four directional lights (n = 4), as in the previous test.
    const int perPixelVs = MV1_D3D11_ShaderSlot(MV1_D3D11_VS_PIXEL_LIGHT, 0);
    const int perPixelPs = MV1_D3D11_ShaderSlot(MV1_D3D11_PS_PIXEL_LIGHT_NORMAL, 6);
    struct Case {
        const char* what;
        std::set<int> noCode, refused;
        // Expected return value: 1 when a full pair is bound, 0 on failure.
        int result;
        // Slots in bind order; after a pixel shader failure, the vertex shader bound just before
        // it stays in the list.
        std::vector<int> bound;
        // nullptr when no log line is expected.
        const char* failure;
    } cases[] = {
        {"the per-pixel pixel slot without code: the per-vertex pair", {perPixelPs}, {}, 1, {perVertexVs, perVertexPs}, nullptr},
        {"the per-pixel vertex slot without code: the per-vertex pair", {perPixelVs}, {}, 1, {perVertexVs, perVertexPs}, nullptr},
        {"the per-pixel vertex shader refused: no fallback", {}, {perPixelVs}, 0, {}, kVertexPerPixel},
        {"the per-pixel pixel shader refused: its vertex shader stays bound", {}, {perPixelPs}, 0, {perPixelVs}, kPixelPerPixel},
        {"no per-pixel code and the per-vertex vertex shader refused", {perPixelPs}, {perVertexVs}, 0, {}, kVertexOther},
        {"no per-pixel code and no per-vertex pixel code", {perPixelVs, perVertexPs}, {}, 0, {perVertexVs}, kPixelOther},
    };
    // Read together, the cases show that missing code leads to fallback, while a refusal stops the
    // bind with the log text of the pair being tried.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        // Four lights make the per-pixel pair the first choice in every case.
        scene.Lights({3, 3, 3, 3});
        StubDevice device;
        // Both sets are copied in before the bind; an empty set means every slot has code or
        // creates its object.
        device.noCode = c.noCode, device.refused = c.refused;
        const char* failure = "untouched";
        EXPECT_EQ(c.result, BindD3D11(scene, &device, &failure));
        EXPECT_EQ(Describe(c.bound, false), Describe(device.bound, false));
        // Only cases that expect a log line compare its text; the rest require failure to be reset
        // to nullptr.
        if (c.failure) {
            ASSERT_NE(nullptr, failure);
            EXPECT_STREQ(c.failure, failure);
        } else {
            EXPECT_EQ(nullptr, failure);
        }
    }
    // Three lights never ask for the per-pixel pair: its refusal does not matter, the per-vertex
    // pixel shader's does (with the text of "any other").
    Scene three;
    // Three lights stay on the per-vertex pair, so the refused per-pixel vertex shader is never
    // asked for.
    three.Lights({3, 3, 3});
    StubDevice device;
    device.refused = {perPixelVs, perVertexPs};
    // Starting from nullptr, the ASSERT_NE below proves that the failing bind wrote a log line.
    const char* failure = nullptr;
    // The per-vertex vertex shader binds; the refused per-vertex pixel shader then fails the bind
    // without fallback.
    EXPECT_EQ(0, BindD3D11(three, &device, &failure));
    EXPECT_EQ(Describe(std::vector<int>{perVertexVs}, false), Describe(device.bound, false));
    ASSERT_NE(nullptr, failure);
    EXPECT_STREQ(kPixelOther, failure);
}

// ---- Direct3D 9 ----------------------------------------------------------------------------------

// The Direct3D 9 device's side of a scene: the device light slots (enabled flag and type) and
// shader model 3.0 on both stages.
struct D3D9Scene : Scene {
    // Enabled flags of six device light slots; by default only slot 0 is on, holding a directional
    // light (type 3).
    int enabled[6] = {1, 0, 0, 0, 0, 0};
    int types[6] = {3, 0, 0, 0, 0, 0};
    // Specular flag handed to the material share; in the cases it adds 1 to both indices (1940 to
    // 1941, 808 to 809).
    int specular = 0;
    // The same flag is passed for both stages, so "no shader model 3.0" always means both.
    int sm3 = 1;
    // Fills device slots from 0 in order; a type of 0 leaves that slot disabled. All enable flags
    // are cleared first, while type entries past the list keep their old values, disabled.
    void Slots(std::initializer_list<int> t) {
        int i = 0;
        for (int& e : enabled) e = 0;
        for (int type : t) enabled[i] = type != 0, types[i] = type, ++i;
    }
};
using Adjust9 = void (*)(D3D9Scene&);

// The full indices a mesh draw hands to the selection (the light share kept by the kit, the
// material's and the list's shares), bound on the stub device.
int BindD3D9(const D3D9Scene& s, StubDevice* device) {
    int t[6];
    // The kit's light types go into t; the returned flag, "more than three lights", goes to the
    // bind to decide whether the per-pixel pair is tried first.
    const int moreThanThree = MV1_D3D9_LightTypesOf(s.lights.lightingOn, s.enabled, s.types, t);
    MV1D3D9ShaderIndexSet ix =
        MV1_D3D9_LightShare(t, MV1_FogDigit(s.lights.fogOn, s.lights.fogMode), s.shadowMapsInUse, s.shadowDrawing, nullptr);
    // S is 2 for eight-bone lists, 1 for four-bone lists and pack-drawn plain lists, and 0
    // otherwise, including free-bone-count lists skinned on the processor.
    const int S = s.vertexType == MV1_VERTEX_TYPE_SKIN_8 ? 2
                  : s.vertexType == MV1_VERTEX_TYPE_SKIN_4 || (s.vertexType == MV1_VERTEX_TYPE_NORMAL && s.packDraw) ? 1
                                                                                                                : 0;
    // An outline pass drops the light share and keeps only the outline vertex index of the fog
    // digit; the pixel side stays at 0 and no material keys are added.
    if (s.outline) {
        ix = MV1D3D9ShaderIndexSet{};
        ix.vs = MV1_D3D9_OutlineVertexIndex(MV1_FogDigit(s.lights.fogOn, s.lights.fogMode));
    } else {
        // Material facts become keys here; the specular flag is passed both to the keys and to the
        // share.
        MV1_D3D9_AddMaterialShare(MV1ShaderMaterialKeysOf(MV1ShaderMaterialFactsOf(&s.material), 1, s.specular), s.specular, &ix);
    }
    // The list share is added on both paths, so an outline of a four-bone list still moves by its
    // S.
    MV1_D3D9_AddListShare(S, &ix);
    // vs and ps are the per-vertex pair, pvs and pps the per-pixel pair. Unlike Direct3D 11, this
    // bind reports no log line.
    return MV1_D3D9_BindShaderPair(
        ix.vs, ix.pvs, ix.ps, ix.pps, s.sm3, s.sm3, moreThanThree, [&](int slot) { return device->HasCode(slot); },
        [&](int slot, bool) { return device->Object(slot); }, [&](void* object, bool) { device->Bind(object); });
}

// Shorthand to keep the case table short.
int Slot9(int table, int index) { return MV1_D3D9_ShaderSlot(table, index); }

// Unlike Direct3D 11, on Direct3D 9 a missing per-vertex vertex shader or a refused per-vertex
// pixel shader falls back to the per-pixel pair.
TEST(ModelShaderSelection, Direct3D9IndicesChooseTheSlotsOfEachCase) {
    // One directional light on shader model 3.0: vertex slot SP + 2 (LV + 20 (F + 4 (B + 2 (S + 3 (H
    // + 2 V3))))) = 2 (10 + 20 * 48) = 1940; pixel slot SP + 2 (LP + 10 (B + 2 (SM + 2 (M + 5 (H +
    // 2 P3))))) = 2 (4 + 400) = 808.
    const int vs1940 = Slot9(MV1_D3D9_VS_VERTEX_LIGHT, 1940), ps808 = Slot9(MV1_D3D9_PS_VERTEX_LIGHT_NORMAL, 808);
    struct Case {
        const char* what;
        Adjust9 adjust;
        // Slots the stub reports without code, and slots whose object it refuses.
        std::set<int> noCode, refused;
        int result;
        // Expected slots in bind order; a refused per-vertex pixel shader leaves its vertex shader
        // first in the list, before the fallback pair.
        std::vector<int> bound;
    } cases[] = {
        {"plain material, one directional light", [](D3D9Scene&) {}, {}, {}, 1, {vs1940, ps808}},
        {"specular on", [](D3D9Scene& s) { s.specular = 1; }, {}, {}, 1,
         {Slot9(MV1_D3D9_VS_VERTEX_LIGHT, 1941), Slot9(MV1_D3D9_PS_VERTEX_LIGHT_NORMAL, 809)}},
        {"lighting off: the unlit tables, never the per-pixel pair",
         [](D3D9Scene& s) { s.lights.lightingOn = 0, s.Slots({3, 3, 3, 3}); }, {}, {}, 1,
         {Slot9(MV1_D3D9_VS_UNLIT, 0), Slot9(MV1_D3D9_PS_UNLIT_NORMAL, 0)}},
        {"lighting off, toon type 2", [](D3D9Scene& s) { s.lights.lightingOn = 0, s.Toon(2); }, {}, {}, 1,
         {Slot9(MV1_D3D9_VS_UNLIT, 0), Slot9(MV1_D3D9_PS_UNLIT_TOON, 2)}},
        {"no enabled light: the unlit tables", [](D3D9Scene& s) { s.Slots({}); }, {}, {}, 1,
         {Slot9(MV1_D3D9_VS_UNLIT, 0), Slot9(MV1_D3D9_PS_UNLIT_NORMAL, 0)}},
        {"three directional lights: LV 19, LP 9", [](D3D9Scene& s) { s.Slots({3, 3, 3}); }, {}, {}, 1,
         {Slot9(MV1_D3D9_VS_VERTEX_LIGHT, 1958), Slot9(MV1_D3D9_PS_VERTEX_LIGHT_NORMAL, 818)}},
        {"a disabled slot between two lights: (3, 0, 3) numbers 0", [](D3D9Scene& s) { s.Slots({3, 0, 3}); }, {}, {}, 1,
         {Slot9(MV1_D3D9_VS_UNLIT, 0), Slot9(MV1_D3D9_PS_UNLIT_NORMAL, 0)}},
        {"four lights on shader model 3.0: the per-pixel pair (L6 74)", [](D3D9Scene& s) { s.Slots({3, 3, 3, 3}); }, {}, {}, 1,
         {Slot9(MV1_D3D9_VS_PIXEL_LIGHT, 0), Slot9(MV1_D3D9_PS_PIXEL_LIGHT_NORMAL, 148)}},
        {"four lights, toon type 1 with D2: per-pixel toon",
         [](D3D9Scene& s) { s.Slots({3, 3, 3, 3}), s.Toon(1), s.material.diffuseGradBlend = 2; }, {}, {}, 1,
         {Slot9(MV1_D3D9_VS_PIXEL_LIGHT, 0), Slot9(MV1_D3D9_PS_PIXEL_LIGHT_TOON, 2 * (74 + 84 * 2 * 2 * 2))}},
        {"four lights without shader model 3.0: the per-vertex pair", [](D3D9Scene& s) { s.Slots({3, 3, 3, 3}), s.sm3 = 0; },
         {}, {}, 1, {Slot9(MV1_D3D9_VS_VERTEX_LIGHT, 38), Slot9(MV1_D3D9_PS_VERTEX_LIGHT_NORMAL, 18)}},
        {"four lights, the per-pixel pixel slot without code: the per-vertex pair", [](D3D9Scene& s) { s.Slots({3, 3, 3, 3}); },
         {Slot9(MV1_D3D9_PS_PIXEL_LIGHT_NORMAL, 148)}, {}, 1,
         {Slot9(MV1_D3D9_VS_VERTEX_LIGHT, 1958), Slot9(MV1_D3D9_PS_VERTEX_LIGHT_NORMAL, 818)}},
        {"four lights, the per-pixel vertex shader refused", [](D3D9Scene& s) { s.Slots({3, 3, 3, 3}); }, {},
         {Slot9(MV1_D3D9_VS_PIXEL_LIGHT, 0)}, 0, {}},
        {"four lights, the per-pixel pixel shader refused: its vertex shader stays bound",
         [](D3D9Scene& s) { s.Slots({3, 3, 3, 3}); }, {}, {Slot9(MV1_D3D9_PS_PIXEL_LIGHT_NORMAL, 148)}, 0,
         {Slot9(MV1_D3D9_VS_PIXEL_LIGHT, 0)}},
        {"the per-vertex vertex slot without code falls back to the per-pixel pair (L6 28)", [](D3D9Scene&) {}, {vs1940}, {}, 1,
         {Slot9(MV1_D3D9_VS_PIXEL_LIGHT, 0), Slot9(MV1_D3D9_PS_PIXEL_LIGHT_NORMAL, 56)}},
        {"the per-vertex pixel shader refused: the per-pixel pair after it", [](D3D9Scene&) {}, {}, {ps808}, 1,
         {vs1940, Slot9(MV1_D3D9_VS_PIXEL_LIGHT, 0), Slot9(MV1_D3D9_PS_PIXEL_LIGHT_NORMAL, 56)}},
        {"no per-vertex vertex code and no per-pixel code: nothing", [](D3D9Scene&) {},
         {vs1940, Slot9(MV1_D3D9_VS_PIXEL_LIGHT, 0)}, {}, 0, {}},
        {"no per-vertex vertex code without shader model 3.0: nothing", [](D3D9Scene& s) { s.sm3 = 0; },
         {Slot9(MV1_D3D9_VS_VERTEX_LIGHT, 20)}, {}, 0, {}},
        {"fog on, mode 3", [](D3D9Scene& s) { s.Fog(1, 3); }, {}, {}, 1,
         {Slot9(MV1_D3D9_VS_VERTEX_LIGHT, 2 * (10 + 20 * (3 + 48))), ps808}},
        {"fog off keeps F = 0 whatever the mode", [](D3D9Scene& s) { s.Fog(0, 2); }, {}, {}, 1, {vs1940, ps808}},
        {"fog on with an unknown mode keeps F = 0", [](D3D9Scene& s) { s.Fog(1, 5); }, {}, {}, 1, {vs1940, ps808}},
        {"shadow maps in use: H = 1", [](D3D9Scene& s) { s.shadowMapsInUse = 1; }, {}, {}, 1,
         {Slot9(MV1_D3D9_VS_VERTEX_LIGHT, 2 * (10 + 20 * 4 * 2 * 3 * 3)),
          Slot9(MV1_D3D9_PS_VERTEX_LIGHT_NORMAL, 2 * (4 + 10 * 2 * 2 * 5 * 3))}},
        {"a second diffuse layer of an unknown blend counts as blend 0 (M = 1)", [](D3D9Scene& s) { s.SecondDiffuseLayer(7); },
         {}, {}, 1, {vs1940, Slot9(MV1_D3D9_PS_VERTEX_LIGHT_NORMAL, 2 * (4 + 10 * 2 * 2 * (1 + 10)))}},
        {"toon type 2 without a sphere map: X = 0", [](D3D9Scene& s) { s.Toon(2), s.material.sphereMapBlend = 1; }, {}, {}, 1,
         {vs1940, Slot9(MV1_D3D9_PS_VERTEX_LIGHT_TOON, 4808)}},
        {"toon type 2 with an adding sphere map: X = 2",
         [](D3D9Scene& s) { s.Toon(2), s.material.sphereMapTexture = 0, s.material.sphereMapBlend = 1; }, {}, {}, 1,
         {vs1940, Slot9(MV1_D3D9_PS_VERTEX_LIGHT_TOON, 5448)}},
        {"drawing into a shadow map: tables 5 and 10 whatever the lights",
         [](D3D9Scene& s) { s.shadowDrawing = 1, s.Slots({3, 3, 3, 3}), s.vertexType = MV1_VERTEX_TYPE_SKIN_8; }, {}, {}, 1,
         {Slot9(MV1_D3D9_VS_SHADOW_MAP, 2), Slot9(MV1_D3D9_PS_SHADOW_MAP_NORMAL, 0)}},
        {"drawing into a shadow map, toon type 2 with X = 1",
         [](D3D9Scene& s) { s.shadowDrawing = 1, s.Toon(2), s.material.sphereMapTexture = 0, s.material.sphereMapBlend = 2; }, {}, {}, 1,
         {Slot9(MV1_D3D9_VS_SHADOW_MAP, 0), Slot9(MV1_D3D9_PS_SHADOW_MAP_TOON, 2 * (1 + 3))}},
        {"toon outline pass of a four-bone list under fog: table 4 and unlit pixel slot 0",
         [](D3D9Scene& s) { s.outline = 1, s.Toon(1), s.vertexType = MV1_VERTEX_TYPE_SKIN_4, s.Fog(1, 1), s.Slots({3, 3, 3, 3}); },
         {}, {}, 1, {Slot9(MV1_D3D9_VS_TOON_OUTLINE, 5), Slot9(MV1_D3D9_PS_UNLIT_NORMAL, 0)}},
    };
    // Worked from the comment above: without shader model 3.0, V3 and P3 are 0, so one directional
    // light gives vertex index 2 × 10 = 20 and four lights give the per-vertex 2 × 19 = 38 with
    // pixel 2 × 9 = 18.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh D3D9Scene per case, so its light slots and shader model flag start from the
        // defaults again.
        D3D9Scene scene;
        c.adjust(scene);
        StubDevice device;
        // Both stub sets come from the case; most cases leave them empty, so every slot has code
        // and an object.
        device.noCode = c.noCode, device.refused = c.refused;
        EXPECT_EQ(c.result, BindD3D9(scene, &device));
        // Describe with Direct3D 9 tables, because the Direct3D 9 slot layout differs from the
        // Direct3D 11 one.
        EXPECT_EQ(Describe(c.bound, true), Describe(device.bound, true));
    }
}

}  // namespace
