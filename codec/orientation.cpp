#include "codec/orientation.h"

#include "image/parallel.h"

namespace img::codec {

ImagePtr applyOrientation(ImagePtr image, int orientation) {
    if (orientation < 2 || orientation > 8 || !image) return image;
    const std::int32_t w = image->width, h = image->height;
    const bool turned = orientation >= 5;
    auto out = std::make_unique<Image>(Image::uninitialized(turned ? h : w, turned ? w : h));
    const std::int32_t ow = out->width;
    const Image& in = *image;
    // Where output pixel (x, y) comes from.
    auto source = [&](std::int32_t x, std::int32_t y) -> const Pixel& {
        switch (orientation) {
            case 2: return in.at(w - 1 - x, y);
            case 3: return in.at(w - 1 - x, h - 1 - y);
            case 4: return in.at(x, h - 1 - y);
            case 5: return in.at(y, x);
            case 6: return in.at(y, h - 1 - x);
            case 7: return in.at(w - 1 - y, h - 1 - x);
            default: return in.at(w - 1 - y, x);
        }
    };
    parallelFor(out->height, 64, [&](std::int64_t first, std::int64_t last) {
        for (std::int32_t y = static_cast<std::int32_t>(first); y < last; ++y)
            for (std::int32_t x = 0; x < ow; ++x) out->pixels[static_cast<std::size_t>(y) * ow + x] = source(x, y);
    });
    out->samplingMethod = image->samplingMethod;
    return out;
}

}  // namespace img::codec
