/*
 * Pins the results of resize for point sampling (method 0), the hat filter (1) and the cubic
 * filter (2) with values small enough to follow by hand. It also fixes the edge behaviour: sizes
 * and sources without pixels, negative sizes, and a method that does not exist. The tests go
 * through a helper that sets the method on its own copy, except where the error itself is the
 * subject.
 */
#include <gtest/gtest.h>

#include "image/error.hpp"
#include "image/operations.hpp"
#include "resample/resample_test_support.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// The source is taken by value, so setting the method does not touch the caller's picture.
ImagePtr resized(Image source, int method, int sx, int sy) {
    setSamplingMethod(source, method);
    return resize(source, sx, sy);
}

}  // namespace

TEST(Resize, ToTheSameSize) {
    const Image source = randomImage(4, 3, 7, true);
    EXPECT_EQ(rgbaRow(*resized(source, 0, 4, 3)), rgbaRow(source));
    const ImagePtr hat = resized(source, 1, 4, 3);
    for (int i = 0; i < 12; ++i) {
        const Pixel& p = source.pixels[i];
        // The hat filter keeps the colours at equal size but makes every pixel opaque, whereas
        // point sampling above keeps the alpha.
        EXPECT_EQ(rgba(hat->pixels[i]), (Rgba{p.r, p.g, p.b, 255}));
    }
    // The cubic filter is not exact even at equal size: 255 becomes 254 and 200 becomes 198. The
    // alpha of 9 turns into 255 here as well.
    const ImagePtr cubic = resized(imageOf(2, 1, {Pixel{255, 200, 0, 9}, Pixel{200, 255, 255, 9}}), 2, 2, 1);
    EXPECT_EQ(rgbaRow(*cubic), (std::vector<Rgba>{{254, 198, 0, 255}, {198, 254, 254, 255}}));
}

TEST(Resize, ShrinkAndEnlargeARow) {
    const Image ramp = grayImage(5, 1, {0, 50, 100, 150, 200});
    // Point sampling takes source pixels 0 and 2, as 5 / 2 rounds down to 2. The hat's 19 fits
    // weights of 1, 0.6 and 0.2 with black beyond the left edge: (0.6 * 50 + 0.2 * 100) / 2.6 =
    // 19.2, cut to a whole number.
    const struct {
        int method;
        std::vector<int> values;
    } shrunk[] = {{0, {0, 100}}, {1, {19, 124}}, {2, {18, 123}}};
    for (const auto& c : shrunk) EXPECT_EQ(redValues(*resized(ramp, c.method, 2, 1)), c.values) << c.method;

    const Image pair = imageOf(2, 1, {Pixel{0, 0, 0, 255}, Pixel{200, 100, 50, 255}});
    // The last pixel falls back to half of the right one, as if black lay beyond the edge, yet its
    // alpha stays 255.
    EXPECT_EQ(rgbaRow(*resized(pair, 1, 4, 1)),
              (std::vector<Rgba>{{0, 0, 0, 255}, {100, 50, 25, 255}, {200, 100, 50, 255}, {100, 50, 25, 255}}));
    // Point sampling repeats pixels, alpha included, in both directions.
    const Image two = imageOf(2, 2, {Pixel{1, 1, 1, 1}, Pixel{2, 2, 2, 2}, Pixel{3, 3, 3, 3}, Pixel{4, 4, 4, 4}});
    EXPECT_EQ(redValues(*resized(two, 0, 4, 3)), (std::vector<int>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4}));
    EXPECT_EQ(resized(two, 0, 4, 3)->at(3, 2).a, 4);
}

TEST(Resize, ResultHasMethodZero) {
    for (int method : {0, 1, 2}) EXPECT_EQ(resized(randomImage(3, 3, 2), method, 5, 2)->samplingMethod, 0);
}

TEST(Resize, SizesWithoutPixels) {
    const Image source = randomImage(3, 2, 5);
    for (int method : {0, 1, 2}) {
        EXPECT_EQ(resized(source, method, 0, 0)->pixelCount, 0);
        const ImagePtr flat = resized(source, method, 4, 0);
        EXPECT_EQ(flat->width, 4);
        EXPECT_EQ(flat->pixelCount, 0);
        // An empty source gives opaque black, never a read of a missing pixel.
        for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{3, 0}}) {
            const ImagePtr grown = resized(Image(w, h), method, 3, 2);
            EXPECT_EQ(rgbaRow(*grown), std::vector<Rgba>(6, Rgba{0, 0, 0, 255})) << method << " " << w << "x" << h;
        }
    }
}

TEST(Resize, NegativeSizeIsAnError) {
    const Image source = randomImage(3, 2, 5);
    // Both sides are negative in the last pair, whose product of 25 would slip past a check of the
    // pixel count alone.
    for (const auto& [sx, sy] : {std::pair{-1, 2}, std::pair{2, -1}, std::pair{-5, -5}}) {
        try {
            resize(source, sx, sy);
            ADD_FAILURE() << sx << " " << sy;
        } catch (const Error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(std::to_string(sx) + " x " + std::to_string(sy)), std::string::npos) << message;
            EXPECT_NE(message.find("3 x 2"), std::string::npos) << message;
        }
    }
}

TEST(Resize, UnknownMethodThrowsOnlyWhenThereIsAPixel) {
    Image source = randomImage(3, 2, 5);
    // Setting the unknown method does not throw; the error comes from resize, once there is a
    // target pixel to compute.
    setSamplingMethod(source, 3);
    EXPECT_THROW(resize(source, 2, 2), UnknownSamplingMethod);
    EXPECT_EQ(resize(source, 0, 2)->pixelCount, 0);
}
