// JPEG: what libjpeg-turbo decodes, upright and with CMYK turned into RGB;
// the writer's quality, subsampling, density and profile; damaged files.
#include <gtest/gtest.h>

#if IMAGE_HAVE_JPEG
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec_checks.h"
#include "codec/formats.h"
#include "codec/read.h"
#include "codec/write.h"
#include "image/error.hpp"
#include "image/operations.hpp"
#include "image/options.hpp"
#include "support/identity.h"
#include "support/test_support.h"

using namespace img;
using namespace img::codec;
using namespace img::test;

namespace {

struct Fixture {
    int width, height, components;  // 1 gray, 3 RGB, 4 CMYK
    bool progressive = false;
    std::vector<std::uint8_t> exif = {};  // an APP1 body after "Exif\0\0"
    int restartRows = 0;                  // a restart marker every so many rows of blocks
    int hSampling = 2, vSampling = 2;     // of the first of three components
    bool noisy = false;                   // samples that change from pixel to pixel
};

struct Jump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// A JPEG written by libjpeg-turbo itself: flat samples of value fill per
// component, so decoding is exact up to the colour conversion.
bool writeFixture(const Fixture& f, const std::vector<std::uint8_t>& fill, unsigned char** buffer, unsigned long* size) {
    jpeg_compress_struct c;
    Jump e;
    c.err = jpeg_std_error(&e.manager);
    e.manager.error_exit = [](j_common_ptr p) { std::longjmp(reinterpret_cast<Jump*>(p->err)->jump, 1); };
    if (setjmp(e.jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, buffer, size);
    c.image_width = f.width;
    c.image_height = f.height;
    c.input_components = f.components;
    c.in_color_space = f.components == 1 ? JCS_GRAYSCALE : f.components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    if (f.progressive) jpeg_simple_progression(&c);
    if (f.components == 3) c.comp_info[0].h_samp_factor = f.hSampling, c.comp_info[0].v_samp_factor = f.vSampling;
    c.restart_in_rows = f.restartRows;
    jpeg_start_compress(&c, TRUE);
    if (!f.exif.empty()) {
        std::vector<std::uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), f.exif.begin(), f.exif.end());
        jpeg_write_marker(&c, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    std::vector<JSAMPLE> row(static_cast<std::size_t>(f.width) * f.components);
    JSAMPROW rows[1] = {row.data()};
    while (c.next_scanline < c.image_height) {
        // Flat, or with restarts a ramp, so that damage shows.
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<JSAMPLE>(fill[i % f.components] + (f.restartRows ? i / f.components + c.next_scanline : 0) +
                                          (f.noisy ? (i * 7919 + c.next_scanline * 104729) % 97 : 0));
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

std::vector<std::uint8_t> fixture(const Fixture& f, const std::vector<std::uint8_t>& fill) {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = writeFixture(f, fill, &buffer, &size);
    std::vector<std::uint8_t> out(buffer, buffer + (ok ? size : 0));
    std::free(buffer);
    if (!ok) ADD_FAILURE() << "libjpeg refused the fixture";
    return out;
}

Decoded decode(const std::vector<std::uint8_t>& bytes) { return readPicture(bytes.data(), bytes.size()); }

int maxDifference(const Image& a, const Image& b) {
    int worst = 0;
    for (std::int32_t i = 0; i < a.pixelCount; ++i)
        for (const auto& [p, q] : {std::pair{a.pixels[i].r, b.pixels[i].r}, {a.pixels[i].g, b.pixels[i].g}, {a.pixels[i].b, b.pixels[i].b}})
            worst = std::max(worst, std::abs(p - q));
    return worst;
}

// The frame header's component count and the first component's sampling.
struct Frame {
    int components, h, v;
    bool progressive;
};
Frame frameOf(const std::vector<std::uint8_t>& jpeg) {
    for (std::size_t at = 2; at + 4 < jpeg.size();) {
        const int marker = jpeg[at + 1], length = (jpeg[at + 2] << 8) | jpeg[at + 3];
        if (marker == 0xc0 || marker == 0xc2)
            return {jpeg[at + 9], jpeg[at + 11] >> 4, jpeg[at + 11] & 15, marker == 0xc2};
        at += 2 + length;
    }
    return {0, 0, 0, false};
}

}  // namespace

TEST(Jpeg, ReadsBaselineProgressiveGrayAndCmyk) {
    struct Case {
        const char* what;
        Fixture f;
        std::vector<std::uint8_t> fill;
        Pixel want;
    };
    const std::vector<Case> cases = {
        {"baseline RGB", {16, 8, 3, false, {}}, {200, 100, 50}, {200, 100, 50, 255}},
        {"progressive RGB", {16, 8, 3, true, {}}, {200, 100, 50}, {200, 100, 50, 255}},
        {"gray", {9, 5, 1, false, {}}, {77}, {77, 77, 77, 255}},
        // libjpeg writes Adobe CMYK inverted: these are stored 255 - ink.
        {"CMYK", {8, 8, 4, false, {}}, {255, 128, 0, 200}, {200, 100, 0, 255}},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(fixture(c.f, c.fill));
        ASSERT_EQ(d.image->width, c.f.width) << c.what;
        EXPECT_EQ(d.format, Format::Jpeg);
        EXPECT_LE(maxDifference(*d.image, uniformImage(c.f.width, c.f.height, c.want)), 1) << c.what;
    }
}

// A baseline file at full size decodes a region by itself (the columns of
// the iMCUs about it, the rows above it skipped): the crop of the whole, in
// every sampling, with the regions' edges inside iMCUs and the picture's
// off them. The reading stops after the region's last row; a progressive
// file is decoded whole.
TEST(Jpeg, RegionIsTheCropOfTheWhole) {
    struct Case {
        const char* what;
        Fixture f;
    };
    const Case cases[] = {
        {"4:2:0", {150, 110, 3, false, {}, 0, 2, 2, true}}, {"4:2:2", {150, 110, 3, false, {}, 0, 2, 1, true}},
        {"4:4:4", {150, 110, 3, false, {}, 0, 1, 1, true}}, {"gray", {150, 110, 1, false, {}, 0, 1, 1, true}},
        {"CMYK", {150, 110, 4, false, {}, 0, 1, 1, true}},  {"restarts", {150, 110, 3, false, {}, 2, 2, 2, true}},
    };
    for (const Case& c : cases) expectRegionsAreCrops(fixture(c.f, {90, 140, 40, 10}), c.what);

    const std::vector<std::uint8_t> tall = fixture({64, 8000, 3, false, {}, 0, 2, 2, true}, {90, 140, 40});
    std::uint64_t read = 0;
    const Region top{8, 40, 30, 20};
    EXPECT_EQ(pixelDifference(cropOf(*decode(tall).image, top), *readRegion(tall, top, &read).image), "");
    EXPECT_LT(read, tall.size() / 4);

    const std::vector<std::uint8_t> progressive = fixture({40, 30, 3, true, {}, 0, 2, 2, true}, {90, 140, 40});
    MemorySource source(progressive.data(), progressive.size());
    ImageSink sink;
    decodeRows(source, {{}, {1, 1, 2, 2}}, sink);
    EXPECT_EQ(sink.header().region, Region{});
}

TEST(Jpeg, ExifOrientationTurnsThePictureUpright) {
    // Orientation 8 in a little-endian EXIF block: a 16 x 8 picture comes out 8 x 16.
    const std::vector<std::uint8_t> exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    const Decoded d = decode(fixture({16, 8, 3, false, exif}, {10, 20, 30}));
    EXPECT_EQ(d.image->width, 8);
    EXPECT_EQ(d.image->height, 16);
}

TEST(Jpeg, WriterQualitySamplingDensityAndProfile) {
    const Image image = randomImage(64, 48, 5);
    Metadata metadata;
    metadata.xResolution = metadata.yResolution = 300 / 0.0254;  // 300 dpi
    metadata.iccProfile.assign(70000, 9);  // more than one marker holds
    const std::vector<std::uint8_t> low = encodePicture(image, Format::Jpeg, metadata, {{.quality = 50}});
    const std::vector<std::uint8_t> high = encodePicture(image, Format::Jpeg, metadata, {});
    const Frame l = frameOf(low), h = frameOf(high);
    EXPECT_EQ(l.components, 3);
    EXPECT_EQ(std::pair(l.h, l.v), std::pair(2, 2));  // 4:2:0 below quality 90
    EXPECT_EQ(std::pair(h.h, h.v), std::pair(1, 1));  // 4:4:4 from 90
    EXPECT_FALSE(h.progressive);
    EXPECT_LT(low.size(), high.size());
    const Decoded back = decode(high);
    EXPECT_NEAR(back.metadata.xResolution, metadata.xResolution, 1e-9);
    EXPECT_EQ(back.metadata.iccProfile, metadata.iccProfile);
    // A gray picture is written with one component.
    EXPECT_EQ(frameOf(encodePicture(grayImage(2, 1, {3, 250}), Format::Jpeg, {}, {})).components, 1);
}

TEST(Jpeg, AProfileBeyond255SegmentsIsLeftOutWithAWarning) {
    // 255 APP2 segments of 65519 bytes each hold the largest; one byte more
    // would make a 256th, whose count byte reads 0.
    const std::size_t largest = std::size_t{255} * 65519;
    for (const std::size_t size : {largest, largest + 1}) {
        Metadata metadata;
        metadata.iccProfile.assign(size, 7);
        std::vector<std::string> heard;
        WriteOptions options;
        options.warn = [&heard](const std::string& m) { heard.push_back(m); };
        const Decoded back = decode(encodePicture(randomImage(2, 2, 1), Format::Jpeg, metadata, options));
        if (size == largest) {
            EXPECT_EQ(back.metadata.iccProfile, metadata.iccProfile);
            EXPECT_TRUE(heard.empty());
        } else {
            EXPECT_TRUE(back.metadata.iccProfile.empty());
            EXPECT_EQ(heard, std::vector<std::string>{"the ICC profile of 16707346 bytes is left out: a JPEG holds one of "
                                                      "16707345 bytes at most"});
        }
    }
}

TEST(Jpeg, DamagedFilesAreRefused) {
    const std::vector<std::uint8_t> good = fixture({64, 64, 3, false, {}}, {1, 2, 3});
    const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() * 2 / 3));
    std::vector<std::uint8_t> noFrame(good.begin(), good.begin() + 20);
    std::vector<std::uint8_t> huge = good;
    for (std::size_t at = 2; at + 9 < huge.size(); at += 2 + ((huge[at + 2] << 8) | huge[at + 3]))
        if (huge[at + 1] == 0xc0) huge[at + 5] = huge[at + 6] = huge[at + 7] = huge[at + 8] = 0xff;  // 65535 x 65535
    // Every cut fails but one without the end-of-picture marker alone, which
    // holds the whole picture.
    expectCutsFail(decodeJpeg, good, *decode(good).image, 2);
    for (const auto& bytes : {truncated, noFrame, huge}) {
        try {
            decode(bytes);
            ADD_FAILURE() << "decoded";
        } catch (const Error& e) {
            EXPECT_FALSE(std::string(e.what()).empty());
        }
    }
}

namespace {

// The picture libjpeg-turbo itself decodes at 1/denominator, upright as stored.
bool decodeScaledInto(const std::vector<std::uint8_t>& jpeg, unsigned denominator, Image* out);
Image decodeScaled(const std::vector<std::uint8_t>& jpeg, unsigned denominator);

}  // namespace

// Damage libjpeg-turbo decodes past with a warning (stray bytes before a
// restart marker, and the bad codes they make) decodes as it does, with
// one warning; a scan that ends at another marker is still refused.
TEST(Jpeg, DamageTheLibraryDecodesPastIsToldNotRefused) {
    const std::vector<std::uint8_t> good = fixture({64, 48, 3, false, {}, 1}, {10, 60, 110});
    std::size_t sos = 2;
    while (sos + 4 < good.size() && good[sos + 1] != 0xda) sos += 2 + ((good[sos + 2] << 8) | good[sos + 3]);
    std::size_t restart = sos;
    while (restart + 1 < good.size() && !(good[restart] == 0xff && good[restart + 1] == 0xd0)) ++restart;
    ASSERT_LT(restart + 1, good.size());
    // Ones where the first interval's codes were, and stray bytes before its marker.
    std::vector<std::uint8_t> stray = good;
    std::fill_n(stray.begin() + static_cast<long>(sos + 24), 8, 0xfe);
    const std::uint8_t junk[] = {0x5a, 0xa5, 0x3c};
    stray.insert(stray.begin() + static_cast<long>(restart), junk, junk + 3);
    const Decoded decoded = decode(stray);
    EXPECT_EQ(maxDifference(decodeScaled(stray, 1), *decoded.image), 0);
    EXPECT_GT(maxDifference(decodeScaled(good, 1), *decoded.image), 0) << "the damage shows";
    ASSERT_EQ(decoded.metadata.warnings.size(), 1u);
    EXPECT_EQ(decoded.metadata.warnings[0].rfind("corrupt JPEG data: ", 0), 0u) << decoded.metadata.warnings[0];
    // The tool says it once, after the file's name.
    const std::string path = makeTempDir() + "/stray.jpg";
    writeFile(path, std::string(stray.begin(), stray.end()));
    const ToolRun run = runTool({"-i", path, "-o", path + ".png"}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "image: warning: " + path + ": " + decoded.metadata.warnings[0] + "\n");
    // The end of the picture inside its scan: refused, not grayed out.
    std::vector<std::uint8_t> ended = good;
    ended[restart + 1] = 0xd9;
    EXPECT_THROW(decode(ended), Error);
}

namespace {

// The picture libjpeg-turbo itself decodes at 1/denominator, upright as stored.
bool decodeScaledInto(const std::vector<std::uint8_t>& jpeg, unsigned denominator, Image* out) {
    jpeg_decompress_struct d;
    Jump e;
    d.err = jpeg_std_error(&e.manager);
    e.manager.error_exit = [](j_common_ptr p) { std::longjmp(reinterpret_cast<Jump*>(p->err)->jump, 1); };
    if (setjmp(e.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_RGBA;
    d.scale_num = 1;
    d.scale_denom = denominator;
    jpeg_start_decompress(&d);
    *out = Image(static_cast<std::int32_t>(d.output_width), static_cast<std::int32_t>(d.output_height));
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(out->pixels + std::size_t{d.output_scanline} * d.output_width);
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

Image decodeScaled(const std::vector<std::uint8_t>& jpeg, unsigned denominator) {
    Image out;
    if (!decodeScaledInto(jpeg, denominator, &out)) ADD_FAILURE() << "libjpeg refused the picture";
    return out;
}

}  // namespace

// A -thumbnail right after the read decodes at the scale the rule gives; any
// other step in between, and a box too large for the scale, keep the whole
// picture. The result is the thumbnail of that decode, with any thread count.
TEST(Jpeg, ThumbnailAfterTheReadDecodesScaled) {
    const std::vector<std::uint8_t> jpeg = encodePicture(randomImage(300, 200, 11), Format::Jpeg, {}, {});
    const std::string dir = makeTempDir(), path = dir + "/in.jpg";
    writeFile(path, std::string(jpeg.begin(), jpeg.end()));
    struct Case {
        std::vector<const char*> words;
        unsigned scale;
        int boxW, boxH;
    };
    const Case cases[] = {
        {{"-i", path.c_str(), "-thumbnail", "32", "32"}, 4, 32, 32},
        {{"-i", path.c_str(), "-thumbnail", "0", "13"}, 4, 0, 13},
        {{"-i", path.c_str(), "-thumbnail", "30", "1"}, 8, 30, 1},
        {{"-i", path.c_str(), "-thumbnail", "100", "100"}, 1, 100, 100},  // 1/2 is 150 wide, less than 200
        {{"-i", path.c_str(), "-crop", "0", "0", "300", "200", "-thumbnail", "32", "32"}, 1, 32, 32},
    };
    for (const Case& c : cases) {
        const Image expected = *thumbnail(decodeScaled(jpeg, c.scale), c.boxW, c.boxH);
        Outcome run;
        EXPECT_TRUE(fastMatchesReference([&] {
            ImagePtr image;
            applyOptions(image, static_cast<int>(c.words.size()), c.words.data());
            run.image = *image;
            return *image;
        })) << c.words[2];
        EXPECT_EQ(describeDifference({expected, ""}, run), "") << c.words[2] << " " << c.words[3];
    }
    // The scaled decode differs from the whole one, or the cases show nothing.
    ASSERT_NE(describeDifference({*thumbnail(decodeScaled(jpeg, 4), 32, 32), ""},
                                 {*thumbnail(decodeScaled(jpeg, 1), 32, 32), ""}),
              "");

    // Standard input read for a -thumbnail is read the same way.
    const ToolRun tool = runTool({"-thumbnail", "32", "32", "-format", "bmp"}, std::string(jpeg.begin(), jpeg.end()));
    ASSERT_EQ(tool.status, 0) << tool.err;
    EXPECT_EQ(tool.out, encodeBmp(*thumbnail(decodeScaled(jpeg, 4), 32, 32)));
}

#else
TEST(Jpeg, ReadsBaselineProgressiveGrayAndCmyk) { GTEST_SKIP() << "built without libjpeg"; }
#endif
