/*
 * Builds an integer Gaussian mask and passes it with its divisor to the shared convolution, either
 * at once on a whole image or as a pipeline stage. Both entry points turn away sizes below 2
 * before building a kernel, because blurKernel divides by a spread that is 0 at size 1.
 */
#include "filters/blur.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "filters/convolve.h"
#include "image/error.hpp"
#include "core/pixel.h"
#include "filters/stages.h"

namespace img {

BlurKernel blurKernel(int maskSize) {
    const std::size_t n = static_cast<std::size_t>(maskSize);
    BlurKernel result;
    std::vector<double> profile;
    try {
        profile.resize(n);
        result.weights.resize(n * n);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory("not enough memory for a blur mask of size " + std::to_string(maskSize));
    }

    const double sigma = std::floor(maskSize * 0.5) * 0.5;
    const int half = maskSize / 2;
    const double twoSigmaSquared = (sigma * sigma) * 2.0;
    const double root = std::sqrt(6.28318);
    for (int m = 0; m < maskSize; ++m) {
        const int k = m - half;
        const double gauss = std::exp(static_cast<double>(-(k * k)) / twoSigmaSquared);
        profile[m] = gauss * (1.0 / (root * sigma));
    }

    double sum = 0.0;
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) {
            // Dividing by the corner product, the smallest, makes that corner weigh exactly 1, so
            // truncation leaves no weight at 0. Size 3 has sigma 0.5 and gives corners 1, sides 7
            // (e^2) and centre 54 (e^4), a divisor of 86.
            const std::int32_t w = truncateToInt32((profile[b] * profile[a]) / (profile[0] * profile[0]));
            result.weights[b * n + a] = w;
            sum += static_cast<double>(w);
        }
    }
    result.divisor = truncateToInt32(sum);
    return result;
}

void blur(Image& image, int maskSize) {
    // Below 2 the Gaussian has no spread (1) or no taps at all.
    if (maskSize < 2) return;
    // Runs before blurKernel so that the ceiling bounds the n * n allocation.
    blurMaskSizes.check(maskSize);
    if (image.pixelCount == 0) return;
    const BlurKernel kernel = blurKernel(maskSize);
    convolve(image, kernel.weights.data(), maskSize, kernel.divisor, mirrorEdges);
}

// The row has checked the mask size.
pipeline::StagePtr blurStage(int maskSize) {
    if (maskSize < 2) return nullptr;
    const BlurKernel kernel = blurKernel(maskSize);
    return convolveStage(kernel.weights.data(), maskSize, kernel.divisor);
}

}  // namespace img
