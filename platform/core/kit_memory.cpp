// The kit's allocator and byte helpers. Every block carries a small header in front of it (size,
// source file and line of the request), so the live block and byte counts are exact and a leak can
// be traced to the line that made it. Thread-safe: loader threads allocate while the main thread
// draws. No log lines here: a failed request is reported by the caller in its own words.
#include "platform/core/kit_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Kept at the alignment malloc gives, so the caller's part of the block is aligned as malloc's is.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    size_t size;
    const char* file;
    int line;
};

std::atomic<size_t> g_liveBlocks{0};
std::atomic<size_t> g_liveBytes{0};
std::atomic<int> g_failNext{0};
std::atomic<const char*> g_failFrom{nullptr};
std::atomic<int> g_failAfter{-1};
const char* g_forcedFile = nullptr;  // where the last forced failure was asked for (tests only)
int g_forcedLine = 0;

bool ends_with(const char* text, const char* suffix) {
    const size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

// True when a test hook asks this request to fail (and uses it up).
bool take_forced_failure(const char* file) {
    const char* from = g_failFrom.load(std::memory_order_acquire);
    if (from && file && ends_with(file, from) && g_failFrom.compare_exchange_strong(from, nullptr)) return true;
    int after = g_failAfter.load(std::memory_order_relaxed);
    while (after >= 0) {
        if (g_failAfter.compare_exchange_weak(after, after - 1, std::memory_order_relaxed)) {
            if (after == 0) return true;
            break;
        }
    }
    int count = g_failNext.load(std::memory_order_relaxed);
    while (count > 0) {
        if (g_failNext.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) return true;
    }
    return false;
}

BlockHeader* header_of(void* block) {
    return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - sizeof(BlockHeader));
}

bool size_fits(size_t size) {
    return size <= static_cast<size_t>(-1) - sizeof(BlockHeader);
}

}  // namespace

namespace {

void* allocate(size_t size, bool zeroed, const char* file, int line) {
    if (size == 0 || !size_fits(size)) return nullptr;
    if (take_forced_failure(file)) {
        g_forcedFile = file;
        g_forcedLine = line;
        return nullptr;
    }
    // calloc hands large blocks over as fresh zero pages, so a big zeroed block costs only the
    // pages that are later written.
    void* raw = zeroed ? std::calloc(1, sizeof(BlockHeader) + size) : std::malloc(sizeof(BlockHeader) + size);
    BlockHeader* header = static_cast<BlockHeader*>(raw);
    if (!header) return nullptr;
    header->size = size;
    header->file = file;
    header->line = line;
    g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
    g_liveBytes.fetch_add(size, std::memory_order_relaxed);
    return header + 1;
}

}  // namespace

void* kit_alloc(size_t size, const char* file, int line) {
    return allocate(size, false, file, line);
}

void* kit_alloc_zeroed(size_t size, const char* file, int line) {
    return allocate(size, true, file, line);
}

// A request for 0 bytes is treated as a failure: null comes back and the old block stays. Callers
// keep their old block on null, so freeing it here would leave them holding a dangling pointer.
void* kit_realloc(void* block, size_t size, const char* file, int line) {
    if (!block) return kit_alloc(size, file, line);
    if (size == 0 || !size_fits(size)) return nullptr;
    if (take_forced_failure(file)) {
        g_forcedFile = file;
        g_forcedLine = line;
        return nullptr;
    }
    BlockHeader* old = header_of(block);
    size_t oldSize = old->size;
    BlockHeader* header = static_cast<BlockHeader*>(std::realloc(old, sizeof(BlockHeader) + size));
    if (!header) return nullptr;
    header->size = size;
    header->file = file;
    header->line = line;
    if (size >= oldSize) {
        g_liveBytes.fetch_add(size - oldSize, std::memory_order_relaxed);
    } else {
        g_liveBytes.fetch_sub(oldSize - size, std::memory_order_relaxed);
    }
    return header + 1;
}

void kit_free(void* block) {
    if (!block) return;
    BlockHeader* header = header_of(block);
    g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    g_liveBytes.fetch_sub(header->size, std::memory_order_relaxed);
    std::free(header);
}

void kit_memory_fill(void* destination, int value, size_t size) {
    if (size == 0) return;
    std::memset(destination, value, size);
}

void kit_memory_copy(void* destination, const void* source, size_t size) {
    if (size == 0) return;
    std::memcpy(destination, source, size);
}

void kit_memory_move(void* destination, const void* source, size_t size) {
    if (size == 0) return;
    std::memmove(destination, source, size);
}

int kit_memory_compare(const void* a, const void* b, size_t size) {
    if (size == 0) return 0;
    return std::memcmp(a, b, size);
}

size_t kit_memory_live_blocks(void) {
    return g_liveBlocks.load(std::memory_order_relaxed);
}

size_t kit_memory_live_bytes(void) {
    return g_liveBytes.load(std::memory_order_relaxed);
}

void kit_memory_fail_next(int count) {
    g_failNext.store(count > 0 ? count : 0, std::memory_order_relaxed);
}

void kit_memory_fail_from(const char* fileSuffix) {
    g_failFrom.store(fileSuffix, std::memory_order_release);
}

void kit_memory_fail_after(int successes) {
    g_failAfter.store(successes >= 0 ? successes : -1, std::memory_order_relaxed);
}

void kit_memory_last_forced_failure(const char** file, int* line) {
    *file = g_forcedFile;
    *line = g_forcedLine;
}

int kit_memory_fail_pending(void) {
    return g_failAfter.load(std::memory_order_relaxed) >= 0;
}
