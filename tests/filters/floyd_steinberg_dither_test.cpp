#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "image/operations.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

std::vector<int> dithered(std::int32_t width, std::int32_t height, const std::vector<int>& values, int nbits) {
    Image image = grayImage(width, height, values);
    floydSteinbergDither(image, nbits);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        EXPECT_EQ(image.pixels[i].g, image.pixels[i].r);
        EXPECT_EQ(image.pixels[i].b, image.pixels[i].r);
    }
    return redValues(image);
}

}  // namespace

TEST(FloydSteinbergDither, Gray100Square) {
    const std::vector<int> gray(16, 100);
    EXPECT_EQ(dithered(4, 4, gray, 1), (std::vector<int>{0, 255, 0, 0,  //
                                                         0, 255, 0, 255,  //
                                                         0, 255, 0, 0,    //
                                                         0, 0, 255, 0}));
    EXPECT_EQ(dithered(4, 4, gray, 2), (std::vector<int>{85, 85, 85, 85,   //
                                                         85, 85, 170, 85,  //
                                                         85, 85, 85, 85,   //
                                                         85, 170, 85, 85}));
}

TEST(FloydSteinbergDither, SharesFollowThePositionOfTheGivingPixel) {
    // In one row only the 7/16 share to the right is delivered.
    EXPECT_EQ(dithered(4, 1, {200, 200, 200, 200}, 1), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(dithered(4, 1, {64, 64, 64, 64}, 1), (std::vector<int>{0, 0, 0, 0}));
    // 80 + 35 + 50 reaches 128 along a row; in one column only the 5/16 share
    // below is delivered, and it does not.
    EXPECT_EQ(dithered(4, 1, {80, 80, 80, 80}, 1), (std::vector<int>{0, 0, 255, 0}));
    EXPECT_EQ(dithered(1, 4, {80, 80, 80, 80}, 1), (std::vector<int>{0, 0, 0, 0}));
    // The first column gives no below-left share: its element would be the
    // last pixel of the same row, which 127 * 3/16 would lift past 128.
    EXPECT_EQ(dithered(3, 2, {127, 0, 90, 0, 0, 0}, 1), (std::vector<int>(6, 0)));
}

TEST(FloydSteinbergDither, ErrorBeyondTheClampIsDropped) {
    // 255 + 127 * 7/16 stores as 255, quantizes to 255: no error to pass on.
    EXPECT_EQ(dithered(3, 1, {127, 255, 110}, 1), (std::vector<int>{0, 255, 0}));
    // 0 - 127 * 7/16 stores as 0 likewise.
    EXPECT_EQ(dithered(3, 1, {128, 0, 140}, 1), (std::vector<int>{255, 0, 255}));
}

TEST(FloydSteinbergDither, TopLevelsAndIdentity) {
    EXPECT_EQ(dithered(3, 2, std::vector<int>(6, 255), 3), std::vector<int>(6, 254));
    Image image = randomImage(13, 11, 4, true);
    const Image original = image;
    floydSteinbergDither(image, 8);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) EXPECT_EQ(image.pixels[i], original.pixels[i]);
}

TEST(FloydSteinbergDither, LeavesAlpha) {
    Image image = randomImage(9, 6, 21, true);
    const Image original = image;
    floydSteinbergDither(image, 1);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        EXPECT_EQ(image.pixels[i].a, original.pixels[i].a);
        EXPECT_TRUE(image.pixels[i].r == 0 || image.pixels[i].r == 255);
    }
}

TEST(FloydSteinbergDither, OutOfRangeBitCounts) {
    const Image original = randomImage(20, 15, 6);
    for (int nbits : {0, -1, INT_MIN}) {
        Image image = original;
        floydSteinbergDither(image, nbits);
        for (std::int32_t i = 0; i < image.pixelCount; ++i)
            EXPECT_EQ(image.pixels[i], (Pixel{0, 0, 0, 255})) << nbits;
    }
    // Saturated levels: each value drops by one and passes the one on, so
    // every result lies within one of its input.
    for (int nbits : {31, INT_MAX}) {
        Image image = original;
        floydSteinbergDither(image, nbits);
        for (std::int32_t i = 0; i < image.pixelCount; ++i) {
            const int d = image.pixels[i].r - original.pixels[i].r;
            EXPECT_TRUE(d >= -1 && d <= 1) << nbits << " " << d;
        }
    }
}

TEST(FloydSteinbergDither, EmptyPictures) {
    for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{3, 0}}) {
        Image image(w, h);
        floydSteinbergDither(image, 1);
        EXPECT_EQ(image.pixelCount, 0);
    }
}
