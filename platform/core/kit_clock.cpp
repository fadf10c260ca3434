// The kit's millisecond counter and its Mersenne-Twister random numbers.
// The counter is 31 bits wide, so a stamp is never negative; elapsed time is the unsigned
// difference of two stamps and survives the wrap every 24.8 days.
#include "platform/core/kit_clock.h"

#include <cstdint>
#include <mutex>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

int kit_get_time_ms(void) {
#ifdef _WIN32
    // The performance counter gives whole milliseconds without raising the system timer rate
    // and without the 15.6 ms steps of the tick count, so frame times come out even.
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t ticks = (uint64_t)now.QuadPart;
    uint64_t perSecond = (uint64_t)frequency.QuadPart;
    uint64_t ms = ticks / perSecond * 1000u + ticks % perSecond * 1000u / perSecond;
#else
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
#endif
    return (int)(ms & 0x7fffffffu);
}

// One generator for the whole kit. The application draws numbers on its main thread only; the
// lock keeps a stray call from another thread from corrupting the generator's state.
static std::mutex g_randomLock;
static std::mt19937 g_random;

static int (*g_randomSource)(int max) = nullptr;

void kit_random_set_source(int (*source)(int max)) {
    std::lock_guard<std::mutex> hold(g_randomLock);
    g_randomSource = source;
}

int kit_random(int max) {
    if (max <= 0) return 0;
    int (*source)(int) = nullptr;
    uint32_t r = 0;
    {
        std::lock_guard<std::mutex> hold(g_randomLock);
        source = g_randomSource;
        if (!source) r = (uint32_t)g_random();
    }
    if (source) {
        const int scripted = source(max);
        return scripted < 0 ? 0 : scripted > max ? max : scripted;
    }
    // Scale the 32-bit draw onto 0..max: no modulo, so small ranges stay even.
    return (int)(((uint64_t)r * ((uint64_t)max + 1u)) >> 32);
}

void kit_random_seed(unsigned int seed) {
    std::lock_guard<std::mutex> hold(g_randomLock);
    g_random.seed(seed);
}
