// The kit's allocator: exact live counts, the live bytes by source file, the rules for null blocks
// and zero sizes, failures that keep the old block, the failure hook, and counting from several
// threads at once.
#include "platform/core/kit_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit_memory_fail_next(0);
        blocks = kit_memory_live_blocks();
        bytes = kit_memory_live_bytes();
    }
    void TearDown() override {
        kit_memory_fail_next(0);
        kit_memory_fail_after(-1);
        EXPECT_EQ(blocks, kit_memory_live_blocks());
        EXPECT_EQ(bytes, kit_memory_live_bytes());
    }
    size_t blocks = 0;
    size_t bytes = 0;
};

TEST_F(MemoryTest, LiveCountsFollowAllocReallocAndFree) {
    void* a = KIT_ALLOC(100);
    void* b = KIT_ALLOC(28);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(blocks + 2, kit_memory_live_blocks());
    EXPECT_EQ(bytes + 128, kit_memory_live_bytes());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t));

    kit_memory_fill(a, 0x5a, 100);
    a = KIT_REALLOC(a, 4000);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(bytes + 4028, kit_memory_live_bytes());
    std::vector<unsigned char> expect(100, 0x5a);
    EXPECT_EQ(0, kit_memory_compare(a, expect.data(), 100));  // content kept when growing
    a = KIT_REALLOC(a, 10);
    EXPECT_EQ(bytes + 38, kit_memory_live_bytes());
    EXPECT_EQ(blocks + 2, kit_memory_live_blocks());

    kit_free(a);
    kit_free(b);
    kit_free(nullptr);
}

// The kind of `source` in the report (bytes, blocks), or (0, 0) when it is not there.
std::pair<size_t, size_t> KindOf(const char* source) {
    KitMemoryKind kinds[600];
    const int n = kit_memory_live_by_kind(kinds, 600);
    for (int i = 0; i < n; ++i) {
        if (std::strcmp(kinds[i].source, source) == 0) return {kinds[i].bytes, kinds[i].blocks};
    }
    return {0, 0};
}

TEST_F(MemoryTest, LiveBytesByKindFollowTheSourceFileThroughReallocAndFree) {
    // Two spellings of one file (as two translation units name it) are one kind.
    const char* oneA = "some/folder/KindOne.cpp";
    const char* oneB = "other\\place\\KindOne.cpp";
    void* a = kit_alloc(1000, oneA, 1);
    void* b = kit_alloc_zeroed(24, oneB, 2);
    void* c = kit_alloc(300, "KindTwo", 3);
    EXPECT_EQ(std::make_pair(size_t(1024), size_t(2)), KindOf("KindOne.cpp"));
    EXPECT_EQ(std::make_pair(size_t(300), size_t(1)), KindOf("KindTwo"));

    // A grown block counts under the file of the request that grew it.
    c = kit_realloc(c, 5000, oneA, 4);
    EXPECT_EQ(std::make_pair(size_t(6024), size_t(3)), KindOf("KindOne.cpp"));
    EXPECT_EQ(std::make_pair(size_t(0), size_t(0)), KindOf("KindTwo"));

    // Largest first, and the line for the log names the total and the kinds.
    KitMemoryKind kinds[600];
    const int n = kit_memory_live_by_kind(kinds, 600);
    for (int i = 1; i < n; ++i) EXPECT_GE(kinds[i - 1].bytes, kinds[i].bytes);
    char text[4096];
    const int length = kit_memory_describe_live(text, sizeof text, 64);
    EXPECT_EQ(size_t(length), std::strlen(text));
    EXPECT_NE(nullptr, std::strstr(text, "KindOne.cpp 6024/3")) << text;
    char small[12];
    EXPECT_EQ(11, kit_memory_describe_live(small, sizeof small, 64)) << "cut to the room given";

    kit_free(a);
    kit_free(b);
    kit_free(c);
    EXPECT_EQ(std::make_pair(size_t(0), size_t(0)), KindOf("KindOne.cpp"));
}

TEST_F(MemoryTest, NullBlockAndZeroSize) {
    EXPECT_EQ(nullptr, KIT_ALLOC(0));
    EXPECT_EQ(blocks, kit_memory_live_blocks());

    // A first resize of "no array yet" allocates.
    void* a = KIT_REALLOC(nullptr, 24);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(blocks + 1, kit_memory_live_blocks());
    EXPECT_EQ(bytes + 24, kit_memory_live_bytes());

    // Resizing to 0 fails and leaves the block as it was.
    kit_memory_fill(a, 7, 24);
    EXPECT_EQ(nullptr, KIT_REALLOC(a, 0));
    EXPECT_EQ(7, static_cast<unsigned char*>(a)[23]);
    EXPECT_EQ(bytes + 24, kit_memory_live_bytes());
    kit_free(a);
}

TEST_F(MemoryTest, ZeroedBlocksAreZeroEvenWhereFreedBlocksWereDirty) {
    // Small blocks reuse freed memory, large ones come as fresh pages; both must read as zeros.
    for (size_t size : {size_t(40), size_t(4096), size_t(8) << 20}) {
        void* dirty = KIT_ALLOC(size);
        ASSERT_NE(nullptr, dirty);
        kit_memory_fill(dirty, 0xcd, size);
        kit_free(dirty);
        unsigned char* zeroed = static_cast<unsigned char*>(KIT_ALLOC_ZEROED(size));
        ASSERT_NE(nullptr, zeroed);
        EXPECT_EQ(bytes + size, kit_memory_live_bytes());
        std::vector<unsigned char> zeros(size, 0);
        EXPECT_EQ(0, kit_memory_compare(zeroed, zeros.data(), size)) << size;
        kit_free(zeroed);
    }
    EXPECT_EQ(nullptr, KIT_ALLOC_ZEROED(0));
    kit_memory_fail_next(1);
    EXPECT_EQ(nullptr, KIT_ALLOC_ZEROED(16));
    EXPECT_EQ(blocks, kit_memory_live_blocks());
}

TEST_F(MemoryTest, FailAfterLetsRequestsThroughThenFailsExactlyOne) {
    kit_memory_fail_after(2);
    void* a = KIT_ALLOC(8);
    void* b = KIT_ALLOC_ZEROED(8);
    EXPECT_EQ(1, kit_memory_fail_pending());
    EXPECT_EQ(nullptr, KIT_REALLOC(b, 32));  // the third request fails and b stays
    EXPECT_EQ(0, kit_memory_fail_pending());
    void* c = KIT_ALLOC(8);                  // and only that one
    EXPECT_TRUE(a && b && c);
    kit_memory_fail_after(-1);
    kit_free(a);
    kit_free(b);
    kit_free(c);
}

TEST_F(MemoryTest, FailureHookFailsTheNextRequestsAndKeepsOldBlocks) {
    void* a = KIT_ALLOC(16);
    ASSERT_NE(nullptr, a);
    kit_memory_fill(a, 3, 16);

    kit_memory_fail_next(2);
    EXPECT_EQ(nullptr, KIT_REALLOC(a, 64));  // a failed resize keeps the old block valid
    EXPECT_EQ(nullptr, KIT_ALLOC(8));
    EXPECT_EQ(blocks + 1, kit_memory_live_blocks());
    EXPECT_EQ(bytes + 16, kit_memory_live_bytes());
    EXPECT_EQ(3, static_cast<unsigned char*>(a)[15]);

    void* b = KIT_ALLOC(8);  // the hook is used up
    EXPECT_NE(nullptr, b);
    kit_memory_fail_next(5);
    kit_memory_fail_next(0);  // and 0 restores normal behaviour at once
    void* c = KIT_ALLOC(8);
    EXPECT_NE(nullptr, c);
    kit_free(a);
    kit_free(b);
    kit_free(c);
}

TEST_F(MemoryTest, CountsStayExactUnderConcurrentUse) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t] {
            void* held[16] = {};
            for (int i = 0; i < 4000; i++) {
                void*& slot = held[i % 16];
                if (slot && i % 3 == 0) {
                    slot = KIT_REALLOC(slot, static_cast<size_t>(1 + (i + t) % 200));
                } else {
                    kit_free(slot);
                    slot = KIT_ALLOC(static_cast<size_t>(1 + (i * 7 + t) % 300));
                }
            }
            for (void* block : held) kit_free(block);
        });
    }
    for (std::thread& t : threads) t.join();
}

TEST(MemoryBytes, FillCopyCompare) {
    unsigned char a[8], b[8];
    kit_memory_fill(a, 0xab, sizeof(a));
    kit_memory_copy(b, a, sizeof(a));
    EXPECT_EQ(0, kit_memory_compare(a, b, sizeof(a)));
    b[7] = 0;
    EXPECT_NE(0, kit_memory_compare(a, b, sizeof(a)));
    EXPECT_EQ(0, kit_memory_compare(a, b, 7));
    kit_memory_copy(nullptr, nullptr, 0);  // empty copies and fills touch nothing
    kit_memory_fill(nullptr, 0, 0);
    EXPECT_EQ(0, kit_memory_compare(nullptr, nullptr, 0));
}

}  // namespace
