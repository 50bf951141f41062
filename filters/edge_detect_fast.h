#pragma once
#include "image/picture.hpp"

namespace img {

// Edge detection in place without the two gradient copies, byte for byte
// the result of the plain path: both gradients of a pixel come straight
// from the untouched rows, row blocks run on several threads.
void edgeDetectFast(Image& image, int threshold);

}  // namespace img
