#pragma once
#include <cstdint>

#include "image/image.h"

namespace img {

// The two Sobel kernels, row by row, as convolve takes them.
// clang-format off
inline constexpr std::int32_t sobelHorizontal[9] = {
    -1, 0, 1,
    -2, 0, 2,
    -1, 0, 1,
};
inline constexpr std::int32_t sobelVertical[9] = {
    1, 2, 1,
    0, 0, 0,
    -1, -2, -1,
};
// clang-format on

// 255 where the magnitude of the luminance gradients (a, b) exceeds the
// limit, else 0.
double edgeVerdict(int a, int b, double limit);

// edgeDetect in one pass over the picture, in place and without the two
// copies: a clamp-mode tap never reads a computed value (its window lies at
// and after the pixel, in rows i..i+2), so each band of rows is done top
// down, reading the first two rows of the band below from a saved copy.
void edgeDetectFast(Image& image, int threshold);

}  // namespace img
