/*
 * Convolves the picture with one fixed kernel, either whole or as a stage.
 */
#include "image/operations.hpp"

#include <cstdint>

#include "filters/convolve.h"
#include "filters/stages.h"

namespace img {

namespace {

// The weights sum to 19 - 12 = 7, so the divisor in both calls must change with them.
constexpr std::int32_t sharpenKernel[9] = {
    -1, -2, -1,
    -2, 19, -2,
    -1, -2, -1,
};

}  // namespace

void sharpen(Image& image) { convolve(image, sharpenKernel, 3, 7, mirrorEdges); }

pipeline::StagePtr sharpenStage() { return convolveStage(sharpenKernel, 3, 7); }

}  // namespace img
