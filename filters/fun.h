#pragma once
#include "image/operations.hpp"

namespace img {

// The colour class of a pixel: 'g', 'b' or 'r' where that component exceeds
// 1.15 times the sum of the other two (tested in that order), else 'x'.
char colourClass(const Pixel& p);

}  // namespace img
