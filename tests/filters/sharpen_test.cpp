/*
 * Checks sharpen on small pictures with known results, then the command-line option against direct
 * calls. The filter writes into the picture it is reading, so each pixel sees neighbours to its
 * left that are already sharpened, and the expected values depend on that order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "image/operations.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(Sharpen, InPlaceRowsAndClamping) {
    struct Case {
        int width, height;
        std::vector<int> in, out;
    };
    // In the first row the second pixel has already dropped to 0 when the 100 is reached, which
    // lifts it to 208 instead of 202. The last pixel then also sees a 0 on its left and rises to
    // 15.
    const std::vector<Case> cases = {
        // The overshoot feeds forward: a separate output would give 10 0 202 0 10.
        {5, 1, {10, 10, 100, 10, 10}, {10, 0, 208, 0, 15}},
        {3, 1, {0, 250, 0}, {0, 255, 0}},
        {4, 3, std::vector<int>(12, 123), std::vector<int>(12, 123)},
        {1, 1, {200}, {200}},
    };
    for (const Case& c : cases) {
        Image image = grayImage(c.width, c.height, c.in);
        image.pixels[0].a = 17;
        sharpen(image);
        EXPECT_EQ(redValues(image), c.out);
        EXPECT_EQ(image.pixels[0].a, 17);
    }
    const Pixel colour{12, 200, 99, 3};
    Image uniform = uniformImage(5, 4, colour);
    sharpen(uniform);
    for (int p = 0; p < uniform.pixelCount; ++p) EXPECT_EQ(uniform.pixels[p], colour);
}

TEST(SharpenOption, TakesNoValueAndRepeats) {
    const Image in = randomImage(7, 4, 6);
    Image expected(in);
    sharpen(expected);
    sharpen(expected);
    const ToolRun run = runTool({"-sharpen", "-sharpen"}, encodeBmp(in));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, encodeBmp(expected));
}
