#pragma once
#include <cstdint>
#include <memory>

#include "image/export.h"
#include "image/pixel.hpp"

namespace img {

// A raster of pixels, row-major, row 0 at the top. Owns its array.
//
// The fields are public to read (every operation walks pixels[0..pixelCount)
// directly) but only Image's own members write the four size fields and the
// pointer, so that pixelCount is always width * height and pixels holds
// exactly pixelCount pixels (null when there are none). Change a picture's
// size by making a new Image. samplingMethod is free to set (through
// setSamplingMethod): only the resampling operations read it.
struct IMG_API Image {
    Pixel* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t pixelCount = 0;
    std::int32_t samplingMethod = 0;

    Image() = default;
    // A blank image: every pixel (0, 0, 0, 255). Throws img::Error for a
    // negative size, a pixel count beyond 32 bits or a failed allocation.
    Image(std::int32_t width, std::int32_t height);
    // A copy has an array of its own and sampling method 0.
    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    ~Image();

    // Same checks as the blank constructor, but the pixels are left for the
    // caller to fill: for readers that overwrite every pixel anyway.
    static Image uninitialized(std::int32_t width, std::int32_t height);

    // Releases the array and leaves an empty image: pixels null, width,
    // height and pixelCount 0.
    void destroy() noexcept;

    Pixel& at(std::int32_t x, std::int32_t y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const Pixel& at(std::int32_t x, std::int32_t y) const {
        return pixels[static_cast<std::size_t>(y) * width + x];
    }

private:
    struct NoFill {};
    Image(std::int32_t width, std::int32_t height, NoFill);
};

using ImagePtr = std::unique_ptr<Image>;

// Stores the method unchecked; only the sampler and shift give it meaning.
IMG_API Image& setSamplingMethod(Image& image, std::int32_t method);

// The pixel count of a width x height picture; throws img::Error where the
// sizes are negative or beyond the limits of image/limits.hpp.
IMG_API std::int32_t checkedPixelCount(std::int64_t width, std::int64_t height);

}  // namespace img
