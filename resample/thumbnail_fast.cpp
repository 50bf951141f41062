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
#include "core/vector_clones.h"
#include "resample/thumbnail_fast.h"

#if IMAGE_AVX2_CLONES
#include <immintrin.h>
#endif

namespace img {

namespace {

// sums[k] += w0 * a[k] + w1 * b[k] over one row of components.
void addTwoRows(std::int32_t* sums, const std::uint8_t* a, std::int32_t w0, const std::uint8_t* b, std::int32_t w1,
                std::size_t count) {
    // Plain sums fit 32 bits as long as the absolute weights of one output row total less than
    // about 8.4 million (2^31 / 255); with their signs they sum to only 16384.
    for (std::size_t k = 0; k < count; ++k) sums[k] += w0 * a[k] + w1 * b[k];
}

void addRow(std::int32_t* sums, const std::uint8_t* a, std::int32_t w0, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) sums[k] += w0 * a[k];
}

// sums[4k + c] += w * (a * c) for the colours, w * a for alpha.
void addPremultipliedRow(std::int64_t* sums, const Pixel* row, std::int64_t w, std::size_t pixels) {
    // The product a * c is at most 65025, so a flat white opaque column already sums to 65025 *
    // 16384 = 1,065,369,600. Negative weights let partial sums go higher, hence the 64-bit sums.
    for (std::size_t k = 0; k < pixels; ++k) {
        const Pixel p = row[k];
        sums[4 * k] += w * (p.a * p.r);
        sums[4 * k + 1] += w * (p.a * p.g);
        sums[4 * k + 2] += w * (p.a * p.b);
        sums[4 * k + 3] += w * p.a;
    }
}

// The horizontal pass of output pixel x over one row of vertical sums.
template <typename Sum>
void horizontalSums(const ThumbnailAxis& columns, const Sum* sums, std::int32_t x, std::int64_t acc[4]) {
    // first[x] counts pixels and the sums are interleaved r, g, b, a, hence the factor 4. The
    // result carries both axes' scales: a flat 200 is 200 * 2^14 in the vertical sums and 200 *
    // 2^28 here, which thumbnailStore turns back into 200.
    const std::int32_t* cw = columns.weights.data() + columns.begin[x];
    const std::size_t count = columns.begin[x + 1] - columns.begin[x];
    const Sum* in = sums + 4 * static_cast<std::size_t>(columns.first[x]);
    for (int c = 0; c < 4; ++c) acc[c] = 0;
    for (std::size_t a = 0; a < count; ++a)
        for (int c = 0; c < 4; ++c) acc[c] += std::int64_t{cw[a]} * in[4 * a + c];
}

// Output rows [first, last) with alpha: sums of a * c and a in 64 bits.
void premultipliedRows(const Pixel* source, std::int32_t sourceWidth, std::int32_t sourceTop,
                       const ThumbnailAxis& columns, const ThumbnailAxis& rows, std::int64_t first, std::int64_t last,
                       Pixel* result, bool progress) {
    const auto width = static_cast<std::int32_t>(columns.first.size());
    const auto pixels = static_cast<std::size_t>(sourceWidth);
    // Wide sources get fewer rows per grain: 1000 pixels give 4 rows, anything from 4096 up gives
    // 1. The inner max keeps a width of 0 from dividing by zero.
    const std::int64_t grain = std::max<std::int64_t>(1, 4096 / std::max<std::int64_t>(1, sourceWidth));

    parallelFor(last - first, grain, [&](std::int64_t rowBegin, std::int64_t rowEnd) {
        // One buffer serves all rows of this range, so it must be cleared for each row. Being
        // local to the call, it is not shared between ranges.
        std::vector<std::int64_t> sums(4 * pixels);
        for (std::int64_t y = first + rowBegin; y < first + rowEnd; ++y) {
            std::fill(sums.begin(), sums.end(), 0);
            const std::size_t taps = rows.begin[y + 1] - rows.begin[y];
            // rows.first holds picture rows while source begins at picture row sourceTop: with
            // sourceTop 32, a first tap at row 40 is read from row 8 of source. The caller must
            // supply every row the taps reach.
            for (std::size_t t = 0; t < taps; ++t)
                addPremultipliedRow(sums.data(),
                                    source + (rows.first[y] - sourceTop + static_cast<std::int64_t>(t)) * sourceWidth,
                                    rows.weights[rows.begin[y] + t], pixels);
            Pixel* out = result + (y - first) * width;
            for (std::int32_t x = 0; x < width; ++x) {
                std::int64_t acc[4];
                horizontalSums(columns, sums.data(), x, acc);
                // Alpha goes first because the three colours take the stored byte: where it rounds
                // to 0 they become 0 and no division takes place.
                out[x].a = thumbnailStore(acc[3]);
                out[x].r = thumbnailColour(acc[0], acc[3], out[x].a);
                out[x].g = thumbnailColour(acc[1], acc[3], out[x].a);
                out[x].b = thumbnailColour(acc[2], acc[3], out[x].a);
            }
            if (progress) progressAdvance(1);
        }
    });
}

// sums[k] += the sum over t < n of w[t] * rows[t * stride + k].
IMAGE_CLONE_BODY void addRowsBody(std::int32_t* sums, const std::uint8_t* rows, std::size_t stride,
                                  const std::int32_t* w, int n, std::size_t count) {
    // Taking two rows at a time loads and stores each sum once per pair. Five taps run as rows 0
    // and 1, rows 2 and 3, then row 4 alone.
    int t = 0;
    for (; t + 1 < n; t += 2)
        addTwoRows(sums, rows + t * stride, w[t], rows + (t + 1) * stride, w[t + 1], count);
    if (t < n) addRow(sums, rows + t * stride, w[t], count);
}

#if IMAGE_AVX2_CLONES
// The same with 16 sums in registers over every row: pairs of rows
// interleaved byte by byte and widened to 16 bits meet a pair of weights in
// one multiply-add, exact while each weight fits 16 bits.
IMAGE_AVX2_TARGET void addRowsAvx2(std::int32_t* sums, const std::uint8_t* rows, std::size_t stride,
                                   const std::int32_t* w, int n, std::size_t count) {
    // The pairs of weights packed once for every 16 sums, up to 128 taps at a time.
    constexpr int group = 128;
    // 300 taps run as groups of 128, 128 and 44, each adding to what the last one left in sums.
    // The group size is even, so a pair never straddles two groups and only the final group can
    // end on a single row.
    for (int t0 = 0; t0 < n; t0 += group) {
        const int taps = std::min(group, n - t0);
        std::uint32_t packed[group / 2];
        // The first weight takes the low 16 bits and the second the high 16. Without the mask, the
        // sign bits of a negative first weight would overwrite its partner: -3 and 5 pack to
        // 0x0005fffd. A missing partner gets weight 0.
        for (int t = 0; t < taps; t += 2)
            packed[t / 2] = (static_cast<std::uint32_t>(w[t0 + t]) & 0xffffu) |
                            (t + 1 < taps ? static_cast<std::uint32_t>(w[t0 + t + 1]) << 16 : 0u);
        const std::uint8_t* base = rows + static_cast<std::size_t>(t0) * stride;
        std::size_t k = 0;
        // Sixteen components are four pixels. The bound keeps each 16-byte load inside the span of
        // its row.
        for (; k + 16 <= count; k += 16) {
            __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + k));
            __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + k + 8));
            for (int t = 0; t < taps; t += 2) {
                const std::uint8_t* a = base + static_cast<std::size_t>(t) * stride + k;
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
                // An odd last tap is paired with zeros, since the row after it may lie beyond the
                // source buffer.
                const __m128i y = t + 1 < taps ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + stride)) : _mm_setzero_si128();
                const __m256i weights = _mm256_set1_epi32(static_cast<int>(packed[t / 2]));
                // Interleaving before widening gives x0, y0, x1, y1 and so on, so each 32-bit lane
                // receives x * w0 + y * w1 for one component, already in the order of sums:
                // components 0 to 7 in lo, 8 to 15 in hi. No lane permutation is needed.
                lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(x, y)), weights));
                hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(x, y)), weights));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k), lo);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k + 8), hi);
        }
        // The last count % 16 components take the scalar path with this group's rows and weights
        // only; the other groups add their own share of them.
        if (k < count) addRowsBody(sums + k, base + k, stride, w + t0, taps, count - k);
    }
}
#endif

void addRows(std::int32_t* sums, const std::uint8_t* rows, std::size_t stride, const std::int32_t* w, int n,
             std::size_t count, bool pairs) {
#if IMAGE_AVX2_CLONES
    // Both paths give identical sums, so the choice affects speed alone. The caller works out
    // pairs beforehand, which saves scanning the weights on every call.
    if (pairs && useAvx2()) return addRowsAvx2(sums, rows, stride, w, n, count);
#else
    (void)pairs;
#endif
    addRowsBody(sums, rows, stride, w, n, count);
}

// Whether every weight fits the 16 bits of a multiply-add's pair.
bool weightsFitPairs(const std::int32_t* begin, const std::int32_t* end) {
    // A weight outside this range would lose its upper bits when packed. A lone tap with the full
    // weight of 16384 fits, and an empty range counts as fitting.
    return std::all_of(begin, end, [](std::int32_t w) { return w >= -32768 && w <= 32767; });
}

// Pixels a task of the vertical pass takes: its rows and sums stay in the
// core's own caches.
constexpr std::int32_t chunkPixels = 512;

}  // namespace

// Both axes are kept by reference, so they must outlive this object. For each output row the order
// is openTo, then add for every batch its taps reach, then make.
ThumbnailSums::ThumbnailSums(std::int32_t sourceWidth, const ThumbnailAxis& columns, const ThumbnailAxis& rows)
    : sourceWidth_(sourceWidth), columns_(columns), rows_(rows),
      pairs_(weightsFitPairs(rows.weights.data(), rows.weights.data() + rows.weights.size())) {}

// A row must be opened before the batch holding its first tap is added, because add reaches open
// rows only. opened_ never goes back, so open_ holds consecutive rows, which make relies on for
// indexing.
void ThumbnailSums::openTo(std::int64_t end) {
    const std::size_t components = 4 * static_cast<std::size_t>(sourceWidth_);
    for (; opened_ < end; ++opened_) {
        Sums s;
        // Buffers of finished rows are reused to save allocations. They still hold old sums, which
        // the assign below overwrites with zeros.
        if (!spare_.empty()) {
            s = std::move(spare_.back());
            spare_.pop_back();
        }
        s.row = opened_;
        if (premultiplied_) s.wide.assign(components, 0);
        else s.plain.assign(components, 0);
        open_.push_back(std::move(s));
    }
}

void ThumbnailSums::premultiply() {
    // An opaque pixel's premultiplied sums: 255 times its colours', its alpha's.
    for (Sums& s : open_) {
        s.wide.resize(s.plain.size());
        // With alpha 255, w * (a * c) is exactly 255 * (w * c): colour 100 at weight 16384 goes
        // from 1,638,400 to 417,792,000. The alpha sum is w * a in both forms and is only widened.
        for (std::size_t k = 0; k < s.plain.size(); ++k) s.wide[k] = k % 4 == 3 ? s.plain[k] : 255 * std::int64_t{s.plain[k]};
        s.plain.clear();
    }
    premultiplied_ = true;
}

void ThumbnailSums::add(const Pixel* source, std::int32_t top, std::int32_t count) {
    // The AND stays 255 only if every alpha in the batch is 255. Older sums are converted before
    // this batch is added, so one row never mixes the two forms; after that the scan is skipped.
    if (!premultiplied_) {
        std::uint8_t alpha = 255;
        for (std::int64_t i = 0; i < std::int64_t{count} * sourceWidth_; ++i) alpha &= source[i].a;
        if (alpha != 255) premultiply();
    }
    // Rounded up so that the last, narrower chunk is covered: 1300 pixels make 3 chunks, the last
    // 276 wide.
    const std::int32_t chunks = (sourceWidth_ + chunkPixels - 1) / chunkPixels;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(source);
    const std::size_t stride = 4 * static_cast<std::size_t>(sourceWidth_);
    // Work is split by columns, not by output rows: each task writes only its own columns of every
    // open row's sums, so no two tasks touch the same element.
    parallelFor(chunks, 1, [&](std::int64_t chunkBegin, std::int64_t chunkEnd) {
        const std::int32_t p0 = static_cast<std::int32_t>(chunkBegin) * chunkPixels;
        const std::int32_t p1 = std::min<std::int32_t>(sourceWidth_, static_cast<std::int32_t>(chunkEnd) * chunkPixels);
        for (Sums& s : open_) {
            // The taps of output row s.row that fall in this batch.
            const std::int32_t first = rows_.first[static_cast<std::size_t>(s.row)];
            const std::size_t b = rows_.begin[static_cast<std::size_t>(s.row)];
            const auto taps = static_cast<std::int32_t>(rows_.begin[static_cast<std::size_t>(s.row) + 1] - b);
            // For taps on rows 10 to 17 and a batch of rows 12 to 15, from is 12 and to is 16, and
            // the weights start at the third one. The remaining taps come with other batches.
            const std::int32_t from = std::max(first, top), to = std::min(first + taps, top + count);
            if (from >= to) continue;
            const std::int32_t* w = rows_.weights.data() + b + (from - first);
            if (!premultiplied_) {
                addRows(s.plain.data() + 4 * static_cast<std::size_t>(p0), bytes + (from - top) * stride + 4 * static_cast<std::size_t>(p0),
                        stride, w, to - from, 4 * static_cast<std::size_t>(p1 - p0), pairs_);
                continue;
            }
            for (std::int32_t r = from; r < to; ++r)
                addPremultipliedRow(s.wide.data() + 4 * static_cast<std::size_t>(p0),
                                    source + static_cast<std::size_t>(r - top) * sourceWidth_ + p0, w[r - from],
                                    static_cast<std::size_t>(p1 - p0));
        }
    });
}

void ThumbnailSums::make(std::int64_t first, std::int64_t last, Pixel* result) {
    const auto width = static_cast<std::int32_t>(columns_.first.size());
    constexpr std::int32_t block = 256;
    // Tasks are pieces of up to 256 pixels, so even a single output row can be shared out. With 3
    // blocks per row, task 5 is block 2 of row first + 1.
    const std::int64_t blocks = (width + block - 1) / block;
    parallelFor((last - first) * blocks, 1, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t task = begin; task < end; ++task) {
            const std::int64_t y = first + task / blocks;
            const Sums& s = open_[static_cast<std::size_t>(y - open_.front().row)];
            Pixel* out = result + (y - first) * width;
            const std::int32_t x0 = static_cast<std::int32_t>(task % blocks) * block, x1 = std::min(width, x0 + block);
            for (std::int32_t x = x0; x < x1; ++x) {
                std::int64_t acc[4];
                if (!premultiplied_) {
                    horizontalSums(columns_, s.plain.data(), x, acc);
                    out[x] = {thumbnailStore(acc[0]), thumbnailStore(acc[1]), thumbnailStore(acc[2]), thumbnailStore(acc[3])};
                    continue;
                }
                horizontalSums(columns_, s.wide.data(), x, acc);
                out[x].a = thumbnailStore(acc[3]);
                out[x].r = thumbnailColour(acc[0], acc[3], out[x].a);
                out[x].g = thumbnailColour(acc[1], acc[3], out[x].a);
                out[x].b = thumbnailColour(acc[2], acc[3], out[x].a);
            }
        }
    });
    // Rows leave from the front, so first must be the oldest open row. This comes after the
    // parallel loop because its tasks index open_ relative to the front row.
    for (std::int64_t y = first; y < last; ++y) {
        spare_.push_back(std::move(open_.front()));
        open_.pop_front();
    }
}

void thumbnailRowsFast(const Pixel* source, std::int32_t sourceWidth, std::int32_t sourceTop,
                       const ThumbnailAxis& columns, const ThumbnailAxis& rows, std::int64_t first, std::int64_t last,
                       bool opaque, Pixel* result, bool progress) {
    if (!opaque) return premultipliedRows(source, sourceWidth, sourceTop, columns, rows, first, last, result, progress);
    const auto width = static_cast<std::int32_t>(columns.first.size());
    const std::size_t components = 4 * static_cast<std::size_t>(sourceWidth);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(source);
    const std::int64_t grain = std::max<std::int64_t>(1, 4096 / std::max<std::int64_t>(1, sourceWidth));
    // Only the weights of rows [first, last) matter here. begin has one entry more than there are
    // rows, so last may equal the row count.
    const bool pairs = weightsFitPairs(rows.weights.data() + rows.begin[static_cast<std::size_t>(first)],
                                       rows.weights.data() + rows.begin[static_cast<std::size_t>(last)]);

    parallelFor(last - first, grain, [&](std::int64_t rowBegin, std::int64_t rowEnd) {
        std::vector<std::int32_t> sums(components);
        for (std::int64_t y = first + rowBegin; y < first + rowEnd; ++y) {
            std::fill(sums.begin(), sums.end(), 0);
            const std::int32_t* w = rows.weights.data() + rows.begin[y];
            const auto taps = static_cast<int>(rows.begin[y + 1] - rows.begin[y]);
            const std::uint8_t* row = bytes + static_cast<std::size_t>(rows.first[y] - sourceTop) * components;
            addRows(sums.data(), row, components, w, taps, components, pairs);

            auto* out = reinterpret_cast<std::uint8_t*>(result + (y - first) * width);
            for (std::int32_t x = 0; x < width; ++x) {
                std::int64_t acc[4];
                horizontalSums(columns, sums.data(), x, acc);
                // No division by alpha is needed: with alpha 255 throughout, the premultiplied
                // quotient equals the plain colour sum, and the alpha sum itself stores as 255.
                for (int c = 0; c < 4; ++c) out[4 * x + c] = thumbnailStore(acc[c]);
            }
            if (progress) progressAdvance(1);
        }
    });
}

ImagePtr thumbnailFast(const Image& image, const ThumbnailAxis& columns, const ThumbnailAxis& rows) {
    const auto width = static_cast<std::int32_t>(columns.first.size());
    const auto height = static_cast<std::int32_t>(rows.first.size());
    // The pixels can start uninitialized because the call below writes every output row. It also
    // advances the progress once per row, matching the total of height.
    auto result = std::make_unique<Image>(Image::uninitialized(width, height));
    progressBegin(height);
    thumbnailRowsFast(image.pixels, image.width, 0, columns, rows, 0, height, everyPixelOpaque(image), result->pixels,
                      true);
    return result;
}

}  // namespace img
