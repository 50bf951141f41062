#include "image/operations.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/error.hpp"
#include "core/parallel.h"
#include "resample/stages.h"

namespace img {

namespace {

void checkInside(std::int32_t pictureWidth, std::int32_t pictureHeight, std::int32_t x, std::int32_t y,
                 std::int32_t width, std::int32_t height) {
    // In 64 bits: x + width must not wrap around into the picture.
    const bool inside = x >= 0 && y >= 0 && width >= 0 && height >= 0 &&
                        std::int64_t{x} + width <= pictureWidth && std::int64_t{y} + height <= pictureHeight;
    if (!inside)
        throw Error("crop rectangle " + std::to_string(width) + " x " + std::to_string(height) + " at (" +
                    std::to_string(x) + ", " + std::to_string(y) + ") does not lie inside the " +
                    std::to_string(pictureWidth) + " x " + std::to_string(pictureHeight) + " picture");
}

// The rows of the rectangle, each copied out of its input row; the rows
// around it are read and dropped.
class CropStage : public pipeline::Stage {
public:
    CropStage(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) : x_(x), y_(y), w_(w), h_(h) {}

    void open() override {
        checkInside(in_->width, in_->height, x_, y_, w_, h_);
        width = w_;
        height = h_;
        sampling = 0;  // a new picture, as crop() makes
        row_.resize(static_cast<std::size_t>(w_));
    }

    const Pixel* next() override {
        if (served_++ == 0)
            for (std::int32_t i = 0; i < y_; ++i) in_->next();
        const Pixel* row = in_->next();
        // A crop 0 wide has rows without storage.
        if (w_ > 0) std::memcpy(row_.data(), row + x_, sizeof(Pixel) * row_.size());
        return row_.data();
    }

private:
    std::int32_t x_, y_, w_, h_;
    std::vector<Pixel> row_;
    std::int32_t served_ = 0;
};

}  // namespace

pipeline::StagePtr cropStage(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    return std::make_unique<CropStage>(x, y, width, height);
}

// One implementation: a crop copies whole rows, which no two ways of doing
// can make differ. The reference path runs it on one thread.
ImagePtr crop(const Image& image, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    checkInside(image.width, image.height, x, y, width, height);
    auto result = std::make_unique<Image>(Image::uninitialized(width, height));
    if (result->pixelCount == 0) return result;
    const std::size_t rowBytes = sizeof(Pixel) * static_cast<std::size_t>(width);
    parallelRows(height, width, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i)
            std::memcpy(result->pixels + i * width, image.pixels + (y + i) * image.width + x, rowBytes);
    });
    return result;
}

}  // namespace img
