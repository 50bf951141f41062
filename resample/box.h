#pragma once
#include <cstdint>

#include "image/picture.hpp"

namespace img {

// The checks -cover and -pad share: a box of at least 1 x 1 within the
// picture limits, and a picture with pixels. what names the operation.
void checkExactBox(const char* what, std::int32_t imageWidth, std::int32_t imageHeight, std::int32_t width,
                   std::int32_t height);

}  // namespace img
