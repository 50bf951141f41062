/*
 * Checks morph() on small pictures, then the tool's -morph option. The direct tests go through
 * morphOf, which turns two lists of segments into the count and pointers morph() takes, and
 * withMethod, which sets the sampling method on the source. Their lines are mostly chosen so that
 * the result can be worked out by hand and compared exactly with shifted, blended or black pixels.
 * The tool tests put a destination picture and a lines file in the fixture's directory, run the
 * tool, and compare its output with morphOf or its messages with the expected text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/morph.h"
#include "image/error.h"
#include "image/pixel_algebra.h"
#include "resample/resample_test_support.h"
#include "support/test_support.h"
#include "cli/temp_files.h"

using namespace img;
using namespace img::test;

namespace {

LineSegment segment(double x1, double y1, double x2, double y2) { return {{x1, y1}, {x2, y2}}; }

// The count comes from sourceLines alone, so destinationLines must hold at least as many entries;
// entries with the same index form a pair.
ImagePtr morphOf(const Image& source, const Image& destination, const std::vector<LineSegment>& sourceLines,
                 const std::vector<LineSegment>& destinationLines, double t) {
    return morph(source, destination, static_cast<std::int32_t>(sourceLines.size()), sourceLines.data(),
                 destinationLines.data(), t);
}

// Takes the image by value, so the method is set on a copy and the caller's picture can be reused
// with another method.
Image withMethod(Image image, std::int32_t method) {
    setSamplingMethod(image, method);
    return image;
}

// Lines at odd angles and positions, some reaching outside the picture.
const std::vector<LineSegment> someLines = {segment(3.3, 2.7, 17.9, 11.1), segment(20.5, 1.25, 4.1, 14.6),
                                            segment(0, 0, 0, 15), segment(-5, 30, 40, -2.5)};
// Has four entries because someLines has four and the two lists are paired by index.
const std::vector<LineSegment> otherLines = {segment(5.1, 3.3, 15.2, 12.8), segment(19, 2, 7.5, 13),
                                             segment(2, 1, 1, 14), segment(-1, 20, 30, 1)};

}  // namespace

// At time 0 the interpolated lines are the source's own, so each position maps to itself in the
// source and the destination has no weight; time 1 is the mirror case. Exact equality also
// requires that both methods return a pixel unchanged at a whole position.
TEST(Morph, TimeZeroGivesTheSourceAndTimeOneTheDestination) {
    const Image picture = randomImage(24, 16, 1);
    const Image other = randomImage(24, 16, 2);
    for (const std::int32_t method : {0, 1}) {
        const Image source = withMethod(picture, method);
        // The first choice pairs someLines with itself, so nothing moves; the second gives real
        // movement, which must still vanish at the end times.
        for (const auto* destinationLines : {&someLines, &otherLines}) {
            EXPECT_EQ(rgbaRow(*morphOf(source, other, someLines, *destinationLines, 0.0)), rgbaRow(picture))
                << "method " << method;
            EXPECT_EQ(rgbaRow(*morphOf(source, other, *destinationLines, someLines, 1.0)), rgbaRow(other))
                << "method " << method;
        }
    }
}

// With everything moved by k, the half-time lines lie k/2 to the right. Result x then reads the
// source at x - 3 and the destination at x + 3, which holds source x + 3 - 6, the same pixel, so
// blending changes nothing.
TEST(Morph, MovedPictureWithMovedLinesGivesHalfTheMoveAtHalfTime) {
    // k must be even: k/2 is then a whole number of pixels and no sampling method has to average
    // neighbours.
    const std::int32_t k = 6, width = 40, height = 20;
    const Image source = randomImage(width, height, 3);
    Image destination = randomImage(width, height, 4);  // what lies left of the moved part is unrelated
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = k; x < width; ++x) destination.at(x, y) = source.at(x - k, y);
    const std::vector<LineSegment> one = {segment(10, 5, 30, 15)};
    // A second line brings in the weighting between lines. Both lines ask for the same shift, so
    // the weighted result must be that shift too.
    const std::vector<LineSegment> two = {segment(10, 5, 30, 15), segment(35, 2.5, 5, 18)};
    for (const std::int32_t method : {0, 1})
        for (const auto* lines : {&one, &two}) {
            std::vector<LineSegment> moved = *lines;
            for (LineSegment& l : moved) l.p1.x += k, l.p2.x += k;
            const ImagePtr result = morphOf(withMethod(source, method), destination, *lines, moved, 0.5);
            ASSERT_EQ(result->width, width);
            // Only columns whose two reads fall inside the pictures are compared: x = 3 reads
            // source 0 and destination 6, x = 36 reads source 33 and destination 39.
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
    // Column 8 is half-way along 4 to 12, which is 6 on the source line (4 to 8) and 10 on the
    // destination line (4 to 16). Both white pixels must be hit at y = 7, since a blend of white
    // with anything else is not white.
    const ImagePtr result = morphOf(source, destination, {segment(4, 4, 8, 4)}, {segment(4, 4, 16, 4)}, 0.5);
    for (std::int32_t y = 0; y < 12; ++y) EXPECT_EQ(result->at(8, y) == white, y == 7) << y;
}

// With no line, or only a line without length, there is no frame to move positions by, so each
// pixel is blended with the one at the same coordinates. The result keeps the source's 12 x 8 size
// whatever the destination's.
TEST(Morph, WithoutUsableLinesItCrossDissolves) {
    const Image source = randomImage(12, 8, 5);
    const std::vector<LineSegment> none;
    const std::vector<LineSegment> points = {segment(3, 3, 3, 3)};  // no direction
    struct Case {
        Image destination;
        const std::vector<LineSegment>* lines;
    };
    const std::vector<Case> cases = {{randomImage(12, 8, 6), &none},
                                     {randomImage(12, 8, 6), &points},
                                     {randomImage(5, 3, 7), &none},     // smaller: black beyond it
                                     {randomImage(30, 20, 8), &none}};  // larger: not rescaled
    for (const Case& c : cases) {
        const ImagePtr result = morphOf(source, c.destination, *c.lines, *c.lines, 0.3);
        ASSERT_EQ(result->width, 12);
        ASSERT_EQ(result->height, 8);
        for (std::int32_t y = 0; y < 8; ++y)
            for (std::int32_t x = 0; x < 12; ++x) {
                // For the 5 x 3 destination, (4, 2) is the last pixel inside; from x = 5 or y = 3
                // on, the source is blended with Pixel{}.
                const bool inside = x < c.destination.width && y < c.destination.height;
                const Pixel other = inside ? c.destination.at(x, y) : Pixel{};
                EXPECT_EQ(rgba(result->at(x, y)), rgba(lerp(source.at(x, y), other, 0.3)))
                    << x << "," << y << " destination " << c.destination.width;
            }
    }
}

// The half-time line runs from 100 to 105, so x = 0 reads the source at -100 and the destination
// at 100, both far outside a width of 6.
TEST(Morph, OutsideReadsOpaqueBlackUnderEveryMethod) {
    // Every position is moved 100 pixels off each picture.
    const Image picture = uniformImage(6, 4, Pixel{200, 150, 100, 255});
    for (const std::int32_t method : {0, 1, 2}) {
        const ImagePtr result =
            morphOf(withMethod(picture, method), picture, {segment(0, 0, 5, 0)}, {segment(200, 0, 205, 0)}, 0.5);
        for (std::int32_t i = 0; i < result->pixelCount; ++i)
            ASSERT_EQ(rgba(result->pixels[i]), (Rgba{0, 0, 0, 255})) << method;
    }
}

// Only the source is given a method, so the numbers show which one the destination uses. At x = 2
// under method 1 it must average 100 and 50 to 75, giving (255 + 75) / 2 = 165; point sampling
// would read 100 and give 178.
TEST(Morph, BothPicturesAreSampledUnderTheSourceMethod) {
    // Half a pixel each way: the source is read at x - 0.5, the destination at
    // x + 0.5. Point sampling finds x = -0.5 outside; hat sampling averages.
    const Image source = uniformImage(4, 1, Pixel{255, 255, 255, 255});
    const Image destination = grayImage(4, 1, {0, 200, 100, 50});
    // Indexed by method. At x = 3 the hat reads the destination at 3.5, averaging 50 with the
    // black beyond the edge to 25, so the result is (255 + 25) / 2 = 140.
    const std::vector<std::vector<int>> expected = {{0, 228, 178, 153}, {114, 202, 165, 140}};
    for (const std::int32_t method : {0, 1}) {
        const ImagePtr result =
            morphOf(withMethod(source, method), destination, {segment(0, 0, 3, 0)}, {segment(1, 0, 4, 0)}, 0.5);
        EXPECT_EQ(redValues(*result), expected[method]) << method;
    }
}

// The line lists are empty, so the method must be checked even when no line moves anything.
TEST(Morph, UnknownSamplingMethodIsReported) {
    const Image picture = randomImage(4, 4, 9);
    EXPECT_THROW(morphOf(withMethod(picture, 3), picture, {}, {}, 0.5), UnknownSamplingMethod);
}

namespace {

using MorphTool = TempFiles;

}  // namespace

TEST_F(MorphTool, ReplacesThePictureWithTheMorph) {
    const Image source = randomImage(16, 10, 10);
    const Image destination = randomImage(9, 12, 11);
    const std::string dst = file("dst.bmp", encodeBmp(destination));
    // The count comes first, then for each pair the source line followed by the destination line.
    // The first and third rows after the count therefore make up s below, the second and fourth d.
    const std::string lines = file("lines.txt", "2\n1 1 12 3\n2 2 11 4\n8 0 4 9\n7 1 5 8\n");
    // The sampling option stands before -morph because the method has to be on the current picture
    // when the morph reads it.
    const ToolRun run = runTool({"-sampling", "1", "-morph", dst, lines, "0.25"}, encodeBmp(source));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<LineSegment> s = {segment(1, 1, 12, 3), segment(8, 0, 4, 9)};
    std::vector<LineSegment> d = {segment(2, 2, 11, 4), segment(7, 1, 5, 8)};
    EXPECT_EQ(run.out, encodeBmp(*morphOf(withMethod(source, 1), destination, s, d, 0.25)));

    // The result is the current picture for the options after it.
    const ToolRun twice = runTool({"-morph", dst, lines, "0", "-morph", dst, lines, "0"}, encodeBmp(source));
    EXPECT_EQ(twice.status, 0) << twice.err;
    // Time 0 returns the source, so two such morphs in a row must give back the input bytes.
    EXPECT_EQ(twice.out, encodeBmp(source));
}

TEST_F(MorphTool, FileErrorsNameTheFileAndWriteNothing) {
    const std::string picture = encodeBmp(randomImage(4, 3, 12));
    const std::string dst = file("dst.bmp", picture);
    const std::string lines = file("lines.txt", "1 0 0 1 1 0 0 1 1");
    const std::string text = file("text.bmp", std::string(100, 'x'));
    const std::string negative = file("negative.txt", "-4");
    // Announces 99999 pairs but holds the numbers of one.
    const std::string huge = file("huge.txt", "99999 0 0 1 1 0 0 1 1");
    // The destination line has three numbers and then only blanks, which must not count as a
    // fourth.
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
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Messages listed without a final newline leave their remaining text unchecked.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "") << c.message;
    }
}
