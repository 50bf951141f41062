// The pyramidal TIFF read back with libtiff itself: one page a level, each
// a reduced image after the first, in tiles, every directory before the
// tiles; deflate pages hold the levels exactly, JPEG pages within JPEG's error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/temp_files.h"
#include "image/io.hpp"
#include "image/options.hpp"
#include "resample/halve.h"
#include "support/test_support.h"

#ifdef IMAGE_HAVE_TIFF_PYRAMID
#include <tiffio.h>
#endif

namespace img::test {
namespace {

using TiffPyramid = TempFiles;

#ifdef IMAGE_HAVE_TIFF_PYRAMID
// Drives the writer through applyOptions, the way a list of command words would, with the tile
// options put before the output words. It works on a copy, since applyOptions takes the image
// pointer itself and the caller still needs its picture to compare with.
void writeTiff(const Image& picture, const std::vector<std::string>& settings, const std::string& path) {
    ImagePtr image = std::make_unique<Image>(picture);
    std::vector<const char*> words;
    // These are pointers into the strings of settings and path, so both must stay unchanged until
    // applyOptions returns.
    for (const std::string& s : settings) words.push_back(s.c_str());
    words.insert(words.end(), {"-tiles", "tiff", path.c_str()});
    applyOptions(image, static_cast<int>(words.size()), words.data());
}

// A deflate page's RGBA samples, tile by tile (libtiff's RGBA reader would
// premultiply them).
Image readTiles(TIFF* tif) {
    std::uint32_t w = 0, h = 0, t = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // One side serves both directions: the tiles are square, and the test checks width and height
    // before it calls this.
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &t);
    Image out(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
    // Room for a full tile, since libtiff fills whole tiles even where they hang over the
    // picture's edge.
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tif)));
    for (std::uint32_t y = 0; y < h; y += t)
        for (std::uint32_t x = 0; x < w; x += t) {
            EXPECT_GT(TIFFReadTile(tif, tile.data(), x, y, 0, 0), 0);
            // Drops the padding of edge tiles. At width 301 with tiles of 64, the fifth tile
            // starts at x = 256 and only 45 of its columns are picture.
            for (std::uint32_t r = 0; r < t && y + r < h; ++r)
                for (std::uint32_t c = 0; c < t && x + c < w; ++c) {
                    // Rows inside a tile are t pixels apart even when clipped, so with t = 64 the
                    // second row starts at byte 256.
                    const std::uint8_t* p = tile.data() + (static_cast<std::size_t>(r) * t + c) * 4;
                    out.at(static_cast<std::int32_t>(x + c), static_cast<std::int32_t>(y + r)) = Pixel{p[0], p[1], p[2], p[3]};
                }
        }
    return out;
}

// A JPEG page's pixels through libtiff's RGBA reader, top row first.
Image readPage(TIFF* tif) {
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * h);
    // The orientation is asked for because libtiff's plain RGBA call puts the bottom row first,
    // which would flip the comparison.
    EXPECT_EQ(TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0), 1);
    Image out(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
    for (std::size_t i = 0; i < raster.size(); ++i)
        out.pixels[i] = Pixel{static_cast<std::uint8_t>(TIFFGetR(raster[i])), static_cast<std::uint8_t>(TIFFGetG(raster[i])),
                              static_cast<std::uint8_t>(TIFFGetB(raster[i])), static_cast<std::uint8_t>(TIFFGetA(raster[i]))};
    return out;
}
#endif

// Walks the pages of each file while halving its own copy of the picture, so page n is held
// against the picture halved n times.
TEST_F(TiffPyramid, OnePageALevelInTiles) {
#ifndef IMAGE_HAVE_TIFF_PYRAMID
    GTEST_SKIP() << "this build has no TIFF pyramid (libtiff or zlib not found)";
#else
    // Neither side is a multiple of 64, so right and bottom tiles are partial, and the random
    // alpha makes the deflate comparison cover a fourth channel.
    const Image picture = randomImage(301, 203, 4, true);
    for (const bool jpeg : {false, true}) {
        SCOPED_TRACE(jpeg ? "jpeg" : "deflate");
        const std::string path = dir + (jpeg ? "/j.tif" : "/d.tif");
        writeTiff(picture, {"-tile-size", "64", "-tile-format", jpeg ? "jpeg" : "pam"}, path);
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        ImagePtr level = std::make_unique<Image>(picture);
        int pages = 0;
        // Cloud-optimised: every directory before any tile, the smallest level's tiles first.
        std::uint64_t lastDirectory = 0, firstTile = UINT64_MAX, baseTile = 0, topTile = 0;
        // TIFFOpen has already read the first directory, so the body runs before the first
        // TIFFReadDirectory.
        do {
            lastDirectory = std::max<std::uint64_t>(lastDirectory, TIFFCurrentDirOffset(tif));
            for (std::uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t)
                firstTile = std::min<std::uint64_t>(firstTile, TIFFGetStrileOffset(tif, t));
            (pages == 0 ? baseTile : topTile) = TIFFGetStrileOffset(tif, 0);
            // Halves the previous level, not the original, so rounding builds up from page to
            // page; odd sides round up, 301 to 151.
            if (pages > 0) level = halve(*level, 1);
            ASSERT_TRUE(TIFFIsTiled(tif));
            std::uint32_t tw = 0, th = 0, kind = 0;
            std::uint16_t compression = 0;
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
            // The defaulted getter gives 0 when the tag is absent, as it may be on a full-size
            // page.
            TIFFGetFieldDefaulted(tif, TIFFTAG_SUBFILETYPE, &kind);
            TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
            EXPECT_EQ(tw, 64u);
            EXPECT_EQ(th, 64u);
            EXPECT_EQ(kind, pages == 0 ? 0u : static_cast<std::uint32_t>(FILETYPE_REDUCEDIMAGE));
            EXPECT_EQ(compression, jpeg ? COMPRESSION_JPEG : COMPRESSION_ADOBE_DEFLATE);
            // This setting lives in the open handle, not in the file, so it is made again for each
            // page before its pixels are read.
            if (jpeg) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            const Image page = jpeg ? readPage(tif) : readTiles(tif);
            ASSERT_EQ(page.width, level->width);
            ASSERT_EQ(page.height, level->height);
            long long error = 0;
            for (std::int32_t i = 0; i < page.pixelCount; ++i) {
                const Pixel &a = page.pixels[i], &b = level->pixels[i];
                if (jpeg) error += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
                else ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << "pixel " << i;
            }
            // Random pixels are JPEG's worst case: a mean error well below a quarter of the range.
            if (jpeg) {
                // Mean error per colour sample, alpha left out: the first page has 61103 pixels,
                // so its sum must stay below 7332360.
                EXPECT_LT(error / (3.0 * page.pixelCount), 40.0);
            }
            ++pages;
        } while (TIFFReadDirectory(tif));
        TIFFClose(tif);
        // 301 x 203, 151 x 102, 76 x 51 and 38 x 26, the first within one tile.
        EXPECT_EQ(pages, 4);
        EXPECT_LT(lastDirectory, firstTile);
        // Each page after the first overwrites topTile, so by now it holds the first tile of the
        // last, smallest page.
        EXPECT_LT(topTile, baseTile);
    }
#endif
}

}  // namespace
}  // namespace img::test
