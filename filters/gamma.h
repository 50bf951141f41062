#pragma once
#include "image/image.h"

namespace img {

// Each colour component c becomes 255 * (c / 255)^(1 / gammaValue),
// truncated and clamped; alpha is untouched.
void gamma(Image& image, double gammaValue);

}  // namespace img
