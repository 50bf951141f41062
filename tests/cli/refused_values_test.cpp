// Every value the tool refuses, with the one line it says and its status;
// and the same refusals from the C++ functions called directly, which must
// not depend on the option table to say no.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image/error.hpp"
#include "image/operations.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// One command line the tool must refuse, and the text it must print.
struct Refused {
    // The arguments as the tool gets them, option first; the test also joins them into the trace
    // that names a failing row.
    std::vector<std::string> words;
    const char* message;  // what follows "image: "
};

// Many rows sit just outside a limit: 4097 for a blur of at most 4096, -1 and 32 around 0..31, 0
// and 101 around 1..100. The nan and inf rows are read as numbers and refused for their value,
// while abc is refused as no number at all. The -crop, -size and -frame messages describe the 8 x
// 6 picture of one frame that the test feeds in, so they change with it.
const Refused refused[] = {
    {{"-blur", "4097"}, "blur mask size 4097 too large (at most 4096)"},
    {{"-canny", "-1", "5"}, "canny thresholds -1 5: they must be 0 <= low <= high"},
    {{"-canny", "9", "5"}, "canny thresholds 9 5: they must be 0 <= low <= high"},
    {{"-halve", "-1"}, "-halve -1: the count must be 0..31"},
    {{"-halve", "32"}, "-halve 32: the count must be 0..31"},
    {{"-thumbnail", "-1", "5"}, "thumbnail box -1 x 5: a side is negative"},
    {{"-thumbnail", "0", "0"}, "thumbnail box 0 x 0: at least one side must be above 0"},
    {{"-cover", "0", "5"}, "cover box 0 x 5: both sides must be above 0"},
    {{"-scale", "0"}, "scale factor 0.000000: it must be a finite number above 0"},
    {{"-scale", "nan"}, "scale factor nan: it must be a finite number above 0"},
    {{"-rotate", "inf"}, "cannot rotate by an angle that is not a finite number"},
    {{"-pad", "10", "10", "256", "0", "0", "0"}, "pad colour 256 0 0 0: each value must be 0..255"},
    {{"-pad", "0", "10", "0", "0", "0", "0"}, "pad box 0 x 10: both sides must be above 0"},
    {{"-append", "sideways", "0", "0", "0", "0", "0"}, "-append: direction sideways is neither across nor down"},
    {{"-append", "across", "-1", "0", "0", "0", "0"}, "append: gap -1 is below 0"},
    {{"-append", "down", "0", "0", "0", "0", "300"}, "append background 0 0 0 300: each value must be 0..255"},
    {{"-montage", "0", "10", "10", "0", "0", "0", "0", "0"}, "montage: 0 columns; at least 1"},
    {{"-montage", "1", "10", "10", "-1", "0", "0", "0", "0"}, "montage: gap -1 is below 0"},
    {{"-montage", "1", "0", "10", "0", "0", "0", "0", "0"}, "montage: cells of 0 x 10; each side at least 1"},
    {{"-montage", "1", "10", "10", "0", "0", "0", "0", "-1"}, "montage background 0 0 0 -1: each value must be 0..255"},
    {{"-quality", "0"}, "quality 0 out of range (1..100)"},
    {{"-quality", "101"}, "quality 101 out of range (1..100)"},
    {{"-bmp-depth", "2"}, "-bmp-depth 2: the depths are 1, 4, 8 and 24"},
    {{"-threads", "-1"}, "thread count -1 out of range (0..1024)"},
    {{"-threads", "1025"}, "thread count 1025 out of range (0..1024)"},
    {{"-memory", "abc"}, "memory budget abc is not a byte count (a whole number, 0 for the default)"},
    {{"-tile-part", "0", "-2", "0", "0", "0", "0", "0"}, "-tile-part: value 2 is -2, below -1"},
    {{"-tile-part", "-1", "0", "0", "0", "0", "0", "0"}, "-tile-part: value 1 is -1, below 0"},
    {{"-crop", "0", "0", "100", "100"}, "crop rectangle 100 x 100 at (0, 0) does not lie inside the 8 x 6 picture"},
    {{"-size", "-1", "3"}, "cannot resize the 8 x 6 picture to -1 x 3: negative size"},
    {{"-frame", "3"}, "-frame 3: the picture has 1 frame (0)"},
    {{"-profile", "adobe"}, "-profile: no profile named adobe (the profiles: srgb)"},
};

}  // namespace

// Runs each row as its own process call with the same BMP on standard input, so no refusal can
// depend on the row before.
TEST(RefusedValues, TheToolSaysWhatItAlwaysSaid) {
    const std::string picture = encodeBmp(randomImage(8, 6, 2));
    for (const Refused& r : refused) {
        std::string line;
        for (const std::string& w : r.words) line += " " + w;
        SCOPED_TRACE(line);
        const ToolRun run = runTool(r.words, picture);
        EXPECT_EQ(run.status, 1);
        // The whole error output is compared, so a second line or an added warning fails the row
        // as much as a wrong word does.
        EXPECT_EQ(run.err, std::string("image: ") + r.message + "\n");
        // A refused run must not leave part of a picture on standard output.
        EXPECT_EQ(run.out, "");
    }
    // The sampler's own words, without the prefix.
    const ToolRun sampler = runTool({"-sampling", "7", "-size", "3", "3"}, picture);
    // This case cannot be a row of the table, because the loop puts "image: " in front of each
    // message.
    EXPECT_EQ(sampler.status, 1);
    EXPECT_EQ(sampler.err, "I don't understand what sampling method is used\n");
}

// Calls the operations without the tool, so the checks have to be in the functions themselves.
// Apart from the scale factor, which is -1 here and 0 in the table above, the messages repeat rows
// of that table word for word; a change of wording has to be made in both.
TEST(RefusedValues, TheOperationsRefuseThemWhenCalledDirectly) {
    struct Call {
        // Takes the picture by reference, so that an operation working in place could change it
        // and be caught by the comparison at the end. Results that are returned are dropped.
        std::function<void(Image&)> call;
        const char* message;
    };
    // The texts have no "image: " in front: that prefix is the tool's, not part of the error. 1.0
    // / 0.0 stands for infinity, the value that inf gives on the command line.
    const std::vector<Call> calls = {
        {[](Image& p) { blur(p, 4097); }, "blur mask size 4097 too large (at most 4096)"},
        {[](Image& p) { canny(p, 9, 5); }, "canny thresholds 9 5: they must be 0 <= low <= high"},
        {[](Image& p) { thumbnail(p, -1, 5); }, "thumbnail box -1 x 5: a side is negative"},
        {[](Image& p) { thumbnail(p, 0, 0); }, "thumbnail box 0 x 0: at least one side must be above 0"},
        {[](Image& p) { cover(p, 0, 5); }, "cover box 0 x 5: both sides must be above 0"},
        {[](Image& p) { scale(p, -1.0); }, "scale factor -1.000000: it must be a finite number above 0"},
        {[](Image& p) { rotate(p, 1.0 / 0.0); }, "cannot rotate by an angle that is not a finite number"},
        {[](Image& p) { pad(p, 0, 10, Pixel{}); }, "pad box 0 x 10: both sides must be above 0"},
        {[](Image& p) { appendPictures({&p}, false, -1, Pixel{}); }, "append: gap -1 is below 0"},
        {[](Image& p) { montage({&p}, 0, 10, 10, 0, Pixel{}); }, "montage: 0 columns; at least 1"},
        {[](Image& p) { montage({&p}, 1, 10, 10, -1, Pixel{}); }, "montage: gap -1 is below 0"},
        {[](Image& p) { montage({&p}, 1, 0, 10, 0, Pixel{}); }, "montage: cells of 0 x 10; each side at least 1"},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.message);
        // Made anew for each call with the same seed, so a change made by one operation cannot
        // reach the next.
        Image picture = randomImage(8, 6, 2);
        const Image before = picture;
        try {
            c.call(picture);
            // Reached only when the call returns normally; without it an operation that accepts
            // the bad value would pass unnoticed. It does not end the test, so the remaining calls
            // still run.
            ADD_FAILURE() << "not refused";
        } catch (const Error& e) {
            // Compares the characters; a plain EXPECT_EQ on two C strings would compare their
            // addresses.
            EXPECT_STREQ(e.what(), c.message);
        }
        // A refusal has to come before any work on the picture: the pixel count and then the
        // pixels must be as they were.
        EXPECT_EQ(picture.pixelCount, before.pixelCount);
        // ASSERT ends the test at the first pixel that differs, instead of reporting up to 48 of
        // them.
        for (std::int32_t i = 0; i < picture.pixelCount; ++i) ASSERT_TRUE(picture.pixels[i] == before.pixels[i]);
    }
}
