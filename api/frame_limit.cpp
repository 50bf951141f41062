// The animation limit on the frames an operation makes, not only on those
// read: enlarging every frame of an animation at the limit would otherwise
// make many times the limit before anything failed.
#include <string>
#include <vector>

#include "api/options.h"
#include "image/error.hpp"
#include "image/limits.hpp"

namespace img::api {

void checkAnimationPixels(const char* word, std::int64_t pixels) {
    if (pixels <= maxAnimationPixels) return;
    throw Error(std::string(word) + " makes an animation of more than " + std::to_string(maxAnimationPixels) +
                " pixels together (the animation limit)");
}

void checkFramesAfter(const char* word, const std::vector<Image>& rest, std::int32_t width, std::int32_t height,
                      const Image& first) {
    if (rest.empty()) return;
    std::int64_t alike = 1;
    for (const Image& frame : rest) alike += frame.width == width && frame.height == height;
    if (alike * first.pixelCount <= maxAnimationPixels) return;
    throw Error(std::string(word) + " makes " + std::to_string(alike) + " frames of " + std::to_string(first.width) +
                " x " + std::to_string(first.height) + ": more than " + std::to_string(maxAnimationPixels) +
                " pixels together (the animation limit)");
}

}  // namespace img::api
