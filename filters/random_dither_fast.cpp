#include "filters/random_dither_fast.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "filters/quantization.h"
#include "image/error.hpp"
#include "core/parallel.h"
#include "core/pixel.h"

namespace img {

namespace {

// quantizeComponent's steps with the first one, float(c) * scale, looked up:
// the offset is added to the scaled value, the level index truncated, and
// the level stored. The identity tests hold this to the shared formula.
struct ScaledLevels {
    float scaled[256];
    float step;

    explicit ScaledLevels(const QuantizationLevels& setup) : step(setup.step) {
        for (int c = 0; c < 256; ++c) scaled[c] = static_cast<float>(c) * setup.scale;
    }
    std::uint8_t operator()(std::uint8_t c, float offset) const {
        const float shifted = scaled[c] + offset;
        const float level = static_cast<float>(truncateToInt32(shifted)) * step;
        return storeComponent(static_cast<double>(level));
    }
};

}  // namespace

void randomDitherFast(Image& image, int nbits) {
    const QuantizationLevels setup = quantizationLevels(nbits);
    const ScaledLevels levels(setup);
    // The draws stay one per pixel in index order on this thread; a block of
    // their offsets is then applied on several threads.
    constexpr std::int64_t block = std::int64_t{1} << 20;
    const std::int64_t count = image.pixelCount;
    const std::unique_ptr<float[]> offsets(new (std::nothrow) float[static_cast<std::size_t>(std::min(block, count))]);
    if (count > 0 && !offsets) throw OutOfMemory("not enough memory for the dither's offsets");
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
                p.r = levels(p.r, offset);
                p.g = levels(p.g, offset);
                p.b = levels(p.b, offset);
            }
        });
    }
}

}  // namespace img
