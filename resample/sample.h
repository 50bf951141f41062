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

}  // namespace img
