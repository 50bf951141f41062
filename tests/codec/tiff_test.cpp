#ifdef IMAGE_HAVE_TIFF
#include <tiffio.h>
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/codec_checks.h"
#include "codec/formats.h"
#include "codec/orientation.h"
#include "image/error.hpp"
#include "support/test_support.h"

namespace img::codec {
namespace {

using test::pixelDifference;

#ifndef IMAGE_HAVE_TIFF

TEST(Tiff, NotBuiltIn) { GTEST_SKIP() << "TIFF is left out of this build: libtiff was not found"; }

#else

using Bytes = std::vector<std::uint8_t>;

enum Alpha { NoAlpha, Straight, Premultiplied };

struct Kind {
    const char* what;
    int bits;
    std::uint16_t photometric;
    Alpha alpha = NoAlpha;
    bool separate = false;
    bool tiled = false;
    std::uint16_t compression = COMPRESSION_NONE;
    bool lossy = false;  // compared with libtiff's own reading only
};

constexpr std::uint32_t W = 19, H = 13;  // neither strips of 4 rows nor 16 x 16 tiles divide it

int colourSamples(const Kind& k) {
    switch (k.photometric) {
        case PHOTOMETRIC_RGB: case PHOTOMETRIC_YCBCR: return 3;
        case PHOTOMETRIC_SEPARATED: return 4;
        default: return 1;
    }
}

// Sample s of pixel i, as the file stores it.
std::uint32_t sampleValue(const Kind& k, std::uint32_t i, int s) {
    std::uint32_t v = (i * 2654435761u) ^ (static_cast<std::uint32_t>(s + 1) * 40503u);
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    const std::uint32_t max = (1u << k.bits) - 1;
    if (k.alpha == Premultiplied && s < colourSamples(k)) {
        const std::uint32_t a = sampleValue(k, i, colourSamples(k));
        return v % (a + 1);  // premultiplied colour never exceeds its alpha
    }
    return v & max;
}

// Any depth to 8 bits: round(v * 255 / (2^bits - 1)).
std::uint8_t to8(std::uint32_t v, int bits) {
    return static_cast<std::uint8_t>(std::lround(v * 255.0 / ((1u << bits) - 1)));
}

std::uint16_t paletteEntry(int channel, int index) {
    const int values[3] = {index, 255 - index, (index * 7) % 256};
    return static_cast<std::uint16_t>(values[channel] * 257);
}

// The picture the samples stand for, or an empty one where only libtiff's own
// reading says what it is.
Image expectedPicture(const Kind& k) {
    if (k.lossy) return Image();
    Image image(W, H);
    const int colours = colourSamples(k);
    for (std::uint32_t i = 0; i < W * H; ++i) {
        Pixel& p = image.pixels[i];
        const auto at = [&](int s) { return to8(sampleValue(k, i, s), k.bits); };
        switch (k.photometric) {
            case PHOTOMETRIC_MINISBLACK: p.r = p.g = p.b = at(0); break;
            case PHOTOMETRIC_MINISWHITE: p.r = p.g = p.b = static_cast<std::uint8_t>(255 - at(0)); break;
            case PHOTOMETRIC_PALETTE: {
                const int index = static_cast<int>(sampleValue(k, i, 0));  // an index, not scaled
                p.r = static_cast<std::uint8_t>(paletteEntry(0, index) / 257);
                p.g = static_cast<std::uint8_t>(paletteEntry(1, index) / 257);
                p.b = static_cast<std::uint8_t>(paletteEntry(2, index) / 257);
                break;
            }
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
    if (k.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    if (k.alpha != NoAlpha) {
        const std::uint16_t extra[] = {
            static_cast<std::uint16_t>(k.alpha == Straight ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_ASSOCALPHA)};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (k.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<std::uint16_t> map[3];
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i) map[c].push_back(paletteEntry(c, i));
        TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    if (moreTags) moreTags(tif);
    const std::uint32_t blockW = k.tiled ? 16 : W;
    const std::uint32_t blockH = k.tiled ? 16 : (k.compression == COMPRESSION_JPEG ? 16 : 4);
    if (k.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, blockW);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, blockH);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, blockH);
    }
    const int planes = k.separate ? samples : 1;
    const int perPixel = k.separate ? 1 : samples;
    const std::size_t rowBytes = (static_cast<std::size_t>(blockW) * perPixel * k.bits + 7) / 8;
    for (int plane = 0; plane < planes; ++plane)
        for (std::uint32_t y0 = 0; y0 < H; y0 += k.tiled ? blockH : H)
            for (std::uint32_t x0 = 0; x0 < W; x0 += blockW) {
                const std::uint32_t rows = k.tiled ? blockH : H;
                std::vector<std::uint8_t> block(rowBytes * rows);
                for (std::uint32_t r = 0; r < rows && y0 + r < H; ++r)
                    for (std::uint32_t c = 0; c < blockW && x0 + c < W; ++c)
                        for (int s = 0; s < perPixel; ++s) {
                            const std::uint32_t v = sampleValue(k, (y0 + r) * W + x0 + c, plane + s);
                            const std::size_t n = static_cast<std::size_t>(c) * perPixel + s;
                            std::uint8_t* row = block.data() + r * rowBytes;
                            if (k.bits == 16) {
                                const std::uint16_t v16 = static_cast<std::uint16_t>(v);
                                std::memcpy(row + 2 * n, &v16, 2);
                            } else if (k.bits == 8) {
                                row[n] = static_cast<std::uint8_t>(v);
                            } else {
                                // Packed from the high bit of the first byte.
                                for (int b = 0; b < k.bits; ++b)
                                    if (v >> (k.bits - 1 - b) & 1) {
                                        const std::size_t bit = n * k.bits + b;
                                        row[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
                                    }
                            }
                        }
                if (k.tiled) {
                    EXPECT_GT(TIFFWriteTile(tif, block.data(), x0, y0, 0, static_cast<std::uint16_t>(plane)), 0);
                } else {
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
    EXPECT_TRUE(TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0));
    TIFFClose(tif);
    Image image(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
    for (std::size_t i = 0; i < raster.size(); ++i)
        image.pixels[i] = Pixel{static_cast<std::uint8_t>(TIFFGetR(raster[i])), static_cast<std::uint8_t>(TIFFGetG(raster[i])),
                                static_cast<std::uint8_t>(TIFFGetB(raster[i])), static_cast<std::uint8_t>(TIFFGetA(raster[i]))};
    return image;
}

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
    for (const Kind& k : kinds) {
        const Bytes file = libtiffFile(k);
        ASSERT_TRUE(detectTiff(file.data(), file.size())) << k.what;
        Decoded decoded;
        ASSERT_NO_THROW(decoded = decodeTiff(file.data(), file.size())) << k.what;
        EXPECT_EQ(decoded.format, Format::Tiff);
        const Image expected = expectedPicture(k);
        if (expected.width) {
            EXPECT_EQ(pixelDifference(expected, *decoded.image), "") << k.what;
        }
        // libtiff's RGBA reader takes 1, 2, 4, 8 and 16 bits; 16 it cuts rather than rounds.
        if (k.bits != 1 && k.bits != 2 && k.bits != 4 && k.bits != 8) continue;
        // libtiff's own RGBA reading premultiplies.
        Image ours = *decoded.image;
        if (k.alpha == Straight) continue;
        for (std::int32_t i = 0; i < ours.pixelCount; ++i) {
            Pixel& p = ours.pixels[i];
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
        const Decoded upright = decodeTiff(libtiffFile(k).data(), libtiffFile(k).size());
        for (std::uint16_t orientation : {2, 6, 8}) {
            const Bytes file = libtiffFile(k, orientation);
            const Decoded turned = decodeTiff(file.data(), file.size());
            const ImagePtr expected = applyOrientation(std::make_unique<Image>(*upright.image), orientation);
            EXPECT_EQ(pixelDifference(*expected, *turned.image), "") << k.what << " orientation " << orientation;
        }
    }
    const Decoded sideways = decodeTiff(libtiffFile(kinds[5], 6).data(), libtiffFile(kinds[5], 6).size());
    EXPECT_EQ(sideways.image->width, static_cast<std::int32_t>(H));
}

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
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc.size()), icc.data());
        });
        const Decoded decoded = decodeTiff(file.data(), file.size());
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
    EXPECT_NEAR(back.metadata.xResolution, 2835, 1e-3);
    EXPECT_NEAR(back.metadata.yResolution, 5670, 1e-3);
    EXPECT_EQ(back.metadata.iccProfile, icc);
}

TEST(Tiff, WriterKeepsEveryPixelInTheSmallestLayout) {
    Image alphaGray = test::grayImage(3, 2, {0, 50, 100, 150, 200, 255});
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
    EXPECT_THROW(encodeTiff(Image(0, 4), {}, {}, out), Error);
    EXPECT_TRUE(out.empty());
}

TEST(Tiff, DamagedFilesFailQuietly) {
    // libtiff's own complaints never reach standard error.
    testing::internal::CaptureStderr();
    for (const Kind& k : {kinds[1], kinds[8], kinds[15]}) {
        const Bytes file = libtiffFile(k);
        const Decoded whole = decodeTiff(file.data(), file.size());
        test::expectCutsFail(decodeTiff, file, *whole.image);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    try {
        const Bytes file = libtiffFile(kinds[5]);
        decodeTiff(file.data(), file.size() - 40);
        ADD_FAILURE() << "a cut file decoded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("TIFF"), std::string::npos) << e.what();
    }
}

TEST(Tiff, HugeSizeFailsBeforeAllocating) {
    // Header and one directory: 100000 x 100000 gray in one strip of 8 bytes.
    auto entry = [](Bytes& b, std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        const std::uint8_t e[12] = {std::uint8_t(tag), std::uint8_t(tag >> 8), std::uint8_t(type), 0, 1, 0, 0, 0,
                                    std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                                    std::uint8_t(value >> 24)};
        b.insert(b.end(), e, e + 12);
    };
    Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0, 7, 0};
    entry(file, 256, 4, 100000);
    entry(file, 257, 4, 100000);
    entry(file, 258, 3, 8);
    entry(file, 262, 3, 1);
    entry(file, 273, 4, 100);
    entry(file, 278, 4, 100000);
    entry(file, 279, 4, 8);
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
    const std::vector<Image> rest = {test::grayImage(3, 2, {0, 50, 100, 150, 200, 250}),
                                     test::randomImage(5, 9, 8, true)};
    WriteOptions options;
    options.frames = &rest;
    Bytes file;
    encodeTiff(test::randomImage(4, 4, 7), {}, options, file);
    const Decoded back = decodeTiff(file.data(), file.size());
    ASSERT_EQ(back.frames.count(), 3u);
    EXPECT_EQ(pixelDifference(test::randomImage(4, 4, 7), *back.image), "");
    for (std::size_t k = 0; k < rest.size(); ++k) EXPECT_EQ(pixelDifference(rest[k], back.frames.rest[k]), "") << k;
    EXPECT_TRUE(back.frames.delays.empty());
    Bytes one;
    encodeTiff(rest[1], {}, {}, one);
    EXPECT_EQ(decodeTiff(one.data(), one.size()).frames.count(), 1u);
}

#endif

}  // namespace
}  // namespace img::codec
