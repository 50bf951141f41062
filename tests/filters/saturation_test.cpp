/*
 * Checks saturation, which moves each component away from or towards the pixel's own luminance:
 * luminance * (1 - factor) + component * factor, rounded and clamped to 0..255. Most cases run one
 * pixel through a small helper; the last uses a whole image to show that no reference is shared
 * between pixels.
 */
#include <gtest/gtest.h>

#include "image/operations.hpp"
#include "core/pixel.h"
#include "one_pixel.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

Pixel saturated(Pixel p, double factor) {
    return onePixel(p, [factor](Image& image) { saturation(image, factor); });
}

}  // namespace

TEST(Saturation, GraysAreNotFixedPoints) {
    // Luminance runs 0..254, so a gray's own reference is a little darker.
    EXPECT_EQ(saturated({100, 100, 100, 255}, 2.0), (Pixel{101, 101, 101, 255}));
    // Factor 0 leaves the luminance alone, which is 254 for white.
    EXPECT_EQ(saturated({255, 255, 255, 255}, 0.0), (Pixel{254, 254, 254, 255}));
    EXPECT_EQ(saturated({0, 0, 0, 255}, 5.0), (Pixel{0, 0, 0, 255}));
}

TEST(Saturation, PureRed) {
    // Luminance 75.
    EXPECT_EQ(saturated({255, 0, 0, 255}, 0.5), (Pixel{165, 38, 38, 255}));
    // Both ends clamp here: red is 510 - 75 = 435 and the others are 0 - 75.
    EXPECT_EQ(saturated({255, 0, 0, 255}, 2.0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(saturated({255, 0, 0, 255}, -1.0), (Pixel{0, 150, 150, 255}));
    EXPECT_EQ(saturated({255, 0, 0, 255}, 0.0), (Pixel{75, 75, 75, 255}));
}

TEST(Saturation, ReferenceIsTheFirstOperand) {
    // Luminance 23: 0.9 * 23 + 78 * 0.1 is 28.5 and rounds up to 29.
    EXPECT_EQ(saturated({78, 0, 0, 255}, 0.1), (Pixel{29, 21, 21, 255}));
}

TEST(Saturation, EachPixelHasItsOwnReference) {
    Image image = randomImage(6, 5, 11, true);
    const Image original = image;
    saturation(image, 1.0);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) EXPECT_EQ(image.pixels[i], original.pixels[i]);
    // This works on the result of the first call. The luminances of the original still apply
    // because factor 1 changed nothing.
    saturation(image, 0.0);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        const std::uint8_t l = luminance(original.pixels[i]);
        EXPECT_EQ(image.pixels[i], (Pixel{l, l, l, 255}));
    }
}
