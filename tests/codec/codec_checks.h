#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/byte_io.h"
#include "codec/codec.h"
#include "codec/picture_rows.h"
#include "codec/read.h"
#include "image/error.hpp"
#include "support/identity.h"

namespace img::test {

// Empty when both pictures have the same size and pixels; else the first difference.
inline std::string pixelDifference(const Image& expected, const Image& actual) {
    Outcome a, b;
    a.image = expected;
    b.image = actual;
    return describeDifference(a, b);
}

// Every cut of a valid file throws img::Error with a reason, except that
// missing only its last `tolerated` bytes (a trailer a reader need not
// reach) may still give the whole picture, and only the whole picture. Each
// cut is a heap block of its own, so a read past its end shows under the
// address sanitizer.
inline void expectCutsFail(codec::DecodeFunction decode, const std::vector<std::uint8_t>& file, const Image& whole,
                           std::size_t tolerated = 0) {
    for (std::size_t n = 0; n < file.size(); ++n) {
        const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        try {
            const codec::Decoded decoded = decode(cut.data(), cut.size());
            EXPECT_GE(n + tolerated, file.size()) << "a cut to " << n << " of " << file.size() << " bytes decoded";
            EXPECT_EQ(pixelDifference(whole, *decoded.image), "") << "cut to " << n << " bytes";
        } catch (const Error& e) {
            EXPECT_STRNE(e.what(), "") << "cut to " << n << " bytes";
        }
    }
}

// The file read as a chain that keeps one picture reads it: the first frame
// or page alone asked for.
inline codec::Decoded firstFrameOnly(const std::vector<std::uint8_t>& file) {
    codec::MemorySource source(file.data(), file.size());
    codec::ImageSink sink;
    codec::DecodeOptions options;
    options.next.firstFrameOnly = true;
    codec::decodeRows(source, options, sink);
    return codec::withFrames({sink.release(), sink.header().format, sink.header().metadata, {}});
}

// The rectangle r of the picture.
inline Image cropOf(const Image& image, const codec::Region& r) {
    Image out(r.width, r.height);
    for (std::int32_t y = 0; y < r.height; ++y)
        for (std::int32_t x = 0; x < r.width; ++x) out.at(x, y) = image.at(r.x + x, r.y + y);
    return out;
}

// Region r of the file, read as a -crop right after the read asks for it;
// the bytes the decoder read, where bytesRead is given.
inline codec::Decoded readRegion(const std::vector<std::uint8_t>& file, const codec::Region& r,
                                 std::uint64_t* bytesRead = nullptr) {
    class Counting : public codec::MemorySource {
    public:
        Counting(const std::vector<std::uint8_t>& b, std::uint64_t* n) : MemorySource(b.data(), b.size()), n_(n) {}
        std::size_t read(void* data, std::size_t size) override {
            const std::size_t got = MemorySource::read(data, size);
            if (n_) *n_ += got;
            return got;
        }

    private:
        std::uint64_t* n_;
    } source(file, bytesRead);
    codec::ImageSink sink;
    codec::DecodeOptions options;
    options.region = r;
    codec::decodeRows(source, options, sink);
    EXPECT_EQ(sink.header().region, r) << "the decoder read the whole picture";
    return {sink.release(), sink.header().format, sink.header().metadata, {}};
}

// Regions at the edges, of one pixel, one row, one column and the whole
// picture, each read by itself: the crop of the picture read whole.
inline void expectRegionsAreCrops(const std::vector<std::uint8_t>& file, const std::string& what) {
    const codec::Decoded whole = codec::readPicture(file.data(), file.size());
    const std::int32_t w = whole.image->width, h = whole.image->height;
    const codec::Region regions[] = {{0, 0, 1, 1},         {w - 1, h - 1, 1, 1}, {0, h - 1, w, 1},
                                     {w - 1, 0, 1, h},     {w / 3, h / 3, w / 3 + 1, h / 4 + 1},
                                     {1, 1, w - 2, h - 2}, {0, 0, w, h}};
    for (const codec::Region& r : regions)
        EXPECT_EQ(pixelDifference(cropOf(*whole.image, r), *readRegion(file, r).image), "")
            << what << " at " << r.x << ", " << r.y << ", " << r.width << " x " << r.height;
}

}  // namespace img::test
