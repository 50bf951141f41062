#pragma once
#include <cstdint>

namespace img {

// One pixel: 8-bit red, green, blue and alpha (255 opaque). A new pixel is
// opaque black.
struct Pixel {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    friend bool operator==(const Pixel&, const Pixel&) = default;
};
static_assert(sizeof(Pixel) == 4, "a pixel is four bytes");

}  // namespace img
