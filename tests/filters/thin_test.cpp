// Thinning black shapes to lines one pixel wide.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/operations.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// The picture as rows of '#' (black) and '.' (white).
std::vector<std::string> rowsOf(const Image& image) {
    std::vector<std::string> rows;
    for (int y = 0; y < image.height; ++y) {
        rows.emplace_back();
        for (int x = 0; x < image.width; ++x) rows.back() += image.at(x, y).r == 0 ? '#' : '.';
    }
    return rows;
}

}  // namespace

TEST(Thin, ABarBecomesALineInItsMiddleAndLinesStay) {
    Image bar = drawnImage({
        "..........",
        ".########.",
        ".########.",
        ".########.",
        "..........",
    });
    thin(bar);
    EXPECT_EQ(rowsOf(bar), (std::vector<std::string>{
                               "..........",
                               "..........",
                               "..#####...",
                               "..........",
                               "..........",
                           }));
    // A line one pixel wide, a diagonal and a lone dot are left as they are.
    const std::vector<std::string> lines = {
        "#.......",
        ".#..###.",
        "..#.....",
        "........",
        "......#.",
    };
    Image thinLines = drawnImage(lines);
    thin(thinLines);
    EXPECT_EQ(rowsOf(thinLines), lines);
}

TEST(Thin, GraysBecomeBlackOrWhiteAlphaKept) {
    Image image = grayImage(3, 1, {127, 128, 40});
    image.pixels[0].a = 9;
    thin(image);
    EXPECT_EQ(redValues(image), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(image.pixels[0].a, 9);
}
