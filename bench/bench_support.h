#pragma once
#include <benchmark/benchmark.h>

#include "image/picture.hpp"

namespace img::bench {

// A 24-megapixel photo-like picture: the bundled sample enlarged with
// nearest-neighbour steps plus a little deterministic texture. Made once.
const Image& bigPicture();

// Times filter(image) on a fresh copy of the big picture per iteration; the
// copy is made and released outside the timing.
template <typename Filter>
void runOnCopies(benchmark::State& state, Filter filter) {
    const Image& picture = bigPicture();
    for (auto _ : state) {
        state.PauseTiming();
        Image image = picture;
        state.ResumeTiming();
        filter(image);
        benchmark::DoNotOptimize(image.pixels);
        benchmark::ClobberMemory();
        state.PauseTiming();
        image.destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * picture.pixelCount);
}

}  // namespace img::bench
