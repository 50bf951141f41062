// The table and thread paths of the per-pixel filters against their
// reference code, over the whole range of each parameter.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <limits>

#include "filters/fun.h"
#include "image/operations.hpp"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

const int bitCounts[] = {INT_MIN, -3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 30, 31, 32, 100};

}  // namespace

TEST(PointFiltersFast, BlendsMatchTheReference) {
    for (double factor : {-1e9, -1.0, 0.0, 0.3, 0.5, 1.0, 1.2, 1.5, 2.5, 1e9, inf, -inf, notANumber}) {
        const std::string f = std::to_string(factor);
        expectFastMatchesOnEverySize([&](Image& i) { brightness(i, factor); }, "brightness " + f, 29);
        expectFastMatchesOnEverySize([&](Image& i) { contrast(i, factor); }, "contrast " + f, 29);
        expectFastMatchesOnEverySize([&](Image& i) { saturation(i, factor); }, "saturation " + f, 29);
    }
    // A gray picture gives the contrast a mean of every value in turn.
    for (int value = 0; value < 256; value += 17)
        for (double factor : {0.5, 1.3}) {
            const Image flat = uniformImage(5, 3, Pixel{static_cast<std::uint8_t>(value), 0, 255, 9});
            EXPECT_TRUE(fastMatchesReference([&] {
                Image image = flat;
                contrast(image, factor);
                return image;
            })) << value;
        }
}

TEST(PointFiltersFast, GammaMatchesTheReference) {
    for (double g : {-2.0, -0.0, 0.0, 1e-300, 0.1, 0.45, 1.0, 2.2, 3.0, 10.0, 1e300, inf, notANumber})
        expectFastMatchesOnEverySize([&](Image& i) { gamma(i, g); }, "gamma " + std::to_string(g), 29);
}

TEST(PointFiltersFast, QuantizeMatchesTheReference) {
    for (int nbits : bitCounts)
        expectFastMatchesOnEverySize([&](Image& i) { quantize(i, nbits); }, "quantize " + std::to_string(nbits), 29);
}

// The same seed must give the same picture and leave the generator at the
// same place: one draw per pixel, in index order.
TEST(PointFiltersFast, RandomDitherMatchesTheReference) {
    for (int nbits : bitCounts) {
        expectFastMatchesOnEverySize(
            [&](Image& i) {
                std::srand(77);
                randomDither(i, nbits);
                // The next draw lands in the last pixel, where a difference shows.
                if (i.pixelCount > 0) i.pixels[i.pixelCount - 1].a = static_cast<std::uint8_t>(std::rand());
            },
            "randomDither " + std::to_string(nbits), 29);
    }
}

TEST(PointFiltersFast, FunMatchesTheReference) {
    expectFastMatchesOnEverySize([](Image& i) { fun(i); }, "fun", 29);
    // Pictures where each family wins, and where the lead changes hands.
    const Pixel green{10, 200, 10, 255}, blue{10, 10, 200, 255}, red{200, 10, 10, 255}, dull{90, 90, 90, 7};
    for (const Pixel major : {green, blue, red}) {
        Image picture = randomImage(61, 37, 4);
        for (std::int32_t k = 0; k < picture.pixelCount; ++k)
            if (k % 3 != 1) picture.pixels[k] = (k / 500) % 2 ? major : (k % 7 ? dull : red);
        EXPECT_TRUE(fastMatchesReference([&] {
            Image image = picture;
            fun(image);
            return image;
        }));
    }
}
