#pragma once
#include "image/picture.hpp"

namespace img {

// randomDither: the draws made first, one per pixel in index order, a
// block at a time; the block is then quantized on several threads.
void randomDitherFast(Image& image, int nbits);

}  // namespace img
