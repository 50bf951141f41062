#pragma once
#include <algorithm>
#include <array>
#include <vector>

#include "image/picture.hpp"

namespace img::test {

// Pixels as plain numbers, so that a failing comparison prints readably.
using Rgba = std::array<int, 4>;

inline Rgba rgba(const Pixel& p) { return {p.r, p.g, p.b, p.a}; }

inline std::vector<Rgba> rgbaRow(const Image& image) {
    std::vector<Rgba> row;
    for (std::int32_t i = 0; i < image.pixelCount; ++i) row.push_back(rgba(image.pixels[i]));
    return row;
}

// Same size and the same four bytes in every pixel.
inline bool sameBytes(const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height &&
           std::equal(a.pixels, a.pixels + a.pixelCount, b.pixels, b.pixels + b.pixelCount,
                      [](const Pixel& p, const Pixel& q) { return p == q; });
}

inline Image imageOf(std::int32_t width, std::int32_t height, const std::vector<Pixel>& pixels) {
    Image image(width, height);
    for (std::int32_t i = 0; i < image.pixelCount; ++i) image.pixels[i] = pixels.at(static_cast<std::size_t>(i));
    return image;
}

}  // namespace img::test
