/*
 * Checks how a mask's blue becomes a picture's alpha and how that alpha then decides the mix of
 * two pictures, first by direct calls and then through the command-line tool. The direct tests
 * call alphaFromMask before composite, since composite reads the alpha left in the pixels. The
 * tool tests pass the current picture to runTool and the bottom mask, top and top mask as files,
 * then look at status, output and error text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/temp_files.h"
#include "image/error.hpp"
#include "image/operations.hpp"
#include "resample/resample_test_support.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// A mask whose blue gives alpha 255 - blue; the other components must not matter.
Image maskOf(std::int32_t width, std::int32_t height, std::uint8_t blue) {
    // Red, green and alpha differ so that reading the wrong one shows: for blue 0 the alpha must
    // be 255, while red would give 238, green 25 and alpha 252.
    return uniformImage(width, height, Pixel{17, 230, blue, 3});
}

}  // namespace

// The first mask gives 255 - 30 = 225. The second call replaces that alpha instead of scaling it,
// and the colours survive even under alpha 0.
TEST(AlphaFromMask, AlphaIs255MinusMaskBlueAndColoursStay) {
    Image image = uniformImage(1, 1, Pixel{1, 2, 3, 255});
    alphaFromMask(image, uniformImage(1, 1, Pixel{200, 100, 30, 255}));
    EXPECT_EQ(rgba(image.pixels[0]), (Rgba{1, 2, 3, 225}));
    alphaFromMask(image, uniformImage(1, 1, Pixel{255, 255, 255, 255}));
    EXPECT_EQ(rgba(image.pixels[0]), (Rgba{1, 2, 3, 0}));
}

// Both pictures have 24 pixels but different row lengths: index 7 is (1, 1) in the 6 x 4 image and
// (3, 1) in the 4 x 6 mask.
TEST(AlphaFromMask, PairsPixelsByIndexNotPosition) {
    Image image = randomImage(6, 4, 1);
    const Image colours = image;
    const Image mask = randomImage(4, 6, 2);
    alphaFromMask(image, mask);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        EXPECT_EQ(image.pixels[i].a, 255 - mask.pixels[i].b) << i;
        EXPECT_EQ(image.pixels[i].r, colours.pixels[i].r) << i;
    }
}

// The mask has 20 pixels for 24. The size has to be checked before the first write, or the leading
// pixels would already carry new alpha when the error is thrown.
TEST(AlphaFromMask, SmallerMaskIsAnErrorAndChangesNothing) {
    Image image = randomImage(6, 4, 1);
    const Image before = image;
    EXPECT_THROW(alphaFromMask(image, maskOf(5, 4, 0)), Error);
    EXPECT_EQ(rgbaRow(image), rgbaRow(before));
}

TEST(Composite, MaskExtremesPickOnePicture) {
    const Image bottomColours = randomImage(5, 4, 3);
    const Image topColours = randomImage(5, 4, 4);
    struct Case {
        std::uint8_t bottomMask, topMask;
        bool expectTop;
    };
    // Mask 255 means alpha 0 and mask 0 means alpha 255, so an opaque top wins over either bottom
    // and a transparent top leaves the bottom.
    for (const Case c : {Case{255, 0, true}, Case{0, 0, true}, Case{0, 255, false}}) {
        Image bottom = bottomColours, top = topColours;
        alphaFromMask(bottom, maskOf(5, 4, c.bottomMask));
        alphaFromMask(top, maskOf(5, 4, c.topMask));
        // Copied before the call, because composite writes its result over bottom.
        const Image expected = c.expectTop ? top : bottom;
        composite(bottom, top, bottom);
        EXPECT_EQ(rgbaRow(bottom), rgbaRow(expected)) << int(c.bottomMask) << " " << int(c.topMask);
    }
}

// The top's alpha is 255 - 127 = 128, so red is 10 + 190 * 128 / 255 = 105.4, kept as 105. Alpha
// is mixed by the same weights, (128 * 128 + 255 * 127) / 255 = 191.25, which is why an opaque
// bottom ends at 191.
TEST(Composite, HalfMaskBlendsByOver) {
    Image bottom = uniformImage(2, 2, Pixel{10, 20, 30, 255});
    Image top = uniformImage(2, 2, Pixel{200, 100, 50, 255});
    alphaFromMask(bottom, maskOf(2, 2, 0));
    alphaFromMask(top, maskOf(2, 2, 127));
    composite(bottom, top, bottom);
    for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(rgba(bottom.pixels[i]), (Rgba{105, 60, 40, 191}));
}

TEST(Composite, SmallerTopChangesOnlyItsCorner) {
    Image bottom = randomImage(5, 4, 5);
    const Image before = bottom;
    const Image top = uniformImage(2, 3, Pixel{9, 8, 7, 255});  // opaque
    Image separate(5, 4);
    // Composed while bottom is still untouched; the next call overwrites it. A separate output
    // must also receive the bottom's pixels outside the 2 x 3 corner.
    composite(bottom, top, separate);
    composite(bottom, top, bottom);
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 5; ++x) {
            const Rgba expected = x < 2 && y < 3 ? Rgba{9, 8, 7, 255} : rgba(before.at(x, y));
            EXPECT_EQ(rgba(bottom.at(x, y)), expected) << x << "," << y;
            EXPECT_EQ(rgba(separate.at(x, y)), expected) << x << "," << y;
        }
}

// Pixels pair by position here, not by index as in alphaFromMask: the rows are 4 and 3 long, so
// pairing by index would go wrong from the second row on.
TEST(Composite, LargerTopIsCutToTheBottom) {
    Image bottom = randomImage(3, 2, 6);
    const Image top = randomImage(4, 5, 7);
    composite(bottom, top, bottom);
    EXPECT_EQ(bottom.width, 3);
    for (std::int32_t y = 0; y < 2; ++y)
        for (std::int32_t x = 0; x < 3; ++x) EXPECT_EQ(rgba(bottom.at(x, y)), rgba(top.at(x, y)));
}

using CompositeTool = TempFiles;

TEST_F(CompositeTool, WritesTheComposedPicture) {
    const Image current = uniformImage(4, 3, Pixel{10, 20, 30, 255});
    const std::string bottomMask = file("bm.bmp", encodeBmp(maskOf(4, 3, 0)));
    const std::string top = file("top.bmp", encodeBmp(uniformImage(2, 2, Pixel{200, 100, 50, 255})));
    const std::string topMask = file("tm.bmp", encodeBmp(maskOf(2, 2, 127)));
    // Each mask matches the size of its own picture, 4 x 3 and 2 x 2. The colours are those of the
    // half-mask blend above, but the picture read back has alpha 255, not 191.
    const ToolRun run = runTool({"-composite", bottomMask, top, topMask}, encodeBmp(current));
    ASSERT_EQ(run.status, 0) << run.err;
    const ImagePtr out = decodeBmp(run.out);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(rgba(out->at(x, y)), x < 2 && y < 2 ? (Rgba{105, 60, 40, 255}) : (Rgba{10, 20, 30, 255}));

    // A transparent top leaves the picture as it came.
    const std::string clear = file("clear.bmp", encodeBmp(maskOf(2, 2, 255)));
    // Blue 255 gives the top alpha 0, and the output must then equal the input file byte for byte.
    const ToolRun same = runTool({"-composite", bottomMask, top, clear}, encodeBmp(current));
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, encodeBmp(current));
}

TEST_F(CompositeTool, FileErrorsNameTheFileAndWriteNothing) {
    const std::string picture = encodeBmp(randomImage(4, 3, 8));
    const std::string mask = file("mask.bmp", encodeBmp(maskOf(4, 3, 0)));
    const std::string small = file("small.bmp", encodeBmp(maskOf(3, 3, 0)));
    const std::string text = file("text.bmp", "hello, not a picture");
    const std::string top = file("top.bmp", picture);
    const std::string missing = dir + "/missing.bmp";
    struct Case {
        std::vector<std::string> words;
        std::string message;  // the start of standard error
    };
    // Each argument position gets a missing file and one of the wrong kind. The small mask has 9
    // pixels, too few for the 12 of either the current picture or the top, so the message must
    // name whichever mask was at fault.
    const std::vector<Case> cases = {
        {{missing, top, mask}, "image: cannot open " + missing + ": No such file or directory\n"},
        {{mask, missing, mask}, "image: cannot open " + missing + ": No such file or directory\n"},
        {{mask, top, missing}, "image: cannot open " + missing + ": No such file or directory\n"},
        {{text, top, mask}, "image: " + text + ": "},
        {{mask, text, mask}, "image: " + text + ": "},
        {{small, top, mask}, "image: " + small + ": the mask has fewer pixels"},
        {{mask, top, small}, "image: " + small + ": the mask has fewer pixels"},
#ifdef _WIN32
        // Windows refuses to open a folder as a file at all.
        {{dir, top, mask}, "image: cannot open " + dir + ": "},
#else
        {{dir, top, mask}, "image: cannot read " + dir + ": "},
#endif
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"-composite"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const ToolRun run = runTool(words, picture);
        EXPECT_EQ(run.status, 1) << c.message;
        // Searching backwards from position 0 can match only at the very start, so the rest of a
        // message, such as the reason text.bmp is refused, stays open.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find("Usage"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.message;
    }
}
