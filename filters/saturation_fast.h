#pragma once
#include "image/picture.hpp"

namespace img {

// saturation through a table of every (luminance, component) pair and one
// for alpha, on several threads.
void saturationFast(Image& image, double factor);

}  // namespace img
