// The thumbnail's sums in another order: integer sums are exact, so the
// vertical pass runs over whole source rows (contiguous, vectorised) into
// one row of sums, and the horizontal pass reads that row. An opaque picture
// takes plain 32-bit sums (the premultiplied ones reduce to them); one with
// alpha sums a * c and a in 64 bits.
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
    // Taking two taps at once halves the passes over sums. 32 bits suffice: an all-white column
    // ends at 255 * 16384 = 4177920.
    for (std::size_t k = 0; k < count; ++k) sums[k] += w0 * a[k] + w1 * b[k];
}

void addRow(std::int32_t* sums, const std::uint8_t* a, std::int32_t w0, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) sums[k] += w0 * a[k];
}

// sums[4k + c] += w * (a * c) for the colours, w * a for alpha.
void addPremultipliedRow(std::int64_t* sums, const Pixel* row, std::int64_t w, std::size_t pixels) {
    for (std::size_t k = 0; k < pixels; ++k) {
        const Pixel p = row[k];
        // Summed in 64 bits because a white opaque column already reaches 255 * 255 * 16384 =
        // 1065369600, about half the signed 32-bit range, before negative weights make partial
        // sums swing.
        sums[4 * k] += w * (p.a * p.r);
        sums[4 * k + 1] += w * (p.a * p.g);
        sums[4 * k + 2] += w * (p.a * p.b);
        sums[4 * k + 3] += w * p.a;
    }
}

// The horizontal pass of output pixel x over one row of vertical sums.
template <typename Sum>
void horizontalSums(const ThumbnailAxis& columns, const Sum* sums, std::int32_t x, std::int64_t acc[4]) {
    const std::int32_t* cw = columns.weights.data() + columns.begin[x];
    const std::size_t count = columns.begin[x + 1] - columns.begin[x];
    // Four sums per source column, so the first tap's column is scaled by 4; the weights then
    // follow the columns one by one.
    const Sum* in = sums + 4 * static_cast<std::size_t>(columns.first[x]);
    for (int c = 0; c < 4; ++c) acc[c] = 0;
    // The product is widened before multiplying, since a vertical sum times a 2^14-scale weight
    // exceeds 32 bits.
    for (std::size_t a = 0; a < count; ++a)
        for (int c = 0; c < 4; ++c) acc[c] += std::int64_t{cw[a]} * in[4 * a + c];
}

// Output rows [first, last) with alpha: sums of a * c and a in 64 bits.
void premultipliedRows(const Pixel* source, std::int32_t sourceWidth, std::int32_t sourceTop,
                       const ThumbnailAxis& columns, const ThumbnailAxis& rows, std::int64_t first, std::int64_t last,
                       Pixel* result, bool progress) {
    const auto width = static_cast<std::int32_t>(columns.first.size());
    const auto pixels = static_cast<std::size_t>(sourceWidth);
    // Aims at about 4096 source pixels per piece of work: 4 rows for a width of 1000, and a single
    // row for anything wider than 4096. The inner max avoids a division by 0.
    const std::int64_t grain = std::max<std::int64_t>(1, 4096 / std::max<std::int64_t>(1, sourceWidth));

    parallelFor(last - first, grain, [&](std::int64_t rowBegin, std::int64_t rowEnd) {
        // Each piece of work has its own sums and writes only its own output rows, so the pieces
        // share nothing they change.
        std::vector<std::int64_t> sums(4 * pixels);
        for (std::int64_t y = first + rowBegin; y < first + rowEnd; ++y) {
            std::fill(sums.begin(), sums.end(), 0);
            const std::size_t taps = rows.begin[y + 1] - rows.begin[y];
            // source begins at picture row sourceTop, not at row 0: with first[y] = 40 and
            // sourceTop = 38, tap 1 reads buffer row 3.
            for (std::size_t t = 0; t < taps; ++t)
                addPremultipliedRow(sums.data(),
                                    source + (rows.first[y] - sourceTop + static_cast<std::int64_t>(t)) * sourceWidth,
                                    rows.weights[rows.begin[y] + t], pixels);
            // result likewise begins with output row first, while the tables are indexed by y
            // itself.
            Pixel* out = result + (y - first) * width;
            for (std::int32_t x = 0; x < width; ++x) {
                std::int64_t acc[4];
                horizontalSums(columns, sums.data(), x, acc);
                // The stored alpha must be ready before the colours: thumbnailColour returns 0
                // when it is 0 and so avoids dividing by an alpha sum that may be 0 or negative.
                out[x].a = thumbnailStore(acc[3]);
                out[x].r = thumbnailColour(acc[0], acc[3], out[x].a);
                out[x].g = thumbnailColour(acc[1], acc[3], out[x].a);
                out[x].b = thumbnailColour(acc[2], acc[3], out[x].a);
            }
            if (progress) progressAdvance(1);
        }
    });
}

}  // namespace

void thumbnailRowsFast(const Pixel* source, std::int32_t sourceWidth, std::int32_t sourceTop,
                       const ThumbnailAxis& columns, const ThumbnailAxis& rows, std::int64_t first, std::int64_t last,
                       bool opaque, Pixel* result, bool progress) {
    // opaque is the caller's promise that alpha is 255 in all source rows the taps reach; the
    // plain sums below would weight colours wrongly otherwise.
    if (!opaque) return premultipliedRows(source, sourceWidth, sourceTop, columns, rows, first, last, result, progress);
    const auto width = static_cast<std::int32_t>(columns.first.size());
    const std::size_t components = 4 * static_cast<std::size_t>(sourceWidth);
    // Reads a Pixel as four adjacent bytes. The order of the channels does not matter, because all
    // four get the same sums and the same rounding.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(source);
    const std::int64_t grain = std::max<std::int64_t>(1, 4096 / std::max<std::int64_t>(1, sourceWidth));

    parallelFor(last - first, grain, [&](std::int64_t rowBegin, std::int64_t rowEnd) {
        std::vector<std::int32_t> sums(components);
        for (std::int64_t y = first + rowBegin; y < first + rowEnd; ++y) {
            // The buffer is reused from row to row, so the sums of the previous output row have to
            // be cleared.
            std::fill(sums.begin(), sums.end(), 0);
            const std::int32_t* w = rows.weights.data() + rows.begin[y];
            const std::size_t taps = rows.begin[y + 1] - rows.begin[y];
            const std::uint8_t* row = bytes + static_cast<std::size_t>(rows.first[y] - sourceTop) * components;
            std::size_t t = 0;
            for (; t + 1 < taps; t += 2)
                addTwoRows(sums.data(), row + t * components, w[t], row + (t + 1) * components, w[t + 1],
                           components);
            // An odd number of taps leaves one over: 7 taps are three pairs and this single row.
            if (t < taps) addRow(sums.data(), row + t * components, w[t], components);

            auto* out = reinterpret_cast<std::uint8_t*>(result + (y - first) * width);
            for (std::int32_t x = 0; x < width; ++x) {
                std::int64_t acc[4];
                horizontalSums(columns, sums.data(), x, acc);
                // Alpha needs no special case: both weight tables sum to 2^14, so its sum is
                // exactly 255 * 2^28 and is stored as 255.
                for (int c = 0; c < 4; ++c) out[4 * x + c] = thumbnailStore(acc[c]);
            }
            // One step per finished output row, matching the height announced in thumbnailFast;
            // the streamed stage passes false.
            if (progress) progressAdvance(1);
        }
    });
}

ImagePtr thumbnailFast(const Image& image, const ThumbnailAxis& columns, const ThumbnailAxis& rows) {
    const auto width = static_cast<std::int32_t>(columns.first.size());
    const auto height = static_cast<std::int32_t>(rows.first.size());
    // The pixels can start uninitialized because the rows 0 to height - 1 are all written in full
    // below.
    auto result = std::make_unique<Image>(Image::uninitialized(width, height));
    progressBegin(height);
    // The whole picture is the source, so sourceTop is 0, and opacity is decided once for all
    // rows: a single pixel with alpha below 255 sends everything through the 64-bit sums.
    thumbnailRowsFast(image.pixels, image.width, 0, columns, rows, 0, height, everyPixelOpaque(image), result->pixels,
                      true);
    return result;
}

}  // namespace img
