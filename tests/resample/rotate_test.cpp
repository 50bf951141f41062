#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "image/error.hpp"
#include "image/operations.hpp"
#include "resample/resample_test_support.h"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// Where source pixel (i, j) of a w x h picture lands after q clockwise
// quarter turns, one turn at a time: (i, j) goes to (h - 1 - j, i).
Image turnedByHand(const Image& source, int q) {
    Image out = source;
    for (int k = 0; k < q; ++k) {
        Image next(out.height, out.width);
        for (std::int32_t j = 0; j < out.height; ++j)
            for (std::int32_t i = 0; i < out.width; ++i) next.at(out.height - 1 - j, i) = out.at(i, j);
        out = next;
    }
    return out;
}


}  // namespace

TEST(Rotate, RightAnglesAreExactTransposes) {
    const Image source = randomImage(7, 4, 11, true);
    struct Case {
        double degrees;
        int quarters;
    };
    for (const Case c : {Case{0, 0}, Case{90, 1}, Case{180, 2}, Case{270, 3}, Case{-90, 3}, Case{450, 1},
                         Case{-720, 0}, Case{360, 0}, Case{-180, 2}, Case{1e9 * 360 + 90, 1}}) {
        const ImagePtr got = rotate(source, c.degrees);
        EXPECT_TRUE(sameBytes(*got, turnedByHand(source, c.quarters))) << c.degrees;
        EXPECT_EQ(got->samplingMethod, 0);
    }
    // Any size, whatever the sampling method (it only matters between right angles).
    for (const Size size : {Size{1, 1}, Size{1, 9}, Size{13, 1}, Size{0, 5}}) {
        Image odd = randomImage(size.width, size.height, 3, true);
        setSamplingMethod(odd, 7);
        EXPECT_TRUE(sameBytes(*rotate(odd, 90), turnedByHand(odd, 1))) << size.width << " x " << size.height;
    }
}

TEST(Rotate, CanvasHoldsTheWholeTurnedPicture) {
    struct Case {
        int w, h;
        double degrees;
        int expectW, expectH;
    };
    // w |cos| + h |sin| by w |sin| + h |cos|, rounded up.
    const Case cases[] = {
        {10, 10, 45, 15, 15},    {100, 50, 30, 112, 94},  {100, 50, -30, 112, 94}, {100, 50, 120, 94, 112},
        {100, 50, 210, 112, 94}, {1, 1, 45, 2, 2},        {10, 10, 0.0001, 11, 11}, {3, 1, 89.5, 2, 4},
        {640, 480, 12.5, 729, 608},
    };
    for (const Case& c : cases) {
        const ImagePtr got = rotate(uniformImage(c.w, c.h, Pixel{9, 9, 9, 255}), c.degrees);
        EXPECT_EQ(got->width, c.expectW) << c.w << " x " << c.h << " by " << c.degrees;
        EXPECT_EQ(got->height, c.expectH) << c.w << " x " << c.h << " by " << c.degrees;
    }
}

TEST(Rotate, OtherAnglesKeepColourAndClearTheCorners) {
    // A flat opaque picture: every pixel the turn reaches keeps the colour
    // exactly (colour is weighted by alpha), the middle stays opaque, the
    // corners are (0, 0, 0, 0).
    for (const int method : {0, 1, 2})
        for (const double degrees : {30.0, 45.0, -100.25, 135.0}) {
            Image flat = uniformImage(40, 24, Pixel{200, 30, 7, 255});
            setSamplingMethod(flat, method);
            const ImagePtr got = rotate(flat, degrees);
            SCOPED_TRACE("method " + std::to_string(method) + " by " + std::to_string(degrees));
            EXPECT_EQ(rgba(got->at(0, 0)), (Rgba{0, 0, 0, 0}));
            EXPECT_EQ(rgba(got->at(got->width - 1, got->height - 1)), (Rgba{0, 0, 0, 0}));
            EXPECT_EQ(rgba(got->at(got->width / 2, got->height / 2)), (Rgba{200, 30, 7, 255}));
            int partial = 0;
            for (std::int32_t i = 0; i < got->pixelCount; ++i) {
                const Pixel p = got->pixels[i];
                if (p.a == 0) {
                    ASSERT_EQ(rgba(p), (Rgba{0, 0, 0, 0})) << i;
                } else {
                    ASSERT_EQ(rgba(p), (Rgba{200, 30, 7, p.a})) << i;
                    partial += p.a != 255;
                }
            }
            // Nearest takes whole pixels; the kernels soften the rim.
            if (method == 0) EXPECT_EQ(partial, 0);
            else EXPECT_GT(partial, 0);
        }
}

TEST(Rotate, SmallCasesByHand) {
    // One pixel by 45 degrees onto 2 x 2: each canvas pixel maps to
    // (-0.7071, 0) or its mirror, so the hat gives the pixel weight
    // 1 - 0.7071 and alpha 255 x 0.2929 = 74.7, rounded to 75.
    Image one = imageOf(1, 1, {{200, 100, 50, 255}});
    setSamplingMethod(one, 1);
    const ImagePtr hat = rotate(one, 45);
    ASSERT_EQ(hat->pixelCount, 4);
    for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(rgba(hat->pixels[i]), (Rgba{200, 100, 50, 75})) << i;
    // Nearest: those positions round to column -1 or 1, outside.
    setSamplingMethod(one, 0);
    for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(rgba(rotate(one, 45)->pixels[i]), (Rgba{0, 0, 0, 0})) << i;
    // 2 x 2 by 30 degrees clockwise under nearest, onto 3 x 3: the top-left
    // pixel moves up to the middle of the top row, the top-right one to the
    // right, the bottom-left one to the left; the centre and the pixel below
    // it read the bottom-right one (halves round up); the corners are empty.
    const Pixel tl{1, 0, 0, 255}, tr{2, 0, 0, 255}, bl{3, 0, 0, 255}, br{4, 0, 0, 255}, none{0, 0, 0, 0};
    const ImagePtr turned = rotate(imageOf(2, 2, {tl, tr, bl, br}), 30);
    EXPECT_EQ(rgbaRow(*turned), rgbaRow(imageOf(3, 3, {none, tl, none, bl, br, tr, none, br, none})));
}

TEST(Rotate, Errors) {
    Image picture = randomImage(4, 4, 1);
    EXPECT_THROW(rotate(picture, std::numeric_limits<double>::infinity()), Error);
    EXPECT_THROW(rotate(picture, std::nan("")), Error);
    setSamplingMethod(picture, 3);
    EXPECT_THROW(rotate(picture, 10), UnknownSamplingMethod);
    EXPECT_NO_THROW(rotate(picture, 270));
    EXPECT_THROW(rotate(Image(0, 5), 10), Error);
}

TEST(Rotate, FastMatchesReference) {
    for (const int method : {0, 1, 2})
        for (const Size size : identitySizes)
            for (const double degrees : {90.0, 180.0, 270.0, 33.3, -123.4}) {
                if (method != 1 && std::fmod(degrees, 90.0) == 0) continue;  // the method is not used
                Image source = randomImage(size.width, size.height, static_cast<std::uint32_t>(size.width), true);
                setSamplingMethod(source, method);
                EXPECT_TRUE(fastMatchesReference([&] { return *rotate(source, degrees); }))
                    << size.width << " x " << size.height << " by " << degrees << " method " << method;
            }
    // Clear areas whose taps are all inside, and edges between clear and opaque.
    Image source = randomImage(97, 61, 5, false);
    for (std::int32_t y = 0; y < source.height; ++y)
        for (std::int32_t x = 0; x < source.width; ++x)
            if ((x / 9 + y / 7) % 2 == 0) source.at(x, y).a = 0;
    setSamplingMethod(source, 2);
    for (const double degrees : {30.0, 201.7})
        EXPECT_TRUE(fastMatchesReference([&] { return *rotate(source, degrees); })) << degrees;
}
