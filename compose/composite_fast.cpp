/*
 * Does the mask and overlay work in ranges that can run in parallel without locks, since each
 * range writes only its own pixels. Sizes are not checked here, so callers must do that first.
 */
#include "compose/composite_fast.h"

#include <algorithm>
#include <cstring>

#include "core/parallel.h"
#include "core/pixel_algebra.h"

namespace img {

Image& alphaFromMaskFast(Image& image, const Image& mask) {
    parallelFor(image.pixelCount, std::int64_t{1} << 16, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i)
            image.pixels[i].a = static_cast<std::uint8_t>(255 - mask.pixels[i].b);
    });
    return image;
}

Image& compositeFast(const Image& bottom, const Image& top, Image& output) {
    const std::int64_t width = bottom.width;
    const std::int64_t overlapWidth = std::min(bottom.width, top.width);
    const std::int64_t overlapHeight = std::min(bottom.height, top.height);
    // False when working in place, where the bottom's pixels are already in the output.
    const bool copy = &output != &bottom;
    parallelRows(bottom.height, width, 16384, [&](std::int64_t rowBegin, std::int64_t rowEnd) {
        for (std::int64_t y = rowBegin; y < rowEnd; ++y) {
            const Pixel* under = bottom.pixels + y * width;
            Pixel* out = output.pixels + y * width;
            // Copying row by row here, not all at once beforehand, shares the copy among the
            // threads too.
            if (copy && width > 0)
                std::memcpy(out, under, sizeof(Pixel) * static_cast<std::size_t>(width));
            // Below the top picture the copied row is final, and top has no row y to point at.
            if (y >= overlapHeight) continue;
            const Pixel* above = top.pixels + y * top.width;
            // In place, out and under are the same row; each pixel is read before it is
            // overwritten. With a bottom 5 wide and a top 3 wide, columns 3 and 4 keep the
            // bottom's pixels.
            for (std::int64_t x = 0; x < overlapWidth; ++x) out[x] = over(under[x], above[x]);
        }
    });
    return output;
}

}  // namespace img
