#pragma once
#include "image/image.h"

namespace img {

// Reduces each colour component to one of 2^nbits levels; alpha untouched.
void quantize(Image& image, int nbits);

}  // namespace img
