// -rotate: right angles move pixels (quarter_turn.cpp); any other angle
// resamples the turned picture with the sampling method's kernel, colour
// weighted by alpha.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "core/pixel_algebra.h"
#include "core/progress.h"
#include "core/vector_clones.h"
#include "image/error.hpp"
#include "image/operations.hpp"
#include "resample/quarter_turn.h"
#include "resample/stages.h"
#include "resample/weights.h"

#if IMAGE_AVX2_CLONES
#include <immintrin.h>
#endif

namespace img {

namespace {

constexpr double radiansPerDegree = 3.141592653589793 / 180.0;

// sin and cos of x in [0, pi / 4] from their series, in a fixed order, so
// that every machine with IEEE doubles gives the same bits.
void sinCosSeries(double x, double& s, double& c) {
    const double x2 = x * x;
    double ts = x, tc = 1.0;
    s = x;
    c = 1.0;
    for (int k = 1; k <= 10; ++k) {
        ts = ts * -x2 / static_cast<double>((2 * k) * (2 * k + 1));
        tc = tc * -x2 / static_cast<double>((2 * k - 1) * (2 * k));
        s = s + ts;
        c = c + tc;
    }
}

struct Turn {
    double sin, cos;
};

// r in (0, 360), not a multiple of 90. The reductions to [0, 45] degrees
// are exact subtractions.
Turn turnOf(double r) {
    const int quadrant = r < 90.0 ? 0 : r < 180.0 ? 1 : r < 270.0 ? 2 : 3;
    const double t = r - 90.0 * quadrant;
    double st, ct;
    if (t <= 45.0) {
        sinCosSeries(t * radiansPerDegree, st, ct);
    } else {
        sinCosSeries((90.0 - t) * radiansPerDegree, ct, st);
    }
    switch (quadrant) {
        case 0: return {st, ct};
        case 1: return {ct, -st};
        case 2: return {-st, -ct};
        default: return {-ct, st};
    }
}

// The destination of a turn that is not a right angle: canvas size and the
// map from a canvas pixel back to a source position.
struct Resampling {
    Turn turn;
    std::int32_t width, height;
    double sourceX, sourceY, canvasX, canvasY;  // the two centres
};

// The source rows at hand: all of the picture, or those a streamed band
// reads, row y at rows[y - top].
struct SourceRows {
    const Pixel* const* rows;
    std::int32_t top, width, height;
    const Pixel& at(std::int32_t x, std::int32_t y) const { return rows[y - top][x]; }
};

// floor for the positions of a turn, which lie well within 2^52 (where
// every double is whole): the C library's floor is a call on many machines.
double floorOf(double v) {
    const double t = static_cast<double>(static_cast<std::int64_t>(v));
    return t > v ? t - 1 : t;
}

// One canvas pixel. The taps lie at whole source positions around (sx, sy):
// 1 x 1 nearest for method 0, 2 x 2 hat and 4 x 4 cubic taps; taps outside
// the picture count as (0, 0, 0, 0) with their weight. The fast form skips
// the per-tap test where all taps are inside, and the sums where none is
// (they would give (0, 0, 0, 0)): the same arithmetic either way.
template <bool Fast, int Method>
IMAGE_CLONE_BODY Pixel turnedPixel(const SourceRows& image, const Resampling& r, std::int32_t x, std::int32_t y) {
    const double dx = x - r.canvasX, dy = y - r.canvasY;
    const double sx = r.sourceX + (dx * r.turn.cos + dy * r.turn.sin);
    const double sy = r.sourceY + (dy * r.turn.cos - dx * r.turn.sin);
    const auto inside = [&](double i, double j) { return i >= 0 && j >= 0 && i < image.width && j < image.height; };
    if constexpr (Method == 0) {
        const double i = floorOf(sx + 0.5), j = floorOf(sy + 0.5);
        if (!inside(i, j)) return Pixel{0, 0, 0, 0};
        const Pixel p = image.at(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j));
        return p.a == 0 ? Pixel{0, 0, 0, 0} : p;
    }
    constexpr int taps = Method == 1 ? 2 : 4;
    const double i0 = floorOf(sx) - (taps / 2 - 1), j0 = floorOf(sy) - (taps / 2 - 1);
    bool all = false;
    if constexpr (Fast) {
        if (i0 + (taps - 1) < 0 || j0 + (taps - 1) < 0 || i0 >= image.width || j0 >= image.height)
            return Pixel{0, 0, 0, 0};
        all = i0 >= 0 && j0 >= 0 && i0 + (taps - 1) < image.width && j0 + (taps - 1) < image.height;
    }
    float wx[taps], wy[taps];
    for (int k = 0; k < taps; ++k) {
        const float ux = static_cast<float>((i0 + k) - sx), uy = static_cast<float>((j0 + k) - sy);
        wx[k] = Method == 1 ? hatWeight(ux) : cubicWeight(ux);
        wy[k] = Method == 1 ? hatWeight(uy) : cubicWeight(uy);
    }
    if constexpr (Fast) {
        if (all) {
            // Alpha and the three premultiplied colours in the lanes of one
            // vector: each lane takes the same products and sums, in the same
            // order, as the plain loop below.
            using Ints = std::int32_t __attribute__((vector_size(16)));
            using Lanes = double __attribute__((vector_size(32)));
            Lanes sums = {0, 0, 0, 0};
            double total = 0;
            for (int b = 0; b < taps; ++b) {
                const Pixel* row = &image.at(static_cast<std::int32_t>(i0), static_cast<std::int32_t>(j0 + b));
                for (int a = 0; a < taps; ++a) {
                    const double w = static_cast<double>(wy[b]) * static_cast<double>(wx[a]);
                    total = total + w;
                    const Pixel p = row[a];
                    const Ints values = Ints{p.a, p.r, p.g, p.b} * Ints{1, p.a, p.a, p.a};
                    sums = sums + w * __builtin_convertvector(values, Lanes);
                }
            }
            // The four quotients at once; the colours count only where alpha does.
            const Lanes q = sums / Lanes{total, sums[0], sums[0], sums[0]};
            const std::uint8_t alpha = roundComponent(q[0]);
            if (alpha == 0) return Pixel{0, 0, 0, 0};
            return Pixel{roundComponent(q[1]), roundComponent(q[2]), roundComponent(q[3]), alpha};
        }
    }
    double total = 0, alpha = 0, red = 0, green = 0, blue = 0;
    for (int b = 0; b < taps; ++b)
        for (int a = 0; a < taps; ++a) {
            const double w = static_cast<double>(wy[b]) * static_cast<double>(wx[a]);
            total = total + w;
            if (!all && !inside(i0 + a, j0 + b)) continue;
            const Pixel p = image.at(static_cast<std::int32_t>(i0 + a), static_cast<std::int32_t>(j0 + b));
            alpha = alpha + w * p.a;
            red = red + w * (p.a * p.r);
            green = green + w * (p.a * p.g);
            blue = blue + w * (p.a * p.b);
        }
    Pixel out{0, 0, 0, roundComponent(alpha / total)};
    if (out.a != 0) out = Pixel{roundComponent(red / alpha), roundComponent(green / alpha), roundComponent(blue / alpha), out.a};
    return out;
}

// Every canvas pixel of rows begin .. end - 1, by method, into out (row
// begin first).
template <bool Fast, int Method>
IMAGE_CLONE_BODY void turnedRowsBody(const SourceRows& image, const Resampling& r, Pixel* out, std::int64_t begin,
                                     std::int64_t end, bool progress) {
    for (std::int64_t y = begin; y < end; ++y) {
        Pixel* row = out + (y - begin) * r.width;
        for (std::int32_t x = 0; x < r.width; ++x) row[x] = turnedPixel<Fast, Method>(image, r, x, static_cast<std::int32_t>(y));
        if (Fast && progress) progressAdvance(1);
    }
}

#if IMAGE_AVX2_CLONES
// cubicWeight on four lanes: both pieces computed, the one that applies
// kept, each lane the same single steps in the same order.
IMAGE_AVX2_TARGET inline __m128 cubicWeights(__m128 x) {
    const __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
    const __m128 s = _mm_mul_ps(a, a), t = _mm_mul_ps(s, a), k = _mm_set1_ps(1.0f / 6.0f);
    const __m128 near = _mm_mul_ps(
        _mm_add_ps(_mm_sub_ps(_mm_mul_ps(t, _mm_set1_ps(7.0f)), _mm_mul_ps(s, _mm_set1_ps(12.0f))), _mm_set1_ps(5.0f)), k);
    const __m128 far = _mm_mul_ps(
        _mm_add_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(-2.0f)), _mm_mul_ps(s, _mm_set1_ps(12.0f))),
                              _mm_mul_ps(a, _mm_set1_ps(20.0f))),
                   _mm_set1_ps(10.0f)),
        k);
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128 inNear = _mm_and_ps(_mm_cmp_ps(a, _mm_setzero_ps(), _CMP_GE_OQ), _mm_cmp_ps(a, one, _CMP_LT_OQ));
    const __m128 inFar = _mm_and_ps(_mm_cmp_ps(a, one, _CMP_GE_OQ), _mm_cmp_ps(a, two, _CMP_LT_OQ));
    return _mm_or_ps(_mm_and_ps(inNear, near), _mm_and_ps(inFar, far));
}

// roundComponent on four lanes: floor(v + 0.5), a NaN to 0, clamped to 0..255.
IMAGE_AVX2_TARGET inline __m128i roundComponents(__m256d v) {
    const __m256d f = _mm256_round_pd(_mm256_add_pd(v, _mm256_set1_pd(0.5)), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    // max takes its second operand where the first is a NaN.
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(f, _mm256_setzero_pd()), _mm256_set1_pd(255.0)));
}

// Canvas pixels x .. x + 3 of row y under the cubic, one pixel a lane, where
// every tap of all four lies inside the picture or none of theirs does;
// false (nothing written) otherwise. Each lane takes turnedPixel's steps on its pixel: the same
// positions, weights, products and sums in the same order, the same
// quotients and rounding.
IMAGE_AVX2_TARGET bool turnedCubicFour(const SourceRows& image, const Resampling& r, std::int32_t x, std::int32_t y,
                                       Pixel* out) {
    const __m256d dx = _mm256_sub_pd(_mm256_add_pd(_mm256_set1_pd(x), _mm256_setr_pd(0, 1, 2, 3)), _mm256_set1_pd(r.canvasX));
    const double dy = y - r.canvasY;
    const __m256d cosine = _mm256_set1_pd(r.turn.cos), sine = _mm256_set1_pd(r.turn.sin);
    const __m256d sx = _mm256_add_pd(_mm256_set1_pd(r.sourceX),
                                     _mm256_add_pd(_mm256_mul_pd(dx, cosine), _mm256_set1_pd(dy * r.turn.sin)));
    const __m256d sy = _mm256_add_pd(_mm256_set1_pd(r.sourceY),
                                     _mm256_sub_pd(_mm256_set1_pd(dy * r.turn.cos), _mm256_mul_pd(dx, sine)));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d i0 = _mm256_sub_pd(_mm256_round_pd(sx, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), one);
    const __m256d j0 = _mm256_sub_pd(_mm256_round_pd(sy, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), one);
    const __m256d three = _mm256_set1_pd(3.0);
    const __m256d inside = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(i0, _mm256_setzero_pd(), _CMP_GE_OQ), _mm256_cmp_pd(j0, _mm256_setzero_pd(), _CMP_GE_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(_mm256_add_pd(i0, three), _mm256_set1_pd(image.width), _CMP_LT_OQ),
                      _mm256_cmp_pd(_mm256_add_pd(j0, three), _mm256_set1_pd(image.height), _CMP_LT_OQ)));
    if (_mm256_movemask_pd(inside) != 0xf) {
        // All four with no tap inside are (0, 0, 0, 0), as turnedPixel finds.
        const __m256d zero = _mm256_setzero_pd();
        const __m256d outside = _mm256_or_pd(
            _mm256_or_pd(_mm256_cmp_pd(_mm256_add_pd(i0, three), zero, _CMP_LT_OQ), _mm256_cmp_pd(_mm256_add_pd(j0, three), zero, _CMP_LT_OQ)),
            _mm256_or_pd(_mm256_cmp_pd(i0, _mm256_set1_pd(image.width), _CMP_GE_OQ),
                         _mm256_cmp_pd(j0, _mm256_set1_pd(image.height), _CMP_GE_OQ)));
        if (_mm256_movemask_pd(outside) != 0xf) return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_setzero_si128());
        return true;
    }
    __m256d wx[4], wy[4];
    for (int k = 0; k < 4; ++k) {
        const __m256d dk = _mm256_set1_pd(k);
        wx[k] = _mm256_cvtps_pd(cubicWeights(_mm256_cvtpd_ps(_mm256_sub_pd(_mm256_add_pd(i0, dk), sx))));
        wy[k] = _mm256_cvtps_pd(cubicWeights(_mm256_cvtpd_ps(_mm256_sub_pd(_mm256_add_pd(j0, dk), sy))));
    }
    alignas(16) std::int32_t column[4], row[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(column), _mm256_cvttpd_epi32(i0));
    _mm_store_si128(reinterpret_cast<__m128i*>(row), _mm256_cvttpd_epi32(j0));
    __m256d total = _mm256_setzero_pd(), alpha = total, red = total, green = total, blue = total;
    const __m128i byte = _mm_set1_epi32(0xff);
    for (int b = 0; b < 4; ++b) {
        // The four taps of this row for each pixel, then one tap of every pixel a vector.
        __m128i p[4];
        for (int lane = 0; lane < 4; ++lane)
            p[lane] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&image.at(column[lane], row[lane] + b)));
        const __m128i l01 = _mm_unpacklo_epi32(p[0], p[1]), h01 = _mm_unpackhi_epi32(p[0], p[1]);
        const __m128i l23 = _mm_unpacklo_epi32(p[2], p[3]), h23 = _mm_unpackhi_epi32(p[2], p[3]);
        const __m128i tap[4] = {_mm_unpacklo_epi64(l01, l23), _mm_unpackhi_epi64(l01, l23), _mm_unpacklo_epi64(h01, h23),
                                _mm_unpackhi_epi64(h01, h23)};
        for (int a = 0; a < 4; ++a) {
            const __m256d w = _mm256_mul_pd(wy[b], wx[a]);
            total = _mm256_add_pd(total, w);
            const __m128i pa = _mm_srli_epi32(tap[a], 24);
            const __m128i pr = _mm_mullo_epi32(_mm_and_si128(tap[a], byte), pa);
            const __m128i pg = _mm_mullo_epi32(_mm_and_si128(_mm_srli_epi32(tap[a], 8), byte), pa);
            const __m128i pb = _mm_mullo_epi32(_mm_and_si128(_mm_srli_epi32(tap[a], 16), byte), pa);
            alpha = _mm256_add_pd(alpha, _mm256_mul_pd(w, _mm256_cvtepi32_pd(pa)));
            red = _mm256_add_pd(red, _mm256_mul_pd(w, _mm256_cvtepi32_pd(pr)));
            green = _mm256_add_pd(green, _mm256_mul_pd(w, _mm256_cvtepi32_pd(pg)));
            blue = _mm256_add_pd(blue, _mm256_mul_pd(w, _mm256_cvtepi32_pd(pb)));
        }
    }
    const __m128i a8 = roundComponents(_mm256_div_pd(alpha, total));
    const __m128i r8 = roundComponents(_mm256_div_pd(red, alpha));
    const __m128i g8 = roundComponents(_mm256_div_pd(green, alpha));
    const __m128i b8 = roundComponents(_mm256_div_pd(blue, alpha));
    const __m128i packed = _mm_or_si128(_mm_or_si128(r8, _mm_slli_epi32(g8, 8)), _mm_or_si128(_mm_slli_epi32(b8, 16), _mm_slli_epi32(a8, 24)));
    // A pixel whose alpha rounds to 0 is (0, 0, 0, 0).
    const __m128i visible = _mm_cmpgt_epi32(a8, _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(packed, visible));
    return true;
}

// The rows of the cubic: four pixels at a time where all their taps are
// inside, the others one by one.
IMAGE_AVX2_TARGET void turnedCubicRowsAvx2(const SourceRows& image, const Resampling& r, Pixel* out, std::int64_t begin,
                                           std::int64_t end) {
    for (std::int64_t y = begin; y < end; ++y) {
        Pixel* row = out + (y - begin) * r.width;
        const auto yy = static_cast<std::int32_t>(y);
        std::int32_t x = 0;
        for (; x + 4 <= r.width; x += 4)
            if (!turnedCubicFour(image, r, x, yy, row + x))
                for (std::int32_t q = x; q < x + 4; ++q) row[q] = turnedPixel<true, 2>(image, r, q, yy);
        for (; x < r.width; ++x) row[x] = turnedPixel<true, 2>(image, r, x, yy);
    }
}

template <int Method>
IMAGE_AVX2_TARGET void turnedRowsAvx2(const SourceRows& image, const Resampling& r, Pixel* out, std::int64_t begin,
                                      std::int64_t end, bool progress) {
    if constexpr (Method == 2) {
        turnedCubicRowsAvx2(image, r, out, begin, end);
        if (progress) progressAdvance(end - begin);
        return;
    }
    turnedRowsBody<true, Method>(image, r, out, begin, end, progress);
}
#endif

template <bool Fast, int Method>
void turnedRows(const SourceRows& image, const Resampling& r, Pixel* out, std::int64_t begin, std::int64_t end,
                bool progress) {
#if IMAGE_AVX2_CLONES
    if (Fast && useAvx2()) return turnedRowsAvx2<Method>(image, r, out, begin, end, progress);
#endif
    turnedRowsBody<Fast, Method>(image, r, out, begin, end, progress);
}

template <bool Fast>
void turnedRowsOf(int method, const SourceRows& image, const Resampling& r, Pixel* out, std::int64_t begin,
                  std::int64_t end, bool progress = true) {
    if (method == 0) return turnedRows<Fast, 0>(image, r, out, begin, end, progress);
    if (method == 1) return turnedRows<Fast, 1>(image, r, out, begin, end, progress);
    turnedRows<Fast, 2>(image, r, out, begin, end, progress);
}

std::int64_t rowGrain(std::int32_t width) { return std::max<std::int64_t>(1, 2048 / width); }

// The canvas of a turn by r degrees (not a right angle) of a picture of
// this size and sampling method, with its checks.
Resampling resamplingOf(std::int32_t sourceWidth, std::int32_t sourceHeight, int method, double r) {
    if (std::int64_t{sourceWidth} * sourceHeight == 0)
        throw Error("cannot rotate the " + std::to_string(sourceWidth) + " x " + std::to_string(sourceHeight) +
                    " picture by other than a right angle: it has no pixels");
    if (method < 0 || method > 2) throw UnknownSamplingMethod();
    Resampling s{turnOf(r), 0, 0, 0, 0, 0, 0};
    const double ac = std::fabs(s.turn.cos), as = std::fabs(s.turn.sin);
    const double w = sourceWidth, h = sourceHeight;
    // The turned rectangle's extent, rounded up; the billionth keeps
    // rounding noise from adding a column of nothing.
    const double width = std::ceil(w * ac + h * as - 1e-9), height = std::ceil(w * as + h * ac - 1e-9);
    checkedPixelCount(static_cast<std::int64_t>(width), static_cast<std::int64_t>(height));
    s.width = static_cast<std::int32_t>(width);
    s.height = static_cast<std::int32_t>(height);
    s.sourceX = (w - 1) * 0.5;
    s.sourceY = (h - 1) * 0.5;
    s.canvasX = (width - 1) * 0.5;
    s.canvasY = (height - 1) * 0.5;
    return s;
}

ImagePtr resampleTurn(const Image& image, double r) {
    const int method = image.samplingMethod;
    const Resampling s = resamplingOf(image.width, image.height, method, r);
    std::vector<const Pixel*> table(static_cast<std::size_t>(image.height));
    for (std::int32_t y = 0; y < image.height; ++y)
        table[static_cast<std::size_t>(y)] = image.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
    const SourceRows source{table.data(), 0, image.width, image.height};
    auto result = std::make_unique<Image>(Image::uninitialized(s.width, s.height));
    if (executionPath() == ExecutionPath::Reference) {
        turnedRowsOf<false>(method, source, s, result->pixels, 0, s.height);
        return result;
    }
    progressBegin(s.height);
    parallelFor(s.height, rowGrain(s.width), [&](std::int64_t begin, std::int64_t end) {
        turnedRowsOf<true>(method, source, s, result->pixels + begin * s.width, begin, end);
    });
    return result;
}

// The source rows canvas row y reads: its positions lie on a line, whose
// ends give the least and greatest row; the taps reach two rows beyond,
// and one more each way covers the rounding of the positions between.
void sourceSpan(const Resampling& r, std::int32_t sourceHeight, std::int32_t y, std::int32_t& from, std::int32_t& to) {
    const double dy = y - r.canvasY;
    double lo = 0, hi = 0;
    for (const std::int32_t x : {0, r.width - 1}) {
        const double dx = x - r.canvasX;
        const double sy = r.sourceY + (dy * r.turn.cos - dx * r.turn.sin);
        lo = x == 0 ? sy : std::min(lo, sy);
        hi = x == 0 ? sy : std::max(hi, sy);
    }
    const double first = std::max(floorOf(lo) - 3, -1.0), last = std::min(floorOf(hi) + 4, static_cast<double>(sourceHeight) + 1);
    from = static_cast<std::int32_t>(std::clamp(first, 0.0, static_cast<double>(sourceHeight)));
    to = static_cast<std::int32_t>(std::clamp(last, 0.0, static_cast<double>(sourceHeight)));
}

// The turn in [0, 360) degrees.
double turnDegrees(double degrees) {
    if (!std::isfinite(degrees)) throw Error("cannot rotate by an angle that is not a finite number");
    double r = std::fmod(degrees, 360.0);  // exact
    if (r < 0) r += 360.0;
    if (r >= 360.0) r = 0.0;  // a tiny negative angle rounds to a whole turn
    return r;
}

bool rightAngle(double r) { return r == 0.0 || r == 90.0 || r == 180.0 || r == 270.0; }

}  // namespace

ImagePtr rotate(const Image& image, double degrees) {
    const double r = turnDegrees(degrees);
    if (rightAngle(r)) {
        if (r == 0.0) return std::make_unique<Image>(image);
        return quarterTurns(image, static_cast<int>(r / 90.0));
    }
    return resampleTurn(image, r);
}

// Right angles keep the source in a store (quarterTurnStage); any other
// angle makes each band of canvas rows from the band of source rows its
// positions fall on.
pipeline::StagePtr rotateStage(double degrees) {
    return std::make_unique<pipeline::ChosenStage>([degrees](std::int32_t, std::int32_t, std::int32_t) -> pipeline::StagePtr {
        const double r = turnDegrees(degrees);
        if (r == 0.0)
            return std::make_unique<pipeline::WholeStage>([degrees](ImagePtr picture) { return rotate(*picture, degrees); });
        if (rightAngle(r)) return quarterTurnStage(static_cast<int>(r / 90.0));
        return std::make_unique<pipeline::SpanStage>([r](std::int32_t width, std::int32_t height, std::int32_t method) {
            const Resampling turn = resamplingOf(width, height, method, r);
            pipeline::SpanStage::Shape shape;
            shape.width = turn.width;
            shape.height = turn.height;
            shape.from.resize(static_cast<std::size_t>(turn.height));
            shape.to.resize(static_cast<std::size_t>(turn.height));
            for (std::int32_t y = 0; y < turn.height; ++y)
                sourceSpan(turn, height, y, shape.from[static_cast<std::size_t>(y)], shape.to[static_cast<std::size_t>(y)]);
            shape.rows = [turn, width, height, method](const Pixel* const* window, std::int32_t top,
                                                       std::int32_t first, std::int32_t last, Pixel* out) {
                const SourceRows source{window, top, width, height};
                parallelFor(last - first, rowGrain(turn.width), [&](std::int64_t begin, std::int64_t end) {
                    turnedRowsOf<true>(method, source, turn, out + begin * turn.width, first + begin, first + end, false);
                });
            };
            return shape;
        });
    });
}

}  // namespace img
