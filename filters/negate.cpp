#include "filters/negate.h"

#include <cstddef>

#include "core/parallel.h"
#include "image/operations.hpp"
#include "filters/stages.h"

namespace img {

void negateRow(Pixel* row, std::int32_t count) {
    // 255 - c is c with every bit flipped; the bytes are walked as a flat
    // array so that the loop vectorises.
    auto* bytes = reinterpret_cast<std::uint8_t*>(row);
    const std::size_t n = 4 * static_cast<std::size_t>(count);
    for (std::size_t k = 0; k < n; ++k) bytes[k] = static_cast<std::uint8_t>(bytes[k] ^ ((k & 3) == 3 ? 0 : 255));
}

void negate(Image& image) {
    if (executionPath() == ExecutionPath::Reference) {
        for (std::int32_t i = 0; i < image.pixelCount; ++i) {
            Pixel& p = image.pixels[i];
            p.r = static_cast<std::uint8_t>(255 - p.r);
            p.g = static_cast<std::uint8_t>(255 - p.g);
            p.b = static_cast<std::uint8_t>(255 - p.b);
        }
        return;
    }
    parallelRows(image.height, image.width, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t y = begin; y < end; ++y) negateRow(image.pixels + y * image.width, image.width);
    });
}


pipeline::StagePtr negateStage() {
    return std::make_unique<pipeline::BandStage>([](Image& band) { negate(band); });
}

}  // namespace img
