/*
 * Reduces colour to 2^nbits levels, through a table on the fast path or component by component
 * otherwise; the stage applies the same function to each band.
 */
#include "image/operations.hpp"

#include "filters/quantization.h"
#include "filters/quantize_fast.h"
#include "core/parallel.h"
#include "core/pixel.h"
#include "filters/stages.h"

namespace img {

void quantize(Image& image, int nbits) {
    if (executionPath() == ExecutionPath::Fast) return quantizeFast(image, nbits);
    const QuantizationLevels setup = quantizationLevels(nbits);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        Pixel& p = image.pixels[i];
        // A zero offset leaves plain truncation: with nbits 1, 127 gets index 0 and 128 gets index
        // 1, which is level 255.
        const double r = quantizeComponent(p.r, 0.0f, setup);
        const double g = quantizeComponent(p.g, 0.0f, setup);
        const double b = quantizeComponent(p.b, 0.0f, setup);
        setClampedRGB(p, r, g, b);
    }
}


pipeline::StagePtr quantizeStage(int nbits) {
    return std::make_unique<pipeline::BandStage>([nbits](Image& band) { quantize(band, nbits); });
}

}  // namespace img
