// The table of formats: detection from first bytes, names and extensions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/registry.h"
#include "support/test_support.h"

using namespace img;
using namespace img::codec;
using namespace img::test;
using namespace std::string_literals;

TEST(Registry, DetectsFromTheFirstBytes) {
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"BM\x36\x00"s, "bmp"}, {"\x89PNG\r\n\x1a\n"s, "png"}, {"\xff\xd8\xff\xe0"s, "jpeg"},
        {"P6\n"s, "pnm"}, {"P7\n"s, "pnm"}, {"P1 "s, "pnm"},
        {"P8\n"s, nullptr}, {"PNG"s, nullptr}, {"hello"s, nullptr},
    };
    // A build without a format's library does not recognise its files.
    const std::string built = " " + builtInFormats() + " ";
    for (const auto& [bytes, name] : cases) {
        const Codec* c = detectFormat(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        // Two reasons to expect null: bytes that belong to no format, and a format that is not in
        // this build.
        if (!name || built.find(" "s + name + " ") == std::string::npos) {
            EXPECT_EQ(c, nullptr) << bytes;
        } else {
            // An assert, because the next line reads through the pointer.
            ASSERT_NE(c, nullptr) << bytes;
            EXPECT_STREQ(c->name, name);
        }
    }
}

TEST(Registry, NamesAndExtensions) {
    // Case does not count, and only the last extension does, so x.png.txt is unknown. A name that
    // is nothing but an extension has none, and a dot in a directory's name is not one. Unlike
    // detection above, these answers are expected in every build.
    const std::vector<std::pair<std::string, const char*>> extensions = {
        {"a.png", "png"}, {"dir.d/B.JPG", "jpeg"}, {"x.jpeg", "jpeg"}, {"x.tif", "tiff"}, {"x.TIFF", "tiff"},
        {"x.webp", "webp"}, {"x.gif", "gif"}, {"x.pgm", "pnm"}, {"x.pam", "pnm"}, {"x.ppm", "pnm"},
        {"x.bmp", "bmp"}, {"x.png.txt", nullptr}, {"png", nullptr}, {".png", nullptr}, {"dir.png/x", nullptr},
    };
    for (const auto& [file, name] : extensions) {
        const Codec* c = findByExtension(file);
        // Null on either side becomes an empty string, so a missing codec compares as text too.
        EXPECT_EQ(c ? std::string(c->name) : "", name ? name : "") << file;
    }
    // -format takes the format's name or any of its extensions' names.
    const std::vector<std::pair<std::string, const char*>> names = {
        {"JPEG", "jpeg"}, {"jpg", "jpeg"}, {"tif", "tiff"}, {"TIFF", "tiff"}, {"ppm", "pnm"}, {"pgm", "pnm"},
        {"pam", "pnm"},   {"pnm", "pnm"},  {".png", nullptr}, {"jp", nullptr}, {"", nullptr}, {"png bmp", nullptr},
    };
    for (const auto& [name, format] : names) {
        const Codec* c = findByName(name);
        EXPECT_EQ(c ? std::string(c->name) : "", format ? format : "") << name;
    }
    const std::string built = builtInFormats();
    for (const char* always : {"bmp", "pnm"}) EXPECT_NE(built.find(always), std::string::npos);
}

// The quality rule and the lossless rule are the row's: every writer and
// every list of the documents reads them there.
TEST(Registry, QualityAndLosslessRules) {
    struct Case {
        Format format;
        bool takesQuality, framesToo, losslessAt100;
    };
    const Case cases[] = {
        {Format::Jpeg, true, false, false}, {Format::Webp, true, true, true},   {Format::Heic, true, false, true},
        {Format::Avif, true, false, true},  {Format::Jxl, true, false, true},   {Format::Png, false, false, false},
        {Format::Gif, false, true, false},  {Format::Tiff, false, true, false}, {Format::Bmp, false, false, false},
    };
    const auto options = [](int quality, bool lossless) {
        WriteOptions o;
        o.quality = quality;
        o.lossless = lossless;
        return o;
    };
    for (const Case& c : cases) {
        const Codec& row = codecOf(c.format);
        EXPECT_EQ(row.takesQuality(), c.takesQuality) << row.name;
        EXPECT_EQ(holdsFrames(c.format), c.framesToo) << row.name;
        // A format without -quality is lossless at any; a lossy one never.
        EXPECT_EQ(row.writesLossless(options(100, false)), c.losslessAt100 || !c.takesQuality) << row.name;
        EXPECT_EQ(row.writesLossless(options(99, false)), !c.takesQuality) << row.name;
        EXPECT_EQ(row.writesLossless(options(50, true)), c.losslessAt100 || !c.takesQuality) << row.name;
    }
    // One name for HEIC; "heif" is its second extension's.
    ASSERT_NE(findByName("heif"), nullptr);
    EXPECT_EQ(findByName("heif")->format, Format::Heic);
    EXPECT_EQ(documentName(Format::Jxl), "JPEG XL");
}
