#pragma once
#include <cstdint>

#include "image/operations.hpp"

namespace img {

// Field morphing by line pairs (Beier and Neely, 1992). The weight of a line
// for a pixel at distance d from it is (length^p / (a + d))^b. a barely above
// zero makes pixels on a line follow it exactly; b = 2 lets a line's
// influence fall off quickly, so a pixel follows its nearest lines; p = 0.5
// makes longer lines count more, but less than in proportion.
inline constexpr double morphA = 0.01;
inline constexpr double morphB = 2.0;
inline constexpr double morphP = 0.5;

}  // namespace img
