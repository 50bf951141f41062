// -strip with a list, and -profile's names and EXIF ColorSpace, as exiftool
// reads the files written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/temp_files.h"
#include "codec/registry.h"
#include "codec/write.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

#ifndef _WIN32
namespace {

std::string shell(const std::string& command) { return shellOutput(command); }

// Gives each test a small JPEG at in that carries EXIF, XMP, IPTC and comment tags written by
// exiftool. SetUp skips the test where exiftool or the JPEG encoder is absent.
class Strip : public TempFiles {
protected:
    void SetUp() override {
        // The base class comes first: in is built from dir, and TearDown, which runs even after a
        // skip, removes dir.
        TempFiles::SetUp();
        // The output is dropped and only the exit status counts; it is not zero where the shell
        // cannot find exiftool.
        if (std::system("exiftool -ver > /dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
        if (!codec::codecOf(codec::Format::Jpeg).encodeRows) GTEST_SKIP() << "jpeg is not built in";
        in = dir + "/photo.jpg";
        codec::writePicture(randomImage(16, 12, 3), codec::Format::Jpeg, {}, {}, in);
        // A phone's photograph: camera data, the place in EXIF and in XMP, a
        // creator, keywords, a comment, "Uncalibrated".
        ASSERT_EQ(std::system(("exiftool -q -overwrite_original -Make=Maker -Model=Phone -ExifIFD:ColorSpace#=65535 "
                               "-GPSLatitude=48.85 -GPSLatitudeRef=N -GPSLongitude=2.35 -GPSLongitudeRef=E "
                               "-XMP-exif:GPSLatitude=48.85N -XMP-exif:GPSLongitude=2.35E -XMP-photoshop:City=Paris "
                               "-XMP-dc:Creator=Ann -IPTC:Keywords=cat -Comment='a cat' " + in).c_str()),
                  0);
    }
    // The groups and tags exiftool finds, one "[group] tag" a line.
    std::string tags(const std::string& path) { return shell("exiftool -a -G1 -s -q -q " + path + " | cut -d: -f1 | tr -s ' '"); }
    std::string in;
};

// A plain substring search: "[XMP" without its closing bracket matches every XMP group, whereas
// "[GPS]" matches the EXIF group and not "[XMP-exif] GPSLatitude".
bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

}  // namespace

TEST_F(Strip, EachListLeavesOutWhatItNamesAndKeepsTheRest) {
    struct Case {
        const char* list;
        std::vector<const char*> gone, kept;
    };
    // The gps list cuts across the kinds of metadata: it takes the EXIF place and also XMP's
    // GPSLatitude and City, yet leaves XMP's Creator. The exif list must in turn leave the place
    // that XMP holds.
    const std::vector<Case> cases = {
        {"gps", {"[GPS]", "GPSLatitude", "GPSLongitude", "City"}, {"[IFD0] Make", "Model", "Creator", "Keywords", "ColorSpace"}},
        {"exif", {"[IFD0]", "[GPS]", "[ExifIFD]"}, {"[XMP-exif] GPSLatitude", "Creator", "Keywords", "Comment"}},
        {"xmp,iptc", {"[XMP", "Keywords"}, {"[IFD0] Make", "[GPS]", "Comment"}},
        {"comments", {"Comment"}, {"Make", "[GPS]", "Creator"}},
        {"all", {"[IFD0]", "[GPS]", "[XMP", "Keywords", "Comment"}, {}},
    };
    std::vector<const char*> formats = {"jpg"};
    // A format joins only where this build can encode it; jpg is listed from the start because
    // SetUp has skipped the test without it.
    for (const codec::Format f : {codec::Format::Webp, codec::Format::Avif, codec::Format::Heic})
        if (codec::codecOf(f).encodeRows) formats.push_back(f == codec::Format::Webp ? "webp" : f == codec::Format::Avif ? "avif" : "heic");
    const std::string before = tags(in);
    // Without this check a tag that never got into the input would pass as stripped.
    for (const char* expected : {"[GPS]", "[XMP-exif] GPSLatitude", "[XMP-photoshop] City", "Keywords", "Comment"})
        ASSERT_TRUE(has(before, expected)) << expected << " in\n" << before;
    for (const Case& c : cases) {
        for (const char* format : formats) {
            const std::string out = dir + "/out." + format;
            const ToolRun run = runTool({"-i", in, "-strip", c.list, "-o", out}, "");
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string after = tags(out);
            // With exif and webp, for example, Keywords and Comment are passed over below, so only
            // the XMP GPSLatitude and Creator must remain.
            const bool jpeg = std::string(format) == "jpg";
            for (const char* tag : c.gone) EXPECT_FALSE(has(after, tag)) << c.list << " " << format << ": " << tag << "\n" << after;
            // Only JPEG keeps IPTC and comments.
            for (const char* tag : c.kept)
                if (jpeg || (!has(tag, "Keywords") && !has(tag, "Comment")))
                    EXPECT_TRUE(has(after, tag)) << c.list << " " << format << ": " << tag << "\n" << after;
        }
    }
    // A bare -strip before another option, and a list word that is no part, stay as they were.
    const std::string bare = dir + "/bare.jpg";
    ASSERT_EQ(runTool({"-i", in, "-strip", "-o", bare}, "").status, 0);
    EXPECT_FALSE(has(tags(bare), "[IFD0]"));
    const ToolRun typo = runTool({"-i", in, "-strip", "gpss", "-o", bare}, "");
    EXPECT_EQ(typo.status, 1);
    // Searching back from position 0 compares just the start of the message, so more text may
    // follow it.
    EXPECT_EQ(typo.err.rfind("image: invalid option: gpss\n", 0), 0u) << typo.err;
}

TEST_F(Strip, ProfileInAnyCaseMarksExifSrgb) {
    // -s3 prints the bare value and -n keeps it a number. The input must start at 65535, or the 1
    // read below would prove nothing.
    EXPECT_EQ(shell("exiftool -s3 -n -ExifIFD:ColorSpace " + in), "65535\n");
    const std::string out = dir + "/srgb.jpg";
    // The name is given as sRGB although the tool lists it as srgb. Stripping gps alone leaves the
    // EXIF block, so there is a ColorSpace to read back.
    const ToolRun run = runTool({"-i", in, "-profile", "sRGB", "-strip", "gps", "-o", out}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(shell("exiftool -s3 -n -ExifIFD:ColorSpace " + out), "1\n");
    EXPECT_EQ(runTool({"-i", in, "-profile", "Adobe", "-o", out}, "").err,
              "image: -profile: no profile named Adobe (the profiles: srgb)\n");
}
#endif
