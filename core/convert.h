#pragma once
#include <cmath>
#include <cstdint>

namespace img {

// The one conversion from a real to a 32-bit integer. Plain truncation for
// finite in-range values; NaN gives 0 and values beyond the range give the
// nearest end, where a bare cast would be undefined behaviour.
constexpr std::int32_t truncateToInt32(double v) {
    if (v != v) return 0;
    if (v >= 2147483648.0) return INT32_MAX;
    if (v <= -2147483649.0) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

constexpr std::uint8_t clampToByte(std::int32_t v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace img
