#pragma once
#include <cstdint>
#include <vector>

#include "codec/bmp/bmp_header.h"
#include "image/picture.hpp"

namespace img {

// Decodes RLE8 or RLE4 data (bottom row first) into a blank image of the
// layout's size; pixels the codes never reach stay black. Stops at the
// end-of-picture code, or at the end of the data once the last row is done,
// and returns the number of bytes used. A run or a move past the row or the
// picture, or data that ends before the last row, is an error.
std::size_t decodeRle(const std::vector<std::uint8_t>& data, const BmpLayout& layout,
                      const std::vector<Pixel>& palette, Image& image);

}  // namespace img
