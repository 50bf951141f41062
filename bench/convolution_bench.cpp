#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "filters/blur.h"
#include "filters/edge_detect.h"
#include "filters/sharpen.h"

using namespace img;

namespace {

// Each iteration filters a fresh copy; the copy is outside the timing.
template <class Filter>
void runOnBigPicture(benchmark::State& state, Filter filter) {
    const Image& picture = bench::bigPicture();
    for (auto _ : state) {
        state.PauseTiming();
        Image image(picture);
        state.ResumeTiming();
        filter(image);
        benchmark::DoNotOptimize(image.pixels);
    }
    state.SetItemsProcessed(state.iterations() * picture.pixelCount);
}

}  // namespace

static void BM_blur(benchmark::State& state) {
    const int maskSize = static_cast<int>(state.range(0));
    runOnBigPicture(state, [maskSize](Image& image) { blur(image, maskSize); });
}
BENCHMARK(BM_blur)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);

static void BM_sharpen(benchmark::State& state) {
    runOnBigPicture(state, [](Image& image) { sharpen(image); });
}
BENCHMARK(BM_sharpen)->Unit(benchmark::kMillisecond);

static void BM_edgeDetect(benchmark::State& state) {
    runOnBigPicture(state, [](Image& image) { edgeDetect(image, 100); });
}
BENCHMARK(BM_edgeDetect)->Unit(benchmark::kMillisecond);
