#pragma once
#include "image/picture.hpp"

namespace img {

// quantize through one byte table, on several threads.
void quantizeFast(Image& image, int nbits);

}  // namespace img
