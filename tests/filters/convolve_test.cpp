#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "filters/convolve.h"
#include "image/error.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(ConvolveIndex, BorderRules) {
    struct Case {
        std::int64_t i, clamped, mirrored;
    };
    const std::int64_t n = 5;
    for (const Case& c : std::vector<Case>{{0, 0, 0},
                                           {4, 4, 4},
                                           {-1, 0, 0},
                                           {-2, 0, 1},
                                           {-5, 0, 4},
                                           {-6, 0, 5},  // beyond one reflection: outside
                                           {5, 4, 4},
                                           {6, 4, 3},
                                           {9, 4, 0},
                                           {10, 4, -1}}) {
        EXPECT_EQ(clampIndex(c.i, n), c.clamped) << c.i;
        EXPECT_EQ(mirrorIndex(c.i, n), c.mirrored) << c.i;
    }
    // No overflow at the ends of the 32-bit range the pictures live in.
    EXPECT_EQ(mirrorIndex(INT32_MAX, INT32_MAX), INT32_MAX - 1);
    EXPECT_EQ(mirrorIndex(INT32_MIN, 1), INT32_MAX);
}

namespace {

// The clamp-mode response written out as a formula over a copy of the
// input: no pass reads its own output there.
Image clampedResponse(const Image& in, const std::int32_t kernel[9]) {
    Image out(in);
    for (int i = 0; i < in.height; ++i)
        for (int j = 0; j < in.width; ++j) {
            std::int64_t s[3] = {0, 0, 0};
            for (int l = 0; l < 3; ++l)
                for (int k = 0; k < 3; ++k) {
                    const Pixel& p = in.at(static_cast<int>(clampIndex(j + 2 - k, in.width)),
                                           static_cast<int>(clampIndex(i + 2 - l, in.height)));
                    s[0] += p.r * kernel[l * 3 + k];
                    s[1] += p.g * kernel[l * 3 + k];
                    s[2] += p.b * kernel[l * 3 + k];
                }
            Pixel& o = out.at(j, i);
            o.r = static_cast<std::uint8_t>(std::min<std::int64_t>(std::llabs(s[0]), 255));
            o.g = static_cast<std::uint8_t>(std::min<std::int64_t>(std::llabs(s[1]), 255));
            o.b = static_cast<std::uint8_t>(std::min<std::int64_t>(std::llabs(s[2]), 255));
        }
    return out;
}

void expectSamePixels(const Image& a, const Image& b) {
    ASSERT_EQ(a.pixelCount, b.pixelCount);
    for (int p = 0; p < a.pixelCount; ++p) ASSERT_EQ(a.pixels[p], b.pixels[p]) << "pixel " << p;
}

}  // namespace

TEST(Convolve, ClampModeIsTheResponseOfTheInputAnchoredAtTwo) {
    const std::int32_t kernels[][9] = {
        {-1, 0, 1, -2, 0, 2, -1, 0, 1},   // horizontal difference
        {1, 2, 1, 0, 0, 0, -1, -2, -1},   // vertical difference
        {3, -7, 0, 1, 9, -4, 0, 2, -5},   // no symmetry at all
    };
    for (const auto& kernel : kernels) {
        for (const auto& size : {std::pair{7, 5}, std::pair{1, 4}, std::pair{3, 1}, std::pair{1, 1}}) {
            const Image in = randomImage(size.first, size.second, 11, true);
            Image out(in);
            convolve(out, kernel, 3, 1, 1);
            expectSamePixels(out, clampedResponse(in, kernel));
            for (int p = 0; p < in.pixelCount; ++p) ASSERT_EQ(out.pixels[p].a, in.pixels[p].a);
        }
    }
}

TEST(Convolve, ClampModeDifferencesVanishInTheLastColumnAndRow) {
    const std::int32_t horizontal[9] = {-1, 0, 1, -2, 0, 2, -1, 0, 1};
    const std::int32_t vertical[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};
    Image h = randomImage(6, 4, 3), v = randomImage(6, 4, 3);
    convolve(h, horizontal, 3, 1, 7);  // any non-zero mode is clamp mode
    convolve(v, vertical, 3, 1, 1);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(h.at(5, y), (Pixel{0, 0, 0, 255})) << y;
    for (int x = 0; x < 6; ++x) EXPECT_EQ(v.at(x, 3), (Pixel{0, 0, 0, 255})) << x;
}

TEST(Convolve, MirrorModeIsATrueConvolutionReadingLaterPixelsAsTheyWere) {
    // Kernel row 0, column 0 weights the pixel below and to the right; those
    // come later in raster order, so the original values are read.
    const std::int32_t lowerRight[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    const Image in = randomImage(5, 4, 7);
    Image out(in);
    convolve(out, lowerRight, 3, 1, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const Pixel& src = in.at(static_cast<int>(mirrorIndex(x + 1, 5)), static_cast<int>(mirrorIndex(y + 1, 4)));
            EXPECT_EQ(out.at(x, y), src) << x << "," << y;
        }
}

TEST(Convolve, MirrorModeReadsResultsAboveAndToTheLeft) {
    // Weighting only the upper-left neighbour reads what this pass already
    // wrote there, so the first pixel floods the whole picture.
    const std::int32_t upperLeft[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    Image image = randomImage(4, 3, 5, true);
    const Image in(image);
    convolve(image, upperLeft, 3, 1, 0);
    for (int p = 0; p < image.pixelCount; ++p) {
        EXPECT_EQ(image.pixels[p].r, in.pixels[0].r) << p;
        EXPECT_EQ(image.pixels[p].a, in.pixels[p].a) << p;
    }
}

TEST(Convolve, SizeZeroBlackensAndKeepsAlpha) {
    Image image = randomImage(3, 2, 9, true);
    const Image in(image);
    convolve(image, nullptr, 0, 5, 0);
    for (int p = 0; p < image.pixelCount; ++p)
        EXPECT_EQ(image.pixels[p], (Pixel{0, 0, 0, in.pixels[p].a}));
}

TEST(Convolve, SumsAreSixtyFourBitsWide) {
    // 200 * 2^30 does not fit 32 bits; the quotient is still exact.
    const std::int32_t big[1] = {1 << 30};
    Image image = grayImage(2, 1, {200, 1});
    convolve(image, big, 1, 1 << 30, 0);
    EXPECT_EQ(redValues(image), (std::vector<int>{200, 1}));
}

TEST(Convolve, RefusesWhatItCannotComputeAndLeavesThePicture) {
    const Image in = randomImage(3, 3, 2);
    const std::int32_t sharp[9] = {-1, -2, -1, -2, 19, -2, -1, -2, -1};
    // 4105^2 weights of -2^31: 255 times their absolute sum no longer fits 64 bits.
    const int hugeSize = 4105;
    std::vector<std::int32_t> huge(static_cast<std::size_t>(hugeSize) * hugeSize, INT32_MIN);
    Image image(in);
    EXPECT_THROW(convolve(image, sharp, 3, 0, 0), Error);
    EXPECT_THROW(convolve(image, huge.data(), hugeSize, 1, 0), Error);
    expectSamePixels(image, in);
}
