#pragma once
#include "image/image.h"

namespace img {

// Blends every pixel with an opaque gray of the picture's mean luminance,
// taken from the picture as it was before the call.
void contrast(Image& image, double factor);

}  // namespace img
