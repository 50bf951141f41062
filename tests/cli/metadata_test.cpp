// The tool with metadata: -info and its JSON, -strip, a reader's warning,
// and the blocks as exiftool sees them after a round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/temp_files.h"
#include "codec/read.h"
#include "codec/registry.h"
#include "codec/write.h"
#include "support/metadata_blocks.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// A 6 x 4 photograph's JPEG as a camera writes it: EXIF Orientation 6 (so it
// reads as 4 x 6), XMP, IPTC, a profile, 300 dpi.
codec::Metadata photoMetadata() {
    // The -info test spells out the sizes of these blocks, 12 bytes of XMP and 8 of IPTC, so a
    // change to either must be made there as well. The EXIF size is taken from this function
    // instead.
    codec::Metadata m;
    m.exif = cameraExif(true, 6, 4);
    m.xmp = {'<', 'x', ':', 'x', 'm', 'p', 'm', 'e', 't', 'a', '/', '>'};
    m.iptc = {0x1c, 0x02, 0x19, 0x00, 0x03, 'c', 'a', 't'};
    m.iccProfile = namedProfile("Test RGB", false);
    // Resolution is kept in pixels per metre: 300 dots per inch over 0.0254 m is about 11811.02,
    // which -info turns back into 300 dpi.
    m.xResolution = m.yResolution = 300 / 0.0254;
    m.texts = {{"Comment", "a cat"}};
    return m;
}

// Encodes with the library's own writer, then changes a single byte in place, so the lengths and
// offsets inside the JPEG stay valid.
std::string photoJpeg() {
    std::vector<std::uint8_t> jpeg = codec::encodePicture(randomImage(6, 4, 9), codec::Format::Jpeg, photoMetadata(), {});
    // The writer writes Orientation 1; the camera's 6 goes back in
    // (IFD0's second entry, big-endian).
    const std::string signature("Exif\0\0MM", 8);
    // The signature needs its explicit length of 8, as a plain C string would end at the first
    // zero. Adding 6 steps over "Exif" and its two zeros, so at is where the TIFF header starts,
    // the point EXIF offsets count from.
    const auto at = std::search(jpeg.begin(), jpeg.end(), signature.begin(), signature.end()) - jpeg.begin() + 6;
    // 8 bytes of header, 2 of entry count and 12 of the first entry lead to the second entry. Its
    // value follows tag (2), type (2) and count (4), and byte 9 is the low half of a big-endian
    // 16-bit value: offset 31 in all.
    jpeg[at + 8 + 2 + 12 + 9] = 6;
    return {jpeg.begin(), jpeg.end()};
}

// Decodes the file into picture and metadata, unlike the readFile of the other tool tests, which
// gives the raw bytes.
codec::Decoded readFile(const std::string& path) { return codec::readPicture(path); }

// The fixture has the same short name as the struct of blocks, so the tests must write
// codec::Metadata for the latter.
class Metadata : public TempFiles {
protected:
    void SetUp() override {
        TempFiles::SetUp();
        // A format without a row encoder counts as left out of the build. Skipping in SetUp keeps
        // the test body from running, so one missing format skips every test of this fixture, even
        // one that does not write it.
        for (codec::Format f : {codec::Format::Jpeg, codec::Format::Png, codec::Format::Webp, codec::Format::Tiff})
            if (!codec::codecOf(f).encodeRows) GTEST_SKIP() << codec::codecOf(f).name << " is not built in";
    }
};

// Runs -info as text, as JSON, twice in one chain, in a chain that fails, and on files with no
// metadata.
TEST_F(Metadata, InfoWritesOneFactALineOrOneJsonObjectAndNoPicture) {
    const std::string in = file("photo.jpg", photoJpeg());
    const std::string exifSize = std::to_string(photoMetadata().exif.size());
    const ToolRun text = runTool({"-i", in, "-info"}, "");
    ASSERT_EQ(text.status, 0) << text.err;
    // The size is the upright one, 4 x 6, while orientation still reports the file's own 6: the
    // turn is applied to the pixels but the fact is not rewritten.
    EXPECT_EQ(text.out, "format: jpeg\nsize: 4 x 6\nframes: 1\nalpha: no\nbits per sample: 8\n"
                        "profile: Test RGB (600 bytes)\nresolution: 300 x 300 dpi\norientation: 6\nexif: " +
                            exifSize + " bytes\nxmp: 12 bytes\niptc: 8 bytes\n");
    EXPECT_EQ(text.err, "");

    // From standard input, and a following option word is not taken for json.
    const ToolRun json = runTool({"-info", "json", "-crop", "0", "0", "2", "3", "-info", "-o", dir + "/out.png"},
                                 photoJpeg());
    ASSERT_EQ(json.status, 0) << json.err;
    // The two -info print in chain order: the first sees the whole 4 x 6 picture, the second the 2
    // x 3 crop, with the same blocks. The picture goes to -o, so standard output holds the facts
    // alone.
    EXPECT_EQ(json.out,
              "{\"format\": \"jpeg\", \"width\": 4, \"height\": 6, \"frames\": 1, \"alpha\": false, \"bitsPerSample\": 8, "
              "\"profile\": {\"name\": \"Test RGB\", \"size\": 600}, \"resolution\": {\"x\": 300, \"y\": 300, \"unit\": "
              "\"dpi\"}, \"orientation\": 6, \"exif\": " + exifSize + ", \"xmp\": 12, \"iptc\": 8}\n"
              "format: jpeg\nsize: 2 x 3\nframes: 1\nalpha: no\nbits per sample: 8\n"
              "profile: Test RGB (600 bytes)\nresolution: 300 x 300 dpi\norientation: 6\nexif: " +
                  exifSize + " bytes\nxmp: 12 bytes\niptc: 8 bytes\n");
    EXPECT_EQ(readFile(dir + "/out.png").image->width, 2);

    // The facts are written once the whole chain has run: a chain that fails writes none.
    const ToolRun failed = runTool({"-info", "-crop", "0", "0", "99", "99"}, photoJpeg());
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");

    // Six pixels have at most six colours. That is more than the four a 2-bit index can tell
    // apart, and the next depth PNG allows is 4.
    const std::vector<std::uint8_t> png = codec::encodePicture(randomImage(3, 2, 1, true), codec::Format::Png, {}, {});
    const ToolRun bare = runTool({"-info"}, std::string(png.begin(), png.end()));
    ASSERT_EQ(bare.status, 0) << bare.err;
    // Six colours: a palette of 4-bit indices.
    EXPECT_EQ(bare.out, "format: png\nsize: 3 x 2\nframes: 1\nalpha: yes\nbits per sample: 4\nprofile: none\n"
                        "resolution: none\norientation: 1\nexif: none\nxmp: none\niptc: none\n");

    // Bits per sample are the file's.
    const struct {
        const char* what;
        // A std::string, since the P5 sample is binary: 13 bytes of header and two samples of two
        // bytes make the 17 given as its length.
        std::string file;
        const char* bits;
    } files[] = {
        {"a P1 bitmap", "P1 2 1\n0 1\n", "1"},
        {"a 16-bit P5", std::string("P5 2 1 65535\n\x12\x34\x56\x78", 17), "16"},
        {"a 24-bit BMP", encodeBmp(randomImage(2, 2, 1)), "8"},
    };
    for (const auto& f : files) {
        const ToolRun run = runTool({"-info"}, f.file);
        ASSERT_EQ(run.status, 0) << f.what << ": " << run.err;
        // The newlines on both sides make the match exact: without the last one, an expected 1
        // would also be found in 16.
        EXPECT_NE(run.out.find(std::string("\nbits per sample: ") + f.bits + "\n"), std::string::npos) << f.what << ": " << run.out;
    }
}

TEST_F(Metadata, StripLeavesEveryBlockOutOfTheWritesAfterIt) {
    const std::string in = file("photo.jpg", photoJpeg());
    const std::vector<std::string> stripped = {dir + "/a.jpg", dir + "/b.png", dir + "/c.webp", dir + "/d.tif"};
    // The place of -strip in the chain matters: kept.png is written before it and keeps its
    // blocks, and the four outputs added below come after it.
    std::vector<std::string> words = {"-i", in, "-o", dir + "/kept.png", "-strip"};
    for (const std::string& out : stripped) words.insert(words.end(), {"-o", out});
    const ToolRun run = runTool(words, "");
    ASSERT_EQ(run.status, 0) << run.err;

    const codec::Metadata kept = readFile(dir + "/kept.png").metadata;
    // EXIF is only checked for being there, because the writer sets Orientation to 1 and the block
    // no longer equals the source's. The blocks below must come back unchanged.
    EXPECT_FALSE(kept.exif.empty());
    EXPECT_EQ(kept.xmp, photoMetadata().xmp);
    EXPECT_EQ(kept.iccProfile, photoMetadata().iccProfile);
    EXPECT_EQ(kept.texts, photoMetadata().texts);
    // Standard output too.
    const ToolRun piped = runTool({"-strip", "-format", "png"}, photoJpeg());
    ASSERT_EQ(piped.status, 0) << piped.err;
    const codec::Metadata none =
        codec::readPicture(reinterpret_cast<const std::uint8_t*>(piped.out.data()), piped.out.size()).metadata;
    EXPECT_TRUE(none.exif.empty() && none.xmp.empty() && none.iccProfile.empty() && none.texts.empty());
    for (const std::string& out : stripped) {
        const codec::Metadata m = readFile(out).metadata;
        EXPECT_TRUE(m.exif.empty() && m.xmp.empty() && m.iptc.empty() && m.iccProfile.empty() && m.texts.empty()) << out;
        // The margin of 0.5 pixels per metre leaves room for formats that round: PNG stores a
        // whole number, 11811 for 11811.02.
        if (out.find(".webp") == std::string::npos)  // WebP has no resolution
            EXPECT_NEAR(m.xResolution, 300 / 0.0254, 0.5) << out << ": the resolution is no block";
    }
}

// Damages only the EXIF block of a good photograph, so whatever else changes in the output comes
// from dropping that block.
TEST_F(Metadata, AHostileBlockIsDroppedWithAWarningAndTheRunGoesOn) {
    std::string jpeg = photoJpeg();
    const std::string signature("Exif\0\0MM", 8);
    const std::size_t at = jpeg.find(signature) + 6;
    // Bytes 4 to 7 of the TIFF header hold the big-endian offset of IFD0. Changing the lowest one
    // moves it from 8 to 240.
    jpeg[at + 4 + 3] = static_cast<char>(0xf0);  // IFD0 past the end
    const std::string in = file("bad.jpg", jpeg);
    const ToolRun run = runTool({"-i", in, "-o", dir + "/out.jpg"}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "image: warning: " + in + ": the EXIF block is dropped: a directory lies outside the block\n");
    const codec::Decoded out = readFile(dir + "/out.jpg");
    EXPECT_TRUE(out.metadata.exif.empty());
    EXPECT_EQ(out.metadata.xmp, photoMetadata().xmp) << "the other blocks go on";
    // With its orientation applied the photograph would be 4 wide, as in the -info test; 6 is the
    // width as stored.
    EXPECT_EQ(out.image->width, 6) << "the dropped block's orientation is not applied";
}

#ifndef _WIN32
// The standard output of a shell command.
std::string shell(const std::string& command) { return shellOutput(command); }

// An outside program both writes the tags and reads them back, so an error shared by this
// library's reader and writer cannot hide.
TEST_F(Metadata, ExiftoolFindsTheTagsItWroteAfterTheRoundTrip) {
    if (std::system("exiftool -ver > /dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
    // The empty file only provides a path in the temporary directory; writePicture then fills it.
    const std::string in = file("plain.jpg", "");
    codec::writePicture(randomImage(16, 12, 3), codec::Format::Jpeg, {}, {}, in);
    const std::string profile = file("test.icc", "");
    const std::vector<std::uint8_t> icc = namedProfile("Test RGB", false);
    writeFile(profile, std::string(icc.begin(), icc.end()));
    // The single quotes around -ICC_Profile<= keep the shell from taking < as a redirection. The #
    // after Orientation makes exiftool take 6 as the raw number.
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original -Make=Maker -Copyright='(c) Ann' -GPSLatitude=48.85 "
                           "-GPSLatitudeRef=N -Orientation#=6 -XMP-dc:Creator=Ann -IPTC:Keywords=cat -Comment='a cat' '-ICC_Profile<=" +
                           profile + "' " + in).c_str()),
              0);
    // -s3 prints bare values and -n leaves them as numbers, so the latitude compares as 48.85.
    // Orientation comes back as 1, not 6, since the pixels were turned on reading.
    const std::string tags = " -s3 -n -Make -Copyright -GPSLatitude -Orientation -XMP-dc:Creator";
    const std::string xmpIn = shell("exiftool -b -XMP " + in);
    // Without this, an XMP block missing from both input and output would compare as equal.
    ASSERT_FALSE(xmpIn.empty());
    for (const char* extension : {"jpg", "png", "webp", "tif"}) {
        const std::string out = dir + "/out." + extension, bare = dir + "/bare." + extension;
        // One run writes both files: out before -strip and bare after it.
        const ToolRun run = runTool({"-i", in, "-o", out, "-strip", "-o", bare}, "");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(shell("exiftool" + tags + " " + out), "Maker\n(c) Ann\n48.85\n1\nAnn\n") << extension;
        EXPECT_EQ(shell("exiftool -b -XMP " + out), xmpIn) << extension;
        EXPECT_EQ(shell("exiftool -b -ICC_Profile " + out), std::string(icc.begin(), icc.end())) << extension;
        // IPTC is looked for in JPEG and TIFF only, and the comment below in JPEG and PNG only;
        // the other outputs are not checked for them.
        if (std::string(extension) == "jpg" || std::string(extension) == "tif")
            EXPECT_EQ(shell("exiftool -s3 -IPTC:Keywords " + out), "cat\n") << extension;
        if (std::string(extension) == "jpg" || std::string(extension) == "png")
            EXPECT_EQ(shell("exiftool -s3 -Comment " + out), "a cat\n") << extension;
        // A TIFF's own layout tags stay, whatever else goes.
        EXPECT_EQ(shell("exiftool -s -Comment -IFD0:Make -IFD0:Copyright -ExifIFD:all -GPS:all -XMP:all -IPTC:all -ICC_Profile:all " +
                        bare),
                  "")
            << extension;
    }
}
#endif

}  // namespace
