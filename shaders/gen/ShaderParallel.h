// Runs fn(i) for i in 0..count-1 on a few threads (the generator's templates and assembly are pure
// functions of their slot, and a build waits on them).
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

template <typename Fn>
void ShaderParallelFor(size_t count, Fn fn) {
    const unsigned hardware = std::thread::hardware_concurrency();
    const size_t workers = std::min<size_t>(count, std::max(1u, std::min(hardware, 4u)));
    std::atomic<size_t> next{0};
    auto work = [&]() {
        for (size_t i = next++; i < count; i = next++) fn(i);
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
}
