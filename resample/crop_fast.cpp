/*
 * Copies a rectangle into a new picture with one memcpy per row, the rows shared out through
 * parallelFor.
 */
#include "resample/crop_fast.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "core/parallel.h"

namespace img {

ImagePtr cropFast(const Image& image, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    auto result = std::make_unique<Image>(Image::uninitialized(width, height));
    // Has to come before the division below, which a width of 0 would break.
    if (result->pixelCount == 0) return result;
    const std::size_t rowBytes = sizeof(Pixel) * static_cast<std::size_t>(width);
    parallelFor(height, std::max<std::int64_t>(1, 65536 / width), [&](std::int64_t begin, std::int64_t end) {
        // The 64-bit i keeps the offsets into both arrays in 64 bits.
        for (std::int64_t i = begin; i < end; ++i)
            std::memcpy(result->pixels + i * width, image.pixels + (y + i) * image.width + x, rowBytes);
    });
    return result;
}

}  // namespace img
