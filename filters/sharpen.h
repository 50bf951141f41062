#pragma once
#include "image/image.h"

namespace img {

// Crispens in place with a fixed 3 x 3 kernel (divisor 7, so uniform areas
// keep their value); recursive like every mirror-mode convolution.
void sharpen(Image& image);

}  // namespace img
