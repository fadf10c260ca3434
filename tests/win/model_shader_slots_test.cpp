// The model shader slots on the real devices under Wine: every slot holding code makes its shader
// object on its back-end (and the kit-side release clears them), every Direct3D 11 vertex program
// makes the input layout of its (bump, skin) vertex format, and generated programs draw a lit
// triangle (normal material plain and skinned, toon type 2) whose pixels match the same lighting
// computed here.
#include <gtest/gtest.h>

#include <windows.h>

#include <d3d11.h>
#include <d3d9.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "model/draw/ModelShaderCode.h"
#include "platform/core/kit_shader_constants.h"
#include "platform/d3d11/kit_d3d11_device.h"
#include "platform/d3d9/kit_d3d9_device.h"
#include "platform/win32/kit_draw.h"
#include "tests/win/kit_session.h"

namespace {

// Builds on KitOnBackend, so each test is skipped when the chosen back-end's library is missing
// and otherwise runs on a started kit; the subclass only adds the cleanup of shader slots.
class ModelShaderSlots : public KitOnBackend {
protected:
    // Frees slot shader objects and shader code for both back-ends, whichever one the test ran on.
    // This happens before KitOnBackend::TearDown shuts the kit down, so the objects made on the
    // device are released while the device still exists.
    void TearDown() override {
        MV1_D3D11_ReleaseSlotShaders();
        MV1_D3D9_ReleaseSlotShaders();
        MV1_D3D11_ReleaseShaderCode();
        MV1_D3D9_ReleaseShaderCode();
        KitOnBackend::TearDown();
    }
};

// Decides whether a Direct3D 11 slot's code is built with CreateVertexShader; any table not listed
// here, including -1 from TableOfSlot, is treated as a pixel-shader table.
bool IsD3D11VertexTable(int table) {
    return table == MV1_D3D11_VS_PIXEL_LIGHT || table == MV1_D3D11_VS_SHADOW_OUTLINE || table == MV1_D3D11_VS_OUTLINE ||
           table == MV1_D3D11_VS_SHADOW_MAP || table == MV1_D3D11_VS_UNLIT || table == MV1_D3D11_VS_VERTEX_LIGHT;
}

// The same split for Direct3D 9: the five listed tables hold vertex programs and every other table
// holds pixel programs.
bool IsD3D9VertexTable(int table) {
    return table == MV1_D3D9_VS_PIXEL_LIGHT || table == MV1_D3D9_VS_TOON_OUTLINE || table == MV1_D3D9_VS_SHADOW_MAP ||
           table == MV1_D3D9_VS_UNLIT || table == MV1_D3D9_VS_VERTEX_LIGHT;
}

// Maps a flat slot number to its table and its index within that table. It walks the per-table
// slot counts and subtracts each count in turn. With counts {3, 5}, slot 4 passes table 0 (4 - 3 =
// 1) and lands in table 1 at index 1. Past the last table it returns -1 and leaves *index
// unwritten.
int TableOfSlot(const int* tableSlots, int tableCount, int slot, int* index) {
    for (int t = 0; t < tableCount; ++t) {
        if (slot < tableSlots[t]) {
            *index = slot;
            return t;
        }
        slot -= tableSlots[t];
    }
    return -1;
}

// Tries every slot that holds code on the active device, counting the objects made, then checks
// that the kit's release empties the slot array.
TEST_P(ModelShaderSlots, EverySlotWithCodeMakesItsShaderObject) {
    int made = 0;
    // kit_graphics_api is the back-end the kit picked at startup, so each branch uses only the
    // device that actually exists.
    if (kit_graphics_api == KIT_GRAPHICS_API_D3D11) {
        ASSERT_EQ(1, MV1_D3D11_SetupShaderCode());
        for (int slot = 0; slot < MV1_D3D11_SHADER_SLOT_COUNT; ++slot) {
            const MV1D3D11ShaderCodeEntry& e = MV1_D3D11_ShaderSlotCode[slot];
            // Empty slots are allowed and are not counted, so the final check needs only at least
            // one slot to carry code.
            if (e.code == nullptr) continue;
            int index = 0;
            const int table = TableOfSlot(MV1_D3D11_SHADER_TABLE_SLOTS, MV1_D3D11_SHADER_TABLE_COUNT, slot, &index);
            void** object = &MV1_D3D11_ShaderSlotObject[slot];
            const HRESULT hr = IsD3D11VertexTable(table)
                                   ? kit_d3d11.device->CreateVertexShader(e.code, (SIZE_T)e.size, nullptr, (ID3D11VertexShader**)object)
                                   : kit_d3d11.device->CreatePixelShader(e.code, (SIZE_T)e.size, nullptr, (ID3D11PixelShader**)object);
            // The table is printed one-based in the failure message; the index is the position
            // within that table from TableOfSlot.
            ASSERT_EQ(S_OK, hr) << "table " << table + 1 << " slot " << index;
            ++made;
        }
        MV1_D3D11_ReleaseSlotShaders();
        // MV1_D3D11_ShaderSlotObject is an array, so the range-for checks every entry, not only
        // the entries filled here.
        for (void* object : MV1_D3D11_ShaderSlotObject) ASSERT_EQ(nullptr, object);
    } else {
        ASSERT_EQ(1, MV1_D3D9_SetupShaderCode());
        for (int slot = 0; slot < MV1_D3D9_SHADER_SLOT_COUNT; ++slot) {
            // Direct3D 9 code comes without a size: CreateVertexShader and CreatePixelShader read
            // a token stream that carries its own end token.
            const uint8_t* code = MV1_D3D9_ShaderSlotCodeOf(slot);
            if (code == nullptr) continue;
            int index = 0;
            const int table = TableOfSlot(MV1_D3D9_SHADER_TABLE_SLOTS, MV1_D3D9_SHADER_TABLE_COUNT, slot, &index);
            void** object = &MV1_D3D9_ShaderSlotObject[slot];
            const DWORD* tokens = reinterpret_cast<const DWORD*>(code);
            const HRESULT hr = IsD3D9VertexTable(table) ? kit_d3d9.device->CreateVertexShader(tokens, (IDirect3DVertexShader9**)object)
                                                        : kit_d3d9.device->CreatePixelShader(tokens, (IDirect3DPixelShader9**)object);
            ASSERT_EQ(D3D_OK, hr) << "table " << table + 1 << " slot " << index;
            ++made;
        }
        MV1_D3D9_ReleaseSlotShaders();
        for (void* object : MV1_D3D9_ShaderSlotObject) ASSERT_EQ(nullptr, object);
    }
    // Guards against a back-end on which no slot had code, which would otherwise pass without
    // creating anything.
    EXPECT_GT(made, 0);
}

// The Direct3D 11 elements of a (bump, skin) vertex: the vertex formats the mesh buffers use.
std::vector<D3D11_INPUT_ELEMENT_DESC> D3D11Elements(int bump, int skin) {
    // Offsets follow one packed vertex: position 0–11, normal 12–23, two 4-byte colours at 24 and
    // 28, and two float4 coordinate sets at 32 and 48. The plain vertex is therefore 64 bytes.
    std::vector<D3D11_INPUT_ELEMENT_DESC> e = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 28, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 48, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    // Tangent and binormal (12 bytes each) are appended only for bump formats, which moves the
    // skin data from 64 to 88.
    if (bump) {
        e.push_back({"TANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 64, D3D11_INPUT_PER_VERTEX_DATA, 0});
        e.push_back({"BINORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 76, D3D11_INPUT_PER_VERTEX_DATA, 0});
    }
    const UINT o = bump ? 88 : 64;
    // Each skin set is 4 index bytes followed by 16 bytes of weights, 20 bytes in all. Skin 1 ends
    // at o + 20; skin 2 repeats the set at o + 20 and ends at o + 40. For skin 1 without bump that
    // gives the 84-byte stride used in DrawD3D11.
    if (skin >= 1) {
        e.push_back({"BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, o, D3D11_INPUT_PER_VERTEX_DATA, 0});
        e.push_back({"BLENDWEIGHT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, o + 4, D3D11_INPUT_PER_VERTEX_DATA, 0});
    }
    if (skin == 2) {
        e.push_back({"BLENDINDICES", 1, DXGI_FORMAT_R8G8B8A8_UINT, 0, o + 20, D3D11_INPUT_PER_VERTEX_DATA, 0});
        e.push_back({"BLENDWEIGHT", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, o + 24, D3D11_INPUT_PER_VERTEX_DATA, 0});
    }
    return e;
}

// (bump, skin) digits of a Direct3D 11 vertex-shader slot.
bool PairOfD3D11VertexSlot(int table, int index, int* bump, int* skin) {
    // Returns false for pixel tables, so the layout test skips them. For the per-vertex-lighting
    // table, index 170 gives bump 170 / 80 % 2 = 0 and skin 170 / 160 % 3 = 1.
    switch (table) {
    case MV1_D3D11_VS_VERTEX_LIGHT: *bump = index / 80 % 2, *skin = index / 160 % 3; return true;
    case MV1_D3D11_VS_PIXEL_LIGHT:
    case MV1_D3D11_VS_UNLIT:
    case MV1_D3D11_VS_OUTLINE: *bump = index / 4 % 2, *skin = index / 8 % 3; return true;
    case MV1_D3D11_VS_SHADOW_MAP:
    // Shadow tables have no modulo on skin, so index 5 gives bump 1 and skin 2; larger indices
    // would produce skin values that D3D11Elements only partly handles.
    case MV1_D3D11_VS_SHADOW_OUTLINE: *bump = index % 2, *skin = index / 2; return true;
    default: return false;
    }
}

// Input layouts are Direct3D 11's: these run on that back-end only.
class ModelShaderSlotsD3D11 : public ModelShaderSlots {};

// CreateInputLayout matches the element list against the vertex program's input signature, so a
// success here shows that each slot's program reads the format its (bump, skin) digits name.
TEST_P(ModelShaderSlotsD3D11, EveryDirect3D11VertexProgramTakesTheInputLayoutOfItsVertexFormat) {
    ASSERT_EQ(KIT_GRAPHICS_API_D3D11, kit_graphics_api);
    ASSERT_EQ(1, MV1_D3D11_SetupShaderCode());
    // The layouts are made against per-vertex-lighting slot 80 (bump + 2 skin): it must hold code.
    for (int pair = 0; pair < 6; ++pair) {
        // Slot 80 * pair decodes to bump = pair % 2 and skin = pair / 2. The six pairs 0–5
        // therefore probe every combination of bump 0–1 and skin 0–2.
        const MV1D3D11ShaderCodeEntry& e = MV1_D3D11_ShaderSlotCode[MV1_D3D11_ShaderSlot(MV1_D3D11_VS_VERTEX_LIGHT, 80 * pair)];
        ASSERT_NE(nullptr, e.code) << "pair " << pair;
    }
    int made = 0;
    for (int slot = 0; slot < MV1_D3D11_SHADER_SLOT_COUNT; ++slot) {
        const MV1D3D11ShaderCodeEntry& e = MV1_D3D11_ShaderSlotCode[slot];
        int index = 0, bump = 0, skin = 0;
        const int table = TableOfSlot(MV1_D3D11_SHADER_TABLE_SLOTS, MV1_D3D11_SHADER_TABLE_COUNT, slot, &index);
        // Pixel-table slots and empty slots are skipped; only vertex programs carry an input
        // signature.
        if (e.code == nullptr || !PairOfD3D11VertexSlot(table, index, &bump, &skin)) continue;
        const std::vector<D3D11_INPUT_ELEMENT_DESC> elements = D3D11Elements(bump, skin);
        ID3D11InputLayout* layout = nullptr;
        ASSERT_EQ(S_OK, kit_d3d11.device->CreateInputLayout(elements.data(), (UINT)elements.size(), e.code, (SIZE_T)e.size, &layout))
            << "table " << table + 1 << " slot " << index;
        layout->Release();
        ++made;
    }
    // Requires more layouts than the six probed slots, so at least some other vertex tables were
    // reached as well.
    EXPECT_GT(made, 6);
}

// ---- drawing ----------------------------------------------------------------------------------------

// One directional light on a normal material facing the camera; specular off, white texture.
struct Scene {
    // The texture is a white 1×1 image, so its factor in the formula below is 1. These material
    // and light colours are chosen so that every channel stays under 1 before saturation.
    float kd[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    float ka[4] = {0.2f, 0.3f, 0.1f, 1.0f};
    float ks[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float ke[4] = {0.05f, 0.0f, 0.02f, 0.0f};
    float ga[4] = {0.1f, 0.05f, 0.0f, 0.0f};
    float ld[4] = {0.8f, 0.9f, 0.7f, 1.0f};
    float la[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    float ls[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Each component is 1/sqrt(3), so the vector has length 1 and N·L needs no normalisation.
    float direction[4] = {0.57735027f, -0.57735027f, 0.57735027f, 0.0f};  // the way the light travels
    float normal[3] = {0.0f, 0.0f, -1.0f};                               // toward the camera
};

// As 0xAARRGGBB. Normal material: texture x sat(Kd Ld (N.L)+ + Ka (Ga + La) + Ke). Toon type 2
// (white gradation): texture x sat(Kd Ld + La + Ga), without N.L.
uint32_t ExpectedColour(const Scene& s, bool toon2) {
    // N·dir = -(0.57735) because only z is nonzero, so ndl = 0.57735. The sign flip is there
    // because the direction points the way the light travels, away from its source.
    float ndl = -(s.normal[0] * s.direction[0] + s.normal[1] * s.direction[1] + s.normal[2] * s.direction[2]);
    if (ndl < 0) ndl = 0;
    uint32_t out = 0xff000000u;
    for (int c = 0; c < 3; ++c) {
        // Normal material, red: 0.5·0.8·0.57735 + 0.2·(0.1 + 0.25) + 0.05 = 0.3509, which is 89
        // after scaling; the whole colour is 0xff593873. Toon type 2, red: 0.5·0.8 + 0.25 + 0.1 =
        // 0.75, which is 191; the whole colour is 0xffbf86f2.
        float v = toon2 ? s.kd[c] * s.ld[c] + s.la[c] + s.ga[c] : s.kd[c] * s.ld[c] * ndl + s.ka[c] * (s.ga[c] + s.la[c]) + s.ke[c];
        v = v < 0 ? 0 : v > 1 ? 1 : v;
        // Channel 0 (red) shifts by 16, green by 8 and blue by 0, giving the 0xAARRGGBB layout
        // with alpha fixed at 0xff.
        out |= (uint32_t)std::lround(v * 255.0f) << (16 - 8 * c);
    }
    return out;
}

// A triangle in clip space (view and projection are the identity): apex at the top, base along
// y = -0.5. Skinned vertices take half of bone 0 (moves x by 0.2) and half of bone 1 (0.4).
const float kTriangle[3][3] = {{-0.2f, -0.5f, 0.5f}, {0.0f, 0.5f, 0.5f}, {0.2f, -0.5f, 0.5f}};
// Translations of the two bones along x. A vertex weighted half and half moves by 0.5·0.2 +
// 0.5·0.4 = 0.3.
const float kBoneShift[2] = {0.2f, 0.4f};

// Writes one four-float register or matrix row.
void Row(float* row, float a, float b, float c, float d) {
    row[0] = a, row[1] = b, row[2] = c, row[3] = d;
}

// 3x4 row set of a translation along x.
void Translation(float rows[3][4], float x) {
    // The shift sits in the fourth column, so multiplying a row by (x, y, z, 1) adds it to x only.
    Row(rows[0], 1, 0, 0, x);
    Row(rows[1], 0, 1, 0, 0);
    Row(rows[2], 0, 0, 1, 0);
}

// Copy of the presented frame, stored row-major with width pixels per row; at() does no bounds
// check.
struct Presented {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

// Flips first, so the pixels read back are the frame just drawn. If the kit returns no pixels, the
// vector stays empty and the caller's size checks fail before at() is used.
Presented Present() {
    Presented p;
    EXPECT_EQ(0, kit_flip_screen());
    const uint32_t* pixels = kit_get_presented_pixels(&p.width, &p.height);
    if (pixels) p.pixels.assign(pixels, pixels + (size_t)p.width * p.height);
    return p;
}

// Null pointers are skipped, so objects that were never created can be listed as well.
template <typename T>
void ReleaseAll(std::initializer_list<T*> objects) {
    for (T* o : objects) {
        if (o) o->Release();
    }
}

// Builds every Direct3D 11 object for a single draw: constant buffers, vertex buffer, white
// texture, sampler, rasterizer state, shaders and input layout. It then draws one triangle onto
// the kit's screen target. ASSERT failures return only from this helper, which is why the caller
// checks HasFatalFailure.
void DrawD3D11(const Scene& s, int vsSlot, int psTable, int psSlot, int skin) {
    ASSERT_EQ(1, MV1_D3D11_SetupShaderCode());
    const MV1D3D11ShaderCodeEntry& vsCode = MV1_D3D11_ShaderSlotCode[MV1_D3D11_ShaderSlot(MV1_D3D11_VS_VERTEX_LIGHT, vsSlot)];
    const MV1D3D11ShaderCodeEntry& psCode = MV1_D3D11_ShaderSlotCode[MV1_D3D11_ShaderSlot(psTable, psSlot)];
    ASSERT_NE(nullptr, vsCode.code);
    ASSERT_NE(nullptr, psCode.code);
    ID3D11Device* device = kit_d3d11.device;
    ID3D11DeviceContext* context = kit_d3d11.context;

    KitD3D11CommonConstants common = {};
    memcpy(common.materialDiffuse, s.kd, 16);
    memcpy(common.materialAmbient, s.ka, 16);
    memcpy(common.materialSpecular, s.ks, 16);
    memcpy(common.materialEmissive, s.ke, 16);
    Row(common.materialParams, 10, 0, 0, 0);
    Row(common.factorColor, 1, 1, 1, 1);
    Row(common.blendParams, 0, 0, -1, 0);
    memcpy(common.globalAmbient, s.ga, 16);
    Row(common.lightCount, 1, 0, 0, 0);
    KitD3D11BaseVertexConstants base = {};
    // View is a 3×4 identity and projection a 4×4 identity, so the kTriangle positions reach clip
    // space unchanged with w = 1 and z = 0.5.
    for (int r = 0; r < 3; ++r) Row(base.view[r], r == 0, r == 1, r == 2, 0);
    for (int r = 0; r < 4; ++r) Row(base.projection[r], r == 0, r == 1, r == 2, r == 3);
    Row(base.textureTransform[0], 1, 0, 0, 0);
    Row(base.textureTransform[1], 0, 1, 0, 0);
    Translation(base.world, 0);
    KitD3D11LightConstants lights = {};
    memcpy(lights.lights[0].direction, s.direction, 16);
    memcpy(lights.lights[0].diffuse, s.ld, 16);
    memcpy(lights.lights[0].specular, s.ls, 16);
    memcpy(lights.lights[0].ambient, s.la, 16);
    Row(lights.lights[0].attenuation, 1, 0, 0, 1000);
    Row(lights.lights[0].spot, 0, 1e30f, 1, 0);
    KitD3D11SkinningConstants bones = {};
    // The bone rows are written as 3×4 blocks starting at rows 0 and 3. These match the vertices'
    // bone indices 0 and 3, so each matrix spans three rows.
    Translation(reinterpret_cast<float(*)[4]>(bones.rows[0]), kBoneShift[0]);
    Translation(reinterpret_cast<float(*)[4]>(bones.rows[3]), kBoneShift[1]);

    ID3D11Buffer* cb[4] = {};
    const void* cbData[4] = {&common, &base, &lights, &bones};
    const UINT cbSize[4] = {sizeof common, sizeof base, sizeof lights, sizeof bones};
    for (int i = 0; i < 4; ++i) {
        // Default usage with initial data, so each buffer's contents are fixed at creation and
        // need no map or update.
        D3D11_BUFFER_DESC desc = {cbSize[i], D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        D3D11_SUBRESOURCE_DATA data = {cbData[i], 0, 0};
        ASSERT_EQ(S_OK, device->CreateBuffer(&desc, &data, &cb[i]));
    }

    // Vertices: position, normal, two colours, two coordinate sets (64 bytes), then bone slots
    // (3 x slot) and weights.
    const UINT stride = skin ? 84 : 64;
    // Zero-filled, so the second colour and any unused bytes read as zero.
    std::vector<uint8_t> vertices(3 * stride, 0);
    for (int v = 0; v < 3; ++v) {
        uint8_t* p = &vertices[(size_t)v * stride];
        memcpy(p, kTriangle[v], 12);
        memcpy(p + 12, s.normal, 12);
        memset(p + 24, 255, 8);
        // Two float4 coordinate sets at offsets 32 and 48, matching the TEXCOORD 0 and 1 elements.
        // With a 1×1 clamped texture, any coordinate samples the white texel.
        const float uv[8] = {0.5f, 0.5f, 1, 1, 0, 0, 1, 1};
        memcpy(p + 32, uv, 32);
        if (skin) {
            // Two bones at weight 0.5 each; the last two weights are 0, so their index bytes do
            // not matter.
            const uint8_t slots[4] = {0, 3, 0, 0};
            const float weights[4] = {0.5f, 0.5f, 0, 0};
            memcpy(p + 64, slots, 4);
            memcpy(p + 68, weights, 16);
        }
    }
    ID3D11Buffer* vb = nullptr;
    D3D11_BUFFER_DESC vbDesc = {(UINT)vertices.size(), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA vbData = {vertices.data(), 0, 0};
    ASSERT_EQ(S_OK, device->CreateBuffer(&vbDesc, &vbData, &vb));

    const uint32_t white = 0xffffffffu;
    D3D11_TEXTURE2D_DESC texDesc = {};
    texDesc.Width = texDesc.Height = texDesc.MipLevels = texDesc.ArraySize = 1;
    texDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    texDesc.SampleDesc.Count = 1;
    texDesc.Usage = D3D11_USAGE_DEFAULT;
    texDesc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA texData = {&white, 4, 0};
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&texDesc, &texData, &texture));
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture, nullptr, &view));
    D3D11_SAMPLER_DESC samplerDesc = {};
    // Point filtering and clamping keep the sampled value exactly 1.0 with no blending against a
    // border.
    samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    samplerDesc.MaxLOD = D3D11_FLOAT32_MAX;
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(S_OK, device->CreateSamplerState(&samplerDesc, &sampler));
    D3D11_RASTERIZER_DESC rasterDesc = {};
    rasterDesc.FillMode = D3D11_FILL_SOLID;
    // Culling is off, so the winding order of kTriangle does not decide whether it is drawn.
    rasterDesc.CullMode = D3D11_CULL_NONE;
    rasterDesc.DepthClipEnable = TRUE;
    ID3D11RasterizerState* raster = nullptr;
    ASSERT_EQ(S_OK, device->CreateRasterizerState(&rasterDesc, &raster));

    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(S_OK, device->CreateVertexShader(vsCode.code, (SIZE_T)vsCode.size, nullptr, &vs));
    ASSERT_EQ(S_OK, device->CreatePixelShader(psCode.code, (SIZE_T)psCode.size, nullptr, &ps));
    const std::vector<D3D11_INPUT_ELEMENT_DESC> elements = D3D11Elements(0, skin);
    // The layout is checked against this vertex program's inputs with bump off, matching the 64-
    // or 84-byte vertices built above.
    ASSERT_EQ(S_OK, device->CreateInputLayout(elements.data(), (UINT)elements.size(), vsCode.code, (SIZE_T)vsCode.size, &layout));

    // The kit's clear runs first and the screen target is bound afterwards, so the draw lands on
    // the screen target whatever bindings the clear leaves behind.
    ASSERT_EQ(0, kit_clear_draw_target(nullptr));
    context->OMSetRenderTargets(1, &kit_d3d11.screenTarget, nullptr);
    D3D11_VIEWPORT viewport = {0, 0, (float)kit_d3d11.width, (float)kit_d3d11.height, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->RSSetState(raster);
    // Null states select Direct3D 11's defaults: blending off and, with no depth view bound, no
    // depth test.
    context->OMSetBlendState(nullptr, nullptr, 0xffffffffu);
    context->OMSetDepthStencilState(nullptr, 0);
    context->IASetInputLayout(layout);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->VSSetConstantBuffers(0, 4, cb);
    // The pixel shader receives the common buffer at b0 and the light buffer at b2. Slot b1 is
    // bound as null.
    ID3D11Buffer* psBuffers[3] = {cb[0], nullptr, cb[2]};
    context->PSSetConstantBuffers(0, 3, psBuffers);
    // Diffuse, normal map, specular map and diffuse gradation: all white.
    ID3D11ShaderResourceView* views[4] = {view, view, view, view};
    ID3D11SamplerState* samplers[4] = {sampler, sampler, sampler, sampler};
    context->PSSetShaderResources(0, 4, views);
    context->PSSetSamplers(0, 4, samplers);
    context->Draw(3, 0);

    // The device context keeps its own references to bound objects, so releasing them here does
    // not cut the draw already issued short.
    ReleaseAll<IUnknown>({cb[0], cb[1], cb[2], cb[3], vb, texture, view, sampler, raster, vs, ps, layout});
}

// The Direct3D 9 counterpart of DrawD3D11. It fills the kit's constant registers, builds a
// declaration and a vertex array, and draws through DrawPrimitiveUP onto the kit's screen surface.
void DrawD3D9(const Scene& s, int vsSlot, int psTable, int psSlot, int skin) {
    ASSERT_EQ(1, MV1_D3D9_SetupShaderCode());
    const uint8_t* vsCode = MV1_D3D9_ShaderSlotCodeOf(MV1_D3D9_ShaderSlot(MV1_D3D9_VS_VERTEX_LIGHT, vsSlot));
    const uint8_t* psCode = MV1_D3D9_ShaderSlotCodeOf(MV1_D3D9_ShaderSlot(psTable, psSlot));
    ASSERT_NE(nullptr, vsCode);
    ASSERT_NE(nullptr, psCode);
    IDirect3DDevice9* device = kit_d3d9.device;

    float vc[256][4] = {};
    // Identity projection and view here too, so kTriangle positions pass straight into clip space.
    for (int r = 0; r < 4; ++r) Row(vc[KIT_D3D9_VS_PROJECTION + r], r == 0, r == 1, r == 2, r == 3);
    for (int r = 0; r < 3; ++r) Row(vc[KIT_D3D9_VS_VIEW + r], r == 0, r == 1, r == 2, 0);
    memcpy(vc[KIT_D3D9_VS_MATERIAL_DIFFUSE], s.kd, 16);
    memcpy(vc[KIT_D3D9_VS_MATERIAL_AMBIENT], s.ka, 16);
    memcpy(vc[KIT_D3D9_VS_MATERIAL_SPECULAR], s.ks, 16);
    memcpy(vc[KIT_D3D9_VS_MATERIAL_EMISSIVE], s.ke, 16);
    Row(vc[KIT_D3D9_VS_MATERIAL_PARAMS], 10, 0, 0, 0);
    memcpy(vc[KIT_D3D9_VS_GLOBAL_AMBIENT], s.ga, 16);
    float* light = vc[KIT_D3D9_VS_LIGHTS];
    memcpy(light + 4, s.direction, 16);
    memcpy(light + 8, s.ld, 16);
    memcpy(light + 12, s.ls, 16);
    memcpy(light + 16, s.la, 16);
    Row(light + 20, 1, 0, 0, 1000);
    Row(light + 24, 0, 1e30f, 1, 0);
    Row(vc[KIT_D3D9_VS_TEXTURE_TRANSFORM], 1, 0, 0, 0);
    Row(vc[KIT_D3D9_VS_TEXTURE_TRANSFORM + 1], 0, 1, 0, 0);
    // Unskinned programs still read a world matrix from the matrix registers, so a zero
    // translation is written there in place of the bones.
    if (skin) {
        Translation(reinterpret_cast<float(*)[4]>(vc[KIT_D3D9_VS_MATRICES]), kBoneShift[0]);
        Translation(reinterpret_cast<float(*)[4]>(vc[KIT_D3D9_VS_MATRICES + 3]), kBoneShift[1]);
    } else {
        Translation(reinterpret_cast<float(*)[4]>(vc[KIT_D3D9_VS_MATRICES]), 0);
    }
    // All 256 vertex registers are uploaded, so every register not set above is zero.
    ASSERT_EQ(D3D_OK, device->SetVertexShaderConstantF(0, &vc[0][0], 256));
    float pc[32][4] = {};
    Row(pc[KIT_D3D9_PS_FACTOR_COLOR], 1, 1, 1, 1);
    memcpy(pc[KIT_D3D9_PS_GLOBAL_AMBIENT], s.ga, 16);
    memcpy(pc[KIT_D3D9_PS_MATERIAL_AMBIENT], s.ka, 16);
    memcpy(pc[KIT_D3D9_PS_MATERIAL_EMISSIVE], s.ke, 16);
    memcpy(pc[KIT_D3D9_PS_MATERIAL_DIFFUSE], s.kd, 16);
    memcpy(pc[KIT_D3D9_PS_MATERIAL_SPECULAR], s.ks, 16);
    memcpy(pc[KIT_D3D9_PS_LIGHT_DIFFUSE], s.ld, 16);
    memcpy(pc[KIT_D3D9_PS_LIGHT_AMBIENT], s.la, 16);
    ASSERT_EQ(D3D_OK, device->SetPixelShaderConstantF(0, &pc[0][0], 18));
    ASSERT_EQ(D3D_OK, device->SetPixelShaderConstantF(KIT_D3D9_PS_MULTIPLY_ALPHA, pc[31], 1));

    // The element tables of the plain and the four-bone vertex, one coordinate set.
    const D3DVERTEXELEMENT9 plain[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},  {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},  {0, 28, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1},
        {0, 32, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 0}, D3DDECL_END()};
    // The skinned vertex places indices and weights directly after the position. This moves the
    // normal to 32, the colours to 44 and 48, and the coordinates to 52, for a 68-byte stride
    // against the plain vertex's 48.
    const D3DVERTEXELEMENT9 skinned[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},     {0, 12, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
        {0, 16, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BLENDWEIGHT, 0}, {0, 32, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
        {0, 44, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},     {0, 48, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1},
        {0, 52, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 0},    D3DDECL_END()};
    const UINT stride = skin ? 68 : 48;
    const int normalAt = skin ? 32 : 12, colourAt = skin ? 44 : 24, uvAt = skin ? 52 : 32;
    std::vector<uint8_t> vertices(3 * stride, 0);
    for (int v = 0; v < 3; ++v) {
        uint8_t* p = &vertices[(size_t)v * stride];
        memcpy(p, kTriangle[v], 12);
        memcpy(p + normalAt, s.normal, 12);
        memset(p + colourAt, 255, 8);
        const float uv[4] = {0.5f, 0.5f, 1, 1};
        memcpy(p + uvAt, uv, 16);
        if (skin) {
            const uint8_t slots[4] = {0, 3, 0, 0};
            const float weights[4] = {0.5f, 0.5f, 0, 0};
            memcpy(p + 12, slots, 4);
            memcpy(p + 16, weights, 16);
        }
    }

    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateVertexDeclaration(skin ? skinned : plain, &declaration));
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateVertexShader(reinterpret_cast<const DWORD*>(vsCode), &vs));
    ASSERT_EQ(D3D_OK, device->CreatePixelShader(reinterpret_cast<const DWORD*>(psCode), &ps));
    IDirect3DTexture9* texture = nullptr;
    // A managed 1×1 A8R8G8B8 texture; the single texel is written as opaque white through the
    // lock.
    ASSERT_EQ(D3D_OK, device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, nullptr, 0));
    *static_cast<uint32_t*>(locked.pBits) = 0xffffffffu;
    texture->UnlockRect(0);

    ASSERT_EQ(0, kit_clear_draw_target(nullptr));
    // The screen surface is bound after the kit's clear, as in the Direct3D 11 path.
    device->SetRenderTarget(0, kit_d3d9.screenSurface);
    D3DVIEWPORT9 viewport = {0, 0, (DWORD)kit_d3d9.width, (DWORD)kit_d3d9.height, 0, 1};
    device->SetViewport(&viewport);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // The same white texture is bound to stages 0 to 3 with point filtering, so every texture read
    // in the programs returns 1.
    for (DWORD stage = 0; stage < 4; ++stage) {
        device->SetTexture(stage, texture);
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
    device->SetVertexDeclaration(declaration);
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    kit_d3d9_begin_scene();
    // The vertices are read from user memory, so no vertex buffer is needed.
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices.data(), stride));
    // Bindings are cleared so the kit's later work, such as the present, does not run with this
    // test's shaders and textures. Clearing also lets the releases below free them.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    for (DWORD stage = 0; stage < 4; ++stage) device->SetTexture(stage, nullptr);
    ReleaseAll<IUnknown>({declaration, vs, ps, texture});
}

// Each case draws one triangle with a chosen per-vertex-lighting vertex slot and pixel slot. It
// then compares one presented pixel inside the triangle with ExpectedColour and checks that two
// pixels outside it stay empty.
TEST_P(ModelShaderSlots, LitTrianglesMatchTheLightingComputedHere) {
    const Scene scene;
    struct Case {
        const char* what;
        int vsSlot, psTable, psSlot;  // per-vertex tables, one directional light (LV 10, LP 4)
        int skin;
        bool toon2;
    };
    const bool d3d9 = kit_graphics_api == KIT_GRAPHICS_API_D3D9;
    const int normal9 = MV1_D3D9_PS_VERTEX_LIGHT_NORMAL, toon9 = MV1_D3D9_PS_VERTEX_LIGHT_TOON;
    const int normal11 = MV1_D3D11_PS_VERTEX_LIGHT_NORMAL, toon11 = MV1_D3D11_PS_VERTEX_LIGHT_TOON2;
    const Case d3d9Cases[] = {{"vs_3_0 / ps_3_0", 1940, normal9, 808, 0, false},
                              {"vs_3_0 / ps_3_0, four bones", 1940 + 320, normal9, 808, 1, false},
                              {"vs_3_0 / ps_3_0, toon type 2", 1940, toon9, 3848 + 960, 0, true},
                              {"vs_2_0 / ps_2_0", 20, normal9, 8, 0, false},
                              {"vs_2_0 / ps_2_0, four bones", 20 + 320, normal9, 8, 1, false},
                              {"vs_2_0 / ps_2_0, toon type 2", 20, toon9, 8 + 960, 0, true}};
    // For Direct3D 11, vertex slot 10 decodes to bump 0, skin 0. Slot 10 + 160 = 170 decodes to
    // bump 0, skin 1, which matches the skin value the case passes to the draw.
    const Case d3d11Cases[] = {{"vs_4_0 / ps_4_0", 10, normal11, 8, 0, false},
                               {"vs_4_0 / ps_4_0, four bones", 10 + 160, normal11, 8, 1, false},
                               {"vs_4_0 / ps_4_0, toon type 2", 10, toon11, 8, 0, true}};
    const Case* first = d3d9 ? d3d9Cases : d3d11Cases;
    const Case* end = d3d9 ? d3d9Cases + 6 : d3d11Cases + 3;
    for (const Case* it = first; it != end; ++it) {
        const Case& c = *it;
        SCOPED_TRACE(c.what);
        const uint32_t lit = ExpectedColour(scene, c.toon2);
        if (d3d9) DrawD3D9(scene, c.vsSlot, c.psTable, c.psSlot, c.skin);
        else DrawD3D11(scene, c.vsSlot, c.psTable, c.psSlot, c.skin);
        // A failed ASSERT inside DrawD3D9 or DrawD3D11 returns only from that helper; this stops
        // the test before a frame with nothing drawn is checked.
        if (HasFatalFailure()) return;
        const Presented frame = Present();
        ASSERT_EQ(640, frame.width);
        ASSERT_EQ(180, frame.height);
        // Row 130 crosses the triangle near its base: x from -0.19 to 0.19 in clip space, moved
        // by 0.3 (half of each bone) when skinned.
        const int inside = c.skin ? 420 : 320, outside = c.skin ? 300 : 420;
        // Row 130 is clip y = 1 - 2·130.5/180 = -0.45, where the triangle spans ±0.19. That is
        // pixels 259–381 unskinned, and 355–477 after the 0.3 shift. Pixel 320 and pixel 420 fall
        // inside their ranges; 420 and 300 fall outside.
        const uint32_t got = frame.at(inside, 130);
        for (int ch = 0; ch < 3; ++ch) {
            const int want = (int)(lit >> (16 - 8 * ch) & 0xff), have = (int)(got >> (16 - 8 * ch) & 0xff);
            // Allows 2 levels per channel for rounding differences between the GPU path and the
            // lround here.
            EXPECT_NEAR(want, have, 2) << "channel " << ch << ": expected " << std::hex << lit << ", got " << got;
        }
        EXPECT_EQ(0xff000000u, got & 0xff000000u);
        EXPECT_EQ(0u, frame.at(outside, 130)) << "the background shows through";
        // Row 10 is clip y ≈ 0.88, above the apex at 0.5.
        EXPECT_EQ(0u, frame.at(320, 10)) << "above the apex";
    }
}

// Runs every ModelShaderSlots test once per back-end, with the parameter names taken from
// kit_backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, ModelShaderSlots, ::testing::Values(KIT_GRAPHICS_CHOICE_D3D11_ONLY, KIT_GRAPHICS_CHOICE_D3D9_ONLY),
                         kit_backend_name);
// The input-layout test is instantiated for Direct3D 11 only, matching its ASSERT on the active
// back-end.
INSTANTIATE_TEST_SUITE_P(Backends, ModelShaderSlotsD3D11, ::testing::Values(KIT_GRAPHICS_CHOICE_D3D11_ONLY), kit_backend_name);

}  // namespace
