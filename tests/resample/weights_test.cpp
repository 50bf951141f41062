/*
 * Pins the two kernels that turn a distance, in single precision, into a filter weight. Both are
 * even and give 0 for infinity and for not a number, so a bad distance adds nothing to a sum.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "resample/weights.h"

using namespace img;

namespace {
// Steps toward 1, so it gives the next float above only for values below 1.
float ulpAbove(double v) { return std::nextafter(static_cast<float>(v), 1.0f); }
}  // namespace

TEST(HatWeight, IsTheUnitTent) {
    const struct { float x, w; } cases[] = {
        {0.0f, 1.0f}, {0.25f, 0.75f}, {-0.5f, 0.5f}, {1.0f, 0.0f}, {-1.0f, 0.0f}, {1.5f, 0.0f}, {3.0f, 0.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(hatWeight(c.x), c.w) << c.x;
    EXPECT_EQ(hatWeight(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(hatWeight(-std::numeric_limits<float>::infinity()), 0.0f);
}

// 93/128 and 11/64 have power-of-two denominators and are exact as floats, so they need no such
// step.
TEST(CubicWeight, ExactValuesInSinglePrecision) {
    // K is multiplied in, so 5/6 and 23/48 come out one unit in the last
    // place high; these values pin the constants and the order of operations.
    EXPECT_EQ(cubicWeight(0.0f), ulpAbove(5.0 / 6.0));
    EXPECT_EQ(cubicWeight(0.25f), 93.0f / 128.0f);
    EXPECT_EQ(cubicWeight(0.5f), ulpAbove(23.0 / 48.0));
    EXPECT_EQ(cubicWeight(-0.5f), ulpAbove(23.0 / 48.0));
    EXPECT_EQ(cubicWeight(1.0f), 0.0f);
    EXPECT_EQ(cubicWeight(-1.0f), 0.0f);
    EXPECT_EQ(cubicWeight(1.75f), 11.0f / 64.0f);
    EXPECT_EQ(cubicWeight(-1.75f), 11.0f / 64.0f);
}

// The weight dips below 0 past 1, then climbs to 1/3 just under 2 and drops to 0 at 2 itself.
TEST(CubicWeight, ShapeAndStepAtTwo) {
    EXPECT_NEAR(cubicWeight(0.75f), 77.0 / 384.0, 1e-7);
    EXPECT_NEAR(cubicWeight(1.25f), -5.0 / 192.0, 1e-7);
    EXPECT_NEAR(cubicWeight(1.5f), 1.0 / 24.0, 1e-7);
    EXPECT_NEAR(cubicWeight(1.99f), 0.327, 5e-4);
    EXPECT_NEAR(cubicWeight(std::nextafter(2.0f, 0.0f)), 1.0 / 3.0, 1e-5);
    EXPECT_EQ(cubicWeight(2.0f), 0.0f);
    EXPECT_EQ(cubicWeight(-2.0f), 0.0f);
    EXPECT_EQ(cubicWeight(3.0f), 0.0f);
    EXPECT_EQ(cubicWeight(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(cubicWeight(std::numeric_limits<float>::infinity()), 0.0f);
}
