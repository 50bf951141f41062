#pragma once

#include "image/picture.hpp"

namespace img {

// The colour of destination pixel (x, y) when the picture is rescaled by
// scaleX, scaleY (destination size / source size), read from source
// position (x / scaleX, y / scaleY) with no half-pixel offset. The filter is
// the image's samplingMethod: 0 point (stored alpha), 1 hat, 2 cubic (alpha
// 255; outside the picture counts as black). Throws UnknownSamplingMethod
// for any other method.
Pixel sample(const Image& image, double x, double y, double scaleX, double scaleY);

// Destination size / source size along one axis, the scale sample() takes.
// An empty source axis gives an infinite factor (the quotient a division by
// zero would give), which the sampler reads as a picture surrounded by black.
double scaleFactor(std::int32_t destination, std::int32_t source);

}  // namespace img
