/*
 * Blends each pixel with its own gray by factor, through tables on the fast path or with lerp on
 * the reference one.
 */
#include "image/operations.hpp"

#include "filters/saturation_fast.h"
#include "core/parallel.h"
#include "core/pixel_algebra.h"
#include "filters/stages.h"

namespace img {

void saturation(Image& image, double factor) {
    if (executionPath() == ExecutionPath::Fast) return saturationFast(image, factor);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        Pixel& p = image.pixels[i];
        const std::uint8_t l = luminance(p);
        // The gray end has alpha 255, so alpha is blended by factor too.
        p = lerp(Pixel{l, l, l, 255}, p, factor);
    }
}


pipeline::StagePtr saturationStage(double factor) {
    return std::make_unique<pipeline::BandStage>([factor](Image& band) { saturation(band, factor); });
}

}  // namespace img
