/*
 * Times BMP encoding to the null device, decoding from a file, a full file-to-file round trip and
 * a plain block copy as its baseline. The last three share one temporary file, which the first of
 * them to run creates from the big picture before its timed loop. Each iteration opens and closes
 * its own streams, so that cost is timed too.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "codec/bmp/bmp.h"
#include "image/io.hpp"

using namespace img;

namespace {

// The big picture as a 24-bit file on disk, made once and removed at exit.
struct BigFile {
    std::string path, outPath;
    BigFile() {
        const auto dir = std::filesystem::temp_directory_path();
        // The process id keeps two benchmark runs at once from sharing or deleting each other's
        // files.
        path = (dir / ("image-bench-" + std::to_string(::getpid()) + "-big.bmp")).string();
        outPath = (dir / ("image-bench-" + std::to_string(::getpid()) + "-out.bmp")).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) throw std::runtime_error("cannot write " + path);
        writeBmp(bench::bigPicture(), f);
        // Buffered bytes may only reach the disk here, so a full disk can first show up as a
        // failed close.
        if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
    }
    ~BigFile() {
        std::remove(path.c_str());
        std::remove(outPath.c_str());
    }
};

const BigFile& bigFile() {
    static const BigFile file;
    return file;
}

std::FILE* open(const std::string& path, const char* mode) {
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (!f) throw std::runtime_error("cannot open " + path);
    return f;
}

}  // namespace

static void BM_writeBmp(benchmark::State& state) {
    const Image& picture = bench::bigPicture();
    for (auto _ : state) {
        std::FILE* f = open("/dev/null", "wb");
        writeBmp(picture, f);
        std::fclose(f);
    }
    // Three bytes per pixel, headers left out: 24,000,000 pixels count as 72,000,000 bytes per
    // iteration.
    state.SetBytesProcessed(state.iterations() * picture.pixelCount * 3);
}
// Wall time sets the iteration count and the rate, since the main thread's CPU time would miss
// waits on files or other threads.
BENCHMARK(BM_writeBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_readBmp(benchmark::State& state) {
    const BigFile& big = bigFile();
    for (auto _ : state) {
        std::FILE* f = open(big.path, "rb");
        benchmark::DoNotOptimize(readBmp(f));
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * bench::bigPicture().pixelCount * 3);
}
BENCHMARK(BM_readBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the tool does with no options: file in, picture, file out.
static void BM_roundTripFile(benchmark::State& state) {
    const BigFile& big = bigFile();
    for (auto _ : state) {
        std::FILE* in = open(big.path, "rb");
        ImagePtr image = readBmp(in);
        std::fclose(in);
        std::FILE* out = open(big.outPath, "wb");
        writeBmp(*image, out);
        std::fclose(out);
    }
    // The picture's bytes count once, though they are both read and written, so the rate compares
    // directly with BM_copyFile's.
    state.SetBytesProcessed(state.iterations() * bench::bigPicture().pixelCount * 3);
}
BENCHMARK(BM_roundTripFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor for the round trip: the same bytes copied file to file in blocks.
static void BM_copyFile(benchmark::State& state) {
    const BigFile& big = bigFile();
    std::vector<char> buffer(1 << 17);
    for (auto _ : state) {
        std::FILE* in = open(big.path, "rb");
        std::FILE* out = open(big.outPath, "wb");
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) std::fwrite(buffer.data(), 1, n, out);
        std::fclose(in);
        std::fclose(out);
    }
    state.SetBytesProcessed(state.iterations() * bench::bigPicture().pixelCount * 3);
}
BENCHMARK(BM_copyFile)->Unit(benchmark::kMillisecond)->UseRealTime();
