/*
 * Sets a picture's alpha from a mask, and lays one picture over another from the top left corner.
 * Both functions check sizes before handing over to the fast versions, which do not check them. On
 * the other execution path, plain loops here do the work on the calling thread.
 */
#include "image/operations.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "compose/composite_fast.h"
#include "image/error.hpp"
#include "core/parallel.h"
#include "core/pixel_algebra.h"

namespace img {

namespace {

std::string sizeText(const Image& image) {
    return std::to_string(image.width) + " x " + std::to_string(image.height);
}

}  // namespace

Image& alphaFromMask(Image& image, const Image& mask) {
    // Only the counts matter, since pixels pair up by index: a 4 x 2 mask fits a 2 x 4 picture.
    if (mask.pixelCount < image.pixelCount)
        throw Error("the mask has fewer pixels (" + sizeText(mask) + ") than its picture (" + sizeText(image) + ")");
    if (executionPath() == ExecutionPath::Fast) return alphaFromMaskFast(image, mask);
    // Inverted blue: 0 gives alpha 255, and 255 gives 0.
    for (std::int32_t i = 0; i < image.pixelCount; ++i)
        image.pixels[i].a = static_cast<std::uint8_t>(255 - mask.pixels[i].b);
    return image;
}

Image& composite(const Image& bottom, const Image& top, Image& output) {
    if (output.width != bottom.width || output.height != bottom.height)
        throw Error("composite: the output (" + sizeText(output) + ") is not the size of the bottom picture (" +
                    sizeText(bottom) + ")");
    if (executionPath() == ExecutionPath::Fast) return compositeFast(bottom, top, output);
    // Skipped when working in place, as memcpy must not be given overlapping ranges.
    if (&output != &bottom && bottom.pixelCount > 0)
        std::memcpy(output.pixels, bottom.pixels, sizeof(Pixel) * static_cast<std::size_t>(bottom.pixelCount));
    // Outside the overlap the output keeps the bottom's pixels; a larger top is cut off.
    const std::int32_t width = std::min(bottom.width, top.width);
    const std::int32_t height = std::min(bottom.height, top.height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) output.at(x, y) = over(bottom.at(x, y), top.at(x, y));
    return output;
}

}  // namespace img
