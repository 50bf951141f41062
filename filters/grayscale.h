#pragma once
#include <cstdint>

#include "core/pixel.h"
#include "image/picture.hpp"

namespace img {

// grayscale on one row of count pixels: each is on its own.
void grayscaleRow(Pixel* row, std::int32_t count);

}  // namespace img
