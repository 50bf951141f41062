// PNM and PAM: every form reads, samples scale by round(v * 255 / maxval),
// the writer takes the smallest of P5, P6 and P7, and bad files are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/byte_io.h"
#include "codec/codec_checks.h"
#include "codec/read.h"
#include "codec/write.h"
#include "image/error.hpp"
#include "support/test_support.h"

using namespace img;
using namespace img::codec;
using namespace img::test;
using namespace std::string_literals;

namespace {

// Checks PNM reading and writing with files spelled out in memory, so that each expected pixel,
// byte or error text can be worked out from the literal beside it. Strings go through decode to
// readPicture, and pixelsOf turns the resulting image into a vector that the test library can
// compare and print. The region test goes lower: it counts the bytes a region read takes, then
// drives decodeRows with a source that refuses to seek. The writing test compares encoder output
// byte for byte and reads the expected bytes back.
Decoded decode(const std::string& s) { return readPicture(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
std::vector<Pixel> pixelsOf(const Image& image) { return {image.pixels, image.pixels + image.pixelCount}; }
// In the bitmap forms P1 and P4 a 1 bit reads as k and a 0 bit as w. The P7 BLACKANDWHITE case is
// the other way round: sample 0 gives k and 1 gives w.
const Pixel k{0, 0, 0, 255}, w{255, 255, 255, 255};
Pixel gray(std::uint8_t v, std::uint8_t a = 255) { return {v, v, v, a}; }

}  // namespace

TEST(Pnm, ReadsEveryForm) {
    // The s suffix matters where a file holds a zero byte, as a plain literal would end there. The
    // nine pixels of P4 take two bytes, 80 80: the first gives one black and seven white, the top
    // bit of the second gives the last black. Sixteen-bit samples come high byte first and scale
    // like the others: 0x8080 is 32896, and 32896 * 255 / 65535 = 128.
    const std::vector<std::pair<std::string, std::vector<Pixel>>> cases = {
        {"P1\n# a comment\n3 1\n1 0\n1", {k, w, k}},
        {"P1 2 1 01", {w, k}},  // plain bits need no separators
        {"P4\n9 1\n\x80\x80"s, {k, w, w, w, w, w, w, w, k}},
        {"P2 3 1 4 0 2 4", {gray(0), gray(128), gray(255)}},  // 2 * 255 / 4 = 127.5 rounds up
        {"P3 1 1 255 10 20 30", {{10, 20, 30, 255}}},
        {"P5 2 1 255\n\x05\xfa"s, {gray(5), gray(250)}},
        {"P5 1 1 65535\n\x80\x80"s, {gray(128)}},
        {"P6 1 1 3\n\x01\x02\x03"s, {{85, 170, 255, 255}}},
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\x01\x02\x03\x04\x05\x06\x07\x08"s,
         {{1, 2, 3, 4}, {5, 6, 7, 8}}},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\x09\x0a"s,
         {gray(9, 10)}},
        {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x00\x01"s, {k, w}},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n\x01\x02\x03"s, {{1, 2, 3, 255}}},
        // Comments of any length, passed over unkept.
        {"P7\n #" + std::string(100000, 'c') + "\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n\x01\x02\x03"s,
         {{1, 2, 3, 255}}},
        {"P6\n#" + std::string(100000, 'c') + "\n1 1 255\n\x01\x02\x03"s, {{1, 2, 3, 255}}},
    };
    for (const auto& [bytes, want] : cases) {
        const Decoded d = decode(bytes);
        EXPECT_EQ(d.format, Format::Pnm) << bytes;
        // Comparing whole vectors checks the pixel count as well as the values.
        EXPECT_EQ(pixelsOf(*d.image), want) << bytes;
    }
}

TEST(Pnm, RefusesBadFiles) {
    // The sizes sit at chosen limits: 46341 * 46341 = 2147488281 is just above 2147483647, while
    // 46340 squared would still fit. The P3 case needs 10000 * 10000 * 3 samples of at least a
    // digit and a separator, hence 600000000 bytes, against the 6 of " 1 2 3".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"P5 2 2 255\n\x01", "the file ends early: the pixel data needs 4 bytes, 1 follow"},
        {"P2 2 1 10 3 11", "PNM sample 11 above the maxval 10"},
        {"P2 1 1 0 0", "bad PNM maxval 0 (must be 1..65535)"},
        {"P6 46341 46341 255\n", "picture too large: 46341 x 46341 pixels (at most 2147483647 in all)"},
        // A few bytes of text claiming a big picture fail before it is allocated.
        {"P3 10000 10000 255 1 2 3", "the file ends early: the pixel data needs at least 600000000 bytes, 6 follow"},
        {"P6 x 1 255\n", "bad PNM width (not a number)"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n",
         "PAM tuple type GRAYSCALE with depth 3 (must be 1)"},
        {"P7\nWIDTH 1\nHEIGHT 1\nENDHDR\n", "the PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL"},
        {"P7\nTUPLTYPE " + std::string(5000, 'X') + "\nWIDTH 1\n",
         "a PAM header line longer than 4096 bytes (the header line limit)"},
    };
    for (const auto& [bytes, message] : cases) {
        try {
            decode(bytes);
            // Reached only when decode returns normally, so a file that is wrongly accepted fails
            // the test.
            ADD_FAILURE() << bytes;
        } catch (const Error& e) {
            // Only the start of the text is compared, so an error may add more after the expected
            // message.
            EXPECT_EQ(std::string(e.what()).substr(0, message.size()), message) << bytes;
        }
    }
}

// The binary forms read a region by itself, the crop of the whole: from
// memory or a file by seeking to its rows' bytes, from a pipe by reading
// past the others.
TEST(Pnm, RegionIsTheCropOfTheWhole) {
    const auto file = [](const std::string& head, std::size_t bytes) {
        std::string s = head;
        // A fixed pattern in which neighbouring bytes differ: byte 0 is 0, byte 1 is 7919 % 251 =
        // 138. A region taken from a wrong offset therefore shows up as different pixels.
        for (std::size_t i = 0; i < bytes; ++i) s += static_cast<char>((i * 7919 + i / 11 * 31) % 251);
        return std::vector<std::uint8_t>(s.begin(), s.end());
    };
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> files = {
        {"P5", file("P5 13 11 255\n", 13 * 11)},
        {"P5 16-bit", file("P5 13 11 65535\n", 13 * 11 * 2)},
        {"P6", file("P6\n# comment\n13 11\n255\n", 13 * 11 * 3)},
        {"P7", file("P7\nWIDTH 13\nHEIGHT 11\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", 13 * 11 * 4)},
    };
    for (const auto& [what, bytes] : files) expectRegionsAreCrops(bytes, what);

    const std::vector<std::uint8_t> big = file("P6 1000 400 255\n", 1000 * 400 * 3);
    const Image whole = *readPicture(big.data(), big.size()).image;
    const Region r{500, 300, 10, 3};
    std::uint64_t read = 0;
    EXPECT_EQ(pixelDifference(cropOf(whole, r), *readRegion(big, r, &read).image), "");
    // The region's three full rows are 9000 bytes, while the rows above it are 900000. Staying
    // under a tenth of about 1.2 MB is possible only by skipping those rows unread.
    EXPECT_LT(read, big.size() / 10);
    // Memory that acts like a pipe: it neither tells how much is left nor moves, so the decoder
    // has to read through the 300 rows before the region.
    class Pipe : public MemorySource {
    public:
        using MemorySource::MemorySource;
        bool remaining(std::uint64_t&) const override { return false; }
        bool seek(std::uint64_t) override { return false; }
    } pipe(big.data(), big.size());
    ImageSink sink;
    decodeRows(pipe, {{}, r}, sink);
    EXPECT_EQ(sink.header().region, r);
    EXPECT_EQ(pixelDifference(cropOf(whole, r), *sink.release()), "");
}

TEST(Pnm, WritesTheSmallestForm) {
    // One alpha other than 255 is enough to rule out P5. The other pixel stays opaque, and its
    // alpha is then written out as ff.
    Image translucentGray = grayImage(2, 1, {3, 4});
    translucentGray.pixels[1].a = 9;
    const std::vector<std::pair<Image, std::string>> cases = {
        {grayImage(2, 1, {3, 4}), "P5\n2 1\n255\n\x03\x04"s},
        {uniformImage(1, 1, {1, 2, 3, 255}), "P6\n1 1\n255\n\x01\x02\x03"s},
        {translucentGray,
         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\x03\xff\x04\x09"s},
    };
    for (const auto& [image, want] : cases) {
        const std::vector<std::uint8_t> bytes = encodePicture(image, Format::Pnm, {}, {});
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), want);
        // Decodes the expected bytes, not the encoder's, so the literal itself is shown to stand
        // for the picture.
        EXPECT_EQ(pixelsOf(*decode(want).image), pixelsOf(image));
    }
}
