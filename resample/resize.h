#pragma once
#include <cstdint>

#include "image/image.h"

namespace img {

// A new sx x sy picture, every pixel sampled from the source with the
// source's sampling method and scale factors sx / width, sy / height. Its
// own sampling method is 0. Throws img::Error for a negative size, and
// UnknownSamplingMethod at the first pixel for a method other than 0, 1, 2.
ImagePtr resize(const Image& image, std::int32_t sx, std::int32_t sy);

}  // namespace img
