#include "image/operations.hpp"

#include <memory>
#include <string>

#include "image/error.hpp"
#include "core/parallel.h"
#include "resample/crop_fast.h"

namespace img {

namespace {

ImagePtr cropReference(const Image& image, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    auto result = std::make_unique<Image>(width, height);
    for (std::int32_t i = 0; i < height; ++i)
        for (std::int32_t j = 0; j < width; ++j) result->at(j, i) = image.at(x + j, y + i);
    return result;
}

}  // namespace

ImagePtr crop(const Image& image, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    // In 64 bits: x + width must not wrap around into the picture.
    const bool inside = x >= 0 && y >= 0 && width >= 0 && height >= 0 &&
                        std::int64_t{x} + width <= image.width && std::int64_t{y} + height <= image.height;
    if (!inside)
        throw Error("crop rectangle " + std::to_string(width) + " x " + std::to_string(height) + " at (" +
                    std::to_string(x) + ", " + std::to_string(y) + ") does not lie inside the " +
                    std::to_string(image.width) + " x " + std::to_string(image.height) + " picture");
    if (executionPath() == ExecutionPath::Reference) return cropReference(image, x, y, width, height);
    return cropFast(image, x, y, width, height);
}

}  // namespace img
