#pragma once
#include <cstdint>
#include <memory>

#include "image/pixel.h"

namespace img {

// A raster of pixels, row-major, row 0 at the top. Owns its array.
struct Image {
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

    // Releases the array; pixels becomes null.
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
Image& setSamplingMethod(Image& image, std::int32_t method);

// The pixel count of a width x height picture; throws img::Error where the
// sizes are negative or beyond the limits of image/limits.h.
std::int32_t checkedPixelCount(std::int64_t width, std::int64_t height);

}  // namespace img
