#include "image/operations.hpp"

#include <cstdlib>

#include "filters/quantization.h"
#include "filters/random_dither_fast.h"
#include "core/parallel.h"
#include "core/pixel.h"
#include "filters/stages.h"

namespace img {

void randomDither(Image& image, int nbits) {
    if (executionPath() == ExecutionPath::Fast) return randomDitherFast(image, nbits);
    const QuantizationLevels setup = quantizationLevels(nbits);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        const int n = std::rand() % 15000 - 10000;
        const float offset = static_cast<float>(n) * 0.0001f;
        Pixel& p = image.pixels[i];
        const double r = quantizeComponent(p.r, offset, setup);
        const double g = quantizeComponent(p.g, offset, setup);
        const double b = quantizeComponent(p.b, offset, setup);
        setClampedRGB(p, r, g, b);
    }
}


pipeline::StagePtr randomDitherStage(int nbits) {
    // Bands run one after the other from the top, so the draws meet the
    // pixels in the same order as on the whole picture.
    return std::make_unique<pipeline::BandStage>([nbits](Image& band) { randomDither(band, nbits); });
}

}  // namespace img
