#pragma once
#include <cstdint>

namespace img {

// The check of alphaFromMask: a mask of at least as many pixels as its
// picture (their widths may differ: pixel i takes mask pixel i).
void checkMaskCovers(std::int32_t maskWidth, std::int32_t maskHeight, std::int32_t width, std::int32_t height);

}  // namespace img
