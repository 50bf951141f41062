#pragma once
#include "image/image.h"

namespace img {

// floydSteinbergDither as a wavefront, with the errors in whole sixteenths
// (exactly what the reference's planes hold) in a few rolling rows.
void floydSteinbergDitherFast(Image& image, int nbits);

}  // namespace img
