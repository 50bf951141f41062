#include "filters/convolve_fast.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "filters/convolve.h"
#include "image/parallel.h"
#include "image/progress.h"

namespace img {

namespace {

// Truncating division by a fixed divisor followed by the clamp to 0..255,
// through one multiply and a shift. The sign is moved onto the sum; a sum
// at or below zero gives 0 and one of 256 |d| or more gives 255 whatever its
// size, so only 0 <= s < 256 |d| is divided. With l = ceil(log2 |d|),
// k = 8 + 2l and m = ceil(2^k / |d|), s*m / 2^k exceeds s/|d| by less than
// s / 2^k <= 1/|d|, too little to reach the next whole number; s*m stays
// below 2^(17+2l), so divisors up to 2^23 take this way, larger ones divide.
class DivideAndClamp {
public:
    explicit DivideAndClamp(std::int32_t divisor)
        : negative_(divisor < 0), d_(negative_ ? -std::int64_t{divisor} : std::int64_t{divisor}), top_(256 * d_ - 1) {
        int l = 0;
        while ((std::int64_t{1} << l) < d_) ++l;
        multiply_ = l <= 23;
        shift_ = 8 + 2 * l;
        magic_ = multiply_ ? ((std::uint64_t{1} << shift_) + static_cast<std::uint64_t>(d_) - 1) / static_cast<std::uint64_t>(d_) : 0;
    }

    std::uint8_t operator()(std::int64_t s) const {
        if (negative_) s = -s;
        s = s < 0 ? 0 : (s > top_ ? top_ : s);
        if (!multiply_) return static_cast<std::uint8_t>(s / d_);
        return static_cast<std::uint8_t>((static_cast<std::uint64_t>(s) * magic_) >> shift_);
    }

private:
    bool negative_;
    std::int64_t d_, top_;
    bool multiply_;
    int shift_;
    std::uint64_t magic_;
};

// Columns handled in one go by the interior loops; bounds the scratch.
constexpr int chunkColumns = 256;

// One source row of a window: the picture row and the kernel row weighting it.
struct SourceRow {
    const std::uint8_t* bytes;
    const std::int32_t* weights;
};

template <typename Sum>
class MirrorPass {
public:
    MirrorPass(Image& image, const std::int32_t* kernel, int size, int divisor)
        : pixels_(image.pixels),
          width_(image.width),
          height_(image.height),
          kernel_(kernel),
          size_(size > 0 ? size : 0),
          half_(size_ / 2),
          divisor_(divisor),
          division_(divisor) {
        // Offsets of the columns read: kernel column k reads column j + half - k.
        const int lowest = half_ - (size_ - 1), highest = half_;
        interiorBegin_ = std::max(0, -lowest);
        interiorEnd_ = static_cast<int>(std::max<std::int64_t>(interiorBegin_, std::int64_t{width_} - std::max(0, highest)));
    }

    void run() {
        progressBegin(height_);
        wavefront(height_, width_, half_, [this](int row, int begin, int end) { rowBlock(row, begin, end); });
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
                others.push_back({reinterpret_cast<const std::uint8_t*>(pixels_ + y * width_), w});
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
        add(reinterpret_cast<const std::uint8_t*>(pixels_ + std::int64_t{i} * width_), same.data());
        store(pixels_[std::int64_t{i} * width_ + j], r, g, b);
    }

    // Interior columns [begin, end) of row i. The taps on other rows and on
    // the not yet written part of row i are summed for the whole stretch
    // first; then, left to right, the taps on the freshly written pixels to
    // the left are added and each pixel is stored.
    void interior(int i, int begin, int end, const std::vector<SourceRow>& others,
                  const std::vector<std::int32_t>& same, Sum* sums) const {
        std::uint8_t* const row = reinterpret_cast<std::uint8_t*>(pixels_ + std::int64_t{i} * width_);
        for (int c0 = begin; c0 < end; c0 += chunkColumns) {
            const int count = std::min(chunkColumns, end - c0);
            const int lanes = 4 * count;
            std::fill(sums, sums + lanes, Sum{0});
            auto accumulate = [&](const std::uint8_t* src, const std::int32_t* w, int kBegin) {
                for (int k = kBegin; k < size_; ++k) {
                    const Sum wk = static_cast<Sum>(w[k]);
                    if (wk == 0) continue;
                    const std::uint8_t* s = src + 4 * (std::int64_t{c0} + half_ - k);
                    for (int t = 0; t < lanes; ++t) sums[t] = static_cast<Sum>(sums[t] + wk * s[t]);
                }
            };
            for (const SourceRow& s : others) accumulate(s.bytes, s.weights, 0);
            // Kernel columns k <= half read columns at or right of the output.
            const int oldColumns = std::min(size_, half_ + 1);
            for (int k = 0; k < oldColumns; ++k) {
                const Sum wk = static_cast<Sum>(same[k]);
                if (wk == 0) continue;
                const std::uint8_t* s = row + 4 * (std::int64_t{c0} + half_ - k);
                for (int t = 0; t < lanes; ++t) sums[t] = static_cast<Sum>(sums[t] + wk * s[t]);
            }
            const DivideAndClamp divide = division_;
            for (int c = 0; c < count; ++c) {
                const std::int64_t j = c0 + c;
                Sum r = sums[4 * c], g = sums[4 * c + 1], b = sums[4 * c + 2];
                for (int k = oldColumns; k < size_; ++k) {
                    const Sum wk = static_cast<Sum>(same[k]);
                    const std::uint8_t* p = row + 4 * (j + half_ - k);
                    r = static_cast<Sum>(r + wk * p[0]);
                    g = static_cast<Sum>(g + wk * p[1]);
                    b = static_cast<Sum>(b + wk * p[2]);
                }
                std::uint8_t* out = row + 4 * j;
                out[0] = divide(r);
                out[1] = divide(g);
                out[2] = divide(b);
            }
        }
    }

    // The 3 x 3 interior with both neighbour rows inside the picture and
    // 16-bit sums (blur 3, sharpen): the same split with every weight in a
    // register and the previous output carried in registers. A negative
    // divisor is turned into a positive one by negating the weights. With
    // |s| < 2^15, l = ceil(log2 d) and m = ceil(2^(15+l) / d) <= 2^16,
    // s*m / 2^(15+l) exceeds s/d by less than s / 2^(15+l) < 1/d.
    void interior3(int i, int begin, int end, const std::vector<SourceRow>& others,
                   const std::vector<std::int32_t>& same, Sum* sums) const {
        const std::int32_t sign = divisor_ < 0 ? -1 : 1;
        const std::int64_t d = sign * std::int64_t{divisor_};
        int l = 0;
        while ((std::int64_t{1} << l) < d) ++l;
        const int shift = 15 + l;
        const std::uint64_t magic = ((std::uint64_t{1} << shift) + static_cast<std::uint64_t>(d) - 1) / static_cast<std::uint64_t>(d);
        auto weight = [sign](std::int32_t w) { return static_cast<Sum>(sign * w); };
        std::uint8_t* const row = reinterpret_cast<std::uint8_t*>(pixels_ + std::int64_t{i} * width_);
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

    Pixel* pixels_;
    std::int32_t width_, height_;
    const std::int32_t* kernel_;
    int size_, half_;
    std::int32_t divisor_;
    DivideAndClamp division_;
    int interiorBegin_ = 0, interiorEnd_ = 0;
};

}  // namespace

void convolveMirrorFast(Image& image, const std::int32_t* kernel, int size, int divisor) {
    if (image.pixelCount == 0) return;
    const std::int64_t n = size > 0 ? size : 0;
    std::int64_t weightSum = 0;
    for (std::int64_t t = 0; t < n * n; ++t) weightSum += std::llabs(static_cast<std::int64_t>(kernel[t]));
    // Every partial sum is bounded by 255 times the absolute weights.
    const std::int64_t bound = 255 * weightSum;
    if (bound <= INT16_MAX) MirrorPass<std::int16_t>(image, kernel, size, divisor).run();
    else if (bound <= INT32_MAX && divisor != INT32_MIN) MirrorPass<std::int32_t>(image, kernel, size, divisor).run();
    else MirrorPass<std::int64_t>(image, kernel, size, divisor).run();
}

}  // namespace img
