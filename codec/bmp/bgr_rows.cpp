#include "codec/bmp/bgr_rows.h"

#include <bit>
#include <cstring>

namespace img {

namespace {

// A pixel's four bytes r, g, b, a as one little-endian word.
constexpr bool wordsMatchPixels = std::endian::native == std::endian::little;

std::uint32_t swapBytes(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

}  // namespace

void bgrToPixelsReference(const std::uint8_t* row, Pixel* out, std::int32_t width) {
    for (std::int32_t j = 0; j < width; ++j) {
        const std::uint8_t* p = row + 3 * static_cast<std::size_t>(j);
        out[j] = Pixel{p[2], p[1], p[0], 255};
    }
}

void bgrToPixelsFast(const std::uint8_t* row, Pixel* out, std::int32_t width) {
    if (!wordsMatchPixels || width < 2) return bgrToPixelsReference(row, out, width);
    // Each load takes one byte of the next pixel; the last pixel has no next.
    const std::int32_t loaded = width - 1;
    for (std::int32_t j = 0; j < loaded; ++j) {
        std::uint32_t bgrx;
        std::memcpy(&bgrx, row + 3 * static_cast<std::size_t>(j), 4);
        out[j] = std::bit_cast<Pixel>((swapBytes(bgrx) >> 8) | 0xff000000u);
    }
    bgrToPixelsReference(row + 3 * static_cast<std::size_t>(loaded), out + loaded, 1);
}

void pixelsToBgrReference(const Pixel* pixels, std::int32_t width, std::uint8_t* row) {
    for (std::int32_t j = 0; j < width; ++j) {
        std::uint8_t* p = row + 3 * static_cast<std::size_t>(j);
        p[0] = pixels[j].b;
        p[1] = pixels[j].g;
        p[2] = pixels[j].r;
    }
}

void pixelsToBgrFast(const Pixel* pixels, std::int32_t width, std::uint8_t* row) {
    if (!wordsMatchPixels || width < 2) return pixelsToBgrReference(pixels, width, row);
    // Each store writes a zero into the next pixel's first byte, which that
    // pixel then overwrites; the last pixel is stored byte by byte.
    const std::int32_t stored = width - 1;
    for (std::int32_t j = 0; j < stored; ++j) {
        const std::uint32_t bgr0 = swapBytes(std::bit_cast<std::uint32_t>(pixels[j])) >> 8;
        std::memcpy(row + 3 * static_cast<std::size_t>(j), &bgr0, 4);
    }
    pixelsToBgrReference(pixels + stored, 1, row + 3 * static_cast<std::size_t>(stored));
}

}  // namespace img
