#include <algorithm>
#include <cmath>
#include <string>

#include "image/error.hpp"
#include "image/operations.hpp"
#include "resample/thumbnail.h"

namespace img {

ImagePtr scale(const Image& image, double factor) {
    if (!(factor > 0) || !std::isfinite(factor))
        throw Error("scale factor " + std::to_string(factor) + ": it must be a finite number above 0");
    if (image.pixelCount == 0)
        throw Error("cannot scale the " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                    " picture: it has no pixels");
    // Rounded to nearest, halves up, at least 1; checkedPixelCount refuses
    // sides beyond the limit (held below 2^62 so that they convert).
    const auto side = [&](std::int32_t n) {
        const double v = std::min(std::floor(n * factor + 0.5), 4e18);
        return v < 1 ? std::int64_t{1} : static_cast<std::int64_t>(v);
    };
    const std::int64_t width = side(image.width), height = side(image.height);
    checkedPixelCount(width, height);
    const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
    return lanczosResample(image, w, h, {0, 0, w, h});
}

}  // namespace img
