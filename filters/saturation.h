#pragma once
#include "image/image.h"

namespace img {

// Blends every pixel with the opaque gray of its own luminance. Grays are not
// fixed points: luminance runs 0..254, not 0..255.
void saturation(Image& image, double factor);

}  // namespace img
