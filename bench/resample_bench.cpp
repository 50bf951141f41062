/*
 * Times resizing, cropping and shifting. Where a benchmark takes an argument, it is the sampling
 * method, set on a private copy before the loop starts. Resize and crop leave their source alone
 * and return a new picture each pass, while shift works on the same copy throughout.
 */
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "image/operations.hpp"

using namespace img;

namespace {

// Copies because the shared pictures are const and used by other benchmarks, which must not see a
// changed method.
Image withMethod(const Image& image, int method) {
    Image copy = image;
    setSamplingMethod(copy, method);
    return copy;
}

// A quarter of the big picture, so that enlarging by 2 gives 24 megapixels.
const Image& quarterPicture() {
    // Half of each side, 3000 x 2000 pixels, cropped once and kept until exit.
    static const Image quarter = *crop(bench::bigPicture(), 0, 0, bench::bigPicture().width / 2,
                                       bench::bigPicture().height / 2);
    return quarter;
}

void resizeBench(benchmark::State& state, const Image& picture, double factor) {
    const Image source = withMethod(picture, static_cast<int>(state.range(0)));
    // The cast drops any fraction; the factors used here come out whole, 6000 * 0.5 = 3000 and
    // 3000 * 2.0 = 6000.
    const auto sx = static_cast<std::int32_t>(source.width * factor);
    const auto sy = static_cast<std::int32_t>(source.height * factor);
    for (auto _ : state) benchmark::DoNotOptimize(resize(source, sx, sy));
    // Counts output pixels, not source pixels: 6 million when shrinking and 24 million when
    // enlarging. Widening sx first makes the product 64-bit.
    state.SetItemsProcessed(state.iterations() * std::int64_t{sx} * sy);
}

void BM_resizeShrinkBy2(benchmark::State& state) { resizeBench(state, bench::bigPicture(), 0.5); }
void BM_resizeEnlargeBy2(benchmark::State& state) { resizeBench(state, quarterPicture(), 2.0); }

void BM_crop(benchmark::State& state) {
    const Image& picture = bench::bigPicture();
    // Leaves out a border of one pixel on each side, so the result is 5998 x 3998.
    for (auto _ : state)
        benchmark::DoNotOptimize(crop(picture, 1, 1, picture.width - 2, picture.height - 2));
    state.SetItemsProcessed(state.iterations() * std::int64_t{picture.width - 2} * (picture.height - 2));
}

void BM_shift(benchmark::State& state, double tx, double ty) {
    Image picture = withMethod(bench::bigPicture(), static_cast<int>(state.range(0)));
    // Shifting in place in one picture is fine: the work per pixel is fixed.
    for (auto _ : state) shift(picture, tx, ty);
    state.SetItemsProcessed(state.iterations() * std::int64_t{picture.pixelCount});
}

}  // namespace

BENCHMARK(BM_resizeShrinkBy2)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_resizeEnlargeBy2)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_crop)->Unit(benchmark::kMillisecond);
// The capture's second word becomes part of the benchmark's name and the rest are passed as tx and
// ty.
BENCHMARK_CAPTURE(BM_shift, whole, 3.0, -2.0)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_shift, fractional, 0.5, 0.25)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
