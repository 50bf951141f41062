/*
 * Checks applyOrientation on a small picture whose red channel holds letters, so a result can be
 * compared as one string per row. letters builds a fresh picture for each call and rowsOf reads a
 * result back into strings. The tests compare these with rows worked out by hand, for the values 1
 * to 8, for values outside that range, and for a picture without pixels.
 */
#include "codec/orientation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace img::codec {
namespace {

// The stored picture, 2 wide and 3 tall, one letter per pixel:
//   a b
//   c d
//   e f
ImagePtr letters() {
    auto image = std::make_unique<Image>(2, 3);
    const std::string rows = "abcdef";
    for (int i = 0; i < 6; ++i) image->pixels[i] = Pixel{static_cast<std::uint8_t>(rows[i]), 0, 0, 255};
    return image;
}

std::vector<std::string> rowsOf(const Image& image) {
    std::vector<std::string> rows;
    for (int y = 0; y < image.height; ++y) {
        std::string row;
        for (int x = 0; x < image.width; ++x) row += static_cast<char>(image.at(x, y).r);
        rows.push_back(row);
    }
    return rows;
}

TEST(ApplyOrientation, TurnsEachOfTheEightUpright) {
    const struct {
        int orientation;
        std::vector<std::string> upright;
    } cases[] = {
        {1, {"ab", "cd", "ef"}},  {2, {"ba", "dc", "fe"}}, {3, {"fe", "dc", "ba"}},
        {4, {"ef", "cd", "ab"}},  {5, {"ace", "bdf"}},     {6, {"eca", "fdb"}},
        {7, {"fdb", "eca"}},      {8, {"bdf", "ace"}},
    };
    for (const auto& c : cases) {
        const ImagePtr out = applyOrientation(letters(), c.orientation);
        EXPECT_EQ(rowsOf(*out), c.upright) << "orientation " << c.orientation;
    }
}

TEST(ApplyOrientation, LeavesOtherValuesAndEmptyPicturesAlone) {
    for (int orientation : {0, 9, -1}) EXPECT_EQ(rowsOf(*applyOrientation(letters(), orientation)),
                                                 (std::vector<std::string>{"ab", "cd", "ef"}));
    // Orientation 6 swaps the sides even with no pixels to move: 0 x 5 becomes 5 x 0.
    const ImagePtr empty = applyOrientation(std::make_unique<Image>(0, 5), 6);
    EXPECT_EQ(empty->width, 5);
    EXPECT_EQ(empty->height, 0);
}

}  // namespace
}  // namespace img::codec
