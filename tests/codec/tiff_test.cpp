/*
 * Checks TIFF decoding and writing against files made with libtiff itself. Most pictures are
 * synthetic: a function gives the value of a sample, a helper writes those values in a chosen
 * depth, colour model, layout and coding, and the decoded pixels are compared with the picture
 * worked out from the same function or with libtiff's RGBA reading. Byte-level helpers then change
 * tags or spoil strips and tiles of such files, so that refusals, partial reads and error messages
 * can be tested. Some tests go through the command-line tool or the C interface instead of calling
 * the codec. Tests that force a thread count or an instruction set reset it through a destructor,
 * since the setting outlasts the call.
 */
#ifdef IMAGE_HAVE_TIFF
#include <tiffio.h>
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "codec/budgets.h"
#include "codec/byte_io.h"
#include "codec/codec_checks.h"
#include "codec/formats.h"
#include "codec/orientation.h"
#include "codec/picture_rows.h"
#include "codec/read.h"
#include "codec/write.h"
#include "core/parallel.h"
#include "core/vector_clones.h"
#include "support/metadata_blocks.h"
#include "image/error.hpp"
#include "image/image.h"
#include "support/test_support.h"

namespace img::codec {
namespace {

using test::cropOf;
using test::pixelDifference;
using test::readRegion;

#ifndef IMAGE_HAVE_TIFF

// Without libtiff this one skipped test stands in for the suite, so a test run reports that TIFF
// was left out instead of showing nothing.
TEST(Tiff, NotBuiltIn) { GTEST_SKIP() << "TIFF is left out of this build: libtiff was not found"; }

#else

using Bytes = std::vector<std::uint8_t>;

// Says what the extra sample after the colours means: libtiffFile writes Straight as unassociated
// alpha and Premultiplied as associated alpha, and adds no extra sample for NoAlpha.
enum Alpha { NoAlpha, Straight, Premultiplied };

// One file layout to test. libtiffFile turns it into a file and expectedPicture into the pixels
// that file must decode to; both draw on sampleValue, so they agree without any stored reference
// picture.
struct Kind {
    const char* what;
    // Bits per sample, the same for colour and alpha. The shifts by this value need it to be below
    // 32, and the packing code treats 8 and 16 apart from the other depths.
    int bits;
    std::uint16_t photometric;
    Alpha alpha = NoAlpha;
    // True stores each sample in a plane of its own (R, then G, then B, then alpha); false
    // interleaves them pixel by pixel.
    bool separate = false;
    bool tiled = false;
    std::uint16_t compression = COMPRESSION_NONE;
    bool lossy = false;  // compared with libtiff's own reading only
};

constexpr std::uint32_t W = 19, H = 13;  // neither strips of 4 rows nor 16 x 16 tiles divide it

// Counts colour samples without alpha, so the result is also the index of the alpha sample where
// there is one: 3 for RGB, 1 for gray. A palette picture has one sample, its index.
int colourSamples(const Kind& k) {
    switch (k.photometric) {
        case PHOTOMETRIC_RGB: case PHOTOMETRIC_YCBCR: return 3;
        case PHOTOMETRIC_SEPARATED: return 4;
        default: return 1;
    }
}

// Sample s of pixel i, as the file stores it.
std::uint32_t sampleValue(const Kind& k, std::uint32_t i, int s) {
    // Mixes pixel index and sample number into a repeatable pseudo-random value. Unsigned
    // arithmetic wraps by definition, so the writer and the expectation get the same number on any
    // platform.
    std::uint32_t v = (i * 2654435761u) ^ (static_cast<std::uint32_t>(s + 1) * 40503u);
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    const std::uint32_t max = (1u << k.bits) - 1;
    // The recursion goes one step deep: it asks for the sample at index colourSamples, which fails
    // this condition and returns the plain alpha value.
    if (k.alpha == Premultiplied && s < colourSamples(k)) {
        const std::uint32_t a = sampleValue(k, i, colourSamples(k));
        // The remainder lies in 0 to a, so with an alpha of 100 the colour is v % 101, at most
        // 100. An alpha of 0 gives v % 1, which is 0, so a fully transparent pixel has black
        // colour.
        return v % (a + 1);  // premultiplied colour never exceeds its alpha
    }
    return v & max;
}

// Any depth to 8 bits: round(v * 255 / (2^bits - 1)).
std::uint8_t to8(std::uint32_t v, int bits) {
    // A 12-bit 2048 becomes 2048 * 255 / 4095 = 127.53, so 128, and a 1-bit 1 becomes 255. For 16
    // bits the step is 257: 128 gives 0 and 129 gives 1, where keeping the high byte alone would
    // give 0 for both.
    return static_cast<std::uint8_t>(std::lround(v * 255.0 / ((1u << bits) - 1)));
}

std::uint16_t paletteEntry(int channel, int index) {
    // The three channels follow different formulas, so swapped channels or a wrong index show up
    // as a pixel difference. Index 3 gives 3, 252 and 21.
    const int values[3] = {index, 255 - index, (index * 7) % 256};
    // TIFF colour maps hold 16-bit entries. Multiplying by 257 takes 0..255 exactly onto 0..65535,
    // and expectedPicture divides by 257 to get the same 8-bit value back without rounding.
    return static_cast<std::uint16_t>(values[channel] * 257);
}

// The picture the samples stand for, or an empty one where only libtiff's own
// reading says what it is.
Image expectedPicture(const Kind& k) {
    // JPEG changes the samples, so they no longer predict the pixels. The empty picture tells
    // DecodesWhatTheSamplesSay, through its zero width, to skip this comparison.
    if (k.lossy) return Image();
    Image image(W, H);
    const int colours = colourSamples(k);
    // Pixels are numbered row by row from the top left, the same (y * W + x) that libtiffFile
    // passes to sampleValue.
    for (std::uint32_t i = 0; i < W * H; ++i) {
        Pixel& p = image.pixels[i];
        const auto at = [&](int s) { return to8(sampleValue(k, i, s), k.bits); };
        switch (k.photometric) {
            case PHOTOMETRIC_MINISBLACK: p.r = p.g = p.b = at(0); break;
            // Inverted after scaling to 8 bits: a bilevel 1 scales to 255 and comes out as 0,
            // black.
            case PHOTOMETRIC_MINISWHITE: p.r = p.g = p.b = static_cast<std::uint8_t>(255 - at(0)); break;
            case PHOTOMETRIC_PALETTE: {
                const int index = static_cast<int>(sampleValue(k, i, 0));  // an index, not scaled
                p.r = static_cast<std::uint8_t>(paletteEntry(0, index) / 257);
                p.g = static_cast<std::uint8_t>(paletteEntry(1, index) / 257);
                p.b = static_cast<std::uint8_t>(paletteEntry(2, index) / 257);
                break;
            }
            // Ink values run from 0 (none) to 255 (full), and black scales what the other ink
            // leaves. With cyan 55 and black 105 the red is 150 * 200 / 255 = 117: the integer
            // division cuts 117.6 and does not round it.
            case PHOTOMETRIC_SEPARATED: {
                const int k8 = at(3);
                p.r = static_cast<std::uint8_t>((255 - k8) * (255 - at(0)) / 255);
                p.g = static_cast<std::uint8_t>((255 - k8) * (255 - at(1)) / 255);
                p.b = static_cast<std::uint8_t>((255 - k8) * (255 - at(2)) / 255);
                break;
            }
            default: p.r = at(0); p.g = at(1); p.b = at(2); break;
        }
        if (k.alpha != NoAlpha) p.a = at(colours);
        // Pixels hold straight alpha, so premultiplied colour is divided by its alpha: 50 under an
        // alpha of 100 becomes 127.5, rounded up to 128. Alpha 0 is left out because it would
        // divide by zero, and 255 because it changes nothing.
        if (k.alpha == Premultiplied && p.a != 0 && p.a != 255) {
            const auto straight = [&](std::uint8_t v) {
                return static_cast<std::uint8_t>(std::min(255.0, std::floor(v * 255.0 / p.a + 0.5)));
            };
            p.r = straight(p.r);
            p.g = straight(p.g);
            p.b = straight(p.b);
        }
    }
    return image;
}

Bytes readBack(const std::string& path) {
    const std::string s = test::readFile(path);
    return Bytes(s.begin(), s.end());
}

// Writes the samples with libtiff itself.
Bytes libtiffFile(const Kind& k, std::uint16_t orientation = ORIENTATION_TOPLEFT,
                  const std::function<void(TIFF*)>& moreTags = {}) {
    // Each call writes in its own temporary directory and returns the bytes. The same arguments
    // give the same samples and tags, which some tests rely on when they call this twice for one
    // file.
    const std::string path = test::makeTempDir() + "/picture.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    const int colours = colourSamples(k);
    const int samples = colours + (k.alpha != NoAlpha ? 1 : 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, k.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, k.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, k.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    // This pseudo-tag belongs to the JPEG codec and is known to libtiff only once the compression
    // has been set, so it must come after TIFFTAG_COMPRESSION. It makes libtiff take RGB samples
    // and convert them to YCbCr itself.
    if (k.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // Declares the last sample as alpha and of which sort. SAMPLESPERPIXEL above already counts
    // it.
    if (k.alpha != NoAlpha) {
        const std::uint16_t extra[] = {
            static_cast<std::uint16_t>(k.alpha == Straight ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_ASSOCALPHA)};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (k.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<std::uint16_t> map[3];
        // The maps have 256 entries whatever the depth. libtiff reads 2^bits of them, so a 4-bit
        // palette uses the first 16.
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i) map[c].push_back(paletteEntry(c, i));
        TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    // Runs after the compression is set and before any pixel is written: codec tags exist from the
    // first point on, and the layout is fixed from the second.
    if (moreTags) moreTags(tif);
    const std::uint32_t blockW = k.tiled ? 16 : W;
    // Strips of 4 rows cut the 13 rows into four, the last with a single row. JPEG codes blocks of
    // up to 16 rows when chroma is subsampled, so its strips get 16 rows and the picture becomes
    // one strip.
    const std::uint32_t blockH = k.tiled ? 16 : (k.compression == COMPRESSION_JPEG ? 16 : 4);
    if (k.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, blockW);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, blockH);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, blockH);
    }
    // Separate planes mean one pass per sample with one sample per pixel; interleaved means a
    // single pass with them all. plane + s below therefore names the right sample in both cases.
    const int planes = k.separate ? samples : 1;
    const int perPixel = k.separate ? 1 : samples;
    // Rows are padded to whole bytes: 19 pixels of 12-bit RGB take 684 bits, so 86 bytes with the
    // last 4 bits unused.
    const std::size_t rowBytes = (static_cast<std::size_t>(blockW) * perPixel * k.bits + 7) / 8;
    for (int plane = 0; plane < planes; ++plane)
        for (std::uint32_t y0 = 0; y0 < H; y0 += k.tiled ? blockH : H)
            for (std::uint32_t x0 = 0; x0 < W; x0 += blockW) {
                // For strips the block is the full height of the plane; it is handed over row by
                // row below and libtiff cuts it into strips. For tiles it is one 16 x 16 tile.
                const std::uint32_t rows = k.tiled ? blockH : H;
                std::vector<std::uint8_t> block(rowBytes * rows);
                // The bounds leave the part of a tile outside the picture at zero. The second tile
                // holds just 3 columns of pixels, and both tiles have 3 rows of padding below row
                // 12.
                for (std::uint32_t r = 0; r < rows && y0 + r < H; ++r)
                    for (std::uint32_t c = 0; c < blockW && x0 + c < W; ++c)
                        for (int s = 0; s < perPixel; ++s) {
                            const std::uint32_t v = sampleValue(k, (y0 + r) * W + x0 + c, plane + s);
                            const std::size_t n = static_cast<std::size_t>(c) * perPixel + s;
                            std::uint8_t* row = block.data() + r * rowBytes;
                            if (k.bits == 16) {
                                // Copied in the machine's own byte order, which is what libtiff
                                // expects of 16-bit samples in memory.
                                const std::uint16_t v16 = static_cast<std::uint16_t>(v);
                                std::memcpy(row + 2 * n, &v16, 2);
                            } else if (k.bits == 8) {
                                row[n] = static_cast<std::uint8_t>(v);
                            } else {
                                // Packed from the high bit of the first byte.
                                for (int b = 0; b < k.bits; ++b)
                                    if (v >> (k.bits - 1 - b) & 1) {
                                        // Samples run on across byte borders: at 3 bits, sample 2
                                        // takes bits 6, 7 and 8, so its lowest bit goes into byte
                                        // 1 as 0x80.
                                        const std::size_t bit = n * k.bits + b;
                                        row[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
                                    }
                            }
                        }
                if (k.tiled) {
                    EXPECT_GT(TIFFWriteTile(tif, block.data(), x0, y0, 0, static_cast<std::uint16_t>(plane)), 0);
                } else {
                    // Rows must go in order from the top, as a compressed strip is written
                    // sequentially and cannot be entered in the middle.
                    for (std::uint32_t r = 0; r < H; ++r)
                        EXPECT_EQ(TIFFWriteScanline(tif, block.data() + r * rowBytes, r,
                                                    static_cast<std::uint16_t>(plane)), 1);
                }
            }
    TIFFClose(tif);
    return readBack(path);
}

// What libtiff's RGBA reader gives, top row first.
Image libtiffReading(const Bytes& file) {
    const std::string path = test::makeTempDir() + "/reference.tif";
    test::writeFile(path, std::string(file.begin(), file.end()));
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr);
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * h);
    // Asks for the top left origin, since libtiff's plain RGBA call puts the bottom row first. The
    // final 0 tells it not to stop at the first error. Each raster word packs four 8-bit channels,
    // taken apart by the TIFFGet macros below.
    EXPECT_TRUE(TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0));
    TIFFClose(tif);
    Image image(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
    for (std::size_t i = 0; i < raster.size(); ++i)
        image.pixels[i] = Pixel{static_cast<std::uint8_t>(TIFFGetR(raster[i])), static_cast<std::uint8_t>(TIFFGetG(raster[i])),
                                static_cast<std::uint8_t>(TIFFGetB(raster[i])), static_cast<std::uint8_t>(TIFFGetA(raster[i]))};
    return image;
}

// Tests pick entries by position (kinds[1] is LZW gray with strips, kinds[5] RGB deflate,
// kinds[13] bilevel), so new kinds belong at the end. An entry inserted earlier would silently
// change what those tests cover.
const Kind kinds[] = {
    {"gray 8", 8, PHOTOMETRIC_MINISBLACK},
    {"gray 16 LZW", 16, PHOTOMETRIC_MINISBLACK, NoAlpha, false, false, COMPRESSION_LZW},
    {"gray 16 tiled", 16, PHOTOMETRIC_MINISBLACK, NoAlpha, false, true, COMPRESSION_ADOBE_DEFLATE},
    {"min-is-white 8 PackBits", 8, PHOTOMETRIC_MINISWHITE, NoAlpha, false, false, COMPRESSION_PACKBITS},
    {"gray 8 with alpha", 8, PHOTOMETRIC_MINISBLACK, Straight, false, false, COMPRESSION_ADOBE_DEFLATE},
    {"RGB 8 deflate", 8, PHOTOMETRIC_RGB, NoAlpha, false, false, COMPRESSION_ADOBE_DEFLATE},
    {"RGB 8 planes tiled", 8, PHOTOMETRIC_RGB, NoAlpha, true, true, COMPRESSION_LZW},
    {"RGB 16 planes", 16, PHOTOMETRIC_RGB, NoAlpha, true, false, COMPRESSION_ADOBE_DEFLATE},
    {"RGBA 8 straight tiled", 8, PHOTOMETRIC_RGB, Straight, false, true, COMPRESSION_LZW},
    {"RGBA 8 premultiplied", 8, PHOTOMETRIC_RGB, Premultiplied},
    {"RGBA 16 straight planes tiled", 16, PHOTOMETRIC_RGB, Straight, true, true, COMPRESSION_NONE},
    {"palette 8 LZW", 8, PHOTOMETRIC_PALETTE, NoAlpha, false, false, COMPRESSION_LZW},
    {"CMYK 8", 8, PHOTOMETRIC_SEPARATED},
    {"bilevel 1", 1, PHOTOMETRIC_MINISWHITE, NoAlpha, false, false, COMPRESSION_PACKBITS},
    {"RGB 8 JPEG", 8, PHOTOMETRIC_RGB, NoAlpha, false, false, COMPRESSION_JPEG, true},
    {"YCbCr 8 JPEG", 8, PHOTOMETRIC_YCBCR, NoAlpha, false, false, COMPRESSION_JPEG, true},
    {"YCbCr 8 JPEG tiled", 8, PHOTOMETRIC_YCBCR, NoAlpha, false, true, COMPRESSION_JPEG, true},
    {"gray 2", 2, PHOTOMETRIC_MINISBLACK},
    {"gray 3 LZW", 3, PHOTOMETRIC_MINISBLACK, NoAlpha, false, false, COMPRESSION_LZW},
    {"min-is-white 4", 4, PHOTOMETRIC_MINISWHITE},
    {"gray 10 tiled", 10, PHOTOMETRIC_MINISBLACK, NoAlpha, false, true, COMPRESSION_ADOBE_DEFLATE},
    {"gray 12 deflate", 12, PHOTOMETRIC_MINISBLACK, NoAlpha, false, false, COMPRESSION_ADOBE_DEFLATE},
    {"RGB 12 LZW", 12, PHOTOMETRIC_RGB, NoAlpha, false, false, COMPRESSION_LZW},
    {"RGBA 5 straight planes", 5, PHOTOMETRIC_RGB, Straight, true},
    {"gray 14 with alpha tiled", 14, PHOTOMETRIC_MINISBLACK, Straight, false, true, COMPRESSION_LZW},
    {"palette 4", 4, PHOTOMETRIC_PALETTE},
};

TEST(Tiff, DecodesWhatTheSamplesSay) {
    // The destructor also runs when an ASSERT leaves the test early, so a forced instruction set
    // does not carry over into the tests after it.
    struct Restore {
        ~Restore() { setInstructionSet(std::nullopt); }
    } restore;
    for (const Kind& k : kinds) {
        const Bytes file = libtiffFile(k);
        ASSERT_TRUE(detectTiff(file.data(), file.size())) << k.what;
        // Declared outside the inner loop because the comparison with libtiff further down uses
        // the result of the last instruction set.
        Decoded decoded;
        const Image expected = expectedPicture(k);
        // Each instruction set unpacks the same samples.
        for (const InstructionSet set : instructionSets()) {
            setInstructionSet(set);
            ASSERT_NO_THROW(decoded = decodeTiff(file.data(), file.size())) << k.what;
            EXPECT_EQ(decoded.format, Format::Tiff);
            // Lossy kinds have no expected picture. For them the comparison with libtiff's reading
            // at the end is the one check of the pixels.
            if (expected.width) {
                EXPECT_EQ(pixelDifference(expected, *decoded.image), "") << k.what << ", " << instructionSetName(set);
            }
        }
        // libtiff's RGBA reader takes 1, 2, 4, 8 and 16 bits; 16 it cuts rather than rounds.
        if (k.bits != 1 && k.bits != 2 && k.bits != 4 && k.bits != 8) continue;
        // libtiff's own RGBA reading premultiplies.
        Image ours = *decoded.image;
        // Past this point alpha is absent or was premultiplied in the file.
        if (k.alpha == Straight) continue;
        for (std::int32_t i = 0; i < ours.pixelCount; ++i) {
            Pixel& p = ours.pixels[i];
            // Undoes the division by alpha exactly. A stored 50 under alpha 100 was decoded to
            // 128, and 128 * 100 / 255 = 50.2 rounds back to 50; the rounding error shrinks by the
            // factor alpha / 255, so it stays within half a step. At alpha 255 the value is
            // unchanged.
            const auto premultiply = [a = p.a](std::uint8_t v) {
                return static_cast<std::uint8_t>(std::floor(v * a / 255.0 + 0.5));
            };
            p = Pixel{premultiply(p.r), premultiply(p.g), premultiply(p.b), p.a};
        }
        EXPECT_EQ(pixelDifference(libtiffReading(file), ours), "") << k.what << " against libtiff";
    }
}

TEST(Tiff, OrientationTagIsApplied) {
    // Both the samples read here and those read through libtiff's RGBA reader.
    for (const Kind& k : {kinds[5], kinds[13]}) {
        // The pointer and the size come from two separate calls. Both temporaries live to the end
        // of the full expression, and the two files are identical because libtiffFile is
        // repeatable.
        const Decoded upright = decodeTiff(libtiffFile(k).data(), libtiffFile(k).size());
        // 2 mirrors the picture, while 6 and 8 turn it by a quarter and so swap its sides.
        for (std::uint16_t orientation : {2, 6, 8}) {
            const Bytes file = libtiffFile(k, orientation);
            const Decoded turned = decodeTiff(file.data(), file.size());
            const ImagePtr expected = applyOrientation(std::make_unique<Image>(*upright.image), orientation);
            EXPECT_EQ(pixelDifference(*expected, *turned.image), "") << k.what << " orientation " << orientation;
        }
    }
    // Orientation 6 on a 19 x 13 file must give a picture 13 wide. This checks the size itself,
    // without going through applyOrientation.
    const Decoded sideways = decodeTiff(libtiffFile(kinds[5], 6).data(), libtiffFile(kinds[5], 6).size());
    EXPECT_EQ(sideways.image->width, static_cast<std::int32_t>(H));
}

// Resolutions are kept in pixels per metre: 300 per inch is 300 / 0.0254, about 11811, and 100 per
// centimetre is 10000. Without a unit the two numbers are just an aspect ratio, so both
// resolutions read as 0.
TEST(Tiff, ResolutionAndProfile) {
    const Bytes icc(200, 0x33);
    const struct {
        std::uint16_t unit;
        float x, y;
        double ppmX, ppmY;
    } cases[] = {
        {RESUNIT_INCH, 300.0f, 150.0f, 300 / 0.0254, 150 / 0.0254},
        {RESUNIT_CENTIMETER, 100.0f, 50.0f, 10000.0, 5000.0},
        {RESUNIT_NONE, 2.0f, 1.0f, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const Bytes file = libtiffFile(kinds[5], ORIENTATION_TOPLEFT, [&](TIFF* tif) {
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, c.unit);
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, c.x);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, c.y);
            // TIFFSetField is variadic and takes the count as 32 bits. The cast matters because a
            // size_t would not be converted by the call.
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc.size()), icc.data());
        });
        const Decoded decoded = decodeTiff(file.data(), file.size());
        // The tolerance is relative, so for the case without a unit it is 0 and the result must be
        // exactly 0.
        EXPECT_NEAR(decoded.metadata.xResolution, c.ppmX, 1e-6 * c.ppmX) << c.unit;
        EXPECT_NEAR(decoded.metadata.yResolution, c.ppmY, 1e-6 * c.ppmY) << c.unit;
        EXPECT_EQ(decoded.metadata.iccProfile, icc);
    }
    // And out again through the writer.
    Metadata metadata;
    metadata.xResolution = 2835;
    metadata.yResolution = 5670;
    metadata.iccProfile = icc;
    Bytes written;
    encodeTiff(test::randomImage(4, 4, 1), metadata, {}, written);
    const Decoded back = decodeTiff(written.data(), written.size());
    // TIFF stores resolutions as fractions, so the value read back may differ very slightly from
    // the one written.
    EXPECT_NEAR(back.metadata.xResolution, 2835, 1e-3);
    EXPECT_NEAR(back.metadata.yResolution, 5670, 1e-3);
    EXPECT_EQ(back.metadata.iccProfile, icc);
}

TEST(Tiff, WriterKeepsEveryPixelInTheSmallestLayout) {
    Image alphaGray = test::grayImage(3, 2, {0, 50, 100, 150, 200, 255});
    // A single transparent pixel is enough to need an alpha sample: the same gray values go from
    // one sample per pixel to two, and not to four.
    alphaGray.pixels[4].a = 0;
    const struct {
        const char* what;
        Image image;
        std::uint16_t samples, photometric;
    } cases[] = {
        {"RGBA", test::randomImage(21, 9, 5, true), 4, PHOTOMETRIC_RGB},
        {"RGB", test::randomImage(21, 9, 6), 3, PHOTOMETRIC_RGB},
        {"gray", test::grayImage(3, 2, {0, 50, 100, 150, 200, 255}), 1, PHOTOMETRIC_MINISBLACK},
        {"gray with alpha", alphaGray, 2, PHOTOMETRIC_MINISBLACK},
    };
    // Pixels are checked through the project's own decoder, but the layout is read with libtiff,
    // so a mistake shared by writer and decoder about these tags would still show.
    for (const auto& c : cases) {
        Bytes file;
        encodeTiff(c.image, {}, {}, file);
        EXPECT_EQ(pixelDifference(c.image, *decodeTiff(file.data(), file.size()).image), "") << c.what;
        const std::string path = test::makeTempDir() + "/written.tif";
        test::writeFile(path, std::string(file.begin(), file.end()));
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::uint16_t samples = 0, photometric = 0, compression = 0;
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFClose(tif);
        EXPECT_EQ(samples, c.samples) << c.what;
        EXPECT_EQ(photometric, c.photometric) << c.what;
        EXPECT_EQ(compression, COMPRESSION_ADOBE_DEFLATE) << c.what;
    }
    Bytes out;
    // An empty picture must be refused before anything is written, so the output stays empty.
    EXPECT_THROW(encodeTiff(Image(0, 4), {}, {}, out), Error);
    EXPECT_TRUE(out.empty());
}

TEST(Tiff, DamagedFilesFailQuietly) {
    // libtiff's own complaints never reach standard error.
    testing::internal::CaptureStderr();
    // Covers LZW strips, interleaved LZW tiles and JPEG strips. The undamaged file is decoded
    // first so that the helper has the whole picture to hold the results of the cuts against.
    for (const Kind& k : {kinds[1], kinds[8], kinds[15]}) {
        const Bytes file = libtiffFile(k);
        const Decoded whole = decodeTiff(file.data(), file.size());
        test::expectCutsFail(decodeTiff, file, *whole.image);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    try {
        const Bytes file = libtiffFile(kinds[5]);
        // libtiff writes the directory after the pixel data when the file is closed, so the
        // missing 40 bytes come out of the directory or the values it points to.
        decodeTiff(file.data(), file.size() - 40);
        ADD_FAILURE() << "a cut file decoded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("TIFF"), std::string::npos) << e.what();
    }
}

TEST(Tiff, HugeSizeFailsBeforeAllocating) {
    // Header and one directory: 100000 x 100000 gray in one strip of 8 bytes.
    auto entry = [](Bytes& b, std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        // One 12-byte directory entry, low byte first: tag, type, a count fixed at 1, then the
        // value in place. A 16-bit value also fits this form, because its low bytes come first in
        // the field.
        const std::uint8_t e[12] = {std::uint8_t(tag), std::uint8_t(tag >> 8), std::uint8_t(type), 0, 1, 0, 0, 0,
                                    std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                                    std::uint8_t(value >> 24)};
        b.insert(b.end(), e, e + 12);
    };
    // Little-endian header with the directory at offset 8, which opens with its count of seven
    // entries. Adding an entry means changing that 7, and entries must stay in ascending tag
    // order.
    Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0, 7, 0};
    entry(file, 256, 4, 100000);
    entry(file, 257, 4, 100000);
    entry(file, 258, 3, 8);
    entry(file, 262, 3, 1);
    entry(file, 273, 4, 100);
    entry(file, 278, 4, 100000);
    entry(file, 279, 4, 8);
    // The entries end at 10 + 7 * 12 = 94 and the zero offset of a next directory at 98. Filling
    // up to 108 puts the strip's 8 bytes, at offset 100, inside the file, so the refusal has to
    // come from the size and not from missing data.
    file.resize(108, 0);
    try {
        decodeTiff(file.data(), file.size());
        ADD_FAILURE() << "a 100000 x 100000 picture decoded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
}

// Pages of their own sizes and kinds (gray, colour with alpha) read back
// page for page; one picture stays one page.
TEST(Tiff, PagesRoundTrip) {
    // The picture passed to the writer is page 1 and moreFrames holds the pages after it, so two
    // further pictures make three pages.
    const std::vector<Image> rest = {test::grayImage(3, 2, {0, 50, 100, 150, 200, 250}),
                                     test::randomImage(5, 9, 8, true)};
    Frames frames;
    frames.moreFrames = rest;
    WriteOptions options;
    // Options keep a pointer to the frames, so those must stay alive until the encoder returns.
    options.frames = &frames;
    Bytes file;
    encodeTiff(test::randomImage(4, 4, 7), {}, options, file);
    const Decoded back = decodeTiff(file.data(), file.size());
    ASSERT_EQ(back.frames.frameCount(), 3u);
    EXPECT_EQ(pixelDifference(test::randomImage(4, 4, 7), *back.image), "");
    for (std::size_t k = 0; k < rest.size(); ++k) EXPECT_EQ(pixelDifference(rest[k], back.frames.moreFrames[k]), "") << k;
    // Pages carry no timing, unlike the frames of an animation.
    EXPECT_TRUE(back.frames.delays.empty());
    Bytes one;
    encodeTiff(rest[1], {}, {}, one);
    EXPECT_EQ(decodeTiff(one.data(), one.size()).frames.frameCount(), 1u);
    // The first page alone asked for: the others counted, not read.
    const Decoded first = test::firstFrameOnly(file);
    EXPECT_EQ(pixelDifference(test::randomImage(4, 4, 7), *first.image), "");
    EXPECT_TRUE(first.frames.moreFrames.empty());
    // The count still says 3 although moreFrames is empty, so it cannot be worked out from the
    // number of decoded frames.
    EXPECT_EQ(first.frames.frameCount(), 3u);
    EXPECT_EQ(test::firstFrameOnly(one).frames.frameCount(), 1u);
}

// ---- Files of any size, made with libtiff.

struct Shape {
    std::uint32_t width, height;
    // makeTiff packs depths of 1, 8 and 16 bits. Other depths need libtiffFile, which packs bit by
    // bit.
    int bits = 8;
    int samples = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t tile = 0;  // 0: strips
    // Has no effect when tile is set.
    std::uint32_t rowsPerStrip = 16;
    bool separate = false;
};

using SampleOf = std::function<std::uint32_t(std::uint32_t x, std::uint32_t y, int sample)>;

// Like libtiffFile but for any size and any sample function. It encodes a whole strip or tile at a
// time, which keeps one block in memory instead of a full plane, so it suits large pictures.
Bytes makeTiff(const Shape& s, const SampleOf& value, const std::function<void(TIFF*)>& moreTags = {}) {
    const std::string path = test::makeTempDir() + "/made.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    if (s.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // Comes after the compression tag, because codec settings such as the predictor are unknown to
    // libtiff before it, and before the first block, after which the layout is fixed.
    if (moreTags) moreTags(tif);
    // Strips are treated as tiles of the full width, so the loop over x0 runs once for each of
    // them.
    const std::uint32_t bw = s.tile ? s.tile : s.width, bh = s.tile ? s.tile : s.rowsPerStrip;
    if (s.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, bw);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, bh);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, bh);
    }
    const int planes = s.separate ? s.samples : 1, perPixel = s.separate ? 1 : s.samples;
    const std::size_t rowBytes = (static_cast<std::size_t>(bw) * perPixel * s.bits + 7) / 8;
    std::vector<std::uint8_t> block(rowBytes * bh);
    for (int plane = 0; plane < planes; ++plane)
        for (std::uint32_t y0 = 0; y0 < s.height; y0 += bh)
            for (std::uint32_t x0 = 0; x0 < s.width; x0 += bw) {
                // The block is reused, so it is cleared to keep samples of the previous one out of
                // a partial tile's padding. The 1-bit case also needs this, as it sets bits and
                // never clears any.
                std::fill(block.begin(), block.end(), 0);
                for (std::uint32_t r = 0; r < bh && y0 + r < s.height; ++r)
                    for (std::uint32_t c = 0; c < bw && x0 + c < s.width; ++c)
                        for (int k = 0; k < perPixel; ++k) {
                            const std::uint32_t v = value(x0 + c, y0 + r, plane + k);
                            const std::size_t n = static_cast<std::size_t>(c) * perPixel + k;
                            std::uint8_t* row = block.data() + r * rowBytes;
                            if (s.bits == 16) {
                                const auto v16 = static_cast<std::uint16_t>(v);
                                std::memcpy(row + 2 * n, &v16, 2);
                            } else if (s.bits == 8) {
                                row[n] = static_cast<std::uint8_t>(v);
                            } else if (v) {
                                row[n / 8] |= static_cast<std::uint8_t>(0x80 >> (n % 8));  // 1 bit
                            }
                        }
                if (s.tile)
                    EXPECT_GT(TIFFWriteTile(tif, block.data(), x0, y0, 0, static_cast<std::uint16_t>(plane)), 0);
                else
                    EXPECT_GT(TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y0, static_cast<std::uint16_t>(plane)),
                                                    block.data(), static_cast<tmsize_t>(rowBytes * std::min(bh, s.height - y0))),
                              0);
            }
    TIFFClose(tif);
    return readBack(path);
}

// The first directory's entry for tag, as an offset into the file.
std::size_t entryOf(const Bytes& file, std::uint16_t tag) {
    const bool big = file[0] == 'M';
    const auto u16 = [&](std::size_t at) { return big ? file[at] << 8 | file[at + 1] : file[at + 1] << 8 | file[at]; };
    const auto u32 = [&](std::size_t at) {
        return big ? std::uint32_t(u16(at)) << 16 | u16(at + 2) : std::uint32_t(u16(at + 2)) << 16 | u16(at);
    };
    // A classic TIFF keeps the offset of its first directory in bytes 4 to 7. The directory is a
    // 2-byte count followed by 12-byte entries, so entry 3 starts 38 bytes in.
    const std::size_t directory = u32(4);
    for (int i = 0; i < u16(directory); ++i)
        if (u16(directory + 2 + 12 * i) == tag) return directory + 2 + 12 * i;
    // Returns 0 after reporting the failure. Callers use the result without a check, so the tag
    // has to be present.
    ADD_FAILURE() << "no tag " << tag;
    return 0;
}

void put32(Bytes& file, std::size_t at, std::uint32_t v) {
    // Follows the file's own byte order: 600 goes in as 58 02 00 00 in a little-endian file and 00
    // 00 02 58 in a big-endian one, in hexadecimal.
    for (int k = 0; k < 4; ++k) file[at + k] = static_cast<std::uint8_t>(file[0] == 'M' ? v >> (24 - 8 * k) : v >> (8 * k));
}

// Sets a tag to one LONG value.
void setTag(Bytes& file, std::uint16_t tag, std::uint32_t v) {
    const std::size_t e = entryOf(file, tag);
    // Type 4 is LONG. It is rewritten because libtiff may have stored the value as a 16-bit SHORT,
    // too narrow for the row counts of 200000 and more that tests put here.
    file[e + 2] = file[0] == 'M' ? 0 : 4;
    file[e + 3] = file[0] == 'M' ? 4 : 0;
    // With a count of 1 the four value bytes hold the number itself. A larger count would make
    // them an offset to a list elsewhere in the file.
    put32(file, e + 4, 1);
    put32(file, e + 8, v);
}

// Overwrites the bytes of strip or tile k (the last where k is -1) with
// ones, which no coding decodes as its rows (a fax coding skips them: zeros
// are its bad code).
void garble(Bytes& file, int k, std::uint8_t with = 0xff) {
    // The copy on disk just lets libtiff look up where the block lies; the bytes are overwritten
    // in the vector. The directory is not touched, so a file can be garbled several times, block
    // after block.
    const std::string path = test::makeTempDir() + "/garbled.tif";
    test::writeFile(path, std::string(file.begin(), file.end()));
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    const std::uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const std::uint32_t which = k < 0 ? count - 1 : static_cast<std::uint32_t>(k);
    std::fill_n(file.begin() + static_cast<long>(TIFFGetStrileOffset(tif, which)), TIFFGetStrileByteCount(tif, which), with);
    TIFFClose(tif);
}

// An elevation model: 16-bit, a white margin of 20 (so the edge tiles
// hold little), no data (0) in the top left corner, a ramp elsewhere.
std::uint32_t elevation(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    // The margin is tested first, so the corner of zeros covers 20 to 99 in both directions and
    // not 0 to 99.
    if (x < 20 || y < 20 || x >= w - 20 || y >= h - 20) return 65535;
    if (x < 100 && y < 100) return 0;
    // The ramp wraps past 16 bits: at (679, 479) the sum is 68712, stored as 3176.
    return (x * 37 + y * 91) % 65536;
}

TEST(Tiff, TiledFilesReadWhateverTheirCoding) {
    const std::uint32_t w = 700, h = 500;  // 256-pixel tiles: the right and bottom ones partial
    for (const std::uint16_t compression : {COMPRESSION_ADOBE_DEFLATE, COMPRESSION_LZW, COMPRESSION_NONE}) {
        // The horizontal predictor stores the difference of neighbouring samples, which has to be
        // added up again after unpacking and separately within each tile row.
        const Bytes file = makeTiff({w, h, 16, 1, PHOTOMETRIC_MINISBLACK, compression, 256},
                                    [&](std::uint32_t x, std::uint32_t y, int) { return elevation(x, y, w, h); },
                                    [](TIFF* tif) { TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL); });
        const Decoded d = decodeTiff(file.data(), file.size());
        Image expected(w, h);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint8_t v = to8(elevation(x, y, w, h), 16);
                expected.at(x, y) = Pixel{v, v, v, 255};
            }
        EXPECT_EQ(pixelDifference(expected, *d.image), "") << compression;
        // Pixels come out with 8 bits, but the metadata must still report the depth of the file.
        EXPECT_EQ(d.metadata.bitsPerSample, 16);
    }
    // Mostly blank: its first tile is a few hundred bytes of a picture of
    // 16 M pixels, which a count of strips took for damage.
    const std::uint32_t side = 4096;
    // Opaque white in the first tile, zeros on the diagonal, a repeating ramp elsewhere. The ramp
    // depends on both x and y, so a tile placed wrongly shows up.
    const auto value = [](std::uint32_t x, std::uint32_t y) -> std::uint32_t {
        return x < 256 && y < 256 ? 255 : x == y ? 0 : (x * 7 + y * 13) % 251;
    };
    const Bytes blank = makeTiff({side, side, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, 256},
                                 [&](std::uint32_t x, std::uint32_t y, int) { return value(x, y); });
    std::uint64_t read = 0;
    // The region covers columns 1000 to 1299 and rows 1100 to 1299, which are tile columns 3 to 5
    // and tile rows 4 and 5: six of 256 tiles. The last argument receives the number of bytes read
    // from the source.
    const Decoded part = readRegion(blank, {1000, 1100, 300, 200}, &read);
    for (std::int32_t y = 0; y < 200; ++y)
        for (std::int32_t x = 0; x < 300; ++x)
            ASSERT_EQ(part.image->at(x, y).r, value(1000 + x, 1100 + y)) << x << ", " << y;
    // Its tiles read by offset: the directory and the six tiles, not the file.
    EXPECT_LT(read, blank.size() / 10) << read << " bytes read of " << blank.size();
}

// The tiles of a band, and compressed strips ahead of their rows, are
// decoded on several workers at once: the same picture at any thread count,
// and of two damaged blocks the first is the one told.
TEST(Tiff, BlocksDecodeAtOnce) {
    // Resets the thread count even when an ASSERT ends the test early, so later tests do not
    // inherit it.
    struct Restore {
        ~Restore() { setThreadCount(0); }
    } restore;
    const std::uint32_t w = 900, h = 300;  // four tiles across, the last partial; 19 strips, the last short
    // A tile size of 0 makes makeTiff write strips, by default of 16 rows.
    for (const std::uint32_t tile : {256u, 0u}) {
        const char* what = tile ? "tile" : "strip";
        Bytes file = makeTiff({w, h, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, tile},
                              [&](std::uint32_t x, std::uint32_t y, int) { return elevation(x, y, w, h); });
        // The picture decoded on one thread is the reference for the other thread counts.
        setThreadCount(1);
        const Decoded one = decodeTiff(file.data(), file.size());
        for (const int threads : {3, 8}) {
            setThreadCount(threads);
            EXPECT_EQ(pixelDifference(*one.image, *decodeTiff(file.data(), file.size()).image), "") << what << threads;
        }
        const std::string path = test::makeTempDir() + "/offsets.tif";
        test::writeFile(path, std::string(file.begin(), file.end()));
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        // Eight bytes of ones at the start break the zlib header with which a deflate block
        // begins, so both blocks fail. With several workers block 2 may fail first, yet the
        // message must name block 1, as it does on one thread.
        for (const std::uint32_t block : {1u, 2u})
            std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(TIFFGetStrileOffset(tif, block)), 8, 0xff);
        TIFFClose(tif);
        for (const int threads : {1, 3, 8}) {
            setThreadCount(threads);
            try {
                decodeTiff(file.data(), file.size());
                ADD_FAILURE() << "damaged " << what << "s decoded";
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find(std::string("in ") + what + " 1"), std::string::npos)
                    << threads << ": " << e.what();
            }
        }
    }
}

TEST(Tiff, RegionIsTheCropOfTheWhole) {
    // As x, y, width, height: a rectangle starting inside a block, exactly the second tile column,
    // the lone row of the last strip, and the whole picture.
    const Region regions[] = {{3, 2, 7, 9}, {16, 0, 3, 13}, {0, 12, 19, 1}, {0, 0, W, H}};
    for (const Kind& k : {kinds[1], kinds[2], kinds[6], kinds[10], kinds[13], kinds[15], kinds[16], kinds[20]}) {
        const Bytes file = libtiffFile(k);
        const Decoded whole = decodeTiff(file.data(), file.size());
        for (const Region& r : regions)
            EXPECT_EQ(pixelDifference(cropOf(*whole.image, r), *readRegion(file, r).image), "")
                << k.what << " at " << r.x << ", " << r.y << " " << r.width << " x " << r.height;
    }
}

TEST(Tiff, RegionStopsAtItsLastStrip) {
    // Strips of 4 rows, the last one's bytes garbled: only a read that
    // reaches it fails.
    const Kind k = kinds[1];
    Bytes file = libtiffFile(k);
    garble(file, -1);
    // Shows that the damage really stops a full decode; otherwise the partial read succeeding
    // would prove nothing.
    EXPECT_THROW(decodeTiff(file.data(), file.size()), Error);
    const Decoded top = readRegion(file, {0, 0, W, 8});
    // A second, undamaged copy supplies the expected rows, since the garbled one cannot be decoded
    // whole.
    const Bytes sound = libtiffFile(k);
    EXPECT_EQ(pixelDifference(cropOf(*decodeTiff(sound.data(), sound.size()).image, {0, 0, W, 8}), *top.image), "");
}

// A -crop right after the read reads only the tiles it touches: the same
// bytes as the crop of the whole picture, from a file whose other tiles are
// garbled.
TEST(Tiff, CropRightAfterTheReadDecodesOnlyItsTiles) {
    const std::uint32_t w = 700, h = 500;
    Bytes file = makeTiff({w, h, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, 256},
                          [&](std::uint32_t x, std::uint32_t y, int) { return elevation(x, y, w, h); });
    const Image whole = *decodeTiff(file.data(), file.size()).image;
    const std::string dir = test::makeTempDir();
    test::writeFile(dir + "/sound.tif", std::string(file.begin(), file.end()));
    garble(file, -1);  // the bottom right tile
    const std::string path = dir + "/garbled.tif";
    test::writeFile(path, std::string(file.begin(), file.end()));
    // The crop covers columns 240 to 303 and rows 200 to 247, so it crosses the tile border at 256
    // and needs the first two tiles. The garbled tile begins at (512, 256), well away from it.
    const Bytes expected = encodePicture(cropOf(whole, {240, 200, 64, 48}), Format::Pnm, {}, {});
    const test::ToolRun run = test::runTool({"-i", path, "-crop", "240", "200x", "64", "48", "-format", "pnm"}, "");
    EXPECT_EQ(run.status, 0) << run.err;
    // Compared inside EXPECT_TRUE, so a mismatch does not print two binary pictures into the log.
    EXPECT_TRUE(run.out == std::string(expected.begin(), expected.end()));
    // The crop's values are read, and warned of, as ever.
    EXPECT_NE(run.err.find("-crop: \"200x\" is not a whole number; read as 200"), std::string::npos) << run.err;
    // A step before the crop needs every tile.
    const test::ToolRun flopped = test::runTool({"-i", path, "-flop", "-crop", "240", "200", "64", "48", "-format", "pnm"}, "");
    EXPECT_NE(flopped.status, 0);
    // Outside the picture: refused as before.
    const test::ToolRun outside = test::runTool({"-i", dir + "/sound.tif", "-crop", "680", "0", "64", "48", "-format", "pnm"}, "");
    // 680 + 64 = 744 passes the width of 700. The sound file is used here so that damage cannot be
    // the cause of the failure.
    EXPECT_NE(outside.status, 0);
    EXPECT_NE(outside.err.find("image: crop rectangle 64 x 48 at (680, 0) does not lie inside the 700 x 500 picture"), std::string::npos) << outside.err;
}

// -info right after the read, nothing after it needing the pixels, reads
// the headers only: alpha from the colour type, the pages counted, the
// depth said and nothing reduced.
TEST(Tiff, InfoReadsTheHeadersOnly) {
    const std::string dir = test::makeTempDir();
    // Opaque pixels in RGBA, the tiles garbled.
    Bytes file = makeTiff({300, 200, 16, 4, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 64},
                          [](std::uint32_t x, std::uint32_t, int s) { return s == 3 ? 65535u : x * 100; },
                          [](TIFF* tif) {
                              const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
                              TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
                          });
    // 300 x 200 in tiles of 64 makes 5 across and 4 down, so these 20 are the whole picture and
    // any attempt to decode it would fail.
    for (int tile = 0; tile < 20; ++tile) garble(file, tile);
    const std::string path = dir + "/rgba.tif";
    test::writeFile(path, std::string(file.begin(), file.end()));
    const test::ToolRun info = test::runTool({"-i", path, "-info", "json", "-quality", "50"}, "");
    EXPECT_EQ(info.status, 0) << info.err;
    // The warning about reduced depth belongs to decoded samples; none are decoded here, so it
    // must not appear.
    EXPECT_EQ(info.err.find("reduced"), std::string::npos) << info.err;
    // Alpha is true although the samples were written fully opaque, because the answer comes from
    // the declared extra sample and not from the pixels.
    EXPECT_EQ(info.out, "{\"format\": \"tiff\", \"width\": 300, \"height\": 200, \"frames\": 1, \"alpha\": true, "
                        "\"bitsPerSample\": 16, \"profile\": null, \"resolution\": null, \"orientation\": 1, "
                        "\"exif\": 0, \"xmp\": 0, \"iptc\": 0}\n");
    // A word after it that needs the pixels reads them.
    EXPECT_NE(test::runTool({"-i", path, "-info", "-o", dir + "/out.png"}, "").status, 0);
    // Pages are counted, not read.
    const std::vector<Image> rest = {test::randomImage(5, 9, 8), test::randomImage(2, 2, 3)};
    Frames frames;
    frames.moreFrames = rest;
    WriteOptions options;
    options.frames = &frames;
    Bytes pages;
    encodeTiff(test::randomImage(4, 4, 7), {}, options, pages);
    test::writeFile(dir + "/pages.tif", std::string(pages.begin(), pages.end()));
    const test::ToolRun three = test::runTool({"-i", dir + "/pages.tif", "-info"}, "");
    EXPECT_NE(three.out.find("frames: 3\nalpha: no\n"), std::string::npos) << three.out;
    // The size is the upright picture's.
    const Bytes turned = libtiffFile(kinds[5], 6);
    test::writeFile(dir + "/turned.tif", std::string(turned.begin(), turned.end()));
    const test::ToolRun upright = test::runTool({"-i", dir + "/turned.tif", "-info"}, "");
    // The file is stored as 19 x 13 with orientation 6, so the reported sides are swapped.
    EXPECT_NE(upright.out.find("size: 13 x 19\n"), std::string::npos) << upright.out;
    // A front end that keeps the picture (img_apply) gets it whole.
    img_image* picture = nullptr;
    const std::string turnedPath = dir + "/turned.tif";
    const char* words[] = {"-i", turnedPath.c_str(), "-info"};
    // The handle starts as null, is set by the call and belongs to the caller, who destroys it at
    // the end.
    ASSERT_EQ(img_apply(&picture, 3, words), IMG_OK);
    EXPECT_EQ(img_width(picture), 13);
    EXPECT_EQ(img_height(picture), 19);
    img_destroy(picture);
}

TEST(Tiff, BilevelAndFaxPagesPackFarMore) {
    // A blank fax page, one black row: a few hundred bytes for 15 M pixels.
    const std::uint32_t w = 3307, h = 4677;
    // In a min-is-white picture 1 is black, so row 2000 is the one black row.
    const SampleOf page = [](std::uint32_t, std::uint32_t y, int) { return y == 2000 ? 1u : 0u; };
    for (const std::uint16_t compression : {COMPRESSION_CCITTFAX4, COMPRESSION_CCITTFAX3, COMPRESSION_ADOBE_DEFLATE}) {
        Shape fax{w, h, 1, 1, PHOTOMETRIC_MINISWHITE, compression};
        // The page is a single strip. Raising both the height and the rows per strip later keeps
        // it a single strip, so the strip tables still fit and the refusal comes from the ratio of
        // bytes to rows.
        fax.rowsPerStrip = h;
        Bytes file = makeTiff(fax, page);
        const Decoded d = readRegion(file, {100, 1990, 50, 20});
        // The region starts at row 1990, so its row 10 is the black one and the other 19 are
        // white.
        for (std::int32_t y = 0; y < 20; ++y) EXPECT_EQ(d.image->at(7, y).r, 1990 + y == 2000 ? 0 : 255) << compression;
        // Far more rows than its bytes can code are refused.
        setTag(file, TIFFTAG_IMAGELENGTH, compression == COMPRESSION_ADOBE_DEFLATE ? 600000 : 200000);
        setTag(file, TIFFTAG_ROWSPERSTRIP, 600000);
        try {
            decodeTiff(file.data(), file.size());
            ADD_FAILURE() << compression << ": a page far beyond its bytes decoded";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("bytes of strips for a picture of 3307 x"), std::string::npos) << e.what();
        }
    }
}

TEST(Tiff, EachCodingIsHeldToWhatItCanUnpack) {
    // A blank page in each coding decodes; claiming more rows than its
    // bytes could unpack to in that coding is refused before anything of
    // the picture's size is made (though other codings could pack them).
    const std::uint32_t w = 4096, h = 256;
    // Pairs each coding with the decoder's own limit, so the row counts below follow if a limit
    // changes.
    const std::pair<std::uint16_t, std::int64_t> codings[] = {{COMPRESSION_ADOBE_DEFLATE, maxTiffDeflateUnpackedPerByte},
                                                              {COMPRESSION_LZW, maxTiffLzwUnpackedPerByte},
                                                              {COMPRESSION_PACKBITS, maxTiffPackBitsUnpackedPerByte}};
    for (const auto& [compression, perByte] : codings) {
        Shape blank{w, h, 8, 1, PHOTOMETRIC_MINISBLACK, compression};
        blank.rowsPerStrip = h;
        Bytes file = makeTiff(blank, [](std::uint32_t, std::uint32_t, int) { return 0u; });
        EXPECT_EQ(decodeTiff(file.data(), file.size()).image->at(5, 200).r, 0) << compression;
        // Each row unpacks to 4096 bytes, one per pixel. Rounding down and adding 1 puts the claim
        // just past the limit plus 2^20 bytes: with 100 per byte and a file of 1000 bytes, 1148576
        // / 4096 gives 280, so 281 rows.
        const auto rows = static_cast<std::uint32_t>((perByte * static_cast<std::int64_t>(file.size()) + (1 << 20)) / w + 1);
        setTag(file, TIFFTAG_IMAGELENGTH, rows);
        setTag(file, TIFFTAG_ROWSPERSTRIP, rows);
        try {
            decodeTiff(file.data(), file.size());
            ADD_FAILURE() << compression << ": a page beyond what its coding unpacks decoded";
        } catch (const Error& e) {
            // The message must repeat the claimed height, which shows that the altered tag was
            // read.
            EXPECT_NE(std::string(e.what()).find("bytes of strips for a picture of 4096 x " + std::to_string(rows)),
                      std::string::npos) << compression << ": " << e.what();
        }
    }
}

TEST(Tiff, PagePackingFarMoreIsDecodedThroughBeforeItsPicture) {
    // A blank fax page of 32 M pixels in a few hundred bytes, its last
    // strip damaged: refused before a row (or a picture) of it is made.
    Shape fax{8192, 4096, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4};
    fax.rowsPerStrip = 1024;
    Bytes file = makeTiff(fax, [](std::uint32_t, std::uint32_t, int) { return 0u; });
    // Confirms that the page really packs to very little; a larger file might not call for the
    // check before decoding.
    ASSERT_LT(file.size(), 2000u);
    EXPECT_EQ(decodeTiff(file.data(), file.size()).image->at(8000, 4000).r, 255);
    // The last strip is filled with zeros, not the default ones, which a fax coding would skip.
    // Strips of 1024 rows make four, so the damaged one is strip 3, counted from 0.
    garble(file, -1, 0);
    struct Sink : RowSink {
        // Set as soon as the decoder announces the picture, so it shows whether the damage was
        // found before any output was started.
        bool begun = false;
        void begin(const PictureHeader&) override { begun = true; }
        void row(std::int32_t, const Pixel*) override {}
        void end() override {}
    } sink;
    MemorySource source(file.data(), file.size());
    try {
        decodeRowsTiff(source, DecodeOptions{}, sink);
        ADD_FAILURE() << "a damaged page decoded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("damaged TIFF file, in strip 3"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(sink.begun);
}

TEST(Tiff, MissingOrShortStripsAreRefused) {
    // A planar picture's second plane without bytes.
    Bytes planar = libtiffFile(kinds[7]);
    const std::size_t counts = entryOf(planar, TIFFTAG_STRIPBYTECOUNTS);
    std::size_t values = counts + 8;
    // Takes the low byte of the entry's count, which sits at the end of the field in a big-endian
    // file and at its start otherwise. Three planes of four strips give 12.
    const std::uint32_t n = planar[0] == 'M' ? planar[counts + 7] : planar[counts + 4];
    // A list that does not fit in the entry's four bytes is stored elsewhere and the field holds
    // its offset. Reading 16 bits of it is enough because this file is far below 64 KiB.
    if (n * 4 > 4) values = planar[0] == 'M' ? (planar[counts + 10] << 8 | planar[counts + 11]) : (planar[counts + 9] << 8 | planar[counts + 8]);
    // Blanks four bytes of the list: the count of strip 1 if the counts are LONG, those of strips
    // 2 and 3 if they are SHORT.
    put32(planar, values + 4, 0);
    try {
        decodeTiff(planar.data(), planar.size());
        ADD_FAILURE() << "a plane without data decoded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("has no data"), std::string::npos) << e.what();
    }
    // An uncompressed strip shorter than its rows (libtiff would read on
    // into the next one's bytes).
    Bytes shortStrip = libtiffFile(kinds[0]);
    const std::size_t bytes = entryOf(shortStrip, TIFFTAG_STRIPBYTECOUNTS);
    // Type 3 is SHORT. libtiff may store the counts in 2 or 4 bytes, which decides how far into
    // the list the second one lies.
    const bool shorts = shortStrip[bytes + 2] == 3 || shortStrip[bytes + 3] == 3;
    const std::size_t list = shortStrip[bytes + 8] | shortStrip[bytes + 9] << 8;
    shortStrip[list + (shorts ? 2 : 4)] = 10;  // a strip of 4 rows of 19 bytes made shorter
    try {
        decodeTiff(shortStrip.data(), shortStrip.size());
        ADD_FAILURE() << "a short strip decoded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("bytes of the 76 its rows need"), std::string::npos)
            << e.what();
    }
}

TEST(Tiff, AlphaAsLibtiffsReaderTakesIt) {
    // Four samples of RGB: transparent black beside opaque colour.
    const SampleOf value = [](std::uint32_t x, std::uint32_t y, int s) {
        // Every third pixel along a row is opaque with colour 10, 50, 90; the others are zero in
        // all four samples.
        const bool opaque = (x + y) % 3 == 0;
        return opaque ? std::uint32_t(s == 3 ? 255 : 40 * s + 10) : 0u;
    };
    const struct {
        const char* what;
        std::function<void(TIFF*)> tags;
        int bitsCount;  // BitsPerSample's count as the file says it
    } cases[] = {
        {"no extra samples", {}, 4},
        {"an unspecified extra sample", [](TIFF* tif) {
             const std::uint16_t extra[] = {EXTRASAMPLE_UNSPECIFIED};
             TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
         }, 4},
        {"one bits per sample for four samples", {}, 1},
    };
    for (const auto& c : cases) {
        Bytes file = makeTiff({8, 6, 8, 4, PHOTOMETRIC_RGB}, value, c.tags);
        // libtiff writes one depth per sample, here four. Replacing them with a single value makes
        // a file that gives one depth for four samples.
        if (c.bitsCount == 1) setTag(file, TIFFTAG_BITSPERSAMPLE, 8);
        const Image ours = *decodeTiff(file.data(), file.size()).image;
        // Needs no premultiplying: alpha is either 255, which leaves the colour as it is, or 0
        // over colour that is already 0.
        EXPECT_EQ(pixelDifference(libtiffReading(file), ours), "") << c.what;
        EXPECT_EQ(ours.at(1, 0), (Pixel{0, 0, 0, 0})) << c.what;
    }
}

TEST(Tiff, WriterTakesRowsAsTheyCome) {
    // Rows handed out one at a time from one buffer, the colours told first.
    class Rows : public RowSource {
    public:
        explicit Rows(const Image& image) : image_(image), row_(static_cast<std::size_t>(image.width)) {}
        std::int32_t width() const override { return image_.width; }
        std::int32_t height() const override { return image_.height; }
        const Pixel* row(std::int32_t y) override {
            // Checks that the writer makes one pass from the top down; asking for a row twice or
            // skipping one fails here.
            EXPECT_EQ(y, next_++) << "rows asked for in order, once";
            // The same buffer is refilled for each row, so a writer that held on to an earlier
            // pointer would see the wrong pixels and the output would differ.
            std::copy_n(&image_.at(0, y), image_.width, row_.data());
            return row_.data();
        }
        // Supplies the summary of colours before any row is read, so the writer can choose its
        // layout without a pass of its own over the pixels.
        bool colours(bool withPalette, ColourSummary& out) override {
            out = summarizeColours(image_, withPalette);
            return true;
        }

    private:
        const Image& image_;
        std::vector<Pixel> row_;
        std::int32_t next_ = 0;
    };
    // A sink that can only append, as a pipe.
    class Pipe : public ByteSink {
    public:
        void write(const void* data, std::size_t size) override {
            const auto* b = static_cast<const std::uint8_t*>(data);
            bytes.insert(bytes.end(), b, b + size);
        }
        Bytes bytes;
    };
    Metadata metadata;
    metadata.exif = test::cameraExif(false);
    metadata.iccProfile.assign(300, 7);
    Frames more;
    more.moreFrames = {test::randomImage(5, 3, 2)};
    for (const Image& image : {test::randomImage(1000, 300, 4, true), test::grayImage(3, 2, {0, 50, 100, 150, 200, 255})}) {
        for (const bool pages : {false, true}) {
            WriteOptions options;
            if (pages) options.frames = &more;
            Bytes whole;
            encodeTiff(image, metadata, options, whole);
            // Two sources are needed because each one counts its rows and can be read through
            // once.
            Rows rows(image), again(image);
            Bytes patched;
            VectorSink toMemory(patched);
            encodeRowsTiff(rows, metadata, options, toMemory);
            Pipe pipe;
            encodeRowsTiff(again, metadata, options, pipe);
            // The output must be byte for byte the same whether the picture came whole or by rows,
            // and whether the sink is a vector or can only append.
            EXPECT_TRUE(patched == whole);
            EXPECT_TRUE(pipe.bytes == whole);
            const Decoded back = decodeTiff(whole.data(), whole.size());
            EXPECT_EQ(pixelDifference(image, *back.image), "");
            EXPECT_FALSE(back.metadata.exif.empty());
        }
    }
}

TEST(Tiff, DeepSamplesAreSaidToBeReduced) {
    for (const int bits : {8, 12, 16}) {
        const Kind k{"gray", bits, PHOTOMETRIC_MINISBLACK};
        const Bytes file = libtiffFile(k);
        const Decoded d = readPicture(file.data(), file.size());
        EXPECT_EQ(d.metadata.bitsPerSample, bits);
        const std::vector<std::string> expected = {std::to_string(bits) + "-bit samples are reduced to 8 bits"};
        // The warning is for depths above 8 bits: 8-bit samples lose nothing and must not produce
        // one.
        EXPECT_EQ(d.metadata.warnings, bits > 8 ? expected : std::vector<std::string>{});
    }
    const std::string path = test::makeTempDir() + "/elevation.tif";
    const Bytes file = libtiffFile(kinds[1]);
    test::writeFile(path, std::string(file.begin(), file.end()));
    const test::ToolRun run = test::runTool({"-i", path, "-o", path + ".png"}, "");
    EXPECT_EQ(run.status, 0) << run.err;
    // Compares the complete error output, so any further message, or the same warning given twice,
    // fails too.
    EXPECT_EQ(run.err, "image: warning: " + path + ": 16-bit samples are reduced to 8 bits\n");
    const test::ToolRun info = test::runTool({"-i", path, "-info"}, "");
    EXPECT_NE(info.out.find("bits per sample: 16"), std::string::npos) << info.out;
}

#endif

}  // namespace
}  // namespace img::codec
