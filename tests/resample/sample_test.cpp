/*
 * Checks sample, which computes one destination pixel from a source picture, a destination
 * position and one scale factor per axis. The picture's own sampling method picks the filter: 0
 * takes a single stored pixel, 1 weighs neighbours with the hat and 2 with the cubic kernel.
 * Expected colours are literal bytes, so the integer truncation is pinned along with the weights.
 * Under the filters, weight that falls outside the picture counts as black and darkens the result,
 * where shift leaves such taps out.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "image/error.hpp"
#include "resample/resample_test_support.h"
#include "resample/sample.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// Takes the picture by value, so one source can be reused under several methods without changing.
Image withMethod(Image image, int method) {
    setSamplingMethod(image, method);
    return image;
}

// The 2 x 1 source of the enlarging cases: black, then (200, 100, 50).
Image blackThenColour(int method) {
    return withMethod(imageOf(2, 1, {Pixel{0, 0, 0, 255}, Pixel{200, 100, 50, 255}}), method);
}

}  // namespace

// Position (1, 1) is the last pixel, yet its colour survives the hat whole: the neighbours outside
// are at distance 1 and weigh 0. Under the cubic only alpha is compared, because its colour loses
// a little even here.
TEST(Sample, AlphaIsStoredUnderPointAndOpaqueUnderFilters) {
    const Image source = uniformImage(2, 2, Pixel{10, 20, 30, 9});
    EXPECT_EQ(rgba(sample(withMethod(source, 0), 1, 1, 1, 1)), (Rgba{10, 20, 30, 9}));
    EXPECT_EQ(rgba(sample(withMethod(source, 1), 1, 1, 1, 1)), (Rgba{10, 20, 30, 255}));
    EXPECT_EQ(sample(withMethod(source, 2), 1, 1, 1, 1).a, 255);
}

TEST(Sample, CubicAtScaleOneLosesTheFraction) {
    // Only the centre tap weighs, with cubicWeight(0) squared, and the
    // integer colour sum truncates.
    const int in[] = {0, 1, 2, 50, 100, 128, 200, 254, 255};
    const int out[] = {0, 0, 1, 48, 99, 126, 198, 253, 254};
    for (int k = 0; k < 9; ++k) {
        const auto v = static_cast<std::uint8_t>(in[k]);
        const Image source = uniformImage(3, 3, Pixel{v, v, v, 255});
        EXPECT_EQ(rgba(sample(withMethod(source, 1), 1, 1, 1, 1)), (Rgba{in[k], in[k], in[k], 255}));
        EXPECT_EQ(rgba(sample(withMethod(source, 2), 1, 1, 1, 1)), (Rgba{out[k], out[k], out[k], 255})) << in[k];
    }
}

// The source position is x / scale. At scale 2, x = 1 reads position 0.5: point takes column 0,
// and the hat gives half of each pixel, red 100. At scale 1.5, x = 2 reads 1.333, so the coloured
// pixel weighs 0.667 and red is 133.
TEST(Sample, EnlargingTwoPixels) {
    const struct {
        int method;
        double scale, x;
        Rgba expected;
    } cases[] = {
        {0, 2, 0, {0, 0, 0, 255}},       {0, 2, 1, {0, 0, 0, 255}},
        {0, 2, 2, {200, 100, 50, 255}},  {0, 2, 3, {200, 100, 50, 255}},
        {1, 2, 1, {100, 50, 25, 255}},   {2, 2, 1, {98, 48, 23, 255}},
        {2, 2, 2, {198, 99, 48, 255}},
        // Centre 1.5: the right-hand tap lies outside and counts as black.
        {1, 2, 3, {100, 50, 25, 255}},   {2, 2, 3, {94, 46, 22, 255}},
        {1, 1.5, 1, {133, 66, 33, 255}}, {2, 1.5, 1, {138, 68, 34, 255}},
        {1, 1.5, 2, {133, 66, 33, 255}}, {2, 1.5, 2, {140, 69, 34, 255}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rgba(sample(blackThenColour(c.method), c.x, 0, c.scale, 1)), c.expected)
            << "method " << c.method << " scale " << c.scale << " x " << c.x;
}

// At scale 4 the positions are 0, 0.25, 0.5 and 0.75, so the hat weighs the only pixel 1, 0.75,
// 0.5 and 0.25: red 200, 150, 100, 50.
TEST(Sample, EnlargingOnePixelFadesTowardTheBlackBeyond) {
    const Image source = withMethod(imageOf(1, 1, {Pixel{200, 100, 40, 255}}), 1);
    const Rgba expected[] = {{200, 100, 40, 255}, {150, 75, 30, 255}, {100, 50, 20, 255}, {50, 25, 10, 255}};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(rgba(sample(source, x, 0, 4, 1)), expected[x]) << x;
}

TEST(Sample, ShrinkingWidensTheRadius) {
    // White 8 x 8 halved: radius 2, and the weights of the taps outside
    // darken the first row and column.
    for (const auto& [method, corner, edge] : {std::tuple{1, 143, 190}, std::tuple{2, 136, 185}}) {
        const Image white = withMethod(uniformImage(8, 8, Pixel{255, 255, 255, 255}), method);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // Under the hat the first column keeps 1.5 of a total weight of 2, about 0.75 x
                // 255, and the corner 0.75 squared. The last column is centred on source column 6;
                // its tap at 8 lies outside but weighs 0, so only the first row and column darken.
                const int expected = x == 0 && y == 0 ? corner : (x == 0 || y == 0 ? edge : 253);
                EXPECT_EQ(rgba(sample(white, x, y, 0.5, 0.5)), (Rgba{expected, expected, expected, 255}))
                    << "method " << method << " at " << x << ", " << y;
            }
    }
    const Image row = uniformImage(10, 1, Pixel{200, 200, 200, 255});
    // The hat is stretched to radius 10 and centred on column 0. The taps inside weigh 1, 0.9,
    // down to 0.1, which is 5.5 of 10, and 0.55 x 200 = 110.
    EXPECT_EQ(sample(withMethod(row, 1), 0, 0, 0.1, 1).r, 110);
    EXPECT_EQ(sample(withMethod(row, 2), 0, 0, 0.1, 1).r, 108);
}

TEST(Sample, UnknownMethodThrows) {
    for (int method : {3, -1, 7}) {
        const Image source = withMethod(uniformImage(2, 2, Pixel{}), method);
        EXPECT_THROW(sample(source, 0, 0, 1, 1), UnknownSamplingMethod) << method;
    }
}

TEST(Sample, OutsideOrEmptyGivesOpaqueBlackUnderEveryMethod) {
    // A picture without pixels, as resize sees it: the empty axis has an
    // infinite scale factor.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int method : {0, 1, 2}) {
        const Image empty = withMethod(Image(0, 0), method);
        // 2 / infinity is 0, which would be a valid column in a picture with pixels, so the empty
        // size itself has to be caught.
        EXPECT_EQ(rgba(sample(empty, 2, 3, inf, inf)), (Rgba{0, 0, 0, 255})) << method;
        // Hostile positions: no read outside the array, no endless range.
        const Image source = withMethod(uniformImage(3, 3, Pixel{9, 9, 9, 9}), method);
        // These go past the 32-bit integer range, and 1e300 past the 64-bit one too. The source
        // alpha is 9, so 255 shows that nothing was read from it.
        for (double far : {1e300, -1e300, inf, -inf, 5e9})
            EXPECT_EQ(rgba(sample(source, far, 1, 1, 1)), (Rgba{0, 0, 0, 255})) << method << " " << far;
        if (method != 0) {
            EXPECT_EQ(rgba(sample(source, nan, nan, 1, 1)), (Rgba{0, 0, 0, 255}));
        }
    }
}
