/*
 * Runs the reference formula once per byte value with offset 0, then looks colours up, so nbits
 * affects only the table's contents.
 */
#include "filters/quantize_fast.h"

#include "filters/component_table.h"
#include "filters/quantization.h"
#include "core/pixel.h"

namespace img {

void quantizeFast(Image& image, int nbits) {
    const QuantizationLevels setup = quantizationLevels(nbits);
    const ByteTable colour =
        byteTable([&](std::uint8_t c) { return storeComponent(quantizeComponent(c, 0.0f, setup)); });
    applyComponentTables(image, colour, nullptr);
}

}  // namespace img
