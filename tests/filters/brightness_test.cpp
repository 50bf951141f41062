#include <gtest/gtest.h>

#include <limits>

#include "image/operations.hpp"
#include "one_pixel.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

Pixel brightened(Pixel p, double factor) {
    return onePixel(p, [factor](Image& image) { brightness(image, factor); });
}

}  // namespace

TEST(Brightness, RoundsHalvesUpOverAllFourComponents) {
    struct Case {
        Pixel in;
        double factor;
        Pixel out;
    };
    const Case cases[] = {
        {{3, 5, 255, 255}, 0.5, {2, 3, 128, 255}},      // 1.5, 2.5, 127.5 go up
        {{100, 150, 200, 255}, 2.0, {200, 255, 255, 255}},
        {{10, 20, 30, 100}, 0.5, {5, 10, 15, 178}},     // alpha 0.5 * 255 + 0.5 * 100 = 177.5
        {{10, 20, 30, 100}, 2.0, {20, 40, 60, 0}},      // alpha -255 + 200 clamps to 0
        {{10, 20, 30, 100}, 0.0, {0, 0, 0, 255}},       // the reference, translucent or not
        {{200, 100, 1, 255}, -1.0, {0, 0, 0, 255}},
        // Black is the first operand: 0.9 * 0 + 5 * 0.1 is 0.5 and rounds up,
        // where 0.1 * 5 + 0 * (1 - 0.9) would fall just below.
        {{5, 15, 0, 255}, 0.1, {1, 2, 0, 255}},
    };
    for (const Case& c : cases) EXPECT_EQ(brightened(c.in, c.factor), c.out) << c.factor;
}

TEST(Brightness, FactorOneKeepsEveryPixel) {
    const Image original = randomImage(9, 7, 3, true);
    Image image = original;
    brightness(image, 1.0);
    EXPECT_EQ(encodeBmp(image), encodeBmp(original));
    for (std::int32_t i = 0; i < image.pixelCount; ++i) EXPECT_EQ(image.pixels[i], original.pixels[i]);
}

TEST(Brightness, FactorsBeyondTheIntRangeSaturate) {
    const Pixel p{0, 1, 255, 100};
    EXPECT_EQ(brightened(p, 1e12), (Pixel{0, 255, 255, 0}));
    EXPECT_EQ(brightened(p, -1e12), (Pixel{0, 0, 0, 255}));
    // An infinite factor weighs black's 0 by -inf, giving NaN, and so does
    // alpha's -inf + inf; NaN rounds to 0.
    EXPECT_EQ(brightened(p, std::numeric_limits<double>::infinity()), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(brightened(p, std::numeric_limits<double>::quiet_NaN()), (Pixel{0, 0, 0, 0}));
}

TEST(Brightness, EmptyPictureIsFine) {
    Image image(0, 5);
    brightness(image, 0.5);
    EXPECT_EQ(image.pixelCount, 0);
}
