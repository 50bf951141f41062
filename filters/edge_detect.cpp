/*
 * Marks edges by running two 3x3 gradient kernels over separate copies of the picture and
 * comparing the combined strength at each pixel with the threshold. The direct call writes its
 * verdict into the picture, while the stage hands rows of a window to the row routine of the fast
 * path.
 */
#include "image/operations.hpp"

#include <cmath>
#include <cstdint>

#include "filters/convolve.h"
#include "filters/edge_detect_fast.h"
#include "filters/stages.h"
#include "core/parallel.h"
#include "core/pixel.h"

namespace img {

void edgeDetect(Image& image, int threshold) {
    if (executionPath() == ExecutionPath::Fast) return edgeDetectFast(image, threshold);
    static constexpr std::int32_t horizontal[9] = {
        -1, 0, 1,
        -2, 0, 2,
        -1, 0, 1,
    };
    static constexpr std::int32_t vertical[9] = {
        1, 2, 1,
        0, 0, 0,
        -1, -2, -1,
    };
    // Convolution works in place, so each gradient needs its own copy of the unmodified input.
    Image gradientX(image);
    Image gradientY(image);
    convolve(gradientX, horizontal, 3, 1, clampEdges);
    convolve(gradientY, vertical, 3, 1, clampEdges);

    const double limit = static_cast<double>(threshold);
    for (std::int32_t p = 0; p < image.pixelCount; ++p) {
        const int a = luminance(gradientX.pixels[p]);
        const int b = luminance(gradientY.pixels[p]);
        // The comparison is strict: responses 3 and 4 give magnitude 5, which is white at
        // threshold 4 but black at 5.
        const double magnitude =
            std::sqrt(static_cast<double>(b * b) + static_cast<double>(a) * static_cast<double>(a));
        const double v = magnitude > limit ? 255.0 : 0.0;
        setClampedRGB(image.pixels[p], v, v, v);
    }
}

pipeline::StagePtr edgeDetectStage(int threshold) {
    // Computed once per stage, sparing a root per pixel: threshold 5 gives 26, as the root of 25
    // does not exceed it.
    const std::int32_t first = edgeSquare(threshold);
    return std::make_unique<pipeline::MapStage>(
        2, [first](const Pixel* window, std::int32_t top, std::int32_t width, std::int32_t height, std::int32_t firstRow,
                   std::int32_t lastRow, Pixel* out) {
            edgeDetectRowsFast(window, top, width, height, firstRow, lastRow, first, out);
        });
}

}  // namespace img
