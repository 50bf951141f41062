#include "filters/contrast_fast.h"

#include <atomic>

#include "filters/component_table.h"
#include "core/parallel.h"
#include "core/pixel_algebra.h"

namespace img {

void contrastFast(Image& image, double factor) {
    // Every partial sum of the luminances is a whole number far below 2^53,
    // so the double sum taken one pixel at a time is exact, and equal to
    // this integer sum in any order.
    std::atomic<std::int64_t> total{0};
    forEachPixelRun(image, [&](Pixel* run, std::int64_t count) {
        std::int64_t sum = 0;
        for (std::int64_t i = 0; i < count; ++i) sum += luminance(run[i]);
        total.fetch_add(sum, std::memory_order_relaxed);
    });
    if (image.pixelCount == 0) return;
    const double sum = static_cast<double>(total.load());
    contrastAround(image, static_cast<std::uint8_t>(truncateToInt32(sum / image.pixelCount)), factor);
}

void contrastAround(Image& image, std::uint8_t mean, double factor) {
    const ByteTable colour = byteTable([&](std::uint8_t c) { return blendComponent(mean, c, factor); });
    const ByteTable alpha = byteTable([&](std::uint8_t c) { return blendComponent(255, c, factor); });
    applyComponentTables(image, colour, &alpha);
}

}  // namespace img
