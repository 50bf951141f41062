/*
 * Checks pixel arithmetic on literal values: halves round up, and results past either end of a
 * byte clamp to 0 or 255, with NaN giving 0.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/pixel_algebra.h"

using namespace img;

TEST(PixelAlgebra, RoundingRuleRoundsHalvesUp) {
    EXPECT_EQ(scalePixel({3, 5, 255, 255}, 0.5), (Pixel{2, 3, 128, 128}));
    EXPECT_EQ(scaleComponent(100, -1.0), 0);
    EXPECT_EQ(scaleComponent(200, 2.0), 255);
    EXPECT_EQ(scaleComponent(200, std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(scaleComponent(200, 1e12), 255);
    EXPECT_EQ(scaleComponent(200, -1e12), 0);
}

// A weight past 1 extrapolates and then clamps: at 2.0, 150 becomes 300 and is stored as 255.
TEST(PixelAlgebra, Lerp) {
    const Pixel p{1, 2, 3, 4}, q{200, 100, 50, 9};
    EXPECT_EQ(lerp(p, q, 0.0), p);
    EXPECT_EQ(lerp(p, q, 1.0), q);
    EXPECT_EQ(lerp({0, 0, 0, 255}, {100, 150, 200, 255}, 2.0), (Pixel{200, 255, 255, 255}));
    EXPECT_EQ(lerp({0, 0, 0, 0}, {1, 1, 1, 1}, 0.5), (Pixel{1, 1, 1, 1}));
}

TEST(PixelAlgebra, SaturatedSum) {
    EXPECT_EQ(addSaturated({200, 10, 0, 255}, {100, 10, 0, 255}), (Pixel{255, 20, 0, 255}));
}

// Alpha blends like the colours: with weight 128/255, 255 and 128 give 191.25, stored as 191.
TEST(PixelAlgebra, Over) {
    const Pixel back{10, 20, 30, 255};
    EXPECT_EQ(over(back, {1, 2, 3, 255}), (Pixel{1, 2, 3, 255}));
    EXPECT_EQ(over(back, {1, 2, 3, 0}), back);
    EXPECT_EQ(over(back, {200, 100, 50, 128}), (Pixel{105, 60, 40, 191}));
}
