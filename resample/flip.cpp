#include <algorithm>

#include "core/parallel.h"
#include "image/operations.hpp"
#include "resample/stages.h"

namespace img {

// Whole picture: row y trades places with row height - 1 - y.
void flip(Image& image) {
    const std::int32_t w = image.width, h = image.height;
    if (executionPath() == ExecutionPath::Reference) {
        for (std::int32_t y = 0; y < h / 2; ++y)
            for (std::int32_t x = 0; x < w; ++x) std::swap(image.at(x, y), image.at(x, h - 1 - y));
        return;
    }
    parallelRows(h / 2, w, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t y = begin; y < end; ++y)
            std::swap_ranges(image.pixels + y * w, image.pixels + (y + 1) * w, image.pixels + (h - 1 - y) * w);
    });
}

// The rows kept as they pass, served from the bottom.
pipeline::StagePtr flipStage() { return std::make_unique<pipeline::StoredStage>(nullptr, nullptr, nullptr, true); }

}  // namespace img
