#include <gtest/gtest.h>

#include <vector>

#include "image/operations.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(Contrast, BlackAndWhitePair) {
    // Luminances 0 and 254: the mean gray is 127.
    struct Case {
        double factor;
        Pixel black, white;
    };
    const Case cases[] = {
        {0.5, {64, 64, 64, 255}, {191, 191, 191, 255}},
        {2.0, {0, 0, 0, 255}, {255, 255, 255, 255}},
        {0.0, {127, 127, 127, 255}, {127, 127, 127, 255}},
        {1.0, {0, 0, 0, 255}, {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        Image image = grayImage(2, 1, {0, 255});
        contrast(image, c.factor);
        EXPECT_EQ(image.pixels[0], c.black) << c.factor;
        EXPECT_EQ(image.pixels[1], c.white) << c.factor;
    }
}

TEST(Contrast, MeanIsTruncated) {
    // Luminances 0, 1, 1: the mean 2/3 truncates to 0, not 1.
    Image image = grayImage(3, 1, {0, 2, 2});
    contrast(image, 0.0);
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(image.pixels[i], (Pixel{0, 0, 0, 255}));
}

TEST(Contrast, ReferenceIsTheFirstOperand) {
    // 34 black pixels and one of luminance 35: the mean is 1.
    std::vector<int> values(35, 0);
    values.back() = 36;
    Image image = grayImage(35, 1, values);
    contrast(image, 0.3);
    // 0.7 * 1 + 36 * 0.3 = 11.5 - a hair: 11, where the other operand order gives 12.
    EXPECT_EQ(image.pixels[34], (Pixel{11, 11, 11, 255}));
    EXPECT_EQ(image.pixels[0], (Pixel{1, 1, 1, 255}));
}

TEST(Contrast, NegativeFactorMirrorsAboutTheMean) {
    // Every pixel uses the mean of the picture as it was: 127 for both.
    Image pair = grayImage(2, 1, {0, 255});
    contrast(pair, -1.0);  // 2 * 127 - c
    EXPECT_EQ(pair.pixels[0], (Pixel{254, 254, 254, 255}));
    EXPECT_EQ(pair.pixels[1], (Pixel{0, 0, 0, 255}));
}

TEST(Contrast, EmptyPictureIsFine) {
    Image image(4, 0);
    contrast(image, 3.0);
    EXPECT_EQ(image.pixelCount, 0);
}
