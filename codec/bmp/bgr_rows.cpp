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

// Stored order b, g, r (BMP) or r, g, b (PPM).
template <bool bgr>
void toPixelsReference(const std::uint8_t* row, Pixel* out, std::int32_t width) {
    for (std::int32_t j = 0; j < width; ++j) {
        const std::uint8_t* p = row + 3 * static_cast<std::size_t>(j);
        out[j] = bgr ? Pixel{p[2], p[1], p[0], 255} : Pixel{p[0], p[1], p[2], 255};
    }
}

template <bool bgr>
void toPixelsFast(const std::uint8_t* row, Pixel* out, std::int32_t width) {
    if (!wordsMatchPixels || width < 2) return toPixelsReference<bgr>(row, out, width);
    // Each load takes one byte of the next pixel; the last pixel has no next.
    const std::int32_t loaded = width - 1;
    for (std::int32_t j = 0; j < loaded; ++j) {
        std::uint32_t word;
        std::memcpy(&word, row + 3 * static_cast<std::size_t>(j), 4);
        out[j] = std::bit_cast<Pixel>((bgr ? swapBytes(word) >> 8 : word & 0xffffffu) | 0xff000000u);
    }
    toPixelsReference<bgr>(row + 3 * static_cast<std::size_t>(loaded), out + loaded, 1);
}

template <bool bgr>
void fromPixelsReference(const Pixel* pixels, std::int32_t width, std::uint8_t* row) {
    for (std::int32_t j = 0; j < width; ++j) {
        std::uint8_t* p = row + 3 * static_cast<std::size_t>(j);
        p[0] = bgr ? pixels[j].b : pixels[j].r;
        p[1] = pixels[j].g;
        p[2] = bgr ? pixels[j].r : pixels[j].b;
    }
}

template <bool bgr>
void fromPixelsFast(const Pixel* pixels, std::int32_t width, std::uint8_t* row) {
    if (!wordsMatchPixels || width < 2) return fromPixelsReference<bgr>(pixels, width, row);
    // Each store writes a byte into the next pixel's first byte, which that
    // pixel then overwrites; the last pixel is stored byte by byte.
    const std::int32_t stored = width - 1;
    for (std::int32_t j = 0; j < stored; ++j) {
        const std::uint32_t word = std::bit_cast<std::uint32_t>(pixels[j]);
        const std::uint32_t bytes = bgr ? swapBytes(word) >> 8 : word;
        std::memcpy(row + 3 * static_cast<std::size_t>(j), &bytes, 4);
    }
    fromPixelsReference<bgr>(pixels + stored, 1, row + 3 * static_cast<std::size_t>(stored));
}

}  // namespace

void bgrToPixelsReference(const std::uint8_t* row, Pixel* out, std::int32_t width) { toPixelsReference<true>(row, out, width); }
void bgrToPixelsFast(const std::uint8_t* row, Pixel* out, std::int32_t width) { toPixelsFast<true>(row, out, width); }
void pixelsToBgrReference(const Pixel* pixels, std::int32_t width, std::uint8_t* row) { fromPixelsReference<true>(pixels, width, row); }
void pixelsToBgrFast(const Pixel* pixels, std::int32_t width, std::uint8_t* row) { fromPixelsFast<true>(pixels, width, row); }

void rgbToPixelsReference(const std::uint8_t* row, Pixel* out, std::int32_t width) { toPixelsReference<false>(row, out, width); }
void rgbToPixelsFast(const std::uint8_t* row, Pixel* out, std::int32_t width) { toPixelsFast<false>(row, out, width); }
void pixelsToRgbReference(const Pixel* pixels, std::int32_t width, std::uint8_t* row) { fromPixelsReference<false>(pixels, width, row); }
void pixelsToRgbFast(const Pixel* pixels, std::int32_t width, std::uint8_t* row) { fromPixelsFast<false>(pixels, width, row); }

}  // namespace img
