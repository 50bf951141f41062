#include "resample/flop.h"

#include <algorithm>
#include <memory>

#include "core/parallel.h"
#include "image/operations.hpp"
#include "resample/stages.h"

namespace img {

void flopRow(Pixel* row, std::int32_t count) { std::reverse(row, row + count); }

void flop(Image& image) {
    if (executionPath() == ExecutionPath::Reference) {
        for (std::int32_t y = 0; y < image.height; ++y)
            for (std::int32_t x = 0; x < image.width / 2; ++x)
                std::swap(image.at(x, y), image.at(image.width - 1 - x, y));
        return;
    }
    parallelRows(image.height, image.width, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t y = begin; y < end; ++y) flopRow(image.pixels + y * image.width, image.width);
    });
}

pipeline::StagePtr flopStage() {
    return std::make_unique<pipeline::BandStage>([](Image& band) { flop(band); });
}

}  // namespace img
