#ifdef IMAGE_HAVE_WEBP
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec_checks.h"
#include "codec/formats.h"
#include "image/error.hpp"
#include "support/test_support.h"

namespace img::codec {
namespace {

using test::pixelDifference;
using test::randomImage;

#ifndef IMAGE_HAVE_WEBP

TEST(Webp, NotBuiltIn) { GTEST_SKIP() << "WebP is left out of this build: libwebp was not found"; }

#else

using Bytes = std::vector<std::uint8_t>;

// A picture whose alpha takes only a few values, which lossy alpha keeps.
Image withSomeAlpha(Image image) {
    for (std::int32_t i = 0; i < image.pixelCount; ++i) image.pixels[i].a = i % 3 == 0 ? 0 : 255;
    return image;
}

Bytes fromLibrary(const Image& image, bool lossless, int quality = 80) {
    std::uint8_t* out = nullptr;
    const auto* rgba = reinterpret_cast<const std::uint8_t*>(image.pixels);
    const std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba, image.width, image.height, image.width * 4, &out)
                                      : WebPEncodeRGBA(rgba, image.width, image.height, image.width * 4,
                                                       static_cast<float>(quality), &out);
    Bytes file(out, out + size);
    WebPFree(out);
    return file;
}

// What libwebp itself decodes the file to.
Image referenceDecode(const Bytes& file) {
    int w = 0, h = 0;
    std::uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
    EXPECT_NE(rgba, nullptr);
    Image image(w, h);
    if (rgba) std::memcpy(image.pixels, rgba, static_cast<std::size_t>(w) * h * 4);
    WebPFree(rgba);
    return image;
}

Bytes withChunks(const Bytes& file, const std::vector<std::pair<const char*, Bytes>>& chunks) {
    WebPMux* mux = WebPMuxNew();
    const WebPData image{file.data(), file.size()};
    EXPECT_EQ(WebPMuxSetImage(mux, &image, 1), WEBP_MUX_OK);
    for (const auto& [fourcc, bytes] : chunks) {
        const WebPData data{bytes.data(), bytes.size()};
        EXPECT_EQ(WebPMuxSetChunk(mux, fourcc, &data, 1), WEBP_MUX_OK);
    }
    WebPData out;
    WebPDataInit(&out);
    EXPECT_EQ(WebPMuxAssemble(mux, &out), WEBP_MUX_OK);
    Bytes result(out.bytes, out.bytes + out.size);
    WebPDataClear(&out);
    WebPMuxDelete(mux);
    return result;
}

TEST(Webp, DecodesAsLibwebpDoes) {
    const struct {
        const char* what;
        Image image;
        bool lossless;
    } cases[] = {
        {"lossy", randomImage(13, 7, 1), false},
        {"lossy with alpha", withSomeAlpha(randomImage(9, 11, 2)), false},
        {"lossless", randomImage(13, 7, 3), true},
        {"lossless with alpha", randomImage(5, 6, 4, true), true},
    };
    for (const auto& c : cases) {
        const Bytes file = fromLibrary(c.image, c.lossless);
        ASSERT_TRUE(detectWebp(file.data(), file.size()));
        const Decoded decoded = decodeWebp(file.data(), file.size());
        EXPECT_EQ(decoded.format, Format::Webp);
        EXPECT_EQ(pixelDifference(referenceDecode(file), *decoded.image), "") << c.what;
        if (c.lossless) {
            EXPECT_EQ(pixelDifference(c.image, *decoded.image), "") << c.what;
        }
    }
}

TEST(Webp, RoundTrips) {
    // Lossless keeps every pixel, the colour under alpha 0 too; quality 100 means lossless.
    const Image picture = randomImage(17, 5, 7, true);
    for (WriteOptions options : {WriteOptions{90, true}, WriteOptions{100, false}}) {
        Bytes file;
        encodeWebp(picture, {}, options, file);
        EXPECT_EQ(pixelDifference(picture, *decodeWebp(file.data(), file.size()).image), "");
    }
    // Lossy stays close on a smooth picture, and lower quality makes a smaller file.
    Image smooth(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) smooth.at(x, y) = Pixel{std::uint8_t(x * 8), std::uint8_t(y * 8), 128, 255};
    Bytes good, poor;
    encodeWebp(smooth, {}, WriteOptions{95, false}, good);
    encodeWebp(smooth, {}, WriteOptions{10, false}, poor);
    EXPECT_LT(poor.size(), good.size());
    const ImagePtr back = decodeWebp(good.data(), good.size()).image;
    int worst = 0;
    for (std::int32_t i = 0; i < smooth.pixelCount; ++i) {
        worst = std::max({worst, std::abs(back->pixels[i].r - smooth.pixels[i].r),
                          std::abs(back->pixels[i].g - smooth.pixels[i].g),
                          std::abs(back->pixels[i].b - smooth.pixels[i].b)});
        EXPECT_EQ(back->pixels[i].a, 255);
    }
    EXPECT_LE(worst, 12);
}

TEST(Webp, OrientationAndIccProfile) {
    // The 2 x 3 picture stored on its side with orientation 6 (a quarter clockwise).
    Image stored(2, 3);
    for (int i = 0; i < 6; ++i) stored.pixels[i] = Pixel{std::uint8_t(40 * i), 0, 0, 255};
    const Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes icc(300, 0x5a);
    const Bytes file = withChunks(fromLibrary(stored, true), {{"EXIF", exif}, {"ICCP", icc}});
    const Decoded decoded = decodeWebp(file.data(), file.size());
    ASSERT_EQ(decoded.image->width, 3);
    ASSERT_EQ(decoded.image->height, 2);
    // Top row of the upright picture: the stored left column, bottom to top.
    EXPECT_EQ(decoded.image->at(0, 0).r, 160);
    EXPECT_EQ(decoded.image->at(1, 0).r, 80);
    EXPECT_EQ(decoded.image->at(2, 0).r, 0);
    EXPECT_EQ(decoded.metadata.iccProfile, icc);

    // The writer keeps the profile, for lossy and lossless alike.
    Metadata metadata;
    metadata.iccProfile = icc;
    for (bool lossless : {false, true}) {
        Bytes written;
        encodeWebp(stored, metadata, WriteOptions{80, lossless}, written);
        EXPECT_EQ(decodeWebp(written.data(), written.size()).metadata.iccProfile, icc);
    }
}

TEST(Webp, EveryFrameOfAnAnimation) {
    const Image first = randomImage(6, 4, 11, true);
    const Image second = randomImage(6, 4, 12, true);
    WebPAnimEncoderOptions options;
    ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(6, 4, &options);
    ASSERT_NE(encoder, nullptr);
    WebPConfig config;
    ASSERT_TRUE(WebPConfigInit(&config));
    config.lossless = 1;
    config.exact = 1;
    int timestamp = 0;
    for (const Image* frame : {&first, &second}) {
        WebPPicture picture;
        ASSERT_TRUE(WebPPictureInit(&picture));
        picture.use_argb = 1;
        picture.width = 6;
        picture.height = 4;
        ASSERT_TRUE(WebPPictureImportRGBA(&picture, reinterpret_cast<const std::uint8_t*>(frame->pixels), 24));
        EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config));
        timestamp += 100;
        WebPPictureFree(&picture);
    }
    EXPECT_TRUE(WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr));
    WebPData data;
    WebPDataInit(&data);
    ASSERT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
    WebPAnimEncoderDelete(encoder);
    const Bytes file(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);

    // Fully transparent pixels come out as (0, 0, 0, 0) on the canvas.
    Image expected = first;
    for (std::int32_t i = 0; i < expected.pixelCount; ++i)
        if (expected.pixels[i].a == 0) expected.pixels[i] = Pixel{0, 0, 0, 0};
    const Decoded decoded = decodeWebp(file.data(), file.size());
    ImagePtr cleared = std::make_unique<Image>(*decoded.image);
    for (std::int32_t i = 0; i < cleared->pixelCount; ++i)
        if (cleared->pixels[i].a == 0) cleared->pixels[i] = Pixel{0, 0, 0, 0};
    EXPECT_EQ(pixelDifference(expected, *cleared), "");
    ASSERT_EQ(decoded.frames.frameCount(), 2u);
    EXPECT_EQ(decoded.frames.delays, (std::vector<std::int32_t>{100, 100}));
    // The second frame covers the whole canvas, its own alpha blended over the first.
    EXPECT_EQ(decoded.frames.moreFrames[0].width, 6);
}

// Our animations read back frame for frame (lossless), with delays, loop
// count and profile.
TEST(Webp, AnimationsRoundTrip) {
    const std::vector<Image> rest = {randomImage(7, 5, 2), randomImage(7, 5, 3)};
    Frames frames;
    frames.moreFrames = rest;
    frames.delays = {30, 500, 80};
    frames.loops = 4;
    WriteOptions options;
    options.quality = 100;
    options.frames = &frames;
    Metadata metadata;
    metadata.iccProfile.assign(200, 3);
    Bytes file;
    encodeWebp(randomImage(7, 5, 1), metadata, options, file);
    const Decoded back = decodeWebp(file.data(), file.size());
    ASSERT_EQ(back.frames.frameCount(), 3u);
    EXPECT_EQ(pixelDifference(randomImage(7, 5, 1), *back.image), "");
    for (std::size_t k = 0; k < rest.size(); ++k) EXPECT_EQ(pixelDifference(rest[k], back.frames.moreFrames[k]), "") << k;
    EXPECT_EQ(back.frames.delays, frames.delays);
    EXPECT_EQ(back.frames.loops, 4);
    EXPECT_EQ(back.metadata.iccProfile, metadata.iccProfile);
    // The first frame alone asked for: the others counted, not decoded.
    const Decoded first = test::firstFrameOnly(file);
    EXPECT_EQ(pixelDifference(randomImage(7, 5, 1), *first.image), "");
    EXPECT_TRUE(first.frames.moreFrames.empty());
    EXPECT_EQ(first.frames.frameCount(), 3u);
    EXPECT_EQ(first.metadata.iccProfile, metadata.iccProfile);
}

// A few bytes claiming a huge canvas, or many frames on a large one, are
// refused from the headers, before the library allocates its canvas.
TEST(Webp, AnimationClaimsAreBounded) {
    const auto animation = [](int frames, int canvasSide) {
        std::vector<Image> rest(static_cast<std::size_t>(frames - 1), Image(1, 1));
        // Frames unlike the one before: none merges away.
        for (std::size_t k = 0; k < rest.size(); ++k) rest[k].pixels[0] = Pixel{static_cast<std::uint8_t>(k + 10), 0, 0, 255};
        Frames more;
        more.moreFrames = rest;
        more.delays.assign(static_cast<std::size_t>(frames), 10);
        WriteOptions options;
        options.quality = 100;
        options.frames = &more;
        Bytes file;
        Image first(1, 1);
        first.pixels[0] = Pixel{9, 9, 9, 255};
        encodeWebp(first, {}, options, file);
        // The canvas's sides less one, 24 bits each, at bytes 24 and 27 of the VP8X chunk.
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < 3; ++k) file[24 + 3 * side + k] = static_cast<std::uint8_t>((canvasSide - 1) >> (8 * k));
        return file;
    };
    const struct {
        const char* what;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"1 x 1 frames on a 16000 x 16000 canvas", animation(2, 16000), "canvas limit"},
        {"65 frames on a 2048 x 2048 canvas", animation(65, 2048), "animation limit"},
    };
    for (const auto& c : cases) {
        try {
            decodeWebp(c.file.data(), c.file.size());
            ADD_FAILURE() << c.what << " decoded";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.what << ": " << e.what();
        }
    }
    EXPECT_EQ(decodeWebp(animation(3, 64).data(), animation(3, 64).size()).frames.frameCount(), 3u);
}

// A still that claims far more pixels than its bytes plainly hold is checked
// at a small scale before its picture is allocated: whole, it decodes as
// libwebp decodes it; damaged past its header, it fails all the same.
TEST(Webp, HighlyCompressedStillsAreCheckedFirst) {
    const Image uniform = test::uniformImage(4200, 4100, Pixel{30, 60, 90, 255});
    const Bytes file = fromLibrary(uniform, false, 50);
    ASSERT_GT(std::int64_t{uniform.pixelCount}, 64 * static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(pixelDifference(referenceDecode(file), *decodeWebp(file.data(), file.size()).image), "");
    Bytes damaged = file;
    std::fill(damaged.begin() + 40, damaged.end(), std::uint8_t{0xFF});
    EXPECT_THROW(decodeWebp(damaged.data(), damaged.size()), Error);
}

TEST(Webp, DamagedAndOversizedFilesFail) {
    const Image picture = randomImage(8, 8, 21, true);
    for (bool lossless : {false, true}) {
        const Bytes file = fromLibrary(picture, lossless);
        test::expectCutsFail(decodeWebp, file, referenceDecode(file));
        // A flipped byte in the middle of the bitstream may decode or fail, but never crash.
        for (std::size_t at = 20; at < file.size(); at += 3) {
            Bytes bad = file;
            bad[at] ^= 0x5a;
            try {
                decodeWebp(bad.data(), bad.size());
            } catch (const Error&) {
            }
        }
    }
    // An animation canvas of 60000 x 60000 (within what libwebp accepts) with nothing in it.
    Bytes huge = {'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x02, 0, 0, 0};
    for (int side = 0; side < 2; ++side)
        for (int shift = 0; shift < 24; shift += 8) huge.push_back(static_cast<std::uint8_t>((60000 - 1) >> shift));
    try {
        decodeWebp(huge.data(), huge.size());
        ADD_FAILURE() << "a 60000 x 60000 canvas decoded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
    Bytes out;
    EXPECT_THROW(encodeWebp(Image(0, 3), {}, {}, out), Error);
    EXPECT_THROW(encodeWebp(Image(16384, 1), {}, {}, out), Error);
    EXPECT_TRUE(out.empty());
}

#endif

}  // namespace
}  // namespace img::codec
