// Background loading: the queue of load records and the loader threads that run them, the packing
// of load parameters, the hand-over of device work from other threads to the main thread, waiting
// for a handle's pending loads, and the kit's re-entrant critical sections.
//
// Ordering rules kept here:
//  - A queued record runs only after kit_begin_handle_async has armed it. The model code begins a
//    handle's loading state only after the record is queued, so without arming a fast job could
//    end the loading state before it began and leave the handle loading for ever.
//  - The pending-load count drops only after a job function has returned and its record is freed.
//  - No kit lock is held while a job runs or while a thread waits for the main thread.
#include "platform/core/kit_async.h"

#include "platform/core/kit_handle.h"
#include "platform/core/kit_memory.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

const int kMaxLoaderThreads = 32;
// Waits re-check their condition at least this often, in case a wake-up came from outside the kit.
const std::chrono::milliseconds kWaitSlice(100);

// A load record as the kit keeps it: the public part first, the kit's bookkeeping, then the
// packed parameters in the same allocation.
struct LoadEntry {
    AsyncLoadRecord record;
    HandleValue handle;  // named by kit_begin_handle_async; -1 until then
    int armed;           // runnable (kit_begin_handle_async has named the slot)
};

const size_t kEntryRoom =
    (sizeof(LoadEntry) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

struct MainThreadJob {
    int (*fn)(void* context);
    void* context;
    int result;
    bool done;
};

struct AsyncState {
    // Loader queue: queued records (oldest first) and the threads that run them.
    std::mutex queueMutex;
    std::condition_variable queueCv;
    std::deque<LoadEntry*> queued;
    int running = 0;       // jobs started whose function has not returned yet
    int idleThreads = 0;   // loader threads waiting for an armed record
    int liveThreads = 0;   // loader threads not yet finished
    bool stopping = false;
    int nextSlot = 0;
    std::vector<std::thread> threads;

    // Jobs handed to the main thread, and a change counter that every waiter watches: it moves when
    // a job is handed over or done, a load ends or is removed, or a loader thread stops.
    std::mutex signalMutex;
    std::condition_variable signalCv;
    std::deque<MainThreadJob*> mainJobs;
    unsigned long long changes = 0;
};

// Made once and never destroyed, so loader threads still blocked at program exit never touch a
// destroyed mutex and no joinable std::thread is destroyed.
AsyncState& state() {
    static AsyncState* s = new AsyncState;
    return *s;
}

std::atomic<int> g_asyncEnabled{0};
std::atomic<bool> g_mainThreadSet{false};
std::atomic<std::thread::id> g_mainThread{std::thread::id()};
std::atomic<void (*)(void)> g_mainThreadWakeup{nullptr};
thread_local bool t_isLoaderThread = false;

LoadEntry* entry_of(AsyncLoadRecord* record) {
    return reinterpret_cast<LoadEntry*>(record);
}

void signal_change() {
    AsyncState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.signalMutex);
        s.changes++;
    }
    s.signalCv.notify_all();
}

unsigned long long change_count() {
    AsyncState& s = state();
    std::lock_guard<std::mutex> lock(s.signalMutex);
    return s.changes;
}

void wait_for_change(unsigned long long seen) {
    AsyncState& s = state();
    std::unique_lock<std::mutex> lock(s.signalMutex);
    s.signalCv.wait_for(lock, kWaitSlice, [&] { return s.changes != seen; });
}

// Oldest armed record, taken off the queue (queue lock held).
LoadEntry* take_armed(AsyncState& s) {
    for (auto it = s.queued.begin(); it != s.queued.end(); ++it) {
        if ((*it)->armed) {
            LoadEntry* e = *it;
            s.queued.erase(it);
            return e;
        }
    }
    return nullptr;
}

void loader_thread_main() {
    t_isLoaderThread = true;
#ifdef _WIN32
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
#endif
    AsyncState& s = state();
    std::unique_lock<std::mutex> lock(s.queueMutex);
    for (;;) {
        LoadEntry* e = take_armed(s);
        if (e) {
            s.running++;
            lock.unlock();
            e->record.job(&e->record);
            kit_free(e);
            lock.lock();
            s.running--;
            lock.unlock();
            signal_change();
            lock.lock();
            continue;
        }
        if (s.stopping) break;
        s.idleThreads++;
        s.queueCv.wait(lock);
        s.idleThreads--;
    }
    s.liveThreads--;
    lock.unlock();
    signal_change();
}

bool room_for(const AsyncLoadRecord* record, size_t cursor, size_t size) {
    return cursor <= record->dataSize && size <= record->dataSize - cursor;
}

size_t align_for_text(size_t cursor) {
    return (cursor + alignof(KitWChar) - 1) / alignof(KitWChar) * alignof(KitWChar);
}

std::recursive_mutex* section_mutex(KitCriticalSection* cs) {
    void* impl = __atomic_load_n(&cs->impl, __ATOMIC_ACQUIRE);
    if (impl) return static_cast<std::recursive_mutex*>(impl);
    // The kit's own sections are plain globals used without set-up: make the mutex on first use.
    std::recursive_mutex* fresh = new std::recursive_mutex;
    void* expected = nullptr;
    if (__atomic_compare_exchange_n(&cs->impl, &expected, static_cast<void*>(fresh), false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
        return fresh;
    }
    delete fresh;
    return static_cast<std::recursive_mutex*>(expected);
}

}  // namespace

// ---- on/off flag -----------------------------------------------------------------------------

void kit_enable_async_loading(int on) {
    g_asyncEnabled.store(on ? 1 : 0);
}

int kit_async_loading_enabled(void) {
    return g_asyncEnabled.load();
}

// ---- load records and the queue -----------------------------------------------------------------

AsyncLoadRecord* kit_new_async_load_record(size_t dataSize) {
    if (dataSize > static_cast<size_t>(-1) - kEntryRoom) return nullptr;
    unsigned char* block = static_cast<unsigned char*>(KIT_ALLOC(kEntryRoom + dataSize));
    if (!block) return nullptr;
    kit_memory_fill(block, 0, kEntryRoom + dataSize);
    LoadEntry* e = reinterpret_cast<LoadEntry*>(block);
    e->record.job = nullptr;
    e->record.slot = -1;
    e->record.dataSize = dataSize;
    e->record.data = block + kEntryRoom;
    e->handle = -1;
    e->armed = 0;
    return &e->record;
}

void kit_free_async_load_record(AsyncLoadRecord* record) {
    kit_free(record);
}

int kit_queue_async_load(AsyncLoadRecord* record) {
    if (!record || !record->job) return -1;
    AsyncState& s = state();
    LoadEntry* e = entry_of(record);
    std::lock_guard<std::mutex> lock(s.queueMutex);
    e->handle = -1;
    e->armed = 0;
    record->slot = s.nextSlot;
    // Slot numbers are not reused until the counter wraps; the handle stored at arming is checked
    // too, so an old pending-load index can never remove someone else's record.
    s.nextSlot = (s.nextSlot + 1) & 0x7fffffff;
    s.queued.push_back(e);
    // Threads are made on demand: one more whenever the records waiting outnumber idle threads.
    if (static_cast<int>(s.queued.size()) > s.idleThreads && static_cast<int>(s.threads.size()) < kMaxLoaderThreads &&
        !s.stopping) {
        try {
            s.threads.emplace_back(loader_thread_main);
            s.liveThreads++;
        } catch (...) {
            if (s.threads.empty()) {
                s.queued.pop_back();
                return -1;
            }
        }
    }
    return 0;
}

void kit_async_arm_queued(int slot, HandleValue handle) {
    AsyncState& s = state();
    bool armed = false;
    {
        std::lock_guard<std::mutex> lock(s.queueMutex);
        for (LoadEntry* e : s.queued) {
            if (e->record.slot == slot && !e->armed) {
                e->handle = handle;
                e->armed = 1;
                armed = true;
                break;
            }
        }
    }
    if (armed) s.queueCv.notify_one();
}

int kit_async_remove_queued(int slot, HandleValue handle) {
    AsyncState& s = state();
    LoadEntry* found = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.queueMutex);
        for (auto it = s.queued.begin(); it != s.queued.end(); ++it) {
            if ((*it)->record.slot == slot && (*it)->handle == handle) {
                found = *it;
                s.queued.erase(it);
                break;
            }
        }
    }
    if (!found) return 0;
    kit_free(found);
    signal_change();
    return 1;
}

int kit_get_async_load_count(void) {
    AsyncState& s = state();
    std::lock_guard<std::mutex> lock(s.queueMutex);
    return static_cast<int>(s.queued.size()) + s.running;
}

void kit_async_shutdown(void) {
    AsyncState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.queueMutex);
        s.stopping = true;
    }
    s.queueCv.notify_all();
    // Loader threads finish the armed records first; their device work still needs the main thread.
    bool onMain = kit_is_main_thread() != 0;
    for (;;) {
        unsigned long long seen = change_count();
        if (onMain) kit_run_main_thread_jobs();
        {
            std::lock_guard<std::mutex> lock(s.queueMutex);
            if (s.liveThreads == 0) break;
        }
        wait_for_change(seen);
    }
    std::vector<std::thread> threads;
    std::deque<LoadEntry*> leftovers;
    {
        std::lock_guard<std::mutex> lock(s.queueMutex);
        threads.swap(s.threads);
        leftovers.swap(s.queued);  // never armed, so never runnable
        s.stopping = false;
    }
    for (std::thread& t : threads) t.join();
    for (LoadEntry* e : leftovers) kit_free(e);
    if (!leftovers.empty()) signal_change();
}

// ---- packing of load parameters ---------------------------------------------------------------

int kit_async_pack_struct(AsyncLoadRecord* record, size_t* cursor, const void* data, size_t size) {
    if (!cursor) return -1;
    if (record) {
        if (!room_for(record, *cursor, size)) return -1;
        kit_memory_copy(record->data + *cursor, data, size);
    }
    *cursor += size;
    return 0;
}

int kit_async_pack_int(AsyncLoadRecord* record, size_t* cursor, int value) {
    return kit_async_pack_struct(record, cursor, &value, sizeof(value));
}

// Texts are stored with their terminator, aligned for the wide type, so that unpacking can hand out
// a pointer into the record. A null text is stored as an empty one.
int kit_async_pack_string(AsyncLoadRecord* record, size_t* cursor, const KitWChar* text) {
    if (!cursor) return -1;
    size_t length = 0;
    if (text) {
        while (text[length]) length++;
    }
    size_t at = align_for_text(*cursor);
    size_t bytes = (length + 1) * sizeof(KitWChar);
    if (record) {
        if (!room_for(record, at, bytes)) return -1;
        if (length) kit_memory_copy(record->data + at, text, length * sizeof(KitWChar));
        KitWChar zero = 0;
        kit_memory_copy(record->data + at + length * sizeof(KitWChar), &zero, sizeof(zero));
    }
    *cursor = at + bytes;
    return 0;
}

int kit_async_unpack_struct(AsyncLoadRecord* record, size_t* cursor, void* out, size_t size) {
    if (!record || !cursor || !room_for(record, *cursor, size)) return -1;
    kit_memory_copy(out, record->data + *cursor, size);
    *cursor += size;
    return 0;
}

int kit_async_unpack_int(AsyncLoadRecord* record, size_t* cursor) {
    int value = -1;
    if (kit_async_unpack_struct(record, cursor, &value, sizeof(value)) != 0) return -1;
    return value;
}

const KitWChar* kit_async_unpack_string(AsyncLoadRecord* record, size_t* cursor) {
    if (!record || !cursor) return nullptr;
    size_t at = align_for_text(*cursor);
    if (at > record->dataSize) return nullptr;
    const KitWChar* text = reinterpret_cast<const KitWChar*>(record->data + at);
    size_t room = (record->dataSize - at) / sizeof(KitWChar);
    size_t length = 0;
    while (length < room && text[length]) length++;
    if (length == room) return nullptr;  // no terminator inside the record
    *cursor = at + (length + 1) * sizeof(KitWChar);
    return text;
}

// ---- the main thread and its jobs --------------------------------------------------------------

void kit_set_main_thread(void) {
    g_mainThread.store(std::this_thread::get_id());
    g_mainThreadSet.store(true);
}

// Until the main thread is named, any thread that is not a loader thread counts as main, so that a
// program (or test) that never names it still runs its device work directly instead of waiting.
int kit_is_main_thread(void) {
    if (g_mainThreadSet.load()) return std::this_thread::get_id() == g_mainThread.load() ? 1 : 0;
    return t_isLoaderThread ? 0 : 1;
}

int kit_run_on_main_thread(int (*fn)(void* context), void* context) {
    if (!fn) return -1;
    if (kit_is_main_thread()) return fn(context);
    AsyncState& s = state();
    MainThreadJob job = {fn, context, 0, false};
    {
        std::lock_guard<std::mutex> lock(s.signalMutex);
        s.mainJobs.push_back(&job);
        s.changes++;
    }
    s.signalCv.notify_all();
    void (*wakeup)(void) = g_mainThreadWakeup.load();
    if (wakeup) wakeup();
    std::unique_lock<std::mutex> lock(s.signalMutex);
    s.signalCv.wait(lock, [&] { return job.done; });
    return job.result;
}

int kit_run_main_thread_jobs(void) {
    if (!kit_is_main_thread()) return 0;
    AsyncState& s = state();
    int ran = 0;
    for (;;) {
        MainThreadJob* job;
        {
            std::lock_guard<std::mutex> lock(s.signalMutex);
            if (s.mainJobs.empty()) break;
            job = s.mainJobs.front();
            s.mainJobs.pop_front();
        }
        int result = job->fn(job->context);
        {
            std::lock_guard<std::mutex> lock(s.signalMutex);
            job->result = result;
            job->done = true;
            s.changes++;
        }
        s.signalCv.notify_all();
        ran++;
    }
    return ran;
}

void kit_set_main_thread_wakeup(void (*wakeup)(void)) {
    g_mainThreadWakeup.store(wakeup);
}

int kit_pump_main_thread_jobs(void) {
    kit_run_main_thread_jobs();
    return 0;
}

void kit_async_wake_waiters(void) {
    signal_change();
}

// Lives here rather than with the handle tables because waiting is about the loader threads and
// the main-thread jobs; the count itself is read under the type's lock.
void kit_wait_handle_async(HandleValue handle) {
    kit_async_wait_until(
        [](void* context) { return kit_get_handle_async_count(*static_cast<HandleValue*>(context)) <= 0 ? 1 : 0; },
        &handle);
}

void kit_async_wait_until(int (*done)(void* context), void* context) {
    bool onMain = kit_is_main_thread() != 0;
    for (;;) {
        unsigned long long seen = change_count();
        if (onMain) kit_run_main_thread_jobs();
        if (done(context)) return;
        wait_for_change(seen);
    }
}

// ---- critical sections --------------------------------------------------------------------------

KitCriticalSection kit_d3d9_lock = {nullptr, nullptr, 0};
KitCriticalSection kit_d3d11_lock = {nullptr, nullptr, 0};

void kit_critical_section_init(KitCriticalSection* cs) {
    cs->impl = new std::recursive_mutex;
    cs->file = nullptr;
    cs->line = 0;
}

void kit_critical_section_delete(KitCriticalSection* cs) {
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
    cs->file = nullptr;
    cs->line = 0;
}

void kit_critical_section_enter(KitCriticalSection* cs, const char* file, int line) {
    section_mutex(cs)->lock();
    cs->file = file;
    cs->line = line;
}

void kit_critical_section_leave(KitCriticalSection* cs) {
    void* impl = __atomic_load_n(&cs->impl, __ATOMIC_ACQUIRE);
    if (impl) static_cast<std::recursive_mutex*>(impl)->unlock();
}
