/*
 * Times blur, sharpen and edge detection on the big picture, each iteration on a fresh copy
 * because the filters work in place, then blur alone on a small picture with much larger masks.
 */
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "filters/blur.h"
#include "image/operations.hpp"

using namespace img;

static void BM_blur(benchmark::State& state) {
    const int maskSize = static_cast<int>(state.range(0));
    bench::runOnCopies(state, [maskSize](Image& image) { blur(image, maskSize); });
}
BENCHMARK(BM_blur)->Arg(3)->Arg(7)->Arg(21)->Unit(benchmark::kMillisecond);

static void BM_sharpen(benchmark::State& state) {
    bench::runOnCopies(state, [](Image& image) { sharpen(image); });
}
BENCHMARK(BM_sharpen)->Unit(benchmark::kMillisecond);

static void BM_edgeDetect(benchmark::State& state) {
    bench::runOnCopies(state, [](Image& image) { edgeDetect(image, 100); });
}
BENCHMARK(BM_edgeDetect)->Unit(benchmark::kMillisecond);

// Masks far larger than the picture: the work grows with the taps that land
// inside the picture and its reflection, not with the mask's area.
static void BM_blurLargeMask(benchmark::State& state) {
    const int maskSize = static_cast<int>(state.range(0));
    // Static, so the three mask sizes share one resized picture, and its making stays outside the
    // timed loop.
    static const Image small = std::move(*resize(bench::bigPicture(), 451, 300));
    for (auto _ : state) {
        state.PauseTiming();
        Image image = small;
        state.ResumeTiming();
        blur(image, maskSize);
        benchmark::DoNotOptimize(image.pixels);
    }
    state.SetItemsProcessed(state.iterations() * small.pixelCount);
}
// One iteration each; the widest mask, 1804, is four times the picture's width of 451.
BENCHMARK(BM_blurLargeMask)->Arg(31)->Arg(201)->Arg(1804)->Unit(benchmark::kMillisecond)->Iterations(1);
