#pragma once

namespace img {

// Reconstruction kernels. The argument is the signed distance of a tap from
// the sampling position in filter radii; everything is single precision,
// because the exact results depend on that rounding.

// The tent of half-width 1.
float hatWeight(float x);

// A cubic whose weights do not sum to 1 (every user divides by the weight
// sum), 5/6 at 0, exactly 0 at 1 and with a step down to 0 at 2.
float cubicWeight(float x);

}  // namespace img
