#pragma once
#include <cmath>

namespace img {

// Reconstruction kernels. The argument is the signed distance of a tap from
// the sampling position in filter radii; everything is single precision,
// because the exact results depend on that rounding. Inline: the samplers
// call them for every tap.

// The tent of half-width 1.
inline float hatWeight(float x) {
    const float a = std::fabs(x);
    return a <= 1.0f ? 1.0f - a : 0.0f;
}

// A cubic whose weights do not sum to 1 (every user divides by the weight
// sum), 5/6 at 0, exactly 0 at 1 and with a step down to 0 at 2.
inline float cubicWeight(float x) {
    // Multiplied by the single nearest to 1/6, not divided by 6: the two
    // differ in the last place.
    const float k = 1.0f / 6.0f;
    const float a = std::fabs(x);
    if (a >= 0.0f && a < 1.0f) {
        const float s = a * a;
        const float t = s * a;
        return ((t * 7.0f - s * 12.0f) + 5.0f) * k;
    }
    if (a >= 1.0f && a < 2.0f) {
        const float s = a * a;
        const float t = s * a;
        return (((t * -2.0f + s * 12.0f) - a * 20.0f) + 10.0f) * k;
    }
    return 0.0f;  // 2 and beyond, or not a number
}

}  // namespace img
