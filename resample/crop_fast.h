#pragma once
#include <cstdint>

#include "image/picture.hpp"

namespace img {

// crop's fast path: rows copied as blocks, on several threads. The caller
// has checked that the rectangle lies inside the picture.
ImagePtr cropFast(const Image& image, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

}  // namespace img
