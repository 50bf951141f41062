// PNG writing: the smallest exact form, and a parallel stream that is one
// valid zlib stream, the same bytes on every thread count.
#include <gtest/gtest.h>

#if IMAGE_HAVE_PNG
#include <zlib.h>

#include <cstring>
#include <utility>
#include <vector>

#include "codec/read.h"
#include "codec/write.h"
#include "core/parallel.h"
#include "support/test_support.h"

using namespace img;
using namespace img::codec;
using namespace img::test;

namespace {

Decoded decode(const std::vector<std::uint8_t>& bytes) { return readPicture(bytes.data(), bytes.size()); }
std::vector<Pixel> pixelsOf(const Image& image) { return {image.pixels, image.pixels + image.pixelCount}; }
// IHDR's bit depth and colour type of a PNG we wrote.
std::pair<int, int> formOf(const std::vector<std::uint8_t>& png) { return {png.at(24), png.at(25)}; }

}  // namespace

TEST(Png, WritesTheSmallestExactForm) {
    Image manyGrays(256, 1), manyColours = randomImage(40, 40, 3), translucent = randomImage(40, 40, 4, true);
    for (int x = 0; x < 256; ++x) manyGrays.pixels[x] = Pixel{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x), 255};
    Image grayAlpha(256, 2);  // 512 grays with alpha: more than a palette holds
    for (int i = 0; i < 512; ++i) {
        const auto v = static_cast<std::uint8_t>(i % 256);
        grayAlpha.pixels[i] = Pixel{v, v, v, static_cast<std::uint8_t>(i < 256 ? 255 - v / 2 : v / 3)};
    }
    Image twoGrays = grayImage(3, 1, {10, 200, 10});
    Image fewColours(3, 1);
    fewColours.pixels[0] = {255, 0, 0, 255}, fewColours.pixels[1] = {0, 255, 0, 128}, fewColours.pixels[2] = {0, 0, 255, 255};
    struct Case {
        const char* what;
        const Image& image;
        std::pair<int, int> form;  // bit depth, colour type
    };
    const Image dithered = grayImage(4, 2, {0, 255, 255, 0, 0, 0, 255, 255});
    const Image fourLevels = grayImage(4, 1, {0, 85, 170, 255});
    const Image sixteenLevels = grayImage(5, 1, {17, 238, 34, 51, 68});  // as few bits as a palette: gray
    const std::vector<Case> cases = {
        {"black and white", dithered, {1, 0}},
        {"four gray levels", fourLevels, {2, 0}},
        {"sixteen gray levels", sixteenLevels, {4, 0}},
        {"every gray", manyGrays, {8, 0}},
        {"two grays off the levels: a palette", twoGrays, {1, 3}},
        {"three colours, one translucent", fewColours, {2, 3}},
        {"many colours", manyColours, {8, 2}},
        {"gray with many alphas", grayAlpha, {8, 4}},
        {"colour with many alphas", translucent, {8, 6}},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> png = encodePicture(c.image, Format::Png, {}, {});
        EXPECT_EQ(formOf(png), c.form) << c.what;
        EXPECT_EQ(pixelsOf(*decode(png).image), pixelsOf(c.image)) << c.what;
    }
}

// Several pieces of compressed data: the same file on every path and thread
// count, one zlib stream that zlib itself accepts (checking its Adler-32),
// and every chunk's CRC right.
TEST(Png, ParallelStreamIsOneValidZlibStream) {
    // 3.3 MB of rows: four pieces. The upper half is noise, which only runs
    // can take; the lower half repeats one tile of noise, which only a search
    // for earlier matches compresses.
    Image image = randomImage(1100, 1000, 9);
    for (std::int32_t y = 500; y < 1000; ++y)
        for (std::int32_t x = 0; x < 1100; ++x) image.pixels[y * 1100 + x] = image.pixels[(y % 16) * 1100 + x % 16];
    std::vector<std::vector<std::uint8_t>> files;
    const ExecutionPath path = executionPath();
    for (const auto& [p, threads] : {std::pair{ExecutionPath::Reference, 1}, {ExecutionPath::Fast, 1},
                                     {ExecutionPath::Fast, 3}, {ExecutionPath::Fast, 8}}) {
        setExecutionPath(p);
        setThreadCount(threads);
        files.push_back(encodePicture(image, Format::Png, {}, {}));
    }
    setExecutionPath(path);
    setThreadCount(0);
    for (std::size_t k = 1; k < files.size(); ++k) EXPECT_EQ(files[k], files[0]) << k;

    const std::vector<std::uint8_t>& png = files[0];
    std::vector<std::uint8_t> stream;
    int idats = 0;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t n = (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        const std::uint32_t crc = (png[at + 8 + n] << 24) | (png[at + 9 + n] << 16) | (png[at + 10 + n] << 8) | png[at + 11 + n];
        EXPECT_EQ(crc32(0, png.data() + at + 4, n + 4), crc);
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) {
            stream.insert(stream.end(), png.begin() + at + 8, png.begin() + at + 8 + n);
            ++idats;
        }
        at += 12 + n;
    }
    EXPECT_GT(idats, 1);
    EXPECT_LT(png.size(), 1100 * 3 * 600);  // the tiled half came to almost nothing
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(1000) * (1 + 3 * 1100));
    uLongf size = rows.size();
    EXPECT_EQ(uncompress(rows.data(), &size, stream.data(), stream.size()), Z_OK);
    EXPECT_EQ(size, rows.size());
    EXPECT_EQ(pixelsOf(*decode(png).image), pixelsOf(image));
}

#else
TEST(Png, WritesTheSmallestExactForm) { GTEST_SKIP() << "built without libpng"; }
#endif
