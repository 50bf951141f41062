#ifdef IMAGE_HAVE_HEIF
#include <libheif/heif.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/codec_checks.h"
#include "codec/codec_error.h"
#include "codec/formats.h"
#include "codec/read.h"
#include "codec/write.h"
#include "fuzz/hostile_inputs.h"
#include "codec/registry.h"
#include "core/parallel.h"
#include "image/error.hpp"
#include "support/test_support.h"

namespace img::codec {
namespace {

using test::bytesOf;
using test::haveCommand;
using test::pixelDifference;
using Bytes = std::vector<std::uint8_t>;

#ifndef IMAGE_HAVE_HEIF

TEST(Heif, NotBuiltIn) { GTEST_SKIP() << "HEIC and AVIF are left out of this build: libheif was not found"; }

#else

// The largest difference of any component, and the mean of all of them.
struct Gap {
    // Starts at zero, the value for equal pictures, and grows as gapOf meets differences.
    int largest = 0;
    double mean = 0;
};
Gap gapOf(const Image& a, const Image& b) {
    Gap gap;
    // Pictures of different size cannot be compared by pixel. 256 is more than two bytes can
    // differ, so each limit the tests set on a gap fails.
    if (a.width != b.width || a.height != b.height) return {256, 256};
    double sum = 0;
    for (std::int32_t i = 0; i < a.pixelCount; ++i)
        for (const auto c : {&Pixel::r, &Pixel::g, &Pixel::b, &Pixel::a}) {
            // Widened to int before subtracting, so that the difference keeps its sign until abs.
            const int d = std::abs(int{a.pixels[i].*c} - int{b.pixels[i].*c});
            gap.largest = std::max(gap.largest, d);
            sum += d;
        }
    // Four components per pixel. The pictures need at least one pixel, or this divides zero by
    // zero.
    gap.mean = sum / (4.0 * a.pixelCount);
    return gap;
}

// A smooth picture (lossy codecs keep it well) with some texture.
Image smoothImage(std::int32_t width, std::int32_t height) {
    // Red and green climb evenly; blue is a sawtooth from 60 to 186 along the diagonals, dropping
    // back wherever x + y reaches a multiple of 64.
    Image image(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            image.at(x, y) = Pixel{static_cast<std::uint8_t>(x * 255 / width), static_cast<std::uint8_t>(y * 255 / height),
                                   static_cast<std::uint8_t>((x + y) % 64 * 2 + 60), 255};
    return image;
}

// Files made by the peer encoder read to the pixels the peer decoder gives,
// within one level per component (the two differ only in where they round
// from YCbCr); a lossy file stays close to its source.
TEST(Heif, ReadsWhatTheEncoderOfTheLibraryWrites) {
    // The peer tools are separate programs, so a machine with the library may still lack them.
    if (!haveCommand("heif-enc") || !haveCommand("heif-convert"))
        GTEST_SKIP() << "heif-enc and heif-convert (libheif-examples) are not installed";
    const std::string dir = test::makeTempDir();
    const Image source = smoothImage(96, 64);
    test::writeFile(dir + "/source.png", [&] {
        Bytes png;
        encodePng(source, {}, {}, png);
        return std::string(png.begin(), png.end());
    }());
    const struct {
        const char* name;
        const char* flags;
        Format format;
    } cases[] = {{"heic", "-q 80", Format::Heic}, {"avif", "-A -q 80", Format::Avif}};
    for (const auto& c : cases) {
        const std::string file = dir + "/peer." + c.name, back = dir + "/peer-" + c.name + ".png";
        // Both tools run through the shell, which is why their output can be redirected. A status
        // other than 0 ends the test, since there would be no file to compare.
        ASSERT_EQ(std::system(("heif-enc " + std::string(c.flags) + " -o " + file + " " + dir + "/source.png >/dev/null 2>&1").c_str()), 0) << c.name;
        ASSERT_EQ(std::system(("heif-convert " + file + " " + back + " >/dev/null 2>&1").c_str()), 0) << c.name;
        const Bytes heif = bytesOf(test::readFile(file));
        const Decoded ours = (c.format == Format::Heic ? decodeHeic : decodeAvif)(heif.data(), heif.size());
        EXPECT_EQ(ours.format, c.format);
        EXPECT_EQ(detectFormat(heif.data(), heif.size())->format, c.format) << c.name;
        const Bytes png = bytesOf(test::readFile(back));
        // The peer's result travels as PNG, which is lossless, so the gap below holds the
        // difference between the two decoders and nothing from the transport.
        const Decoded peer = decodePng(png.data(), png.size());
        const Gap toPeer = gapOf(*peer.image, *ours.image);
        EXPECT_LE(toPeer.largest, 1) << c.name;
        const Gap toSource = gapOf(source, *ours.image);
        // The mean is used against the source because a lossy codec may miss single pixels by far
        // more than 3, above all where blue drops back.
        EXPECT_LT(toSource.mean, 3.0) << c.name;
    }
}

// Lets one loop run a check on both formats through function pointers; the name is there to tell
// in a failure which of them it was.
struct Kind {
    Format format;
    const char* name;
    DecodeFunction decode;
    EncodeFunction encode;
};
const Kind kinds[] = {{Format::Heic, "heic", decodeHeic, encodeHeic}, {Format::Avif, "avif", decodeAvif, encodeAvif}};

// Quality 100 is lossless: alpha and colour come back exactly, also under
// transparent pixels; the profile, EXIF and XMP come back byte for byte.
TEST(Heif, LosslessRoundTripKeepsPixelsAndProfile) {
    Image image = test::randomImage(37, 21, 5, true);
    Metadata metadata;
    // A TIFF header and an empty directory: the smallest EXIF block.
    metadata.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    metadata.xmp = test::bytesOf("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    metadata.iccProfile.assign(300, 7);
    for (std::size_t k = 0; k < metadata.iccProfile.size(); ++k) metadata.iccProfile[k] = static_cast<std::uint8_t>(k * 13);
    for (const Kind& codec : kinds) {
        const Format format = codec.format;
        Bytes file;
        codec.encode(image, metadata, WriteOptions{{.quality = 100}}, file);
        const Decoded back = codec.decode(file.data(), file.size());
        EXPECT_EQ(pixelDifference(image, *back.image), "") << codec.name;
        EXPECT_EQ(back.metadata.iccProfile, metadata.iccProfile) << codec.name;
        EXPECT_EQ(back.metadata.exif, metadata.exif) << codec.name;
        EXPECT_EQ(back.metadata.xmp, metadata.xmp) << codec.name;
        EXPECT_EQ(back.format, format);
    }
}

// Lower quality gives a smaller file that still looks like the picture.
TEST(Heif, QualityTradesSizeForFidelity) {
    const Image image = smoothImage(64, 64);
    for (const Kind& codec : kinds) {
        Bytes low, high;
        codec.encode(image, {}, WriteOptions{{.quality = 20}}, low);
        codec.encode(image, {}, WriteOptions{{.quality = 90}}, high);
        EXPECT_LT(low.size(), high.size()) << codec.name;
        const Decoded back = codec.decode(high.data(), high.size());
        EXPECT_LT(gapOf(image, *back.image).mean, 3.0) << codec.name;
        EXPECT_TRUE(back.metadata.iccProfile.empty());
    }
    Bytes out;
    EXPECT_THROW(encodeHeic(Image(0, 4), {}, {}, out), Error);
    EXPECT_THROW(encodePicture(image, Format::Avif, {}, WriteOptions{{.quality = 0}}), OutputError);
}

// The file's rotation is applied: a wide picture turned a quarter clockwise
// reads tall, its left edge on top.
TEST(Heif, TurnsThePictureUpright) {
    Image wide(64, 32);
    for (std::int32_t y = 0; y < 32; ++y)
        for (std::int32_t x = 0; x < 64; ++x) wide.at(x, y) = x < 32 ? Pixel{250, 10, 10, 255} : Pixel{10, 10, 250, 255};
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(context, heif_compression_AV1, &encoder).code, heif_error_Ok);
    heif_image* picture = nullptr;
    heif_image_create(64, 32, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &picture);
    heif_image_add_plane(picture, heif_channel_interleaved, 64, 32, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    for (int y = 0; y < 32; ++y) std::memcpy(plane + y * stride, &wide.at(0, y), 64 * 4);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = heif_orientation_rotate_90_cw;
    ASSERT_EQ(heif_context_encode_image(context, picture, encoder, options, nullptr).code, heif_error_Ok);
    Bytes file;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* out) {
        auto* bytes = static_cast<const std::uint8_t*>(data);
        static_cast<Bytes*>(out)->insert(static_cast<Bytes*>(out)->end(), bytes, bytes + size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    ASSERT_EQ(heif_context_write(context, &writer, &file).code, heif_error_Ok);
    heif_encoding_options_free(options);
    heif_image_release(picture);
    heif_encoder_release(encoder);
    heif_context_free(context);

    const Decoded decoded = decodeAvif(file.data(), file.size());
    ASSERT_EQ(decoded.image->width, 32);
    ASSERT_EQ(decoded.image->height, 64);
    EXPECT_GT(decoded.image->at(16, 8).r, 200);
    EXPECT_GT(decoded.image->at(16, 56).b, 200);
}

// The encoders' own pools count against the run's threads: at most that
// many workers (AV1 takes two where the run allows one), x265 one more that
// deals out its rows. The bytes are the same whatever the count, as every
// result is.
#if defined(__SANITIZE_THREAD__)
constexpr bool underThreadSanitizer = true;
#else
constexpr bool underThreadSanitizer = false;
#endif

TEST(Heif, EncoderThreadsFollowTheRunAndKeepTheBytes) {
    struct Restore {
        ~Restore() { setThreadCount(0); }
    } restore;
    const Image image = test::randomImage(300, 200, 8);
    for (const Kind& codec : kinds) {
        Bytes first;
        for (int threads : {1, 3, 8}) {
            setThreadCount(threads);
            std::atomic<int> sink{0};
            parallelFor(10000, 1, [&](std::int64_t b, std::int64_t e) { sink += static_cast<int>(e - b); });
            const int before = test::liveThreadCount();
            test::ThreadPeak peak;
            Bytes file;
            codec.encode(image, {}, WriteOptions{{.quality = 60}}, file);
            // Counted before the decode, whose own threads are libheif's business.
            const int most = peak.stop();
            codec.decode(file.data(), file.size());
            const int own = codec.format == Format::Avif ? std::max(threads, 2) : threads + 1;
            // ThreadSanitizer's runtime starts a thread of its own beside x265's first.
            if (!underThreadSanitizer) EXPECT_LE(most, before + own + 1) << codec.name << ", " << threads << " threads";  // + the sampler
            if (first.empty()) first = file;
            EXPECT_EQ(file, first) << codec.name << ", " << threads << " threads";
        }
    }
}

// Every cut of a file fails with a reason, or gives the whole picture.
TEST(Heif, DamagedFilesFail) {
    const Image image = test::randomImage(8, 8, 3);
    Bytes file;
    encodeAvif(image, {}, WriteOptions{{.quality = 100}}, file);
    test::expectCutsFail(decodeAvif, file, image);
    Bytes junk = file;
    junk.resize(40);
    junk.resize(400, 0xFF);
    EXPECT_THROW(decodeAvif(junk.data(), junk.size()), Error);

    // Typed as the reader's own faults, one line each.
    for (const auto& [cut, kind] : {std::pair{file.size() - 10, Fault::Truncated}, std::pair{std::size_t{400}, Fault::Invalid}}) {
        const Bytes bytes = cut == 400 ? junk : Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        try {
            readPicture(bytes.data(), bytes.size());
            ADD_FAILURE() << "decoded";
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.kind(), kind) << e.what();
            EXPECT_EQ(e.format(), Format::Avif);
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
        }
    }
}

// The file's first 'ispe' box (the primary picture's size) set to side x side.
Bytes withDeclaredSide(Bytes file, std::uint32_t side) {
    for (std::size_t at = 0; at + 16 <= file.size(); ++at)
        if (std::memcmp(&file[at], "ispe", 4) == 0) {
            for (const std::size_t field : {at + 8, at + 12})
                for (int k = 0; k < 4; ++k) file[field + k] = static_cast<std::uint8_t>(side >> (24 - 8 * k));
            return file;
        }
    ADD_FAILURE() << "no ispe box";
    return file;
}

// libheif's bound on a side is 32768, as the manual says, and a picture
// beyond it is refused by that name, not as a lack of memory.
TEST(Heif, SidesUpTo32768) {
    Bytes file;
    encodeHeic(test::randomImage(16, 16, 4), {}, WriteOptions{{.quality = 50}}, file);
    const auto failure = [](const Bytes& bytes) -> std::string {
        try {
            decodeHeic(bytes.data(), bytes.size());
            return "";
        } catch (const Error& e) {
            return e.what();
        }
    };
    EXPECT_EQ(failure(withDeclaredSide(file, 32769)),
              "damaged HEIF file: beyond libheif's security limits (32768 pixels a side, and the memory one plane "
              "may take): Security limit exceeded: Image size 32769x32769 exceeds the maximum image size 32768x32768");
    EXPECT_EQ(failure(withDeclaredSide(file, 32768)).find("security limits"), std::string::npos);
}

// A grid is priced from its references before any canvas is made.
TEST(Heif, GridsArePricedFromTheirReferences) {
    const Decoded small = decodeHeic(fuzz::heicGridOfOneTile(64, 2, 3, false).data(),
                                     fuzz::heicGridOfOneTile(64, 2, 3, false).size());
    EXPECT_EQ(small.image->width, 192);
    EXPECT_EQ(small.image->height, 128);
    const Bytes huge = fuzz::heicGridOfOneTile(512, 32, 32, true);
    try {
        decodeHeic(huge.data(), huge.size());
        ADD_FAILURE() << "a grid of 1024 references to one tile decoded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("more than 16384 pixels a byte of the file (the grid limit)"),
                  std::string::npos) << e.what();
    }
}

#endif

// Told by their brand, with or without the library.
TEST(Heif, DetectedByBrand) {
    // The smallest start of such a file: a box length, the type ftyp, the brand at offset 8 and
    // four zero bytes, 16 in all.
    const auto file = [](const char* brand) {
        Bytes b = {0, 0, 0, 0x18, 'f', 't', 'y', 'p'};
        b.insert(b.end(), brand, brand + 4);
        b.resize(16, 0);
        return b;
    };
    const struct {
        const char* brand;
        const char* name;
    } cases[] = {{"heic", "heic"}, {"heix", "heic"}, {"mif1", "heic"}, {"avif", "avif"}, {"avis", "avif"}, {"isom", nullptr}};
    for (const auto& c : cases) {
        const Bytes b = file(c.brand);
        const Codec* found = detectFormat(b.data(), b.size());
        // Without the library the codec has no detect function, and even a valid brand must then
        // go unrecognised.
        if (!codecOf(Format::Heic).detect) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        // A null name marks a brand that must be refused. Comparing the two null checks covers
        // both outcomes and protects the name lookup below.
        ASSERT_EQ(found != nullptr, c.name != nullptr) << c.brand;
        if (found) EXPECT_STREQ(found->name, c.name) << c.brand;
    }
    // Extensions are matched without regard to case, and .heif counts as HEIC. Unlike the brands,
    // these lookups must succeed in a build without the library too.
    EXPECT_EQ(findByExtension("IMG_0001.HEIC")->format, Format::Heic);
    EXPECT_EQ(findByExtension("a.heif")->format, Format::Heic);
    EXPECT_EQ(findByExtension("a.avif")->format, Format::Avif);
}

}  // namespace
}  // namespace img::codec
