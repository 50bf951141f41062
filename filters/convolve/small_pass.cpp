#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "filters/convolve.h"
#include "filters/convolve/divide.h"
#include "filters/convolve/passes.h"
#include "filters/convolve/taps.h"
#include "image/error.hpp"
#include "core/parallel.h"
#include "core/progress.h"
#include "core/vector_clones.h"

namespace img::convolution {

namespace {

// One source row of a window: the picture row and the kernel row weighting it.
struct SourceRow {
    const std::uint8_t* bytes;
    const std::int32_t* weights;
};

template <typename Sum>
class MirrorPass {
public:
    MirrorPass(const MirrorRows& rows, const std::int32_t* kernel, int size, int divisor)
        : window_(rows.window),
          windowTop_(rows.windowTop),
          width_(rows.width),
          height_(rows.height),
          kernel_(kernel),
          size_(size > 0 ? size : 0),
          half_(size_ / 2),
          divisor_(divisor),
          division_(divisor),
          shortProducts_(sizeof(Sum) > 2 && largestWeight(kernel, std::int64_t{size_} * size_) <= shortProductWeight) {
        // Offsets of the columns read: kernel column k reads column j + half - k.
        const int lowest = half_ - (size_ - 1), highest = half_;
        interiorBegin_ = std::max(0, -lowest);
        interiorEnd_ = static_cast<int>(std::max<std::int64_t>(interiorBegin_, std::int64_t{width_} - std::max(0, highest)));
    }

    void run(std::int32_t first, std::int32_t last) {
        wavefront(last - first, width_, half_, [this, first](int row, int begin, int end) { rowBlock(first + row, begin, end); });
    }

private:
    // The window rows of picture row i, and the weights that fall on row i
    // itself (several kernel rows may reflect onto it).
    void windowRows(int i, std::vector<SourceRow>& others, std::vector<std::int32_t>& same) const {
        others.clear();
        same.assign(static_cast<std::size_t>(size_), 0);
        for (int l = 0; l < size_; ++l) {
            const std::int64_t y = mirrorIndex(std::int64_t{i} + half_ - l, height_);
            if (y < 0 || y >= height_) continue;
            const std::int32_t* w = kernel_ + static_cast<std::size_t>(l) * size_;
            if (y == i) {
                for (int k = 0; k < size_; ++k) same[k] += w[k];
            } else {
                others.push_back({reinterpret_cast<const std::uint8_t*>(rowAt(y)), w});
            }
        }
    }

    void store(Pixel& p, Sum r, Sum g, Sum b) const {
        p.r = division_(r);
        p.g = division_(g);
        p.b = division_(b);
    }

    // A column near the left or right end: every tap through the index rule,
    // read from the array being written, like the plain engine.
    void borderPixel(int i, int j, const std::vector<SourceRow>& others, const std::vector<std::int32_t>& same) const {
        Sum r = 0, g = 0, b = 0;
        auto add = [&](const std::uint8_t* row, const std::int32_t* w) {
            for (int k = 0; k < size_; ++k) {
                const std::int64_t x = mirrorIndex(std::int64_t{j} + half_ - k, width_);
                if (x < 0 || x >= width_ || w[k] == 0) continue;
                const std::uint8_t* p = row + 4 * x;
                r += static_cast<Sum>(p[0] * static_cast<Sum>(w[k]));
                g += static_cast<Sum>(p[1] * static_cast<Sum>(w[k]));
                b += static_cast<Sum>(p[2] * static_cast<Sum>(w[k]));
            }
        };
        for (const SourceRow& s : others) add(s.bytes, s.weights);
        add(reinterpret_cast<const std::uint8_t*>(rowAt(i)), same.data());
        store(rowAt(i)[j], r, g, b);
    }

    // Interior columns [begin, end) of row i. The taps on other rows and on
    // the not yet written part of row i are summed for the whole stretch
    // first; then, left to right, the taps on the freshly written pixels to
    // the left are added and each pixel is stored.
    void interior(int i, int begin, int end, const std::vector<SourceRow>& others,
                  const std::vector<std::int32_t>& same, Sum* sums) const {
        std::uint8_t* const row = reinterpret_cast<std::uint8_t*>(rowAt(i));
        for (int c0 = begin; c0 < end; c0 += chunkColumns) {
            const int count = std::min(chunkColumns, end - c0);
            const int lanes = 4 * count;
            std::fill(sums, sums + lanes, Sum{0});
            // Kernel columns k <= half read columns at or right of the output: not yet written.
            const int oldColumns = std::min(size_, half_ + 1);
            // Several kernel rows may land on the row itself, so its weights have their own bound.
            TapRow taps[maxWindowRows];
            int tapRows = 0;
            const std::int64_t at = 4 * (std::int64_t{c0} + half_);
            for (const SourceRow& s : others) taps[tapRows++] = {s.bytes + at, s.weights, 0, size_};
            const TapRow own{row + at, same.data(), 0, oldColumns};
            if (shortProducts_) accumulateTaps<Sum, std::int16_t, 4>(sums, taps, tapRows, lanes);
            else accumulateTaps<Sum, Sum, 4>(sums, taps, tapRows, lanes);
            if (sizeof(Sum) > 2 && largestWeight(same.data(), oldColumns) <= shortProductWeight)
                accumulateTaps<Sum, std::int16_t, 4>(sums, &own, 1, lanes);
            else accumulateTaps<Sum, Sum, 4>(sums, &own, 1, lanes);
            const std::int32_t* fresh = same.data() + oldColumns;
            switch (size_ - oldColumns) {
                case 0: finish<0>(row, c0, count, sums, fresh); break;
                case 1: finish<1>(row, c0, count, sums, fresh); break;
                case 2: finish<2>(row, c0, count, sums, fresh); break;
                case 3: finish<3>(row, c0, count, sums, fresh); break;
                default: finish<4>(row, c0, count, sums, fresh); break;
            }
        }
    }

    // Adds, left to right, the taps on the n pixels just written to the left
    // of each output (weights fresh[m] on pixel j - 1 - m) and stores it.
    // Those pixels are carried in registers rather than read back.
    template <int n>
    void finish(std::uint8_t* row, int c0, int count, const Sum* sums, const std::int32_t* fresh) const {
        static_assert(n <= 4, "masks below largeMaskSize write at most 4 pixels a window reads");
        Sum w[n > 0 ? n : 1];
        Sum last[3][n > 0 ? n : 1];
        for (int m = 0; m < n; ++m) {
            w[m] = static_cast<Sum>(fresh[m]);
            for (int ch = 0; ch < 3; ++ch) last[ch][m] = row[4 * (std::int64_t{c0} - 1 - m) + ch];
        }
        const DivideAndClamp divide = division_;
        for (int c = 0; c < count; ++c) {
            std::uint8_t* out = row + 4 * (std::int64_t{c0} + c);
            for (int ch = 0; ch < 3; ++ch) {
                Sum v = sums[4 * c + ch];
                for (int m = 0; m < n; ++m) v = static_cast<Sum>(v + w[m] * last[ch][m]);
                const std::uint8_t result = divide(v);
                out[ch] = result;
                for (int m = n - 1; m > 0; --m) last[ch][m] = last[ch][m - 1];
                if (n > 0) last[ch][0] = result;
            }
        }
    }

    // The 3 x 3 interior with both neighbour rows inside the picture and
    // 16-bit sums (blur 3, sharpen): the same split with every weight in a
    // register and the previous output carried in registers. A negative
    // divisor is turned into a positive one by negating the weights; the
    // sums stay below 2^15, so m = ceil(2^(15+l) / d) <= 2^16.
    void interior3(int i, int begin, int end, const std::vector<SourceRow>& others,
                   const std::vector<std::int32_t>& same, Sum* sums) const {
        const std::int32_t sign = divisor_ < 0 ? -1 : 1;
        const std::int64_t d = sign * std::int64_t{divisor_};
        const Reciprocal reciprocal = reciprocalOf(d, 15);
        const int shift = reciprocal.shift;
        const std::uint64_t magic = reciprocal.magic;
        auto weight = [sign](std::int32_t w) { return static_cast<Sum>(sign * w); };
        std::uint8_t* const row = reinterpret_cast<std::uint8_t*>(rowAt(i));
        const std::uint8_t* const a = others[0].bytes;
        const std::uint8_t* const b = others[1].bytes;
        const Sum a0 = weight(others[0].weights[0]), a1 = weight(others[0].weights[1]), a2 = weight(others[0].weights[2]);
        const Sum b0 = weight(others[1].weights[0]), b1 = weight(others[1].weights[1]), b2 = weight(others[1].weights[2]);
        const Sum s0 = weight(same[0]), s1 = weight(same[1]);
        const std::int32_t s2 = sign * same[2];
        const std::int64_t first = 4 * std::int64_t{begin - 1};
        std::int32_t pr = row[first], pg = row[first + 1], pb = row[first + 2];
        // 32-bit products while the shift allows (divisors up to 2^16).
        auto pass = [&](auto unit) {
            using Unsigned = decltype(unit);
            const auto m = static_cast<Unsigned>(magic);
            auto divide = [shift, m](std::int32_t s) {
                const Unsigned q = static_cast<Unsigned>(static_cast<Unsigned>(s < 0 ? 0 : s) * m) >> shift;
                return static_cast<std::int32_t>(q > 255 ? 255 : q);
            };
            for (int c0 = begin; c0 < end; c0 += chunkColumns) {
                const int count = std::min(chunkColumns, end - c0);
                const std::int64_t at = 4 * std::int64_t{c0};
                const std::uint8_t *ar = a + at + 4, *ac = a + at, *al = a + at - 4;
                const std::uint8_t *br = b + at + 4, *bc = b + at, *bl = b + at - 4;
                const std::uint8_t *sr = row + at + 4, *sc = row + at;
                for (int t = 0; t < 4 * count; ++t)
                    sums[t] = static_cast<Sum>(a0 * ar[t] + a1 * ac[t] + a2 * al[t] + b0 * br[t] + b1 * bc[t] +
                                               b2 * bl[t] + s0 * sr[t] + s1 * sc[t]);
                std::uint8_t* out = row + at;
                const Sum* sum = sums;
                for (int c = 0; c < count; ++c, out += 4, sum += 4) {
                    pr = divide(sum[0] + s2 * pr);
                    pg = divide(sum[1] + s2 * pg);
                    pb = divide(sum[2] + s2 * pb);
                    out[0] = static_cast<std::uint8_t>(pr);
                    out[1] = static_cast<std::uint8_t>(pg);
                    out[2] = static_cast<std::uint8_t>(pb);
                }
            }
        };
        if (shift < 32) pass(std::uint32_t{});
        else pass(std::uint64_t{});
    }

    void rowBlock(int i, int begin, int end) const {
        thread_local std::vector<SourceRow> others;
        thread_local std::vector<std::int32_t> same;
        thread_local std::vector<Sum> sums;
        windowRows(i, others, same);
        sums.resize(4 * chunkColumns);
        const int left = std::min(end, std::max(begin, interiorBegin_));
        const int right = std::max(left, std::min(end, interiorEnd_));
        for (int j = begin; j < left; ++j) borderPixel(i, j, others, same);
        if (left < right) {
            if (sizeof(Sum) == 2 && size_ == 3 && others.size() == 2) interior3(i, left, right, others, same, sums.data());
            else interior(i, left, right, others, same, sums.data());
        }
        for (int j = right; j < end; ++j) borderPixel(i, j, others, same);
        if (end == width_) progressAdvance(1);
    }

    // Picture row y of the window.
    Pixel* rowAt(std::int64_t y) const { return window_ + (y - windowTop_) * width_; }

    Pixel* window_;
    std::int64_t windowTop_;
    std::int32_t width_, height_;
    const std::int32_t* kernel_;
    int size_, half_;
    std::int32_t divisor_;
    DivideAndClamp division_;
    bool shortProducts_;
    int interiorBegin_ = 0, interiorEnd_ = 0;
};

}  // namespace

void smallMirrorPass(const MirrorRows& rows, std::int32_t first, std::int32_t last, const std::int32_t* kernel, int size,
                     int divisor) {
    const std::int64_t n = size > 0 ? size : 0;
    std::int64_t weightSum = 0;
    for (std::int64_t t = 0; t < n * n; ++t) weightSum += std::llabs(static_cast<std::int64_t>(kernel[t]));
    // Every partial sum is bounded by 255 times the absolute weights.
    const std::int64_t bound = 255 * weightSum;
    if (bound <= INT16_MAX) MirrorPass<std::int16_t>(rows, kernel, size, divisor).run(first, last);
    else if (bound <= INT32_MAX && divisor != INT32_MIN) MirrorPass<std::int32_t>(rows, kernel, size, divisor).run(first, last);
    else MirrorPass<std::int64_t>(rows, kernel, size, divisor).run(first, last);
}

}  // namespace img::convolution
