/*
 * Owns a picture's pixel array from allocation to release. Constructors that are given sizes check
 * them before asking for memory, so the array, the sides and the pixel count agree. Copying
 * allocates a second array, while moving hands the array over and leaves the source an empty 0 x 0
 * picture.
 */
#include "image/picture.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "image/error.hpp"
#include "image/limits.hpp"

namespace img {

std::int32_t checkedPixelCount(std::int64_t width, std::int64_t height) {
    if (width < 0 || height < 0)
        throw Error("negative picture size " + std::to_string(width) + " x " + std::to_string(height));
    const auto tooLarge = [&](const std::string& why) {
        return Error("picture too large: " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels (" + why + ")");
    };
    // Must come before the multiplication, which relies on bounded sides. A zero side passes: 0 x
    // 5 gives count 0 and keeps its height of 5.
    if (width > maxPictureSide || height > maxPictureSide)
        throw tooLarge("at most " + std::to_string(maxPictureSide) + " per side");
    const std::int64_t count = width * height;  // both at most 2^20, so no overflow here
    if (count > maxPixelCount) throw tooLarge("at most " + std::to_string(maxPixelCount) + " in all");
    return static_cast<std::int32_t>(count);
}

// Returns raw storage, to be released with ::operator delete as destroy() does, not delete[]. The
// nothrow form yields null, which becomes an img::Error instead of std::bad_alloc.
static Pixel* allocatePixels(std::int32_t count) {
    if (count == 0) return nullptr;
    Pixel* p = static_cast<Pixel*>(::operator new(sizeof(Pixel) * static_cast<std::size_t>(count),
                                                    std::nothrow));
    if (!p)
        throw OutOfMemory("not enough memory for a picture of " + std::to_string(count) + " pixels");
    return p;
}

Image::Image(std::int32_t w, std::int32_t h, NoFill) {
    const std::int32_t count = checkedPixelCount(w, h);
    pixels = allocatePixels(count);
    width = w;
    height = h;
    pixelCount = count;
}

Image::Image(std::int32_t w, std::int32_t h) : Image(w, h, NoFill{}) {
    std::fill_n(pixels, pixelCount, Pixel{});
}

Image Image::uninitialized(std::int32_t w, std::int32_t h) { return Image(w, h, NoFill{}); }

Image::Image(const Image& other) : Image(other.width, other.height, NoFill{}) {
    // An empty picture has null pixels, which memcpy must not be given even for zero bytes.
    if (pixelCount) std::memcpy(pixels, other.pixels, sizeof(Pixel) * static_cast<std::size_t>(pixelCount));
}

Image& Image::operator=(const Image& other) {
    // The copy is complete before the old array goes, so a failed allocation leaves this picture
    // unchanged. The sampling method becomes 0, as in any copy.
    if (this != &other) *this = Image(other);
    return *this;
}

Image::Image(Image&& other) noexcept
    : pixels(std::exchange(other.pixels, nullptr)),
      width(std::exchange(other.width, 0)),
      height(std::exchange(other.height, 0)),
      pixelCount(std::exchange(other.pixelCount, 0)),
      samplingMethod(std::exchange(other.samplingMethod, 0)) {}

Image& Image::operator=(Image&& other) noexcept {
    // Without this test, a self-move would free the very array it is meant to keep.
    if (this != &other) {
        destroy();
        pixels = std::exchange(other.pixels, nullptr);
        width = std::exchange(other.width, 0);
        height = std::exchange(other.height, 0);
        pixelCount = std::exchange(other.pixelCount, 0);
        samplingMethod = std::exchange(other.samplingMethod, 0);
    }
    return *this;
}

Image::~Image() { destroy(); }

// Deleting null does nothing, so the destructor may follow an explicit call. The sampling method
// stays.
void Image::destroy() noexcept {
    ::operator delete(pixels);
    pixels = nullptr;
    width = height = pixelCount = 0;
}

Image& setSamplingMethod(Image& image, std::int32_t method) {
    image.samplingMethod = method;
    return image;
}

}  // namespace img
