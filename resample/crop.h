#pragma once
#include <cstdint>

#include "image/image.h"

namespace img {

// A new picture holding the width x height rectangle whose top-left pixel
// is (x, y), all four components. Its sampling method is 0. Throws
// img::Error when the rectangle does not lie inside the picture.
ImagePtr crop(const Image& image, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

}  // namespace img
