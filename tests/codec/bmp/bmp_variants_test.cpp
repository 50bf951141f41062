/*
 * Builds small BMP files byte by byte in the layouts a reader has to tell apart (header kinds, bit
 * depths, row orders, channel masks, run-length codes) and checks the exact pixels they decode to.
 * A table pairs each file with its expected size and pixels, and one test walks that table. It
 * decodes each entry twice, once with decodeBmp and once through a pipe, so both input routes must
 * agree with the same hand-worked answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/bmp/bmp_crafting.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// The expected alpha is 255 throughout, even where a file stores other bits in the alpha or spare
// position. These constants serve both as palette entries and as expected pixels.
const Pixel black{0, 0, 0, 255}, white{255, 255, 255, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255},
    blue{0, 0, 255, 255};

// Taking ints lets values above 127 be listed without a narrowing error, and appending one at a
// time keeps zero bytes, which a string literal would end at.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// The pixels top row first, as the image holds them.
std::vector<Pixel> pixelsOf(const Image& image) { return {image.pixels, image.pixels + image.pixelCount}; }

// The size and pixels describe the decoded image, not the header: a top-down file has a negative
// height in its header but a positive one here, and the pixels run from the top row down.
struct Variant {
    const char* what;
    std::string file;
    int width, height;
    std::vector<Pixel> pixels;
};

std::vector<Variant> variants() {
    // Two entries of 4 bytes put the pixel data at 54 + 8 = 62. In the 1-bit case the highest bit
    // is the leftmost pixel: 0x80 starts with 1, so white, and 0x7f starts with 0, so black.
    const std::string twoColours = paletteOf({black, white});
    // Indexes 0 to 3 give black, red, green and blue, and the 16 bytes put the pixels at 54 + 16 =
    // 70. With 4 bits per pixel, 0x12 0x3f reads as 1, 2, 3 and an unused f: red, green, blue.
    const std::string fourColours = paletteOf({black, red, green, blue});
    // Fields narrower or wider than 8 bits are scaled to 0..255 and rounded to nearest. A 5-bit 16
    // becomes 16 * 255 / 31 = 131.6, so 132; a 4-bit 1 becomes 17; a 10-bit 511 becomes 127.4, so
    // 127. Pixels that the RLE8 codes skip, by a delta or an early end, are expected black.
    return {
        {"1-pixel-wide 1-bit",
         craft({.dataOffset = 62, .width = 1, .height = 3, .bits = 1, .colorsUsed = 2, .tables = twoColours,
                // bottom row first; the bits after the first pixel are padding
                .pixels = bytes({0x80, 0, 0, 0, 0x7f, 0xff, 0xff, 0xff, 0xff, 0, 0, 0})}),
         1, 3, {white, black, white}},
        {"4-bit, odd width, short palette",
         craft({.dataOffset = 70, .width = 3, .height = 1, .bits = 4, .colorsUsed = 4, .tables = fourColours,
                .pixels = bytes({0x12, 0x3f, 0, 0})}),
         3, 1, {red, green, blue}},
        {"8-bit top-down",
         craft({.dataOffset = 70, .width = 2, .height = -2, .bits = 8, .colorsUsed = 4, .tables = fourColours,
                .pixels = bytes({1, 2, 0, 0, 3, 0, 0, 0})}),
         2, 2, {red, green, blue, black}},
        {"24-bit top-down",
         craft({.width = 1, .height = -2, .pixels = bytes({0, 0, 255, 0, 255, 0, 0, 0})}), 1, 2, {red, blue}},
        {"OS/2 1.x core header, 3-byte palette",
         "BM" + le32(0) + le32(0) + le32(26 + 6) + le32(12) + le16(2) + le16(1) + le16(1) + le16(8) +
             bytes({0, 0, 255, 255, 0, 0}) + bytes({1, 0, 0, 0}),
         2, 1, {blue, red}},
        {"OS/2 2.x 16-byte header",
         "BM" + le32(0) + le32(0) + le32(30 + 64) + le32(16) + le32(2) + le32(1) + le16(1) + le16(4) +
             fourColours + std::string(48, '\0') + bytes({0x32, 0, 0, 0}),
         2, 1, {blue, green}},
        {"OS/2 2.x 64-byte header",
         craft({.dataOffset = 78 + 16, .headerSize = 64, .width = 2, .height = 1, .bits = 8, .colorsUsed = 4,
                .tables = fourColours, .pixels = bytes({2, 3, 0, 0})}),
         2, 1, {green, blue}},
        {"16-bit default 5-5-5",
         craft({.width = 3, .height = 1, .bits = 16,
                .pixels = le16(0x7c00) + le16(0x0200) + le16(0x0001) + le16(0)}),
         3, 1, {red, {0, 132, 0, 255}, {0, 0, 8, 255}}},
        {"16-bit 4-4-4 fields",
         craft({.dataOffset = 66, .width = 2, .height = 1, .bits = 16, .compression = 3,
                .tables = le32(0x0f00) + le32(0x00f0) + le32(0x000f), .pixels = le16(0x0f0f) + le16(0x0001)}),
         2, 1, {{255, 0, 255, 255}, {0, 0, 17, 255}}},
        {"16-bit 1-bit and wide fields",
         craft({.dataOffset = 66, .width = 2, .height = 1, .bits = 16, .compression = 3,
                .tables = le32(0x8000) + le32(0x7fe0) + le32(0x001f), .pixels = le16(0x8000 | (512 << 5)) + le16(0x7fff)}),
         2, 1, {{255, 128, 0, 255}, {0, 255, 255, 255}}},
        {"32-bit default masks ignore the top byte",
         craft({.width = 1, .height = 1, .bits = 32, .pixels = bytes({3, 2, 1, 0x77})}), 1, 1, {{1, 2, 3, 255}}},
        {"32-bit 10-10-10 fields",
         craft({.dataOffset = 66, .width = 1, .height = 1, .bits = 32, .compression = 3,
                .tables = le32(0x3ff00000) + le32(0x000ffc00) + le32(0x000003ff), .pixels = le32((1023u << 20) | (2u << 10) | 511u)}),
         1, 1, {{255, 0, 127, 255}}},
        {"32-bit 16-bit field",
         craft({.dataOffset = 66, .width = 1, .height = 1, .bits = 32, .compression = 3,
                .tables = le32(0xffff0000) + le32(0x0000ff00) + le32(0x000000ff), .pixels = le32(0x80800102)}),
         1, 1, {{128, 1, 2, 255}}},
        {"V2 header masks, alpha bit fields after a 40-byte header",
         craft({.dataOffset = 70, .width = 1, .height = 1, .bits = 16, .compression = 6,
                .tables = le32(0x7c00) + le32(0x03e0) + le32(0x001f) + le32(0x8000), .pixels = le16(0xffff) + le16(0)}),
         1, 1, {white}},
        {"V5 header masks",
         [] {
             // A 124-byte header ends at 14 + 124 = 138, where the pixels start. No separate mask
             // table follows, because this header has its own mask fields.
             std::string f = craft({.dataOffset = 138, .headerSize = 124, .width = 1, .height = 1, .bits = 16,
                                    .compression = 3, .pixels = le16(0x0f00) + le16(0)});
             // The masks sit 40 bytes into the header, at 14 + 40 = 54. Replacing 16 bytes with 16
             // keeps the data offset valid. Pixel 0x0f00 fills the green field and leaves the
             // alpha field 0, yet opaque green is expected, so the stored alpha must not reach the
             // result.
             f.replace(54, 16, le32(0xf000) + le32(0x0f00) + le32(0x00f0) + le32(0x000f));
             return f;
         }(),
         1, 1, {green}},
        {"RLE8: runs, absolute run with pad, end-of-line, delta, early end",
         craft({.dataOffset = 70, .width = 5, .height = 3, .bits = 8, .compression = 1, .colorsUsed = 4,
                .tables = fourColours,
                // bottom row: 2 x red, absolute (2, 3, 1) + pad byte, end of line; delta
                // (1, 1) to column 1 of the top row: one green; end of picture
                .pixels = bytes({2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 1, 1, 2, 0, 1})}),
         5, 3,
         {black, green, black, black, black, black, black, black, black, black, red, red, green, blue, red}},
        {"RLE4: alternating run, odd absolute run with pad",
         craft({.dataOffset = 70, .width = 5, .height = 2, .bits = 4, .compression = 2, .colorsUsed = 4,
                .tables = fourColours,
                .pixels = bytes({5, 0x12, 0, 0, 0, 5, 0x32, 0x10, 0x30, 0, 0, 1})}),
         5, 2, {blue, green, red, black, blue, red, green, red, green, red}},
    };
}

}  // namespace

TEST(BmpVariants, DecodeToTheirPixels) {
    for (const Variant& v : variants()) {
        SCOPED_TRACE(v.what);
        for (const bool pipe : {false, true}) {
            const ImagePtr image = pipe ? decodeThroughPipe(v.file) : decodeBmp(v.file);
            // The size is checked first because the flat pixel list cannot tell a 2 x 1 picture
            // from a 1 x 2 one. A mismatch ends the whole test, so later variants are not tried.
            ASSERT_EQ(image->width, v.width);
            ASSERT_EQ(image->height, v.height);
            EXPECT_EQ(pixelsOf(*image), v.pixels) << (pipe ? "pipe" : "file");
        }
    }
}
