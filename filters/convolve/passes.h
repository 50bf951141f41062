#pragma once
#include <cstdint>

#include "filters/convolve/dispatch.h"
#include "image/picture.hpp"

// The three engines of the mirror-mode pass; the dispatcher picks one.
namespace img::convolution {

// Masks from this size on leave the small pass: to the grouped pass where
// its sums fit, else to the large pass, which streamed chains do not take.
constexpr int largeMaskSize = 10;
constexpr int maxWindowRows = largeMaskSize - 1;

// Masks of any size one row at a time, every sum in 64 bits where needed;
// the whole picture.
void largeMirrorPass(Image& image, const std::int32_t* kernel, int size, int divisor);

// Whether every sum of this kernel fits 32 bits and every weight 16, which
// the grouped pass needs.
bool groupedPassFits(const std::int32_t* kernel, int size);
// Rows grouped by equal weights, as a wavefront.
void groupedMirrorPass(const MirrorRows& rows, std::int32_t first, std::int32_t last, const std::int32_t* kernel, int size,
                       int divisor);

// Masks below largeMaskSize, as a wavefront, with sums as narrow as the kernel allows.
void smallMirrorPass(const MirrorRows& rows, std::int32_t first, std::int32_t last, const std::int32_t* kernel, int size,
                     int divisor);

}  // namespace img::convolution
