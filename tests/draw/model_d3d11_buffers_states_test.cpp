// The Direct3D 11 back-end's vertex bytes and per-mesh states on the real device under Wine: the
// vertex buffers read back from the device (colour byte order, texture-coordinate sets a mesh lacks,
// the bone data behind a normal map's tangent frame, bone slots as constant-row indices), building
// and releasing a base's buffers again, and the blend modes, sphere maps and the eleven texture
// slots as the kit's cached states hold them after a mesh's set-up.
#include <gtest/gtest.h>

#include <d3d11.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/ModelInstance.h"
#include "model/draw/d3d11/ModelD3D11.h"
#include "platform/core/kit_graph.h"
#include "platform/core/kit_graphics_state.h"
#include "platform/core/kit_handle.h"
#include "platform/d3d11/kit_d3d11_device.h"
#include "platform/d3d11/kit_d3d11_model.h"
#include "tests/draw/draw_fixture.h"
#include "tools/mv1writer/Mv1WriterBuild.h"

namespace {

// The bytes of a device buffer, copied through a staging buffer.
std::vector<uint8_t> ReadBack(ID3D11Buffer* buffer) {
    // An empty result means a null buffer, a failed staging creation, or a failed map.
    std::vector<uint8_t> bytes;
    if (!buffer) return bytes;
    D3D11_BUFFER_DESC desc;
    buffer->GetDesc(&desc);
    // The staging copy has the same size, staging usage, no bind flags, and CPU read access, as a
    // device copy target the CPU can map.
    D3D11_BUFFER_DESC staging = {desc.ByteWidth, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    ID3D11Buffer* copy = nullptr;
    if (FAILED(kit_d3d11.device->CreateBuffer(&staging, nullptr, &copy))) return bytes;
    // `Map` on the immediate context waits for this copy, so the bytes read are the buffer's
    // contents.
    kit_d3d11.context->CopyResource(copy, buffer);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (SUCCEEDED(kit_d3d11.context->Map(copy, 0, D3D11_MAP_READ, 0, &mapped))) {
        const uint8_t* p = static_cast<const uint8_t*>(mapped.pData);
        bytes.assign(p, p + desc.ByteWidth);
        kit_d3d11.context->Unmap(copy, 0);
    }
    // The staging copy is released even when `Map` failed.
    copy->Release();
    return bytes;
}

float FloatAt(const std::vector<uint8_t>& bytes, size_t at) {
    float f;
    // `memcpy` reads a float at any byte offset without alignment or aliasing trouble.
    std::memcpy(&f, bytes.data() + at, 4);
    return f;
}

// `vertexMap` leads from a list vertex to its mesh vertex, the same mapping `reference_vertex`
// uses.
const MV1MeshVertex* MeshVertexOf(const MV1TriListBase* list, int i) {
    const MV1MeshBase* mesh = list->mesh;
    return reinterpret_cast<const MV1MeshVertex*>(reinterpret_cast<const unsigned char*>(mesh->vertices) +
                                                  (size_t)list->vertexMap[i] * mesh->vertexSize);
}

Mv1WriterFrame Root() {
    Mv1WriterFrame f;
    f.name = "root";
    return f;
}

// Four meshes on one frame: a box with vertex colours and no texture coordinates, a box with one
// set, a box with two sets, and a capsule under a normal-mapped material skinned to 54 bones (a
// four-bone list of 54 slots; the top row on the last bone).
Mv1WriterModel VertexFixture() {
    Mv1WriterModel m;
    m.frames.push_back(Root());
    // 54 bones, so that the largest slot index, 53, shows how slots are stored.
    AddBoneFrames(&m, 54);
    // Material 0 is "plain" and material 1 is "bumped", with texture 0 as its normal map.
    AddPlainAndBumpedMaterials(&m);

    const float centre[3] = {0, 0, 0}, size[3] = {10, 10, 10};
    // The three boxes come out as meshes 0, 1 and 2 with 0, 1 and 2 texture-coordinate sets, so a
    // mesh's index equals its set count.
    for (int sets = 0; sets <= 2; ++sets) {
        Mv1BuildMesh box = Mv1MakeBoxMesh(centre, size);
        Mv1AppendMesh(&m, 0, 0, box);
        Mv1WriterMesh& mesh = m.meshes.back();
        mesh.uvSetCount = sets;
        for (size_t k = 0; k < mesh.vertices.size(); ++k) {
            Mv1WriterMeshVertex& v = mesh.vertices[k];
            // In memory: blue 10, green 20, red 30, alpha 40; and 50, 60, 70, 80.
            v.diffuse = 0x281E140Au;
            // The specular colour gives the second group of four colour bytes the buffer test
            // checks.
            v.specular = 0x50463C32u;
            // The second set is written even on boxes with fewer sets; its u grows by 0.01 per
            // vertex.
            v.uv[1][0] = 0.25f + 0.01f * (float)k, v.uv[1][1] = 0.75f;
        }
    }
    Mv1BuildMesh capsule = Mv1MakeCapsuleMesh(2, 8, 8, 3);
    // Rows run from the top pole down: the first vertices (the top) go to bone 53, the others to the
    // bone of their index, so that every bone is used and the list holds all 54 slots.
    for (size_t k = 0; k < capsule.vertices.size(); ++k) {
        Mv1BuildVertex& v = capsule.vertices[k];
        // The first nine vertices go to bone 53; the others to k mod 53, that is 0–52. For
        // example, k = 60 gives bone 7.
        const int bone = k < 9 ? 53 : (int)(k % 53);
        // The partner bone wraps round, so bone 53 is blended with bone 0.
        v.weights = {Mv1BuildWeight{bone, 0.75f}, Mv1BuildWeight{(bone + 1) % 54, 0.25f}};
    }
    // The capsule uses material 1, so its vertices carry a tangent frame ahead of the bone data.
    Mv1AppendMesh(&m, 0, 1, capsule);
    return m;
}

TEST_F(ModelDrawTest, VertexBuffersHoldTheLayoutOfEachList) {
    const HandleValue h = Load(VertexFixture(), "vertices.mv1");
    ASSERT_GE(h, 0);
    const Model* model = MV1GetModelRecord(h);
    ASSERT_NE(nullptr, model);
    const ModelBase* base = model->base;
    // Loading is expected to have built the device buffers already.
    ASSERT_EQ(1, base->buffersReady);
    int checkedSets[3] = {0, 0, 0}, skinnedVertices = 0, slot53 = 0;
    for (int li = 0; li < base->triListCount; ++li) {
        const MV1TriListBase* list = &base->triLists[li];
        const MV1MeshBase* mesh = list->mesh;
        // The mesh index is the pointer's distance from the start of the base's mesh array.
        const int meshIndex = (int)(mesh - base->meshes);
        SCOPED_TRACE("mesh " + std::to_string(meshIndex) + " list " + std::to_string(li));
        // Several lists can share one vertex buffer; each finds its vertices at `startVertex`.
        const auto* shared = static_cast<const MV1_D3D11_SharedBuffer*>(list->backEnd.sharedBuffer);
        ASSERT_NE(nullptr, shared);
        const std::vector<uint8_t> bytes = ReadBack(shared->vertexBuffer);
        const bool skinned = list->vertexType == MV1_VERTEX_TYPE_SKIN_4;
        const size_t stride = skinned ? 108 : 64;  // the capsule's normal map puts its bone data behind 88 bytes
        // The buffer holds every vertex of the shared buffer, not just this list's.
        ASSERT_EQ(stride * (size_t)shared->head.vertexCount, bytes.size());
        for (int i = 0; i < list->vertexCount; ++i) {
            // The byte offset of this list's vertex i in the shared buffer.
            const size_t at = stride * (size_t)(list->backEnd.startVertex + i);
            const MV1MeshVertex* mv = MeshVertexOf(list, i);
            if (!skinned) {
                ASSERT_LE(meshIndex, 2);
                // Colours as red, green, blue, alpha.
                const uint8_t colours[8] = {30, 20, 10, 40, 70, 60, 50, 80};
                // The in-memory order blue, green, red, alpha becomes red, green, blue, alpha in
                // the buffer: diffuse at 24, specular at 28.
                ASSERT_EQ(0, std::memcmp(colours, &bytes[at + 24], 8)) << "vertex " << i;
                // Both texture-coordinate sets, (0, 0, 1, 1) for a set the mesh lacks.
                const float* uv = MV1MeshVertexUV(mv);
                // Each set becomes four floats (u, v, 1, 1) at byte 32; a missing set becomes (0,
                // 0, 1, 1).
                const float want[8] = {meshIndex >= 1 ? uv[0] : 0.0f, meshIndex >= 1 ? uv[1] : 0.0f, 1, 1,
                                       meshIndex >= 2 ? uv[2] : 0.0f, meshIndex >= 2 ? uv[3] : 0.0f, 1, 1};
                for (int k = 0; k < 8; ++k) ASSERT_EQ(want[k], FloatAt(bytes, at + 32 + 4 * (size_t)k)) << "vertex " << i << " float " << k;
                // On the two-set box, the second set's v (0.75) sits at byte 52.
                if (meshIndex == 2) { EXPECT_EQ(0.75f, FloatAt(bytes, at + 52)); }
                ++checkedSets[meshIndex];
                continue;
            }
            ASSERT_EQ(3, meshIndex);
            // The list vertex (four weights, position, ..., slots at 44) gives the bone data.
            const unsigned char* lv = MV1TriListVertices(list) + (size_t)i * list->vertexSize;
            float weights[4];
            std::memcpy(weights, lv, 16);
            const KitVector& tangent = mesh->frame->normals[mv->normalIndex].tangent;
            ASSERT_EQ(tangent.x, FloatAt(bytes, at + 64));
            ASSERT_EQ(tangent.z, FloatAt(bytes, at + 72));
            for (int k = 0; k < 4; ++k) {
                // Each slot byte becomes slot × 3 (one constant row per matrix row of a 3 × 4
                // bone), followed by the four weights from byte 92.
                ASSERT_EQ(3 * lv[44 + k], bytes[at + 88 + (size_t)k]) << "vertex " << i << " slot " << k;
                ASSERT_EQ(weights[k], FloatAt(bytes, at + 92 + 4 * (size_t)k)) << "vertex " << i << " weight " << k;
            }
            // Slot 53 is stored as 53 × 3 = 159; counting it proves the last slot is reached.
            for (int k = 0; k < 4; ++k) slot53 += bytes[at + 88 + (size_t)k] == 159;
            ++skinnedVertices;
        }
    }
    for (int sets = 0; sets <= 2; ++sets) EXPECT_GT(checkedSets[sets], 0) << sets << " sets";
    EXPECT_GT(skinnedVertices, 0);
    EXPECT_GT(slot53, 0) << "bone slot 53 is stored as 159";
}

// Vertex colours reach the picture as the material colour does: a box coloured by its vertices
// looks as one coloured by its material (red and blue differ a lot, so a swap shows).
TEST_F(ModelDrawTest, VertexColoursDrawAsTheMaterialColour) {
    // The material colour 0.8, 0.4, 0.2 is what 0xCC, 0x66, 0x33 give over 255, the channels the
    // vertex colour below carries.
    const float diffuse[4] = {0.8f, 0.4f, 0.2f, 1};
    const HandleValue byMaterial = Load(BoxModel(80, diffuse), "material.mv1");
    const float white[4] = {1, 1, 1, 1};
    Mv1WriterModel coloured = BoxModel(80, white);
    // A white material lets the vertex colour alone decide the box's colour.
    coloured.meshes[0].useVertexDiffuse = 1;
    for (Mv1WriterMeshVertex& v : coloured.meshes[0].vertices) v.diffuse = 0xFFCC6633u;
    const HandleValue byVertices = Load(coloured, "coloured.mv1");
    ASSERT_GE(byMaterial, 0);
    ASSERT_GE(byVertices, 0);
    PlaceModel(byMaterial, 320, 90, 0, 0.4f, 0.6f, 0.0f);
    PlaceModel(byVertices, 320, 90, 0, 0.4f, 0.6f, 0.0f);
    // The two boxes are drawn in separate frames from identical placements, so any pixel
    // difference comes from the colour source alone.
    const DrawFrame want = Draw({byMaterial});
    const DrawFrame got = Draw({byVertices});
    EXPECT_GT(CoveredPixels(want), 2000);
    // At most one level of difference per channel is allowed anywhere, and 2000 covered pixels
    // prove the box was actually on screen.
    EXPECT_EQ(0, DifferingPixels(want, got, 1));
}

TEST_F(ModelDrawTest, BuildingTwiceKeepsTheBuffersAndReleasingTwiceIsHarmless) {
    const float diffuse[4] = {0.8f, 0.5f, 0.25f, 1};
    const HandleValue h = Load(BoxModel(50, diffuse), "twice.mv1");
    ASSERT_GE(h, 0);
    ModelBase* base = MV1GetModelRecord(h)->base;
    const HandleValue baseHandle = base->header.handle;
    ASSERT_EQ(1, base->buffersReady);
    void* shared = base->triLists[0].backEnd.sharedBuffer;
    ASSERT_NE(nullptr, shared);
    // The buffer pointer is taken before the second build, so it can be compared after it.
    const ID3D11Buffer* vertexBuffer = static_cast<MV1_D3D11_SharedBuffer*>(shared)->vertexBuffer;
    // Building again while buffers exist must leave the shared buffer, its vertex buffer and the
    // count of one untouched.
    EXPECT_EQ(0, MV1_D3D11_CreateBaseBuffers(baseHandle, 0));
    EXPECT_EQ(shared, base->triLists[0].backEnd.sharedBuffer) << "the second build changes nothing";
    EXPECT_EQ(vertexBuffer, static_cast<MV1_D3D11_SharedBuffer*>(shared)->vertexBuffer);
    EXPECT_EQ(1, base->sharedBufferCount);

    // Releasing clears the ready flag and the lists' pointers; a second release must still return
    // 0.
    EXPECT_EQ(0, MV1_D3D11_DestroyBaseBuffers(baseHandle));
    EXPECT_EQ(0, base->buffersReady);
    EXPECT_EQ(nullptr, base->triLists[0].backEnd.sharedBuffer);
    EXPECT_EQ(0, MV1_D3D11_DestroyBaseBuffers(baseHandle)) << "a base without buffers";
    // Built again, it draws as before.
    ASSERT_EQ(0, MV1_D3D11_CreateBaseBuffers(baseHandle, 0));
    PlaceModel(h, 320, 90, 0, 0.4f, 0.6f, 0.0f);
    const DrawFrame frame = Draw({h});
    // The rebuilt buffers must draw within one level of the reference on more than 1000 sampled
    // pixels.
    EXPECT_GT(ExpectMatchesReference(frame, {h}, 4, 1), 1000);
}

// ---- states ----------------------------------------------------------------------------------------

TEST_F(ModelDrawTest, BlendModesAsTheKitReceivesThem) {
    const float diffuse[4] = {0.8f, 0.5f, 0.25f, 1};
    const HandleValue h = Load(BoxModel(50, diffuse), "blend.mv1");
    ASSERT_GE(h, 0);
    PlaceModel(h, 320, 90, 0);
    // One draw runs before the states are probed.
    Draw({h});
    Model* model = MV1GetModelRecord(h);
    MV1Mesh* mesh = &model->meshes[0];
    // `kKept` marks cases where the mesh leaves the kit's earlier blend mode in place.
    const int kKept = -1;
    struct Case {
        int mode, premultiplied, shadowDrawing;
        int want;  // kKept: the kit's mode before the mesh stays
    } cases[] = {
        {0, 0, 0, 0},       {1, 0, 0, 1},       {1, 1, 0, 17},      {2, 0, 0, 2},      {2, 1, 0, 18},
        {3, 0, 0, kKept},   {4, 0, 0, 4},       {4, 1, 0, 4},       {5, 0, 0, kKept},  {6, 1, 0, kKept},
        {7, 0, 0, kKept},   {8, 0, 0, kKept},   {9, 0, 0, kKept},   {10, 1, 0, 10},    {11, 0, 0, 11},
        {12, 0, 0, kKept},  {13, 0, 0, kKept},  {14, 0, 0, 14},     {15, 0, 0, kKept}, {21, 0, 0, kKept},
        {2, 1, 1, 0},       {3, 0, 1, 0},
    };
    // Each case goes through both the material and the outline set-up.
    for (const Case& c : cases) {
        for (int outline = 0; outline < 2; ++outline) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.premultiplied ? " premultiplied" : "") +
                         (c.shadowDrawing ? " into a shadow map" : "") + (outline ? ", outline" : ""));
            // Two different earlier modes, 4 and 14, tell a kept mode apart from one the mesh
            // sets.
            for (int before : {4, 14}) {
                ASSERT_EQ(0, kit_d3d11_state_set_blend_mode(before));
                model->materials[0].blendMode = c.mode;
                model->premultipliedAlpha = c.premultiplied;
                // While drawing into a shadow map, every case expects mode 0 and, for materials,
                // cull mode 0.
                kit_shadow_map_drawing = c.shadowDrawing;
                if (outline) MV1_D3D11_ApplyOutline(mesh, 1.0f);
                else EXPECT_TRUE(MV1_D3D11_ApplyMaterial(mesh));
                // The shadow flag is cleared at once, so it does not reach later cases or tests.
                kit_shadow_map_drawing = 0;
                // For example, {1, 1, 0, 17} means mode 1 with premultiplied alpha must reach the
                // kit as 17.
                EXPECT_EQ(c.want == kKept ? before : c.want, kit_d3d11_model_state.blendMode) << "kit mode before " << before;
                if (outline) EXPECT_EQ(2, kit_d3d11_model_state.cullMode) << "outlines cull front faces";
                else EXPECT_EQ(c.shadowDrawing ? 0 : 1, kit_d3d11_model_state.cullMode);
            }
        }
    }
    // The mesh's own override goes before the material's mode.
    model->materials[0].blendMode = 0;
    // The override 2 must win over the material's mode 0.
    mesh->blendModeOverride = 2;
    EXPECT_TRUE(MV1_D3D11_ApplyMaterial(mesh));
    EXPECT_EQ(2, kit_d3d11_model_state.blendMode);
    // The override and premultiplied flag are restored so the model draws normally afterwards.
    mesh->blendModeOverride = -1;
    model->premultipliedAlpha = 0;
}

// Materials of every kind on one model: textures 0..5 get graphs of their own, and each mesh's
// eleven resource slots hold what its material names.
Mv1WriterModel SlotFixture() {
    Mv1WriterModel m;
    m.frames.push_back(Root());
    // Texture t gets address U 1 + t mod 3, address V 3 and filter t mod 3, which the sampler
    // checks below recompute.
    for (int t = 0; t < 7; ++t) {
        Mv1WriterTexture texture;
        texture.name = "t" + std::to_string(t);
        texture.addressU = 1 + t % 3, texture.addressV = 3;
        texture.filter = t % 3;
        // Only texture 5 names an image file that exists; the test writes it into the folder
        // before loading.
        if (t == 5) texture.colourFile = "sphere.bmp";
        if (t == 6) texture.colourFile = "no_such_sphere.png";  // fails: built-in colour
        m.textures.push_back(texture);
    }
    // `type` 0 leaves a plain material; any other value makes it a toon of that type.
    auto material = [&](const char* name, int type) {
        Mv1WriterMaterial mat;
        mat.name = name;
        if (type) {
            mat.hasToon = true;
            mat.type = type;
        }
        return mat;
    };
    Mv1WriterMaterial plain = material("plain", 0);
    Mv1WriterMaterial layered = material("layered", 0);
    layered.diffuseLayers = {{0, 0}, {1, 1}};
    layered.specularLayers = {{2, 0}};
    layered.normalLayers = {{3, 0}};
    Mv1WriterMaterial toon1 = material("toon1", 1);
    toon1.diffuseLayers = {{0, 0}};
    toon1.diffuseGradTexture = 4;
    toon1.specularGradTexture = -1;
    toon1.hasSphereMap = true;
    toon1.sphereMapTexture = 5;
    Mv1WriterMaterial toon2 = material("toon2", 2);
    toon2.diffuseGradTexture = -1;
    toon2.specularGradTexture = -2;
    // The three "lost sphere" materials differ only in sphere-map blend 2, 1 and 0, all naming the
    // missing texture 6.
    Mv1WriterMaterial lostSphereMultiply = material("lost sphere, multiply", 2);
    lostSphereMultiply.hasSphereMap = true;
    lostSphereMultiply.sphereMapTexture = 6;
    lostSphereMultiply.sphereMapBlend = 2;
    Mv1WriterMaterial lostSphereAdd = lostSphereMultiply;
    lostSphereAdd.name = "lost sphere, add";
    lostSphereAdd.sphereMapBlend = 1;
    Mv1WriterMaterial lostSphereNone = lostSphereMultiply;
    lostSphereNone.name = "lost sphere, blend 0";
    lostSphereNone.sphereMapBlend = 0;
    // Mesh i uses material i, in this order, matching the test's case table.
    m.materials = {plain, layered, toon1, toon2, lostSphereMultiply, lostSphereAdd, lostSphereNone};
    const float centre[3] = {0, 0, 0}, size[3] = {10, 10, 10};
    for (int i = 0; i < (int)m.materials.size(); ++i) Mv1AppendMesh(&m, 0, i, Mv1MakeBoxMesh(centre, size));
    return m;
}

// A 2 x 2 grey 24-bit bitmap file.
bool WriteBitmap(const std::string& path) {
    uint8_t file[70] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
    // The image is two rows of 6 bytes, each padded to 8.
    file[34] = 16;  // image bytes: two rows of 6 bytes padded to 8
    // Every pixel byte, padding included, is 0x80.
    for (int i = 54; i < 70; ++i) file[i] = 0x80;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(file, 1, sizeof file, f) == sizeof file;
    // A failed `fclose`, which can mean an unflushed write, also counts as failure.
    return std::fclose(f) == 0 && written;
}

TEST_F(ModelDrawTest, EachTextureSlotHoldsWhatTheMaterialNames) {
    // The sphere image must exist before loading, or texture 5 would also fall back to its
    // built-in colour.
    ASSERT_TRUE(WriteBitmap(folder_ + "\\sphere.bmp"));
    const HandleValue h = Load(SlotFixture(), "slots.mv1");
    ASSERT_GE(h, 0);
    Model* model = MV1GetModelRecord(h);
    ASSERT_EQ(7, model->base->textureCount);
    ID3D11ShaderResourceView* texture[6];
    for (int t = 0; t < 6; ++t) {
        // Each gradation starts with a different dark pixel, so every texture gets a distinct
        // graph and view.
        ASSERT_GT(AttachGradation(h, t, {0xff000000u | (uint32_t)(t * 40), 0xffffffffu}), 0);
        texture[t] = MV1_D3D11_ViewOfGraph(model->textures[t].userGraphHandle);
        ASSERT_NE(nullptr, texture[t]);
    }
    // Texture 5 found its image; texture 6 did not and uses a built-in colour.
    ASSERT_EQ(0, model->base->textures[5].builtinColorUsed) << "the sphere map's image is there";
    ASSERT_EQ(1, model->base->textures[6].builtinColorUsed) << "the sphere map's image is missing";
    ID3D11ShaderResourceView* const white = MV1_D3D11_ViewOfWhiteTexture();
    ID3D11ShaderResourceView* const black = MV1_D3D11_ViewOfGraph(MV1BlackTextureGraph);
    // -1 and -2 select the two built-in ramps that the toon materials' negative gradation indices
    // name.
    ID3D11ShaderResourceView* const fourStep = MV1_D3D11_ViewOfGraph(MV1GetBuiltInRampTexture(-1));
    ID3D11ShaderResourceView* const smooth = MV1_D3D11_ViewOfGraph(MV1GetBuiltInRampTexture(-2));
    ID3D11ShaderResourceView* const volume = kit_d3d11_brightness_volume;
    ASSERT_TRUE(white && black && fourStep && smooth && volume);
    ASSERT_TRUE(white != black && fourStep != smooth);
    ID3D11ShaderResourceView* const none = nullptr;
    struct Case {
        const char* material;
        ID3D11ShaderResourceView* slots[8];  // slots 0..7 (8..10: no shadow maps here)
    } cases[] = {
        {"plain", {white, none, white, none, none, none, none, none}},
        {"layered", {texture[0], texture[3], texture[2], none, none, none, none, texture[1]}},
        {"toon1", {texture[0], none, white, texture[4], fourStep, texture[5], volume, none}},
        {"toon2", {white, none, white, white, smooth, none, volume, none}},
        {"lost sphere, multiply", {white, none, white, white, fourStep, white, volume, none}},
        {"lost sphere, add", {white, none, white, white, fourStep, black, volume, none}},
        {"lost sphere, blend 0", {white, none, white, white, fourStep, black, volume, none}},
    };
    ASSERT_EQ((size_t)model->base->meshCount, std::size(cases));
    for (int i = 0; i < model->base->meshCount; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.material);
        // Every slot is first filled with `texture[5]`, so a slot that `BindTextures` leaves
        // untouched shows up as a mismatch.
        ID3D11ShaderResourceView* const stale[KIT_D3D11_PS_RESOURCE_SLOTS] = {texture[5], texture[5], texture[5], texture[5],
                                                                            texture[5], texture[5], texture[5], texture[5],
                                                                            texture[5], texture[5], texture[5]};
        kit_d3d11_state_set_ps_resources(0, KIT_D3D11_PS_RESOURCE_SLOTS, stale);
        // `BindTextures` is called directly, without drawing, and the kit's cached state is
        // inspected.
        MV1_D3D11_BindTextures(&model->meshes[i]);
        // Slots 8–10 must end up empty, since no shadow maps are in use.
        for (int s = 0; s < KIT_D3D11_PS_RESOURCE_SLOTS; ++s) {
            EXPECT_EQ(s < 8 ? c.slots[s] : none, kit_d3d11_model_state.psResources[s]) << "slot " << s;
        }
    }
    // Samplers of the layered material: each slot from its texture, W clamped; filter mode 0 point,
    // modes 1 and 2 linear.
    MV1_D3D11_BindTextures(&model->meshes[1]);
    // Each pair is a resource slot of the layered material and the texture it holds.
    const int samplerTexture[3][2] = {{0, 0}, {1, 3}, {2, 2}};  // slot 0: texture 0, slot 1: texture 3, slot 2: texture 2
    for (const auto& st : samplerTexture) {
        const KitD3D11SamplerSetting& s = kit_d3d11_model_state.samplers[st[0]];
        const int t = st[1];
        SCOPED_TRACE("slot " + std::to_string(st[0]));
        EXPECT_EQ(1 + t % 3, s.addressU);
        EXPECT_EQ(3, s.addressV);
        EXPECT_EQ(D3D11_TEXTURE_ADDRESS_CLAMP, s.addressW);
        // Filter 0 gives point sampling; filters 1 and 2 give linear.
        EXPECT_EQ(t % 3 == 0 ? D3D11_FILTER_MIN_MAG_MIP_POINT : D3D11_FILTER_MIN_MAG_MIP_LINEAR, s.filter);
    }
    // Slot 7 holds texture 1, whose filter 1 means linear.
    EXPECT_EQ(D3D11_FILTER_MIN_MAG_MIP_LINEAR, kit_d3d11_model_state.samplers[7].filter) << "texture 1, filter mode 1";
    MV1_D3D11_BindTextures(&model->meshes[2]);
    // In the toon1 mesh, slot 5 holds texture 5 (filter 5 mod 3 = 2), and slot 6, the brightness
    // volume, is sampled linearly too.
    EXPECT_EQ(D3D11_FILTER_MIN_MAG_MIP_LINEAR, kit_d3d11_model_state.samplers[5].filter) << "texture 5, filter mode 2";
    EXPECT_EQ(D3D11_FILTER_MIN_MAG_MIP_LINEAR, kit_d3d11_model_state.samplers[6].filter) << "the brightness volume";
}

}  // namespace
