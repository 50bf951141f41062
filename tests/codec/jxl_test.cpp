/*
 * Checks the JPEG XL codec by passing pictures through encodeJxl and decodeJxl and comparing
 * pixels, metadata and error messages. Where encodeJxl alone can't give the wanted input,
 * libraryFile drives libjxl directly with a chosen colour space, orientation and depth, so the
 * reader is also tested apart from this codec's own writer. The cjxl and djxl commands serve as a
 * further peer when installed. A build without IMAGE_HAVE_JXL replaces these tests with one that
 * skips, while the detection test at the end is compiled in both builds.
 */
#ifdef IMAGE_HAVE_JXL
#include <jxl/encode.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec_checks.h"
#include "codec/codec_error.h"
#include "codec/formats.h"
#include "codec/read.h"
#include "codec/write.h"
#include "codec/registry.h"
#include "image/error.hpp"
#include "support/identity.h"
#include "support/test_support.h"

namespace img::codec {
namespace {

using test::bytesOf;
using test::haveCommand;
using test::pixelDifference;
using Bytes = std::vector<std::uint8_t>;

#ifndef IMAGE_HAVE_JXL

TEST(Jxl, NotBuiltIn) { GTEST_SKIP() << "JPEG XL is left out of this build: libjxl was not found"; }

#else

// Pictures of different sizes give 256, one more than two 8-bit samples can differ by, so a size
// mismatch fails whatever bound the caller sets. Alpha counts like the colour channels.
int largestGap(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return 256;
    int largest = 0;
    for (std::int32_t i = 0; i < a.pixelCount; ++i)
        for (const auto c : {&Pixel::r, &Pixel::g, &Pixel::b, &Pixel::a})
            largest = std::max(largest, std::abs(int{a.pixels[i].*c} - int{b.pixels[i].*c}));
    return largest;
}

// A file of the library's own encoder, its colour space, orientation and
// depth set (more than 8 bits: each sample given as 16, scaled).
Bytes libraryFile(const Image& image, const JxlColorEncoding& colour, JxlOrientation orientation,
                  std::uint32_t bits = 8) {
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    // Fills in the library's defaults first; the fields not set below keep them.
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<std::uint32_t>(image.width);
    info.ysize = static_cast<std::uint32_t>(image.height);
    info.bits_per_sample = bits;
    info.num_color_channels = 3;
    // libjxl counts alpha as an extra channel, not a colour one: three colour channels and one
    // extra make up the four interleaved samples of the pixel formats below.
    info.alpha_bits = bits;
    info.num_extra_channels = 1;
    // Without this the library converts the colours to its own XYB space, and the frame could not
    // be stored losslessly.
    info.uses_original_profile = JXL_TRUE;
    info.orientation = orientation;
    // The order is the library's: basic info, then colour encoding, then the frame.
    EXPECT_EQ(JxlEncoderSetBasicInfo(encoder, &info), JXL_ENC_SUCCESS);
    EXPECT_EQ(JxlEncoderSetColorEncoding(encoder, &colour), JXL_ENC_SUCCESS);
    // The settings belong to the encoder and go with it in JxlEncoderDestroy.
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    if (bits == 8) {
        const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        EXPECT_EQ(JxlEncoderAddImageFrame(settings, &format, image.pixels, static_cast<std::size_t>(image.pixelCount) * 4),
                  JXL_ENC_SUCCESS);
    } else {
        std::vector<std::uint16_t> wide(static_cast<std::size_t>(image.pixelCount) * 4);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.pixels);
        // 257 maps the 8-bit range onto the whole 16-bit one: 0 stays 0, 18 (0x12) becomes 4626
        // (0x1212) and 255 becomes 65535.
        for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<std::uint16_t>(bytes[i] * 257);
        const JxlPixelFormat format{4, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
        EXPECT_EQ(JxlEncoderAddImageFrame(settings, &format, wide.data(), wide.size() * 2), JXL_ENC_SUCCESS);
    }
    // Marks the frame just added as the last; it has to come before the output is asked for.
    JxlEncoderCloseInput(encoder);
    Bytes file(1 << 20);
    std::uint8_t* next = file.data();
    std::size_t room = file.size();
    // One call has to finish the file: if it outgrew the 1 MiB buffer, the status would ask for
    // more output and this check would fail.
    EXPECT_EQ(JxlEncoderProcessOutput(encoder, &next, &room), JXL_ENC_SUCCESS);
    // The call lowered room to the bytes left unused, so the difference is the length written.
    file.resize(file.size() - room);
    JxlEncoderDestroy(encoder);
    return file;
}

JxlColorEncoding srgb() {
    JxlColorEncoding c;
    // JXL_FALSE means not gray, matching the three colour channels of libraryFile.
    JxlColorEncodingSetToSRGB(&c, JXL_FALSE);
    return c;
}

// cjxl's files: lossless ones read to the source exactly, lossy ones to what
// djxl gives within one level (both round the same floating-point pixels).
TEST(Jxl, ReadsWhatTheReferenceEncoderWrites) {
    if (!haveCommand("cjxl") || !haveCommand("djxl")) GTEST_SKIP() << "cjxl and djxl (libjxl-tools) are not installed";
    const std::string dir = test::makeTempDir();
    const Image source = test::randomImage(50, 30, 9);
    Bytes png;
    encodePng(source, {}, {}, png);
    test::writeFile(dir + "/source.png", std::string(png.begin(), png.end()));
    for (const char* distance : {"0", "1.5"}) {
        const std::string file = dir + "/peer.jxl", back = dir + "/peer.png";
        ASSERT_EQ(std::system(("cjxl -d " + std::string(distance) + " " + dir + "/source.png " + file + " >/dev/null 2>&1").c_str()), 0);
        ASSERT_EQ(std::system(("djxl " + file + " " + back + " >/dev/null 2>&1").c_str()), 0);
        const Bytes jxl = bytesOf(test::readFile(file));
        ASSERT_EQ(detectFormat(jxl.data(), jxl.size())->format, Format::Jxl);
        const Decoded ours = decodeJxl(jxl.data(), jxl.size());
        const Bytes peerPng = bytesOf(test::readFile(back));
        const Decoded peer = decodePng(peerPng.data(), peerPng.size());
        // Distance 0 is cjxl's lossless mode, so the source itself is the reference; at 1.5 only
        // djxl's decode of the same file can be.
        if (std::string(distance) == "0")
            EXPECT_EQ(pixelDifference(source, *ours.image), "");
        else
            EXPECT_LE(largestGap(*peer.image, *ours.image), 1);
        EXPECT_TRUE(ours.metadata.iccProfile.empty()) << "an sRGB file needs no profile";
    }
}

// Quality 100 keeps pixels, alpha (also under alpha 0), the profile and the
// EXIF and XMP boxes; the profile of a non-sRGB space is given as ICC.
TEST(Jxl, LosslessRoundTripAndProfiles) {
    const Image image = test::randomImage(33, 17, 4, true);
    JxlColorEncoding p3 = srgb();
    // White point and transfer function stay those of sRGB; the primaries alone make the space a
    // different one.
    p3.primaries = JXL_PRIMARIES_P3;
    const Bytes wide = libraryFile(image, p3, JXL_ORIENT_IDENTITY);
    const Decoded read = decodeJxl(wide.data(), wide.size());
    EXPECT_EQ(pixelDifference(image, *read.image), "");
    // libraryFile stored the space as enumerated values and gave no ICC data, so this profile was
    // made from them on reading.
    ASSERT_FALSE(read.metadata.iccProfile.empty());

    // Starting from what was read carries the P3 profile into the second file, where it must come
    // back byte for byte.
    Metadata blocks = read.metadata;
    // A TIFF header and an empty directory: the smallest EXIF block.
    blocks.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    blocks.xmp = bytesOf("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    Bytes ours;
    encodeJxl(image, blocks, WriteOptions{{.quality = 100}}, ours);
    const Decoded back = decodeJxl(ours.data(), ours.size());
    EXPECT_EQ(pixelDifference(image, *back.image), "");
    EXPECT_EQ(back.metadata.iccProfile, read.metadata.iccProfile);
    EXPECT_EQ(back.metadata.exif, blocks.exif);
    EXPECT_EQ(back.metadata.xmp, blocks.xmp);

    Bytes plain;
    encodeJxl(image, {}, WriteOptions{{.quality = 100}}, plain);
    EXPECT_TRUE(decodeJxl(plain.data(), plain.size()).metadata.iccProfile.empty());
}

TEST(Jxl, QualityTradesSizeForFidelity) {
    Image image(64, 48);
    // Smooth ramps that stay within a byte: red reaches 63 * 4 = 252, green 47 * 5 = 235.
    for (std::int32_t i = 0; i < image.pixelCount; ++i)
        image.pixels[i] = Pixel{static_cast<std::uint8_t>(i % 64 * 4), static_cast<std::uint8_t>(i / 64 * 5), 90, 255};
    Bytes low, high;
    encodeJxl(image, {}, WriteOptions{{.quality = 10}}, low);
    encodeJxl(image, {}, WriteOptions{{.quality = 95}}, high);
    EXPECT_LT(low.size(), high.size());
    EXPECT_LE(largestGap(image, *decodeJxl(high.data(), high.size()).image), 12);
    Bytes out;
    EXPECT_THROW(encodeJxl(Image(3, 0), {}, {}, out), Error);
    EXPECT_THROW(encodePicture(image, Format::Jxl, {}, WriteOptions{{.quality = 101}}), OutputError);
}

// Orientation 6 (a quarter clockwise) and 2 (mirrored) are applied.
TEST(Jxl, TurnsThePictureUpright) {
    // Unequal sides make a missing quarter turn show in the size.
    const Image image = test::randomImage(5, 3, 2);
    const Bytes turned = libraryFile(image, srgb(), JXL_ORIENT_ROTATE_90_CW);
    const Decoded t = decodeJxl(turned.data(), turned.size());
    // Asserted, since the loops below index a 3 x 5 picture.
    ASSERT_EQ(t.image->width, 3);
    ASSERT_EQ(t.image->height, 5);
    // Clockwise, the source's left column read upwards becomes the top row: (0, 0) comes from (0,
    // 2), and the source's (0, 0) lands at (2, 0).
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 3; ++x) EXPECT_EQ(t.image->at(x, y), image.at(y, 2 - x));
    const Bytes mirrored = libraryFile(image, srgb(), JXL_ORIENT_FLIP_HORIZONTAL);
    const Decoded m = decodeJxl(mirrored.data(), mirrored.size());
    EXPECT_EQ(m.image->at(0, 0), image.at(4, 0));
}

// The library's work runs on the scheduler's threads: the same file and the
// same pixels at every thread count.
TEST(Jxl, SameBytesOnEveryThreadCount) {
    Image picture(700, 300);  // several 256 x 256 groups
    for (std::int32_t y = 0; y < picture.height; ++y)
        for (std::int32_t x = 0; x < picture.width; ++x)
            picture.at(x, y) = Pixel{static_cast<std::uint8_t>(x / 3), static_cast<std::uint8_t>(y * x / 400),
                                     static_cast<std::uint8_t>((x ^ y) & 255), 255};
    EXPECT_TRUE(test::fastMatchesReference([&] {
        Bytes file;
        encodeJxl(picture, {}, WriteOptions{{.quality = 80}}, file);
        // One row of four-byte pixels, rounded up to hold the whole file: 5 bytes take 2 pixels.
        Image bytes(static_cast<std::int32_t>((file.size() + 3) / 4), 1);
        std::memcpy(bytes.pixels, file.data(), file.size());
        const Decoded back = decodeJxl(file.data(), file.size());
        // The file's bytes, then its pixels, as one picture to compare.
        Image both(back.image->width, back.image->height + 1 + bytes.width / back.image->width + 1);
        std::memcpy(both.pixels, back.image->pixels, static_cast<std::size_t>(back.image->pixelCount) * 4);
        // The height leaves room: at 700 wide, 1500 pixels of file bytes get 1500 / 700 + 2 = 4
        // more rows, 2800 pixels.
        std::memcpy(both.pixels + back.image->pixelCount, bytes.pixels, static_cast<std::size_t>(bytes.width) * 4);
        return both;
    }));
}

// -info tells what the codestream holds: its depth and its own orientation.
TEST(Jxl, TellsTheCodestreamsDepthAndOrientation) {
    const Image image = test::randomImage(4, 3, 7);
    for (const std::uint32_t bits : {8u, 10u, 12u, 16u}) {
        const Bytes file = libraryFile(image, srgb(), JXL_ORIENT_ANTI_TRANSPOSE, bits);
        const Decoded d = decodeJxl(file.data(), file.size());
        EXPECT_EQ(d.metadata.bitsPerSample, static_cast<int>(bits));
        // The orientation is reported as stored, numbered as in EXIF, although the pixels are
        // already upright.
        EXPECT_EQ(d.metadata.orientation, 7) << bits << " bits";
        EXPECT_EQ(d.image->width, 3) << "orientation 7 turns the picture a quarter";
    }
}

// A cut file is a truncated one, and only the reader says so: nothing of
// the library's reaches standard error.
TEST(Jxl, DamagedFilesFail) {
    const Image image = test::randomImage(6, 5, 1, true);
    Bytes file;
    // Lossless, so the source picture can stand for the decoded one in expectCutsFail.
    encodeJxl(image, {}, WriteOptions{{.quality = 100}}, file);
    testing::internal::CaptureStderr();
    test::expectCutsFail(decodeJxl, file, image);
    // One cut soon after the signature and one just before the end; both must give the same fault
    // and message.
    for (const std::size_t n : {std::size_t{20}, file.size() - 3}) {
        try {
            readPicture(file.data(), n);
            ADD_FAILURE() << "a cut to " << n << " bytes decoded";
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.kind(), Fault::Truncated) << e.what();
            EXPECT_STREQ(e.what(), "the JPEG XL file ends early");
        }
    }
    // Covers the cuts decoded in this process; the capture ends here, before the tool is run.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The two-byte codestream signature followed by ones: enough to be recognised as JPEG XL, then
    // refused by the decoder.
    const Bytes bare = {0xFF, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_THROW(decodeJxl(bare.data(), bare.size()), Error);
    // The tool's standard error holds its own message alone, whatever the
    // library says of a damaged file.
    const test::ToolRun run = test::runTool({"-format", "png"}, std::string(bare.begin(), bare.end()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "image: damaged JPEG XL file\n");
}

#endif

TEST(Jxl, DetectedByCodestreamAndContainer) {
    const Bytes codestream = {0xFF, 0x0A, 0, 0};
    const Bytes container = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0, 0, 0};
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
    // A build without the codec has no detect function, and there both signatures must go
    // unrecognised.
    const bool built = codecOf(Format::Jxl).detect != nullptr;
    for (const Bytes* b : {&codestream, &container}) {
        const Codec* found = detectFormat(b->data(), b->size());
        EXPECT_EQ(found != nullptr && found->format == Format::Jxl, built);
    }
    // The JPEG signature shares the first byte 0xFF, so the second must be checked too. The result
    // may be null, as no JPEG codec is required here.
    const Codec* j = detectFormat(jpeg.data(), jpeg.size());
    EXPECT_TRUE(j == nullptr || j->format != Format::Jxl);
    // Lookup by extension ignores case and finds the entry even in a build without the codec.
    EXPECT_EQ(findByExtension("x.JXL")->format, Format::Jxl);
}

}  // namespace
}  // namespace img::codec
