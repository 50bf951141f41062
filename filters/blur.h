#pragma once
#include <cstdint>
#include <vector>

#include "image/limits.hpp"
#include "image/operations.hpp"

namespace img {

struct BlurKernel {
    std::vector<std::int32_t> weights;  // maskSize x maskSize, row by row
    std::int32_t divisor = 0;           // the sum of the weights
};

// The truncated sampled Gaussian for a mask size from 2 to
// blurMaskSizeCeiling; throws img::Error outside that range or when the
// kernel cannot be allocated.
BlurKernel blurKernel(int maskSize);

}  // namespace img
