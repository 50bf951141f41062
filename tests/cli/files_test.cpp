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

// Encodes with no metadata and, unless told otherwise, default options. Tests compare the tool's
// output with these bytes, so they rely on the tool using the same defaults and on the encoder
// giving equal bytes for equal pixels.
std::string encoded(const Image& image, codec::Format format, codec::WriteOptions options = {}) {
    const std::vector<std::uint8_t> bytes = codec::encodePicture(image, format, {}, options);
    return {bytes.begin(), bytes.end()};
}

codec::Decoded decoded(const std::string& bytes) {
    return codec::readPicture(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Copies the pixels, so the result outlives a temporary picture such as *decoded(...).image.
// Comparing two results checks the number and values of the pixels but not the shape: 4 x 3 and 3
// x 4 can compare equal.
std::vector<Pixel> pixelsOf(const Image& image) { return {image.pixels, image.pixels + image.pixelCount}; }

// A format without a row encoder counts as not built in, and the tests that need it skip.
bool built(codec::Format format) { return codec::codecOf(format).encodeRows != nullptr; }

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
    // PNM can hold these pixels exactly because it has a form with alpha, so the comparison covers
    // the alpha values as well as the colours.
    EXPECT_EQ(pixelsOf(*decoded(fromFile.out).image), pixelsOf(translucent));
    // An extension's name is its format's: the bytes -o would write.
    for (const auto& [name, format] : {std::pair{"pam", "pnm"}, std::pair{"JPG", "jpeg"}}) {
        const ToolRun byExtension = runTool({"-format", name}, png);
        ASSERT_EQ(byExtension.status, 0) << byExtension.err;
        EXPECT_EQ(byExtension.out, runTool({"-format", format}, png).out) << name;
    }
}

TEST_F(Files, SeveralOutputsInOneChainAndNothingOnStandardOutput) {
    const Image picture = randomImage(40, 30, 7);
    const std::string in = file("big.pnm", encoded(picture, codec::Format::Pnm));
    const std::string copy = dir + "/copy.bmp", small = dir + "/small.PGM";
    // Standard input is empty: reading it would fail.
    const ToolRun run = runTool({"-i", in, "-o", copy, "-size", "4", "3", "-o", small}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // Each -o takes the picture as it stands at that point in the chain: the copy keeps the full
    // 40 x 30, while the output after -size is 4 wide. The capitals in .PGM don't keep the
    // extension from choosing PNM.
    EXPECT_EQ(pixelsOf(*codec::readPicture(copy).image), pixelsOf(picture));
    const codec::Decoded s = codec::readPicture(small);
    EXPECT_EQ(s.format, codec::Format::Pnm);
    EXPECT_EQ(s.image->width, 4);

    // In place: the file is read whole before it is replaced, and keeps its
    // permissions.
    namespace fs = std::filesystem;
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Read back from the file system rather than taken from the request, so the later check holds
    // even where the platform doesn't keep every permission bit.
    const fs::perms before = fs::status(copy).permissions();
    // This run must come before the in-place one, which replaces its input. It takes the same BMP
    // bytes on standard input and, with no -format, gives BMP back, so its output is exactly what
    // the replaced file should hold.
    const ToolRun blurred = runTool({"-blur", "3"}, readFile(copy));
    ASSERT_EQ(runTool({"-i", copy, "-blur", "3", "-o", copy}, "").status, 0);
    EXPECT_EQ(readFile(copy), blurred.out);
    EXPECT_EQ(fs::status(copy).permissions(), before);

    // A file an -o wrote reads back in the same chain, though it is written
    // only at the end.
    const std::string fresh = dir + "/fresh.pnm", again = dir + "/again.bmp";
    const ToolRun run2 = runTool({"-i", in, "-size", "4", "3", "-o", fresh, "-i", fresh, "-o", again}, "");
    ASSERT_EQ(run2.status, 0) << run2.err;
    EXPECT_EQ(codec::readPicture(again).image->width, 4);
}

TEST_F(Files, OrientationAndAlphaSurviveTheTool) {
    if (!built(codec::Format::Png) || !built(codec::Format::Jpeg)) GTEST_SKIP() << "built without libpng or libjpeg";
    // A JPEG stored on its side, with EXIF orientation 6 (turn clockwise to show).
    const std::string plain = encoded(randomImage(16, 8, 5), codec::Format::Jpeg);
    // Built from a brace list because the block contains zero bytes, at which a plain C string
    // literal would end.
    const std::string exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    // A JPEG segment's length counts its own two bytes but not the marker: 32 bytes of EXIF give
    // 34, which fits in the low byte, so the high byte is 0.
    const std::string app1 = std::string("\xff\xe1") + char(0) + char(exif.size() + 2) + exif;
    // The first two bytes of a JPEG are its start marker; the EXIF segment has to follow them
    // directly, ahead of the rest of the stream.
    const std::string turned = plain.substr(0, 2) + app1 + plain.substr(2);
    const std::string upright = dir + "/upright.png";
    const ToolRun run = runTool({"-i", file("side.jpg", turned), "-o", upright}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    // The same JPEG without the EXIF segment decodes as stored, 16 x 8, and serves as the
    // reference for the turned picture.
    const ImagePtr stored = codec::readPicture(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()).image;
    const ImagePtr shown = codec::readPicture(upright).image;
    ASSERT_EQ(shown->width, 8);
    ASSERT_EQ(shown->height, 16);
    // A clockwise turn takes column x of the shown picture from stored row 7 - x, and row y from
    // stored column y. The shown top left (0, 0) is therefore stored index 7 * 16 + 0 = 112, the
    // bottom left corner. Exact equality is possible because both sides decode the same JPEG data
    // and PNG adds no loss.
    for (std::int32_t y = 0; y < 16; ++y)
        for (std::int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(shown->pixels[y * 8 + x], stored->pixels[(7 - x) * 16 + y]) << x << "," << y;

    const Image translucent = randomImage(7, 5, 6, true);
    const std::string out = dir + "/out.png";
    ASSERT_EQ(runTool({"-i", file("in.png", encoded(translucent, codec::Format::Png)), "-o", out}, "").status, 0);
    EXPECT_EQ(pixelsOf(*codec::readPicture(out).image), pixelsOf(translucent));
}

TEST_F(Files, AFailedChainWritesNoFile) {
    // Every -o file is replaced only once the whole chain has run.
    const std::string in = file("in.pnm", encoded(randomImage(20, 10, 8), codec::Format::Pnm));
    // Recognisable old contents show whether either output was touched. With in.pnm these make the
    // 3 directory entries counted after each run; a leftover temporary file would raise that
    // number.
    const std::string first = file("first.bmp", "the old first"), second = file("second.pnm", "the old second");
    // The picture is 20 x 10, so the crop at column 50 in the second chain lies outside it and
    // fails with two outputs already pending.
    const std::vector<std::vector<std::string>> chains = {
        {"-i", in, "-o", first, "-blur", "100001"},                                 // an operation fails after -o
        {"-i", in, "-o", first, "-o", second, "-crop", "50", "0", "1", "1"},        // the same after two
        {"-i", in, "-o", first, "-crop", "0", "0", "0", "0", "-o", second, "-i", dir + "/absent.bmp"},
    };
    for (const auto& chain : chains) {
        const ToolRun run = runTool(chain, "");
        EXPECT_EQ(run.status, 1) << chain.size();
        EXPECT_NE(run.err, "");
        EXPECT_EQ(readFile(first), "the old first");
        EXPECT_EQ(readFile(second), "the old second");
        // No temporary file is left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 3);
    }
}

TEST_F(Files, BadNamesAndValuesFailBeforeAnythingIsRead) {
    const std::string ok = dir + "/ok.bmp";
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // In the first case a valid output and an operation come before the bad name, so the name has
    // to be checked ahead of running the chain. Messages that end in a newline also fix where the
    // error line ends; the others give only its beginning.
    const std::vector<Case> cases = {
        {{"-o", ok, "-blur", "3", "-o", dir + "/out.xyz"},
         "image: " + dir + "/out.xyz: the extension names no picture format (the extensions: .bmp .png"},
        {{"-o", ok, "-o", dir + "/noextension"}, "image: " + dir + "/noextension: the extension names no picture format"},
        {{"-o", dir + "/outdir/"}, "image: " + dir + "/outdir/: names a folder, not a picture file\n"},
        {{"-o", dir}, "image: " + dir + ": names a folder, not a picture file\n"},
        {{"-format", "jpgg"}, "image: unknown picture format jpgg (the formats: bmp png jpeg webp tiff gif heic avif jxl pnm svg, or an extension's name: jpg tif ppm pgm pam ...)"},
        {{"-quality", "0"}, "image: quality 0 out of range (1..100)"},
        {{"-quality", "101", "-o", ok}, "image: quality 101 out of range (1..100)"},
    };
    for (const Case& c : cases) {
        // A picture on standard input that would read: the failure comes first.
        const ToolRun run = runTool(c.words, encodeBmp(randomImage(2, 2, 1)));
        EXPECT_EQ(run.status, 1);
        // Compares only as many characters as the case lists, so the long list of extensions can
        // be cut short in the table.
        EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(ok));
    }
}

TEST_F(Files, DamagedInputTouchesNoOutput) {
    const std::string out = file("out.bmp", "the old file");
    std::string broken = encoded(randomImage(20, 20, 2), codec::Format::Pnm);
    // The whole file is 13 bytes of header and 20 * 20 * 3 = 1200 of pixels. Half of 1213 is 606,
    // which leaves the 593 pixel bytes that the message below reports.
    broken.resize(broken.size() / 2);
    const std::string in = file("broken.ppm", broken);
    const ToolRun run = runTool({"-i", in, "-o", out}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "image: " + in + ": the file ends early: the pixel data needs 1200 bytes, 593 follow\n");
    EXPECT_EQ(readFile(out), "the old file");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
    // The same damage on standard input: the run must fail without having sent part of a picture
    // to standard output.
    const ToolRun piped = runTool({}, broken);
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.out, "");
}

// A -quality word holds from its place in the chain onward. Since files are put in place only at
// the end, each output must keep the setting that held at its own -o.
TEST_F(Files, QualityAppliesToLaterLossyWrites) {
    if (!built(codec::Format::Jpeg)) GTEST_SKIP() << "built without libjpeg";
    const std::string in = file("in.bmp", encodeBmp(randomImage(64, 64, 4)));
    const std::string high = dir + "/high.jpg", low = dir + "/low.jpeg";
    const ToolRun run = runTool({"-i", in, "-o", high, "-quality", "20", "-o", low}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(readFile(low).size(), readFile(high).size());
    // The first output equals a default encoding of the same pixels, so the later 20 did not reach
    // back to it.
    EXPECT_EQ(readFile(high), encoded(*codec::readPicture(in).image, codec::Format::Jpeg));
}
