// The table of formats: detection from first bytes, names and extensions,
// and the upright turn of every EXIF orientation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/exif.h"
#include "codec/orientation.h"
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
    for (const auto& [bytes, name] : cases) {
        const Codec* c = detectFormat(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        if (!name) {
            EXPECT_EQ(c, nullptr) << bytes;
        } else {
            ASSERT_NE(c, nullptr) << bytes;
            EXPECT_STREQ(c->name, name);
        }
    }
}

TEST(Registry, NamesAndExtensions) {
    const std::vector<std::pair<std::string, const char*>> extensions = {
        {"a.png", "png"}, {"dir.d/B.JPG", "jpeg"}, {"x.jpeg", "jpeg"}, {"x.tif", "tiff"}, {"x.TIFF", "tiff"},
        {"x.webp", "webp"}, {"x.gif", "gif"}, {"x.pgm", "pnm"}, {"x.pam", "pnm"}, {"x.ppm", "pnm"},
        {"x.bmp", "bmp"}, {"x.png.txt", nullptr}, {"png", nullptr}, {".png", nullptr}, {"dir.png/x", nullptr},
    };
    for (const auto& [file, name] : extensions) {
        const Codec* c = findByExtension(file);
        EXPECT_EQ(c ? std::string(c->name) : "", name ? name : "") << file;
    }
    EXPECT_EQ(findByName("JPEG")->format, Format::Jpeg);
    EXPECT_EQ(findByName("jpg"), nullptr);
    const std::string built = builtInFormats();
    for (const char* always : {"bmp", "pnm"}) EXPECT_NE(built.find(always), std::string::npos);
}

TEST(Orientation, EveryValueTurnsThePictureUpright) {
    // The stored picture  a b c  /  d e f  (3 x 2) as each orientation shows it.
    Image stored(3, 2);
    for (int i = 0; i < 6; ++i) stored.pixels[i] = Pixel{static_cast<std::uint8_t>('a' + i), 0, 0, 255};
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "abc/def"}, {2, "cba/fed"}, {3, "fed/cba"}, {4, "def/abc"},
        {5, "ad/be/cf"}, {6, "da/eb/fc"}, {7, "fc/eb/da"}, {8, "cf/be/ad"}, {9, "abc/def"},
    };
    for (const auto& [orientation, want] : cases) {
        const ImagePtr out = applyOrientation(std::make_unique<Image>(stored), orientation);
        std::string got;
        for (std::int32_t y = 0; y < out->height; ++y) {
            if (y) got += '/';
            for (std::int32_t x = 0; x < out->width; ++x) got += static_cast<char>(out->at(x, y).r);
        }
        EXPECT_EQ(got, want) << orientation;
    }
}

TEST(Orientation, ExifBlocks) {
    const std::string big = "MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x03\0\0"s;
    const std::vector<std::pair<std::string, int>> cases = {
        {big, 3}, {"Exif\0\0"s + big, 3},
        {"II*\0\x08\0\0\0\x02\0\x00\x01\x03\0\x01\0\0\0\x05\0\0\0\x12\x01\x03\0\x01\0\0\0\x07\0\0\0"s, 7},
        {"II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x09\0\0\0"s, 1},  // out of range
        {"MM\0*\0\0\0\x08\0\x05"s, 1},                                     // entries cut short
        {"junk"s, 1},
    };
    for (const auto& [block, want] : cases)
        EXPECT_EQ(exifOrientation(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()), want);
}
