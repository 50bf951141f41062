#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_support.h"
#include "bmp/bmp.h"

using namespace img;

static void BM_writeBmp(benchmark::State& state) {
    const Image& picture = bench::bigPicture();
    for (auto _ : state) {
        std::FILE* f = std::fopen("/dev/null", "wb");
        writeBmp(picture, f);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * picture.pixelCount * 3);
}
BENCHMARK(BM_writeBmp)->Unit(benchmark::kMillisecond);

static void BM_readBmp(benchmark::State& state) {
    std::FILE* f = std::tmpfile();
    writeBmp(bench::bigPicture(), f);
    for (auto _ : state) {
        std::rewind(f);
        benchmark::DoNotOptimize(readBmp(f));
    }
    std::fclose(f);
    state.SetBytesProcessed(state.iterations() * bench::bigPicture().pixelCount * 3);
}
BENCHMARK(BM_readBmp)->Unit(benchmark::kMillisecond);
