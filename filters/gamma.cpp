/*
 * Applies a power curve to the colour components of each pixel, either directly on a picture or as
 * a stage that runs the same function on bands.
 */
#include "image/operations.hpp"

#include "filters/gamma_fast.h"
#include "filters/point_formulas.h"
#include "core/parallel.h"
#include "core/pixel.h"
#include "filters/stages.h"

namespace img {

void gamma(Image& image, double gammaValue) {
    if (executionPath() == ExecutionPath::Fast) return gammaFast(image, gammaValue);
    const double exponent = 1.0 / gammaValue;
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        Pixel& p = image.pixels[i];
        const double r = gammaComponent(p.r, exponent);
        const double g = gammaComponent(p.g, exponent);
        const double b = gammaComponent(p.b, exponent);
        setClampedRGB(p, r, g, b);
    }
}


pipeline::StagePtr gammaStage(double gammaValue) {
    // Each pixel depends only on itself, so a band needs no neighbouring rows.
    return std::make_unique<pipeline::BandStage>([gammaValue](Image& band) { gamma(band, gammaValue); });
}

}  // namespace img
