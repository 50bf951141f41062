#pragma once
#include "image/image.h"

namespace img {

// quantize through one byte table, on several threads.
void quantizeFast(Image& image, int nbits);

}  // namespace img
