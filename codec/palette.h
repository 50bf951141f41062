#pragma once
#include <cstdint>
#include <vector>

#include "image/picture.hpp"

// An adaptive palette and error diffusion onto it, in integer arithmetic in
// a fixed order, so that every machine gives the same indices (the rule is
// written out in doc/image.1, GIF).
namespace img::codec {

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

// At most `room` colours (1..256) for the pixels whose alpha is at least
// alphaCut, by median cut of their 5-bit cells; empty when there are none.
std::vector<Colour> medianCutPalette(const Image& image, std::uint8_t alphaCut, int room);

// One index per pixel, row by row: the nearest palette colour after
// Floyd-Steinberg error diffusion; pixels with alpha below alphaCut get
// transparentIndex and neither take nor pass on error.
std::vector<std::uint8_t> ditherToPalette(const Image& image, const std::vector<Colour>& palette,
                                          std::uint8_t alphaCut, std::uint8_t transparentIndex);

}  // namespace img::codec
