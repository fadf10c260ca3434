// Handle manager: the handle check, slot reuse, deletion with terminate callbacks and reset
// variables, delete-all, a full table, and adds and deletes from several threads at once.
#include "platform/core/kit_handle.h"
#include "platform/core/kit_log.h"
#include "platform/core/kit_memory.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kType = 20;       // stands for a model type in these tests
const int kOtherType = 21;  // a second set-up type
const int kUnusedType = 22; // never set up

struct TestRecord {
    HandleHeader head;
    int payload;
    int keep;            // the terminate callback returns this
    HandleValue partner; // deleted by the terminate callback when not -1
};

int g_termCalls = 0;

int test_term(HandleHeader* header) {
    TestRecord* r = reinterpret_cast<TestRecord*>(header);
    g_termCalls++;
    if (r->partner != -1) kit_delete_handle(r->partner);
    return r->keep;
}

TestRecord* record_of(HandleValue handle, int type = kType) {
    return reinterpret_cast<TestRecord*>(kit_get_handle_record(handle, type));
}

HandleValue add(int type = kType) {
    HandleValue h = kit_add_handle(type, 0, -1);
    if (h != -1) record_of(h, type)->partner = -1;
    return h;
}

int check_of(HandleValue handle) {
    return (handle & KIT_HANDLE_CHECK_MASK) >> KIT_HANDLE_CHECK_SHIFT;
}

int slot_of(HandleValue handle) {
    return handle & KIT_HANDLE_SLOT_MASK;
}

class HandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_termCalls = 0;
        baseBlocks = kit_memory_live_blocks();
        ASSERT_EQ(0, kit_init_handle_type(kType, sizeof(TestRecord), 8, kit_return_zero, test_term, u"Test"));
        ASSERT_EQ(0, kit_init_handle_type(kOtherType, sizeof(TestRecord), 8, kit_return_zero, test_term, u"Other"));
    }
    void TearDown() override {
        kit_term_handle_type(kType);
        kit_term_handle_type(kOtherType);
        EXPECT_EQ(baseBlocks, kit_memory_live_blocks());
    }
    size_t baseBlocks = 0;
};

TEST_F(HandleTest, HandleCheckRefusals) {
    HandleValue valid = add();
    HandleValue other = add(kOtherType);
    HandleValue stale = add();
    ASSERT_EQ(0, kit_delete_handle(stale));
    HandleValue reuser = add();  // takes the freed slot with a new check value
    ASSERT_EQ(slot_of(stale), slot_of(reuser));
    ASSERT_NE(stale, reuser);
    int check = check_of(valid);

    struct Case {
        const char* what;
        HandleValue handle;
        int type;
        bool accepted;
    } cases[] = {
        {"valid", valid, kType, true},
        {"the reusing handle", reuser, kType, true},
        {"handle of another type", other, kType, false},
        {"given as the other type", valid, kOtherType, false},
        {"stale check value after slot reuse", stale, kType, false},
        {"slot at the maximum count", (kType << KIT_HANDLE_TYPE_SHIFT) | (check << KIT_HANDLE_CHECK_SHIFT) | 8, kType,
         false},
        {"slot far above the maximum", (kType << KIT_HANDLE_TYPE_SHIFT) | (check << KIT_HANDLE_CHECK_SHIFT) | 0x7fff,
         kType, false},
        {"negative (invalid bit set)", static_cast<HandleValue>(valid | KIT_HANDLE_INVALID_BIT), kType, false},
        {"minus one", -1, kType, false},
        {"empty slot", (kType << KIT_HANDLE_TYPE_SHIFT) | (check << KIT_HANDLE_CHECK_SHIFT) | 5, kType, false},
        {"type not set up", (kUnusedType << KIT_HANDLE_TYPE_SHIFT) | (check << KIT_HANDLE_CHECK_SHIFT), kUnusedType,
         false},
        {"type number out of range", valid, KIT_HANDLE_TYPE_COUNT, false},
    };
    for (const Case& c : cases) {
        HandleHeader* r = kit_get_handle_record(c.handle, c.type);
        EXPECT_EQ(c.accepted, r != nullptr) << c.what;
        if (r) {
            EXPECT_EQ(c.handle, r->handle) << c.what;
        }
    }

    // After the type is gone every handle of it fails, the valid one included.
    ASSERT_EQ(0, kit_term_handle_type(kType));
    EXPECT_EQ(nullptr, kit_get_handle_record(valid, kType));
    EXPECT_EQ(0, kit_handle_table(kType)->isSetUp);
}

TEST_F(HandleTest, NewRecordIsZeroedWithItsHeaderFilled) {
    HandleValue first = add();
    record_of(first)->payload = 1234;
    ASSERT_EQ(0, kit_delete_handle(first));

    HandleValue h = kit_add_handle(kType, 1, -1);
    ASSERT_GT(h, 0);
    TestRecord* r = record_of(h);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(h, r->head.handle);
    EXPECT_EQ(kType, (h & KIT_HANDLE_TYPE_MASK) >> KIT_HANDLE_TYPE_SHIFT);
    EXPECT_EQ(check_of(h), r->head.checkValue);
    EXPECT_EQ(static_cast<int>(sizeof(TestRecord)), r->head.recordSize);
    EXPECT_EQ(1, r->head.asyncLoadCount);  // the async flag
    EXPECT_EQ(-1, r->head.asyncLoadIndex);
    EXPECT_EQ(0, r->head.deleteRequested);
    EXPECT_EQ(nullptr, r->head.resetVar);
    EXPECT_EQ(0, r->payload);
    r->head.asyncLoadCount = 0;
}

TEST_F(HandleTest, CheckValueOfAReusedSlotNeverRepeatsAcrossTheCounterWrap) {
    // Park a record in slot 2, free it, then run the type's check counter round until the next
    // record in slot 2 would naturally get the parked record's check value again.
    HandleValue a = add(), b = add(), parked = add();
    ASSERT_EQ(2, slot_of(parked));
    ASSERT_EQ(0, kit_delete_handle(parked));
    ASSERT_EQ(0, kit_delete_handle(a));
    ASSERT_EQ(0, kit_delete_handle(b));
    int target = check_of(parked);
    int spins = 0;
    for (;; spins++) {
        ASSERT_LT(spins, 5000);
        HandleValue h = add();
        ASSERT_EQ(0, slot_of(h));
        ASSERT_NE(0, check_of(h));
        ASSERT_EQ(0, kit_delete_handle(h));
        auto next = [](int c) { return c % 1023 + 1; };  // the counter's step, 1..1023
        if (next(next(next(check_of(h)))) == target) break;  // slots 0, 1, 2 are taken next
    }
    add();
    add();
    HandleValue again = add();
    ASSERT_EQ(2, slot_of(again));
    EXPECT_NE(parked, again);
    EXPECT_EQ(nullptr, kit_get_handle_record(parked, kType));
}

TEST_F(HandleTest, DeleteRunsTheCallbackOnceAndWritesTheResetVariable) {
    HandleValue h = add();
    int resetVar = h;
    ASSERT_EQ(0, kit_set_handle_reset_var(h, &resetVar));
    EXPECT_EQ(0, kit_delete_handle(h));
    EXPECT_EQ(1, g_termCalls);
    EXPECT_EQ(-1, resetVar);
    EXPECT_EQ(nullptr, kit_get_handle_record(h, kType));
    // Second delete of the same handle, and deletes of handles that never were.
    EXPECT_EQ(-1, kit_delete_handle(h));
    EXPECT_EQ(-1, kit_delete_handle(-1));
    EXPECT_EQ(-1, kit_delete_handle((kUnusedType << KIT_HANDLE_TYPE_SHIFT) | (1 << KIT_HANDLE_CHECK_SHIFT)));
    EXPECT_EQ(1, g_termCalls);
    EXPECT_EQ(-1, kit_set_handle_reset_var(h, &resetVar));
}

TEST_F(HandleTest, CallbackReturningOneKeepsTheHandle) {
    HandleValue h = add();
    int resetVar = h;
    kit_set_handle_reset_var(h, &resetVar);
    record_of(h)->keep = 1;
    EXPECT_EQ(0, kit_delete_handle(h));
    EXPECT_EQ(1, g_termCalls);
    ASSERT_NE(nullptr, record_of(h));
    EXPECT_EQ(h, resetVar);
    EXPECT_EQ(0, record_of(h)->head.deleteRequested);
    EXPECT_EQ(1, kit_handle_table(kType)->liveCount);

    // A later delete runs the callback again, and this time the record goes.
    record_of(h)->keep = 0;
    EXPECT_EQ(0, kit_delete_handle(h));
    EXPECT_EQ(2, g_termCalls);
    EXPECT_EQ(nullptr, record_of(h));
    EXPECT_EQ(-1, resetVar);
}

TEST_F(HandleTest, CallbacksMayDeleteOtherHandles) {
    // Of another type (as a model frees its base) and of the same type, inside delete-all.
    HandleValue base = add(kOtherType);
    HandleValue model = add();
    HandleValue sibling = add();
    record_of(model)->partner = base;
    record_of(sibling)->partner = model;
    EXPECT_EQ(0, kit_delete_handle(sibling));
    EXPECT_EQ(nullptr, record_of(model));
    EXPECT_EQ(nullptr, record_of(base, kOtherType));
    EXPECT_EQ(3, g_termCalls);

    HandleValue x = add(), y = add(), z = add();
    record_of(x)->partner = z;
    EXPECT_EQ(0, kit_delete_all_handles(kType));
    EXPECT_EQ(nullptr, record_of(y));
    EXPECT_EQ(0, kit_handle_table(kType)->liveCount);
    EXPECT_EQ(6, g_termCalls);  // z once, through x
}

TEST_F(HandleTest, DeleteAllKeepsWhatTheCallbackKeeps) {
    HandleValue handles[5];
    for (HandleValue& h : handles) h = add();
    record_of(handles[1])->keep = 1;
    record_of(handles[4])->keep = 1;
    EXPECT_EQ(0, kit_delete_all_handles(kType));
    EXPECT_EQ(5, g_termCalls);
    const KitHandleTable* t = kit_handle_table(kType);
    EXPECT_EQ(2, t->liveCount);
    EXPECT_NE(nullptr, record_of(handles[1]));
    EXPECT_NE(nullptr, record_of(handles[4]));
    EXPECT_EQ(1, t->lowestUsed);
    EXPECT_EQ(4, t->highestUsed);

    // On a type that is not set up: refused, nothing happens.
    EXPECT_EQ(-1, kit_delete_all_handles(kUnusedType));
    EXPECT_EQ(-1, kit_delete_all_handles(-3));
    EXPECT_EQ(-1, kit_term_handle_type(kUnusedType));
    // Setting up a type twice fails and leaves the first set-up alone.
    EXPECT_EQ(-1, kit_init_handle_type(kType, sizeof(TestRecord), 4, kit_return_zero, test_term, u"Again"));
    EXPECT_EQ(8, t->maxCount);
    // Terminating the type with records left frees them (TearDown checks nothing leaked).
}

TEST_F(HandleTest, SlotBookkeepingAndLiveList) {
    const KitHandleTable* t = kit_handle_table(kType);
    EXPECT_EQ(-1, t->lowestUsed);
    EXPECT_EQ(-1, t->highestUsed);
    HandleValue h[4];
    for (HandleValue& v : h) v = add();
    EXPECT_EQ(0, t->lowestUsed);
    EXPECT_EQ(3, t->highestUsed);
    kit_delete_handle(h[0]);
    kit_delete_handle(h[3]);
    EXPECT_EQ(1, t->lowestUsed);
    EXPECT_EQ(2, t->highestUsed);
    // Slots are read by index between lowest and highest.
    EXPECT_EQ(&record_of(h[1])->head, t->records[1]);
    EXPECT_EQ(nullptr, t->records[0]);

    // The live list holds exactly the live records, in the order they were made.
    HandleValue late = add();  // takes slot 0 again
    EXPECT_EQ(0, slot_of(late));
    std::vector<HandleValue> listed;
    for (HandleHeader* r = t->first; r; r = r->node.next) listed.push_back(r->handle);
    EXPECT_EQ((std::vector<HandleValue>{h[1], h[2], late}), listed);
    EXPECT_EQ(late, t->last->handle);
    EXPECT_EQ(3, t->liveCount);
    kit_delete_handle(h[1]);
    kit_delete_handle(h[2]);
    kit_delete_handle(late);
    EXPECT_EQ(nullptr, t->first);
    EXPECT_EQ(-1, t->lowestUsed);
}

void capture_log(const char* text, void* context) {
    static_cast<std::string*>(context)->append(text);
}

TEST_F(HandleTest, FullTableLogsAndRefuses) {
    std::string log;
    kit_log_set_hook(capture_log, &log);
    std::vector<HandleValue> handles;
    for (int i = 0; i < 8; i++) handles.push_back(add());
    EXPECT_EQ(-1, kit_add_handle(kType, 0, -1));
    kit_log_set_hook(nullptr, nullptr);
    EXPECT_EQ("Test ハンドルの数が上限の 8 個に達しました\n", log) << "the type's wide name, whole";
    EXPECT_EQ(8, kit_handle_table(kType)->liveCount);
    // A freed slot is usable again.
    kit_delete_handle(handles[5]);
    HandleValue h = add();
    EXPECT_EQ(5, slot_of(h));
}

TEST_F(HandleTest, ReuseHandleTakesItsOwnSlotOnlyWhenFree) {
    HandleValue h = add();
    EXPECT_EQ(-1, kit_add_handle(kType, 0, h));  // slot taken
    kit_delete_handle(h);
    EXPECT_EQ(h, kit_add_handle(kType, 0, h));
    EXPECT_NE(nullptr, record_of(h));
    EXPECT_EQ(-1, kit_add_handle(kType, 0, add(kOtherType)));  // wrong type
}

TEST(HandleThreads, ConcurrentAddsAndDeletesKeepTheTableConsistent) {
    const int type = 23;
    size_t baseBlocks = kit_memory_live_blocks();
    ASSERT_EQ(0, kit_init_handle_type(type, sizeof(TestRecord), 256, kit_return_zero, nullptr, u"Threads"));
    const int threads = 4, rounds = 2000;
    std::vector<std::vector<HandleValue>> kept(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([t, type, &kept] {
            HandleValue mine[8];
            for (int i = 0; i < rounds; i++) {
                HandleValue& h = mine[i % 8];
                if (i >= 8) {
                    // The record still carries what this thread wrote into it.
                    TestRecord* r = record_of(h, type);
                    if (!r || r->payload != t * 100000 + i - 8 || kit_delete_handle(h) != 0) return;
                }
                h = kit_add_handle(type, 0, -1);
                if (h == -1) return;
                record_of(h, type)->payload = t * 100000 + i;
            }
            kept[t].assign(mine, mine + 8);
        });
    }
    for (std::thread& w : workers) w.join();
    std::set<HandleValue> all;
    for (const auto& k : kept) {
        ASSERT_EQ(8u, k.size());
        all.insert(k.begin(), k.end());
    }
    EXPECT_EQ(static_cast<size_t>(threads * 8), all.size());
    EXPECT_EQ(threads * 8, kit_handle_table(type)->liveCount);
    EXPECT_EQ(0, kit_delete_all_handles(type));
    EXPECT_EQ(0, kit_handle_table(type)->liveCount);
    EXPECT_EQ(0, kit_term_handle_type(type));
    EXPECT_EQ(baseBlocks, kit_memory_live_blocks());
}

}  // namespace
