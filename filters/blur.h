#pragma once
#include <cstdint>
#include <vector>

#include "core/value_range.h"
#include "image/limits.hpp"
#include "image/operations.hpp"

namespace img {

struct BlurKernel {
    std::vector<std::int32_t> weights;  // maskSize x maskSize, row by row
    std::int32_t divisor = 0;           // the sum of the weights
};

// The mask sizes blur takes; below 2 it changes nothing.
inline constexpr ValueRange blurMaskSizes{INT32_MIN, blurMaskSizeCeiling, "blur mask size {value} too large (at most {max})"};

// The truncated sampled Gaussian for a mask size from 2 to
// blurMaskSizeCeiling, which its callers have checked; throws
// img::OutOfMemory when the kernel cannot be allocated.
BlurKernel blurKernel(int maskSize);

}  // namespace img
