#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "filters/convolve.h"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

// Mirror-mode kernels other than blur and sharpen: signed and asymmetric
// weights, even sizes, negative divisors, and weights large enough to need
// 32-bit and 64-bit sums and divisors past the multiply-and-shift range.
// Clamp mode keeps the plain engine; it is checked here as well.
TEST(ConvolveFast, AnyKernelSameBytesAsReference) {
    struct Case {
        int size;
        std::int32_t largestWeight;
        int divisor;
    };
    const std::vector<Case> cases = {{0, 1, 3},        {1, 5, 2},          {2, 9, 7},
                                     {3, 14, -9},      {3, 14, INT_MIN},  {3, 20, -9},      {3, 100, 50},       {4, 30, 11},
                                     {5, 1000, 997},   {6, 7, -1},         {3, 900000, (1 << 24) + 3},
                                     {3, 1 << 20, 1 << 20}, {3, 1 << 26, 123457}, {2, 1 << 24, INT_MIN},
                                     {3, INT_MAX / 300, INT_MAX},
                                     // The row-at-a-time pass of large masks, with 32- and 64-bit row sums.
                                     {10, 1000, 997},  {11, 1 << 20, -123457}, {12, 7, -1},  {13, 14, INT_MIN},
                                     // More written pixels in each window than the recurrence takes at once.
                                     {17, 300, -1001}};
    std::mt19937 random(7);
    for (const Case& c : cases) {
        std::uniform_int_distribution<std::int32_t> weight(-c.largestWeight, c.largestWeight);
        std::vector<std::int32_t> kernel(static_cast<std::size_t>(c.size * c.size));
        for (std::int32_t& w : kernel) w = weight(random);
        for (int mode : {0, 1})
            expectFastMatchesOnEverySize([&](Image& image) { convolve(image, kernel.data(), c.size, c.divisor, mode); },
                                         "size " + std::to_string(c.size) + ", divisor " + std::to_string(c.divisor) +
                                             ", mode " + std::to_string(mode),
                                         400);
    }
}

// Positive kernels whose sums reach far past 255 times the divisor, and
// negative ones far below 0: both clamp ends of the division, with sums
// narrow enough for 16 bits.
TEST(ConvolveFast, SumsBeyondBothClampEnds) {
    for (std::int32_t sign : {1, -1}) {
        const std::vector<std::int32_t> kernel = {sign * 3, sign * 9, sign * 2, sign * 40, sign * 50, sign * 1,
                                                  sign * 5, sign * 8, sign * 6};
        for (int divisor : {1, 2, 60, -60})
            expectFastMatchesOnEverySize([&](Image& image) { convolve(image, kernel.data(), 3, divisor, mirrorEdges); },
                                         "divisor " + std::to_string(divisor), 410);
    }
}

// Equal kernel rows are added before they are weighed, at most 128 rows at
// a time: a flat kernel taller than that, and a symmetric one with negative
// weights, where rows and columns fall into classes of equal weights.
TEST(ConvolveFast, KernelsWithEqualRowsAndColumns) {
    const int flatSize = 141;
    const std::vector<std::int32_t> flat(static_cast<std::size_t>(flatSize * flatSize), 1);
    const int ringSize = 9;
    std::vector<std::int32_t> ring(static_cast<std::size_t>(ringSize * ringSize));
    for (int l = 0; l < ringSize; ++l)
        for (int k = 0; k < ringSize; ++k) {
            const int d = std::max(std::abs(l - ringSize / 2), std::abs(k - ringSize / 2));
            ring[static_cast<std::size_t>(l * ringSize + k)] = d == 4 ? -3 : 10 * (4 - d);
        }
    for (const Size size : {Size{150, 143}, Size{7, 300}, Size{151, 9}}) {
        // Bright enough that 140 rows add up past signed 16 bits.
        Image source = randomImage(size.width, size.height, 77, true);
        for (std::int32_t p = 0; p < source.pixelCount; ++p) source.pixels[p].r = 250;
        struct Kernel {
            const std::vector<std::int32_t>* weights;
            int size, divisor;
        };
        for (const Kernel k : {Kernel{&flat, flatSize, flatSize * flatSize}, Kernel{&ring, ringSize, 97}}) {
            EXPECT_TRUE(fastMatchesReference([&] {
                Image image = source;
                convolve(image, k.weights->data(), k.size, k.divisor, 0);
                return image;
            })) << "size " << k.size << " on " << size.width << " x " << size.height;
        }
    }
}

// Kernels without negative weights: the in-row recurrence folds the division
// into its weights only while no sum can pass 255 times the divisor. With
// 255/256 of the weights' sum, a white picture must still clamp to 255. The sizes put
// 1, 4, 7 and 11 written pixels in each output's window. Weights in the
// thousands make them times the division's magic number pass 32 bits; up to
// 30000, kernel rows that fold onto one picture row at the edges weigh more
// than 16 bits hold.
TEST(ConvolveFast, PositiveKernelsAroundTheFoldingDivisor) {
    struct Case {
        int size;
        std::int32_t largestWeight;
    };
    for (const Case c : {Case{4, 60}, Case{9, 60}, Case{16, 60}, Case{23, 60}, Case{5, 6000}, Case{9, 3600}, Case{5, 30000}}) {
        const int size = c.size;
        std::mt19937 random(static_cast<std::uint32_t>(size));
        std::uniform_int_distribution<std::int32_t> weight(0, c.largestWeight);
        std::vector<std::int32_t> kernel(static_cast<std::size_t>(size * size));
        std::int32_t sum = 0;
        for (std::int32_t& w : kernel) sum += w = weight(random);
        for (const int divisor : {sum, sum - 1, sum * 255 / 256, sum + 7})
            for (const bool white : {false, true}) {
                Image source = randomImage(61, 37, static_cast<std::uint32_t>(size), true);
                if (white)
                    for (std::int32_t p = 0; p < source.pixelCount; ++p) source.pixels[p].r = source.pixels[p].g = source.pixels[p].b = 255;
                EXPECT_TRUE(fastMatchesReference([&] {
                    Image image = source;
                    convolve(image, kernel.data(), size, divisor, mirrorEdges);
                    return image;
                })) << "size " << size << ", weights to " << c.largestWeight << ", divisor " << divisor
                   << (white ? ", white" : "");
            }
    }
}
