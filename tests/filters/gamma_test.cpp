#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "image/operations.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

const std::vector<int> probes = {0, 1, 64, 128, 200, 254, 255};

// Runs gamma over the probe values, with a translucent alpha that must survive.
std::vector<int> gammaOf(double value) {
    Image image = grayImage(static_cast<std::int32_t>(probes.size()), 1, probes);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) image.pixels[i].a = 17;
    gamma(image, value);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        EXPECT_EQ(image.pixels[i].a, 17);
        EXPECT_EQ(image.pixels[i].g, image.pixels[i].r);
        EXPECT_EQ(image.pixels[i].b, image.pixels[i].r);
    }
    return redValues(image);
}

}  // namespace

TEST(Gamma, Tables) {
    EXPECT_EQ(gammaOf(2.0), (std::vector<int>{0, 15, 127, 180, 225, 254, 255}));
    EXPECT_EQ(gammaOf(0.5), (std::vector<int>{0, 0, 16, 64, 156, 253, 255}));
}

TEST(Gamma, OneKeepsEveryValue) {
    std::vector<int> all;
    for (int c = 0; c < 256; ++c) all.push_back(c);
    Image image = grayImage(256, 1, all);
    gamma(image, 1.0);
    EXPECT_EQ(redValues(image), all);
}

TEST(Gamma, ZeroNegativeAndNonFiniteValuesStoreWithoutFault) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<int> allWhite(probes.size(), 255);
    const std::vector<int> onlyWhite = {0, 0, 0, 0, 0, 0, 255};
    // 0: exponent +inf sends everything below 1 to 0; 255 scales to exactly 1.
    EXPECT_EQ(gammaOf(0.0), onlyWhite);
    // -0 and -inf: exponent -inf or -0; negative: 0 to a negative power is +inf.
    EXPECT_EQ(gammaOf(-0.0), allWhite);
    EXPECT_EQ(gammaOf(-2.0), allWhite);
    EXPECT_EQ(gammaOf(-inf), allWhite);
    // inf: exponent 0, every power is 1.
    EXPECT_EQ(gammaOf(inf), allWhite);
    // NaN: every power is NaN (stored as 0) except 1 to any power.
    EXPECT_EQ(gammaOf(nan), onlyWhite);
}
