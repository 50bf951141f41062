/*
 * Checks repeated halving of a picture against worked-out pixels, then against itself. The first
 * test fixes the arithmetic of a single pass, and the second relies on it, comparing several
 * passes at once with single passes chained. Both flatten pictures to integer lists for the
 * comparison.
 */
#include <gtest/gtest.h>

#include "image/error.hpp"
#include "resample/halve.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// Four ints per pixel, in storage order; gtest would print byte-sized values as characters. The
// list carries no width or height, so shape needs its own check.
std::vector<int> components(const Image& image) {
    std::vector<int> v;
    for (std::int32_t i = 0; i < image.pixelCount; ++i)
        for (int c : {image.pixels[i].r, image.pixels[i].g, image.pixels[i].b, image.pixels[i].a}) v.push_back(c);
    return v;
}

}  // namespace

TEST(Halve, BlocksOfFourTwoAndOneWithAlphaWeightsAndRounding) {
    // 3 x 3: one block of four, two of two at the odd edges, one of one in the corner.
    Image source(3, 3);
    const Pixel p[9] = {{10, 0, 255, 255}, {11, 0, 0, 255}, {7, 7, 7, 255},      //
                        {12, 1, 0, 255},   {12, 2, 0, 255}, {9, 8, 0, 255},      //
                        {100, 0, 0, 0},    {200, 50, 0, 128}, {1, 2, 3, 4}};
    for (int i = 0; i < 9; ++i) source.pixels[i] = p[i];
    // Nonzero, so that the 0 expected of the result cannot simply be copied from the source.
    source.samplingMethod = 2;
    const ImagePtr half = halve(source, 1);
    ASSERT_EQ(half->width, 2);
    ASSERT_EQ(half->height, 2);
    EXPECT_EQ(half->samplingMethod, 0);
    EXPECT_EQ(components(*half), (std::vector<int>{
                                     // (45 + 2) / 4 = 11, (3 + 2) / 4 = 1, (255 + 2) / 4 = 64, alpha 255
                                     11, 1, 64, 255,
                                     // (7 + 9) / 2 = 8, 7.5 rounds up to 8, 3.5 to 4
                                     8, 8, 4, 255,
                                     // the transparent pixel weighs nothing: 200, 50; alpha (128 + 1) / 2
                                     200, 50, 0, 64,
                                     1, 2, 3, 4}));
    // All four alphas 0: colour 0.
    EXPECT_EQ(components(*halve(uniformImage(2, 2, Pixel{9, 9, 9, 0}), 1)), (std::vector<int>{0, 0, 0, 0}));
}

TEST(Halve, TimesGiveCeilingSidesDownToOnePixel) {
    const Image source = randomImage(301, 5, 3, true);
    const ImagePtr twice = halve(source, 2);
    // Odd sides round up at each pass: 301, 151, 76 and 5, 3, 2.
    EXPECT_EQ(twice->width, 76);
    EXPECT_EQ(twice->height, 2);
    // Exact equality requires rounding to whole components after each pass, not once at the end.
    EXPECT_EQ(components(*twice), components(*halve(*halve(source, 1), 1)));
    // Nine passes already bring 301 to 1; the remaining ones must leave a side of 1 alone.
    const ImagePtr down = halve(source, 20);
    EXPECT_EQ(down->width, 1);
    EXPECT_EQ(down->height, 1);
    EXPECT_EQ(components(*halve(source, 0)), components(source));
}
