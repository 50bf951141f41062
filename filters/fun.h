#pragma once
#include "image/image.h"

namespace img {

// The colour class of a pixel: 'g', 'b' or 'r' where that component exceeds
// 1.15 times the sum of the other two (tested in that order), else 'x'.
char colourClass(const Pixel& p);

// Keeps the colour family (green, blue or red) chosen by a one-pass majority
// vote over the classified pixels and turns every other pixel into the opaque
// gray of its luminance. Throws img::Error, with the picture unchanged, when
// the class array cannot be allocated.
void fun(Image& image);

}  // namespace img
