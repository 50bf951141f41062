#pragma once
#include "image/image.h"

namespace img {

// Quantizes like quantize, with one random offset per pixel (from -1 to just
// under 0.5 of a level) drawn from std::rand(), which is never seeded here.
// Draws exactly one number per pixel, in index order.
void randomDither(Image& image, int nbits);

}  // namespace img
