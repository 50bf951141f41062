#pragma once
#include <cmath>
#include <cstdint>

#include "image/geometry.hpp"
#include "core/pixel.h"

namespace img {

// The rounding rule: floor(v + 0.5), then clamp to 0..255. Not the store rule.
inline std::uint8_t roundComponent(double v);

std::uint8_t randomByte();
std::uint8_t scaleComponent(std::uint8_t c, double s);
std::uint8_t blendComponent(std::uint8_t u, std::uint8_t v, double t);

Pixel addSaturated(const Pixel& p, const Pixel& q);
Pixel scalePixel(const Pixel& p, double s);
// p is weighted by 1 - t, q by t.
Pixel lerp(const Pixel& p, const Pixel& q, double t);
Pixel over(const Pixel& back, const Pixel& front);

inline std::uint8_t roundComponent(double v) {
    return clampToByte(truncateToInt32(std::floor(v + 0.5)));
}

}  // namespace img
