// Files made to cost far more than they hold (fuzz/hostile_inputs.h): each
// either decodes or is refused with the limit it reaches named, in a child
// process under a 1 GiB address space, so that one which allocates what it
// only claims fails here too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "codec/read.h"
#include "fuzz/hostile_inputs.h"
#include "image/error.hpp"
#include "reliability/subprocess.h"

using namespace img;
using namespace img::test;
using img::fuzz::Bytes;

namespace {

// Status 0 when the outcome is the one expected: decoded where `refusal` is
// empty, else refused with a message holding it.
int outcome(const Bytes& bytes, const std::string& refusal) {
    try {
        codec::readPicture(bytes.data(), bytes.size());
        if (refusal.empty()) return 0;
        std::fprintf(stderr, "decoded\n");
        return 1;
    } catch (const Error& e) {
        if (!refusal.empty() && std::strstr(e.what(), refusal.c_str())) return 0;
        std::fprintf(stderr, "refused: %s\n", e.what());
        return 2;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "out of memory\n");
        return 3;
    }
}

}  // namespace

TEST(HostileInputs, DecodeWithinBudgetOrNameTheLimit) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* refusal;  // empty: decodes
    };
    // A build may have none of these formats: a vector may be empty.
    const std::vector<Case> cases = {
#if IMAGE_HAVE_PNG
        // Text chunks are kept for the next write, so each is priced before it inflates.
        {"1000 zTXt of 7.9 MB each", fuzz::pngTextBomb(1000, 7'900'000), "PNG text chunks inflate past 16 MB"},
        {"15 zTXt of 1 MB each", fuzz::pngTextBomb(15, 1 << 20), ""},
        {"17 zTXt of 1 MB each", fuzz::pngTextBomb(17, 1 << 20), "PNG text chunks inflate past 16 MB"},
        {"1000 iTXt (XMP) of 7.9 MB each", fuzz::pngTextBomb(1000, 7'900'000, true), "PNG text chunks inflate past 16 MB"},
        {"2000 small iTXt", fuzz::pngTextBomb(2000, 16, true), "a PNG holds more than 1024 text chunks"},
        {"15 iTXt of 1 MB each", fuzz::pngTextBomb(15, 1 << 20, true), ""},
        {"5 iTXt of 8 MB each", fuzz::pngTextBomb(5, 8 << 20, true), "PNG text chunks inflate past 16 MB"},
        {"one ICC profile of 1 MB", fuzz::pngRepeatedProfile(1, 1 << 20), ""},
        {"1000 ICC profiles", fuzz::pngRepeatedProfile(1000, 1 << 20), "more than one ICC profile"},
        {"an ICC profile of 40 MB", fuzz::pngRepeatedProfile(1, 40 << 20), "the PNG ICC profile inflates past 16 MB"},
        {"an ICC profile of 30 MB", fuzz::pngRepeatedProfile(1, 30 << 20), "the PNG ICC profile inflates past 16 MB"},
#endif
#if IMAGE_HAVE_JPEG
        // 4000 x 4000 is 250,000 blocks: 32 passes and 2^20 blocks allow 36 scans.
        {"progressive JPEG, 30 scans", fuzz::jpegManyScans(4000, 4000, 30), ""},
        {"progressive JPEG, 999 scans", fuzz::jpegManyScans(4000, 4000, 999),
         "its scans decode past 32 passes over the picture"},
#endif
#ifdef IMAGE_HAVE_TIFF
        {"TIFF of 20000 x 20000 with a 16-byte strip", fuzz::tiffClaimingMore(20000, 20000, 16),
         "damaged TIFF file: 16 bytes of strips for a picture of 20000 x 20000"},
        {"TIFF of 200 x 200 with its whole strip", fuzz::tiffClaimingMore(200, 200, 64), ""},
#endif
#ifdef IMAGE_HAVE_GIF
        // The canvas is made once the first frame is in, and exceeds it by 2^22 pixels at most.
        {"GIF: a 1 x 1 frame on a 20000 x 20000 screen", fuzz::gifSmallFrameOnLargeScreen(20000, 20000),
         "pixels of background (the canvas limit)"},
        {"GIF: a 1 x 1 frame on a 2000 x 2000 screen", fuzz::gifSmallFrameOnLargeScreen(2000, 2000), ""},
#endif
#if IMAGE_HAVE_HEIF
        {"HEIC: 1024 references to one tile, the last broken", fuzz::heicGridOfOneTile(512, 32, 32, true),
         "(the grid limit)"},
        {"HEIC: 4096 references to one tile, the last broken", fuzz::heicGridOfOneTile(256, 64, 64, true),
         "(the grid limit)"},
        {"HEIC: 16 references to one tile", fuzz::heicGridOfOneTile(64, 4, 4, false), ""},
#endif
#if IMAGE_HAVE_JXL
        // libjxl composes layers on canvases of its own: 2 layers cost 24 bytes a pixel, 8 cost 48.
        {"JPEG XL: 2 layers of 8 x 8 on 16384 x 16384", fuzz::jxlLayersOnCanvas(16384, 2), "(the layer limit)"},
        {"JPEG XL: 8 layers of 8 x 8 on 2048 x 2048", fuzz::jxlLayersOnCanvas(2048, 8), "(the layer limit)"},
        {"JPEG XL: 2 layers of 8 x 8 on 2048 x 2048", fuzz::jxlLayersOnCanvas(2048, 2), ""},
        {"JPEG XL: 1 layer of 8 x 8 on 4096 x 4096", fuzz::jxlLayersOnCanvas(4096, 1), ""},
#endif
    };
    if (cases.empty()) GTEST_SKIP() << "this build has none of the formats these files are made in";
    for (const auto& c : cases) {
        const std::string refusal = c.refusal;
        const int status = runInChild([&] { return outcome(c.bytes, refusal); }, noAddressLimit ? 0 : std::size_t{1} << 30);
        EXPECT_EQ(status, 0) << c.name << (refusal.empty() ? ": expected to decode" : ": expected " + refusal);
    }
}
