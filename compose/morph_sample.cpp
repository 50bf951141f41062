#include "compose/morph_sample.h"

#include <cmath>
#include <cstdint>

#include "image/error.hpp"
#include "core/pixel_algebra.h"
#include "resample/weights.h"

namespace img {

namespace {

// The nearest whole coordinate in 0 .. size - 1 to the tap c (a whole
// number, or infinite, or not a number).
std::int32_t clampTap(double c, std::int32_t size) {
    if (!(c >= 0.0)) return 0;
    if (c >= static_cast<double>(size - 1)) return size - 1;
    return static_cast<std::int32_t>(c);
}

Pixel pointRead(const Image& image, double x, double y) {
    return image.at(clampTap(std::floor(x), image.width), clampTap(std::floor(y), image.height));
}

// Taps floor(c) + first .. floor(c) + 1. The hat gives the tap floor(c) - 1
// a weight of exactly 0, so it starts one later: adding a zero term changes
// no sum, and the bytes are those of all three taps.
template <float (*kernel)(float), int first>
Pixel filteredRead(const Image& image, double x, double y) {
    constexpr int taps = 2 - first;
    const double baseX = std::floor(x), baseY = std::floor(y);
    std::int32_t columns[taps], rows[taps];
    float wx[taps], wy[taps];
    for (int k = 0; k < taps; ++k) {
        const double i = baseX + (first + k), j = baseY + (first + k);
        columns[k] = clampTap(i, image.width);
        rows[k] = clampTap(j, image.height);
        wx[k] = kernel(static_cast<float>(i - x));
        wy[k] = kernel(static_cast<float>(j - y));
    }

    double weightSum = 0.0, red = 0.0, green = 0.0, blue = 0.0;
    for (int a = 0; a < taps; ++a)
        for (int b = 0; b < taps; ++b) {
            const float w = wy[b] * wx[a];
            const Pixel& p = image.at(columns[a], rows[b]);
            weightSum += w;
            red += static_cast<double>(p.r) * w;
            green += static_cast<double>(p.g) * w;
            blue += static_cast<double>(p.b) * w;
        }

    Pixel result;  // alpha 255
    if (!(weightSum > 0.0)) {
        const Pixel& p = pointRead(image, x, y);
        result.r = p.r, result.g = p.g, result.b = p.b;
        return result;
    }
    result.r = roundComponent(red / weightSum);
    result.g = roundComponent(green / weightSum);
    result.b = roundComponent(blue / weightSum);
    return result;
}

}  // namespace

Pixel morphSample(const Image& image, double x, double y) {
    switch (image.samplingMethod) {
        case 0: return image.pixelCount == 0 ? Pixel{} : pointRead(image, x, y);
        case 1: return image.pixelCount == 0 ? Pixel{} : filteredRead<hatWeight, 0>(image, x, y);
        case 2: return image.pixelCount == 0 ? Pixel{} : filteredRead<cubicWeight, -1>(image, x, y);
        default: throw UnknownSamplingMethod();
    }
}

}  // namespace img
