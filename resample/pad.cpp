#include <memory>

#include "image/operations.hpp"
#include "resample/box.h"
#include "resample/thumbnail.h"

namespace img {

namespace {

// front over back, source-over in integers with alpha scaled by 255 and
// every division rounded to nearest (halves up): an opaque front or a back
// of alpha 0 gives front exactly, a front of alpha 0 gives back.
Pixel laidOver(const Pixel& back, const Pixel& front) {
    const std::int64_t fa = front.a, ba = back.a;
    const std::int64_t kept = ba * (255 - fa);
    const std::int64_t alpha = 255 * fa + kept;  // 255 times the result's alpha
    if (alpha == 0) return Pixel{0, 0, 0, 0};
    const auto colour = [&](std::uint8_t f, std::uint8_t b) {
        return static_cast<std::uint8_t>((2 * (255 * fa * f + kept * b) + alpha) / (2 * alpha));
    };
    return Pixel{colour(front.r, back.r), colour(front.g, back.g), colour(front.b, back.b),
                 static_cast<std::uint8_t>((2 * alpha + 255) / 510)};
}

}  // namespace

ImagePtr pad(const Image& image, std::int32_t width, std::int32_t height, Pixel colour) {
    checkExactBox("pad", image.width, image.height, width, height);
    const ThumbnailSize size = thumbnailSize(image.width, image.height, width, height);
    const ImagePtr fitted = lanczosResample(image, size.width, size.height, {0, 0, size.width, size.height});
    auto result = std::make_unique<Image>(Image::uninitialized(width, height));
    std::fill(result->pixels, result->pixels + result->pixelCount, colour);
    const std::int32_t left = (width - size.width) / 2, top = (height - size.height) / 2;
    for (std::int32_t y = 0; y < size.height; ++y)
        for (std::int32_t x = 0; x < size.width; ++x) {
            Pixel& out = result->at(left + x, top + y);
            out = laidOver(out, fitted->at(x, y));
        }
    return result;
}

}  // namespace img
