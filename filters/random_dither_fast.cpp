#include "filters/random_dither_fast.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "filters/quantization.h"
#include "image/error.h"
#include "image/parallel.h"

namespace img {

void randomDitherFast(Image& image, int nbits) {
    const QuantizationLevels setup = quantizationLevels(nbits);
    // The draws stay one per pixel in index order on this thread; a block of
    // their offsets is then applied on several threads.
    constexpr std::int64_t block = std::int64_t{1} << 20;
    const std::int64_t count = image.pixelCount;
    const std::unique_ptr<float[]> offsets(new (std::nothrow) float[static_cast<std::size_t>(std::min(block, count))]);
    if (count > 0 && !offsets) throw Error("not enough memory for the dither's offsets");
    for (std::int64_t start = 0; start < count; start += block) {
        const std::int64_t n = std::min(block, count - start);
        for (std::int64_t i = 0; i < n; ++i) {
            const int draw = std::rand() % 15000 - 10000;
            offsets[static_cast<std::size_t>(i)] = static_cast<float>(draw) * 0.0001f;
        }
        parallelFor(n, std::int64_t{1} << 14, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t i = begin; i < end; ++i) {
                const float offset = offsets[static_cast<std::size_t>(i)];
                Pixel& p = image.pixels[start + i];
                const double r = quantizeComponent(p.r, offset, setup);
                const double g = quantizeComponent(p.g, offset, setup);
                const double b = quantizeComponent(p.b, offset, setup);
                setClampedRGB(p, r, g, b);
            }
        });
    }
}

}  // namespace img
