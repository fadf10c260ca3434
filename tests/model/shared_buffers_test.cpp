// The grouping of a ModelBase's triangle lists into shared buffer records that both drawing
// back-ends use, on hand-made records with a rule of the test's own: a new record where a list would
// bring one to 0xC0000 indices or 0x60000 vertices (outline indices and copies counted), each list's
// base vertex, start index and outline start index, a last record without indices dropped, and what
// stays filed when a record cannot be made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/draw/ModelSharedBuffers.h"
#include "platform/core/kit_memory.h"

namespace {

// A list of a case: its vertex group (skin < 0: no place), its counts and the copies it asks for.
struct ListSpec {
    int skin, bump, sets;
    int vertices, indices, outline;
    int copies = 1;
};

// Where a list is expected: the position of its record in its group's chain (-1: no record) and its
// starts in that record.
struct Where {
    int record;
    int startVertex = 0, startIndex = 0, outlineStart = 0;
};

struct TestRecord {
    MV1SharedBufferHead head;
    int made;  // the order the records were made in
};

const std::vector<ListSpec>* g_specs = nullptr;
int g_made = 0;

int PlaceFromSpec(const ModelBase* base, const MV1TriListBase* list, MV1SharedBufferPlace* at) {
    const ListSpec& s = (*g_specs)[(size_t)(list - base->triLists)];
    if (s.skin < 0) return -1;
    *at = MV1SharedBufferPlace{s.skin, s.bump, s.sets, s.copies};
    return 0;
}

void* NewTestRecord() {
    TestRecord* r = static_cast<TestRecord*>(KIT_ALLOC_ZEROED(sizeof(TestRecord)));
    if (r) r->made = ++g_made;
    return r;
}

const MV1SharedBufferRule kRule = {PlaceFromSpec, NewTestRecord};

const TestRecord* RecordAt(const void* p) { return static_cast<const TestRecord*>(p); }

struct Records {
    std::unique_ptr<ModelBase> base{new ModelBase()};
    std::vector<ListSpec> specs;
    std::vector<MV1TriListBase> lists;
    TestRecord stale{};

    explicit Records(const std::vector<ListSpec>& s) : specs(s), lists(s.size()) {
        for (size_t i = 0; i < specs.size(); ++i) {
            MV1TriListBase& l = lists[i];
            l.vertexCount = specs[i].vertices;
            l.indexCount = specs[i].indices;
            l.outlineIndexCount = specs[i].outline;
            l.backEnd.sharedBuffer = &stale;  // a reference of an earlier set-up the grouping must clear
        }
        base->triLists = lists.data();
        base->triListCount = (int)lists.size();
        // Tables of an earlier set-up, already given back: the grouping starts them afresh.
        stale.head.indexCount = 1;
        base->vertexGroups[0][0][0] = MV1VertexGroup{3, &stale, &stale};
        base->vertexGroups[2][1][8] = MV1VertexGroup{1, &stale, &stale};
        base->sharedBufferCount = 4;
        g_specs = &specs;
        g_made = 0;
    }
    ~Records() { FreeAll(); }
    int Assign() { return MV1AssignSharedBuffers(base.get(), &kRule); }
    void FreeAll() {
        for (auto& a : base->vertexGroups)
            for (auto& b : a)
                for (MV1VertexGroup& g : b) {
                    for (void* r = g.first; r && r != &stale;) {
                        void* next = static_cast<MV1SharedBufferHead*>(r)->next;
                        kit_free(r);
                        r = next;
                    }
                    g = MV1VertexGroup{};
                }
    }
    // The records of every group, checking each chain's links, count and last record on the way.
    int Chained() const {
        int total = 0;
        for (auto& a : base->vertexGroups)
            for (auto& b : a)
                for (const MV1VertexGroup& g : b) {
                    int n = 0;
                    const void* prev = nullptr;
                    for (const void* r = g.first; r; prev = r, r = RecordAt(r)->head.next, ++n) {
                        EXPECT_EQ(prev, RecordAt(r)->head.prev);
                        EXPECT_NE(static_cast<const void*>(&stale), r);
                    }
                    EXPECT_EQ(n, g.count);
                    EXPECT_EQ(prev, g.last);
                    total += n;
                }
        return total;
    }
    // The position of a record in its group's chain.
    int Position(const ListSpec& s, const void* record) const {
        int at = 0;
        for (const void* r = base->vertexGroups[s.skin][s.bump][s.sets].first; r; r = RecordAt(r)->head.next, ++at)
            if (r == record) return at;
        return -1;
    }
};

const int kIndices = MV1_SHARED_BUFFER_INDEX_LIMIT, kVertices = MV1_SHARED_BUFFER_VERTEX_LIMIT;

// Lists of at most 65,535 indices each (the count is 16 bits) of group (skin, 0, sets) that bring its
// first record to `indices` indices and `vertices` vertices before the lists of a case.
struct Fill {
    int skin = 0, sets = 1, indices = 0, vertices = 0;
};

std::vector<ListSpec> FillLists(const Fill& f) {
    std::vector<ListSpec> lists;
    for (int left = f.indices, vertices = f.vertices; left > 0 || vertices > 0; vertices = 0) {
        const int n = left < 65535 ? left : 65535;
        lists.push_back(ListSpec{f.skin, 0, f.sets, vertices, n, 0});
        left -= n;
    }
    return lists;
}

TEST(ModelSharedBuffers, ListsShareRecordsUpToTheLimits) {
    struct Case {
        const char* what;
        Fill fill;
        std::vector<ListSpec> lists;  // after the fill
        std::vector<Where> where;     // of those lists
        int records;
    } cases[] = {
        {"one record per group, the lists of a group one after the other; a list without a place gets none",
         {},
         {{0, 0, 1, 4, 6, 3}, {0, 0, 2, 5, 9, 0}, {1, 1, 3, 6, 12, 6}, {0, 0, 1, 7, 3, 3}, {2, 0, 8, 8, 6, 0}, {-1, 0, 0, 3, 3, 0}},
         {{0, 0, 0, 6}, {0, 0, 0, 9}, {0, 0, 0, 12}, {0, 4, 9, 12}, {0, 0, 0, 6}, {-1}},
         4},
        {"a list that would bring a record to exactly 0xC0000 indices starts the next",
         {0, 1, kIndices - 300, 10},
         {{0, 0, 1, 10, 200, 100}, {0, 0, 1, 5, 6, 0}},
         {{1, 0, 0, 200}, {1, 10, 300, 306}},
         2},
        {"one index fewer stays in the record",
         {0, 1, kIndices - 299, 10},
         {{0, 0, 1, 10, 200, 98}},
         {{0, 10, kIndices - 299, kIndices - 99}},
         1},
        {"a list that would bring a record to exactly 0x60000 vertices starts the next",
         {1, 4, 30, kVertices - 10},
         {{1, 0, 4, 10, 30, 0}, {1, 0, 4, 5, 6, 0}},
         {{1, 0, 0, 30}, {1, 10, 30, 36}},
         2},
        {"one vertex fewer stays in the record",
         {1, 4, 30, kVertices - 10},
         {{1, 0, 4, 9, 30, 0}},
         {{0, kVertices - 10, 30, 60}},
         1},
        {"copies: every count times the copies, the outline after the indices of all copies",
         {0, 1, kIndices - 300, 10},
         {{0, 0, 1, 10, 60, 40, 3}, {2, 1, 2, 4, 6, 6, 2}, {0, 0, 1, 1, 1, 0, 2}},
         {{1, 0, 0, 180}, {0, 0, 0, 12}, {1, 30, 300, 302}},
         3},
        {"copies that stay below the limit share the record",
         {0, 1, kIndices - 300, 10},
         {{0, 0, 1, 10, 60, 39, 3}},
         {{0, 10, kIndices - 300, kIndices - 120}},
         1},
        {"a group whose only list has no indices keeps no record",
         {},
         {{0, 0, 1, 10, 0, 0}, {1, 0, 1, 3, 3, 0}},
         {{-1}, {0, 0, 0, 3}},
         1},
        {"a last record without indices is dropped, the one before it stays",
         {0, 1, 30, kVertices - 5},
         {{0, 0, 1, 10, 0, 0}},
         {{-1}},
         1},
        {"a record without indices that is not the last stays",
         {},
         {{0, 0, 1, kVertices - 5, 0, 0}, {0, 0, 1, 10, 3, 0}},
         {{0, 0, 0, 0}, {1, 0, 0, 3}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ListSpec> specs = FillLists(c.fill);
        const size_t filled = specs.size();
        specs.insert(specs.end(), c.lists.begin(), c.lists.end());
        Records r(specs);
        ASSERT_EQ(0, r.Assign());
        EXPECT_EQ(c.records, r.base->sharedBufferCount);
        EXPECT_EQ(c.records, r.Chained());
        for (auto& a : r.base->vertexGroups)
            for (auto& b : a)
                for (const MV1VertexGroup& g : b) {
                    if (g.last) {
                        EXPECT_GT(RecordAt(g.last)->head.indexCount, 0);
                    }
                    for (const void* p = g.first; p; p = RecordAt(p)->head.next) {
                        EXPECT_LT(RecordAt(p)->head.indexCount, kIndices);
                        EXPECT_LT(RecordAt(p)->head.vertexCount, kVertices);
                    }
                }
        // The fill lies one list after the other in the first record of its group.
        int vertex = 0, index = 0;
        for (size_t i = 0; i < filled; ++i) {
            const MV1TriListBackEnd& be = r.lists[i].backEnd;
            ASSERT_EQ(r.base->vertexGroups[c.fill.skin][0][c.fill.sets].first, be.sharedBuffer) << "fill list " << i;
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
            EXPECT_EQ(w.record, r.Position(c.lists[i], be.sharedBuffer));
            EXPECT_EQ(w.startVertex, be.startVertex);
            EXPECT_EQ(w.startIndex, be.startIndex);
            EXPECT_EQ(w.outlineStart, be.outlineStartIndex);
        }
    }
}

// Whichever record cannot be made, the grouping stops with -1: the records made before stay filed in
// their chains and counted, the lists filed so far refer to them, the list that wanted the record
// refers to none; the caller gives the records back without a leak.
TEST(ModelSharedBuffers, ARecordThatCannotBeMadeStopsTheGrouping) {
    const std::vector<ListSpec> specs = {
        {0, 0, 1, 10, 30, 0},          // record 1
        {1, 1, 2, 10, 30, 0},          // record 2
        {0, 0, 1, kVertices - 15, 3, 0},  // into record 1
        {0, 0, 1, 10, 3, 0},           // record 3: the vertex limit
        {2, 0, 8, 10, 3, 0},           // record 4
    };
    const int wants[] = {0, 1, 3, 4};  // the list that wants each record
    for (int k = 0; k <= 4; ++k) {
        SCOPED_TRACE("records made before the failure: " + std::to_string(k));
        const size_t blocks = kit_memory_live_blocks();
        {
            Records r(specs);
            kit_memory_fail_after(k);
            const int result = r.Assign();
            const bool failed = !kit_memory_fail_pending();
            kit_memory_fail_after(-1);
            EXPECT_EQ(k < 4, failed);
            EXPECT_EQ(k < 4 ? -1 : 0, result);
            EXPECT_EQ(k, r.base->sharedBufferCount);
            EXPECT_EQ(k, r.Chained());
            const int filed = k < 4 ? wants[k] : (int)specs.size();
            for (int i = 0; i < filed; ++i) {
                ASSERT_NE(nullptr, r.lists[(size_t)i].backEnd.sharedBuffer) << "list " << i;
                EXPECT_NE(-1, r.Position(specs[(size_t)i], r.lists[(size_t)i].backEnd.sharedBuffer)) << "list " << i;
            }
            if (k < 4) {
                EXPECT_EQ(nullptr, r.lists[(size_t)wants[k]].backEnd.sharedBuffer);
            }
        }
        EXPECT_EQ(blocks, kit_memory_live_blocks());
    }
}

}  // namespace
