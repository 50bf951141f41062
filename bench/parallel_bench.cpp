#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "image/operations.hpp"
#include "core/parallel.h"

using namespace img;

// What one call costs the scheduler when its blocks do nothing: handing the
// work to the workers and waiting for them.
static void BM_parallelForOverhead(benchmark::State& state) {
    std::atomic<std::int64_t> sink{0};
    for (auto _ : state)
        parallelFor(threadCount() * 8, 1, [&](std::int64_t begin, std::int64_t end) { sink += end - begin; });
    benchmark::DoNotOptimize(sink.load());
}
BENCHMARK(BM_parallelForOverhead)->Unit(benchmark::kMicrosecond);

// Host threads blurring pictures of their own at once, all on the one pool.
static void BM_hostThreadsBlur(benchmark::State& state) {
    const int hosts = static_cast<int>(state.range(0));
    static const Image small = std::move(*resize(bench::bigPicture(), 1500, 1000));
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int h = 0; h < hosts; ++h)
            threads.emplace_back([] {
                Image image = small;
                blur(image, 7);
                benchmark::DoNotOptimize(image.pixels);
            });
        for (std::thread& t : threads) t.join();
    }
    state.SetItemsProcessed(state.iterations() * hosts * small.pixelCount);
}
BENCHMARK(BM_hostThreadsBlur)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
