// The thumbnail's sums in another order: integer sums are exact, so the
// vertical pass runs over whole source rows (contiguous, vectorised) into
// one row of 32-bit sums, and the horizontal pass reads that row.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/parallel.h"
#include "core/progress.h"
#include "resample/thumbnail_fast.h"

namespace img {

namespace {

// sums[k] += w0 * a[k] + w1 * b[k] over one row of components.
void addTwoRows(std::int32_t* sums, const std::uint8_t* a, std::int32_t w0, const std::uint8_t* b, std::int32_t w1,
                std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) sums[k] += w0 * a[k] + w1 * b[k];
}

void addRow(std::int32_t* sums, const std::uint8_t* a, std::int32_t w0, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) sums[k] += w0 * a[k];
}

}  // namespace

ImagePtr thumbnailFast(const Image& image, const ThumbnailAxis& columns, const ThumbnailAxis& rows) {
    const auto width = static_cast<std::int32_t>(columns.first.size());
    const auto height = static_cast<std::int32_t>(rows.first.size());
    auto result = std::make_unique<Image>(Image::uninitialized(width, height));
    const std::size_t components = 4 * static_cast<std::size_t>(image.width);
    const auto* source = reinterpret_cast<const std::uint8_t*>(image.pixels);
    const std::int64_t grain = std::max<std::int64_t>(1, 4096 / std::max<std::int64_t>(1, image.width));

    progressBegin(height);
    parallelFor(height, grain, [&](std::int64_t rowBegin, std::int64_t rowEnd) {
        std::vector<std::int32_t> sums(components);
        for (std::int64_t y = rowBegin; y < rowEnd; ++y) {
            std::fill(sums.begin(), sums.end(), 0);
            const std::int32_t* w = rows.weights.data() + rows.begin[y];
            const std::size_t taps = rows.begin[y + 1] - rows.begin[y];
            const std::uint8_t* row = source + static_cast<std::size_t>(rows.first[y]) * components;
            std::size_t t = 0;
            for (; t + 1 < taps; t += 2)
                addTwoRows(sums.data(), row + t * components, w[t], row + (t + 1) * components, w[t + 1],
                           components);
            if (t < taps) addRow(sums.data(), row + t * components, w[t], components);

            auto* out = reinterpret_cast<std::uint8_t*>(result->pixels + y * width);
            for (std::int32_t x = 0; x < width; ++x) {
                const std::int32_t* cw = columns.weights.data() + columns.begin[x];
                const std::size_t count = columns.begin[x + 1] - columns.begin[x];
                const std::int32_t* in = sums.data() + 4 * static_cast<std::size_t>(columns.first[x]);
                std::int64_t acc[4] = {0, 0, 0, 0};
                for (std::size_t a = 0; a < count; ++a)
                    for (int c = 0; c < 4; ++c) acc[c] += std::int64_t{cw[a]} * in[4 * a + c];
                for (int c = 0; c < 4; ++c) out[4 * x + c] = thumbnailStore(acc[c]);
            }
            progressAdvance(1);
        }
    });
    return result;
}

}  // namespace img
