#include "image/operations.hpp"

#include <memory>
#include <string>

#include "image/error.hpp"
#include "core/parallel.h"
#include "resample/resize_fast.h"
#include "resample/sample.h"

namespace img {

namespace {

ImagePtr resizeReference(const Image& image, std::int32_t sx, std::int32_t sy) {
    auto result = std::make_unique<Image>(sx, sy);
    const double scaleX = scaleFactor(sx, image.width);
    const double scaleY = scaleFactor(sy, image.height);
    for (std::int32_t row = 0; row < sy; ++row)
        for (std::int32_t column = 0; column < sx; ++column)
            result->at(column, row) = sample(image, column, row, scaleX, scaleY);
    return result;
}

}  // namespace

ImagePtr resize(const Image& image, std::int32_t sx, std::int32_t sy) {
    if (sx < 0 || sy < 0)
        throw Error("cannot resize the " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                    " picture to " + std::to_string(sx) + " x " + std::to_string(sy) + ": negative size");
    if (image.pixelCount == 0) {
        // Every sample of a picture without pixels is opaque black: the blank
        // result as it stands. Sampling would still walk every tap of a filter
        // as wide as the empty picture, millions of taps for each pixel.
        auto result = std::make_unique<Image>(sx, sy);
        const int method = image.samplingMethod;
        if (result->pixelCount != 0 && (method < 0 || method > 2)) throw UnknownSamplingMethod();
        return result;
    }
    if (executionPath() == ExecutionPath::Fast) return resizeFast(image, sx, sy);
    return resizeReference(image, sx, sy);
}

}  // namespace img
