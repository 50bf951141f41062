#pragma once

#include "image/picture.hpp"

namespace img {

// The morph's reading of a picture at a real position (x, y), in the
// picture's own pixel coordinates, under its sampling method. The picture's
// border is extended: a position or a filter tap outside takes the nearest
// pixel on the border, so nothing from outside the picture enters a morph.
//
//  0 (point): pixel (clamp(floor x), clamp(floor y)), its stored colour and
//    alpha.
//  1 (hat), 2 (cubic): the 3 x 3 taps at columns floor(x) - 1, floor(x),
//    floor(x) + 1 and rows alike, each clamped onto the picture, tap (i, j)
//    weighing k(i - x) * k(j - y) in single precision, k the method's kernel
//    (resample/weights.h); each colour component is the weighted sum divided
//    by the sum of the weights, in double precision, rounded half up (the
//    rounding rule). Alpha is 255.
//
// clamp(c) is c limited to 0 .. size - 1 (a coordinate that is not a number
// counts as 0). Should every weight be 0, as only for a coordinate that is
// infinite or not a number, the reading is the point reading with alpha
// 255. A flat picture therefore reads as its colour everywhere, and
// a whole-number position inside reads exactly its pixel under every method.
// A picture without pixels reads as opaque black. Throws
// UnknownSamplingMethod for a method other than 0, 1 and 2.
Pixel morphSample(const Image& image, double x, double y);

}  // namespace img
