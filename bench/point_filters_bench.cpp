/*
 * Times filters that change a picture in place, one benchmark per filter with fixed settings. Each
 * wraps its filter in a lambda and hands it to runOnCopies, which supplies a fresh copy per pass;
 * otherwise a pass would work on the output of the one before.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_support.h"
#include "filters/fun.h"
#include "image/operations.hpp"

using namespace img;

namespace {

void BM_brightness(benchmark::State& s) { bench::runOnCopies(s, [](Image& i) { brightness(i, 1.2); }); }
void BM_contrast(benchmark::State& s) { bench::runOnCopies(s, [](Image& i) { contrast(i, 1.3); }); }
void BM_saturation(benchmark::State& s) { bench::runOnCopies(s, [](Image& i) { saturation(i, 1.5); }); }
void BM_gamma(benchmark::State& s) { bench::runOnCopies(s, [](Image& i) { gamma(i, 2.2); }); }
void BM_quantize(benchmark::State& s) { bench::runOnCopies(s, [](Image& i) { quantize(i, 3); }); }
void BM_randomDither(benchmark::State& s) {
    // The library may call this function several times while it settles the iteration count;
    // seeding here restarts the std::rand sequence on each call, before the loop and outside the
    // timing.
    std::srand(1);
    bench::runOnCopies(s, [](Image& i) { randomDither(i, 3); });
}
void BM_floydSteinbergDither(benchmark::State& s) { bench::runOnCopies(s, [](Image& i) { floydSteinbergDither(i, 1); }); }
void BM_fun(benchmark::State& s) { bench::runOnCopies(s, [](Image& i) { fun(i); }); }

}  // namespace

// Without UseRealTime the library bases its rates on the CPU time of the benchmark's own thread.
BENCHMARK(BM_brightness)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_contrast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_saturation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gamma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_quantize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_randomDither)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floydSteinbergDither)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fun)->Unit(benchmark::kMillisecond);
