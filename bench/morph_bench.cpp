/*
 * Times morph halfway between two overlapping cuts of the big picture, the second starting 500
 * columns further right. Pictures and line pairs are built once per run, before the timed loop,
 * and reused by every pass.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "compose/morph.h"

using namespace img;

namespace {

// A 4-megapixel cut of the big picture.
Image cutOf(const Image& big, std::int32_t left) {
    // The caller must keep left + 2000 within the big picture's width; the largest used here is
    // 500 + 2000 = 2500 of 6000.
    Image cut(2000, 2000);
    for (std::int32_t y = 0; y < cut.height; ++y)
        for (std::int32_t x = 0; x < cut.width; ++x) cut.at(x, y) = big.at(left + x, y);
    return cut;
}

}  // namespace

// -morph with 10 line pairs; the argument is the sampling method.
static void BM_morph(benchmark::State& state) {
    Image source = cutOf(bench::bigPicture(), 0);
    Image destination = cutOf(bench::bigPicture(), 500);
    setSamplingMethod(source, static_cast<std::int32_t>(state.range(0)));
    setSamplingMethod(destination, source.samplingMethod);
    std::vector<LineSegment> sourceLines, destinationLines;
    for (int i = 0; i < 10; ++i) {
        // Keeps every end point inside the 2000 x 2000 cuts: a climbs from 100 to 1450 while b
        // falls from 1900 to 370, and the largest y is 1450 + 300 = 1750.
        const double a = 150.0 * i + 100.0, b = 1900.0 - 170.0 * i;
        sourceLines.push_back({{a, 200.0 + 13.0 * i}, {b, a + 300.0}});
        destinationLines.push_back({{a + 40.0, 230.0 + 11.0 * i}, {b - 25.0, a + 280.0}});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(morph(source, destination, 10, sourceLines.data(), destinationLines.data(), 0.5));
    state.SetItemsProcessed(state.iterations() * source.pixelCount);
}
BENCHMARK(BM_morph)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
