// Handle manager and background loading: the lock-free handle check every model operation starts
// with (goal: at most 10 ns), and the round trip of an empty queued load (queue, arm, run on a
// loader thread, pending count back to 0).
#include "platform/core/kit_async.h"
#include "platform/core/kit_handle.h"

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

namespace {

const int kBenchType = 25;

struct BenchRecord {
    HandleHeader head;
    int payload;
};

void BM_HandleCheck(benchmark::State& state) {
    kit_init_handle_type(kBenchType, sizeof(BenchRecord), 32768, kit_return_zero, nullptr, u"Bench");
    std::vector<HandleValue> handles;
    for (int i = 0; i < 1024; i++) handles.push_back(kit_add_handle(kBenchType, 0, -1));
    size_t i = 0;
    for (auto _ : state) {
        HandleHeader* r = kit_get_handle_record(handles[i & 1023], kBenchType);
        benchmark::DoNotOptimize(r);
        i++;
    }
    kit_delete_all_handles(kBenchType);
    kit_term_handle_type(kBenchType);
}
BENCHMARK(BM_HandleCheck);

void empty_job(AsyncLoadRecord* record) {
    size_t cursor = 0;
    kit_end_handle_async(kit_async_unpack_int(record, &cursor));
}

void BM_QueuedEmptyLoadRoundTrip(benchmark::State& state) {
    kit_set_main_thread();
    kit_init_handle_type(kBenchType, sizeof(BenchRecord), 32768, kit_return_zero, nullptr, u"Bench");
    HandleValue handle = kit_add_handle(kBenchType, 0, -1);
    for (auto _ : state) {
        AsyncLoadRecord* record = kit_new_async_load_record(sizeof(int));
        record->job = empty_job;
        size_t cursor = 0;
        kit_async_pack_int(record, &cursor, handle);
        kit_queue_async_load(record);
        kit_begin_handle_async(handle, record->slot);
        while (kit_get_async_load_count() != 0) {
            kit_pump_main_thread_jobs();
            std::this_thread::yield();
        }
    }
    kit_async_shutdown();
    kit_delete_all_handles(kBenchType);
    kit_term_handle_type(kBenchType);
}
BENCHMARK(BM_QueuedEmptyLoadRoundTrip)->UseRealTime();

}  // namespace
