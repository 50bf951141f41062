/*
 * Sets a picture's alpha from a mask and lays one picture over another, both aligned at the top
 * left corner. Each operation checks sizes first, then either hands over to its threaded
 * counterpart or runs a plain loop, as executionPath() says. Both write into a picture the caller
 * supplies and return it.
 */
#include "image/operations.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "compose/composite.h"
#include "compose/composite_fast.h"
#include "image/error.hpp"
#include "core/parallel.h"
#include "core/pixel_algebra.h"

namespace img {

namespace {

std::string sizeText(std::int32_t width, std::int32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

std::string sizeText(const Image& image) { return sizeText(image.width, image.height); }

}  // namespace

// Multiplies in 64 bits, as the product of two 32-bit sides may not fit in 32. A 10 x 4 mask
// covers an 8 x 5 picture: 40 pixels each.
void checkMaskCovers(std::int32_t maskWidth, std::int32_t maskHeight, std::int32_t width, std::int32_t height) {
    if (std::int64_t{maskWidth} * maskHeight < std::int64_t{width} * height)
        throw Error("the mask has fewer pixels (" + sizeText(maskWidth, maskHeight) + ") than its picture (" +
                    sizeText(width, height) + ")");
}

Image& alphaFromMask(Image& image, const Image& mask) {
    checkMaskCovers(mask.width, mask.height, image.width, image.height);
    if (executionPath() == ExecutionPath::Fast) return alphaFromMaskFast(image, mask);
    // The mask is inverted: blue 0 gives alpha 255, blue 255 gives alpha 0.
    for (std::int32_t i = 0; i < image.pixelCount; ++i)
        image.pixels[i].a = static_cast<std::uint8_t>(255 - mask.pixels[i].b);
    return image;
}

Image& composite(const Image& bottom, const Image& top, Image& output) {
    if (output.width != bottom.width || output.height != bottom.height)
        throw Error("composite: the output (" + sizeText(output) + ") is not the size of the bottom picture (" +
                    sizeText(bottom) + ")");
    if (executionPath() == ExecutionPath::Fast) return compositeFast(bottom, top, output);
    // Output may be the bottom picture itself; its pixels are then already in place, and memcpy
    // must not be given overlapping ranges.
    if (&output != &bottom && bottom.pixelCount > 0)
        std::memcpy(output.pixels, bottom.pixels, sizeof(Pixel) * static_cast<std::size_t>(bottom.pixelCount));
    // A bottom of 100 x 80 under a top of 120 x 50 blends 100 x 50; rows 50 to 79 stay as the
    // bottom has them.
    const std::int32_t width = std::min(bottom.width, top.width);
    const std::int32_t height = std::min(bottom.height, top.height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) output.at(x, y) = over(bottom.at(x, y), top.at(x, y));
    return output;
}

}  // namespace img
