#pragma once
#include "image/picture.hpp"
#include "resample/thumbnail.h"

namespace img {

// thumbnail's fast path: the vertical pass a whole row at a time, rows on
// several threads. Same bytes as the reference.
ImagePtr thumbnailFast(const Image& image, const ThumbnailAxis& columns, const ThumbnailAxis& rows);

}  // namespace img
