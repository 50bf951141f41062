/*
 * Checks the morph of one picture into another along paired line segments, first by direct calls
 * and then through the command-line tool. Several of the direct tests use lines whose effect on a
 * position can be worked out by hand, so the result can be compared with a shifted pixel, a plain
 * blend or a listed value. They share one helper that hands over the line lists and another that
 * gives a copied picture its sampling method. The tool tests put their input in temporary files
 * and compare exit status, output bytes and error text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/temp_files.h"
#include "compose/morph.h"
#include "image/error.hpp"
#include "core/pixel_algebra.h"
#include "resample/resample_test_support.h"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

LineSegment segment(double x1, double y1, double x2, double y2) { return {{x1, y1}, {x2, y2}}; }

// The count is taken from sourceLines alone, and morph gets only bare pointers, so
// destinationLines must hold at least as many entries. Entry i of one list is the partner of entry
// i of the other.
ImagePtr morphOf(const Image& source, const Image& destination, const std::vector<LineSegment>& sourceLines,
                 const std::vector<LineSegment>& destinationLines, double t) {
    return morph(source, destination, static_cast<std::int32_t>(sourceLines.size()), sourceLines.data(),
                 destinationLines.data(), t);
}

// The method is set after the copy into the parameter, because copying an Image resets its method
// to 0. Returning the parameter moves it; another copy would lose the method again.
Image withMethod(Image image, std::int32_t method) {
    setSamplingMethod(image, method);
    return image;
}

// Lines at odd angles and positions, some reaching outside the picture.
const std::vector<LineSegment> someLines = {segment(3.3, 2.7, 17.9, 11.1), segment(20.5, 1.25, 4.1, 14.6),
                                            segment(0, 0, 0, 15), segment(-5, 30, 40, -2.5)};
// Has to keep the same number of entries as someLines: the tests use either list on either side,
// and the count passed on is that of the source side.
const std::vector<LineSegment> otherLines = {segment(5.1, 3.3, 15.2, 12.8), segment(19, 2, 7.5, 13),
                                             segment(2, 1, 1, 14), segment(-1, 20, 30, 1)};

}  // namespace

// At time 0 the interpolated lines are the source's own, so every source position is its own pixel
// and the destination has no weight; time 1 is the mirror case. Both pictures have one size
// because the result takes the source's size, and at time 1 it is compared with the whole
// destination.
TEST(Morph, TimeZeroGivesTheSourceAndTimeOneTheDestination) {
    const Image picture = randomImage(24, 16, 1);
    const Image other = randomImage(24, 16, 2);
    for (const std::int32_t method : {0, 1, 2}) {
        const Image source = withMethod(picture, method);
        // With someLines on both sides nothing moves; with otherLines the fading picture is
        // warped, which must leave no trace in the bytes.
        for (const auto* destinationLines : {&someLines, &otherLines}) {
            EXPECT_EQ(rgbaRow(*morphOf(source, other, someLines, *destinationLines, 0.0)), rgbaRow(picture))
                << "method " << method;
            EXPECT_EQ(rgbaRow(*morphOf(source, other, *destinationLines, someLines, 1.0)), rgbaRow(other))
                << "method " << method;
        }
    }
}

TEST(Morph, MovedPictureWithMovedLinesGivesHalfTheMoveAtHalfTime) {
    // k must stay even: half of it is then a whole number of pixels, and interpolating methods
    // also land exactly on one pixel.
    const std::int32_t k = 6, width = 40, height = 20;
    const Image source = randomImage(width, height, 3);
    Image destination = randomImage(width, height, 4);  // what lies left of the moved part is unrelated
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = k; x < width; ++x) destination.at(x, y) = source.at(x - k, y);
    // The single line fixes the mapping alone, while the pair makes each position a combination of
    // two lines that agree on the same shift.
    const std::vector<LineSegment> one = {segment(10, 5, 30, 15)};
    const std::vector<LineSegment> two = {segment(10, 5, 30, 15), segment(35, 2.5, 5, 18)};
    for (const std::int32_t method : {0, 1, 2})
        for (const auto* lines : {&one, &two}) {
            std::vector<LineSegment> moved = *lines;
            for (LineSegment& l : moved) l.p1.x += k, l.p2.x += k;
            const ImagePtr result = morphOf(withMethod(source, method), destination, *lines, moved, 0.5);
            ASSERT_EQ(result->width, width);
            // Only columns 3 to 36 are checked. There x - 3 lies inside the source, and x + 3 runs
            // from 6 to 39, the part of the destination that was copied over.
            for (std::int32_t y = 0; y < height; ++y)
                for (std::int32_t x = k / 2; x < width - k / 2; ++x)
                    ASSERT_EQ(rgba(result->at(x, y)), rgba(source.at(x - k / 2, y)))
                        << x << "," << y << " method " << method << " lines " << lines->size();
        }
}

TEST(Morph, PositionsFollowTheLineFrames) {
    // Interpolated line (4,4)-(12,4): the point half-way along it and three
    // pixels off it comes from half-way along each picture's own line and
    // three whole pixels off it, not three line lengths.
    const Pixel white{255, 255, 255, 255};
    Image source(20, 12), destination(20, 12);
    source.at(6, 7) = white;
    destination.at(10, 7) = white;
    const ImagePtr result = morphOf(source, destination, {segment(4, 4, 8, 4)}, {segment(4, 4, 16, 4)}, 0.5);
    // Pixel (8, y) reads (6, y) in the source and (10, y) in the destination. Both are white only
    // for y = 7; if just one of them were hit, the blend with black would not equal white.
    for (std::int32_t y = 0; y < 12; ++y) EXPECT_EQ(result->at(8, y) == white, y == 7) << y;
}

TEST(Morph, LinesThatDoNotMoveGiveACrossDissolve) {
    // No lines, lines without a direction, or lines that are the same in both
    // pictures (so each coincides with its interpolated line): every pixel
    // stays where it is. A smaller destination is read with its border
    // extended, a larger one is not rescaled.
    const Image source = randomImage(12, 8, 5);
    const std::vector<LineSegment> none;
    const std::vector<LineSegment> points = {segment(3, 3, 3, 3)};
    // Holds a pointer to the lines, so the lists named in the cases must outlive them.
    struct Case {
        Image destination;
        const std::vector<LineSegment>* lines;
    };
    const std::vector<Case> cases = {{randomImage(12, 8, 6), &none},      {randomImage(12, 8, 6), &points},
                                     {randomImage(12, 8, 6), &someLines}, {randomImage(5, 3, 7), &none},
                                     {randomImage(5, 3, 7), &otherLines}, {randomImage(30, 20, 8), &none}};
    for (const std::int32_t method : {0, 1, 2})
        for (const Case& c : cases) {
            // The uneven time 0.3 tells the weights of the two pictures apart; at 0.5 a swap would
            // go unnoticed.
            const ImagePtr result = morphOf(withMethod(source, method), c.destination, *c.lines, *c.lines, 0.3);
            ASSERT_EQ(result->width, 12);
            ASSERT_EQ(result->height, 8);
            for (std::int32_t y = 0; y < 8; ++y)
                for (std::int32_t x = 0; x < 12; ++x) {
                    // Clamping the coordinates gives the extended border: in the 5 by 3
                    // destination, position (7, 5) takes pixel (4, 2). In the 30 by 20 one the
                    // clamp does nothing, and its top left 12 by 8 pixels are used.
                    const Pixel& other =
                        c.destination.at(std::min(x, c.destination.width - 1), std::min(y, c.destination.height - 1));
                    ASSERT_EQ(rgba(result->at(x, y)), rgba(lerp(source.at(x, y), other, 0.3)))
                        << x << "," << y << " method " << method << " destination " << c.destination.width
                        << " lines " << c.lines->size();
                }
        }
}

// The interpolated line is (100,0)-(105,0), so pixel x reads the source at x - 100 and the
// destination at x + 100. Rows are not shifted, which is why y stays the same on both sides.
TEST(Morph, OutsideTakesTheNearestBorderPixelUnderEveryMethod) {
    // Every position is moved 100 pixels left of the source and right of the
    // destination: each row blends the source's first pixel with the
    // destination's last.
    const Image source = randomImage(6, 4, 13);
    const Image destination = randomImage(6, 4, 14);
    for (const std::int32_t method : {0, 1, 2}) {
        const ImagePtr result = morphOf(withMethod(source, method), destination, {segment(0, 0, 5, 0)},
                                        {segment(200, 0, 205, 0)}, 0.5);
        for (std::int32_t y = 0; y < 4; ++y)
            for (std::int32_t x = 0; x < 6; ++x)
                ASSERT_EQ(rgba(result->at(x, y)), rgba(lerp(source.at(0, y), destination.at(5, y), 0.5)))
                    << x << "," << y << " method " << method;
    }
}

// The expected colour depends on the time alone, so one value serves for all pixels of a result,
// whatever the lines, method or picture sizes.
TEST(Morph, FlatPicturesStayFlatUnderAnyLines) {
    // Whatever the lines ask, a flat picture has only its one colour to give,
    // near its border and beyond it as well: a seam would show as a pixel of
    // another colour.
    const Pixel from{200, 40, 90, 255}, to{10, 230, 160, 255};
    const Image source = uniformImage(23, 17, from);
    const Image destination = uniformImage(31, 12, to);  // another size
    const std::vector<LineSegment> axis = {segment(11, 2, 11, 15)};
    struct Case {
        const char* name;
        std::vector<LineSegment> sourceLines, destinationLines;
    };
    // The names describe the step from source line to destination line: "a fifth as long" goes
    // from length 25 to length 5. In "half turn" the ends trade places, so blending each end point
    // on its own puts both at (11, 8.5) at time 0.5, a line without length.
    const std::vector<Case> cases = {
        {"quarter turn", axis, {segment(2, 8, 21, 8)}},
        {"half turn", axis, {segment(11, 15, 11, 2)}},
        {"three times longer", {segment(8, 8, 14, 8)}, {segment(2, 8, 20, 8)}},
        {"a fifth as long", {segment(1, 1, 21, 16)}, {segment(9, 7, 13, 10)}},
        {"along the border",
         {segment(0, 0, 22, 0), segment(0, 16, 22, 16)},
         {segment(0, 3, 30, 0), segment(4, 11, 26, 9)}},
        {"beyond the border", {segment(-30, -20, -5, 40)}, {segment(50, -8, 70, 30)}},
        {"one out, one in",
         {segment(-10, 5, -10, 12), segment(3, 3, 19, 13)},
         {segment(40, 0, 41, 11), segment(20, 2, 4, 14)}},
        {"crossing, odd angles", someLines, otherLines},
    };
    for (const std::int32_t method : {0, 1, 2})
        for (const Case& c : cases)
            for (const double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
                const ImagePtr result =
                    morphOf(withMethod(source, method), destination, c.sourceLines, c.destinationLines, t);
                const Rgba expected = rgba(lerp(from, to, t));
                // Pixels are stored row by row, so the message turns index i back into a position:
                // with width 23, index 30 is (7, 1).
                for (std::int32_t i = 0; i < result->pixelCount; ++i)
                    ASSERT_EQ(rgba(result->pixels[i]), expected)
                        << c.name << ", method " << method << ", t " << t << ", pixel (" << i % result->width
                        << ", " << i / result->width << ")";
            }
}

// The method is set on the source only. The source is plain white and reads as 255 under either
// method, so the differences between the two expected rows come from how the destination is
// sampled.
TEST(Morph, BothPicturesAreSampledUnderTheSourceMethod) {
    // Half a pixel each way: the source is read at x - 0.5, the destination at
    // x + 0.5. Point sampling takes the pixel that holds the position (x =
    // -0.5 takes the border pixel); hat sampling averages two neighbours.
    const Image source = uniformImage(4, 1, Pixel{255, 255, 255, 255});
    const Image destination = grayImage(4, 1, {0, 200, 100, 50});
    // Row 0 blends 255 with 0, 200, 100, 50: (255 + 0) / 2 = 127.5 is stored as 128. Row 1 blends
    // it with the neighbour averages 100, 150, 75 and 50, the last from the border pixel counted
    // twice: (255 + 150) / 2 = 202.5 gives 203.
    const std::vector<std::vector<int>> expected = {{128, 228, 178, 153}, {178, 203, 165, 153}};
    for (const std::int32_t method : {0, 1}) {
        const ImagePtr result =
            morphOf(withMethod(source, method), destination, {segment(0, 0, 3, 0)}, {segment(1, 0, 4, 0)}, 0.5);
        EXPECT_EQ(redValues(*result), expected[method]) << method;
    }
}

// The lambda builds the morph anew at each call and returns the picture by value, since the
// pointer it reads through is a temporary.
TEST(Morph, SameBytesOnAnyNumberOfThreads) {
    const Image source = randomImage(301, 203, 15);
    const Image destination = randomImage(250, 230, 16);
    const std::vector<LineSegment> from = {segment(30, 20, 270, 60), segment(150, 10, 140, 190),
                                           segment(-20, 100, 40, 210)};
    const std::vector<LineSegment> to = {segment(10, 40, 240, 30), segment(160, 5, 120, 220),
                                         segment(0, 90, 60, 260)};
    for (const std::int32_t method : {0, 1, 2})
        EXPECT_TRUE(fastMatchesReference(
            [&] { return *morphOf(withMethod(source, method), destination, from, to, 0.4); }))
            << "method " << method;
}

// Setting the method accepts any number, so 3 is refused only when morph runs, even with no lines
// to follow.
TEST(Morph, UnknownSamplingMethodIsReported) {
    const Image picture = randomImage(4, 4, 9);
    EXPECT_THROW(morphOf(withMethod(picture, 3), picture, {}, {}, 0.5), UnknownSamplingMethod);
}

namespace {

using MorphTool = TempFiles;

}  // namespace

// The lines file starts with the count, then gives each correspondence as four numbers for the
// source line and four for the destination line. The lists s and d below are these interleaved
// rows taken apart.
TEST_F(MorphTool, ReplacesThePictureWithTheMorph) {
    const Image source = randomImage(16, 10, 10);
    const Image destination = randomImage(9, 12, 11);
    const std::string dst = file("dst.bmp", encodeBmp(destination));
    const std::string lines = file("lines.txt", "2\n1 1 12 3\n2 2 11 4\n8 0 4 9\n7 1 5 8\n");
    const ToolRun run = runTool({"-sampling", "1", "-morph", dst, lines, "0.25"}, encodeBmp(source));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<LineSegment> s = {segment(1, 1, 12, 3), segment(8, 0, 4, 9)};
    std::vector<LineSegment> d = {segment(2, 2, 11, 4), segment(7, 1, 5, 8)};
    EXPECT_EQ(run.out, encodeBmp(*morphOf(withMethod(source, 1), destination, s, d, 0.25)));

    // The result is the current picture for the options after it.
    const ToolRun twice = runTool({"-morph", dst, lines, "0", "-morph", dst, lines, "0"}, encodeBmp(source));
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_EQ(twice.out, encodeBmp(source));
}

// Each case spoils one of the two file arguments, while the picture on the input stays valid.
TEST_F(MorphTool, FileErrorsNameTheFileAndWriteNothing) {
    const std::string picture = encodeBmp(randomImage(4, 3, 12));
    const std::string dst = file("dst.bmp", picture);
    const std::string lines = file("lines.txt", "1 0 0 1 1 0 0 1 1");
    const std::string text = file("text.bmp", std::string(100, 'x'));
    const std::string negative = file("negative.txt", "-4");
    const std::string huge = file("huge.txt", "99999 0 0 1 1 0 0 1 1");
    // After the count come only seven numbers: four for the source line and three for the
    // destination line, so its number 4 is missing. In word.txt the seventh is a word, hence
    // number 3.
    const std::string short_ = file("short.txt", "1 0 0 1 1 0 0 1           ");
    const std::string word = file("word.txt", "1 0 0 1 1 0 0 one 1          ");
    const std::string missing = dir + "/missing";
    struct Case {
        std::string destination, lines, message;
    };
    const std::vector<Case> cases = {
        {missing, lines, "image: cannot open " + missing + ": No such file or directory\n"},
        {dst, missing, "image: cannot open " + missing + ": No such file or directory\n"},
        {text, lines, "image: " + text + ": not a picture in a format this build reads"},
        {lines, lines, "image: " + lines + ": "},
        {dst, negative, "image: " + negative + ": negative count of correspondences -4\n"},
        {dst, huge, "image: " + huge + ": the count of correspondences 99999 is more than"},
        {dst, short_, "image: " + short_ + ": correspondence 1, destination line, number 4: the file ends early\n"},
        {dst, word, "image: " + word + ": correspondence 1, destination line, number 3: not a number\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool({"-morph", c.destination, c.lines, "0.5"}, picture);
        EXPECT_EQ(run.status, 1) << c.message;
        // Tests that the error text starts with the message, so a case may leave out the end of a
        // longer one.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "") << c.message;
    }
}
