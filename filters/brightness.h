#pragma once
#include "image/image.h"

namespace img {

// Blends every pixel with opaque black: 1 keeps it, 0 gives black, above 1
// brightens. Rounds to nearest, alpha included.
void brightness(Image& image, double factor);

}  // namespace img
