/*
 * Checks the reduction of colour components to 2^nbits levels, first the numbers derived from the
 * bit count and then the pixels they produce. A component is multiplied by scale (levels / 256)
 * and cut to a whole level index, which is multiplied by step (255 / (levels - 1)) and cut again.
 * Most tests send a ramp of all 256 values through quantize, so an element's index is also its
 * input. The odd results come from single-precision rounding and from bit counts outside the usual
 * range.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <vector>

#include "filters/quantization.h"
#include "image/operations.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

std::vector<int> allValues() {
    std::vector<int> v;
    for (int c = 0; c < 256; ++c) v.push_back(c);
    return v;
}

// quantize over every component value 0..255.
std::vector<int> quantized(int nbits) {
    Image image = grayImage(256, 1, allValues());
    quantize(image, nbits);
    return redValues(image);
}

// The set sorts and removes duplicates, so back() is the highest level reached and size() the
// number of levels in use.
std::vector<int> distinct(const std::vector<int>& values) {
    const std::set<int> s(values.begin(), values.end());
    return {s.begin(), s.end()};
}

}  // namespace

TEST(QuantizationLevels, SetUp) {
    struct Case {
        int nbits;
        std::int32_t levels;
        float step, scale;
    };
    // Three bits, for example, give 8 levels, a step of 255 / 7 and a scale of 8 / 256. Minus one
    // bit gives no levels, and so a step of 255 / (0 - 1) = -255.
    const Case cases[] = {
        {1, 2, 255.0f, 0.0078125f},
        {3, 8, 255.0f / 7.0f, 0.03125f},
        {8, 256, 1.0f, 1.0f},
        {9, 512, 255.0f / 511.0f, 2.0f},
        {-1, 0, -255.0f, 0.0f},
        {INT_MIN, 0, -255.0f, 0.0f},
        // 2^31 and beyond saturate to the largest int, whose float is 2^31.
        {31, INT32_MAX, 255.0f / 2147483648.0f, 8388608.0f},
        {1000, INT32_MAX, 255.0f / 2147483648.0f, 8388608.0f},
    };
    for (const Case& c : cases) {
        const QuantizationLevels setup = quantizationLevels(c.nbits);
        EXPECT_EQ(setup.levels, c.levels) << c.nbits;
        EXPECT_EQ(setup.step, c.step) << c.nbits;
        EXPECT_EQ(setup.scale, c.scale) << c.nbits;
    }
    // nbits 0: one level, and 255 / 0 is an infinite step.
    const QuantizationLevels one = quantizationLevels(0);
    EXPECT_EQ(one.levels, 1);
    EXPECT_TRUE(std::isinf(one.step) && one.step > 0);
}

TEST(Quantize, Levels) {
    struct Case {
        int nbits;
        std::vector<int> levels;
    };
    const std::vector<Case> cases = {
        {1, {0, 255}},
        {2, {0, 85, 170, 255}},
        // Single-precision 255/7 lies below 255/7, and 7 of it stays below 255.
        {3, {0, 36, 72, 109, 145, 182, 218, 254}},
        {4, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
    };
    for (const Case& c : cases) EXPECT_EQ(distinct(quantized(c.nbits)), c.levels) << c.nbits;

    const std::vector<int> one = quantized(1);
    // 127 / 128 is cut to index 0, while 128 / 128 reaches index 1.
    for (int c = 0; c < 256; ++c) EXPECT_EQ(one[c], c < 128 ? 0 : 255) << c;

    // Whether the top level reaches 255 depends on which way the step was rounded: 5 and 7 bits
    // get there, 6 bits ends just below and is cut to 254.
    EXPECT_EQ(distinct(quantized(5)).back(), 255);
    EXPECT_EQ(distinct(quantized(6)).size(), 64u);
    EXPECT_EQ(distinct(quantized(6)).back(), 254);
    EXPECT_EQ(distinct(quantized(7)).back(), 255);
}

TEST(Quantize, EightBitsKeepsEverythingNineLosesTheTop) {
    EXPECT_EQ(quantized(8), allValues());
    // 255 * 2 is index 510, one short of the top index 511, and 510 * 255 / 511 is about 254.5.
    const std::vector<int> nine = quantized(9);
    EXPECT_EQ(nine[255], 254);
    EXPECT_EQ(distinct(nine).back(), 254);
}

TEST(Quantize, OutOfRangeBitCounts) {
    const std::vector<int> zeros(256, 0);
    EXPECT_EQ(quantized(-1), zeros);  // no levels: scale 0
    EXPECT_EQ(quantized(-40), zeros);
    EXPECT_EQ(quantized(0), zeros);  // level 0 times an infinite step is NaN, stored as 0
    // From 31 bits on the levels saturate: like 9 bits, every value but 0 drops by one.
    std::vector<int> lower = allValues();
    // At 31 bits the scale is 2^23 and the step 255 / 2^31, so c becomes c * 255 / 256. That is
    // less than c by under one, and cutting it gives c - 1: 128 becomes 127.5 and then 127.
    for (int& c : lower) c = c > 0 ? c - 1 : 0;
    EXPECT_EQ(quantized(31), lower);
    EXPECT_EQ(quantized(32), lower);
    EXPECT_EQ(quantized(INT_MAX), lower);
}

TEST(Quantize, LeavesAlphaAndTreatsComponentsApart) {
    Image image = randomImage(5, 4, 9, true);
    const Image original = image;
    quantize(image, 2);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        // Two bits make the index c / 64 in whole numbers, and the step 85: 130 gives 2 and 170,
        // 200 gives 3 and 255.
        const Pixel& p = original.pixels[i];
        EXPECT_EQ(image.pixels[i], (Pixel{static_cast<std::uint8_t>(p.r / 64 * 85),
                                          static_cast<std::uint8_t>(p.g / 64 * 85),
                                          static_cast<std::uint8_t>(p.b / 64 * 85), p.a}));
    }
}
