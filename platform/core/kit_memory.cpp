// The kit's allocator and byte helpers. Every block carries a small header in front of it (size,
// source file and line of the request), so the live block and byte counts are exact and a leak can
// be traced to the line that made it. Thread-safe: loader threads allocate while the main thread
// draws. No log lines here: a failed request is reported by the caller in its own words.
#include "platform/core/kit_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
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

// Live bytes and blocks per source-file pointer, for the report by kind: an open-addressed table
// whose keys are set once (compare-and-swap) and never removed, so counting needs no lock.
struct KindTally {
    std::atomic<const char*> file{nullptr};
    std::atomic<size_t> bytes{0};
    std::atomic<size_t> blocks{0};
};
constexpr size_t kKindSlots = 512;
KindTally g_kinds[kKindSlots];
KindTally g_otherKind;
const char kNoFile[] = "unnamed";
const char kOtherKind[] = "other";

KindTally& kind_of(const char* file) {
    if (!file) file = kNoFile;
    const size_t start = size_t((reinterpret_cast<uintptr_t>(file) >> 3) * 0x9E3779B97F4A7C15ull >> 55);
    for (size_t i = 0; i < kKindSlots; ++i) {
        KindTally& k = g_kinds[(start + i) % kKindSlots];
        const char* key = k.file.load(std::memory_order_acquire);
        if (key == nullptr) {
            if (k.file.compare_exchange_strong(key, file, std::memory_order_acq_rel) || key == file) return k;
        } else if (key == file) {
            return k;
        }
    }
    return g_otherKind;
}

void count_block(const char* file, size_t size, bool add) {
    KindTally& k = kind_of(file);
    if (add) {
        k.bytes.fetch_add(size, std::memory_order_relaxed);
        k.blocks.fetch_add(1, std::memory_order_relaxed);
    } else {
        k.bytes.fetch_sub(size, std::memory_order_relaxed);
        k.blocks.fetch_sub(1, std::memory_order_relaxed);
    }
}

const char* base_name(const char* file) {
    const char* name = file;
    for (const char* p = file; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return name;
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
    count_block(file, size, true);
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
    const char* oldFile = old->file;
    BlockHeader* header = static_cast<BlockHeader*>(std::realloc(old, sizeof(BlockHeader) + size));
    if (!header) return nullptr;
    header->size = size;
    header->file = file;
    header->line = line;
    count_block(oldFile, oldSize, false);
    count_block(file, size, true);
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
    count_block(header->file, header->size, false);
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

int kit_memory_live_by_kind(KitMemoryKind* kinds, int capacity) {
    if (kinds == nullptr || capacity <= 0) return 0;
    // Merge the pointers of one source file (each translation unit has its own copy of a name).
    KitMemoryKind merged[kKindSlots + 1];
    int count = 0;
    auto add = [&](const char* source, size_t bytes, size_t blocks) {
        if (blocks == 0) return;
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(merged[i].source, source) == 0) {
                merged[i].bytes += bytes;
                merged[i].blocks += blocks;
                return;
            }
        }
        merged[count++] = KitMemoryKind{source, bytes, blocks};
    };
    for (KindTally& k : g_kinds) {
        const char* file = k.file.load(std::memory_order_acquire);
        if (file) add(base_name(file), k.bytes.load(std::memory_order_relaxed), k.blocks.load(std::memory_order_relaxed));
    }
    add(kOtherKind, g_otherKind.bytes.load(std::memory_order_relaxed), g_otherKind.blocks.load(std::memory_order_relaxed));
    std::sort(merged, merged + count, [](const KitMemoryKind& a, const KitMemoryKind& b) {
        return a.bytes != b.bytes ? a.bytes > b.bytes : std::strcmp(a.source, b.source) < 0;
    });
    const int n = std::min(count, capacity);
    std::copy(merged, merged + n, kinds);
    return n;
}

int kit_memory_describe_live(char* text, size_t capacity, int count) {
    if (text == nullptr || capacity == 0) return 0;
    KitMemoryKind kinds[64];
    const int n = kit_memory_live_by_kind(kinds, std::min(std::max(count, 0), 64));
    size_t at = 0;
    auto put = [&](int written) {
        if (written > 0) at = std::min(capacity - 1, at + size_t(written));
    };
    put(std::snprintf(text, capacity, "%zu bytes in %zu blocks", kit_memory_live_bytes(), kit_memory_live_blocks()));
    for (int i = 0; i < n; ++i) {
        put(std::snprintf(text + at, capacity - at, "%s %s %zu/%zu", i == 0 ? ";" : ",", kinds[i].source, kinds[i].bytes,
                          kinds[i].blocks));
    }
    text[at] = '\0';
    return int(at);
}
