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

#if IMAGE_AVX2_CLONES
#include <immintrin.h>
#endif

namespace img::convolution {

namespace {

// Mirror-mode convolution whose sums fit 32 bits, by equal weights. Kernel
// rows that are equal (a symmetric kernel's row l and row size-1-l) weigh
// their picture rows alike, so those rows are added first; kernel columns
// that are equal on every row share one vertical sum. For each output row,
// column classes C get V_C[x] = sum over row groups of weight * (rows added),
// and the taps on other rows come to sum over k of V_class(k)[x + half - k]:
// the same integer products, grouped, so the same sums. The taps on the row
// itself split in two: those at or right of the output read values not yet
// written and are summed for a stretch at once; those to its left read what
// this pass has just written, and only they are added pixel by pixel.
// Rows run as a wavefront, each read from planar copies padded with its
// reflection and zeros past that; a row's copy takes its new values as they
// are made, which is what a later tap in this row or a row below must see.
class GroupedMirrorPass {
public:
    GroupedMirrorPass(const MirrorRows& rows, const std::int32_t* kernel, int size, int divisor)
        : window_(rows.window),
          windowTop_(rows.windowTop),
          width_(rows.width),
          height_(rows.height),
          kernel_(kernel),
          size_(size),
          half_(size / 2),
          lo_(size - 1 - size / 2),
          division_(divisor) {
        padLeft_ = lo_;
        padRight_ = half_ + blockLanes;
        stride_ = padLeft_ + width_ + padRight_;
        rowClass_.resize(static_cast<std::size_t>(size_));
        for (int l = 0; l < size_; ++l) {
            int first = l;
            for (int m = 0; m < l && first == l; ++m)
                if (std::equal(row(m), row(m) + size_, row(l))) first = m;
            rowClass_[static_cast<std::size_t>(l)] = first;
        }
        // No weight below 0 and all of them at most the divisor: every sum,
        // however the rows reflect, lies in 0..255 d and needs no clamp.
        std::int64_t total = 0;
        bool negative = false;
        for (std::int64_t t = 0; t < std::int64_t{size_} * size_; ++t) {
            total += kernel_[t];
            negative = negative || kernel_[t] < 0;
        }
        folds_ = division_.plainMultiply() && !negative && total <= divisor;
        columnClass_.resize(static_cast<std::size_t>(size_));
        for (int k = 0; k < size_; ++k) {
            int first = k;
            for (int m = 0; m < k && first == k; ++m) {
                bool same = true;
                for (int l = 0; l < size_ && same; ++l) same = row(l)[m] == row(l)[k];
                if (same) first = m;
            }
            if (first == k) {
                columnClass_[static_cast<std::size_t>(k)] = static_cast<int>(classColumns_.size());
                classColumns_.push_back(k);
            } else {
                columnClass_[static_cast<std::size_t>(k)] = columnClass_[static_cast<std::size_t>(first)];
            }
        }
    }

    // Whether every sum of this kernel fits 32 bits and every weight 16: near
    // the top and bottom, kernel rows that land on one picture row are weighed
    // as one, so a column's weights added up must fit too.
    static bool fits(const std::int32_t* kernel, int size) {
        const std::int64_t taps = std::int64_t{size} * size;
        std::int64_t bound = 0;
        for (std::int64_t t = 0; t < taps; ++t) bound += std::llabs(static_cast<std::int64_t>(kernel[t]));
        std::int64_t column = 0;
        for (int k = 0; k < size; ++k) {
            std::int64_t sum = 0;
            for (int l = 0; l < size; ++l) sum += std::llabs(static_cast<std::int64_t>(kernel[std::size_t(l) * size + k]));
            column = std::max(column, sum);
        }
        return 255 * bound <= INT32_MAX && column <= INT16_MAX;
    }

    // Rows [first, last); the window holds lo rows above first, already made, and half below last.
    void run(std::int32_t first, std::int32_t last) {
        if (first >= last) return;
        last_ = last;
        // Row i reads rows i - size .. i + half (reflections included), and the
        // rows in flight are the last ones the wavefront started, so a ring
        // of this many copies is never overwritten while read.
        const int reach = half_ + blockLanes;
        const int inFlight = wavefrontRowsInFlight(last - first, static_cast<int>(width_), reach);
        ringRows_ = std::min<std::int64_t>(height_, std::int64_t{size_} + half_ + inFlight + 2);
        std::vector<std::uint8_t> planes = paddedPlanes(ringRows_, stride_, size_);
        planes_ = planes.data();
        // The rows the first window reads (reflections at the top fall among
        // them); each row then copies the one its successor reads last,
        // before that successor may start.
        const std::int64_t top = std::max<std::int64_t>(0, std::int64_t{first} - lo_);
        const std::int64_t ahead = std::min<std::int64_t>(height_, std::int64_t{first} + half_ + 1);
        parallelRows(ahead - top, stride_, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t y = begin; y < end; ++y) padRow(top + y);
        });
        // The vertical sums are taken blockLanes columns at a time, so a block
        // reads that far past its reach in the rows above: those columns must
        // be final too.
        wavefront(last - first, static_cast<int>(width_), reach,
                  [this, first](int i, int begin, int end) { block(first + i, begin, end); });
    }

private:
    // Lanes of the vertical sums taken at once; the buffers are padded to them.
    static constexpr int blockLanes = 32;

    // Picture rows whose weights are one kernel row, or one sum of rows.
    struct Group {
        const std::int32_t* weights;
        std::vector<const std::uint8_t*> rows;  // row starts in one channel's planes, as offsets from channel 0
    };

    // What a thread keeps between the blocks of one row.
    struct RowState {
        std::int64_t row = -1;
        std::int64_t next = -1;     // the block expected next
        std::int64_t start = 0;     // raw column of the first vertical sum kept
        std::int64_t done = 0;      // raw column past the last one
        std::vector<Group> groups;
        std::vector<std::vector<std::int32_t>> combined;  // weights of rows that several kernel rows land on
        std::vector<std::int32_t> same;                   // weights on the row itself
        std::vector<std::int32_t> groupWeights;           // [class][pair][2]
        std::vector<std::int32_t> vertical[3];            // [class][lane], from raw column start
        std::int64_t verticalStride = 0;
        std::vector<std::int16_t> added;                  // pairs of groups' rows added, [pair][lane][2]
        std::vector<std::uint16_t> rowSums[2];            // the two groups of one pair
        std::vector<std::int32_t> leftWeights;            // same[half+d], on the pixel d left of an output, d = 1..lo
        std::vector<std::uint64_t> leftScaled;            // the same times the magic number, where the division folds
        std::vector<std::int32_t> outputs;                // the sweep's outputs, see Sweep::done
        std::vector<std::int32_t> spread;                 // see Sweep::spread
        std::vector<std::int32_t> sums[3];
    };

    const std::int32_t* row(int l) const { return kernel_ + static_cast<std::size_t>(l) * size_; }
    Pixel* pixelRow(std::int64_t y) const { return window_ + (y - windowTop_) * width_; }
    std::uint8_t* plane(std::int64_t y, int channel) const {
        return planes_ + (static_cast<std::size_t>(y % ringRows_) * 3 + channel) * static_cast<std::size_t>(stride_);
    }

    void padRow(std::int64_t y) const {
        const std::uint8_t* src = reinterpret_cast<const std::uint8_t*>(pixelRow(y));
        std::uint8_t* p[3] = {plane(y, 0) + padLeft_, plane(y, 1) + padLeft_, plane(y, 2) + padLeft_};
        splitChannels(src, p[0], p[1], p[2], width_);
        for (int channel = 0; channel < 3; ++channel) {
            std::uint8_t* q = p[channel];
            for (std::int64_t r = -padLeft_; r < 0; ++r) {
                const std::int64_t x = mirrorIndex(r, width_);
                q[r] = x >= 0 && x < width_ ? q[x] : 0;
            }
            for (std::int64_t r = width_; r < width_ + padRight_; ++r) {
                const std::int64_t x = mirrorIndex(r, width_);
                q[r] = x >= 0 && x < width_ ? q[x] : 0;
            }
        }
    }

    static IMAGE_CLONE_BODY void splitChannelsBody(const std::uint8_t* __restrict src, std::uint8_t* __restrict r,
                                                   std::uint8_t* __restrict g, std::uint8_t* __restrict b, std::int64_t count) {
        for (std::int64_t x = 0; x < count; ++x) {
            r[x] = src[4 * x];
            g[x] = src[4 * x + 1];
            b[x] = src[4 * x + 2];
        }
    }
#if IMAGE_AVX2_CLONES
    IMAGE_AVX2_TARGET static void splitChannelsAvx2(const std::uint8_t* src, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::int64_t count) { splitChannelsBody(src, r, g, b, count); }
#endif
    static void splitChannels(const std::uint8_t* src, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::int64_t count) {
#if IMAGE_AVX2_CLONES
        if (useAvx2()) return splitChannelsAvx2(src, r, g, b, count);
#endif
        splitChannelsBody(src, r, g, b, count);
    }

    // The groups of the rows that the window of row i reads, and the weights on row i.
    void plan(std::int64_t i, RowState& s) const {
        s.same.assign(static_cast<std::size_t>(size_), 0);
        s.groups.clear();
        s.combined.clear();
        // Each picture row with the kernel rows that land on it (at most three).
        std::vector<std::pair<std::int64_t, int>> landing;
        for (int l = 0; l < size_; ++l) {
            const std::int64_t y = mirrorIndex(i + half_ - l, height_);
            if (y < 0 || y >= height_) continue;
            if (y == i) {
                for (int k = 0; k < size_; ++k) s.same[static_cast<std::size_t>(k)] += row(l)[k];
            } else {
                landing.emplace_back(y, l);
            }
        }
        std::sort(landing.begin(), landing.end());
        std::vector<int> groupOfClass(static_cast<std::size_t>(size_), -1);
        for (std::size_t a = 0; a < landing.size();) {
            std::size_t b = a + 1;
            while (b < landing.size() && landing[b].first == landing[a].first) ++b;
            const std::uint8_t* start = plane(landing[a].first, 0);
            if (b - a == 1) {
                const int cls = rowClass_[static_cast<std::size_t>(landing[a].second)];
                int& g = groupOfClass[static_cast<std::size_t>(cls)];
                // 128 rows of 255 still add up within signed 16 bits.
                if (g < 0 || s.groups[static_cast<std::size_t>(g)].rows.size() == 128) {
                    g = static_cast<int>(s.groups.size());
                    s.groups.push_back({row(cls), {}});
                }
                s.groups[static_cast<std::size_t>(g)].rows.push_back(start);
            } else {
                std::vector<std::int32_t> w(static_cast<std::size_t>(size_), 0);
                for (std::size_t c = a; c < b; ++c)
                    for (int k = 0; k < size_; ++k) w[static_cast<std::size_t>(k)] += row(landing[c].second)[k];
                s.combined.push_back(std::move(w));
                s.groups.push_back({nullptr, {start}});
            }
            a = b;
        }
        // The combined weights live in s.combined, in the order their groups were made.
        std::size_t next = 0;
        for (Group& g : s.groups)
            if (!g.weights) g.weights = s.combined[next++].data();
        s.leftWeights.resize(static_cast<std::size_t>(lo_));
        s.leftScaled.resize(static_cast<std::size_t>(lo_));
        for (int d = 1; d <= lo_; ++d) {
            const std::int32_t w = s.same[static_cast<std::size_t>(half_ + d)];
            s.leftWeights[static_cast<std::size_t>(d - 1)] = w;
            s.leftScaled[static_cast<std::size_t>(d - 1)] = folds_ ? static_cast<std::uint64_t>(w) * division_.magic() : 0;
        }
        // Lane j of a group lies j + s from the pixel s left of it.
        s.spread.assign(static_cast<std::size_t>(lo_) * groupLanes, 0);
        for (int d = 1; d <= lo_; ++d)
            for (int j = 0; j < groupLanes && j + d <= lo_; ++j)
                s.spread[static_cast<std::size_t>(d - 1) * groupLanes + j] = s.leftWeights[static_cast<std::size_t>(j + d - 1)];
        // Groups go in pairs, the last one with an empty partner.
        const std::size_t pairs = (s.groups.size() + 1) / 2, classes = classColumns_.size();
        s.groupWeights.assign(classes * pairs * 2, 0);
        for (std::size_t c = 0; c < classes; ++c)
            for (std::size_t g = 0; g < s.groups.size(); ++g)
                s.groupWeights[c * pairs * 2 + g] = s.groups[g].weights[classColumns_[c]];
    }

    // Vertical sums of every column class for raw columns [from, to) of one
    // channel, at their place in the kept buffer.
    void verticalSums(RowState& s, int channel, std::int64_t from, std::int64_t to) const {
        const std::size_t groups = s.groups.size(), pairs = (groups + 1) / 2, classes = classColumns_.size();
        const int count = static_cast<int>(to - from);
        const int lanes = (count + blockLanes - 1) / blockLanes * blockLanes;
        s.added.resize(pairs * 2 * static_cast<std::size_t>(lanes));
        s.rowSums[0].resize(static_cast<std::size_t>(lanes));
        s.rowSums[1].assign(static_cast<std::size_t>(lanes), 0);
        const std::size_t offset = static_cast<std::size_t>(channel) * static_cast<std::size_t>(stride_) +
                                   static_cast<std::size_t>(padLeft_ + from);
        for (std::size_t p = 0; p < pairs; ++p) {
            for (std::size_t g = 2 * p; g < std::min(groups, 2 * p + 2); ++g) {
                const std::vector<const std::uint8_t*>& rows = s.groups[g].rows;
                sumRows(s.rowSums[g % 2].data(), rows.data(), static_cast<int>(rows.size()), offset, lanes);
            }
            if (2 * p + 1 == groups) std::fill(s.rowSums[1].begin(), s.rowSums[1].end(), 0);
            interleave(s.added.data() + p * 2 * static_cast<std::size_t>(lanes), s.rowSums[0].data(), s.rowSums[1].data(), lanes);
        }
        std::int32_t* base = s.vertical[channel].data() + (from - s.start);
        std::size_t c = 0;
#if IMAGE_AVX2_CLONES
        // Four classes at once, so each load of the rows serves four sums.
        if (useAvx2())
            for (; c + 4 <= classes; c += 4) {
                std::int32_t* outs[4];
                const std::int32_t* weights[4];
                for (std::size_t q = 0; q < 4; ++q) {
                    outs[q] = base + (c + q) * static_cast<std::size_t>(s.verticalStride);
                    weights[q] = s.groupWeights.data() + (c + q) * pairs * 2;
                }
                weighPairsFourAvx2(outs, s.added.data(), weights, static_cast<int>(pairs), lanes);
            }
#endif
        for (; c < classes; ++c)
            weighPairs(base + c * static_cast<std::size_t>(s.verticalStride), s.added.data(),
                       s.groupWeights.data() + c * pairs * 2, static_cast<int>(pairs), lanes);
    }

    // sum[t] = the sum of the rows' bytes t, for t in [0, lanes).
    static IMAGE_CLONE_BODY void sumRowsBody(std::uint16_t* __restrict sum, const std::uint8_t* const* rows, int count,
                                             std::size_t offset, int lanes) {
        const std::uint8_t* __restrict first = rows[0] + offset;
        for (int t = 0; t < lanes; ++t) sum[t] = first[t];
        for (int r = 1; r < count; ++r) {
            const std::uint8_t* __restrict p = rows[r] + offset;
            for (int t = 0; t < lanes; ++t) sum[t] = static_cast<std::uint16_t>(sum[t] + p[t]);
        }
    }
    // The two groups of a pair side by side, as the multiply-add takes them.
    static IMAGE_CLONE_BODY void interleaveBody(std::int16_t* __restrict out, const std::uint16_t* __restrict a,
                                                const std::uint16_t* __restrict b, int lanes) {
        for (int t = 0; t < lanes; ++t) {
            out[2 * t] = static_cast<std::int16_t>(a[t]);
            out[2 * t + 1] = static_cast<std::int16_t>(b[t]);
        }
    }
#if IMAGE_AVX2_CLONES
    IMAGE_AVX2_TARGET static void sumRowsAvx2(std::uint16_t* sum, const std::uint8_t* const* rows, int count, std::size_t offset, int lanes) { sumRowsBody(sum, rows, count, offset, lanes); }
#endif
    static void sumRows(std::uint16_t* sum, const std::uint8_t* const* rows, int count, std::size_t offset, int lanes) {
#if IMAGE_AVX2_CLONES
        if (useAvx2()) return sumRowsAvx2(sum, rows, count, offset, lanes);
#endif
        sumRowsBody(sum, rows, count, offset, lanes);
    }
#if IMAGE_AVX2_CLONES
    IMAGE_AVX2_TARGET static void interleaveAvx2(std::int16_t* out, const std::uint16_t* a, const std::uint16_t* b, int lanes) { interleaveBody(out, a, b, lanes); }
#endif
    static void interleave(std::int16_t* out, const std::uint16_t* a, const std::uint16_t* b, int lanes) {
#if IMAGE_AVX2_CLONES
        if (useAvx2()) return interleaveAvx2(out, a, b, lanes);
#endif
        interleaveBody(out, a, b, lanes);
    }

    // out[t] = the sum over pairs p of w[2p] * added[p][2t] + w[2p+1] * added[p][2t+1]:
    // a multiply-add of 16-bit pairs into 32 bits, exact as the sums are bounded.
    static void weighPairs(std::int32_t* out, const std::int16_t* added, const std::int32_t* weights, int pairs, int lanes) {
#if IMAGE_AVX2_CLONES
        if (useAvx2()) return weighPairsAvx2(out, added, weights, pairs, lanes);
#endif
        for (int t0 = 0; t0 < lanes; t0 += blockLanes) {
            std::int32_t sum[blockLanes] = {};
            for (int p = 0; p < pairs; ++p) {
                const std::int32_t w0 = weights[2 * p], w1 = weights[2 * p + 1];
                const std::int16_t* a = added + (static_cast<std::size_t>(p) * lanes + t0) * 2;
                for (int t = 0; t < blockLanes; ++t) sum[t] += w0 * a[2 * t] + w1 * a[2 * t + 1];
            }
            for (int t = 0; t < blockLanes; ++t) out[t0 + t] = sum[t];
        }
    }

#if IMAGE_AVX2_CLONES
    IMAGE_AVX2_TARGET static void weighPairsAvx2(std::int32_t* out, const std::int16_t* added,
                                                              const std::int32_t* weights, int pairs, int lanes) {
        static_assert(blockLanes == 32, "four vectors of eight sums");
        for (int t0 = 0; t0 < lanes; t0 += blockLanes) {
            __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
            for (int p = 0; p < pairs; ++p) {
                const std::uint32_t packed = (static_cast<std::uint32_t>(weights[2 * p]) & 0xffffu) |
                                             (static_cast<std::uint32_t>(weights[2 * p + 1]) << 16);
                const __m256i w = _mm256_set1_epi32(static_cast<int>(packed));
                const __m256i* a = reinterpret_cast<const __m256i*>(added + (static_cast<std::size_t>(p) * lanes + t0) * 2);
                s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_loadu_si256(a), w));
                s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_loadu_si256(a + 1), w));
                s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_loadu_si256(a + 2), w));
                s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_loadu_si256(a + 3), w));
            }
            __m256i* o = reinterpret_cast<__m256i*>(out + t0);
            _mm256_storeu_si256(o, s0);
            _mm256_storeu_si256(o + 1, s1);
            _mm256_storeu_si256(o + 2, s2);
            _mm256_storeu_si256(o + 3, s3);
        }
    }

    IMAGE_AVX2_TARGET static void weighPairsFourAvx2(std::int32_t* const* outs, const std::int16_t* added,
                                                                  const std::int32_t* const* weights, int pairs, int lanes) {
        // Lambdas do not take the target: the pairs of weights are packed here.
        thread_local std::vector<std::uint32_t> packed;
        packed.resize(static_cast<std::size_t>(pairs) * 4);
        for (int p = 0; p < pairs; ++p)
            for (int q = 0; q < 4; ++q)
                packed[static_cast<std::size_t>(p) * 4 + q] = (static_cast<std::uint32_t>(weights[q][2 * p]) & 0xffffu) |
                                                               (static_cast<std::uint32_t>(weights[q][2 * p + 1]) << 16);
        for (int t0 = 0; t0 < lanes; t0 += 16) {
            __m256i a0 = _mm256_setzero_si256(), a1 = a0, b0 = a0, b1 = a0, c0 = a0, c1 = a0, d0 = a0, d1 = a0;
            for (int p = 0; p < pairs; ++p) {
                const __m256i* at = reinterpret_cast<const __m256i*>(added + (static_cast<std::size_t>(p) * lanes + t0) * 2);
                const __m256i x0 = _mm256_loadu_si256(at), x1 = _mm256_loadu_si256(at + 1);
                const std::uint32_t* w = packed.data() + static_cast<std::size_t>(p) * 4;
                const __m256i wa = _mm256_set1_epi32(static_cast<int>(w[0])), wb = _mm256_set1_epi32(static_cast<int>(w[1]));
                const __m256i wc = _mm256_set1_epi32(static_cast<int>(w[2])), wd = _mm256_set1_epi32(static_cast<int>(w[3]));
                a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(x0, wa));
                a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(x1, wa));
                b0 = _mm256_add_epi32(b0, _mm256_madd_epi16(x0, wb));
                b1 = _mm256_add_epi32(b1, _mm256_madd_epi16(x1, wb));
                c0 = _mm256_add_epi32(c0, _mm256_madd_epi16(x0, wc));
                c1 = _mm256_add_epi32(c1, _mm256_madd_epi16(x1, wc));
                d0 = _mm256_add_epi32(d0, _mm256_madd_epi16(x0, wd));
                d1 = _mm256_add_epi32(d1, _mm256_madd_epi16(x1, wd));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(outs[0] + t0), a0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(outs[0] + t0 + 8), a1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(outs[1] + t0), b0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(outs[1] + t0 + 8), b1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(outs[2] + t0), c0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(outs[2] + t0 + 8), c1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(outs[3] + t0), d0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(outs[3] + t0 + 8), d1);
        }
    }
#endif

    void block(int i, int begin, int end) const {
        // One state for each row a thread runs interleaved with others.
        thread_local RowState states[maxWavefrontGroupRows];
        RowState& s = states[i % maxWavefrontGroupRows];
        // The vertical sums of the block reach hi columns past it; a block that
        // does not follow the last one of this row starts afresh.
        const std::int64_t from = begin - std::int64_t{lo_}, to = std::int64_t{end} + half_;
        const std::int64_t keep = std::int64_t{end - begin} + size_ - 1 + blockLanes;
        if (begin == 0 && i + 1 < last_ && i + half_ + 1 < height_) padRow(i + half_ + 1);
        if (s.row != i || s.next != begin) {
            s.row = i;
            plan(i, s);
            s.start = from;
            s.done = from;
        }
        // Slide the kept sums so that the first one is raw column from.
        const std::size_t classes = classColumns_.size();
        const std::int64_t kept = std::max<std::int64_t>(0, s.done - from);
        const std::int64_t stride = std::max<std::int64_t>(keep, s.verticalStride);
        for (int channel = 0; channel < 3; ++channel) {
            std::vector<std::int32_t>& v = s.vertical[channel];
            if (stride != s.verticalStride || v.size() < classes * static_cast<std::size_t>(stride) + blockLanes) {
                std::vector<std::int32_t> grown(classes * static_cast<std::size_t>(stride) + blockLanes);
                for (std::size_t c = 0; c < classes && kept > 0; ++c)
                    std::copy_n(v.data() + c * s.verticalStride + (from - s.start), kept, grown.data() + c * stride);
                v.swap(grown);
            } else if (from != s.start) {
                for (std::size_t c = 0; c < classes && kept > 0; ++c)
                    std::copy_n(v.data() + c * stride + (from - s.start), kept, v.data() + c * stride);
            }
        }
        s.verticalStride = stride;
        s.start = from;
        const std::int64_t first = std::max(from, s.done);
        for (int channel = 0; channel < 3; ++channel) {
            if (first < to) verticalSums(s, channel, first, to);
            stretchSums(s, i, begin, end, channel);
        }
        sweep(s, i, begin, end);
        s.done = to;
        s.next = end;
        // The reflections of the columns just written.
        for (int channel = 0; channel < 3; ++channel) {
            std::uint8_t* p = plane(i, channel) + padLeft_;
            for (std::int64_t c = begin; c < std::min<std::int64_t>(end, lo_); ++c) p[-1 - c] = p[c];
            for (std::int64_t c = std::max<std::int64_t>(begin, width_ - std::min<std::int64_t>(half_, width_)); c < end; ++c)
                p[2 * width_ - 1 - c] = p[c];
        }
        if (end == width_) progressAdvance(1);
    }

    // The taps on other rows and those on row i at or right of each interior
    // output (not yet written), for columns [begin, end) of one channel.
    void stretchSums(RowState& s, std::int64_t i, int begin, int end, int channel) const {
        const int count = end - begin;
        std::vector<std::int32_t>& buffer = s.sums[channel];
        buffer.resize(static_cast<std::size_t>(count) + blockLanes);
        std::int32_t* sums = buffer.data();
        const std::int32_t* v = s.vertical[channel].data();
        const std::size_t stride = static_cast<std::size_t>(s.verticalStride);
        // Kernel column k reads raw column x + half - k, kept at (x - begin) + size-1-k.
        thread_local std::vector<const std::int32_t*> shifted;
        shifted.resize(static_cast<std::size_t>(size_));
        for (int k = 0; k < size_; ++k)
            shifted[static_cast<std::size_t>(k)] = v + static_cast<std::size_t>(columnClass_[static_cast<std::size_t>(k)]) * stride + (size_ - 1 - k);
        sumShifted(sums, shifted.data(), size_, count);
        const std::uint8_t* own = plane(i, channel) + padLeft_;
        const auto bounds = interiorOf(begin, end);
        const std::int64_t left = bounds.first, right = bounds.second;
        const std::int32_t* same = s.same.data();
        if (left < right)
            for (int k = 0; k <= half_; ++k)
                if (same[k] != 0)
                    addWeighted(sums + (left - begin), own + left + half_ - k, same[k], static_cast<int>(right - left));
    }

    // Columns of [begin, end) whose taps on their own row all fall inside it.
    std::pair<std::int64_t, std::int64_t> interiorOf(int begin, int end) const {
        const std::int64_t left = std::min<std::int64_t>(end, std::max<std::int64_t>(begin, lo_));
        return {left, std::max(left, std::min<std::int64_t>(end, width_ - half_))};
    }

    // Left to right, adds the taps on the pixels of row i already written
    // and stores; the three channels' chains run side by side.
    void sweep(RowState& s, std::int64_t i, int begin, int end) const {
        std::uint8_t* own[3];
        const std::int32_t* sums[3];
        for (int ch = 0; ch < 3; ++ch) {
            own[ch] = plane(i, ch) + padLeft_;
            sums[ch] = s.sums[ch].data() - begin;
        }
        std::uint8_t* live = reinterpret_cast<std::uint8_t*>(pixelRow(i));
        const auto bounds = interiorOf(begin, end);
        const std::int64_t left = bounds.first, right = bounds.second;
        const std::int32_t* same = s.same.data();
        auto border = [&](std::int64_t x) {
            for (int ch = 0; ch < 3; ++ch) {
                std::int64_t sum = sums[ch][x];
                for (int k = 0; k < size_; ++k) {
                    const std::int64_t c = mirrorIndex(x + half_ - k, width_);
                    if (c >= 0 && c < width_) sum += std::int64_t{same[k]} * own[ch][c];
                }
                const std::uint8_t value = division_(sum);
                own[ch][x] = value;
                live[4 * x + ch] = value;
            }
        };
        for (std::int64_t x = begin; x < left; ++x) border(x);
        if (left < right) sweepInterior(s, own, sums, live, left, right);
        for (std::int64_t x = right; x < end; ++x) border(x);
    }

    // Outputs taken at once by the in-row recurrence.
    static constexpr int groupLanes = 8;

    struct Sweep {
        std::int32_t* done[3];          // per channel: the lo pixels left of the stretch, then its outputs
        const std::int32_t* sums[3];    // the rest of each output's sum
        std::uint8_t* own[3];
        std::uint8_t* live;
        const std::int32_t* weights;    // weights[d - 1] on the pixel d to the left, d = 1..lo
        const std::uint64_t* scaled;    // the same times the magic number
        const std::int32_t* spread;     // [s - 1][j]: the weight of the pixel s left of a group on its lane j
        int lo;
        std::int64_t count;
        DivideAndClamp divide;
    };

    // The recurrence over a stretch, groupLanes outputs at a time. The taps of
    // a group's outputs on pixels left of the group are known when it starts
    // and are summed in vectors, one such pixel at a time; only the taps
    // within the group, at most
    // cap of them, are added output by output. The sums are the same integers
    // in another order. Folded: when no sum can leave 0..255 d, the division
    // by multiply and shift needs no clamp and distributes over the sum, so
    // the last output's weight is premultiplied by the magic number and the
    // chain from one output to the next is one multiply, one add and a shift.
    template <int cap, bool folded>
    static IMAGE_CLONE_BODY void sweepGroupsBody(const Sweep& a) {
        using Lanes = std::int32_t __attribute__((vector_size(4 * groupLanes)));
        const int lo = a.lo;
        const std::int64_t total = a.count;
        const std::uint64_t magic = a.divide.magic();
        const int shift = a.divide.shift();
        const DivideAndClamp divide = a.divide;
        // Locals, so that the byte stores below cannot be taken to change them.
        std::uint64_t scaled[cap];
        std::int32_t weights[cap];
        for (int t = 0; t < cap; ++t) {
            scaled[t] = a.scaled[t];
            weights[t] = a.weights[t];
        }
        std::int32_t* done[3];
        const std::int32_t* sums[3];
        std::uint8_t* own[3];
        for (int ch = 0; ch < 3; ++ch) {
            done[ch] = a.done[ch] + lo;
            sums[ch] = a.sums[ch];
            own[ch] = a.own[ch];
        }
        const std::int32_t* const spread = a.spread;
        std::uint8_t* const live = a.live;
        for (std::int64_t g = 0; g < total; g += groupLanes) {
            // Kept in memory as whole vectors: the outputs read them lane by lane.
            alignas(sizeof(Lanes)) std::int32_t acc[3][groupLanes];
            for (int ch = 0; ch < 3; ++ch) {
                // Each output made before the group, one at a time, times the
                // weights it has on the group's lanes: read back as it was
                // stored, which the processor forwards, where a vector load
                // across several fresh stores would wait for them.
                Lanes v;
                std::memcpy(&v, sums[ch] + g, sizeof(Lanes));
                const std::int32_t* d = done[ch] + g;
                for (int t = 1; t <= lo; ++t) {
                    Lanes w;
                    std::memcpy(&w, spread + (t - 1) * groupLanes, sizeof(Lanes));
                    v += d[-t] * w;
                }
                std::memcpy(acc[ch], &v, sizeof(Lanes));
            }
            const int count = static_cast<int>(std::min<std::int64_t>(groupLanes, total - g));
            // One channel after another: few registers each, and the three
            // chains still overlap in the processor's window.
            for (int ch = 0; ch < 3; ++ch) {
                std::int32_t q[groupLanes];
                std::int32_t* const out = done[ch] + g;
#pragma GCC unroll 8
                for (int j = 0; j < groupLanes; ++j) {
                    if (j >= count) break;
                    if constexpr (folded) {
                        std::uint64_t u = static_cast<std::uint64_t>(acc[ch][j]) * magic;
#pragma GCC unroll 8
                        for (int t = cap; t >= 1; --t)
                            if (t <= j) u += scaled[t - 1] * static_cast<std::uint64_t>(q[j - t]);
                        q[j] = static_cast<std::int32_t>(u >> shift);
                    } else {
                        std::int64_t v = acc[ch][j];
#pragma GCC unroll 8
                        for (int t = cap; t >= 1; --t)
                            if (t <= j) v += std::int64_t{weights[t - 1]} * q[j - t];
                        q[j] = divide(v);
                    }
                    out[j] = q[j];
                }
            }
        }
        storeOutputs(done, own, live, total);
    }

    // The bytes, for the rows below and for the picture.
    static IMAGE_CLONE_BODY void storeOutputs(const std::int32_t* const done[3], std::uint8_t* const own[3], std::uint8_t* live,
                                              std::int64_t total) {
        for (int ch = 0; ch < 3; ++ch)
            for (std::int64_t x = 0; x < total; ++x) own[ch][x] = static_cast<std::uint8_t>(done[ch][x]);
        for (std::int64_t x = 0; x < total; ++x) {
            std::uint8_t* pixel = live + 4 * x;
            pixel[0] = static_cast<std::uint8_t>(done[0][x]);
            pixel[1] = static_cast<std::uint8_t>(done[1][x]);
            pixel[2] = static_cast<std::uint8_t>(done[2][x]);
        }
    }

#if IMAGE_AVX2_CLONES
    template <int cap, bool folded>
    IMAGE_AVX2_TARGET static void sweepGroupsAvx2(const Sweep& a) { sweepGroupsBody<cap, folded>(a); }
#endif
    template <int cap, bool folded>
    static void sweepGroups(const Sweep& a) {
#if IMAGE_AVX2_CLONES
        if (useAvx2()) return sweepGroupsAvx2<cap, folded>(a);
#endif
        sweepGroupsBody<cap, folded>(a);
    }
    template <bool folded>
    static void sweepGroupsOf(int cap, const Sweep& a) {
        static_assert(groupLanes == 8, "up to 7 taps within a group");
        switch (cap) {
            case 1: return sweepGroups<1, folded>(a);
            case 2: return sweepGroups<2, folded>(a);
            case 3: return sweepGroups<3, folded>(a);
            case 4: return sweepGroups<4, folded>(a);
            case 5: return sweepGroups<5, folded>(a);
            case 6: return sweepGroups<6, folded>(a);
            default: return sweepGroups<7, folded>(a);
        }
    }

#if IMAGE_AVX2_CLONES
    // The folded recurrence with r, g and b in one vector of 64-bit lanes,
    // every tap on the pixels to the left taken output by output: one vector
    // multiply for the three channels' chain step, where the groups take a
    // scalar one for each. Needs the magic number and every weight times it
    // within 32 bits, which the multiply takes, and few enough taps.
    static constexpr int vectorMaxLo = 12;
    static bool vectorSweepFits(const Sweep& a) {
        if (a.lo < 1 || a.lo > vectorMaxLo || a.divide.magic() > UINT32_MAX) return false;
        for (int t = 0; t < a.lo; ++t)
            if (a.scaled[t] > UINT32_MAX) return false;
        return true;
    }

    // The last lo outputs stay in registers, as lo is known here.
    template <int lo>
    IMAGE_AVX2_TARGET static void sweepVectorAvx2(const Sweep& a) {
        const std::int64_t total = a.count;
        __m256i weights[vectorMaxLo + 1];
        for (int t = 1; t <= lo; ++t) weights[t] = _mm256_set1_epi64x(static_cast<long long>(a.scaled[t - 1]));
        const __m256i magic = _mm256_set1_epi64x(static_cast<long long>(a.divide.magic()));
        const __m256i shift = _mm256_set1_epi64x(a.divide.shift());
        std::int32_t* done[3];
        for (int ch = 0; ch < 3; ++ch) done[ch] = a.done[ch] + lo;
        // Outputs by column, r, g, b and a zero lane; recent[t - 1] is the one t to the left.
        __m256i recent[lo];
        for (int t = 1; t <= lo; ++t) recent[t - 1] = _mm256_setr_epi64x(done[0][-t], done[1][-t], done[2][-t], 0);
        const __m256i zero = _mm256_setzero_si256();
        for (std::int64_t g = 0; g < total; g += groupLanes) {
            // The sums of eight columns turned to columns of r, g, b, 0: pixel
            // j at 32-bit lane (j % 4) * 8 + (j / 4) * 4.
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.sums[0] + g));
            const __m256i gr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.sums[1] + g));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.sums[2] + g));
            const __m256i rgLow = _mm256_unpacklo_epi32(r, gr), rgHigh = _mm256_unpackhi_epi32(r, gr);
            const __m256i bLow = _mm256_unpacklo_epi32(b, zero), bHigh = _mm256_unpackhi_epi32(b, zero);
            alignas(32) __m256i columns[4] = {_mm256_unpacklo_epi64(rgLow, bLow), _mm256_unpackhi_epi64(rgLow, bLow),
                                              _mm256_unpacklo_epi64(rgHigh, bHigh), _mm256_unpackhi_epi64(rgHigh, bHigh)};
            const std::int32_t* column = reinterpret_cast<const std::int32_t*>(columns);
            const int count = static_cast<int>(std::min<std::int64_t>(groupLanes, total - g));
            alignas(32) __m256i made[groupLanes] = {};  // lanes past the stretch go to the padding
#pragma GCC unroll 8
            for (int j = 0; j < groupLanes; ++j) {
                if (j >= count) break;
                const __m128i sum = _mm_load_si128(reinterpret_cast<const __m128i*>(column + (j % 4) * 8 + (j / 4) * 4));
                __m256i u = _mm256_mul_epu32(_mm256_cvtepu32_epi64(sum), magic);
#pragma GCC unroll 16
                for (int t = lo; t >= 2; --t) u = _mm256_add_epi64(u, _mm256_mul_epu32(recent[t - 1], weights[t]));
                // The one step that waits for the output just made, last, and
                // kept from being regrouped into the chain.
                __asm__("" : "+x"(u));
                u = _mm256_add_epi64(u, _mm256_mul_epu32(recent[0], weights[1]));
#pragma GCC unroll 16
                for (int t = lo - 1; t >= 1; --t) recent[t] = recent[t - 1];
                recent[0] = _mm256_srlv_epi64(u, shift);
                made[j] = recent[0];
            }
            // Back to one row of 32-bit outputs per channel; lanes past the
            // stretch land in the buffer's padding.
            __m256i pairs[4];
            for (int p = 0; p < 4; ++p)
                pairs[p] = _mm256_or_si256(made[2 * p], _mm256_slli_epi64(made[2 * p + 1], 32));
            const __m256i rb0 = _mm256_unpacklo_epi64(pairs[0], pairs[1]), gz0 = _mm256_unpackhi_epi64(pairs[0], pairs[1]);
            const __m256i rb1 = _mm256_unpacklo_epi64(pairs[2], pairs[3]), gz1 = _mm256_unpackhi_epi64(pairs[2], pairs[3]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(done[0] + g), _mm256_permute2x128_si256(rb0, rb1, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(done[1] + g), _mm256_permute2x128_si256(gz0, gz1, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(done[2] + g), _mm256_permute2x128_si256(rb0, rb1, 0x31));
        }
        std::uint8_t* own[3] = {a.own[0], a.own[1], a.own[2]};
        storeOutputs(done, own, a.live, total);
    }
    static void sweepVectorOf(const Sweep& a) {
        static_assert(vectorMaxLo == 12, "one case for each lo");
        switch (a.lo) {
            case 1: return sweepVectorAvx2<1>(a);
            case 2: return sweepVectorAvx2<2>(a);
            case 3: return sweepVectorAvx2<3>(a);
            case 4: return sweepVectorAvx2<4>(a);
            case 5: return sweepVectorAvx2<5>(a);
            case 6: return sweepVectorAvx2<6>(a);
            case 7: return sweepVectorAvx2<7>(a);
            case 8: return sweepVectorAvx2<8>(a);
            case 9: return sweepVectorAvx2<9>(a);
            case 10: return sweepVectorAvx2<10>(a);
            case 11: return sweepVectorAvx2<11>(a);
            default: return sweepVectorAvx2<12>(a);
        }
    }
#endif

    // Interior columns [left, right) of the row: each output's taps on its own
    // row all fall inside it, the lo to its left written by this sweep.
    void sweepInterior(RowState& s, std::uint8_t* const own[3], const std::int32_t* const sums[3], std::uint8_t* live,
                       std::int64_t left, std::int64_t right) const {
        const std::int64_t count = right - left;
        const std::size_t span = static_cast<std::size_t>(lo_ + count + groupLanes);
        s.outputs.resize(3 * span);
        Sweep a{{}, {}, {}, live + 4 * left, s.leftWeights.data(), s.leftScaled.data(), s.spread.data(), lo_, count, division_};
        for (int ch = 0; ch < 3; ++ch) {
            a.done[ch] = s.outputs.data() + ch * span;
            for (int t = 0; t < lo_; ++t) a.done[ch][t] = own[ch][left - lo_ + t];
            a.sums[ch] = sums[ch] + left;
            a.own[ch] = own[ch] + left;
        }
        const int cap = std::min(lo_, groupLanes - 1);
#if IMAGE_AVX2_CLONES
        if (folds_ && useAvx2() && vectorSweepFits(a)) return sweepVectorOf(a);
#endif
        if (folds_) sweepGroupsOf<true>(cap, a);
        else sweepGroupsOf<false>(cap, a);
    }

    // sums[t] = the sum of sources[k][t] for t in [0, count) rounded up to
    // blockLanes, which the buffers hold; each sum stays in a register over all k.
    static IMAGE_CLONE_BODY void sumShiftedBody(std::int32_t* __restrict sums, const std::int32_t* const* sources, int n, int count) {
        using Lanes = std::int32_t __attribute__((vector_size(32)));
        static_assert(blockLanes == 32, "four vectors of eight sums");
        for (int t0 = 0; t0 < count; t0 += blockLanes) {
            Lanes a0 = {}, a1 = {}, a2 = {}, a3 = {};
            for (int k = 0; k < n; ++k) {
                const std::int32_t* p = sources[k] + t0;
                Lanes x0, x1, x2, x3;
                std::memcpy(&x0, p, sizeof(Lanes));
                std::memcpy(&x1, p + 8, sizeof(Lanes));
                std::memcpy(&x2, p + 16, sizeof(Lanes));
                std::memcpy(&x3, p + 24, sizeof(Lanes));
                a0 += x0;
                a1 += x1;
                a2 += x2;
                a3 += x3;
            }
            std::memcpy(sums + t0, &a0, sizeof(Lanes));
            std::memcpy(sums + t0 + 8, &a1, sizeof(Lanes));
            std::memcpy(sums + t0 + 16, &a2, sizeof(Lanes));
            std::memcpy(sums + t0 + 24, &a3, sizeof(Lanes));
        }
    }
    static IMAGE_CLONE_BODY void addWeightedBody(std::int32_t* __restrict sums, const std::uint8_t* __restrict p, std::int32_t w,
                                                 int count) {
        for (int t = 0; t < count; ++t) sums[t] += w * static_cast<std::int32_t>(p[t]);
    }
#if IMAGE_AVX2_CLONES
    IMAGE_AVX2_TARGET static void sumShiftedAvx2(std::int32_t* sums, const std::int32_t* const* sources, int n, int count) { sumShiftedBody(sums, sources, n, count); }
#endif
    static void sumShifted(std::int32_t* sums, const std::int32_t* const* sources, int n, int count) {
#if IMAGE_AVX2_CLONES
        if (useAvx2()) return sumShiftedAvx2(sums, sources, n, count);
#endif
        sumShiftedBody(sums, sources, n, count);
    }
#if IMAGE_AVX2_CLONES
    IMAGE_AVX2_TARGET static void addWeightedAvx2(std::int32_t* sums, const std::uint8_t* p, std::int32_t w, int count) { addWeightedBody(sums, p, w, count); }
#endif
    static void addWeighted(std::int32_t* sums, const std::uint8_t* p, std::int32_t w, int count) {
#if IMAGE_AVX2_CLONES
        if (useAvx2()) return addWeightedAvx2(sums, p, w, count);
#endif
        addWeightedBody(sums, p, w, count);
    }


    Pixel* window_;
    std::int64_t windowTop_;
    std::int64_t width_, height_;
    std::int64_t last_ = 0;
    const std::int32_t* kernel_;
    int size_, half_, lo_;
    DivideAndClamp division_;
    bool folds_ = false;
    std::int64_t padLeft_ = 0, padRight_ = 0, stride_ = 0, ringRows_ = 1;
    std::uint8_t* planes_ = nullptr;
    std::vector<int> rowClass_, columnClass_, classColumns_;
};

}  // namespace

bool groupedPassFits(const std::int32_t* kernel, int size) { return GroupedMirrorPass::fits(kernel, size); }

void groupedMirrorPass(const MirrorRows& rows, std::int32_t first, std::int32_t last, const std::int32_t* kernel, int size,
                       int divisor) {
    GroupedMirrorPass(rows, kernel, size, divisor).run(first, last);
}

}  // namespace img::convolution
