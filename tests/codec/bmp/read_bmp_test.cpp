/*
 * Feeds hand-made BMP bytes to the reader and checks the exact pixels or the exact error message.
 * The craft helper builds a header whose fields a case can set wrongly one by one, and messageOf
 * turns either outcome into one string to compare. Inputs go in through decodeBmp or through a
 * real pipe, because a stream that cannot seek makes the reader find a short input later and
 * report it in other words. The last tests cover where the reader leaves the stream and errors
 * deep in a large picture.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/bmp/bmp_crafting.h"
#include "codec/bmp/bmp.h"
#include "image/error.hpp"
#include "image/io.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// An unexpected success becomes text too, so a failing comparison shows the size that was decoded.
// Exceptions other than Error pass through and fail the test.
std::string messageOf(const std::string& bytes, bool throughPipe) {
    try {
        ImagePtr image = throughPipe ? decodeThroughPipe(bytes) : decodeBmp(bytes);
        return "decoded " + std::to_string(image->width) + " x " + std::to_string(image->height);
    } catch (const Error& e) {
        return e.what();
    }
}

// Twelve bytes, placed right after the 54 bytes of headers, which is why the cases with three
// masks put their pixels at 66 and the one with an alpha mask at 70.
std::string masks(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return le32(r) + le32(g) + le32(b); }

// The old short header: 14 bytes of file header and 12 of information, so 26 is the first offset
// after it. Its width and height have 16 bits each, and craft cannot build it because it writes at
// least 40 bytes of information header.
std::string os2CoreHeader(std::uint32_t dataOffset, std::uint16_t width, std::uint16_t height, std::uint16_t bits) {
    return "BM" + le32(0) + le32(0) + le32(dataOffset) + le32(12) + le16(width) + le16(height) + le16(1) + le16(bits);
}

// One broken input: what labels a failure, and message must equal the reader's text in full.
struct Rejection {
    const char* what;
    std::string bytes;
    std::string message;
};

// Every way the headers can be wrong, with the message that names it. The
// bytes are read from a file (a seekable stream).
std::vector<Rejection> rejections() {
    // One stored row of a 1 x 1 picture: at 24 bits its 3 bytes are padded to 4, as BMP rows are
    // multiples of 4 bytes.
    const std::string pixel(4, '\0');
    // The numbers in the messages follow from the fields. A row of 16000 pixels takes 48000 bytes,
    // so 16000 rows need 768000000; a 2 x 2 picture has 6 bytes a row, padded to 8, so 16. With
    // colorsUsed 0, 8 bits mean 256 entries of 4 bytes, which end at 54 + 1024 = 1078. The masks
    // 0xf800 and 0x0fe0 share bit 11, and 0x5000 has bits 14 and 12 without 13. For the OS/2
    // header of 16 bytes, the 24 surplus bytes from 30 on are erased and the offset at byte 10 is
    // set to 30.
    return {
        {"empty input", "", "no picture: the input is empty"},
        {"no signature", craft({.signature = "BA", .pixels = pixel}), "not a BMP picture (no \"BM\" signature)"},
        {"short file header", "BM" + le32(58), "the file ends early, in the file header"},
        {"short information header", craft({}).substr(0, 30), "the file ends early, in the information header"},
        {"unknown header size", craft({.headerSize = 20, .pixels = pixel}), "unknown BMP information header size 20"},
        {"planes", craft({.planes = 2, .pixels = pixel}), "bad BMP planes 2 (must be 1)"},
        {"bit depth 2", craft({.bits = 2, .pixels = pixel}), "unsupported BMP bit depth 2"},
        {"bit depth 64", craft({.bits = 64, .pixels = std::string(8, '\0')}), "unsupported BMP bit depth 64"},
        {"JPEG inside", craft({.bits = 0, .compression = 4, .pixels = "\xff\xd8"}),
         "JPEG data inside a BMP is not supported"},
        {"PNG inside", craft({.bits = 0, .compression = 5, .pixels = "\x89PNG"}), "PNG data inside a BMP is not supported"},
        {"unknown compression", craft({.compression = 7, .pixels = pixel}), "unsupported BMP compression 7"},
        {"OS/2 Huffman 1D", craft({.dataOffset = 86, .headerSize = 64, .bits = 1, .compression = 3, .pixels = pixel}),
         "OS/2 Huffman 1D compressed BMP pictures are not supported"},
        {"OS/2 RLE24", craft({.dataOffset = 78, .headerSize = 64, .compression = 4, .pixels = pixel}),
         "OS/2 RLE24 compressed BMP pictures are not supported"},
        {"RLE8 on 24 bits", craft({.compression = 1, .pixels = pixel}),
         "BMP compression RLE8 does not apply to 24-bit pixels"},
        {"RLE4 on 8 bits", craft({.dataOffset = 58, .bits = 8, .compression = 2, .colorsUsed = 1, .pixels = pixel}),
         "BMP compression RLE4 does not apply to 8-bit pixels"},
        {"bit fields on 24 bits", craft({.dataOffset = 66, .compression = 3, .tables = masks(0xff0000, 0xff00, 0xff)}),
         "BMP compression bit fields does not apply to 24-bit pixels"},
        {"negative width", craft({.width = -1, .pixels = pixel}), "bad BMP width -1 (negative)"},
        {"height INT_MIN", craft({.height = INT_MIN, .pixels = pixel}), "bad BMP height -2147483648"},
        {"top-down RLE", craft({.dataOffset = 58, .height = -1, .bits = 8, .compression = 1, .colorsUsed = 1,
                                .tables = paletteOf({{}}), .pixels = std::string("\x01\x00\x00\x01", 4)}),
         "a compressed BMP cannot be top-down (negative height)"},
        {"OS/2 top-down", craft({.headerSize = 16, .height = -1, .pixels = pixel}).erase(30, 24).replace(10, 4, le32(30)),
         "bad BMP height -1 in an OS/2 header"},
        {"pixel count past 32 bits", craft({.width = 65536, .height = 65536, .pixels = pixel}),
         "picture too large: 65536 x 65536 pixels (at most 2147483647 in all)"},
        {"row size past 32 bits", craft({.width = INT_MAX, .height = 1, .bits = 32, .pixels = pixel}),
         "picture too large: 2147483647 x 1 pixels (at most 1048576 per side)"},
        {"huge claim, tiny file", craft({.width = 16000, .height = 16000, .pixels = pixel}),
         "the file ends early: the pixel data needs 768000000 bytes, 4 follow"},
        {"short pixel data", craft({.width = 2, .height = 2, .pixels = std::string(10, '\0')}),
         "the file ends early: the pixel data needs 16 bytes, 10 follow"},
        {"data offset inside the headers", craft({.dataOffset = 30, .pixels = pixel}),
         "BMP pixel data offset 30 lies inside the headers (they end at 54)"},
        {"data offset past the end", craft({.dataOffset = 5000, .pixels = pixel}),
         "BMP pixel data offset 5000 is past the end of the file (58 bytes)"},
        {"colour table into the pixels", craft({.dataOffset = 70, .bits = 8, .tables = paletteOf({{}, {}, {}, {}}), .pixels = pixel}),
         "the BMP colour table (256 entries) runs into the pixel data at offset 70"},
        {"colour table larger than the file", craft({.dataOffset = 1078, .bits = 8, .pixels = pixel}),
         "BMP pixel data offset 1078 is past the end of the file (58 bytes)"},
        {"OS/2 core without colour table", os2CoreHeader(26, 1, 1, 8) + pixel, "the BMP colour table is missing"},
        {"index past a short colour table",
         craft({.dataOffset = 62, .bits = 8, .colorsUsed = 2, .tables = paletteOf({{}, {}}), .pixels = std::string("\x05\0\0\0", 4)}),
         "BMP pixel uses colour 5, past the 2-entry colour table"},
        {"masks cut off", craft({.bits = 16, .compression = 3}).substr(0, 60), "the file ends early, in the colour masks"},
        {"zero bit fields", craft({.dataOffset = 66, .bits = 16, .compression = 3, .tables = masks(0, 0, 0), .pixels = pixel}),
         "BMP red mask is empty"},
        {"empty blue mask", craft({.dataOffset = 66, .bits = 16, .compression = 3, .tables = masks(0xff00, 0xff, 0), .pixels = pixel}),
         "BMP blue mask is empty"},
        {"overlapping masks",
         craft({.dataOffset = 66, .bits = 16, .compression = 3, .tables = masks(0xf800, 0x0fe0, 0x1f), .pixels = pixel}),
         "BMP red and green masks overlap"},
        {"overlapping alpha mask",
         craft({.dataOffset = 70, .bits = 16, .compression = 6, .tables = masks(0xf800, 0x07e0, 0x1f) + le32(0x1), .pixels = pixel}),
         "BMP blue and alpha masks overlap"},
        {"mask not contiguous",
         craft({.dataOffset = 66, .bits = 16, .compression = 3, .tables = masks(0x5000, 0x07e0, 0x1f), .pixels = pixel}),
         "BMP red mask 0x5000 is not contiguous"},
        {"mask wider than the pixel",
         craft({.dataOffset = 66, .bits = 16, .compression = 3, .tables = masks(0x1f0000, 0x07e0, 0x1f), .pixels = pixel}),
         "BMP red mask 0x1f0000 does not fit 16-bit pixels"},
    };
}

// Two colours, 0 black and 1 white, take 8 bytes after the headers, hence offset 62. Callers pass
// the length of the codes explicitly, because a string made from the bare literal would stop at
// its first zero byte.
std::string rle8(int width, int height, const std::string& codes) {
    return craft({.dataOffset = 62, .width = width, .height = height, .bits = 8, .compression = 1, .colorsUsed = 2,
                  .tables = paletteOf({{0, 0, 0, 255}, {255, 255, 255, 255}}), .pixels = codes});
}

std::vector<Rejection> rleRejections() {
    // Codes come in pairs: a count and a colour, or a zero and then 0 for the end of a row, 1 for
    // the end of the picture, 2 for a move right and up. In the first case the only row is ended
    // and a further run starts above it. The moves go 3 right in a width of 2 and 3 up in a height
    // of 2. The fifth byte of the cut-off data is half a pair.
    return {
        {"run past the picture", rle8(1, 1, std::string("\x01\x01\x00\x00\x01\x01\x00\x01", 8)),
         "an RLE run goes past the top of the picture"},
        {"delta past the row", rle8(2, 2, std::string("\x00\x02\x03\x00\x00\x01", 6)), "an RLE delta moves past the picture"},
        {"delta past the picture", rle8(2, 2, std::string("\x00\x02\x00\x03\x00\x01", 6)),
         "an RLE delta moves past the picture"},
        {"data ends early", rle8(2, 2, std::string("\x02\x01\x00\x00\x01", 5)), "the file ends early, in the RLE pixel data"},
        {"index past the colour table", rle8(2, 1, std::string("\x02\x07\x00\x01", 4)),
         "BMP pixel uses colour 7, past the 2-entry colour table"},
        {"sparse data for a huge picture", rle8(16000, 16000, std::string("\x00\x01", 2)),
         "the RLE data (2 bytes) is far too short for a 16000 x 16000 picture"},
    };
}

}  // namespace

TEST(ReadBmp, RejectsBrokenHeadersWithAMessage) {
    for (const Rejection& r : rejections()) EXPECT_EQ(messageOf(r.bytes, false), r.message) << r.what;
}

TEST(ReadBmp, RejectsBrokenRleData) {
    for (const Rejection& r : rleRejections()) EXPECT_EQ(messageOf(r.bytes, false), r.message) << r.what;
}

// Runs that go past their row's end, as encoders write for odd widths: the
// extra pixels are dropped and the next code goes on.
TEST(ReadBmp, RleRunsPastTheRowAreClipped) {
    const Pixel black{0, 0, 0, 255}, white{255, 255, 255, 255};
    // The colour byte 0x10 holds two pixels, 1 then 0, so the run of 4 gives 1 0 1 0 and the row
    // keeps 1 0 1. The absolute run of 5 fills three bytes, and a fourth pads it to an even count;
    // the reader must skip that byte to find the end code.
    const std::string rle4 = craft({.dataOffset = 62, .width = 3, .height = 2, .bits = 4, .compression = 2,
                                    .colorsUsed = 2, .tables = paletteOf({black, white}),
                                    // a run of 4 on a row of 3, then an absolute run of 5 (1 0 1 0 1)
                                    .pixels = std::string("\x04\x10\x00\x00\x00\x05\x10\x10\x10\x00\x00\x01", 12)});
    // The wanted pixels start with the top row, while the codes start with the bottom one. In the
    // first case 3 white on a width of 2 leave white, white below, and 1 0 1 leaves white, black
    // above.
    const std::vector<std::pair<std::string, std::vector<Pixel>>> cases = {
        // bottom row: an encoded run of 3 white; top row: an absolute run 1 0 1
        {rle8(2, 2, std::string("\x03\x01\x00\x00\x00\x03\x01\x00\x01\x00\x00\x01", 12)),
         {white, black, white, white}},
        {rle4, {white, black, white, white, black, white}},
    };
    for (const auto& [bytes, want] : cases)
        for (const bool pipe : {false, true}) {
            const ImagePtr image = pipe ? decodeThroughPipe(bytes) : decodeBmp(bytes);
            EXPECT_EQ(std::vector<Pixel>(image->pixels, image->pixels + image->pixelCount), want) << pipe;
        }
}

// On a pipe nothing tells the length beforehand: the reader must find the
// end as the bytes run out, without first allocating what the header claims.
TEST(ReadBmp, PipeRejectsWhatEndsEarly) {
    // The same 1078 and 5000 offsets are refused on a file by comparing them with its length. Here
    // the reader has to run dry first, so the message names the part it was in: the table of 1024
    // bytes, or the 4946 bytes between 54 and 5000, of which 4 arrive.
    const std::vector<Rejection> cases = {
        {"huge claim", craft({.width = 16000, .height = 16000, .pixels = std::string(1000, '\0')}),
         "the file ends early, in the pixel data"},
        {"colour table larger than the input", craft({.dataOffset = 1078, .bits = 8, .pixels = std::string(4, '\0')}),
         "the file ends early, in the colour table"},
        {"data offset past the end", craft({.dataOffset = 5000, .pixels = std::string(4, '\0')}),
         "the file ends early, in the gap before the pixel data"},
        {"empty", "", "no picture: the input is empty"},
    };
    for (const Rejection& r : cases) EXPECT_EQ(messageOf(r.bytes, true), r.message) << r.what;
}

TEST(ReadBmp, PlainFileReadsExactlyAsWritten) {
    // 24-bit bottom-up rows with padding junk, pixel data after a gap.
    const std::string rows = std::string("\x01\x02\x03\x04\x05\x06\xee\xee", 8) +  // bottom row
                             std::string("\x07\x08\x09\x0a\x0b\x0c\xee\xee", 8);   // top row
    // The six bytes of "gapgap" move the pixels from 54 to 60. Each row has 6 bytes of colour and
    // 2 of padding, filled with 0xee so that padding taken for a pixel would show.
    const std::string bytes = craft({.dataOffset = 60, .width = 2, .height = 2, .tables = "gapgap", .pixels = rows});
    for (const bool pipe : {false, true}) {
        const ImagePtr image = pipe ? decodeThroughPipe(bytes) : decodeBmp(bytes);
        ASSERT_EQ(image->width, 2);
        ASSERT_EQ(image->height, 2);
        // Stored order is blue, green, red and the bottom row comes first, so the top left pixel
        // is the 7, 8, 9 of the second stored row, read as red 9, green 8, blue 7. Alpha, which 24
        // bits do not store, becomes 255.
        EXPECT_EQ(image->at(0, 0), (Pixel{9, 8, 7, 255}));
        EXPECT_EQ(image->at(1, 0), (Pixel{12, 11, 10, 255}));
        EXPECT_EQ(image->at(0, 1), (Pixel{3, 2, 1, 255}));
        EXPECT_EQ(image->at(1, 1), (Pixel{6, 5, 4, 255}));
    }
}

TEST(ReadBmp, ZeroWidthAndHeightAreEmptyPictures) {
    // A zero side is a valid picture without pixel data, unlike a negative width, which is
    // refused; the other side keeps its value.
    for (const auto& [w, h] : {std::pair{0, 3}, std::pair{3, 0}}) {
        const ImagePtr image = decodeBmp(craft({.width = w, .height = h}));
        EXPECT_EQ(image->width, w);
        EXPECT_EQ(image->height, h);
        EXPECT_EQ(image->pixelCount, 0);
    }
}

// The V5 header that common programs write puts the pixels at offset 138;
// a pipe cannot seek there, so the reader must read its way forward.
TEST(ReadBmp, PipeWithV5HeaderAndOffset138) {
    const Image picture = randomImage(5, 3, 7);
    const std::string plain = encodeBmp(picture);
    // craft fills the header with zeros from 40 up to 124 bytes, and 14 + 124 gives the offset
    // 138. The rows are taken from behind the 54 header bytes of the encoder's own output, so the
    // original picture is the expected result.
    const std::string v5 = craft({.dataOffset = 138, .headerSize = 124, .width = 5, .height = 3, .pixels = plain.substr(54)});
    const ImagePtr image = decodeThroughPipe(v5);
    ASSERT_EQ(image->pixelCount, picture.pixelCount);
    for (int i = 0; i < picture.pixelCount; ++i) EXPECT_EQ(image->pixels[i], picture.pixels[i]) << i;
}

TEST(ReadBmp, PipeSkipsALargeGap) {
    const Image picture = randomImage(4, 2, 3);
    const std::string plain = encodeBmp(picture);
    // Much larger than a pipe commonly holds at once, so the gap reaches the reader in several
    // pieces while the writer is still running. The pixels start at 300054.
    const std::string gap(300000, 'x');
    const ImagePtr image = decodeThroughPipe(
        craft({.dataOffset = static_cast<std::uint32_t>(54 + gap.size()), .width = 4, .height = 2, .tables = gap,
               .pixels = plain.substr(54)}));
    for (int i = 0; i < picture.pixelCount; ++i) EXPECT_EQ(image->pixels[i], picture.pixels[i]) << i;
}

// The reader stops at the end of the last pixel row, so a second picture
// right behind the first is read next, from a file and from a pipe alike.
TEST(ReadBmp, StopsAtTheEndOfThePicture) {
    const std::string first = encodeBmp(randomImage(3, 2, 1));
    // One white and one black pixel fill the only row, and the end code 00 01 still follows. The
    // reader must take it in as well, or the third picture would seem to start two bytes early.
    const std::string second = rle8(2, 1, std::string("\x01\x01\x01\x00\x00\x01", 6));
    const std::string third = encodeBmp(randomImage(2, 2, 2));
    const std::string both = first + second + third;
    std::FILE* f = std::tmpfile();
    std::fwrite(both.data(), 1, both.size(), f);
    // A stream open for both needs a repositioning between writing and reading, and the first
    // picture starts at 0.
    std::rewind(f);
    EXPECT_EQ(readBmp(f)->width, 3);
    // The position is checked after each of the first two reads: reading even one byte too many
    // would make the next picture lose its signature. The stream stays open between the calls,
    // since readBmp leaves closing to its caller.
    EXPECT_EQ(std::ftell(f), static_cast<long>(first.size()));
    EXPECT_EQ(readBmp(f)->at(0, 0), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(std::ftell(f), static_cast<long>(first.size() + second.size()));
    EXPECT_EQ(readBmp(f)->width, 2);
    std::fclose(f);
}

// Rows are decoded in blocks, on several threads: a bad pixel in the last
// block still ends the read with its message.
TEST(ReadBmp, BadPixelInALateBlockIsReported) {
    const int width = 3000, height = 2000;
    // At 8 bits a pixel is one byte, and 3000 is a multiple of 4, so rows need no padding and the
    // data is exactly 6000000 bytes.
    std::string rows(static_cast<std::size_t>(width) * height, '\0');
    // Index 5999999, the very last byte: everything before it is valid, so the error can only come
    // from the end of the data. The table has entries 0 and 1, which makes 9 out of range.
    rows[static_cast<std::size_t>(width) * (height - 1) + width - 1] = 9;  // last stored row: the top
    const std::string bytes = craft({.dataOffset = 62, .width = width, .height = height, .bits = 8, .colorsUsed = 2,
                                     .tables = paletteOf({{}, {}}), .pixels = rows});
    // The message must be the same from a pipe, where the rows arrive bit by bit.
    for (const bool pipe : {false, true})
        EXPECT_EQ(messageOf(bytes, pipe), "BMP pixel uses colour 9, past the 2-entry colour table") << pipe;
}
