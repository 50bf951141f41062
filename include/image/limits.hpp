#pragma once
#include <cstdint>

// The largest inputs the system accepts. Anything beyond them is refused with
// a clear message before any work or allocation; anything within them either
// succeeds or ends with "not enough memory".
namespace img {

// Pixels in one picture: 2^28 (16384 x 16384), 1 GiB as 4-byte pixels. Keeps
// every count of pixels, components and BMP bytes (at most 4 per pixel, plus
// row padding) well inside 32 bits.
constexpr std::int32_t maxPixelCount = 1 << 28;

// Either side of a picture: 2^20. It holds for a picture without pixels too
// (0 x n), whose n empty rows would otherwise still be walked one by one by
// the reader, the writer and every operation.
constexpr std::int32_t maxPictureSide = 1 << 20;

// The side of the largest blur mask any picture may use; its kernel is
// 64 MiB. A picture's own limit is lower: four times its longer side, from
// where on a larger mask adds only taps that fall outside.
constexpr int blurMaskSizeCeiling = 4096;

// Line pairs in one correspondences file. The morph weighs every pair at
// every pixel, so its time grows with their number.
constexpr std::int32_t maxCorrespondenceCount = 4096;

}  // namespace img
