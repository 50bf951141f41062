#pragma once
#include <cstdint>

#include "image/picture.hpp"

namespace img {

// flop on one row of count pixels: the row reversed in place.
void flopRow(Pixel* row, std::int32_t count);

}  // namespace img
