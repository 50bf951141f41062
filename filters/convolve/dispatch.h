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

// Consecutive rows of a picture of width x height in one array: picture row
// y at window + (y - windowTop) * width.
struct MirrorRows {
    Pixel* window;
    std::int64_t windowTop;
    std::int32_t width, height;
};
// The same pass over rows [first, last) only, the rows above already made
// and those below as they came in: the rows a streamed chain holds, which
// must reach size - 1 - size/2 rows above first and size/2 below last.
// True where the mask size is small enough for this row pass.
bool convolveMirrorRowsStream(int size);
void convolveMirrorRowsFast(const MirrorRows& rows, std::int32_t first, std::int32_t last, const std::int32_t* kernel,
                            int size, int divisor);

}  // namespace img
