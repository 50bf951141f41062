#pragma once
#include "image/picture.hpp"
#include "support/test_support.h"

namespace img::test {

// What a filter makes of a single pixel.
template <typename Filter>
Pixel onePixel(Pixel p, Filter filter) {
    Image image = uniformImage(1, 1, p);
    filter(image);
    return image.pixels[0];
}

}  // namespace img::test
