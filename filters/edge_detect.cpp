#include "filters/edge_detect.h"

#include <cmath>
#include <cstdint>

#include "filters/convolve.h"
#include "filters/edge_detect_fast.h"
#include "image/parallel.h"

namespace img {

double edgeVerdict(int a, int b, double limit) {
    const double magnitude = std::sqrt(static_cast<double>(b * b) + static_cast<double>(a) * static_cast<double>(a));
    return magnitude > limit ? 255.0 : 0.0;
}

void edgeDetect(Image& image, int threshold) {
    if (executionPath() == ExecutionPath::Fast) return edgeDetectFast(image, threshold);
    Image gradientX(image);
    Image gradientY(image);
    convolve(gradientX, sobelHorizontal, 3, 1, clampEdges);
    convolve(gradientY, sobelVertical, 3, 1, clampEdges);

    const double limit = static_cast<double>(threshold);
    for (std::int32_t p = 0; p < image.pixelCount; ++p) {
        const int a = luminance(gradientX.pixels[p]);
        const int b = luminance(gradientY.pixels[p]);
        const double v = edgeVerdict(a, b, limit);
        setClampedRGB(image.pixels[p], v, v, v);
    }
}

}  // namespace img
