#include "filters/convolve_fast.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "filters/convolve.h"
#include "image/error.hpp"
#include "core/parallel.h"
#include "core/progress.h"
#include "core/vector_clones.h"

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

// Masks from this side on take the row-at-a-time pass below; smaller ones
// have at most this many window rows.
constexpr int largeMaskSize = 10;
constexpr int maxWindowRows = largeMaskSize - 1;

// The large-mask pass rounds its counts up to this many lanes, a whole
// number of vectors (its padding holds the extra columns).
constexpr int tapLanes = 16;

// One row of taps: kernel column k weighs src[t - stride * k] into lane t.
struct TapRow {
    const std::uint8_t* src;
    const std::int32_t* weights;
    int kBegin, kEnd;
};

// sums[t] += every row's taps, for t in [0, lanes). Products are taken in
// Product, 16 bits where every weight is within +-128 (the vector units then
// multiply 16 lanes at once). Integer sums are exact in any order, so the
// lanes may be taken as the vector units like.
template <typename Sum, typename Product, int stride>
IMAGE_CLONE_BODY void accumulateTapsBody(Sum* __restrict sums, const TapRow* rows, int rowCount, int lanes) {
    for (int r = 0; r < rowCount; ++r) {
        const TapRow row = rows[r];
        for (int k = row.kBegin; k < row.kEnd; ++k) {
            const Product wk = static_cast<Product>(row.weights[k]);
            if (wk == 0) continue;
            const std::uint8_t* __restrict p = row.src - static_cast<std::ptrdiff_t>(stride) * k;
            for (int t = 0; t < lanes; ++t)
                sums[t] = static_cast<Sum>(sums[t] + static_cast<Product>(wk * static_cast<Product>(p[t])));
        }
    }
}

#if IMAGE_AVX2_CLONES
template <typename Sum, typename Product, int stride>
IMAGE_AVX2_TARGET void accumulateTapsAvx2(Sum* __restrict sums, const TapRow* rows, int rowCount, int lanes) {
    accumulateTapsBody<Sum, Product, stride>(sums, rows, rowCount, lanes);
}
#endif

template <typename Sum, typename Product, int stride>
void accumulateTaps(Sum* __restrict sums, const TapRow* rows, int rowCount, int lanes) {
#if IMAGE_AVX2_CLONES
    if (useAvx2()) return accumulateTapsAvx2<Sum, Product, stride>(sums, rows, rowCount, lanes);
#endif
    accumulateTapsBody<Sum, Product, stride>(sums, rows, rowCount, lanes);
}

// The largest absolute weight, which decides whether 16-bit products suffice.
std::int32_t largestWeight(const std::int32_t* kernel, std::int64_t taps) {
    std::int64_t most = 0;
    for (std::int64_t t = 0; t < taps; ++t) most = std::max<std::int64_t>(most, std::llabs(static_cast<std::int64_t>(kernel[t])));
    return static_cast<std::int32_t>(std::min<std::int64_t>(most, INT32_MAX));
}
constexpr std::int32_t shortProductWeight = 128;  // 128 * 255 < 2^15

// Mirror-mode convolution for large masks, one row at a time. The taps on
// every other row (finished rows above, untouched rows below, neither
// changing while the row is worked on) are summed for the whole row at once
// on every thread, from planar copies of the rows in which each row is
// padded with its reflection and zeros beyond, so no column needs the index
// rule and no tap that falls outside is visited. A sweep left to right then
// adds the taps on the row itself through the rule, reading the array as it
// is written, and stores.
class LargeMirrorPass {
public:
    LargeMirrorPass(Image& image, const std::int32_t* kernel, int size, int divisor)
        : pixels_(image.pixels),
          width_(image.width),
          height_(image.height),
          kernel_(kernel),
          size_(size),
          half_(size / 2),
          division_(divisor) {
        // Kernel column k reads raw column j + half - k; only raw columns in
        // [-width, 2 width) reflect into the picture. A stretch of columns reads
        // up to its own length beyond that, and its count rounded up to whole vectors.
        const std::int64_t stretch = std::min<std::int64_t>(chunkColumns, width_);
        padLeft_ = std::min<std::int64_t>(size_ - 1 - half_, width_) + stretch;
        padRight_ = std::min<std::int64_t>(half_, width_) + stretch + tapLanes;
        stride_ = padLeft_ + width_ + padRight_;
    }

    void run() {
        progressBegin(height_);
        std::vector<std::uint8_t> planes;
        try {
            planes.resize(static_cast<std::size_t>(height_) * 3 * static_cast<std::size_t>(stride_));
        } catch (const std::bad_alloc&) {
            throw OutOfMemory("not enough memory for the padded rows of a " + std::to_string(size_) + " x " +
                              std::to_string(size_) + " convolution");
        }
        planes_ = planes.data();
        parallelFor(height_, std::max<std::int64_t>(1, 65536 / stride_), [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t y = begin; y < end; ++y) padRow(y);
        });
        const int chunks = static_cast<int>(std::min<std::int64_t>(
            (width_ + 31) / 32, std::max<std::int64_t>(1, (std::int64_t{threadCount()} * 4 + 2) / 3)));
        const std::int64_t chunk = (width_ + chunks - 1) / chunks;
        std::vector<std::int64_t> sums(static_cast<std::size_t>(width_) * 3);
        rowNarrow_.resize(static_cast<std::size_t>(size_));
        rowShort_.resize(static_cast<std::size_t>(size_));
        for (int l = 0; l < size_; ++l) {
            const std::int32_t* w = kernel_ + static_cast<std::size_t>(l) * size_;
            rowNarrow_[static_cast<std::size_t>(l)] = narrowRow(w);
            rowShort_[static_cast<std::size_t>(l)] = largestWeight(w, size_) <= shortProductWeight;
        }
        std::vector<Source> sources;
        std::vector<std::int32_t> same(static_cast<std::size_t>(size_));
        std::vector<int> slot;
        for (std::int64_t i = 0; i < height_; ++i) {
            windowRows(i, sources, same, slot);
            parallelFor(std::int64_t{chunks} * 3, 1, [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t task = begin; task < end; ++task) {
                    const int channel = static_cast<int>(task % 3);
                    const std::int64_t c0 = task / 3 * chunk, c1 = std::min<std::int64_t>(width_, c0 + chunk);
                    for (std::int64_t c = c0; c < c1; c += chunkColumns)
                        otherRows(sources, channel, c, std::min<std::int64_t>(c1, c + chunkColumns), sums.data());
                }
            });
            sweep(i, same, sums.data());
            padRow(i);
            progressAdvance(1);
        }
    }

private:
    struct Source {
        std::int64_t y;
        const std::int32_t* weights;        // the kernel row that lands on row y, or the sum of those that do
        bool narrow;                        // its sums fit 32 bits
        bool shortProducts;                 // its products fit 16 bits
        std::vector<std::int32_t> combined;  // that sum, where rows reflect onto one another
    };

    bool narrowRow(const std::int32_t* w) const {
        std::int64_t bound = 0;
        for (int k = 0; k < size_; ++k) bound += std::llabs(static_cast<std::int64_t>(w[k]));
        return 255 * bound <= INT32_MAX;
    }

    // The rows other than i that the window of row i reads, each with the
    // weights that fall on it; and the weights that fall on row i itself.
    // Kernel rows map to picture rows in order, and at most three land on
    // one row (directly and reflected from either end).
    void windowRows(std::int64_t i, std::vector<Source>& sources, std::vector<std::int32_t>& same,
                    std::vector<int>& slot) const {
        std::fill(same.begin(), same.end(), 0);
        const std::int64_t lowest = std::max<std::int64_t>(0, i - (size_ - 1 - half_));
        const std::int64_t highest = std::min<std::int64_t>(height_ - 1, i + half_);
        // Reflected rows land within [0, size) of either end, direct ones within [lowest, highest].
        slot.assign(static_cast<std::size_t>(highest - lowest + 1), -1);
        std::size_t used = 0;
        for (int l = 0; l < size_; ++l) {
            const std::int64_t y = mirrorIndex(i + half_ - l, height_);
            if (y < 0 || y >= height_) continue;
            const std::int32_t* w = kernel_ + static_cast<std::size_t>(l) * size_;
            if (y == i) {
                for (int k = 0; k < size_; ++k) same[k] += w[k];
                continue;
            }
            // A reflected row outside [lowest, highest] is searched for among the few met so far.
            int* at = y >= lowest && y <= highest ? &slot[static_cast<std::size_t>(y - lowest)] : nullptr;
            int found = at ? *at : -1;
            if (!at)
                for (std::size_t s = 0; s < used; ++s)
                    if (sources[s].y == y) found = static_cast<int>(s);
            if (found < 0) {
                if (used == sources.size()) sources.emplace_back();
                Source& s = sources[used];
                s.y = y;
                s.weights = w;
                s.narrow = rowNarrow_[static_cast<std::size_t>(l)];
                s.shortProducts = rowShort_[static_cast<std::size_t>(l)];
                if (at) *at = static_cast<int>(used);
                ++used;
                continue;
            }
            Source& s = sources[static_cast<std::size_t>(found)];
            if (s.weights != s.combined.data()) {
                s.combined.assign(s.weights, s.weights + size_);
                s.weights = s.combined.data();
            }
            for (int k = 0; k < size_; ++k) s.combined[k] += w[k];
            s.narrow = narrowRow(s.weights);
            s.shortProducts = largestWeight(s.weights, size_) <= shortProductWeight;
        }
        sources.resize(used);
    }

    std::uint8_t* plane(std::int64_t y, int channel) const {
        return planes_ + (static_cast<std::size_t>(y) * 3 + static_cast<std::size_t>(channel)) * static_cast<std::size_t>(stride_);
    }

    // Row y's channels, each padded with its reflection and zeros past that.
    void padRow(std::int64_t y) const {
        const Pixel* row = pixels_ + y * width_;
        for (int channel = 0; channel < 3; ++channel) {
            std::uint8_t* p = plane(y, channel);
            for (std::int64_t q = 0; q < stride_; ++q) {
                const std::int64_t x = mirrorIndex(q - padLeft_, width_);
                const std::uint8_t* c = reinterpret_cast<const std::uint8_t*>(row + (x >= 0 && x < width_ ? x : 0));
                p[q] = x >= 0 && x < width_ ? c[channel] : 0;
            }
        }
    }

    // The taps on other rows for columns [c0, c1) of one channel, into sums.
    void otherRows(const std::vector<Source>& sources, int channel, std::int64_t c0, std::int64_t c1, std::int64_t* sums) const {
        const int count = static_cast<int>(c1 - c0);
        const int lanes = (count + tapLanes - 1) / tapLanes * tapLanes;
        // Kernel columns whose raw column reflects into the picture for some column of the stretch.
        const int kBegin = static_cast<int>(std::max<std::int64_t>(0, c0 + half_ - 2 * std::int64_t{width_} + 1));
        const int kEnd = static_cast<int>(std::min<std::int64_t>(size_, c1 - 1 + half_ + width_ + 1));
        std::int64_t total[chunkColumns] = {};
        std::int32_t narrow[chunkColumns];
        std::int64_t wide[chunkColumns];
        for (const Source& s : sources) {
            const std::uint8_t* src = plane(s.y, channel) + padLeft_ + c0 + half_;
            const TapRow taps{src, s.weights, kBegin, kEnd};
            if (s.narrow) {
                std::fill(narrow, narrow + lanes, 0);
                if (s.shortProducts) accumulateTaps<std::int32_t, std::int16_t, 1>(narrow, &taps, 1, lanes);
                else accumulateTaps<std::int32_t, std::int32_t, 1>(narrow, &taps, 1, lanes);
                for (int t = 0; t < count; ++t) total[t] += narrow[t];
            } else {
                std::fill(wide, wide + lanes, 0);
                accumulateTaps<std::int64_t, std::int64_t, 1>(wide, &taps, 1, lanes);
                for (int t = 0; t < count; ++t) total[t] += wide[t];
            }
        }
        for (int t = 0; t < count; ++t) sums[(c0 + t) * 3 + channel] = total[t];
    }

    // Adds the taps on row i itself, left to right, and stores each pixel.
    void sweep(std::int64_t i, const std::vector<std::int32_t>& same, const std::int64_t* sums) const {
        std::uint8_t* const row = reinterpret_cast<std::uint8_t*>(pixels_ + i * width_);
        int first = 0, last = size_;
        while (first < last && same[first] == 0) ++first;
        while (last > first && same[last - 1] == 0) --last;
        for (std::int64_t j = 0; j < width_; ++j) {
            std::int64_t r = sums[3 * j], g = sums[3 * j + 1], b = sums[3 * j + 2];
            const int kBegin = static_cast<int>(std::max<std::int64_t>(first, j + half_ - 2 * std::int64_t{width_} + 1));
            const int kEnd = static_cast<int>(std::min<std::int64_t>(last, j + half_ + width_ + 1));
            for (int k = kBegin; k < kEnd; ++k) {
                const std::int64_t w = same[k];
                const std::uint8_t* p = row + 4 * mirrorIndex(j + half_ - k, width_);
                r += w * p[0];
                g += w * p[1];
                b += w * p[2];
            }
            std::uint8_t* out = row + 4 * j;
            out[0] = division_(r);
            out[1] = division_(g);
            out[2] = division_(b);
        }
    }

    Pixel* pixels_;
    std::int64_t width_, height_;
    const std::int32_t* kernel_;
    int size_, half_;
    DivideAndClamp division_;
    std::int64_t padLeft_ = 0, padRight_ = 0, stride_ = 0;
    std::uint8_t* planes_ = nullptr;
    std::vector<bool> rowNarrow_, rowShort_;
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

void convolveMirrorFast(Image& image, const std::int32_t* kernel, int size, int divisor) {
    if (image.pixelCount == 0) return;
    if (size >= largeMaskSize) return LargeMirrorPass(image, kernel, size, divisor).run();
    progressBegin(image.height);
    convolveMirrorRowsFast({image.pixels, 0, image.width, image.height}, 0, image.height, kernel, size, divisor);
}

bool convolveMirrorRowsStream(int size) { return size < largeMaskSize; }

void convolveMirrorRowsFast(const MirrorRows& rows, std::int32_t first, std::int32_t last, const std::int32_t* kernel,
                            int size, int divisor) {
    const std::int64_t n = size > 0 ? size : 0;
    std::int64_t weightSum = 0;
    for (std::int64_t t = 0; t < n * n; ++t) weightSum += std::llabs(static_cast<std::int64_t>(kernel[t]));
    // Every partial sum is bounded by 255 times the absolute weights.
    const std::int64_t bound = 255 * weightSum;
    if (bound <= INT16_MAX) MirrorPass<std::int16_t>(rows, kernel, size, divisor).run(first, last);
    else if (bound <= INT32_MAX && divisor != INT32_MIN) MirrorPass<std::int32_t>(rows, kernel, size, divisor).run(first, last);
    else MirrorPass<std::int64_t>(rows, kernel, size, divisor).run(first, last);
}

}  // namespace img
