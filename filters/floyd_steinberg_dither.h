#pragma once
#include "image/image.h"

namespace img {

// Quantizes each colour component to 2^nbits levels and spreads the error
// of every pixel over its unvisited neighbours (7/16 right, 3/16 below left,
// 5/16 below, 1/16 below right). Alpha untouched. Throws img::Error, with
// the picture unchanged, when the error planes cannot be allocated.
void floydSteinbergDither(Image& image, int nbits);

}  // namespace img
