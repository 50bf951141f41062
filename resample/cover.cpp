#include <string>

#include "image/error.hpp"
#include "image/limits.hpp"
#include "image/operations.hpp"
#include "resample/box.h"
#include "resample/thumbnail.h"

namespace img {

void checkExactBox(const char* what, const Image& image, std::int32_t width, std::int32_t height) {
    const std::string box = std::to_string(width) + " x " + std::to_string(height);
    if (width < 1 || height < 1) throw Error(std::string(what) + " box " + box + ": both sides must be above 0");
    checkedPixelCount(width, height);
    if (image.pixelCount == 0)
        throw Error(std::string("cannot ") + what + " the " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " picture: it has no pixels");
}

ImagePtr cover(const Image& image, std::int32_t width, std::int32_t height) {
    checkExactBox("cover", image, width, height);
    // The side that the box limits least takes the box's size; the other,
    // rounded to nearest (halves up), is at least the box's.
    const std::int64_t w = image.width, h = image.height, bw = width, bh = height;
    std::int64_t sw = bw, sh = bh;
    if (bw * h >= bh * w)
        sh = (2 * h * bw + w) / (2 * w);
    else
        sw = (2 * w * bh + h) / (2 * h);
    if (sw > maxPictureSide || sh > maxPictureSide)
        throw Error("cover box " + std::to_string(width) + " x " + std::to_string(height) + ": the " +
                    std::to_string(w) + " x " + std::to_string(h) + " picture would be scaled to " +
                    std::to_string(sw) + " x " + std::to_string(sh) + ", beyond " + std::to_string(maxPictureSide) +
                    " per side");
    return lanczosResample(image, static_cast<std::int32_t>(sw), static_cast<std::int32_t>(sh),
                           {static_cast<std::int32_t>((sw - bw) / 2), static_cast<std::int32_t>((sh - bh) / 2), width,
                            height});
}

}  // namespace img
