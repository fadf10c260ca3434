// The Direct3D 11 grouping of a ModelBase's triangle lists into shared buffers, on hand-made records:
// the group of each vertex type and bump flag, a new buffer where a list would bring one to 0xC0000
// indices or 0x60000 vertices (outline indices and pack-draw copies counted), each list's base
// vertex, start index and outline start index, and a last buffer without indices dropped.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/draw/ModelD3D11Groups.h"
#include "platform/core/kit_memory.h"

namespace {

struct ListSpec {
    int vertexType, vertices, indices, outline;
    int bump = 0;
    int packLimit = 0;
};

// Where a list is expected: its group (skin type, bump), the position of its record in the group's
// chain (-1: no buffer), and its starts in that record.
struct Where {
    int skin, bump, record;
    int startVertex = 0, startIndex = 0, outlineStart = 0;
};

struct Records {
    std::unique_ptr<ModelBase> base{new ModelBase()};
    MV1MaterialBase plain{}, bumped{};
    MV1MeshBase plainMesh{}, bumpedMesh{};
    std::vector<MV1TriListBase> lists;

    Records(const std::vector<ListSpec>& specs, int packDraw) {
        bumped.normalLayerCount = 1;
        plainMesh.material = &plain;
        bumpedMesh.material = &bumped;
        lists.resize(specs.size());
        for (size_t i = 0; i < specs.size(); ++i) {
            MV1TriListBase& l = lists[i];
            l.mesh = specs[i].bump ? &bumpedMesh : &plainMesh;
            l.vertexType = (unsigned short)specs[i].vertexType;
            l.vertexCount = specs[i].vertices;
            l.indexCount = specs[i].indices;
            l.outlineIndexCount = specs[i].outline;
            l.packDrawInstanceLimit = specs[i].packLimit;
            l.backEnd.sharedBuffer = &l;  // a stale reference the grouping must clear
        }
        base->packDraw = packDraw;
        base->triLists = lists.data();
        base->triListCount = (int)lists.size();
    }
    ~Records() {
        for (auto& a : base->vertexGroups)
            for (auto& b : a)
                for (MV1VertexGroup& g : b) {
                    for (auto* r = static_cast<MV1_D3D11_SharedBuffer*>(g.first); r;) {
                        auto* next = r->next;
                        kit_free(r);
                        r = next;
                    }
                }
    }
    // The position of a record in its group's chain, checking the chain's links on the way.
    int Position(const MV1VertexGroup& g, const void* record) const {
        int at = 0;
        const MV1_D3D11_SharedBuffer* prev = nullptr;
        for (auto* r = static_cast<const MV1_D3D11_SharedBuffer*>(g.first); r; prev = r, r = r->next, ++at) {
            EXPECT_EQ(prev, r->prev);
            if (r == record) return at;
        }
        return -1;
    }
};

const int kIndices = MV1_D3D11_MAX_SHARED_INDICES, kVertices = MV1_D3D11_MAX_SHARED_VERTICES;
const int N = MV1_VERTEX_TYPE_NORMAL, S4 = MV1_VERTEX_TYPE_SKIN_4, S8 = MV1_VERTEX_TYPE_SKIN_8, SF = MV1_VERTEX_TYPE_SKIN_FREE;

// Lists of at most 65,535 indices each (the count is 16 bits) that bring a group's first buffer to
// `indices` indices and `vertices` vertices before the lists of a case.
struct Fill {
    int vertexType = MV1_VERTEX_TYPE_NORMAL, indices = 0, vertices = 0;
    int packLimit = 0;
};

std::vector<ListSpec> FillLists(const Fill& f) {
    std::vector<ListSpec> lists;
    for (int left = f.indices, vertices = f.vertices; left > 0 || vertices > 0; vertices = 0) {
        const int n = left < 65535 ? left : 65535;
        lists.push_back(ListSpec{f.vertexType, vertices, n, 0, 0, f.packLimit});
        left -= n;
    }
    return lists;
}

TEST(ModelD3D11Groups, ListsShareBuffersUpToTheLimits) {
    struct Case {
        const char* what;
        int packDraw;
        Fill fill;
        std::vector<ListSpec> lists;  // after the fill
        std::vector<Where> where;     // of those lists
        int records;
    } cases[] = {
        {"one buffer per vertex type and bump flag; free-bone lists with the plain ones; an unknown type gets none",
         0,
         {},
         {{N, 4, 6, 3}, {S4, 5, 9, 0}, {S8, 6, 12, 0}, {SF, 7, 3, 3}, {N, 8, 6, 0, 1}, {9, 3, 3, 0}},
         {{0, 0, 0, 0, 0, 6}, {1, 0, 0, 0, 0, 9}, {2, 0, 0, 0, 0, 12}, {0, 0, 0, 4, 9, 12}, {0, 1, 0, 0, 0, 6}, {0, 0, -1}},
         4},
        {"a list that would bring a buffer to exactly 0xC0000 indices starts a new one",
         0,
         {N, kIndices - 300, 10},
         {{N, 10, 200, 100}},
         {{0, 0, 1, 0, 0, 200}},
         2},
        {"one index fewer stays in the buffer",
         0,
         {N, kIndices - 299, 10},
         {{N, 10, 200, 98}},
         {{0, 0, 0, 10, kIndices - 299, kIndices - 99}},
         1},
        {"a list that would bring a buffer to exactly 0x60000 vertices starts a new one",
         0,
         {S4, 30, kVertices - 10},
         {{S4, 10, 30, 0}, {S4, 5, 6, 0}},
         {{1, 0, 1, 0, 0, 30}, {1, 0, 1, 10, 30, 36}},
         2},
        {"one vertex fewer stays in the buffer",
         0,
         {S4, 30, kVertices - 10},
         {{S4, 9, 30, 0}},
         {{1, 0, 0, kVertices - 10, 30, 60}},
         1},
        {"pack draw: plain lists in the four-bone group, every count times the instance limit",
         1,
         {N, kIndices - 300, 10, 1},
         {{N, 10, 60, 40, 0, 3}, {S8, 4, 6, 6, 0, 2}},
         {{1, 0, 1, 0, 0, 180}, {2, 0, 0, 0, 0, 12}},
         3},
        {"a group whose only list has no indices keeps no buffer",
         0,
         {},
         {{N, 10, 0, 0}, {S4, 3, 3, 0}},
         {{0, 0, -1}, {1, 0, 0, 0, 0, 3}},
         1},
        {"a last buffer without indices is dropped, the one before it stays",
         0,
         {N, 30, kVertices - 5},
         {{N, 10, 0, 0}},
         {{0, 0, -1}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ListSpec> specs = FillLists(c.fill);
        const size_t filled = specs.size();
        specs.insert(specs.end(), c.lists.begin(), c.lists.end());
        Records r(specs, c.packDraw);
        ASSERT_EQ(0, MV1_D3D11_AssignSharedBuffers(r.base.get()));
        EXPECT_EQ(c.records, r.base->sharedBufferCount);
        int chained = 0;
        for (int skin = 0; skin < 3; ++skin) {
            for (int bump = 0; bump < 2; ++bump) {
                for (int uv = 0; uv < 9; ++uv) {
                    const MV1VertexGroup& g = r.base->vertexGroups[skin][bump][uv];
                    if (uv != 2) {
                        EXPECT_EQ(nullptr, g.first) << "only the two-set groups are used";
                    }
                    int n = 0;
                    const MV1_D3D11_SharedBuffer* last = nullptr;
                    for (auto* b = static_cast<const MV1_D3D11_SharedBuffer*>(g.first); b; b = b->next, ++n) {
                        last = b;
                        EXPECT_GT(b->indexCount, 0);
                        EXPECT_LT(b->indexCount, kIndices);
                        EXPECT_LT(b->vertexCount, kVertices);
                    }
                    EXPECT_EQ(n, g.count) << skin << bump;
                    EXPECT_EQ(last, g.last) << skin << bump;
                    chained += n;
                }
            }
        }
        EXPECT_EQ(c.records, chained);
        // The fill lies one list after the other in the first buffer of its group.
        int vertex = 0, index = 0;
        for (size_t i = 0; i < filled; ++i) {
            const MV1TriListBackEnd& be = r.lists[i].backEnd;
            const int skin = c.packDraw || c.fill.vertexType == S4 ? 1 : 0;
            ASSERT_EQ(r.base->vertexGroups[skin][0][2].first, be.sharedBuffer) << "fill list " << i;
            EXPECT_EQ(vertex, be.startVertex);
            EXPECT_EQ(index, be.startIndex);
            vertex += r.lists[i].vertexCount, index += r.lists[i].indexCount;
        }
        for (size_t i = 0; i < c.where.size(); ++i) {
            SCOPED_TRACE("list " + std::to_string(i));
            const Where& w = c.where[i];
            const MV1TriListBackEnd& be = r.lists[filled + i].backEnd;
            if (w.record < 0) {
                EXPECT_EQ(nullptr, be.sharedBuffer);
                continue;
            }
            ASSERT_NE(nullptr, be.sharedBuffer);
            EXPECT_EQ(w.record, r.Position(r.base->vertexGroups[w.skin][w.bump][2], be.sharedBuffer));
            EXPECT_EQ(w.startVertex, be.startVertex);
            EXPECT_EQ(w.startIndex, be.startIndex);
            EXPECT_EQ(w.outlineStart, be.outlineStartIndex);
        }
    }
}

TEST(ModelD3D11Groups, VertexSizesOfTheSixLayouts) {
    const int sizes[2][3] = {{64, 84, 104}, {88, 108, 128}};
    for (int bump = 0; bump < 2; ++bump)
        for (int skin = 0; skin < 3; ++skin) EXPECT_EQ(sizes[bump][skin], MV1_D3D11_VertexStride(bump, skin)) << bump << skin;
}

}  // namespace
