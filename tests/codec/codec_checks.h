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

}  // namespace img::test
