// The wavefront convolution against the reference: blur and sharpen, and
// kernels of every small size and both signs in both edge modes.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "filters/blur.h"
#include "filters/convolve.h"
#include "filters/sharpen.h"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(ConvolveFast, BlurAndSharpenMatchTheReference) {
    for (int mask : {-1, 0, 1, 2, 3, 4, 5, 7, 8, 11})
        expectFastMatchesOnEverySize([&](Image& i) { blur(i, mask); }, "blur " + std::to_string(mask), 5);
    expectFastMatchesOnEverySize([](Image& i) { sharpen(i); }, "sharpen", 5);
    expectFastMatchesOnEverySize([](Image& i) { sharpen(i), sharpen(i); }, "sharpen twice", 5);
}

TEST(ConvolveFast, AnyKernelInBothModes) {
    std::uint32_t seed = 3;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::int32_t>((seed >> 16) % 41) - 20;
    };
    for (int size : {0, 1, 2, 3, 4, 5, 6})
        for (int mode : {0, 1, 7})
            for (int divisor : {1, 9, -4, 1000, -7, INT_MAX, INT_MIN}) {
                std::vector<std::int32_t> kernel(static_cast<std::size_t>(size * size));
                for (auto& w : kernel) w = next();
                expectFastMatchesOnEverySize([&](Image& i) { convolve(i, kernel.data(), size, divisor, mode); },
                                  "size " + std::to_string(size) + " mode " + std::to_string(mode) + " divisor " +
                                      std::to_string(divisor),
                                  5, 5000);
            }
    // Weights too large for 32-bit sums take the 64-bit path.
    const std::vector<std::int32_t> heavy = {INT_MAX / 100, -3, 5, 1, INT_MIN / 100, 2, 0, 7, -1};
    for (int mode : {0, 1})
        expectFastMatchesOnEverySize([&](Image& i) { convolve(i, heavy.data(), 3, 12345, mode); }, "heavy", 5);
    // The errors come from the shared checks, before either path.
    expectFastMatchesOnEverySize([&](Image& i) { convolve(i, heavy.data(), 3, 0, mirrorEdges); }, "divisor 0", 5);
}

