// The tool with picture files: -i, -o, -format and -quality; what goes to
// standard output; nothing lost when a run fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/temp_files.h"
#include "codec/read.h"
#include "codec/registry.h"
#include "codec/write.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

std::string encoded(const Image& image, codec::Format format, codec::WriteOptions options = {}) {
    const std::vector<std::uint8_t> bytes = codec::encodePicture(image, format, {}, options);
    return {bytes.begin(), bytes.end()};
}

codec::Decoded decoded(const std::string& bytes) {
    return codec::readPicture(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::vector<Pixel> pixelsOf(const Image& image) { return {image.pixels, image.pixels + image.pixelCount}; }

bool built(codec::Format format) { return codec::codecOf(format).encode != nullptr; }

class Files : public TempFiles {};

}  // namespace

TEST_F(Files, StandardOutputGetsTheFormatReadIn) {
    if (!built(codec::Format::Png) || !built(codec::Format::Jpeg)) GTEST_SKIP() << "built without libpng or libjpeg";
    const Image translucent = randomImage(6, 5, 3, true);
    const std::string png = encoded(translucent, codec::Format::Png);
    const ToolRun same = runTool({}, png);
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, png);  // alpha and all

    const ToolRun jpeg = runTool({"-format", "jpeg"}, png);
    ASSERT_EQ(jpeg.status, 0) << jpeg.err;
    EXPECT_EQ(decoded(jpeg.out).format, codec::Format::Jpeg);

    const std::string in = file("in.png", png);
    const ToolRun fromFile = runTool({"-i", in, "-format", "pnm"}, "");
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(pixelsOf(*decoded(fromFile.out).image), pixelsOf(translucent));
}

TEST_F(Files, SeveralOutputsInOneChainAndNothingOnStandardOutput) {
    const Image picture = randomImage(40, 30, 7);
    const std::string in = file("big.pnm", encoded(picture, codec::Format::Pnm));
    const std::string copy = dir + "/copy.bmp", small = dir + "/small.PGM";
    // Standard input is empty: reading it would fail.
    const ToolRun run = runTool({"-i", in, "-o", copy, "-size", "4", "3", "-o", small}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(pixelsOf(*codec::readPicture(copy).image), pixelsOf(picture));
    const codec::Decoded s = codec::readPicture(small);
    EXPECT_EQ(s.format, codec::Format::Pnm);
    EXPECT_EQ(s.image->width, 4);

    // In place: the file is read whole before it is replaced.
    const ToolRun blurred = runTool({"-blur", "3"}, readFile(copy));
    ASSERT_EQ(runTool({"-i", copy, "-blur", "3", "-o", copy}, "").status, 0);
    EXPECT_EQ(readFile(copy), blurred.out);
}

TEST_F(Files, BadNamesAndValuesFailBeforeAnythingIsRead) {
    const std::string ok = dir + "/ok.bmp";
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"-o", ok, "-blur", "3", "-o", dir + "/out.xyz"},
         "image: " + dir + "/out.xyz: the extension names no picture format (the extensions: .bmp .png"},
        {{"-o", ok, "-o", dir + "/noextension"}, "image: " + dir + "/noextension: the extension names no picture format"},
        {{"-format", "jpg"}, "image: unknown picture format jpg (the formats: bmp png jpeg webp tiff gif pnm)"},
        {{"-quality", "0"}, "image: quality 0 out of range (1..100)"},
        {{"-quality", "101", "-o", ok}, "image: quality 101 out of range (1..100)"},
    };
    for (const Case& c : cases) {
        // A picture on standard input that would read: the failure comes first.
        const ToolRun run = runTool(c.words, encodeBmp(randomImage(2, 2, 1)));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(ok));
    }
}

TEST_F(Files, DamagedInputTouchesNoOutput) {
    const std::string out = file("out.bmp", "the old file");
    std::string broken = encoded(randomImage(20, 20, 2), codec::Format::Pnm);
    broken.resize(broken.size() / 2);
    const std::string in = file("broken.ppm", broken);
    const ToolRun run = runTool({"-i", in, "-o", out}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "image: " + in + ": the file ends early: the pixel data needs 1200 bytes, 593 follow\n");
    EXPECT_EQ(readFile(out), "the old file");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
    const ToolRun piped = runTool({}, broken);
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.out, "");
}

TEST_F(Files, QualityAppliesToLaterLossyWrites) {
    if (!built(codec::Format::Jpeg)) GTEST_SKIP() << "built without libjpeg";
    const std::string in = file("in.bmp", encodeBmp(randomImage(64, 64, 4)));
    const std::string high = dir + "/high.jpg", low = dir + "/low.jpeg";
    const ToolRun run = runTool({"-i", in, "-o", high, "-quality", "20", "-o", low}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(readFile(low).size(), readFile(high).size());
    EXPECT_EQ(readFile(high), encoded(*codec::readPicture(in).image, codec::Format::Jpeg));
}
