#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "filters/blur.h"
#include "image/operations.hpp"

using namespace img;

static void BM_blur(benchmark::State& state) {
    const int maskSize = static_cast<int>(state.range(0));
    bench::runOnCopies(state, [maskSize](Image& image) { blur(image, maskSize); });
}
BENCHMARK(BM_blur)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);

static void BM_sharpen(benchmark::State& state) {
    bench::runOnCopies(state, [](Image& image) { sharpen(image); });
}
BENCHMARK(BM_sharpen)->Unit(benchmark::kMillisecond);

static void BM_edgeDetect(benchmark::State& state) {
    bench::runOnCopies(state, [](Image& image) { edgeDetect(image, 100); });
}
BENCHMARK(BM_edgeDetect)->Unit(benchmark::kMillisecond);
