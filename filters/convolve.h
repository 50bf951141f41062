#pragma once
#include <cstdint>

#include "core/pipeline.h"
#include "image/picture.hpp"

namespace img {

// Border rules of the convolution. Both work in 64 bits so that no raw
// index near the ends of the int range can overflow.

// Brings i into 0..n-1 by clamping.
constexpr std::int64_t clampIndex(std::int64_t i, std::int64_t n) {
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

// Reflects i once about the nearer border; a position more than one picture
// away stays outside 0..n-1, and the caller skips it.
constexpr std::int64_t mirrorIndex(std::int64_t i, std::int64_t n) {
    return i < 0 ? -i - 1 : (i >= n ? 2 * n - i - 1 : i);
}

enum EdgeMode : int {
    mirrorEdges = 0,  // mirrorIndex, signed sums, window anchored at size/2
    clampEdges = 1,   // clampIndex, absolute sums, window anchored at 2 (any non-zero value)
};

// Applies the size x size kernel (row by row) to the image in place: taps
// read the very array being written, so earlier outputs feed later ones.
// Sums are 64-bit. Throws img::Error, leaving the image untouched, for a
// divisor of 0 or a kernel whose weights could overflow the sums.
void convolve(Image& image, const std::int32_t* kernel, int size, int divisor, int edgeMode);

// The mirror-mode convolution as a stage of a streamed chain, with the same
// checks: a window of size - 1 - size / 2 rows above and size / 2 below, or
// the whole picture for the masks the row pass does not take.
pipeline::StagePtr convolveStage(const std::int32_t* kernel, int size, int divisor);

}  // namespace img
