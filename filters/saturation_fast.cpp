#include "filters/saturation_fast.h"

#include <vector>

#include "filters/component_table.h"
#include "core/pixel_algebra.h"

namespace img {

void saturationFast(Image& image, double factor) {
    // A component's result depends on it and on the pixel's luminance
    // (0..254): one row of 256 results per luminance.
    constexpr int luminances = 255;
    std::vector<ByteTable> blended(luminances);
    for (int l = 0; l < luminances; ++l)
        blended[static_cast<std::size_t>(l)] =
            byteTable([&](std::uint8_t c) { return blendComponent(static_cast<std::uint8_t>(l), c, factor); });
    const ByteTable alpha = byteTable([&](std::uint8_t c) { return blendComponent(255, c, factor); });
    forEachPixelRun(image, [&](Pixel* run, std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i) {
            Pixel& p = run[i];
            const ByteTable& row = blended[luminance(p)];
            p = Pixel{row[p.r], row[p.g], row[p.b], alpha[p.a]};
        }
    });
}

}  // namespace img
