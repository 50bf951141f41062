#pragma once
// The per-component formulas of the point filters that a reference pass
// applies pixel by pixel and a fast path caches in a byte table (tables are
// caches of the reference: component_table.h builds them from these).
#include <cmath>
#include <cstdint>

namespace img {

// gamma's colour component before the store rule: 255 * (c / 255)^exponent.
// The pre-scaling is single precision; the power and the rescale are double.
inline double gammaComponent(std::uint8_t c, double exponent) {
    constexpr float inverse255 = 1.0f / 255.0f;
    const float unit = static_cast<float>(c) * inverse255;
    return std::pow(static_cast<double>(unit), exponent) * 255.0;
}

}  // namespace img
