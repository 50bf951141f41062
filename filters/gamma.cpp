#include "image/operations.hpp"

#include <cmath>

#include "filters/gamma_fast.h"
#include "core/parallel.h"
#include "core/pixel.h"
#include "filters/stages.h"

namespace img {

// The pre-scaling is single precision; the power and the rescale are double.
double gammaComponent(std::uint8_t c, double exponent) {
    constexpr float inverse255 = 1.0f / 255.0f;
    const float unit = static_cast<float>(c) * inverse255;
    return std::pow(static_cast<double>(unit), exponent) * 255.0;
}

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
    return std::make_unique<pipeline::BandStage>([gammaValue](Image& band) { gamma(band, gammaValue); });
}

}  // namespace img
