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

// The large-mask pass rounds its counts up to this many lanes, a whole
// number of vectors (its padding holds the extra columns).
constexpr int tapLanes = 16;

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
        std::vector<std::uint8_t> planes = paddedPlanes(height_, stride_, size_);
        planes_ = planes.data();
        parallelRows(height_, stride_, [&](std::int64_t begin, std::int64_t end) {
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

}  // namespace

void largeMirrorPass(Image& image, const std::int32_t* kernel, int size, int divisor) {
    LargeMirrorPass(image, kernel, size, divisor).run();
}

}  // namespace img::convolution
