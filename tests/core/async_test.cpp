// Background loading: loader threads and the pending-load count, deletion of queued and running
// loads, the hand-over of device work to the main thread, the begin/end order, parameter packing,
// shut-down and the kit's critical sections.
#include "platform/core/kit_async.h"
#include "platform/core/kit_handle.h"
#include "platform/core/kit_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

const int kJobType = 24;

struct JobRecord {
    HandleHeader head;
    int payload;
};

// A gate that jobs wait at until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

const int kMaxParams = 64;

// What jobs record, reset by the fixture.
Gate* g_gate;
std::atomic<int> g_runs[kMaxParams];
std::atomic<int> g_offMain[kMaxParams];
std::atomic<int> g_concurrent;
std::atomic<int> g_maxConcurrent;
std::atomic<int> g_termCalls;
std::atomic<int> g_deviceJobs;
std::atomic<int> g_deviceJobsOnMain;
std::atomic<int> g_deviceJobsAtTerm;
std::atomic<int> g_wakeups;

int device_job(void*) {
    if (kit_is_main_thread()) g_deviceJobsOnMain++;
    g_deviceJobs++;
    return 7;
}

// When set, a terminate callback that runs on a loader thread says so, hands device work to the
// main thread and then waits at this gate, like a model's release of its device buffers.
std::atomic<Gate*> g_termGate{nullptr};
std::atomic<int> g_termEnteredOffMain;
std::atomic<int> g_termDoneOffMain;

int job_term(HandleHeader*) {
    g_termCalls++;
    g_deviceJobsAtTerm = g_deviceJobs.load();
    Gate* gate = g_termGate.load();
    if (gate && !kit_is_main_thread()) {
        g_termEnteredOffMain = 1;
        kit_run_on_main_thread(device_job, nullptr);
        gate->wait();
        g_termDoneOffMain = 1;
    }
    return 0;
}

void count_wakeup() {
    g_wakeups++;
}

// Reads the parameters the way the model loader does: handle first, then its own int.
void unpack(AsyncLoadRecord* record, HandleValue* handle, int* param) {
    size_t cursor = 0;
    *handle = kit_async_unpack_int(record, &cursor);
    *param = kit_async_unpack_int(record, &cursor);
}

// Runs once per load, on a loader thread; waits at the gate while counted as running.
void gated_job(AsyncLoadRecord* record) {
    HandleValue handle;
    int param;
    unpack(record, &handle, &param);
    g_runs[param]++;
    g_offMain[param] = kit_is_main_thread() ? 0 : 1;
    int now = ++g_concurrent;
    int seen = g_maxConcurrent.load();
    while (now > seen && !g_maxConcurrent.compare_exchange_weak(seen, now)) {
    }
    g_gate->wait();
    g_concurrent--;
    kit_end_handle_async(handle);
}

// Packs like the model loader and queues, then begins the handle's loading state: the order the
// model code uses (begin only after the queue call returned).
AsyncLoadRecord* make_record(KitAsyncJobFn job, HandleValue handle, int param) {
    size_t size = 0;
    kit_async_pack_int(nullptr, &size, handle);
    kit_async_pack_int(nullptr, &size, param);
    AsyncLoadRecord* record = kit_new_async_load_record(size);
    if (!record) return nullptr;
    record->job = job;
    size_t cursor = 0;
    kit_async_pack_int(record, &cursor, handle);
    kit_async_pack_int(record, &cursor, param);
    return record;
}

HandleValue queue_load(KitAsyncJobFn job, int param) {
    HandleValue handle = kit_add_handle(kJobType, 0, -1);
    AsyncLoadRecord* record = make_record(job, handle, param);
    if (handle == -1 || !record || kit_queue_async_load(record) != 0) {
        kit_free_async_load_record(record);
        kit_delete_handle(handle);
        return -1;
    }
    kit_begin_handle_async(handle, record->slot);
    return handle;
}

// Pumps main-thread jobs until the condition holds; false after ten seconds.
template <typename Condition>
bool pump_until(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        kit_pump_main_thread_jobs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class AsyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        baseBlocks = kit_memory_live_blocks();
        kit_set_main_thread();
        g_gate = &gate;
        for (int i = 0; i < kMaxParams; i++) {
            g_runs[i] = 0;
            g_offMain[i] = 0;
        }
        g_concurrent = 0;
        g_maxConcurrent = 0;
        g_termCalls = 0;
        g_deviceJobs = 0;
        g_deviceJobsOnMain = 0;
        g_deviceJobsAtTerm = -1;
        g_wakeups = 0;
        ASSERT_EQ(0, kit_init_handle_type(kJobType, sizeof(JobRecord), 128, kit_return_zero, job_term, u"Job"));
    }
    void TearDown() override {
        gate.release();
        kit_async_shutdown();
        EXPECT_EQ(0, kit_get_async_load_count());
        kit_delete_all_handles(kJobType);
        kit_term_handle_type(kJobType);
        EXPECT_EQ(baseBlocks, kit_memory_live_blocks());
    }
    Gate gate;
    size_t baseBlocks = 0;
};

TEST_F(AsyncTest, ManyLoadsRunOnceOffTheMainThreadAtMost32AtATime) {
    const int loads = 40;
    HandleValue handles[loads];
    for (int i = 0; i < loads; i++) {
        handles[i] = queue_load(gated_job, i);
        ASSERT_NE(-1, handles[i]);
    }
    EXPECT_EQ(loads, kit_get_async_load_count());
    ASSERT_TRUE(pump_until([] { return g_concurrent.load() == 32; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(32, g_maxConcurrent.load());
    EXPECT_EQ(loads, kit_get_async_load_count());
    for (HandleValue h : handles) EXPECT_EQ(1, kit_get_handle_async_count(h));

    gate.release();
    ASSERT_TRUE(pump_until([] { return kit_get_async_load_count() == 0; }));
    for (int i = 0; i < loads; i++) {
        EXPECT_EQ(1, g_runs[i].load()) << i;
        EXPECT_EQ(1, g_offMain[i].load()) << i;
        EXPECT_EQ(0, kit_get_handle_async_count(handles[i])) << i;
        EXPECT_NE(nullptr, kit_get_handle_record(handles[i], kJobType)) << i;
    }
}

std::atomic<int> g_ended;

void end_then_wait_job(AsyncLoadRecord* record) {
    HandleValue handle;
    int param;
    unpack(record, &handle, &param);
    kit_end_handle_async(handle);
    g_ended = 1;
    g_gate->wait();
}

TEST_F(AsyncTest, CountDropsOnlyAfterTheJobReturned) {
    g_ended = 0;
    HandleValue h = queue_load(end_then_wait_job, 0);
    ASSERT_TRUE(pump_until([] { return g_ended.load() == 1; }));
    EXPECT_EQ(0, kit_get_handle_async_count(h));  // the handle left its loading state...
    EXPECT_EQ(1, kit_get_async_load_count());     // ...but the job is still on its way out
    gate.release();
    ASSERT_TRUE(pump_until([] { return kit_get_async_load_count() == 0; }));
}

TEST_F(AsyncTest, DeleteWhileQueuedRemovesTheLoad) {
    // Occupy every loader thread so the next load stays queued.
    for (int i = 0; i < 32; i++) ASSERT_NE(-1, queue_load(gated_job, i));
    ASSERT_TRUE(pump_until([] { return g_concurrent.load() == 32; }));
    HandleValue victim = queue_load(gated_job, 40);
    ASSERT_NE(-1, victim);
    EXPECT_EQ(33, kit_get_async_load_count());

    EXPECT_EQ(0, kit_delete_handle(victim));
    EXPECT_EQ(32, kit_get_async_load_count());
    EXPECT_EQ(1, g_termCalls.load());
    EXPECT_EQ(nullptr, kit_get_handle_record(victim, kJobType));

    gate.release();
    ASSERT_TRUE(pump_until([] { return kit_get_async_load_count() == 0; }));
    EXPECT_EQ(0, g_runs[40].load());
    EXPECT_EQ(1, g_runs[0].load());
}

std::atomic<int> g_started;
std::atomic<int> g_ownDelete;
std::atomic<int> g_deviceResults;

// Waits until the main thread has asked to delete its handle, then hands two pieces of device work
// to the main thread, ends the loading state and, like a failed model load, deletes its own handle.
void device_work_job(AsyncLoadRecord* record) {
    HandleValue handle;
    int param;
    unpack(record, &handle, &param);
    HandleHeader* header = kit_get_handle_record(handle, kJobType);
    g_started = 1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!__atomic_load_n(&header->deleteRequested, __ATOMIC_ACQUIRE) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g_deviceResults += kit_run_on_main_thread(device_job, nullptr);
    g_deviceResults += kit_run_on_main_thread(device_job, nullptr);
    kit_end_handle_async(handle);
    g_ownDelete = kit_delete_handle(handle);
}

TEST_F(AsyncTest, DeleteWhileRunningWaitsAndRunsTheHandedOverDeviceWork) {
    g_started = 0;
    g_ownDelete = 99;
    g_deviceResults = 0;
    kit_set_main_thread_wakeup(count_wakeup);
    HandleValue h = queue_load(device_work_job, 0);
    ASSERT_TRUE(pump_until([] { return g_started.load() == 1; }));

    EXPECT_EQ(0, kit_delete_handle(h));
    kit_set_main_thread_wakeup(nullptr);
    EXPECT_EQ(2, g_deviceJobsOnMain.load());
    EXPECT_EQ(14, g_deviceResults.load());
    EXPECT_EQ(2, g_deviceJobsAtTerm.load());  // the callback ran after the load ended
    EXPECT_EQ(1, g_termCalls.load());
    EXPECT_GE(g_wakeups.load(), 2);
    EXPECT_EQ(nullptr, kit_get_handle_record(h, kJobType));

    ASSERT_TRUE(pump_until([] { return kit_get_async_load_count() == 0; }));
    EXPECT_EQ(-1, g_ownDelete.load());  // the main thread's delete came first
    EXPECT_EQ(1, g_termCalls.load());
}

// Like a failed model read: ends the loading state and deletes its own handle.
void failing_load_job(AsyncLoadRecord* record) {
    HandleValue handle;
    int param;
    unpack(record, &handle, &param);
    kit_end_handle_async(handle);
    g_ownDelete = kit_delete_handle(handle);
}

TEST_F(AsyncTest, TheEndWaitsForALoaderDeletingItsFailedHandle) {
    Gate termGate;
    g_termGate = &termGate;
    g_termEnteredOffMain = 0;
    g_termDoneOffMain = 0;
    g_ownDelete = 99;
    HandleValue failing = queue_load(failing_load_job, 0);
    HandleValue idle = kit_add_handle(kJobType, 0, -1);
    ASSERT_NE(-1, failing);
    ASSERT_NE(-1, idle);
    // The loader is inside its own delete now: the record is its to free.
    ASSERT_TRUE(pump_until([] { return g_termEnteredOffMain.load() == 1; }));

    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        termGate.release();
    });
    // The end deletes what is left, then waits for the loader's delete, running the device work
    // that delete hands over; only then may the table go.
    EXPECT_EQ(0, kit_delete_all_handles(kJobType));
    EXPECT_EQ(1, g_termDoneOffMain.load());
    EXPECT_EQ(nullptr, kit_get_handle_record(idle, kJobType));
    EXPECT_EQ(0, kit_term_handle_type(kJobType));
    opener.join();
    g_termGate = nullptr;
    ASSERT_TRUE(pump_until([] { return kit_get_async_load_count() == 0; }));
    EXPECT_EQ(0, g_ownDelete.load());
    EXPECT_EQ(2, g_termCalls.load());
    EXPECT_EQ(1, g_deviceJobsOnMain.load());
}

std::atomic<int> g_quickRuns;

void quick_job(AsyncLoadRecord* record) {
    HandleValue handle;
    int param;
    unpack(record, &handle, &param);
    g_quickRuns++;
    kit_end_handle_async(handle);
}

TEST_F(AsyncTest, ALoadThatEndsAtOnceNeverEndsBeforeItBegan) {
    g_quickRuns = 0;
    HandleValue h = kit_add_handle(kJobType, 0, -1);
    AsyncLoadRecord* record = make_record(quick_job, h, 0);
    ASSERT_EQ(0, kit_queue_async_load(record));
    int slot = record->slot;
    // Give a loader thread every chance to run the job before the handle's loading state begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(0, g_quickRuns.load());
    EXPECT_EQ(1, kit_get_async_load_count());
    kit_begin_handle_async(h, slot);
    ASSERT_TRUE(pump_until([] { return kit_get_async_load_count() == 0; }));
    EXPECT_EQ(1, g_quickRuns.load());
    HandleHeader* header = kit_get_handle_record(h, kJobType);
    ASSERT_NE(nullptr, header);
    EXPECT_EQ(0, header->asyncLoadCount);
    EXPECT_EQ(-1, header->asyncLoadIndex);
}

TEST_F(AsyncTest, HandOverRunsOnTheMainThreadAndWaitingPumpsIt) {
    kit_set_main_thread_wakeup(count_wakeup);
    // On the main thread the work runs directly.
    EXPECT_EQ(7, kit_run_on_main_thread(device_job, nullptr));
    EXPECT_EQ(1, g_deviceJobsOnMain.load());
    EXPECT_EQ(0, g_wakeups.load());

    // A record being filled by another thread (made with the async flag); waiting for it runs the
    // work that thread hands over, or it would never end.
    HandleValue h = kit_add_handle(kJobType, 1, -1);
    int ranOffMain = -1;
    int result = 0;
    std::thread filler([&] {
        ranOffMain = kit_run_main_thread_jobs();
        result = kit_run_on_main_thread(device_job, nullptr);
        kit_end_handle_async(h);
    });
    kit_wait_handle_async(h);
    filler.join();
    kit_set_main_thread_wakeup(nullptr);
    EXPECT_EQ(0, ranOffMain);
    EXPECT_EQ(7, result);
    EXPECT_EQ(2, g_deviceJobsOnMain.load());
    EXPECT_EQ(1, g_wakeups.load());
    EXPECT_EQ(0, kit_get_handle_async_count(h));
}

void hand_over_job(AsyncLoadRecord* record) {
    HandleValue handle;
    int param;
    unpack(record, &handle, &param);
    kit_run_on_main_thread(device_job, nullptr);
    g_runs[param]++;
    kit_end_handle_async(handle);
}

TEST_F(AsyncTest, ShutdownFinishesArmedLoadsAndDropsUnarmedOnes) {
    HandleValue h = queue_load(hand_over_job, 1);
    ASSERT_NE(-1, h);
    AsyncLoadRecord* never = make_record(hand_over_job, -1, 2);
    ASSERT_EQ(0, kit_queue_async_load(never));  // never begun
    kit_async_shutdown();
    EXPECT_EQ(1, g_runs[1].load());
    EXPECT_EQ(0, g_runs[2].load());
    EXPECT_EQ(1, g_deviceJobsOnMain.load());
    EXPECT_EQ(0, kit_get_async_load_count());
    // Loading works again after a shut-down.
    ASSERT_NE(-1, queue_load(hand_over_job, 3));
    ASSERT_TRUE(pump_until([] { return kit_get_async_load_count() == 0; }));
    EXPECT_EQ(1, g_runs[3].load());
}

TEST_F(AsyncTest, QueueRefusesARecordWithoutJob) {
    EXPECT_EQ(-1, kit_queue_async_load(nullptr));
    AsyncLoadRecord* record = kit_new_async_load_record(0);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(-1, kit_queue_async_load(record));
    kit_free_async_load_record(record);
}

struct Params {
    float angle;
    int flags[3];
    char tag;
};

TEST(AsyncPacking, RoundTripWithAMeasuringPass) {
    size_t baseBlocks = kit_memory_live_blocks();
    Params params = {1.5620697f, {1, -2, 3}, 'm'};
    const KitWChar* path = u"media/モデル/kv1g.mv1";
    const KitWChar* folder = u"C:\\x\\";
    const char odd[3] = {'a', 'b', 'c'};  // leaves the cursor odd before a text
    auto pack_all = [&](AsyncLoadRecord* record, size_t* cursor) {
        int failures = 0;
        failures += kit_async_pack_struct(record, cursor, &params, sizeof(params)) != 0;
        failures += kit_async_pack_int(record, cursor, -5) != 0;
        failures += kit_async_pack_struct(record, cursor, odd, sizeof(odd)) != 0;
        failures += kit_async_pack_string(record, cursor, path) != 0;
        failures += kit_async_pack_string(record, cursor, nullptr) != 0;
        failures += kit_async_pack_string(record, cursor, folder) != 0;
        return failures;
    };
    size_t size = 0;
    ASSERT_EQ(0, pack_all(nullptr, &size));

    AsyncLoadRecord* record = kit_new_async_load_record(size);
    ASSERT_NE(nullptr, record);
    size_t cursor = 0;
    ASSERT_EQ(0, pack_all(record, &cursor));
    EXPECT_EQ(size, cursor);

    cursor = 0;
    Params back;
    ASSERT_EQ(0, kit_async_unpack_struct(record, &cursor, &back, sizeof(back)));
    EXPECT_EQ(0, std::memcmp(&params, &back, sizeof(back)));
    EXPECT_EQ(-5, kit_async_unpack_int(record, &cursor));
    char oddBack[3];
    ASSERT_EQ(0, kit_async_unpack_struct(record, &cursor, oddBack, sizeof(oddBack)));
    EXPECT_EQ(0, std::memcmp(odd, oddBack, 3));
    const KitWChar* text = kit_async_unpack_string(record, &cursor);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(std::u16string(path), std::u16string(text));
    text = kit_async_unpack_string(record, &cursor);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(u"", std::u16string(text));
    text = kit_async_unpack_string(record, &cursor);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(std::u16string(folder), std::u16string(text));
    EXPECT_EQ(size, cursor);

    // Nothing may be read past the end.
    EXPECT_EQ(-1, kit_async_unpack_int(record, &cursor));
    EXPECT_EQ(nullptr, kit_async_unpack_string(record, &cursor));
    EXPECT_EQ(size, cursor);
    kit_free_async_load_record(record);

    // One byte short: only the last text fails.
    record = kit_new_async_load_record(size - 1);
    cursor = 0;
    EXPECT_EQ(1, pack_all(record, &cursor));
    kit_free_async_load_record(record);

    // A text without its terminator inside the record is refused.
    record = kit_new_async_load_record(6);
    std::memset(record->data, 'A', 6);
    cursor = 0;
    EXPECT_EQ(nullptr, kit_async_unpack_string(record, &cursor));
    EXPECT_EQ(0u, cursor);
    kit_free_async_load_record(record);
    EXPECT_EQ(baseBlocks, kit_memory_live_blocks());
}

TEST(AsyncLocks, DeviceLocksWorkWithoutSetUpAndAreReentrant) {
    KitCriticalSection* lock = &kit_d3d11_lock;
    kit_critical_section_enter(lock, "first.cpp", 10);
    kit_critical_section_enter(lock, "second.cpp", 20);
    EXPECT_STREQ("second.cpp", lock->file);
    EXPECT_EQ(20, lock->line);
    std::atomic<int> entered{0};
    std::thread other([&] {
        kit_critical_section_enter(lock, "other.cpp", 30);
        entered = 1;
        kit_critical_section_leave(lock);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0, entered.load());
    kit_critical_section_leave(lock);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(0, entered.load());  // still held once
    kit_critical_section_leave(lock);
    other.join();
    EXPECT_EQ(1, entered.load());

    KitCriticalSection own;
    kit_critical_section_init(&own);
    kit_critical_section_enter(&own, __FILE__, __LINE__);
    kit_critical_section_enter(&kit_d3d9_lock, __FILE__, __LINE__);
    kit_critical_section_leave(&kit_d3d9_lock);
    kit_critical_section_leave(&own);
    kit_critical_section_delete(&own);
    EXPECT_EQ(nullptr, own.impl);
}

}  // namespace
