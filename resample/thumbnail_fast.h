#pragma once
#include "image/picture.hpp"
#include "resample/thumbnail.h"

namespace img {

// thumbnail's fast path: the vertical pass a whole row at a time, rows on
// several threads. Same bytes as the reference.
ImagePtr thumbnailFast(const Image& image, const ThumbnailAxis& columns, const ThumbnailAxis& rows);

// Output rows [first, last) into result (row first at result), reading the
// source rows of the picture from source, whose first row is picture row
// sourceTop. opaque: every source row read has alpha 255 throughout, so
// the plain sums stand for the premultiplied ones. progress: counts rows.
void thumbnailRowsFast(const Pixel* source, std::int32_t sourceWidth, std::int32_t sourceTop,
                       const ThumbnailAxis& columns, const ThumbnailAxis& rows, std::int64_t first, std::int64_t last,
                       bool opaque, Pixel* result, bool progress);

}  // namespace img
