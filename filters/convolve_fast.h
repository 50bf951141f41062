#pragma once
#include <cstdint>

#include "image/picture.hpp"

namespace img {

// Mirror-mode convolution in place, byte for byte the result of the plain
// engine: rows run as a wavefront (a row reads finished rows above it and
// untouched rows below it), interior columns skip the index rules, and the
// sums are as narrow as the kernel allows. The caller has checked the
// divisor and the kernel's range.
void convolveMirrorFast(Image& image, const std::int32_t* kernel, int size, int divisor);

}  // namespace img
