#pragma once
#include "image/picture.hpp"

namespace img {

// Floyd-Steinberg dither in place, byte for byte the result of the plain
// path: errors kept as whole sixteenths in two rolling rows instead of full
// planes, rows run as a wavefront.
void floydSteinbergDitherFast(Image& image, int nbits);

}  // namespace img
