#pragma once
#include <cstdint>
#include <vector>

#include "image/image.h"
#include "image/limits.h"

namespace img {

struct BlurKernel {
    std::vector<std::int32_t> weights;  // maskSize x maskSize, row by row
    std::int32_t divisor = 0;           // the sum of the weights
};

// The truncated sampled Gaussian for a mask size from 2 to
// blurMaskSizeCeiling; throws img::Error outside that range or when the
// kernel cannot be allocated.
BlurKernel blurKernel(int maskSize);

// Gaussian blur in place, recursive like every mirror-mode convolution.
// A mask size below 2 leaves the picture unchanged; one above
// blurMaskSizeCeiling is an img::Error, the picture untouched. Any mask up
// to it is defined on any picture: taps that fall outside are skipped.
void blur(Image& image, int maskSize);

}  // namespace img
