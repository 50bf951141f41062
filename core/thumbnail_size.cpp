/*
 * Fits a picture into a box with 64-bit integers, and finds how far a decoder may shrink the
 * picture beforehand without changing that fit. thumbnailDecodeScale calls thumbnailSize on the
 * full size, then on a candidate decoded size, and takes a divisor only when both results agree.
 * Neither function keeps state between calls.
 */
#include "core/thumbnail_size.h"

#include <algorithm>
#include <string>

#include "image/error.hpp"
#include "image/picture.hpp"

namespace img {

ThumbnailSize thumbnailSize(std::int32_t imageWidth, std::int32_t imageHeight, std::int32_t boxWidth,
                            std::int32_t boxHeight) {
    const std::string box = std::to_string(boxWidth) + " x " + std::to_string(boxHeight);
    if (boxWidth < 0 || boxHeight < 0) throw Error("thumbnail box " + box + ": a side is negative");
    if (boxWidth == 0 && boxHeight == 0) throw Error("thumbnail box 0 x 0: at least one side must be above 0");
    if (imageWidth == 0 || imageHeight == 0)
        throw Error("cannot make a thumbnail of the " + std::to_string(imageWidth) + " x " +
                    std::to_string(imageHeight) + " picture: it has no pixels");
    const std::int64_t w = imageWidth, h = imageHeight, bw = boxWidth, bh = boxHeight;
    std::int64_t width, height;
    // Rounded to nearest, halves up, in integers; the limiting side is the box's own.
    if (bh == 0 || (bw != 0 && bw * h <= bh * w)) {
        width = bw;
        // A 1000 x 2 picture in a 100 x 100 box gives (400 + 1000) / 2000 = 0, which max raises to
        // 1.
        height = std::max<std::int64_t>(1, (2 * h * bw + w) / (2 * w));
    } else {
        height = bh;
        width = std::max<std::int64_t>(1, (2 * w * bh + h) / (2 * h));
    }
    // Must come before the narrowing casts: with a free side, a 1 x 100000 picture at width 100000
    // gets height 10^10.
    checkedPixelCount(width, height);
    return {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

int thumbnailDecodeScale(std::int32_t imageWidth, std::int32_t imageHeight, std::int32_t boxWidth,
                         std::int32_t boxHeight) {
    if (boxWidth < 0 || boxHeight < 0 || (boxWidth == 0 && boxHeight == 0) || imageWidth <= 0 || imageHeight <= 0)
        return 1;
    ThumbnailSize final;
    try {
        final = thumbnailSize(imageWidth, imageHeight, boxWidth, boxHeight);
    } catch (const Error&) {
        return 1;  // a thumbnail over the picture limits; the thumbnail says so
    }
    // For 800 x 600 in 100 x 100 the thumbnail is 100 x 75: d = 8 decodes only 100 wide, d = 4
    // gives 200 x 150 and is returned.
    for (int d = 8; d > 1; d /= 2) {
        const std::int32_t w = static_cast<std::int32_t>((std::int64_t{imageWidth} + d - 1) / d);
        const std::int32_t h = static_cast<std::int32_t>((std::int64_t{imageHeight} + d - 1) / d);
        if (std::int64_t{w} < 2 * std::int64_t{final.width} || std::int64_t{h} < 2 * std::int64_t{final.height})
            continue;
        // Rounding the decoded sides up can shift the aspect ratio enough to change the rounded
        // thumbnail side.
        const ThumbnailSize scaled = thumbnailSize(w, h, boxWidth, boxHeight);
        if (scaled.width == final.width && scaled.height == final.height) return d;
    }
    return 1;
}

}  // namespace img
