#pragma once
// The pixel helpers every operation shares; the Pixel itself is public.
#include <cstdint>

#include "core/convert.h"
#include "image/pixel.hpp"

namespace img {

// Weights sum to 255, so white gives 254.
inline std::uint8_t luminance(const Pixel& p) {
    return static_cast<std::uint8_t>((76 * p.r + 150 * p.g + 29 * p.b) >> 8);
}

// The store rule: truncate toward zero, then clamp to 0..255.
inline std::uint8_t storeComponent(double v) { return clampToByte(truncateToInt32(v)); }

inline void setClampedRGB(Pixel& p, double r, double g, double b) {
    p.r = storeComponent(r);
    p.g = storeComponent(g);
    p.b = storeComponent(b);
}

}  // namespace img
