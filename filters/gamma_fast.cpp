/*
 * Evaluates the gamma formula once per byte value, then maps the picture's colour components
 * through the resulting table instead of calling pow per pixel.
 */
#include "filters/gamma_fast.h"

#include "filters/component_table.h"
#include "filters/point_formulas.h"
#include "core/pixel.h"

namespace img {

void gammaFast(Image& image, double gammaValue) {
    const double exponent = 1.0 / gammaValue;
    const ByteTable colour = byteTable([&](std::uint8_t c) { return storeComponent(gammaComponent(c, exponent)); });
    applyComponentTables(image, colour, nullptr);
}

}  // namespace img
