// The in-place shift as a wavefront. In visiting order (rows and columns
// flipped so that the pass runs top-down and left to right), destination
// (r, c) reads its taps at rows r + B - n .. r + B + n and columns
// c + A - n .. c + A + n, where A and B are the whole parts of the offsets
// (never negative there) and n the reach of the filter. The reference reads
// the new values of the rows before r and the old ones of the rows after it;
// rows that lag by A + n columns (when rows before are read) or n - A
// columns (otherwise) keep exactly that.
#include "resample/shift_fast.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/parallel.h"
#include "core/pixel.h"
#include "core/vector_clones.h"
#include "resample/weights.h"

#if IMAGE_AVX2_CLONES
#include <immintrin.h>
#endif

namespace img {

namespace {

struct Visit {
    bool fromBottom, fromRight;
    std::int32_t first, last;  // the rows visited

    // The picture row of visiting row n.
    std::int32_t row(int n) const { return fromBottom ? last - 1 - n : first + n; }
};

int lagFor(std::int64_t wholeX, std::int64_t wholeY, int reach, int width) {
    const std::int64_t a = std::min<std::int64_t>(std::abs(wholeX), width);
    const std::int64_t b = std::abs(wholeY);
    const std::int64_t lag = b < reach ? a + reach : std::max<std::int64_t>(0, reach - a);
    return static_cast<int>(std::min<std::int64_t>(lag, width));
}

using Lanes = float __attribute__((vector_size(16)));

struct Tap {
    int k, l;                // row and column offset from the centre source pixel
    std::ptrdiff_t offset;   // k * width + l
    float weight;            // wy * wx, never with a zero factor
};

#if IMAGE_AVX2_CLONES
// The sums of four destination pixels, two a vector, each lane taking the
// single pixel's steps: red, green, blue and 1, times the tap's weight,
// added in tap order.
IMAGE_AVX2_TARGET void sumFourAvx2(const Pixel* const centres[4], const Tap* taps, std::size_t count, float* sums) {
    __m256 upper = _mm256_setzero_ps(), lower = upper;
    const __m256 ones = _mm256_set1_ps(1.0f);
    auto load = [](const Pixel* p) {
        std::int32_t word;
        std::memcpy(&word, p, sizeof word);
        return _mm_cvtsi32_si128(word);
    };
    for (std::size_t t = 0; t < count; ++t) {
        const std::ptrdiff_t at = taps[t].offset;
        const __m256 w = _mm256_set1_ps(taps[t].weight);
        const __m128i ab = _mm_unpacklo_epi32(load(centres[0] + at), load(centres[1] + at));
        const __m128i cd = _mm_unpacklo_epi32(load(centres[2] + at), load(centres[3] + at));
        // Alpha's lanes take 1 instead.
        const __m256 x = _mm256_blend_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(ab)), ones, 0x88);
        const __m256 y = _mm256_blend_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(cd)), ones, 0x88);
        upper = _mm256_add_ps(upper, _mm256_mul_ps(x, w));
        lower = _mm256_add_ps(lower, _mm256_mul_ps(y, w));
    }
    _mm256_storeu_ps(sums, upper);
    _mm256_storeu_ps(sums + 8, lower);
}
#endif

}  // namespace

void wholeShiftFast(Image& image, std::int32_t tx, std::int32_t ty) {
    const Visit visit{ty > 0, tx > 0, 0, image.height};
    const std::int64_t width = image.width;
    // Rows in visiting order. Memory bound: one thread moving row pieces
    // keeps up with several.
    for (int n = 0; n < image.height; ++n) {
        const std::int32_t r = visit.row(n);
        const std::int64_t lo = 0, hi = width;
        Pixel* row = image.pixels + r * width;
        const std::int64_t sr = std::int64_t{r} - ty;
        if (sr < 0 || sr >= image.height) {
            std::fill(row + lo, row + hi, Pixel{});
            continue;
        }
        // Columns whose source c - tx lies inside: [tx, width + tx).
        const std::int64_t copyLo = std::min<std::int64_t>(std::max<std::int64_t>(tx, lo), hi);
        const std::int64_t copyHi = std::min<std::int64_t>(std::max<std::int64_t>(width + tx, copyLo), hi);
        // A block copy reads its whole source before writing, as the visiting
        // order does pixel by pixel; in the same row the source lies on the
        // side not yet visited, and may be the band that turns black.
        if (copyHi > copyLo)
            std::memmove(row + copyLo, image.pixels + sr * width + (copyLo - tx),
                         static_cast<std::size_t>(copyHi - copyLo) * sizeof(Pixel));
        std::fill(row + lo, row + copyLo, Pixel{});
        std::fill(row + copyHi, row + hi, Pixel{});
    }
}

void fractionalShiftFast(Image& image, double tx, double ty, int method) {
    fractionalShiftRowsFast(image.pixels, 0, image.width, image.height, 0, image.height, tx, ty, method);
}

void fractionalShiftRowsFast(Pixel* window, std::int32_t windowTop, std::int32_t pictureWidth,
                             std::int32_t pictureHeight, std::int32_t first, std::int32_t last, double tx, double ty,
                             int method) {
    float (*const weight)(float) = method == 1 ? hatWeight : cubicWeight;
    const int reach = method == 1 ? 1 : 4;
    const std::int32_t wholeX = truncateToInt32(tx);
    const std::int32_t wholeY = truncateToInt32(ty);
    const float fx = static_cast<float>(tx);
    const float fy = static_cast<float>(ty);
    const std::int64_t width = pictureWidth;
    const std::int64_t height = pictureHeight;

    // The weights depend on the tap's offset only. A tap with a zero factor
    // adds a zero to every sum, which leaves it as it is.
    std::vector<Tap> taps;
    for (int k = -reach; k <= reach; ++k) {
        const float wy = weight(static_cast<float>(std::int64_t{k} - wholeY) + fy);
        if (wy == 0.0f) continue;
        for (int l = -reach; l <= reach; ++l) {
            const float wx = weight(static_cast<float>(std::int64_t{l} - wholeX) + fx);
            if (wx == 0.0f) continue;
            // Exact wherever the pixel array fits the address space (32-bit targets too).
            taps.push_back({k, l, static_cast<std::ptrdiff_t>(std::int64_t{k} * width + l), wy * wx});
        }
    }
    int kMin = 0, kMax = 0, lMin = 0, lMax = 0;
    for (const Tap& t : taps) {
        kMin = std::min(kMin, t.k);
        kMax = std::max(kMax, t.k);
        lMin = std::min(lMin, t.l);
        lMax = std::max(lMax, t.l);
    }

    const Visit visit{ty > 0, tx > 0, first, last};
    // Where visiting row n and column m writes and reads: no centre where its
    // source is outside the picture, and whether every tap is inside.
    struct Place {
        Pixel* destination;
        const Pixel* centre;
        std::int64_t sr, sc;
        bool interior;
    };
    // Filled in place: a returned aggregate is copied through the stack in
    // pieces that the processor cannot forward to the whole.
    auto placeOf = [&](int n, std::int64_t m, Place& p) {
        const std::int32_t r = visit.row(n);
        p.sr = std::int64_t{r} - wholeY;
        const std::int64_t c = visit.fromRight ? width - 1 - m : m;
        p.sc = c - wholeX;
        p.destination = window + (r - windowTop) * width + c;
        p.centre = nullptr;
        p.interior = false;
        if (p.sc < 0 || p.sc >= width || p.sr < 0 || p.sr >= height) return;
        p.centre = window + (p.sr - windowTop) * width + p.sc;
        p.interior = p.sr + kMin >= 0 && p.sr + kMax < height && p.sc + lMin >= 0 && p.sc + lMax < width;
    };
    // The sums are red, green, blue and the weights' own (1 times each weight,
    // which is the weight), each summed in tap order.
    // The pixel is written whole, so that the next one's reading it as a
    // word is forwarded from the store rather than waiting for three.
    auto store = [](const Place& p, float r, float g, float b, float total) {
        Pixel out = *p.destination;
        if (total == 0.0f) {
            // Within rounding of a whole offset, its one weighted tap outside.
            out.r = p.centre->r;
            out.g = p.centre->g;
            out.b = p.centre->b;
        } else {
            const float inv = 1.0f / total;
            setClampedRGB(out, inv * r, inv * g, inv * b);
        }
        *p.destination = out;
    };
    // One destination pixel, at visiting row n and visiting column m.
    auto shiftPixel = [&](int n, std::int64_t m) {
        Place p;
        placeOf(n, m, p);
        if (!p.centre) {
            *p.destination = Pixel{};
            return;
        }
        // The four sums in one vector.
        Lanes sums = {0.0f, 0.0f, 0.0f, 0.0f};
        auto add = [&sums](const Pixel& q, float wt) {
            const Lanes values = {static_cast<float>(q.r), static_cast<float>(q.g), static_cast<float>(q.b), 1.0f};
            sums = sums + values * wt;
        };
        if (p.interior) {
            for (const Tap& t : taps) add(p.centre[t.offset], t.weight);
        } else {
            for (const Tap& t : taps) {
                const std::int64_t x = p.sc + t.l, y = p.sr + t.k;
                if (x >= 0 && x < width && y >= 0 && y < height) add(p.centre[t.offset], t.weight);
            }
        }
        store(p, sums[0], sums[1], sums[2], sums[3]);
    };

    // Rows in groups, each row of a group lag + 1 columns behind the one
    // above, so that the rows' chains overlap on one thread and threads hand
    // over a quarter as often; the first row of a group then trails the
    // first row of the group above by lag plus the group's own skew.
    const int lag = lagFor(wholeX, wholeY, reach, pictureWidth);
    const std::int64_t skew = std::int64_t{lag} + 1;
    constexpr int groupRows = 4;
    const int visited = last - first;
    const int groups = (visited + groupRows - 1) / groupRows;
    const int groupLag = static_cast<int>(std::min<std::int64_t>(width, lag + (groupRows - 1) * skew));
    // The pixels of one step of a whole group at once, where all of them
    // have every tap inside: each row's chain runs in lanes of its own, so the
    // four chains overlap. No pixel of a step reads another's destination
    // (a row reads the row above only skew columns back, the row below only
    // where it has not yet written), so all may be read before any is written.
    static_assert(groupRows == 4, "two rows a vector");
    auto shiftFour = [&](int n0, std::int64_t t) {
#if !IMAGE_AVX2_CLONES
        static_cast<void>(n0);
        static_cast<void>(t);
        return false;
#else
        if (!useAvx2()) return false;
        Place p[groupRows];
        for (int k = 0; k < groupRows; ++k) {
            const std::int64_t m = t - k * skew;
            if (m < 0 || m >= width) return false;
            placeOf(n0 + k, m, p[k]);
            if (!p[k].interior) return false;
        }
        float sums[4 * groupRows];
        const Pixel* centres[groupRows] = {p[0].centre, p[1].centre, p[2].centre, p[3].centre};
        sumFourAvx2(centres, taps.data(), taps.size(), sums);
        for (int k = 0; k < groupRows; ++k) store(p[k], sums[4 * k], sums[4 * k + 1], sums[4 * k + 2], sums[4 * k + 3]);
        return true;
#endif
    };
    wavefront(groups, pictureWidth, groupLag, [&](int g, int begin, int end) {
        const int n0 = g * groupRows, rows = std::min(visited - n0, groupRows);
        const std::int64_t stop = end == pictureWidth ? end + (rows - 1) * skew : end;
        for (std::int64_t t = begin; t < stop; ++t) {
            if (rows == groupRows && shiftFour(n0, t)) continue;
            for (int k = 0; k < rows; ++k) {
                const std::int64_t m = t - k * skew;
                if (m >= 0 && m < width) shiftPixel(n0 + k, m);
            }
        }
    });
}

}  // namespace img
