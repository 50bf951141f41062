#include "image/operations.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "image/error.hpp"
#include "core/parallel.h"

namespace img {

// One implementation: a crop copies whole rows, which no two ways of doing
// can make differ. The reference path runs it on one thread.
ImagePtr crop(const Image& image, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    // In 64 bits: x + width must not wrap around into the picture.
    const bool inside = x >= 0 && y >= 0 && width >= 0 && height >= 0 &&
                        std::int64_t{x} + width <= image.width && std::int64_t{y} + height <= image.height;
    if (!inside)
        throw Error("crop rectangle " + std::to_string(width) + " x " + std::to_string(height) + " at (" +
                    std::to_string(x) + ", " + std::to_string(y) + ") does not lie inside the " +
                    std::to_string(image.width) + " x " + std::to_string(image.height) + " picture");
    auto result = std::make_unique<Image>(Image::uninitialized(width, height));
    if (result->pixelCount == 0) return result;
    const std::size_t rowBytes = sizeof(Pixel) * static_cast<std::size_t>(width);
    parallelFor(height, std::max<std::int64_t>(1, 65536 / width), [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i)
            std::memcpy(result->pixels + i * width, image.pixels + (y + i) * image.width + x, rowBytes);
    });
    return result;
}

}  // namespace img
