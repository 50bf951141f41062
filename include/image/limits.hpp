#pragma once
#include <cstdint>

// The largest inputs the system accepts. Anything beyond them is refused with
// a clear message before any work or allocation; anything within them either
// succeeds or ends with "not enough memory".
namespace img {

// Pixels in one picture: the image model's own bound, 2^31 - 1 (8 GiB as
// 4-byte pixels). Every pixel index fits 32 bits; counts of bytes and
// components are taken in 64 bits.
constexpr std::int32_t maxPixelCount = INT32_MAX;

// Either side of a picture: 2^20. It holds for a picture without pixels too
// (0 x n), whose n empty rows would otherwise still be walked one by one by
// the reader, the writer and every operation.
constexpr std::int32_t maxPictureSide = 1 << 20;

// The pixels of all the frames of one animation or multi-page file
// together, each frame counted at its canvas size: 2^28 (1 GiB as 4-byte
// pixels). A frame a few bytes long may cover the whole canvas.
constexpr std::int64_t maxAnimationPixels = std::int64_t{1} << 28;

// The side of the largest blur mask, on any picture; its kernel is 64 MiB.
constexpr int blurMaskSizeCeiling = 4096;

// Threads one operation may use, however they are asked for (IMAGE_THREADS,
// -threads, img_set_thread_count).
constexpr int maxThreadCount = 1024;

// Line pairs in one correspondences file. The morph weighs every pair at
// every pixel, so its time grows with their number.
constexpr std::int32_t maxCorrespondenceCount = 4096;

}  // namespace img
