// BMPs of 1, 4 and 8 bits: the table of the picture's colours, rows of
// indices the reader gives back, and the depths a picture does not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/bmp/bmp_format.h"
#include "codec/read.h"
#include "codec/write.h"
#include "image/error.hpp"
#include "image/operations.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

std::vector<std::uint8_t> bmpOf(const Image& image, int bits) {
    codec::WriteOptions options;
    options.bmpDepth = bits;
    return codec::encodePicture(image, codec::Format::Bmp, {}, options);
}

// Every pixel with its alpha made 255, as a BMP reads back.
Image opaque(Image image) {
    for (std::int32_t i = 0; i < image.pixelCount; ++i) image.pixels[i].a = 255;
    return image;
}

// A picture of n colours, spread over it in an odd order.
Image ofColours(int width, int height, int n) {
    Image image(width, height);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        // k stays within 0 to n - 1, so there are at most n colours; a picture with few pixels
        // shows fewer.
        const int k = (i * 7 + i / 5) % n;
        // Green separates k = 256 from k = 0, which share red 255. Alpha changes from pixel to
        // pixel, so the depths fit only if alpha does not count as part of a colour.
        image.pixels[i] = Pixel{static_cast<std::uint8_t>(255 - k % 256), static_cast<std::uint8_t>(k / 256), 7, static_cast<std::uint8_t>(i)};
    }
    return image;
}

}  // namespace

TEST(WriteIndexedBmp, ReadsBackAsTheColoursWithTheirTableAndSize) {
    for (const int bits : {1, 4, 8}) {
        // At 1 bit these widths leave a byte part filled, fill it exactly, spill into a second,
        // and pass a 4-byte boundary: 33 pixels take 5 bytes, stored as 8.
        for (const int width : {1, 7, 8, 9, 33}) {
            const Image image = ofColours(width, 5, 1 << bits);
            const std::vector<std::uint8_t> file = bmpOf(image, bits);
            SCOPED_TRACE(std::to_string(bits) + " bits, width " + std::to_string(width));
            // Four bytes an entry and always the full table: 8, 64 or 1024 bytes, even where width
            // 1 gives just five pixels.
            const std::size_t table = 4u << bits;
            EXPECT_EQ(file.size(), 54 + table + storedRowBytes(width, static_cast<std::uint32_t>(bits)) * 5);
            EXPECT_EQ(readUint16(file.data() + 28), bits);
            EXPECT_EQ(readUint32(file.data() + 10), 54 + table);
            const codec::Decoded back = codec::readPicture(file.data(), file.size());
            EXPECT_EQ(redValues(*back.image), redValues(image));
            // Comparing the 24-bit encodings checks the colours whatever order the table holds
            // them in.
            EXPECT_EQ(encodeBmp(*back.image), encodeBmp(opaque(image))) << "the same colours as 24 bits";
        }
    }
    // Black first: a two-level picture's table is black, then white.
    const Image twoLevel = grayImage(3, 1, {255, 0, 255});
    const std::vector<std::uint8_t> file = bmpOf(twoLevel, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 54, file.begin() + 62), (std::vector<std::uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}));
    // The leftmost pixel sits in the highest bit: white, black, white gives indices 1, 0, 1, and
    // the five unused bits are zero.
    EXPECT_EQ(file[62], 0b10100000);
}

TEST(WriteIndexedBmp, AnEPaperPictureFitsIn50KBAndTooManyColoursAreRefused) {
    Image epaper = randomImage(800, 480, 4);
    grayscale(epaper);
    // Leaves two levels, which the 1-bit table needs.
    floydSteinbergDither(epaper, 1);
    // 800 pixels take 100 bytes, already a multiple of 4, so 480 rows make 48000, plus 54 of
    // headers and 8 of table.
    EXPECT_EQ(bmpOf(epaper, 1).size(), 48062u);
    EXPECT_LT(bmpOf(epaper, 1).size(), 50000u);

    // Caught by hand because the message is checked as well as the type.
    try {
        bmpOf(ofColours(4, 4, 3), 1);
        FAIL() << "three colours in one bit";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "-bmp-depth 1: the picture has more colours than the 2 a 1-bit BMP holds (-FloydSteinbergDither or -quantize can reduce them)");
    }
    // One colour more than each table holds, 16 and 256. The 400 pixels are enough for all 257
    // colours to occur.
    EXPECT_THROW(bmpOf(ofColours(20, 20, 17), 4), Error);
    EXPECT_THROW(bmpOf(ofColours(20, 20, 257), 8), Error);
}

TEST(WriteIndexedBmp, TheToolChecksTheDepthBeforeReading) {
    const ToolRun bad = runTool({"-bmp-depth", "2"}, "");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "image: -bmp-depth 2: the depths are 1, 4, 8 and 24\n");
    const ToolRun run = runTool({"-grayscale", "-FloydSteinbergDither", "1", "-bmp-depth", "1"}, encodeBmp(randomImage(16, 4, 2)));
    ASSERT_EQ(run.status, 0) << run.err;
    // Sixteen pixels fill 2 bytes, padded to 4, in each of four rows.
    EXPECT_EQ(run.out.size(), 54u + 8 + 4 * 4);
    // Without the dithering step the same input has too many colours for one bit, so the run
    // fails.
    const ToolRun many = runTool({"-bmp-depth", "1"}, encodeBmp(randomImage(16, 4, 2)));
    EXPECT_EQ(many.status, 1);
    EXPECT_EQ(many.out, "");
}
