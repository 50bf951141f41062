#include "image/operations.hpp"

#include <cstdint>

#include "filters/convolve.h"

namespace img {

void sharpen(Image& image) {
    static constexpr std::int32_t kernel[9] = {
        -1, -2, -1,
        -2, 19, -2,
        -1, -2, -1,
    };
    convolve(image, kernel, 3, 7, mirrorEdges);
}

}  // namespace img
