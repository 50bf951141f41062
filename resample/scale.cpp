/*
 * Resizes a picture by one factor on both axes with the Lanczos resampler, either at once or as a
 * pipeline stage; both take their target size from the same geometry function, so size rules and
 * errors agree.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "image/error.hpp"
#include "image/operations.hpp"
#include "resample/stages.h"
#include "resample/thumbnail.h"

namespace img {

namespace {

ResampleGeometry scaleGeometry(std::int32_t imageWidth, std::int32_t imageHeight, double factor) {
    // Written as a negated comparison so that NaN, which fails every comparison, is refused too.
    if (!(factor > 0) || !std::isfinite(factor))
        throw Error("scale factor " + std::to_string(factor) + ": it must be a finite number above 0");
    if (imageWidth == 0 || imageHeight == 0)
        throw Error("cannot scale the " + std::to_string(imageWidth) + " x " + std::to_string(imageHeight) +
                    " picture: it has no pixels");
    // Rounded to nearest, halves up, at least 1; checkedPixelCount refuses
    // sides beyond the limit (held below 2^62 so that they convert).
    const auto side = [&](std::int32_t n) {
        // 5 pixels at 0.5 give floor(3.0) = 3; 1 pixel at 0.1 gives 0, raised to 1 below.
        const double v = std::min(std::floor(n * factor + 0.5), 4e18);
        return v < 1 ? std::int64_t{1} : static_cast<std::int64_t>(v);
    };
    const std::int64_t width = side(imageWidth), height = side(imageHeight);
    // Must come before the casts to 32 bits, which could otherwise lose high bits.
    checkedPixelCount(width, height);
    const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
    return {w, h, {0, 0, w, h}};
}

}  // namespace

ImagePtr scale(const Image& image, double factor) {
    const ResampleGeometry g = scaleGeometry(image.width, image.height, factor);
    return lanczosResample(image, g.width, g.height, g.window);
}

pipeline::StagePtr scaleStage(double factor) {
    // The factor is captured by value, so the callback stays valid after this function returns.
    return lanczosStage([factor](std::int32_t w, std::int32_t h) { return scaleGeometry(w, h, factor); });
}

}  // namespace img
