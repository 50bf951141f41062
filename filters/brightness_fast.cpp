#include "filters/brightness_fast.h"

#include "filters/component_table.h"
#include "core/pixel_algebra.h"

namespace img {

void brightnessFast(Image& image, double factor) {
    // The blend with opaque black, one component at a time.
    const ByteTable colour = byteTable([&](std::uint8_t c) { return blendComponent(0, c, factor); });
    const ByteTable alpha = byteTable([&](std::uint8_t c) { return blendComponent(255, c, factor); });
    applyComponentTables(image, colour, &alpha);
}

}  // namespace img
