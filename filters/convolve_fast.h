#pragma once
#include <cstdint>

#include "image/image.h"

namespace img {

// convolve's fast path, for a kernel already checked: a wavefront in the
// reference's raster order, each row trailing the one above by the
// window's reach, so every tap reads exactly the value (new above and to
// the left, old below and to the right) that it reads there.
void convolveFast(Image& image, const std::int32_t* kernel, int size, int divisor, int edgeMode);

}  // namespace img
