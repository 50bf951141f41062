#pragma once
#include <cstdint>
#include <memory>

#include "image/picture.hpp"

namespace img {

// Floyd-Steinberg dither in place, byte for byte the result of the plain
// path: errors kept as whole sixteenths in two rolling rows instead of full
// planes, rows run as a wavefront.
void floydSteinbergDitherFast(Image& image, int nbits);

// The two error rows of a picture width pixels wide, zero.
std::unique_ptr<std::int32_t[]> floydSteinbergErrors(std::int32_t width);
// Rows [top, top + count) of a picture height rows high, held at rows, in
// place; errors carries the error of the row above in from the previous
// call, top to bottom, and the error of the last row out to the next.
void floydSteinbergRowsFast(Pixel* rows, std::int32_t width, std::int32_t height, std::int32_t top, std::int32_t count,
                            int nbits, std::int32_t* errors);

}  // namespace img
