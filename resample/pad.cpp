/*
 * Fits a picture into a fixed canvas, centred, with the rest filled by one colour, either whole or
 * as a stage of a streamed chain. Both forms take the fitted size from thumbnailSize(), resample
 * to it and lay the result over the colour with laidOver(). The stage needs open() before next(),
 * which makes canvas rows a band at a time and hands them out singly.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "compose/lay_over.h"
#include "core/parallel.h"
#include "image/operations.hpp"
#include "resample/box.h"
#include "resample/stages.h"
#include "resample/thumbnail.h"

namespace img {

namespace {

// The fitted picture's rows as the filter's stage makes them, laid over
// their rows of the canvas.
class PadStage : public pipeline::Stage {
public:
    PadStage(std::int32_t width, std::int32_t height, Pixel colour) : canvasWidth_(width), canvasHeight_(height), colour_(colour) {}

    void open() override {
        checkExactBox("pad", in_->width, in_->height, canvasWidth_, canvasHeight_);
        size_ = thumbnailSize(in_->width, in_->height, canvasWidth_, canvasHeight_);
        const ThumbnailSize size = size_;
        // The fitted size is settled already, so the callback ignores its arguments and returns
        // its own copy.
        fitted_ = lanczosStage([size](std::int32_t, std::int32_t) {
            return ResampleGeometry{size.width, size.height, {0, 0, size.width, size.height}};
        });
        fitted_->connect(*in_);
        fitted_->open();
        width = canvasWidth_;
        height = canvasHeight_;
        sampling = 0;
        // Halving rounds down, so an odd spare pixel goes right or below: 7 fitted columns on a
        // canvas 10 wide leave 1 on the left and 2 on the right.
        left_ = (width - size_.width) / 2;
        top_ = (height - size_.height) / 2;
        band_ = pipeline::bandRows(width, height);
        rows_.resize(static_cast<std::size_t>(band_) * static_cast<std::size_t>(width));
        fittedRows_.resize(static_cast<std::size_t>(band_) * static_cast<std::size_t>(size_.width));
    }

    // A band at a time: the fitted rows copied as they come, then laid over
    // the canvas on every thread.
    const Pixel* next() override {
        const auto w = static_cast<std::size_t>(width), fw = static_cast<std::size_t>(size_.width);
        if (served_ == made_) {
            const std::int32_t first = made_, count = std::min(band_, height - made_);
            // The band's rows [from, to) that the fitted picture covers. With 60 fitted rows from
            // canvas row 20 and bands of 32, the first band takes its rows 20..31, the second
            // 0..31 and the third 0..15, 60 in all; a band wholly in the margin gets from == to.
            const std::int32_t from = std::clamp(top_ - first, 0, count), to = std::clamp(top_ + size_.height - first, 0, count);
            for (std::int32_t k = from; k < to; ++k)
                std::memcpy(fittedRows_.data() + k * fw, fitted_->next(), fw * sizeof(Pixel));
            parallelRows(count, width, 16384, [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t k = begin; k < end; ++k) {
                    Pixel* row = rows_.data() + k * w;
                    std::fill(row, row + w, colour_);
                    if (k < from || k >= to) continue;
                    const Pixel* fitted = fittedRows_.data() + k * fw;
                    for (std::int32_t x = 0; x < size_.width; ++x) row[left_ + x] = laidOver(row[left_ + x], fitted[x]);
                }
            });
            bandStart_ = first;
            made_ += count;
        }
        // The row stays valid until the call that makes the next band, which overwrites rows_.
        return rows_.data() + static_cast<std::size_t>(served_++ - bandStart_) * w;
    }

    // fitted_ is null until open() has passed its size check; until then there is only in_ to
    // finish.
    void finish() override { fitted_ ? fitted_->finish() : in_->finish(); }

private:
    std::int32_t canvasWidth_, canvasHeight_;
    Pixel colour_;
    ThumbnailSize size_{0, 0};
    pipeline::StagePtr fitted_;
    std::int32_t left_ = 0, top_ = 0, band_ = 0, made_ = 0, served_ = 0, bandStart_ = 0;
    std::vector<Pixel> rows_, fittedRows_;
};

}  // namespace

pipeline::StagePtr padStage(std::int32_t width, std::int32_t height, Pixel colour) {
    return std::make_unique<PadStage>(width, height, colour);
}

ImagePtr pad(const Image& image, std::int32_t width, std::int32_t height, Pixel colour) {
    checkExactBox("pad", image.width, image.height, width, height);
    const ThumbnailSize size = thumbnailSize(image.width, image.height, width, height);
    const ImagePtr fitted = lanczosResample(image, size.width, size.height, {0, 0, size.width, size.height});
    auto result = std::make_unique<Image>(Image::uninitialized(width, height));
    // laidOver() reads the pixel beneath, so the uninitialized canvas must hold the colour first.
    std::fill(result->pixels, result->pixels + result->pixelCount, colour);
    const std::int32_t left = (width - size.width) / 2, top = (height - size.height) / 2;
    for (std::int32_t y = 0; y < size.height; ++y)
        for (std::int32_t x = 0; x < size.width; ++x) {
            Pixel& out = result->at(left + x, top + y);
            out = laidOver(out, fitted->at(x, y));
        }
    return result;
}

}  // namespace img
