// Contact sheets: cells fitted as -pad fits, gaps around them, the frames
// of an animation as its pictures.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/temp_files.h"
#include "codec/registry.h"
#include "codec/write.h"
#include "image/error.hpp"
#include "image/operations.hpp"
#include "resample/resample_test_support.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

TEST(Montage, CellsArePadsInRowsWithGapsAround) {
    const Pixel back{9, 9, 9, 255};
    const Image a = randomImage(8, 4, 1), b = randomImage(3, 6, 2), c = randomImage(5, 5, 3);
    const ImagePtr sheet = montage({&a, &b, &c}, 2, 6, 4, 1, back);
    // Two columns of 6 and three gaps of 1, as a gap also runs along both outer edges: 15 wide.
    // Three pictures in two columns need two rows, so the height is 8 + 3 = 11.
    ASSERT_EQ(sheet->width, 2 * 6 + 3);
    ASSERT_EQ(sheet->height, 2 * 4 + 3);
    const Image* pictures[] = {&a, &b, &c};
    // The fourth cell has no picture and must be plain background.
    for (int k = 0; k < 4; ++k) {
        const ImagePtr cell = k < 3 ? pad(*pictures[k], 6, 4, back) : std::make_unique<Image>(uniformImage(6, 4, back));
        // A cell starts one cell and one gap after the last, 6 + 1 across and 4 + 1 down, so cell
        // 3 is at 8, 6.
        const int left = 1 + (k % 2) * 7, top = 1 + (k / 2) * 5;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) EXPECT_EQ(rgba(sheet->at(left + x, top + y)), rgba(cell->at(x, y))) << k << " " << x << "," << y;
    }
    // The gaps are the background.
    for (int x = 0; x < sheet->width; ++x) {
        EXPECT_EQ(rgba(sheet->at(x, 0)), rgba(back));
        EXPECT_EQ(rgba(sheet->at(x, 5)), rgba(back));
    }
    for (int y = 0; y < sheet->height; ++y) EXPECT_EQ(rgba(sheet->at(7, y)), rgba(back));

    // Each triple spoils one argument and leaves the other two valid, so every check is met by
    // itself.
    for (const auto& [columns, width, gap] : std::vector<std::tuple<int, int, int>>{{0, 6, 1}, {2, 0, 1}, {2, 6, -1}})
        EXPECT_THROW(montage({&a}, columns, width, 4, gap, back), Error) << columns << " " << width << " " << gap;
    EXPECT_THROW(montage({}, 1, 1, 1, 0, back), Error);
}

class MontageTool : public TempFiles {};

TEST_F(MontageTool, AnAnimationsFramesMakeTheSheet) {
    // Without the encoder the animation below could not be written, so a build that lacks it skips
    // the test.
    if (!codec::codecOf(codec::Format::Gif).encodeRows) GTEST_SKIP() << "gif is not built in";
    const Image first = uniformImage(4, 4, Pixel{255, 0, 0, 255});
    codec::Frames rest;
    // Only the frames after the first go here; the first is handed to writePicture itself, which
    // makes three.
    rest.moreFrames = {uniformImage(4, 4, Pixel{0, 0, 255, 255}), uniformImage(4, 4, Pixel{0, 255, 0, 255})};
    codec::WriteOptions options;
    // The options keep a pointer, so the frames must outlive the write.
    options.frames = &rest;
    const std::string gif = dir + "/three.gif";
    codec::writePicture(first, codec::Format::Gif, {}, options, gif);
    const ToolRun run = runTool({"-i", gif, "-montage", "3", "4", "4", "2", "255", "255", "255", "255", "-format", "bmp"}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const ImagePtr sheet = decodeBmp(run.out);
    ASSERT_EQ(sheet->width, 3 * 4 + 4 * 2);
    ASSERT_EQ(sheet->height, 4 + 2 * 2);
    EXPECT_EQ(rgba(sheet->at(2, 2)), (Rgba{255, 0, 0, 255}));
    // Cells start at 2, 8 and 14, a cell of 4 and a gap of 2 apart. Column 7, checked last, is the
    // gap just before the second cell.
    EXPECT_EQ(rgba(sheet->at(8, 2)), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(rgba(sheet->at(14, 2)), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(rgba(sheet->at(7, 2)), (Rgba{255, 255, 255, 255}));
}
