/*
 * Pins down how a picture is built, copied, moved, emptied and refused, and how colour values
 * become stored bytes. The Image tests look at the size fields, the pixel array and the sampling
 * method, which a copy does not take over. The Pixel tests cover the grey value and the conversion
 * from double, including values that no integer can hold.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "image/error.hpp"
#include "image/picture.hpp"
#include "core/pixel.h"

using namespace img;

TEST(Image, BlankImageIsOpaqueBlackWithMethodZero) {
    Image image(3, 2);
    EXPECT_EQ(image.pixelCount, 6);
    EXPECT_EQ(image.samplingMethod, 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(image.pixels[i], (Pixel{0, 0, 0, 255}));
}

// Construction and assignment are both checked, the latter onto a smaller picture whose array has
// to grow from 1 to 4 pixels.
TEST(Image, CopyHasOwnArrayAndMethodZero) {
    Image image(2, 2);
    image.pixels[3] = Pixel{1, 2, 3, 4};
    setSamplingMethod(image, 2);
    Image copy(image);
    EXPECT_EQ(copy.samplingMethod, 0);
    EXPECT_NE(copy.pixels, image.pixels);
    EXPECT_EQ(copy.pixels[3], (Pixel{1, 2, 3, 4}));
    Image assigned(1, 1);
    assigned = image;
    EXPECT_EQ(assigned.samplingMethod, 0);
    EXPECT_EQ(assigned.pixelCount, 4);
    EXPECT_EQ(assigned.pixels[3], (Pixel{1, 2, 3, 4}));
}

TEST(Image, DestroyLeavesAnEmptyImage) {
    Image image(2, 3);
    image.destroy();
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(image.pixelCount, 0);
}

TEST(Image, MoveLeavesSourceEmpty) {
    Image image(2, 3);
    Image moved(std::move(image));
    EXPECT_EQ(moved.pixelCount, 6);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.pixelCount, 0);
}

TEST(Image, EmptySizesAreValid) {
    Image a(0, 5), b(5, 0);
    EXPECT_EQ(a.pixelCount, 0);
    EXPECT_EQ(b.pixelCount, 0);
    Image copy(a);
    EXPECT_EQ(copy.pixelCount, 0);
}

// The product has to be checked in more than 32 bits: 65536 * 65536 would wrap to 0 and pass for
// an empty picture.
TEST(Image, BadSizesThrow) {
    EXPECT_THROW(Image(-1, 2), Error);
    EXPECT_THROW(Image(2, -1), Error);
    EXPECT_THROW(Image(65536, 65536), Error);  // 2^32 pixels
    EXPECT_THROW(Image(std::numeric_limits<std::int32_t>::max(), 2), Error);
}

// Returns the same object, so calls can be chained; the value is not checked here.
TEST(Image, SetSamplingMethodStoresAnyValue) {
    Image image(1, 1);
    EXPECT_EQ(&setSamplingMethod(image, 7), &image);
    EXPECT_EQ(image.samplingMethod, 7);
}

// Fractions are summed before being cut off: the pure colours give 75 + 149 + 28 = 252, yet white
// gives 254.
TEST(Pixel, Luminance) {
    const struct {
        Pixel p;
        int expected;
    } cases[] = {{{255, 255, 255, 255}, 254}, {{0, 0, 0, 255}, 0},     {{255, 0, 0, 255}, 75},
                 {{0, 255, 0, 255}, 149},     {{0, 0, 255, 255}, 28},   {{128, 128, 128, 255}, 127},
                 {{1, 1, 1, 255}, 0}};
    for (const auto& c : cases) EXPECT_EQ(luminance(c.p), c.expected);
}

// Alpha keeps its 77 throughout. Nothing is rounded: 127.7 is stored as 127.
TEST(Pixel, StoreRuleTruncatesThenClamps) {
    Pixel p{9, 9, 9, 77};
    setClampedRGB(p, 255.99, 256.0, -0.5);
    EXPECT_EQ(p, (Pixel{255, 255, 0, 77}));
    setClampedRGB(p, -1.0, 0.999, 300.0);
    EXPECT_EQ(p, (Pixel{0, 0, 255, 77}));
    setClampedRGB(p, 127.7, -1.5, 1e300);
    EXPECT_EQ(p, (Pixel{127, 0, 255, 77}));
}

// A plain cast of NaN or an out-of-range double to an integer is undefined in C++, so these
// results need explicit handling.
TEST(Pixel, StoreRuleSaturatesNonFiniteValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Pixel p;
    setClampedRGB(p, nan, inf, -inf);
    EXPECT_EQ(p, (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(truncateToInt32(nan), 0);
    EXPECT_EQ(truncateToInt32(inf), INT32_MAX);
    EXPECT_EQ(truncateToInt32(-inf), INT32_MIN);
    EXPECT_EQ(truncateToInt32(3e9), INT32_MAX);
    EXPECT_EQ(truncateToInt32(-3e9), INT32_MIN);
    EXPECT_EQ(truncateToInt32(2147483647.9), INT32_MAX);
    EXPECT_EQ(truncateToInt32(-2147483648.9), INT32_MIN);
    EXPECT_EQ(truncateToInt32(-7.9), -7);
}
