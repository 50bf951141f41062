/*
 * Replaces r, g and b of each pixel with its luma in place, leaving alpha alone; whole pictures
 * and pipeline bands end in the same row loop.
 */
#include "filters/grayscale.h"

#include <algorithm>

#include "core/parallel.h"
#include "image/operations.hpp"
#include "filters/stages.h"

namespace img {

void grayscaleRow(Pixel* row, std::int32_t count) {
    for (std::int32_t x = 0; x < count; ++x) {
        // Held in a local so that the stores below cannot change luma's input.
        const std::uint8_t y = luma(row[x]);
        row[x].r = row[x].g = row[x].b = y;
    }
}

void grayscale(Image& image) {
    // The rows are contiguous: the reference is the whole array as one row.
    if (executionPath() == ExecutionPath::Reference) return grayscaleRow(image.pixels, image.pixelCount);
    parallelRows(image.height, image.width, [&](std::int64_t begin, std::int64_t end) {
        // y is 64-bit, so the row offset is not computed in 32 bits.
        for (std::int64_t y = begin; y < end; ++y) grayscaleRow(image.pixels + y * image.width, image.width);
    });
}


pipeline::StagePtr grayscaleStage() {
    return std::make_unique<pipeline::BandStage>([](Image& band) { grayscale(band); });
}

}  // namespace img
