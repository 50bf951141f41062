#pragma once
#include "image/picture.hpp"

namespace img {

// Edge detection in place without the two gradient copies, byte for byte
// the result of the plain path: both gradients of a pixel come straight
// from the untouched rows, row blocks run on several threads.
void edgeDetectFast(Image& image, int threshold);

// The smallest sum of squared gradients that counts as an edge.
std::int32_t edgeSquare(int threshold);
// Rows [firstRow, lastRow) into out, from the rows of a window whose first
// row is picture row windowTop and which holds each of them and the two
// below (clamped to the last row), all as they came in.
void edgeDetectRowsFast(const Pixel* window, std::int32_t windowTop, std::int32_t width, std::int32_t height,
                        std::int32_t firstRow, std::int32_t lastRow, std::int32_t first, Pixel* out);

}  // namespace img
