/*
 * Derives the level constants from a bit count, then maps a component to its level in single
 * precision, truncating the index before multiplying by the step.
 */
#include "filters/quantization.h"

#include <cmath>

#include "core/convert.h"

namespace img {

QuantizationLevels quantizationLevels(int nbits) {
    QuantizationLevels setup;
    const double exponent = static_cast<double>(static_cast<float>(nbits));
    setup.levels = truncateToInt32(std::pow(2.0, exponent));
    setup.step = 255.0f / static_cast<float>(setup.levels - 1);
    // The factor is 1/256, so with nbits 2 component 255 scales to 3.98 and truncates to 3, the
    // top index, not 4.
    setup.scale = static_cast<float>(setup.levels) * 0.00390625f;
    return setup;
}

double quantizeComponent(std::uint8_t c, float offset, const QuantizationLevels& setup) {
    float scaled = static_cast<float>(c) * setup.scale;
    scaled = scaled + offset;
    const std::int32_t index = truncateToInt32(scaled);
    const float level = static_cast<float>(index) * setup.step;
    return static_cast<double>(level);
}

}  // namespace img
