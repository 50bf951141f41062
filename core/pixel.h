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

// Rec. 601 weights in 16 bits, summing to 2^16 so that grays map to
// themselves (white stays 255, unlike luminance's 254).
inline std::uint8_t luma(const Pixel& p) {
    return static_cast<std::uint8_t>((19595u * p.r + 38470u * p.g + 7471u * p.b + 32768u) >> 16);
}

// The store rule: truncate toward zero, then clamp to 0..255.
inline std::uint8_t storeComponent(double v) { return clampToByte(truncateToInt32(v)); }

inline void setClampedRGB(Pixel& p, double r, double g, double b) {
    p.r = storeComponent(r);
    p.g = storeComponent(g);
    p.b = storeComponent(b);
}

}  // namespace img
