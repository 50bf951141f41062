// Pictures side by side and one above the other, and the tool's -add and
// -append over files and over an animation's frames.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/temp_files.h"
#include "codec/read.h"
#include "codec/registry.h"
#include "image/error.hpp"
#include "image/operations.hpp"
#include "resample/resample_test_support.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// The tool runs below pass the same 9 9 9 255 as their background, so one set of letters serves
// both the library calls and the tool's output.
const Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255}, back{9, 9, 9, 255};

// The picture as one letter a pixel: R red, B blue, . the background, ? else.
std::vector<std::string> letters(const Image& image) {
    std::vector<std::string> rows;
    for (int y = 0; y < image.height; ++y) {
        rows.emplace_back();
        for (int x = 0; x < image.width; ++x) {
            const Pixel& p = image.at(x, y);
            // All four channels must match exactly, so a blended, negated or half transparent
            // pixel shows as ? and fails the comparison instead of passing for a near colour.
            const auto is = [&](const Pixel& q) { return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a; };
            rows.back() += is(red) ? 'R' : is(blue) ? 'B' : is(back) ? '.' : '?';
        }
    }
    return rows;
}

}  // namespace

TEST(Append, AcrossAndDownEachAtItsOwnSizeCentred) {
    const Image tall = uniformImage(2, 4, red), wide = uniformImage(3, 1, blue);
    // Across, the widths and the gap add up, 2 + 1 + 3 = 6, and the height is the tallest
    // picture's, 4. The blue picture has 4 - 1 = 3 rows to spare: one goes above it and two below,
    // so the odd row falls underneath.
    EXPECT_EQ(letters(*appendPictures({&tall, &wide}, false, 1, back)), (std::vector<std::string>{
                                                                             "RR....",
                                                                             "RR.BBB",
                                                                             "RR....",
                                                                             "RR....",
                                                                         }));
    // Down, the heights add up, 4 + 1 = 5, and the width is the widest picture's, 3. The red
    // picture's one spare column falls on its right.
    EXPECT_EQ(letters(*appendPictures({&tall, &wide}, true, 0, back)), (std::vector<std::string>{
                                                                            "RR.",
                                                                            "RR.",
                                                                            "RR.",
                                                                            "RR.",
                                                                            "BBB",
                                                                        }));
    // Alpha is laid over the background as -pad lays it: half red on opaque black.
    const Image half = uniformImage(1, 1, Pixel{255, 0, 0, 128});
    const ImagePtr laid = appendPictures({&half}, false, 0, Pixel{0, 0, 0, 255});
    // Red is 255 * 128 / 255 = 128 over black, and the result takes the background's full alpha.
    EXPECT_EQ(rgba(laid->pixels[0]), (Rgba{128, 0, 0, 255}));

    // With no pictures there is no size to derive, and a gap below zero is refused even for a
    // single picture, where no gap would be drawn.
    EXPECT_THROW(appendPictures({}, false, 0, back), Error);
    EXPECT_THROW(appendPictures({&tall}, false, -1, back), Error);
}

class AppendTool : public TempFiles {};

TEST_F(AppendTool, FilesAddedAndFramesLaidOut) {
    const std::string a = file("a.bmp", encodeBmp(uniformImage(2, 2, red)));
    const std::string b = file("b.bmp", encodeBmp(uniformImage(1, 3, blue)));
    // -add without a picture reads it as -i does; then -append lays them out.
    const ToolRun run = runTool({"-add", a, "-add", b, "-add", a, "-append", "across", "0", "9", "9", "9", "255"}, "");
    // Stops here on failure, as the output is only worth decoding after a successful run; the
    // tool's own message is printed with it.
    ASSERT_EQ(run.status, 0) << run.err;
    // Without a gap the sheet is 2 + 1 + 2 = 5 wide and 3 high, and each red square leaves its one
    // spare row below.
    EXPECT_EQ(letters(*decodeBmp(run.out)), (std::vector<std::string>{
                                                 "RRBRR",
                                                 "RRBRR",
                                                 "..B..",
                                             }));
    // The rows before -add ran on the pictures before it only.
    const ToolRun negated = runTool({"-i", a, "-negate", "-add", b, "-append", "down", "1", "9", "9", "9", "255"}, "");
    ASSERT_EQ(negated.status, 0) << negated.err;
    const ImagePtr out = decodeBmp(negated.out);
    // Red negated is 0, 255, 255 with its alpha kept, which shows that -negate reached the first
    // picture.
    EXPECT_EQ(rgba(out->at(0, 0)), (Rgba{0, 255, 255, 255}));
    // Two rows of the first picture and one of gap come before row 3, so this is the added
    // picture's top row. It is still blue: had -negate reached it too, the letter would be ?.
    EXPECT_EQ(letters(*out)[3], "B.");

    // One bad direction, one background value past 255 and one file that is not there. The pair
    // type is spelled out because nested braces alone give the loop nothing to deduce.
    for (const auto& [words, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-i", a, "-append", "sideways", "0", "9", "9", "9", "255"}, "image: -append: direction sideways is neither across nor down\n"},
             {{"-i", a, "-append", "down", "0", "9", "9", "256", "255"}, "image: append background 9 9 256 255: each value must be 0..255\n"},
             {{"-i", a, "-add", dir + "/absent.bmp", "-append", "down", "0", "9", "9", "9", "255"}, "image: cannot open " + dir + "/absent.bmp: No such file or directory\n"},
         }) {
        const ToolRun bad = runTool(words, "");
        EXPECT_EQ(bad.status, 1);
        EXPECT_EQ(bad.err, message);
        // A failed run leaves standard output empty, so a caller reading from a pipe gets no
        // partial picture.
        EXPECT_EQ(bad.out, "");
    }
}
