#pragma once
#include <cstdint>

#include "core/pixel.h"

// Conversions between 24-bit stored rows (b, g, r per pixel) and pixels.
// The reference functions are the literal steps; the fast ones give the same
// bytes with one 4-byte load or store per pixel, and are what the codec uses.
namespace img {

void bgrToPixelsReference(const std::uint8_t* row, Pixel* out, std::int32_t width);
void bgrToPixelsFast(const std::uint8_t* row, Pixel* out, std::int32_t width);

// Writes 3 x width bytes; the caller adds the row's padding.
void pixelsToBgrReference(const Pixel* pixels, std::int32_t width, std::uint8_t* row);
void pixelsToBgrFast(const Pixel* pixels, std::int32_t width, std::uint8_t* row);

// The same for rows stored r, g, b (PPM).
void rgbToPixelsReference(const std::uint8_t* row, Pixel* out, std::int32_t width);
void rgbToPixelsFast(const std::uint8_t* row, Pixel* out, std::int32_t width);
void pixelsToRgbReference(const Pixel* pixels, std::int32_t width, std::uint8_t* row);
void pixelsToRgbFast(const Pixel* pixels, std::int32_t width, std::uint8_t* row);

}  // namespace img
