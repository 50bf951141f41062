#pragma once
#include <cstdint>

#include "image/pixel.hpp"

namespace img {

// front over back, source-over in integers with alpha scaled by 255 and
// every division rounded to nearest (halves up): an opaque front or a back
// of alpha 0 gives front exactly, a front of alpha 0 gives back.
inline Pixel laidOver(const Pixel& back, const Pixel& front) {
    const std::int64_t fa = front.a, ba = back.a;
    const std::int64_t kept = ba * (255 - fa);
    const std::int64_t alpha = 255 * fa + kept;  // 255 times the result's alpha
    if (alpha == 0) return Pixel{0, 0, 0, 0};
    const auto colour = [&](std::uint8_t f, std::uint8_t b) {
        return static_cast<std::uint8_t>((2 * (255 * fa * f + kept * b) + alpha) / (2 * alpha));
    };
    return Pixel{colour(front.r, back.r), colour(front.g, back.g), colour(front.b, back.b),
                 static_cast<std::uint8_t>((2 * alpha + 255) / 510)};
}

}  // namespace img
