#pragma once
#include "image/image.h"

namespace img {

// contrast: the mean from an exact integer sum, then two byte tables, on
// several threads.
void contrastFast(Image& image, double factor);

}  // namespace img
