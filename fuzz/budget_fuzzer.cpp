// The picture readers against a cost budget, on inputs up to a megabyte and
// without skipping any claim: no file may cost much more than it holds.
//   memory (the heap's peak above where it started) within 4 x A + 64 MiB,
//   time (CPU, on one thread: the library runs single-threaded here, as the
//   budget is one core's) within 2 s + 100 ns x (input bytes + A),
// where A is the decoded picture's bytes, of all its frames; for a file that
// is refused, the picture it claims, but no more than 65536 bytes (16384
// pixels) per byte of input: about the most any of the formats unpacks a
// byte to (a blank 1-bit picture; TIFF decodes a page of more through
// before allocating). The other targets cap inputs and allocations and
// cannot see a small file that costs gigabytes or a minute.
#include <sanitizer/allocator_interface.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/read.h"
#include "core/parallel.h"
#include "fuzz/fuzz_support.h"
#include "image/error.hpp"

namespace {

std::atomic<std::int64_t> live{0}, peak{0};

void onMalloc(const volatile void*, std::size_t size) {
    const std::int64_t now = live.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed) +
                             static_cast<std::int64_t>(size);
    std::int64_t high = peak.load(std::memory_order_relaxed);
    while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void* p) {
    live.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p))),
                   std::memory_order_relaxed);
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const bool hooked = [] {
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
    img::setThreadCount(1);
    return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!hooked) std::abort();
    const std::int64_t base = live.load();
    peak.store(base);
    const double start = cpuSeconds();
    std::int64_t picture = -1;
    const char* error = nullptr;
    std::string message;
    try {
        const img::codec::Decoded d = img::codec::readPicture(data, size);
        // Every frame of an animation is a picture the reader made.
        picture = std::int64_t{d.image->pixelCount} * 4;
        for (const img::Image& frame : d.frames.moreFrames) picture += std::int64_t{frame.pixelCount} * 4;
    } catch (const img::Error& e) {
        message = e.what();
        error = message.c_str();
    }
    const double seconds = cpuSeconds() - start;
    const std::int64_t used = peak.load() - base;
    if (picture < 0) {
        // An animation that fails late has made a canvas for each frame before it.
        const std::int64_t pixels = img::fuzz::claimedPixels(data, size);
        const std::int64_t frames = img::fuzz::claimedFrames(data, size);
        const std::int64_t claimed = pixels > INT64_MAX / 4 / frames ? INT64_MAX : pixels * frames;
        picture = std::min<std::int64_t>(claimed > INT64_MAX / 4 ? INT64_MAX : claimed * 4,
                                         static_cast<std::int64_t>(size) * 65536);
    }
    const std::int64_t memoryBudget = 4 * picture + (std::int64_t{64} << 20);
    const double timeBudget = 2.0 + 100e-9 * static_cast<double>(static_cast<std::int64_t>(size) + picture);
    if (used > memoryBudget || seconds > timeBudget) {
        std::fprintf(stderr, "over budget: %lld bytes of heap (budget %lld), %.2f s (budget %.2f s); %s\n",
                     static_cast<long long>(used), static_cast<long long>(memoryBudget), seconds, timeBudget,
                     error ? error : "decoded");
        std::abort();
    }
    return 0;
}
