#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "core/pipeline.h"
#include "core/thumbnail_size.h"

#include "image/operations.hpp"

namespace img {

// thumbnailSize() and the scale-on-load rule are in core/thumbnail_size.h;
// thumbnail() itself is in image/operations.hpp.

// The fixed-point weights of one axis, shared by both paths: destination
// index d reads source pixels first[d] .. first[d] + count - 1 with weights
// weights[begin[d] .. begin[d + 1] - 1], which sum to exactly 2^14. Only the
// destination indices windowBegin .. windowBegin + windowCount - 1 are kept
// (all of them for a count of -1), renumbered from 0.
struct ThumbnailAxis {
    std::vector<std::int32_t> first;
    std::vector<std::size_t> begin;
    std::vector<std::int32_t> weights;
};
constexpr int thumbnailWeightBits = 14;
ThumbnailAxis thumbnailAxis(std::int32_t source, std::int32_t destination, std::int32_t windowBegin = 0,
                            std::int32_t windowCount = -1);

// A sum of 2^14 x 2^14 fixed-point products back to a byte: (v + 2^27) / 2^28
// rounded down, clamped to 0..255.
inline std::uint8_t thumbnailStore(std::int64_t v) {
    const std::int64_t rounded = (v + (std::int64_t{1} << 27)) >> 28;
    return static_cast<std::uint8_t>(rounded < 0 ? 0 : (rounded > 255 ? 255 : rounded));
}

// A premultiplied colour sum over the alpha sum of the same taps, rounded to
// nearest (halves up) and clamped; 0 where the stored alpha is 0. With every
// alpha 255 it is thumbnailStore of the plain colour sum, exactly.
inline std::uint8_t thumbnailColour(std::int64_t colourSum, std::int64_t alphaSum, std::uint8_t alpha) {
    if (alpha == 0) return 0;  // alpha above 0 means alphaSum > 0
    const std::int64_t n = 2 * colourSum + alphaSum, d = 2 * alphaSum;
    const std::int64_t q = n / d - (n % d != 0 && n < 0);
    return static_cast<std::uint8_t>(q < 0 ? 0 : (q > 255 ? 255 : q));
}

// The filter of -thumbnail, -scale, -cover and -pad: the picture resampled
// to width x height with colour weighted by alpha, of which the window of
// windowWidth x windowHeight at (left, top) is returned (the whole picture
// for a window of the same size at 0, 0). Sampling method 0.
struct ResampleWindow {
    std::int32_t left, top, width, height;
};
ImagePtr lanczosResample(const Image& image, std::int32_t width, std::int32_t height, ResampleWindow window);

// The same filter as a stage of a streamed chain: geometry gives the size
// and window for the incoming picture's width and height (and throws what
// the operation throws for them).
struct ResampleGeometry {
    std::int32_t width, height;
    ResampleWindow window;
};
using ResampleGeometryOf = std::function<ResampleGeometry(std::int32_t width, std::int32_t height)>;
pipeline::StagePtr lanczosStage(ResampleGeometryOf geometry);

// True when every pixel's alpha is 255: the premultiplied sums then reduce
// to plain ones.
bool everyPixelOpaque(const Image& image);

// sin(pi * n / d) for d > 0 from additions, multiplications and divisions
// only, so that it gives the same bits wherever doubles are IEEE 754.
double sinPiRatio(std::int64_t n, std::int64_t d);

}  // namespace img
