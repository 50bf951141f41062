#include "filters/negate.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/parallel.h"
#include "image/operations.hpp"
#include "filters/stages.h"

namespace img {

void negateRow(Pixel* row, std::int32_t count) {
    // 255 - c is c with every bit flipped: one exclusive or a pixel, with a
    // mask of the colour bytes in this machine's byte order, which the
    // compiler takes many pixels at a time.
    constexpr std::uint8_t colours[4] = {255, 255, 255, 0};
    std::uint32_t mask;
    std::memcpy(&mask, colours, sizeof mask);
    for (std::int32_t x = 0; x < count; ++x) {
        std::uint32_t word;
        std::memcpy(&word, reinterpret_cast<const unsigned char*>(row + x), sizeof word);
        word ^= mask;
        std::memcpy(reinterpret_cast<unsigned char*>(row + x), &word, sizeof word);
    }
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
