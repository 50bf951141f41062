/*
 * Holds the fast row conversions between pixels and BGR or RGB bytes to the results of their
 * reference versions, first one row at a time and then through the whole BMP encoder and decoder.
 * The execution path and the thread count are global settings, so the codec test switches them
 * between its two runs and a guard resets them at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/bmp/bgr_rows.h"
#include "core/parallel.h"
#include "support/test_support.h"

using namespace img;
using namespace img::test;

namespace {

// Its destructor also runs when a failed ASSERT returns early, so later tests do not inherit the
// reference path or the thread count.
struct PathGuard {
    ~PathGuard() {
        setExecutionPath(ExecutionPath::Fast);
        setThreadCount(0);
    }
};

}  // namespace

// The word-at-a-time conversions give the reference's bytes at every width,
// and never touch a byte past the row's pixels.
TEST(BgrRows, FastMatchesReference) {
    for (int width = 0; width <= 19; ++width) {
        const Image image = randomImage(width, 1, static_cast<std::uint32_t>(width), true);
        // One spare byte of 0xab follows the pixels, 58 bytes for width 19; comparing whole
        // vectors shows a stray write there. It also keeps the buffer from being empty at width 0.
        std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(width) + 1, 0xab);
        std::vector<std::uint8_t> want = row;
        pixelsToBgrFast(image.pixels, width, row.data());
        pixelsToBgrReference(image.pixels, width, want.data());
        EXPECT_EQ(row, want) << width;

        // The spare pixel does the same job for the conversions back.
        std::vector<Pixel> fast(static_cast<std::size_t>(width) + 1, Pixel{1, 2, 3, 4});
        std::vector<Pixel> reference = fast;
        bgrToPixelsFast(row.data(), fast.data(), width);
        bgrToPixelsReference(row.data(), reference.data(), width);
        EXPECT_EQ(fast, reference) << width;

        std::vector<std::uint8_t> rgb(row.size(), 0xab), rgbWant = rgb;
        pixelsToRgbFast(image.pixels, width, rgb.data());
        pixelsToRgbReference(image.pixels, width, rgbWant.data());
        EXPECT_EQ(rgb, rgbWant) << width;
        rgbToPixelsFast(rgb.data(), fast.data(), width);
        rgbToPixelsReference(rgb.data(), reference.data(), width);
        EXPECT_EQ(fast, reference) << width;
    }
}

// Reading and writing in row bands on many threads gives the bytes of the
// plain single-threaded path.
TEST(BgrRows, CodecThreadsMatchTheReferencePath) {
    PathGuard guard;
    const Image image = randomImage(1501, 1203, 9);
    setExecutionPath(ExecutionPath::Reference);
    setThreadCount(1);
    const std::string reference = encodeBmp(image);
    const ImagePtr back = decodeBmp(reference);
    // Both reference results must exist before this switch, or the fast path would be compared
    // with itself.
    setExecutionPath(ExecutionPath::Fast);
    setThreadCount(5);
    EXPECT_EQ(encodeBmp(image), reference);
    const ImagePtr fastBack = decodeBmp(reference);
    ASSERT_EQ(fastBack->pixelCount, back->pixelCount);
    EXPECT_EQ(std::memcmp(fastBack->pixels, back->pixels, sizeof(Pixel) * back->pixelCount), 0);
}
