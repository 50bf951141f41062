#pragma once
#include <cstdint>

#include "image/picture.hpp"

namespace img {

// shift's fast paths, the same bytes as its reference passes. Both keep the
// reference's visiting order, so every pixel reads exactly the values (new
// or old) that it reads there.

// The whole-pixel move by (tx, ty), row pieces moved as blocks, in order.
void wholeShiftFast(Image& image, std::int32_t tx, std::int32_t ty);

// The fractional shift under sampling method 1 (hat) or 2 (cubic), as a
// wavefront. Only the taps whose weight is not zero are visited: they alone
// change the sums.
void fractionalShiftFast(Image& image, double tx, double ty, int method);
// The same on picture rows [first, last) only, visited in the same order,
// in a window of the picture's rows whose first is row windowTop and which
// holds every row they read.
void fractionalShiftRowsFast(Pixel* window, std::int32_t windowTop, std::int32_t pictureWidth,
                             std::int32_t pictureHeight, std::int32_t first, std::int32_t last, double tx, double ty,
                             int method);

}  // namespace img
