#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "image/operations.hpp"

using namespace img;

// -composite's work on the big picture: both masks applied, then the top
// picture laid over the current one in place.
static void BM_composite(benchmark::State& state) {
    const Image& mask = bench::bigPicture();
    Image top = bench::bigPicture();
    alphaFromMask(top, mask);
    bench::runOnCopies(state, [&](Image& image) {
        alphaFromMask(image, mask);
        composite(image, top, image);
    });
}
BENCHMARK(BM_composite)->Unit(benchmark::kMillisecond);
