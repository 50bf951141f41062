#pragma once
#include <cstdint>

#include "image/picture.hpp"

namespace img {


// resize's fast path: the sampler's arithmetic with its per-column and
// per-row weights computed once, rows on several threads. Same bytes as the
// reference; the size has been checked by the caller.
ImagePtr resizeFast(const Image& image, std::int32_t sx, std::int32_t sy);

}  // namespace img
