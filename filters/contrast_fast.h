#pragma once
#include "image/picture.hpp"

namespace img {

// contrast: the mean from an exact integer sum, then two byte tables, on
// several threads.
void contrastFast(Image& image, double factor);

}  // namespace img
