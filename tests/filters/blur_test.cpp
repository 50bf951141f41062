/*
 * Pins the blur from its integer kernel up to the command-line option. The kernel tests fix
 * weights and divisors, and the picture tests then rely on them for exact pixel values, since blur
 * divides the weighted sum by the whole kernel's divisor and truncates. The pass writes into the
 * picture it reads, so results depend on raster order. Refused masks must leave the picture as it
 * was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/blur.h"
#include "image/error.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(BlurKernel, TruncatedGaussians) {
    struct Case {
        int maskSize;
        std::vector<std::int32_t> weights;
        std::int32_t divisor;
    };
    const std::vector<Case> cases = {
        {2, {1, 7, 7, 54}, 69},
        {3, {1, 7, 1, 7, 54, 7, 1, 7, 1}, 86},
        {4, {1, 4, 7, 4, 4, 20, 33, 20, 7, 33, 54, 33, 4, 20, 33, 20}, 297},
        {5, {1, 4, 7, 4, 1, 4, 20, 33, 20, 4, 7, 33, 54, 33, 7, 4, 20, 33, 20, 4, 1, 4, 7, 4, 1}, 330},
        {7, {1, 3,  5,  7,  5,  3,  1, 3, 9,  17, 22, 17, 9,  3, 5, 17, 35, 43, 35, 17, 5,
             7, 22, 43, 54, 43, 22, 7, 5, 17, 35, 43, 35, 17, 5, 3, 9,  17, 22, 17, 9,  3,
             1, 3,  5,  7,  5,  3,  1},
         722},
    };
    for (const Case& c : cases) {
        const BlurKernel k = blurKernel(c.maskSize);
        EXPECT_EQ(k.weights, c.weights) << c.maskSize;
        EXPECT_EQ(k.divisor, c.divisor) << c.maskSize;
    }
    // The largest mask still has a corner of 1, a centre of 54 and a divisor in range.
    const BlurKernel largest = blurKernel(blurMaskSizeCeiling);
    EXPECT_EQ(largest.weights.front(), 1);
    // Row and column maskSize / 2 meet at index (maskSize / 2) * (maskSize + 1): for a mask of 5
    // that is 2 * 6 = 12, the 54 in the table above.
    EXPECT_EQ(largest.weights[(blurMaskSizeCeiling / 2) * (blurMaskSizeCeiling + 1)], 54);
    EXPECT_GT(largest.divisor, 0);
}

TEST(Blur, InPlaceRecursionSmearsTowardTheBottomRight) {
    struct Case {
        int maskSize, width, height;
        std::vector<int> in, out;
    };
    std::vector<int> dot5(25, 0), dot3(9, 0);
    dot5[12] = 255;
    dot3[4] = 255;
    // In the first case the centre reads finished results above and to its left: 255 * 54 + 20 * 7
    // + 21 * 7 + 2 + 4 = 14063, and 14063 / 86 gives 163, where the input alone would give 160. A
    // mask of 2 has taps only on the pixel itself, to the right and below, so nothing smears
    // there. In the 2 x 2 case the first pixel loses one outer row and column of weights: 100 *
    // 673 / 722 gives 93.
    const std::vector<Case> cases = {
        {3, 5, 5, dot5, {0, 0, 0, 0, 0, 0, 2, 20, 4, 0, 0, 21, 163, 13, 1, 0, 3, 13, 4, 0, 0, 0, 1, 0, 0}},
        {2, 3, 3, dot3, {3, 25, 0, 25, 199, 0, 0, 0, 0}},
        // Taps beyond one reflection are skipped while the divisor stays whole.
        {7, 2, 2, {100, 100, 100, 100}, {93, 91, 89, 87}},
        {5, 4, 4, std::vector<int>(16, 77), std::vector<int>(16, 77)},
    };
    for (const Case& c : cases) {
        Image image = grayImage(c.width, c.height, c.in);
        // The largest picture here has 25 pixels, so alpha peaks at 24 * 9 = 216 and fits a byte.
        for (int p = 0; p < image.pixelCount; ++p) image.pixels[p].a = static_cast<std::uint8_t>(p * 9);
        blur(image, c.maskSize);
        EXPECT_EQ(redValues(image), c.out) << c.maskSize;
        for (int p = 0; p < image.pixelCount; ++p) {
            EXPECT_EQ(image.pixels[p].g, image.pixels[p].r);
            EXPECT_EQ(image.pixels[p].b, image.pixels[p].r);
            EXPECT_EQ(image.pixels[p].a, p * 9);
        }
    }
}

TEST(Blur, MaskSizeBelowTwoLeavesThePicture) {
    const Image in = randomImage(4, 3, 21, true);
    for (int maskSize : {1, 0, -1, INT32_MIN}) {
        Image image(in);
        blur(image, maskSize);
        EXPECT_EQ(encodeBmp(image), encodeBmp(in)) << maskSize;
    }
}

// Any mask up to the ceiling is defined on any picture, however small:
// taps that reflect past the far side are skipped.
TEST(Blur, MaskSizeIsBoundedByTheCeilingOnly) {
    const Image in = randomImage(3, 2, 4);
    Image image(in);
    // This call and the one at the ceiling pass by not throwing; their pixels are not compared.
    blur(image, 13);
    Image largest(in);
    blur(largest, blurMaskSizeCeiling);
    // On one pixel a mask of 5 keeps its middle 3 x 3 taps, which land on the pixel directly or
    // reflected once; the others fall outside, and the sum is still divided by the whole kernel's.
    Image one = uniformImage(1, 1, Pixel{200, 100, 0, 7});
    blur(one, 5);
    const BlurKernel k = blurKernel(5);
    std::int64_t inside = 0;
    for (int a = 1; a < 4; ++a)
        for (int b = 1; b < 4; ++b) inside += k.weights[a * 5 + b];
    // The nine inner weights add up to 266 and the divisor is 330, so red is 200 * 266 / 330 = 161
    // after truncation.
    EXPECT_EQ(one.pixels[0].r, 200 * inside / k.divisor);
    EXPECT_EQ(one.pixels[0].g, 100 * inside / k.divisor);
    EXPECT_EQ(one.pixels[0].a, 7);
    for (int maskSize : {blurMaskSizeCeiling + 1, 5000, 2000000000, INT32_MAX}) {
        Image untouched(in);
        EXPECT_THROW(blur(untouched, maskSize), Error) << maskSize;
        EXPECT_EQ(encodeBmp(untouched), encodeBmp(in));
    }
}

TEST(BlurOption, ConvertsItsValueAndReportsATooLargeMask) {
    const Image in = randomImage(6, 5, 8);
    Image expected(in);
    blur(expected, 3);
    // The fraction is dropped, not rounded: 3.9 must give the same bytes as a mask of 3.
    const ToolRun run = runTool({"-blur", "3.9"}, encodeBmp(in));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, encodeBmp(expected));

    const ToolRun tooLarge = runTool({"-blur", "2000000000"}, encodeBmp(in));
    EXPECT_EQ(tooLarge.status, 1);
    // The 4096 is spelled out, so a change to blurMaskSizeCeiling needs this text changed too.
    EXPECT_EQ(tooLarge.err, "image: blur mask size 2000000000 too large (at most 4096)\n");
    EXPECT_EQ(tooLarge.out, "");

    // The input is empty as well, yet the missing value is what gets reported first.
    const ToolRun missing = runTool({"-blur"}, "");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("Too few arguments for -blur\nUsage: image", 0), 0u) << missing.err;
}
