// The "-crop", "-size" and "-shift" rows, through the built tool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/operations.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// Built on first use and then shared by the tests, so it must stay const. Helpers that need a
// changed picture work on a copy.
const Image& picture() {
    static const Image p = randomImage(7, 5, 11);
    return p;
}

// setSamplingMethod changes the picture it is given, hence the copy.
Image withMethod(const Image& image, int method) {
    Image copy = image;
    setSamplingMethod(copy, method);
    return copy;
}

// shift also works in place, so the expected picture is made from a copy with its method already
// set.
Image shiftedCopy(const Image& image, int method, double tx, double ty) {
    Image copy = withMethod(image, method);
    shift(copy, tx, ty);
    return copy;
}

// Feeds the picture to the tool as a BMP and compares the output byte for byte with the library's
// own result. The error stream must match in full, so with the default argument an unexpected
// warning fails the test.
void expectOutput(const std::vector<std::string>& words, const Image& expected, const std::string& warnings = "") {
    const ToolRun run = runTool(words, encodeBmp(picture()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, warnings);
    EXPECT_TRUE(run.out == encodeBmp(expected)) << words.front() << " ... " << words.back();
}

// rfind with position 0 can match just at the start, which makes it a prefix test. A failing
// operation must leave standard output empty and must not print the usage text, which belongs to
// malformed command lines.
void expectError(const std::vector<std::string>& words, const std::string& messageStart) {
    const ToolRun run = runTool(words, encodeBmp(picture()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind(messageStart, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("Usage"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace

TEST(ResampleOptions, EachRowCallsItsOperation) {
    expectOutput({"-crop", "1", "2", "4", "3"}, *crop(picture(), 1, 2, 4, 3));
    expectOutput({"-size", "3", "9"}, *resize(picture(), 3, 9));
    expectOutput({"-sampling", "1", "-size", "14", "2"}, *resize(withMethod(picture(), 1), 14, 2));
    expectOutput({"-sampling", "2", "-size", "4.9", "3"}, *resize(withMethod(picture(), 2), 4, 3),
                 "image: warning: -size: \"4.9\" is not a whole number; read as 4\n");
    expectOutput({"-shift", "2", "-1"}, shiftedCopy(picture(), 0, 2, -1));
    expectOutput({"-sampling", "2", "-shift", "0.5", "-1.25"}, shiftedCopy(picture(), 2, 0.5, -1.25));
    // With no filter chosen a fractional shift moves by whole pixels.
    expectOutput({"-shift", "0.5", "0.2"}, shiftedCopy(picture(), 0, 1, 0));
    expectOutput({"-crop", "0", "0", "0", "0"}, Image(0, 0));
    expectOutput({"-thumbnail", "3", "0"}, *thumbnail(picture(), 3, 0));
    // The expected thumbnail is made from a picture without a chosen method, so -sampling must
    // have no effect on it.
    expectOutput({"-sampling", "2", "-thumbnail", "30", "4"}, *thumbnail(picture(), 30, 4));
}

TEST(ResampleOptions, MethodDoesNotCarryOverToANewPicture) {
    // The crop and the first resize make pictures with method 0.
    expectOutput({"-sampling", "1", "-crop", "1", "1", "5", "4", "-shift", "0.5", "0"},
                 shiftedCopy(*crop(picture(), 1, 1, 5, 4), 0, 1, 0));
    // Method 2 filters the first resize, while the second works on a new picture and so samples
    // points.
    expectOutput({"-sampling", "2", "-size", "9", "6", "-size", "4", "3"},
                 *resize(*resize(withMethod(picture(), 2), 9, 6), 4, 3));
    // Method 3 is unknown, but the crop replaces the picture that carries it before the resize
    // could reject it. Errors below has the same method without a crop, and there the run fails.
    expectOutput({"-sampling", "3", "-crop", "0", "0", "7", "5", "-size", "3", "3"}, *resize(picture(), 3, 3));
    // In this order the method is set on the cropped picture, so the half-pixel shift is filtered.
    // The crop keeps all 7 x 5 pixels, which lets picture() serve as the expected source.
    expectOutput({"-crop", "0", "0", "7", "5", "-sampling", "1", "-shift", "0.5", "0"},
                 shiftedCopy(picture(), 1, 0.5, 0));
}

TEST(ResampleOptions, Errors) {
    expectError({"-crop", "5", "0", "3", "1"}, "image: crop rectangle 3 x 1 at (5, 0) does not lie inside the 7 x 5");
    expectError({"-crop", "0", "0", "-1", "1"}, "image: crop rectangle -1 x 1");
    expectError({"-size", "-2", "3"}, "image: cannot resize the 7 x 5 picture to -2 x 3");
    expectError({"-thumbnail", "0", "0"}, "image: thumbnail box 0 x 0: ");
    expectError({"-thumbnail", "4", "-1"}, "image: thumbnail box 4 x -1: a side is negative\n");
    for (const std::string method : {"3", "-1"}) {
        // Checked apart from expectError because the whole message is compared, and it has no
        // "image: " in front.
        const ToolRun run = runTool({"-sampling", method, "-size", "2", "2"}, encodeBmp(picture()));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "I don't understand what sampling method is used\n");
        EXPECT_EQ(run.out, "");
    }
    // Too few values: reported before the picture is read.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"-crop", "1", "2", "3"}, {"-size", "1"}, {"-shift"}, {"-thumbnail", "9"}}) {
        // The input is empty, so a tool that read the picture first would fail with a different
        // message than the one expected here.
        const ToolRun run = runTool(words, "");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("Too few arguments for " + words.front() + "\nUsage: ", 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}
