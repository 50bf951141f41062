#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "image/operations.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// The offsets' integers the filter draws after srand(seed), one per pixel.
std::vector<int> draws(unsigned seed, std::size_t count) {
    std::srand(seed);
    std::vector<int> n;
    for (std::size_t i = 0; i < count; ++i) n.push_back(std::rand() % 15000 - 10000);
    return n;
}

Image dithered(Image image, int nbits, unsigned seed = 1) {
    std::srand(seed);
    randomDither(image, nbits);
    return image;
}

}  // namespace

TEST(RandomDither, OneBit) {
    const int count = 4000;
    const std::vector<int> n = draws(1, count);
    const Image out = dithered(uniformImage(count, 1, {128, 64, 65, 77}), 1);
    bool some65Up = false;
    for (int i = 0; i < count; ++i) {
        const Pixel& p = out.pixels[i];
        EXPECT_EQ(p.r, n[i] >= 0 ? 255 : 0) << i;
        EXPECT_EQ(p.g, 0) << i;
        EXPECT_EQ(p.a, 77);
        some65Up |= p.b == 255;
    }
    EXPECT_TRUE(some65Up);
}

TEST(RandomDither, EightBitsDropsByOneForNegativeDraws) {
    const Image original = randomImage(50, 40, 5, true);
    const std::vector<int> n = draws(1, static_cast<std::size_t>(original.pixelCount));
    const Image out = dithered(original, 8);
    for (std::int32_t i = 0; i < out.pixelCount; ++i) {
        const Pixel& p = original.pixels[i];
        auto expected = [&](std::uint8_t c) { return n[i] >= 0 || c == 0 ? c : c - 1; };
        EXPECT_EQ(out.pixels[i].r, expected(p.r)) << i;
        EXPECT_EQ(out.pixels[i].g, expected(p.g)) << i;
        EXPECT_EQ(out.pixels[i].b, expected(p.b)) << i;
        EXPECT_EQ(out.pixels[i].a, p.a);
    }
}

TEST(RandomDither, WhiteFallsToZeroForTheLowest79Draws) {
    // 255 / 128 + offset lies below 1 exactly for n from -10000 to -9922.
    const int count = 30000;
    const std::vector<int> n = draws(1, count);
    const Image out = dithered(uniformImage(count, 1, {255, 255, 255, 255}), 1);
    int zeros = 0;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(out.pixels[i].r, n[i] < -9921 ? 0 : 255) << n[i];
        zeros += out.pixels[i].r == 0;
    }
    EXPECT_GT(zeros, 0);
}

TEST(RandomDither, DrawsOncePerPixelInIndexOrder) {
    const Image original = randomImage(7, 3, 2);
    std::vector<int> n = draws(42, 22);
    dithered(original, 3, 42);
    EXPECT_EQ(std::rand() % 15000 - 10000, n[21]);

    // An image without pixels draws nothing.
    n = draws(42, 1);
    dithered(Image(0, 9), 3, 42);
    dithered(Image(9, 0), 3, 42);
    EXPECT_EQ(std::rand() % 15000 - 10000, n[0]);
}

TEST(RandomDither, OutOfRangeBitCounts) {
    // Find the first draw of -10000 after srand(1): the only one that gives
    // level index -1.
    std::srand(1);
    int lowest = -1;
    for (int i = 0; i < 10000000 && lowest < 0; ++i)
        if (std::rand() % 15000 == 0) lowest = i;
    ASSERT_GE(lowest, 0);
    const int count = lowest + 5;
    const std::vector<int> n = draws(1, static_cast<std::size_t>(count));

    // Negative: every component becomes 0, except where the index -1 meets
    // the step -255.
    Image out = dithered(uniformImage(count, 1, {0, 128, 255, 9}), -3);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(out.pixels[i], i == lowest ? (Pixel{255, 255, 255, 9}) : (Pixel{0, 0, 0, 9})) << i;

    // 0 bits: index 0 times the infinite step is NaN (stored as 0), index 1
    // gives infinity (stored as 255). 128 / 256 plus an offset below 0.5
    // never reaches 1; 255 / 256 does from n = 40 on.
    out = dithered(uniformImage(count, 1, {0, 128, 255, 9}), 0);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(out.pixels[i], (Pixel{0, 0, static_cast<std::uint8_t>(n[i] >= 40 ? 255 : 0), 9})) << n[i];

    // 31 bits and more: the levels saturate, the offset is lost against the
    // scaled value, and every value but 0 drops by one, as with 9 bits.
    const Image original = randomImage(60, 50, 8);
    for (int nbits : {31, 64}) {
        out = dithered(original, nbits);
        for (std::int32_t i = 0; i < out.pixelCount; ++i) {
            const std::uint8_t c = original.pixels[i].g;
            EXPECT_EQ(out.pixels[i].g, c > 0 ? c - 1 : 0) << int(c);
        }
    }
}
