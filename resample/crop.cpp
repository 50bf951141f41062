#include "image/operations.hpp"

#include <memory>
#include <string>

#include "image/error.hpp"
#include "core/parallel.h"
#include "resample/crop_fast.h"
#include "resample/stages.h"
#include <cstring>
#include <vector>

namespace img {

namespace {

ImagePtr cropReference(const Image& image, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    auto result = std::make_unique<Image>(width, height);
    for (std::int32_t i = 0; i < height; ++i)
        for (std::int32_t j = 0; j < width; ++j) result->at(j, i) = image.at(x + j, y + i);
    return result;
}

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
        std::memcpy(row_.data(), in_->next() + x_, sizeof(Pixel) * row_.size());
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

ImagePtr crop(const Image& image, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    checkInside(image.width, image.height, x, y, width, height);
    if (executionPath() == ExecutionPath::Reference) return cropReference(image, x, y, width, height);
    return cropFast(image, x, y, width, height);
}

}  // namespace img
