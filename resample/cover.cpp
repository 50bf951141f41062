/*
 * Scales a picture until it covers a box, keeping its proportions up to rounding, and cuts the
 * overhang from both ends of the longer side. coverGeometry works out the scaled size and the
 * centred window for both routes: cover passes them to the resampler, while coverStage wraps the
 * calculation in a callback that takes the picture's size.
 */
#include <string>

#include "image/error.hpp"
#include "image/limits.hpp"
#include "image/operations.hpp"
#include "resample/box.h"
#include "resample/stages.h"
#include "resample/thumbnail.h"

namespace img {

void checkExactBox(const char* what, std::int32_t imageWidth, std::int32_t imageHeight, std::int32_t width,
                   std::int32_t height) {
    const std::string box = std::to_string(width) + " x " + std::to_string(height);
    if (width < 1 || height < 1) throw Error(std::string(what) + " box " + box + ": both sides must be above 0");
    // Called only for its throw; the count is dropped.
    checkedPixelCount(width, height);
    if (imageWidth == 0 || imageHeight == 0)
        throw Error(std::string("cannot ") + what + " the " + std::to_string(imageWidth) + " x " +
                    std::to_string(imageHeight) + " picture: it has no pixels");
}

namespace {

ResampleGeometry coverGeometry(std::int32_t imageWidth, std::int32_t imageHeight, std::int32_t width,
                               std::int32_t height) {
    checkExactBox("cover", imageWidth, imageHeight, width, height);
    // The side that the box limits least takes the box's size; the other,
    // rounded to nearest (halves up), is at least the box's.
    const std::int64_t w = imageWidth, h = imageHeight, bw = width, bh = height;
    std::int64_t sw = bw, sh = bh;
    // Compares the scales bw / w and bh / h by cross-multiplying, so the larger one wins without a
    // division. For a 400 x 300 picture and a 100 x 100 box, 30000 < 40000, so sh stays 100 and sw
    // = 80300 / 600 = 133.
    if (bw * h >= bh * w)
        sh = (2 * h * bw + w) / (2 * w);
    else
        sw = (2 * w * bh + h) / (2 * h);
    if (sw > maxPictureSide || sh > maxPictureSide)
        throw Error("cover box " + std::to_string(width) + " x " + std::to_string(height) + ": the " +
                    std::to_string(w) + " x " + std::to_string(h) + " picture would be scaled to " +
                    std::to_string(sw) + " x " + std::to_string(sh) + ", beyond " + std::to_string(maxPictureSide) +
                    " per side");
    // Halving rounds down: an overhang of 33 starts the window at 16 and leaves 17 beyond it.
    return {static_cast<std::int32_t>(sw), static_cast<std::int32_t>(sh),
            {static_cast<std::int32_t>((sw - bw) / 2), static_cast<std::int32_t>((sh - bh) / 2), width, height}};
}

}  // namespace

ImagePtr cover(const Image& image, std::int32_t width, std::int32_t height) {
    const ResampleGeometry g = coverGeometry(image.width, image.height, width, height);
    return lanczosResample(image, g.width, g.height, g.window);
}

pipeline::StagePtr coverStage(std::int32_t width, std::int32_t height) {
    // A bad box throws when this lambda is called, since the checks need the picture's size.
    return lanczosStage([width, height](std::int32_t w, std::int32_t h) { return coverGeometry(w, h, width, height); });
}

}  // namespace img
