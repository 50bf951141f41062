/*
 * Copies a picture pixel by pixel into a new one, working out for each output position which input
 * pixel belongs there, so each output pixel is written exactly once.
 */
#include "codec/orientation.h"

#include <cstdint>
#include <utility>

namespace img::codec {

ImagePtr applyOrientation(ImagePtr image, int orientation) {
    // Null, 1 and values outside 2..8 hand the same picture back uncopied.
    if (!image || orientation < 2 || orientation > 8) return image;
    const Image& in = *image;
    const std::int32_t w = in.width;
    const std::int32_t h = in.height;
    const bool swap = orientation >= 5;
    auto out = std::make_unique<Image>(Image::uninitialized(swap ? h : w, swap ? w : h));
    out->samplingMethod = in.samplingMethod;
    for (std::int32_t y = 0; y < out->height; ++y) {
        for (std::int32_t x = 0; x < out->width; ++x) {
            std::int32_t sx = x;
            std::int32_t sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y; sy = x; break;
                // With a 3 x 2 picture, output (0, 0) reads input (0, 1), the bottom-left corner.
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                case 8: sx = w - 1 - y; sy = x; break;
            }
            out->at(x, y) = in.at(sx, sy);
        }
    }
    return out;
}

}  // namespace img::codec
