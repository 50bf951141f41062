#pragma once
#include <cstdint>

#include "image/picture.hpp"

namespace img {

// negate on one row of count pixels: each is on its own.
void negateRow(Pixel* row, std::int32_t count);

}  // namespace img
