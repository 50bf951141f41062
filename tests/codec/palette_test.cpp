// The GIF writer's palette and diffusion, on cases worked by hand from the
// rule in doc/image.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codec/palette.h"
#include "image/error.hpp"
#include "support/test_support.h"

namespace img::codec {
namespace {

Image redRow(const std::vector<std::pair<int, int>>& valuesAndCounts) {
    std::vector<Pixel> pixels;
    for (const auto& [value, count] : valuesAndCounts)
        for (int k = 0; k < count; ++k) pixels.push_back(Pixel{static_cast<std::uint8_t>(value), 0, 0, 255});
    Image image(static_cast<std::int32_t>(pixels.size()), 1);
    std::copy(pixels.begin(), pixels.end(), image.pixels);
    return image;
}

TEST(Palette, MedianCutSplitsAtTheMedianOfTheWeightiestBox) {
    // r 0, 64, 128 once each and 255 five times: the first cut falls before
    // the last cell (the running count reaches 4 of 8 only there), the next
    // one inside the only box of more than one cell.
    const Image image = redRow({{0, 1}, {64, 1}, {128, 1}, {255, 5}});
    const struct {
        int room;
        std::vector<Colour> palette;
    } cases[] = {
        {1, {{183, 0, 0}}},  // (0 + 64 + 128 + 5 * 255 + 4) / 8
        {2, {{64, 0, 0}, {255, 0, 0}}},
        {3, {{32, 0, 0}, {255, 0, 0}, {128, 0, 0}}},
        {4, {{0, 0, 0}, {255, 0, 0}, {128, 0, 0}, {64, 0, 0}}},
        {9, {{0, 0, 0}, {255, 0, 0}, {128, 0, 0}, {64, 0, 0}}},  // no more cells to split
    };
    for (const auto& c : cases) EXPECT_EQ(medianCutPalette(image, 1, c.room), c.palette) << c.room;
}

TEST(Palette, MedianCutCountsOnlyOpaquePixelsAndSplitsTheLongestAxis) {
    Image image(4, 1);
    image.pixels[0] = Pixel{10, 0, 0, 255};
    image.pixels[1] = Pixel{10, 200, 0, 255};   // green spans more than red
    image.pixels[2] = Pixel{40, 0, 0, 255};
    image.pixels[3] = Pixel{255, 255, 255, 0};  // transparent: not counted
    EXPECT_EQ(medianCutPalette(image, 1, 2), (std::vector<Colour>{{25, 0, 0}, {10, 200, 0}}));
    EXPECT_TRUE(medianCutPalette(Image(0, 0), 1, 8).empty());
    EXPECT_THROW(medianCutPalette(image, 1, 257), Error);
}

TEST(Palette, FloydSteinbergDiffusesInSixteenthsRowByRow) {
    const std::vector<Colour> blackWhite = {{0, 0, 0}, {255, 255, 255}};
    const struct {
        const char* what;
        Image image;
        std::vector<std::uint8_t> indices;
    } cases[] = {
        // 50% gray makes the checkerboard: 128 -> 255 leaves -127, so the
        // next pixel wants floor((2048 - 889 + 8) / 16) = 72 -> 0, and so on.
        {"gray 2 x 2", test::uniformImage(2, 2, Pixel{128, 128, 128, 255}), {1, 0, 0, 1}},
        // The error is taken from the clamped value: 0 - 385/16 clamps to 0
        // and passes on nothing, so 130 stays nearer white.
        {"clamped error", test::grayImage(3, 1, {200, 0, 130}), {1, 0, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(ditherToPalette(c.image, blackWhite, 1, 7), c.indices) << c.what;

    // A transparent pixel takes the given index and breaks the error's path.
    Image holes = test::grayImage(3, 1, {128, 128, 128});
    holes.pixels[1].a = 0;
    EXPECT_EQ(ditherToPalette(holes, blackWhite, 1, 7), (std::vector<std::uint8_t>{1, 7, 1}));
    EXPECT_EQ(ditherToPalette(holes, {}, 1, 7), (std::vector<std::uint8_t>{7, 7, 7}));
}

// A large picture looks its colours up in a table, a small one searches:
// the rows of a large picture's top give the indices of that top alone.
TEST(Palette, LargeAndSmallPicturesFindTheSameEntries) {
    const Image large = test::randomImage(400, 200, 6);
    const std::vector<Colour> palette = medianCutPalette(large, 1, 64);
    const std::vector<std::uint8_t> all = ditherToPalette(large, palette, 1, 0);
    Image top(400, 10);
    std::copy(large.pixels, large.pixels + top.pixelCount, top.pixels);
    const std::vector<std::uint8_t> part = ditherToPalette(top, palette, 1, 0);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin()));
}

}  // namespace
}  // namespace img::codec
