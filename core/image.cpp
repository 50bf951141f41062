#include "image/picture.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "image/error.hpp"
#include "image/limits.hpp"
#include "core/parallel.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace img {

std::int32_t checkedPixelCount(std::int64_t width, std::int64_t height) {
    if (width < 0 || height < 0)
        throw Error("negative picture size " + std::to_string(width) + " x " + std::to_string(height));
    const auto tooLarge = [&](const std::string& why) {
        return Error("picture too large: " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels (" + why + ")");
    };
    if (width > maxPictureSide || height > maxPictureSide)
        throw tooLarge("at most " + std::to_string(maxPictureSide) + " per side");
    const std::int64_t count = width * height;  // both at most 2^20, so no overflow here
    if (count > maxPixelCount) throw tooLarge("at most " + std::to_string(maxPixelCount) + " in all");
    return static_cast<std::int32_t>(count);
}

namespace {

// Arrays from this size on are aligned to a huge page and marked so that the
// kernel may back them with huge pages: a big picture then takes 512 times
// fewer page faults and TLB entries.
#if defined(__linux__)
constexpr std::size_t hugePage = std::size_t{2} << 20;
constexpr std::size_t hugeArray = 4 * hugePage;
#endif

Pixel* allocatePixels(std::int32_t count) {
    if (count == 0) return nullptr;
    const std::size_t bytes = sizeof(Pixel) * static_cast<std::size_t>(count);
    void* p = nullptr;
#if defined(__linux__)
    if (bytes >= hugeArray) {
        const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
        p = std::aligned_alloc(hugePage, rounded);
        if (p) madvise(p, rounded, MADV_HUGEPAGE);  // advice only: without it the array still works
    } else {
        p = std::malloc(bytes);
    }
#else
    p = std::malloc(bytes);
#endif
    if (!p) throw OutOfMemory("not enough memory for a picture of " + std::to_string(count) + " pixels");
    return static_cast<Pixel*>(p);
}

// The first touch of each page faults it in; spread over the workers, the
// faults of a big array run side by side.
constexpr std::int64_t touchGrain = std::int64_t{1} << 18;  // pixels: 1 MiB

}  // namespace

Image::Image(std::int32_t w, std::int32_t h, NoFill) {
    const std::int32_t count = checkedPixelCount(w, h);
    pixels = allocatePixels(count);
    width = w;
    height = h;
    pixelCount = count;
}

Image::Image(std::int32_t w, std::int32_t h) : Image(w, h, NoFill{}) {
    Pixel* const p = pixels;
    parallelFor(pixelCount, touchGrain, [p](std::int64_t begin, std::int64_t end) { std::fill(p + begin, p + end, Pixel{}); });
}

Image Image::uninitialized(std::int32_t w, std::int32_t h) { return Image(w, h, NoFill{}); }

Image::Image(const Image& other) : Image(other.width, other.height, NoFill{}) {
    Pixel* const to = pixels;
    const Pixel* const from = other.pixels;
    parallelFor(pixelCount, touchGrain, [to, from](std::int64_t begin, std::int64_t end) {
        std::memcpy(to + begin, from + begin, sizeof(Pixel) * static_cast<std::size_t>(end - begin));
    });
}

Image& Image::operator=(const Image& other) {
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

void Image::destroy() noexcept {
    std::free(pixels);
    pixels = nullptr;
    width = height = pixelCount = 0;
}

Image& setSamplingMethod(Image& image, std::int32_t method) {
    image.samplingMethod = method;
    return image;
}

}  // namespace img
