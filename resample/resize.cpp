/*
 * Resamples a picture to a given size, whole or as a stage of a streamed chain. resize() settles
 * pictures without pixels itself, then samples pixel by pixel on the reference path or hands over
 * to resizeFast(). The stage computes the same taps through ResizeRows and tells the chain which
 * source rows each output row reads, so that only a window of them need be at hand.
 */
#include "image/operations.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "image/error.hpp"
#include "core/parallel.h"
#include "resample/resize_fast.h"
#include "resample/sample.h"
#include "resample/stages.h"

namespace img {

namespace {

ImagePtr resizeReference(const Image& image, std::int32_t sx, std::int32_t sy) {
    auto result = std::make_unique<Image>(sx, sy);
    const double scaleX = scaleFactor(sx, image.width);
    const double scaleY = scaleFactor(sy, image.height);
    for (std::int32_t row = 0; row < sy; ++row)
        for (std::int32_t column = 0; column < sx; ++column)
            result->at(column, row) = sample(image, column, row, scaleX, scaleY);
    return result;
}

// Zero passes and gives an empty picture; only a negative side throws.
void checkSize(std::int32_t width, std::int32_t height, std::int32_t sx, std::int32_t sy) {
    if (sx < 0 || sy < 0)
        throw Error("cannot resize the " + std::to_string(width) + " x " + std::to_string(height) + " picture to " +
                    std::to_string(sx) + " x " + std::to_string(sy) + ": negative size");
}

}  // namespace

ImagePtr resize(const Image& image, std::int32_t sx, std::int32_t sy) {
    checkSize(image.width, image.height, sx, sy);
    if (image.pixelCount == 0) {
        // Every sample of a picture without pixels is opaque black: the blank
        // result as it stands. Sampling would still walk every tap of a filter
        // as wide as the empty picture, millions of taps for each pixel.
        auto result = std::make_unique<Image>(sx, sy);
        const int method = image.samplingMethod;
        // Sampling would reject the method at its first pixel, so a result without pixels, such as
        // 0 x 5, passes with any method.
        if (result->pixelCount != 0 && (method < 0 || method > 2)) throw UnknownSamplingMethod();
        return result;
    }
    if (executionPath() == ExecutionPath::Fast) return resizeFast(image, sx, sy);
    return resizeReference(image, sx, sy);
}

pipeline::StagePtr resizeStage(std::int32_t sx, std::int32_t sy) {
    return std::make_unique<pipeline::SpanStage>([sx, sy](std::int32_t width, std::int32_t height, std::int32_t method) {
        checkSize(width, height, sx, sy);
        pipeline::SpanStage::Shape shape;
        shape.width = sx;
        shape.height = sy;
        checkedPixelCount(sx, sy);
        const auto rows = static_cast<std::size_t>(sy);
        shape.from.assign(rows, 0);
        shape.to.assign(rows, 0);
        // Widened before multiplying: 70000 x 70000 is past 32 bits. The spans stay at 0, 0 here,
        // as no source row is read.
        if (std::int64_t{width} * height == 0 || std::int64_t{sx} * sy == 0) {
            // As resize() gives it: opaque black, after the check of the method.
            if (std::int64_t{sx} * sy != 0 && (method < 0 || method > 2)) throw UnknownSamplingMethod();
            shape.rows = [sx](const Pixel* const*, std::int32_t, std::int32_t first, std::int32_t last, Pixel* out) {
                std::fill_n(out, static_cast<std::size_t>(last - first) * static_cast<std::size_t>(sx), Pixel{});
            };
            return shape;
        }
        // Shared with the rows callback, which runs after this function has returned. The
        // constructor throws for an unknown method, so none is checked here.
        auto taps = std::make_shared<ResizeRows>(width, height, sx, sy, method);
        // Each span is half open, and empty where every tap falls outside the picture. Halving 100
        // rows with method 0, output row 10 reads source row 10 / 0.5 = 20, span [20, 21).
        for (std::int32_t y = 0; y < sy; ++y) taps->span(y, shape.from[static_cast<std::size_t>(y)], shape.to[static_cast<std::size_t>(y)]);
        shape.rows = [taps](const Pixel* const* window, std::int32_t top, std::int32_t first, std::int32_t last,
                            Pixel* out) {
            // window[0] is source row top, which rows() subtracts from its row indices. The false
            // leaves progress alone, since no progressBegin() was called here.
            taps->rows(window, top, first, last, out, false);
        };
        return shape;
    });
}

}  // namespace img
