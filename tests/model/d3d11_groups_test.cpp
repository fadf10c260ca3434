// The Direct3D 11 back-end's part of the shared grouping of a ModelBase's triangle lists, on hand-made
// records: the group of each vertex type and bump flag (two texture-coordinate sets always), the
// pack-draw copies, and zeroed records. The limits, the starts and the drop of an empty last record
// are the shared grouping's (shared_buffers_test.cpp).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/draw/ModelD3D11Groups.h"
#include "platform/core/kit_memory.h"

namespace {

// One list to build: its vertex type; its vertex, index and outline-index counts; whether its
// mesh's material is bumped; and its pack-draw instance limit.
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

// Owns a ModelBase and the lists it points into. A list counts as bumped by taking the mesh whose
// material has one normal layer.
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
    // The grouping allocates the records, so this walks every group's chain and frees each one,
    // reading the next link before the free.
    ~Records() {
        for (auto& a : base->vertexGroups)
            for (auto& b : a)
                for (MV1VertexGroup& g : b) {
                    for (auto* r = static_cast<MV1_D3D11_SharedBuffer*>(g.first); r;) {
                        auto* next = static_cast<MV1_D3D11_SharedBuffer*>(r->head.next);
                        kit_free(r);
                        r = next;
                    }
                }
    }
    // The position of a record in its group's chain, checking the chain's links on the way.
    int Position(const MV1VertexGroup& g, const void* record) const {
        int at = 0;
        const MV1_D3D11_SharedBuffer* prev = nullptr;
        for (auto* r = static_cast<const MV1_D3D11_SharedBuffer*>(g.first); r;
             prev = r, r = static_cast<const MV1_D3D11_SharedBuffer*>(r->head.next), ++at) {
            EXPECT_EQ(prev, r->head.prev);
            if (r == record) return at;
        }
        return -1;
    }
};

// Short names for the vertex types, so the case tables fit on a line.
const int N = MV1_VERTEX_TYPE_NORMAL, S4 = MV1_VERTEX_TYPE_SKIN_4, S8 = MV1_VERTEX_TYPE_SKIN_8, SF = MV1_VERTEX_TYPE_SKIN_FREE;

TEST(ModelD3D11Groups, ListsGoToTheGroupOfTheirVertexType) {
    // In the first case group (0, 0) holds lists 0, 3 and 6, and each list's indices are followed
    // by its outline indices. So list 3 starts at vertex 4 and index 6 + 3 = 9, with its outline
    // at 12, and list 6 starts at vertex 11 and index 15. Without pack draw, list 6's limit of 4
    // is ignored. In the second case list 0's counts are tripled (60 × 3 = 180 indices, then 120
    // outline indices), so list 1 starts at vertex 30 and index 300; its limit of 0 counts as 1.
    struct Case {
        const char* what;
        int packDraw;
        std::vector<ListSpec> lists;
        std::vector<Where> where;  // of those lists
        int records;
    } cases[] = {
        {"one buffer per vertex type and bump flag; free-bone lists with the plain ones; an unknown type gets none; "
         "without pack draw one copy of every list",
         0,
         {{N, 4, 6, 3}, {S4, 5, 9, 0}, {S8, 6, 12, 0}, {SF, 7, 3, 3}, {N, 8, 6, 0, 1}, {9, 3, 3, 0}, {N, 2, 3, 0, 0, 4}},
         {{0, 0, 0, 0, 0, 6}, {1, 0, 0, 0, 0, 9}, {2, 0, 0, 0, 0, 12}, {0, 0, 0, 4, 9, 12}, {0, 1, 0, 0, 0, 6}, {0, 0, -1},
          {0, 0, 0, 11, 15, 18}},
         4},
        {"pack draw: plain lists in the four-bone group, every count times the instance limit (at least 1)",
         1,
         {{N, 10, 60, 40, 0, 3}, {N, 2, 3, 0, 0, 0}, {S8, 4, 6, 6, 0, 2}},
         {{1, 0, 0, 0, 0, 180}, {1, 0, 0, 30, 300, 303}, {2, 0, 0, 0, 0, 12}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Records r(c.lists, c.packDraw);
        ASSERT_EQ(0, MV1_D3D11_AssignSharedBuffers(r.base.get()));
        EXPECT_EQ(c.records, r.base->sharedBufferCount);
        int chained = 0;
        // Walks all 3 × 2 × 9 groups. Only the slot for two coordinate sets (index 2) may hold a
        // chain, and each chain's count, last record and total must agree with its links.
        for (int skin = 0; skin < 3; ++skin) {
            for (int bump = 0; bump < 2; ++bump) {
                for (int uv = 0; uv < 9; ++uv) {
                    const MV1VertexGroup& g = r.base->vertexGroups[skin][bump][uv];
                    if (uv != 2) {
                        EXPECT_EQ(nullptr, g.first) << "only the two-set groups are used";
                    }
                    int n = 0;
                    const MV1_D3D11_SharedBuffer* last = nullptr;
                    for (auto* b = static_cast<const MV1_D3D11_SharedBuffer*>(g.first); b;
                         b = static_cast<const MV1_D3D11_SharedBuffer*>(b->head.next), ++n) {
                        last = b;
                        EXPECT_GT(b->head.indexCount, 0);
                        // At this stage only a record's counts are filled; its copies, buffers and
                        // vertex size are still zero.
                        EXPECT_TRUE(!b->vertexCopy && !b->indexCopy && !b->vertexBuffer && !b->indexBuffer && !b->vertexSize)
                            << "a zeroed record";
                    }
                    EXPECT_EQ(n, g.count) << skin << bump;
                    EXPECT_EQ(last, g.last) << skin << bump;
                    chained += n;
                }
            }
        }
        EXPECT_EQ(c.records, chained);
        for (size_t i = 0; i < c.where.size(); ++i) {
            SCOPED_TRACE("list " + std::to_string(i));
            const Where& w = c.where[i];
            const MV1TriListBackEnd& be = r.lists[i].backEnd;
            // A list of an unknown type gets no record, and the stale reference set in Records
            // must have been cleared.
            if (w.record < 0) {
                EXPECT_EQ(nullptr, be.sharedBuffer);
                continue;
            }
            ASSERT_NE(nullptr, be.sharedBuffer);
            // Position also checks each record's back link along the way.
            EXPECT_EQ(w.record, r.Position(r.base->vertexGroups[w.skin][w.bump][2], be.sharedBuffer));
            EXPECT_EQ(w.startVertex, be.startVertex);
            EXPECT_EQ(w.startIndex, be.startIndex);
            EXPECT_EQ(w.outlineStart, be.outlineStartIndex);
        }
    }
}

TEST(ModelD3D11Groups, VertexSizesOfTheSixLayouts) {
    // The plain layouts are 64, 84 and 104 bytes for skin 0, 1 and 2. The bumped ones add 24 bytes
    // each, and each skin step adds 20.
    const int sizes[2][3] = {{64, 84, 104}, {88, 108, 128}};
    for (int bump = 0; bump < 2; ++bump)
        for (int skin = 0; skin < 3; ++skin) EXPECT_EQ(sizes[bump][skin], MV1_D3D11_VertexStride(bump, skin)) << bump << skin;
}

}  // namespace
