#include "image/operations.hpp"

#include <memory>

#include "filters/contrast_fast.h"
#include "filters/stages.h"
#include "core/parallel.h"
#include "core/pixel_algebra.h"

namespace img {

namespace {

// The blend toward the opaque gray of the mean, pixel by pixel.
void blendAround(Image& image, std::uint8_t mean, double factor) {
    const Pixel gray{mean, mean, mean, 255};
    for (std::int32_t i = 0; i < image.pixelCount; ++i) image.pixels[i] = lerp(gray, image.pixels[i], factor);
}

}  // namespace

void contrast(Image& image, double factor) {
    if (executionPath() == ExecutionPath::Fast) return contrastFast(image, factor);
    double sum = 0.0;
    for (std::int32_t i = 0; i < image.pixelCount; ++i) sum += static_cast<double>(luminance(image.pixels[i]));
    if (image.pixelCount == 0) return;
    blendAround(image, static_cast<std::uint8_t>(truncateToInt32(sum / image.pixelCount)), factor);
}

// The mean from the rows kept as they pass (an exact integer sum, as
// contrastFast takes it), then the blend band by band.
pipeline::StagePtr contrastStage(double factor) {
    struct Mean {
        std::int64_t sum = 0, pixels = 0;
        std::uint8_t value = 0;
    };
    auto mean = std::make_shared<Mean>();
    return std::make_unique<pipeline::StoredStage>(
        [mean](const Pixel* rows, std::int32_t count, std::int32_t width) {
            const std::int64_t n = static_cast<std::int64_t>(count) * width;
            for (std::int64_t i = 0; i < n; ++i) mean->sum += luminance(rows[i]);
            mean->pixels += n;
        },
        [mean] {
            if (mean->pixels > 0)
                mean->value = static_cast<std::uint8_t>(
                    truncateToInt32(static_cast<double>(mean->sum) / static_cast<double>(mean->pixels)));
        },
        [mean, factor](Image& band) {
            if (executionPath() == ExecutionPath::Fast) contrastAround(band, mean->value, factor);
            else blendAround(band, mean->value, factor);
        });
}

}  // namespace img
