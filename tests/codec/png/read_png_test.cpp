// PNG reading: every stored form reads as libpng decodes it, with our
// scaling of 16-bit samples, whole or by region; our own reading of the image
// data gives libpng's pixels and refusals.
#include <gtest/gtest.h>

#if IMAGE_HAVE_PNG
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "codec/formats.h"
#include "codec/codec_checks.h"
#include "codec/codec_error.h"
#include "codec/read.h"
#include "codec/write.h"
#include "image/error.hpp"
#include "core/parallel.h"
#include "support/test_support.h"

using namespace img;
using namespace img::codec;
using namespace img::test;

namespace {

// A PNG written by libpng itself, from samples of the stored form.
struct Stored {
    int width, height, colourType, bitDepth;
    bool interlaced = false;
    std::vector<std::uint16_t> samples;  // row by row, channel by channel
    std::vector<png_color> palette = {};
    std::vector<png_byte> alphas = {};     // tRNS of a palette
    png_color_16 transparent = {};         // tRNS of gray or RGB
    bool hasTransparent = false;
    std::vector<std::uint8_t> exif = {};
    int filters = PNG_ALL_FILTERS;
    std::size_t idatBytes = 0;  // the most a chunk of image data holds (0: libpng's default)
};

void appendBytes(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

bool writeWithLibpng(const Stored& s, std::vector<std::uint8_t>& out, std::vector<std::vector<png_byte>>& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colourType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
    if (!s.alphas.empty()) png_set_tRNS(png, info, s.alphas.data(), static_cast<int>(s.alphas.size()), nullptr);
    if (s.hasTransparent) png_set_tRNS(png, info, nullptr, 0, &s.transparent);
    if (!s.exif.empty())
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(s.exif.size()), const_cast<png_bytep>(s.exif.data()));
    png_set_filter(png, 0, s.filters);
    if (s.idatBytes) png_set_compression_buffer_size(png, s.idatBytes);
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::vector<std::uint8_t> storedPng(const Stored& s) {
    const int channels = s.colourType == 0 || s.colourType == 3 ? 1 : s.colourType == 2 ? 3 : s.colourType == 4 ? 2 : 4;
    std::vector<std::vector<png_byte>> rows(s.height);
    std::size_t i = 0;
    for (int y = 0; y < s.height; ++y) {
        rows[y].assign((static_cast<std::size_t>(s.width) * channels * s.bitDepth + 7) / 8, 0);
        for (int x = 0; x < s.width * channels; ++x, ++i) {
            const unsigned v = s.samples.at(i);
            if (s.bitDepth == 16) {
                rows[y][2 * x] = static_cast<png_byte>(v >> 8);
                rows[y][2 * x + 1] = static_cast<png_byte>(v);
            } else {
                const int bit = x * s.bitDepth;
                rows[y][bit / 8] |= static_cast<png_byte>(v << (8 - s.bitDepth - bit % 8));
            }
        }
    }
    std::vector<std::uint8_t> out;
    if (!writeWithLibpng(s, out, rows)) ADD_FAILURE() << "libpng refused the fixture";
    return out;
}

std::vector<Pixel> pixelsOf(const Image& image) { return {image.pixels, image.pixels + image.pixelCount}; }

Decoded decode(const std::vector<std::uint8_t>& bytes) { return readPicture(bytes.data(), bytes.size()); }

std::uint8_t scaled(unsigned v) { return static_cast<std::uint8_t>((v * 255 + 32767) / 65535); }

// A chunk as it is stored: length, type, body, CRC.
std::vector<std::uint8_t> chunk(const char* type, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out;
    const auto be32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
    };
    be32(static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    be32(static_cast<std::uint32_t>(crc32(crc32(0, out.data() + 4, 4), body.data(), static_cast<uInt>(body.size()))));
    return out;
}

// file with bytes put in before its IEND chunk.
std::vector<std::uint8_t> beforeEnd(std::vector<std::uint8_t> file, const std::vector<std::uint8_t>& bytes) {
    file.insert(file.end() - 12, bytes.begin(), bytes.end());
    return file;
}


}  // namespace

TEST(Png, ReadsEveryStoredForm) {
    const Pixel w{255, 255, 255, 255}, k{0, 0, 0, 255};
    struct Case {
        const char* what;
        Stored stored;
        std::vector<Pixel> want;
    };
    std::vector<Case> cases = {
        {"gray 1-bit", {3, 1, 0, 1, false, {1, 0, 1}}, {w, k, w}},
        {"gray 2-bit", {4, 1, 0, 2, false, {0, 1, 2, 3}}, {k, {85, 85, 85, 255}, {170, 170, 170, 255}, w}},
        {"gray 4-bit", {2, 1, 0, 4, false, {1, 15}}, {{17, 17, 17, 255}, w}},
        {"gray 16-bit", {3, 1, 0, 16, false, {0x7f7f, 0x8080, 0x0080}},
         {{scaled(0x7f7f), scaled(0x7f7f), scaled(0x7f7f), 255}, {128, 128, 128, 255}, {scaled(0x80), scaled(0x80), scaled(0x80), 255}}},
        {"gray with alpha", {2, 1, 4, 8, false, {10, 20, 30, 255}}, {{10, 10, 10, 20}, {30, 30, 30, 255}}},
        {"RGB 16-bit", {1, 1, 2, 16, false, {65535, 257, 32896}}, {{255, 1, scaled(32896), 255}}},
        {"RGBA 16-bit", {1, 1, 6, 16, false, {1, 2, 3, 32767}}, {{0, 0, 0, scaled(32767)}}},
        {"RGBA", {2, 1, 6, 8, false, {1, 2, 3, 4, 5, 6, 7, 8}}, {{1, 2, 3, 4}, {5, 6, 7, 8}}},
    };
    Stored palette{3, 1, 3, 2, false, {0, 1, 2}};
    palette.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    palette.alphas = {0, 128};
    cases.push_back({"palette 2-bit with tRNS", palette, {{10, 20, 30, 0}, {40, 50, 60, 128}, {70, 80, 90, 255}}});
    Stored keyed{2, 1, 2, 8, false, {1, 2, 3, 4, 5, 6}};
    keyed.transparent.red = 4, keyed.transparent.green = 5, keyed.transparent.blue = 6;
    keyed.hasTransparent = true;
    cases.push_back({"RGB with a transparent colour", keyed, {{1, 2, 3, 255}, {4, 5, 6, 0}}});
    Stored grayKey{2, 1, 0, 16, false, {1000, 2000}};
    grayKey.transparent.gray = 2000;
    grayKey.hasTransparent = true;
    cases.push_back({"gray 16-bit with a transparent value", grayKey,
                     {{scaled(1000), scaled(1000), scaled(1000), 255}, {scaled(2000), scaled(2000), scaled(2000), 0}}});

    // Interlaced: a picture large enough for every pass, 8 and 16 bits.
    for (const int depth : {8, 16}) {
        Stored s{9, 7, 2, depth, true, {}};
        std::vector<Pixel> want;
        for (int i = 0; i < 9 * 7; ++i) {
            const unsigned r = (i * 37) % 256, g = (i * 11) % 256, b = (255 - i) % 256;
            const unsigned m = depth == 16 ? 257 : 1;
            const unsigned off = depth == 16 && b < 255 ? 100 : 0;  // between the 8-bit levels
            s.samples.insert(s.samples.end(), {static_cast<std::uint16_t>(r * m), static_cast<std::uint16_t>(g * m),
                                               static_cast<std::uint16_t>(b * m + off)});
            want.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                            depth == 16 ? scaled(b * m + off) : static_cast<std::uint8_t>(b), 255});
        }
        cases.push_back({depth == 8 ? "interlaced" : "interlaced 16-bit", s, want});
    }
    for (const Case& c : cases) {
        const Decoded d = decode(storedPng(c.stored));
        EXPECT_EQ(d.format, Format::Png) << c.what;
        EXPECT_EQ(pixelsOf(*d.image), c.want) << c.what;
        // A 16-bit file says, once, that its samples are reduced.
        const std::vector<std::string> told = {"16-bit samples are reduced to 8 bits"};
        EXPECT_EQ(d.metadata.warnings, c.stored.bitDepth == 16 ? told : std::vector<std::string>{}) << c.what;
    }
}

// A region read by itself is the crop of the whole in every form that
// streams; an interlaced file is read whole. Rows below the region are
// never read: a file damaged below it still gives it.
TEST(Png, RegionIsTheCropOfTheWhole) {
    struct Form {
        const char* what;
        int colourType, bitDepth, channels;
    };
    for (const Form& f : {Form{"gray 1-bit", 0, 1, 1}, Form{"palette 4-bit", 3, 4, 1}, Form{"RGB", 2, 8, 3},
                          Form{"RGBA 16-bit", 6, 16, 4}, Form{"gray with alpha 16-bit", 4, 16, 2}}) {
        Stored s{13, 11, f.colourType, f.bitDepth};
        for (int i = 0; i < 13 * 11 * f.channels; ++i)
            s.samples.push_back(static_cast<std::uint16_t>((i * 7919u + i / 5 * 104729u) % (1u << f.bitDepth)));
        for (int k = 0; k < 16 && f.colourType == 3; ++k)
            s.palette.push_back({static_cast<png_byte>(k * 16), static_cast<png_byte>(255 - k), static_cast<png_byte>(k * 3)});
        expectRegionsAreCrops(storedPng(s), f.what);
    }
    Stored interlaced{9, 7, 2, 8, true, std::vector<std::uint16_t>(9 * 7 * 3, 40)};
    const std::vector<std::uint8_t> file = storedPng(interlaced);
    MemorySource source(file.data(), file.size());
    ImageSink sink;
    decodeRows(source, {{}, {1, 1, 2, 2}}, sink);
    EXPECT_EQ(sink.header().region, Region{});
    EXPECT_EQ(sink.header().width, 9);

    Image image = randomImage(300, 400, 5);
    std::vector<std::uint8_t> damaged = encodePicture(image, Format::Png, {}, {});
    damaged[damaged.size() - 100] ^= 0x55;  // in the last row's data
    EXPECT_THROW(decode(damaged), Error);
    std::uint64_t read = 0;
    const Region top{10, 5, 200, 40};
    EXPECT_EQ(pixelDifference(cropOf(image, top), *readRegion(damaged, top, &read).image), "");
    EXPECT_LT(read, damaged.size() / 4);
}

// 8-bit gray and colour, with alpha or without, read through our own
// inflate and unfilter: the pixels
// libpng gives, with each filter alone and all of them, image data split
// over many chunks, a region; and the same refusal for every cut of a file
// and for a byte changed anywhere in it.
TEST(Png, OwnRowsMatchLibpng) {
    const auto stored = [](int colourType, int filters, std::size_t idatBytes) {
        const int channels = colourType == 0 ? 1 : colourType == 4 ? 2 : colourType == 2 ? 3 : 4;
        Stored s{37, 23, colourType, 8};
        for (int i = 0; i < 37 * 23 * channels; ++i)
            s.samples.push_back(static_cast<std::uint16_t>((i % 37 < 20 ? i * 3 : i * 7919 + i / 11 * 13) % 256));
        s.filters = filters;
        s.idatBytes = idatBytes;
        return storedPng(s);
    };
    for (const int colourType : {0, 4, 2, 6})
        for (const int filters : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                                  PNG_ALL_FILTERS}) {
            const std::vector<std::uint8_t> file = stored(colourType, filters, filters == PNG_ALL_FILTERS ? 100 : 0);
            EXPECT_TRUE(fastMatchesReference([&] { return *decode(file).image; })) << colourType << " " << filters;
            EXPECT_TRUE(fastMatchesReference([&] { return *readRegion(file, {5, 7, 20, 9}).image; }))
                << colourType << " " << filters;
        }
    // Damage: on the reference path and on three threads (the pipeline's
    // order of faults), each cut and change.
    const auto outcomes = [](const std::vector<std::uint8_t>& bytes) {
        setExecutionPath(ExecutionPath::Reference);
        const Outcome reference = runOnce([&] { return *decode(bytes).image; });
        setExecutionPath(ExecutionPath::Fast);
        return describeDifference(reference, runOnce([&] { return *decode(bytes).image; }));
    };
    setThreadCount(3);
    struct Restore {
        ~Restore() { setThreadCount(0); }
    } restore;
    // A chunk after the image data, before IEND.
    const std::vector<std::uint8_t> sound = stored(2, PNG_ALL_FILTERS, 0);
    for (const char* type : {"ABCD", "PLTE", "IHDR", "IDAT", "tEXt", "abCD"})
        EXPECT_EQ(outcomes(beforeEnd(sound, chunk(type, {0, 0, 0}))), "") << type;
    for (const int colourType : {2, 4}) {
        const std::vector<std::uint8_t> file = stored(colourType, PNG_ALL_FILTERS, 200);
        for (std::size_t n = 0; n < file.size(); ++n) {
            ASSERT_EQ(outcomes({file.begin(), file.begin() + static_cast<long>(n)}), "") << colourType << ", cut to " << n;
            std::vector<std::uint8_t> changed = file;
            changed[n] ^= 0x21;
            ASSERT_EQ(outcomes(changed), "") << colourType << ", byte " << n << " changed";
        }
    }
}

// Nothing after the image data is kept, so nothing there is priced against
// the metadata limits: both ways of reading the rows take what would pass
// them before it.
TEST(Png, ChunksAfterTheImageDataAreNotPriced) {
    Stored s{9, 5, 2, 8, false, {}};
    for (int i = 0; i < 9 * 5 * 3; ++i) s.samples.push_back(static_cast<std::uint16_t>(i * 37 % 256));
    const std::vector<std::uint8_t> sound = storedPng(s);
    const std::vector<Pixel> pixels = pixelsOf(*decode(sound).image);
    // 17 MB of zeros, deflated: past the metadata limit once inflated.
    std::vector<std::uint8_t> bomb(compressBound(17u << 20));
    uLongf bombSize = bomb.size();
    ASSERT_EQ(compress(bomb.data(), &bombSize, std::vector<std::uint8_t>(17u << 20).data(), 17u << 20), Z_OK);
    bomb.resize(bombSize);
    const auto withHead = [&](std::vector<std::uint8_t> head) {
        head.insert(head.end(), bomb.begin(), bomb.end());
        return head;
    };
    std::vector<std::uint8_t> manyTexts, twoProfiles;
    for (int k = 0; k < 1025; ++k) {
        const std::vector<std::uint8_t> text = chunk("tEXt", {'k', 0, 'v'});
        manyTexts.insert(manyTexts.end(), text.begin(), text.end());
    }
    for (int k = 0; k < 2; ++k) {
        const std::vector<std::uint8_t> profile = chunk("iCCP", withHead({'p', 0, 0}));
        twoProfiles.insert(twoProfiles.end(), profile.begin(), profile.end());
    }
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"1025 tEXt", manyTexts},
        {"zTXt inflating to 17 MB", chunk("zTXt", withHead({'k', 0, 0}))},
        {"compressed iTXt inflating to 17 MB", chunk("iTXt", withHead({'k', 0, 1, 0, 0, 0}))},
        {"two iCCP", twoProfiles},
    };
    for (const auto& [name, late] : cases) {
        const std::vector<std::uint8_t> file = beforeEnd(sound, late);
        setExecutionPath(ExecutionPath::Reference);
        const Outcome reference = runOnce([&] { return *decode(file).image; });
        setExecutionPath(ExecutionPath::Fast);
        EXPECT_EQ(reference.error, "") << name;
        EXPECT_EQ(pixelsOf(reference.image), pixels) << name;
        EXPECT_TRUE(fastMatchesReference([&] { return *decode(file).image; })) << name;
    }
}

// A chunk may not claim a byte past the end of a file whose length is known,
// before the image data (libpng reading) or after it (our own rows too); one
// reaching the end exactly, without room for its CRC, ends early.
TEST(Png, ChunkPastTheEndOfTheFile) {
    Stored s{6, 4, 6, 8, false, {}};
    for (int i = 0; i < 6 * 4 * 4; ++i) s.samples.push_back(static_cast<std::uint16_t>(i * 11 % 256));
    const std::vector<std::uint8_t> sound = storedPng(s);
    const auto refusal = [](const std::vector<std::uint8_t>& bytes, ExecutionPath path) -> std::string {
        setExecutionPath(path);
        struct Restore {
            ~Restore() { setExecutionPath(ExecutionPath::Fast); }
        } restore;
        try {
            decode(bytes);
            return "decoded";
        } catch (const DecodeError& e) {
            return (e.kind() == Fault::Truncated ? "truncated: " : "other: ") + std::string(e.what());
        }
    };
    for (const std::size_t at : {std::size_t{33}, sound.size() - 12})
        for (std::uint32_t past = 0; past <= 34; ++past) {
            // An ancillary chunk's length and type, its data all the rest.
            std::vector<std::uint8_t> file(sound.begin(), sound.begin() + static_cast<long>(at));
            const std::uint32_t length = static_cast<std::uint32_t>(sound.size() - at) + past;
            for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(length >> (24 - 8 * i)));
            file.insert(file.end(), {'a', 'b', 'C', 'D'});
            file.insert(file.end(), sound.begin() + static_cast<long>(at), sound.end());
            const std::string expected = past == 0 ? "truncated: damaged PNG: the file ends early"
                                                   : "truncated: damaged PNG: a chunk runs past the end of the file";
            for (const ExecutionPath path : {ExecutionPath::Reference, ExecutionPath::Fast})
                EXPECT_EQ(refusal(file, path), expected) << "at " << at << ", " << past << " past the end";
        }
}

TEST(Png, ResolutionProfileAndOrientationPass) {
    Metadata metadata;
    metadata.xResolution = 3780;
    metadata.yResolution = 2000;
    // A profile libpng takes: a header, an empty tag table and 468 bytes of data.
    metadata.iccProfile.assign(600, 0);
    for (int k = 132; k < 600; ++k) metadata.iccProfile[k] = static_cast<std::uint8_t>(k * 37 % 251);
    std::uint8_t* icc = metadata.iccProfile.data();
    icc[2] = 2, icc[3] = 88;
    std::memcpy(icc + 4, "none", 4);
    icc[8] = 2, icc[9] = 0x10;
    std::memcpy(icc + 12, "mntrRGB XYZ ", 12);
    std::memcpy(icc + 36, "acsp", 4);
    const std::uint8_t d50[12] = {0, 0, 0xf6, 0xd6, 0, 1, 0, 0, 0, 0, 0xd3, 0x2d};
    std::memcpy(icc + 68, d50, 12);
    const Image image = randomImage(3, 2, 1);
    const Decoded back = decode(encodePicture(image, Format::Png, metadata, {}));
    EXPECT_EQ(back.metadata.xResolution, 3780);
    EXPECT_EQ(back.metadata.yResolution, 2000);
    EXPECT_EQ(back.metadata.iccProfile, metadata.iccProfile);

    // eXIf orientation 6: the stored 2 x 1 picture comes out turned upright, 1 x 2.
    Stored s{2, 1, 2, 8, false, {1, 2, 3, 4, 5, 6}};
    s.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0};
    const Decoded turned = decode(storedPng(s));
    ASSERT_EQ(turned.image->width, 1);
    EXPECT_EQ(pixelsOf(*turned.image), (std::vector<Pixel>{{1, 2, 3, 255}, {4, 5, 6, 255}}));
}

TEST(Png, DamagedFilesAreRefused) {
    const std::vector<std::uint8_t> good = storedPng({4, 4, 2, 8, false, std::vector<std::uint16_t>(48, 7)});
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 30);
    std::vector<std::uint8_t> badCrc = good;
    badCrc[30] ^= 1;  // inside IHDR
    // 100 bytes claiming 100000 x 100000: refused before anything is allocated.
    std::vector<std::uint8_t> huge(good.begin(), good.begin() + 33);
    for (const int at : {16, 20}) huge[at] = 0, huge[at + 1] = 0x01, huge[at + 2] = 0x86, huge[at + 3] = 0xa0;
    const uLong crc = crc32(0, huge.data() + 12, 17);
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    huge.resize(100, 0);
    const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
        {truncated, "damaged PNG: "}, {badCrc, "damaged PNG: "}, {huge, "picture too large: 100000 x 100000"}};
    for (const auto& [bytes, message] : cases) {
        try {
            decode(bytes);
            ADD_FAILURE() << message;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
        }
    }
    EXPECT_THROW(encodePicture(Image(0, 3), Format::Png, {}, {}), Error);
    // Every cut of a written file fails, up to its last byte.
    const Image image = randomImage(20, 9, 6, true);
    const std::vector<std::uint8_t> written = encodePicture(image, Format::Png, {}, {});
    expectCutsFail(decodePng, written, image);
}

#else
TEST(Png, ReadsEveryStoredForm) { GTEST_SKIP() << "built without libpng"; }
#endif
