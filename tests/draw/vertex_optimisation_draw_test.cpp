// Vertex optimisation asked for by the load, drawn on Direct3D 11 under Wine: a box written with
// every triangle's corners of its own draws exactly as the same box read without optimisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "model/ModelInstance.h"
#include "platform/core/kit_handle.h"
#include "tests/draw/draw_fixture.h"
#include "tools/mv1writer/Mv1WriterBuild.h"

namespace {

// The box of BoxModel with each triangle's three corners written as vertices of their own.
Mv1WriterModel UnsharedBox() {
    const float centre[3] = {0, 0, 0}, size[3] = {80, 80, 80};
    const Mv1BuildMesh shared = Mv1MakeBoxMesh(centre, size);
    Mv1BuildMesh loose;
    for (int corner : shared.triangles) {
        loose.triangles.push_back((int)loose.vertices.size());
        loose.vertices.push_back(shared.vertices[(size_t)corner]);
    }
    Mv1WriterModel m;
    Mv1WriterFrame root;
    root.name = "box";
    m.frames.push_back(root);
    Mv1WriterMaterial material;
    const float diffuse[4] = {0.8f, 0.5f, 0.25f, 1}, ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    std::copy(diffuse, diffuse + 4, material.diffuse);
    std::copy(ambient, ambient + 4, material.ambient);
    m.materials.push_back(material);
    Mv1AppendMesh(&m, 0, 0, loose);
    // Vertices of one face name one normal record, so that their copies are alike byte for byte.
    const std::vector<Mv1WriterNormal>& normals = m.frames[0].normals;
    for (Mv1WriterMeshVertex& v : m.meshes[0].vertices) {
        int first = 0;
        while (std::memcmp(normals[(size_t)first].normal, normals[(size_t)v.normal].normal, 12) != 0) ++first;
        v.normal = first;
    }
    return m;
}

int ListVertices(HandleValue h) {
    const ModelBase* base = MV1GetModelRecord(h)->base;
    int n = 0;
    for (int i = 0; i < base->triListCount; ++i) n += base->triLists[i].vertexCount;
    return n;
}

TEST_F(ModelDrawTest, OptimisedVerticesDrawAsTheUnoptimisedOnes) {
    const MV1LoadParams saved = MV1GlobalLoadSettings;
    const HandleValue plain = Load(UnsharedBox(), "loose.mv1");
    MV1GlobalLoadSettings.optimizeVertices = 1;
    const HandleValue optimised = Load(UnsharedBox(), "optimised.mv1");
    MV1GlobalLoadSettings = saved;
    ASSERT_GE(plain, 0);
    ASSERT_GE(optimised, 0);
    EXPECT_EQ(36, ListVertices(plain));
    EXPECT_EQ(24, ListVertices(optimised)) << "four corners per face are left";
    for (HandleValue h : {plain, optimised}) PlaceModel(h, 320, 90, 0, 0.4f, 0.6f, 0.0f);
    const DrawFrame before = Draw({plain});
    const DrawFrame after = Draw({optimised});
    ASSERT_GT(CoveredPixels(after), 2000);
    EXPECT_EQ(0, DifferingPixels(before, after, 0));
    EXPECT_GT(ExpectMatchesReference(after, {optimised}, 4, 1), 1000);
    for (const std::string& line : log_) ADD_FAILURE() << "log: " << line;
}

}  // namespace
