/*
 * Changes contrast by blending each pixel with a gray of the mean luminance. It takes two passes,
 * since the mean must be complete before the first pixel is rewritten.
 */
#include "image/operations.hpp"

#include "filters/contrast_fast.h"
#include "core/parallel.h"
#include "core/pixel_algebra.h"

namespace img {

void contrast(Image& image, double factor) {
    if (executionPath() == ExecutionPath::Fast) return contrastFast(image, factor);
    double sum = 0.0;
    for (std::int32_t i = 0; i < image.pixelCount; ++i) sum += static_cast<double>(luminance(image.pixels[i]));
    // An empty picture has no mean; this keeps the division below from dividing by zero.
    if (image.pixelCount == 0) return;
    const auto mean = static_cast<std::uint8_t>(truncateToInt32(sum / image.pixelCount));
    const Pixel gray{mean, mean, mean, 255};
    for (std::int32_t i = 0; i < image.pixelCount; ++i) image.pixels[i] = lerp(gray, image.pixels[i], factor);
}

}  // namespace img
