// Pictures side by side or one above the other, each at its own size.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compose/lay_over.h"
#include "compose/layout.h"
#include "image/error.hpp"
#include "image/operations.hpp"

namespace img {

ImagePtr appendPictures(const std::vector<const Image*>& pictures, bool down, std::int32_t gap, Pixel background) {
    if (pictures.empty()) throw Error("append: no pictures");
    appendGaps.check(gap);
    // Along: the sum of the sides and the gaps; across: the largest side.
    std::int64_t along = 0, across = 0;
    for (const Image* p : pictures) {
        along += down ? p->height : p->width;
        across = std::max<std::int64_t>(across, down ? p->width : p->height);
    }
    along += std::int64_t{gap} * static_cast<std::int64_t>(pictures.size() - 1);
    const std::int64_t width = down ? across : along, height = down ? along : across;
    checkedPixelCount(width, height);
    auto result = std::make_unique<Image>(Image::uninitialized(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)));
    std::fill(result->pixels, result->pixels + result->pixelCount, background);
    // Each centred across, its first margin the smaller half, as -pad centres.
    std::int64_t at = 0;
    for (const Image* p : pictures) {
        const std::int64_t left = down ? (width - p->width) / 2 : at, top = down ? at : (height - p->height) / 2;
        for (std::int32_t y = 0; y < p->height; ++y)
            for (std::int32_t x = 0; x < p->width; ++x) {
                Pixel& out = result->at(static_cast<std::int32_t>(left + x), static_cast<std::int32_t>(top + y));
                out = laidOver(out, p->at(x, y));
            }
        at += (down ? p->height : p->width) + gap;
    }
    return result;
}

}  // namespace img
