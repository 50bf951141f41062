// The sampler's arithmetic with the weights of every destination column and
// row computed once: a tap's weight along one axis depends only on the
// destination column (or row), so the per-pixel work is the products, the
// weight sum and the truncating colour sums, in the sampler's tap order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/error.hpp"
#include "core/parallel.h"
#include "core/pixel.h"
#include "core/progress.h"
#include "resample/resize_fast.h"
#include "resample/sample.h"
#include "resample/weights.h"

namespace img {

namespace {

using Tap = ResizeRows::Tap;
using AxisTaps = ResizeRows::AxisTaps;

float filterRadius(double scale) { return scale < 1.0 ? static_cast<float>(1.0 / scale) : 1.0f; }

// The sampler's tap range of one destination index: first..last.
struct Range {
    std::int64_t first, last;
};

Range tapRange(double centre, float radius) {
    const std::int64_t first = truncateToInt32(centre - radius);
    const double limit = centre + radius;
    const std::int64_t last = limit != limit ? first - 1 : truncateToInt32(std::floor(limit));
    return {first, last};
}

// While the truncated colour sums stay below 2^24 in magnitude (exact in
// single precision), a tap of weight zero changes no sum: a zero product adds
// nothing to the weight sum, and float(sum) == sum. Every |weight| is at
// most 1, so 255 * 60000 taps, with rounding, stay well below 2^24.
constexpr std::int64_t maxTapsForDroppingZeros = 60000;

std::int64_t widestRange(std::int32_t count, double scale) {
    const float radius = filterRadius(scale);
    std::int64_t widest = 0;
    for (std::int32_t d = 0; d < count; ++d) {
        const Range range = tapRange(static_cast<double>(d) / scale, radius);
        widest = std::max(widest, range.last - range.first + 1);
    }
    return widest;
}

template <float (*weight)(float)>
AxisTaps axisTaps(std::int32_t count, std::int32_t size, double scale, std::ptrdiff_t stride, bool dropZeros) {
    AxisTaps axis;
    axis.begin.reserve(static_cast<std::size_t>(count) + 1);
    const float radius = filterRadius(scale);
    for (std::int32_t d = 0; d < count; ++d) {
        axis.begin.push_back(axis.taps.size());
        const double centre = static_cast<double>(d) / scale;
        const Range range = tapRange(centre, radius);
        for (std::int64_t i = range.first; i <= range.last; ++i) {
            const float w = weight(static_cast<float>((static_cast<double>(i) - centre) / radius));
            if (dropZeros && w == 0.0f) continue;
            const bool inside = i >= 0 && i < size;
            axis.taps.push_back({inside ? static_cast<std::ptrdiff_t>(i) * stride : -1, w});
        }
    }
    axis.begin.push_back(axis.taps.size());
    return axis;
}

// Destination pixels from their column and row taps, `lanes` neighbours of
// one row at once so that their dependent chains of truncated sums overlap.
// Bounded: the colour sums stay below 2^24 in magnitude, so a plain
// conversion truncates exactly as truncateToInt32 does, and the three
// channels (and a spare fourth) run side by side in one vector. The lanes
// share the row taps and their column-tap count.
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = std::int32_t __attribute__((vector_size(16)));

// A pixel's four bytes as floats; what compilers make of a byte vector's
// conversion on SSE2 is a scalar load and conversion for each byte.
inline Floats4 floatsOf(const Pixel& p) {
#if defined(__SSE2__)
    std::int32_t word;
    std::memcpy(&word, &p, sizeof word);
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    return reinterpret_cast<Floats4>(_mm_cvtepi32_ps(wide));
#else
    return Floats4{static_cast<float>(p.r), static_cast<float>(p.g), static_cast<float>(p.b), static_cast<float>(p.a)};
#endif
}

// One tap of one bounded lane: the weight summed, and the colour where the
// tap is inside.
inline void addTap(Ints4& sum, float& weightSum, const Pixel* const* source, Tap ty, Tap tx) {
    const float wt = ty.weight * tx.weight;
    weightSum = weightSum + wt;
    if (tx.offset < 0 || ty.offset < 0) return;
    sum = __builtin_convertvector(floatsOf(source[ty.offset][tx.offset]) * wt + __builtin_convertvector(sum, Floats4), Ints4);
}

inline Pixel pixelOfSums(const Ints4& sums, float weightSum) {
    Pixel value;
    if (weightSum != 0.0f) {
        const float inv = 1.0f / weightSum;
        value.r = clampToByte(truncateToInt32(static_cast<float>(sums[0]) * inv));
        value.g = clampToByte(truncateToInt32(static_cast<float>(sums[1]) * inv));
        value.b = clampToByte(truncateToInt32(static_cast<float>(sums[2]) * inv));
    }
    return value;
}

// Bounded, four lanes: each lane's sums in a vector of their own, named
// rather than indexed so that they stay in registers.
void boundedFour(const Pixel* const* source, const Tap* const* columnTaps, std::size_t columnCount, const Tap* rowTaps,
                 std::size_t rowCount, Pixel* out) {
    Ints4 s0{}, s1{}, s2{}, s3{};
    float w0 = 0.0f, w1 = 0.0f, w2 = 0.0f, w3 = 0.0f;
    for (std::size_t a = 0; a < columnCount; ++a) {
        const Tap x0 = columnTaps[0][a], x1 = columnTaps[1][a], x2 = columnTaps[2][a], x3 = columnTaps[3][a];
        for (std::size_t b = 0; b < rowCount; ++b) {
            const Tap ty = rowTaps[b];
            addTap(s0, w0, source, ty, x0);
            addTap(s1, w1, source, ty, x1);
            addTap(s2, w2, source, ty, x2);
            addTap(s3, w3, source, ty, x3);
        }
    }
    out[0] = pixelOfSums(s0, w0);
    out[1] = pixelOfSums(s1, w1);
    out[2] = pixelOfSums(s2, w2);
    out[3] = pixelOfSums(s3, w3);
}

template <bool bounded, int lanes>
void filteredPixels(const Pixel* const* source, const Tap* const* columnTaps, std::size_t columnCount,
                    const Tap* rowTaps, std::size_t rowCount, Pixel* out) {
    if constexpr (bounded && lanes == 4) {
        return boundedFour(source, columnTaps, columnCount, rowTaps, rowCount, out);
    }
    float weightSums[lanes];
    std::int32_t sums[lanes][4];
    for (int lane = 0; lane < lanes; ++lane) {
        weightSums[lane] = 0.0f;
        for (int q = 0; q < 4; ++q) sums[lane][q] = 0;
    }
    for (std::size_t a = 0; a < columnCount; ++a) {
        for (std::size_t b = 0; b < rowCount; ++b) {
            const Tap ty = rowTaps[b];
            for (int lane = 0; lane < lanes; ++lane) {
                const Tap tx = columnTaps[lane][a];
                const float wt = ty.weight * tx.weight;
                weightSums[lane] = weightSums[lane] + wt;
                if (tx.offset < 0 || ty.offset < 0) continue;
                const Pixel p = source[ty.offset][tx.offset];
                std::int32_t* sum = sums[lane];
                if constexpr (bounded) {
                    const std::uint8_t bytes[4] = {p.r, p.g, p.b, p.a};
                    float values[4];
                    for (int q = 0; q < 4; ++q) values[q] = static_cast<float>(bytes[q]);
                    for (int q = 0; q < 4; ++q)
                        sum[q] = static_cast<std::int32_t>(values[q] * wt + static_cast<float>(sum[q]));
                } else {
                    sum[0] = truncateToInt32(static_cast<float>(p.r) * wt + static_cast<float>(sum[0]));
                    sum[1] = truncateToInt32(static_cast<float>(p.g) * wt + static_cast<float>(sum[1]));
                    sum[2] = truncateToInt32(static_cast<float>(p.b) * wt + static_cast<float>(sum[2]));
                }
            }
        }
    }
    for (int lane = 0; lane < lanes; ++lane) {
        Pixel value;
        if (weightSums[lane] != 0.0f) {
            const float inv = 1.0f / weightSums[lane];
            value.r = clampToByte(truncateToInt32(static_cast<float>(sums[lane][0]) * inv));
            value.g = clampToByte(truncateToInt32(static_cast<float>(sums[lane][1]) * inv));
            value.b = clampToByte(truncateToInt32(static_cast<float>(sums[lane][2]) * inv));
        }
        out[lane] = value;
    }
}

template <bool bounded>
void filteredRow(const Pixel* const* source, const AxisTaps& columns, const Tap* rowTaps, std::size_t rowCount, Pixel* out,
                 std::int32_t width) {
    constexpr int lanes = 4;
    const Tap* taps[lanes];
    std::int32_t column = 0;
    while (column < width) {
        const std::size_t count = columns.begin[column + 1] - columns.begin[column];
        bool even = column + lanes <= width;
        for (int lane = 0; even && lane < lanes; ++lane) {
            taps[lane] = columns.taps.data() + columns.begin[column + lane];
            even = columns.begin[column + lane + 1] - columns.begin[column + lane] == count;
        }
        if (even) {
            filteredPixels<bounded, lanes>(source, taps, count, rowTaps, rowCount, out + column);
            column += lanes;
        } else {
            taps[0] = columns.taps.data() + columns.begin[column];
            filteredPixels<bounded, 1>(source, taps, count, rowTaps, rowCount, out + column);
            column += 1;
        }
    }
}

// Source index of every destination index, or -1 where it falls outside.
std::vector<std::int32_t> pointIndices(std::int32_t count, std::int32_t size, double scale) {
    std::vector<std::int32_t> indices(static_cast<std::size_t>(count));
    for (std::int32_t d = 0; d < count; ++d) {
        const std::int32_t i = truncateToInt32(static_cast<double>(d) / scale);
        indices[static_cast<std::size_t>(d)] = i >= 0 && i < size ? i : -1;
    }
    return indices;
}

}  // namespace

ResizeRows::ResizeRows(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t sx, std::int32_t sy,
                       int method)
    : method_(method), sourceWidth_(sourceWidth), width_(sx), height_(sy) {
    const double scaleX = scaleFactor(sx, sourceWidth);
    const double scaleY = scaleFactor(sy, sourceHeight);
    switch (method) {
        case 0:
            pointColumns_ = pointIndices(sx, sourceWidth, scaleX);
            pointRows_ = pointIndices(sy, sourceHeight, scaleY);
            return;
        case 1: taps<hatWeight>(sourceHeight, scaleX, scaleY); return;
        case 2: taps<cubicWeight>(sourceHeight, scaleX, scaleY); return;
        default: throw UnknownSamplingMethod();
    }
}

template <float (*weight)(float)>
void ResizeRows::taps(std::int32_t sourceHeight, double scaleX, double scaleY) {
    bounded_ = widestRange(width_, scaleX) * widestRange(height_, scaleY) <= maxTapsForDroppingZeros;
    columns_ = axisTaps<weight>(width_, sourceWidth_, scaleX, 1, bounded_);
    rows_ = axisTaps<weight>(height_, sourceHeight, scaleY, 1, bounded_);
}

void ResizeRows::span(std::int32_t y, std::int32_t& from, std::int32_t& to) const {
    from = to = 0;
    if (method_ == 0) {
        const std::int32_t row = pointRows_[static_cast<std::size_t>(y)];
        if (row >= 0) from = row, to = row + 1;
        return;
    }
    bool any = false;
    for (std::size_t t = rows_.begin[y]; t < rows_.begin[y + 1]; ++t) {
        if (rows_.taps[t].offset < 0) continue;
        const auto row = static_cast<std::int32_t>(rows_.taps[t].offset);
        from = any ? std::min(from, row) : row;
        to = any ? std::max(to, row + 1) : row + 1;
        any = true;
    }
}

void ResizeRows::rows(const Pixel* const* window, std::int32_t windowTop, std::int32_t first, std::int32_t last,
                      Pixel* out, bool progress) const {
    parallelRows(last - first, width_, 8192, [&](std::int64_t rowBegin, std::int64_t rowEnd) {
        std::vector<Tap> own;
        for (std::int64_t k = rowBegin; k < rowEnd; ++k) {
            const std::int64_t row = first + k;
            Pixel* to = out + k * width_;
            if (method_ == 0) {
                const std::int32_t sourceRow = pointRows_[static_cast<std::size_t>(row)];
                if (sourceRow < 0) {
                    std::fill_n(to, width_, Pixel{});
                    continue;
                }
                const Pixel* in = window[sourceRow - windowTop];
                for (std::int32_t column = 0; column < width_; ++column) {
                    const std::int32_t c = pointColumns_[static_cast<std::size_t>(column)];
                    to[column] = c >= 0 ? in[c] : Pixel{};
                }
                continue;
            }
            // The row's taps as rows of the window.
            own.assign(rows_.taps.begin() + static_cast<std::ptrdiff_t>(rows_.begin[row]),
                       rows_.taps.begin() + static_cast<std::ptrdiff_t>(rows_.begin[row + 1]));
            for (Tap& t : own)
                if (t.offset >= 0) t.offset -= windowTop;
            if (bounded_)
                filteredRow<true>(window, columns_, own.data(), own.size(), to, width_);
            else
                filteredRow<false>(window, columns_, own.data(), own.size(), to, width_);
            if (progress) progressAdvance(1);
        }
    });
}

ImagePtr resizeFast(const Image& image, std::int32_t sx, std::int32_t sy) {
    auto result = std::make_unique<Image>(Image::uninitialized(sx, sy));
    if (result->pixelCount == 0) return result;
    const ResizeRows rows(image.width, image.height, sx, sy, image.samplingMethod);
    if (image.samplingMethod != 0) progressBegin(sy);
    std::vector<const Pixel*> table(static_cast<std::size_t>(image.height));
    for (std::int32_t y = 0; y < image.height; ++y)
        table[static_cast<std::size_t>(y)] = image.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
    rows.rows(table.data(), 0, 0, sy, result->pixels, true);
    return result;
}

}  // namespace img
