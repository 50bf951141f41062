/*
 * Shrinks or enlarges a picture with the Lanczos-3 filter, either whole or as a stage that hands
 * out one row at a time. Both routes first turn each axis into integer weights that add up to a
 * fixed unit, computed from whole-number tap positions. The whole-picture route then passes the
 * two axes to the fast or the reference loop. The stage builds its axes in open(), once the input
 * size is known, and derives which source rows each output row needs. From there it either
 * accumulates sums as source rows arrive, when the height shrinks, or filters bands from a window
 * of source rows.
 */
#include "resample/thumbnail.h"
#include "resample/thumbnail_fast.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/error.hpp"
#include "core/parallel.h"
#include "resample/stages.h"

namespace img {

namespace {

constexpr double pi = 3.141592653589793;

// Division here truncates towards zero, so one is taken off when there is a remainder and the
// signs differ: floorDiv(-7, 2) is -3 - 1 = -4, and ceilDiv(7, 2) is therefore 4. Tap ranges start
// left of the picture, where plain division would round the wrong way.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

// Lanczos-3 at t = m / den: sinc(t) sinc(t / 3) for |t| < 3.
double lanczos3(std::int64_t m, std::int64_t den) {
    // The closed form below divides by m squared, so the centre tap is answered by its limit.
    // Nothing here cuts off at |t| = 3; the caller's tap range does that.
    if (m == 0) return 1.0;
    const double s1 = sinPiRatio(m, den);
    const double s2 = sinPiRatio(m, 3 * den);
    const double dd = static_cast<double>(den) * static_cast<double>(den);
    const double mm = static_cast<double>(m) * static_cast<double>(m);
    return 3.0 * s1 * s2 * dd / (pi * pi * mm);
}

// Colour weighted by alpha: the sums run over a * c and a, and each colour
// is its sum over the alpha sum.
ImagePtr thumbnailReference(const Image& image, const ThumbnailAxis& columns, const ThumbnailAxis& rows) {
    const auto width = static_cast<std::int32_t>(columns.first.size());
    const auto height = static_cast<std::int32_t>(rows.first.size());
    auto result = std::make_unique<Image>(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            std::int64_t sums[4] = {0, 0, 0, 0};
            // Taps of output x are the weights [begin[x], begin[x + 1]), and they fall on
            // consecutive source columns from first[x] on.
            for (std::size_t a = columns.begin[x]; a < columns.begin[x + 1]; ++a) {
                const std::int32_t column = columns.first[x] + static_cast<std::int32_t>(a - columns.begin[x]);
                std::int64_t vertical[4] = {0, 0, 0, 0};
                for (std::size_t b = rows.begin[y]; b < rows.begin[y + 1]; ++b) {
                    const std::int32_t row = rows.first[y] + static_cast<std::int32_t>(b - rows.begin[y]);
                    const Pixel& p = image.at(column, row);
                    const std::int64_t w = rows.weights[b];
                    vertical[0] += w * (p.a * p.r);
                    vertical[1] += w * (p.a * p.g);
                    vertical[2] += w * (p.a * p.b);
                    vertical[3] += w * p.a;
                }
                // Each sum ends up scaled by both axes' units: a source with alpha 255 throughout
                // gives sums[3] = 255 * one * one, since the weights of each axis add up to
                // exactly one.
                for (int c = 0; c < 4; ++c) sums[c] += columns.weights[a] * vertical[c];
            }
            Pixel& out = result->at(x, y);
            // Alpha has to be stored before the colours, whose calls take the stored value as well
            // as the raw alpha sum.
            out.a = thumbnailStore(sums[3]);
            out.r = thumbnailColour(sums[0], sums[3], out.a);
            out.g = thumbnailColour(sums[1], sums[3], out.a);
            out.b = thumbnailColour(sums[2], sums[3], out.a);
        }
    return result;
}

}  // namespace

// sin(pi * n / d) for d > 0, from a Taylor series after folding the angle into the first quarter
// turn. For n = 7, d = 4: r = 7 is at least 4, so r = 3 and the sign flips; 2 * 3 > 4 mirrors it
// to r = 1, giving -sin(pi / 4). Multiples of d come out as exactly zero in size.
double sinPiRatio(std::int64_t n, std::int64_t d) {
    // Reduced exactly, in integers, to pi * r / d in [0, pi / 2].
    std::int64_t r = n % (2 * d);
    if (r < 0) r += 2 * d;
    double sign = 1.0;
    if (r >= d) {
        r -= d;
        sign = -1.0;
    }
    if (2 * r > d) r = d - r;
    const double x = pi * static_cast<double>(r) / static_cast<double>(d);
    const double x2 = x * x;
    double term = x;
    double sum = x;
    for (int k = 1; k <= 12; ++k) {
        // Each term follows from the one before: k = 1 divides by 2 * 3 and gives -x^3 / 6, k = 2
        // divides by 4 * 5 and gives x^5 / 120.
        term = term * -x2 / static_cast<double>((2 * k) * (2 * k + 1));
        sum = sum + term;
    }
    return sign * sum;
}

// Builds the taps of destination indices from windowBegin on; a negative windowCount means up to
// the end. Entry 0 of the result belongs to windowBegin, but positions are computed on the full
// axis, so a window gets the same weights as the whole.
ThumbnailAxis thumbnailAxis(std::int32_t source, std::int32_t destination, std::int32_t windowBegin,
                            std::int32_t windowCount) {
    // Tap i of destination index d sits at t = m / den source pixels (in
    // kernel units) from d's centre, with m and den whole numbers.
    const std::int64_t n = source, out = destination;
    // The larger size sets the kernel's scale: when shrinking, the kernel widens over more source
    // pixels; when enlarging, it keeps its reach of 3 source pixels.
    const std::int64_t den = 2 * std::max(n, out);
    const std::int64_t reach = 3 * den;
    constexpr std::int32_t one = 1 << thumbnailWeightBits;
    ThumbnailAxis axis;
    const std::int64_t dEnd = windowCount < 0 ? out : std::int64_t{windowBegin} + windowCount;
    axis.first.reserve(static_cast<std::size_t>(dEnd - windowBegin));
    axis.begin.reserve(static_cast<std::size_t>(dEnd - windowBegin) + 1);
    std::vector<double> merged;
    for (std::int64_t d = windowBegin; d < dEnd; ++d) {
        const std::int64_t k = out - (2 * d + 1) * n;  // m = 2 * out * i + k
        // Strictly inside the reach, as the kernel is zero at its edge. For n = 8, out = 4, d = 0:
        // k = -4, den = 16, reach = 48, so i runs from floorDiv(-44, 8) + 1 = -5 to ceilDiv(52, 8)
        // - 1 = 6.
        const std::int64_t iFirst = floorDiv(-reach - k, 2 * out) + 1;
        const std::int64_t iLast = ceilDiv(reach - k, 2 * out) - 1;
        const std::int64_t lo = std::clamp<std::int64_t>(iFirst, 0, n - 1);
        const std::int64_t hi = std::clamp<std::int64_t>(iLast, 0, n - 1);
        merged.assign(static_cast<std::size_t>(hi - lo + 1), 0.0);
        for (std::int64_t i = iFirst; i <= iLast; ++i) {
            // Taps beyond the picture are added to the edge pixel's weight, which repeats the edge
            // outwards. In the example above, taps -5 to 0 all land on source pixel 0.
            const std::int64_t p = std::clamp<std::int64_t>(i, 0, n - 1);
            merged[static_cast<std::size_t>(p - lo)] += lanczos3(2 * out * i + k, den);
        }
        double total = 0.0;
        for (double v : merged) total += v;
        std::vector<std::int32_t> q(merged.size());
        std::int32_t sum = 0;
        std::size_t largest = 0;
        for (std::size_t j = 0; j < merged.size(); ++j) {
            q[j] = static_cast<std::int32_t>(std::floor(merged[j] * one / total + 0.5));
            sum += q[j];
            if (merged[j] > merged[largest]) largest = j;
        }
        // Rounding each weight separately can miss the unit by a little; the largest weight takes
        // the difference, so the sum is exactly one. If the rounded weights add up to one + 2, it
        // loses 2.
        q[largest] += one - sum;
        // Weights of 0 at either end read nothing.
        std::size_t begin = 0, end = q.size();
        while (q[begin] == 0) ++begin;
        while (q[end - 1] == 0) --end;
        axis.first.push_back(static_cast<std::int32_t>(lo + static_cast<std::int64_t>(begin)));
        axis.begin.push_back(axis.weights.size());
        axis.weights.insert(axis.weights.end(), q.begin() + static_cast<std::ptrdiff_t>(begin),
                            q.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // The closing entry gives the last index its end, so begin is one longer than first.
    axis.begin.push_back(axis.weights.size());
    return axis;
}

// Stops at the first pixel with another alpha; an image without pixels counts as opaque.
bool everyPixelOpaque(const Image& image) {
    for (std::int32_t i = 0; i < image.pixelCount; ++i)
        if (image.pixels[i].a != 255) return false;
    return true;
}

// width and height are the size of the full result, which fixes the scale; the image returned
// covers only the window.
ImagePtr lanczosResample(const Image& image, std::int32_t width, std::int32_t height, ResampleWindow window) {
    const ThumbnailAxis columns = thumbnailAxis(image.width, width, window.left, window.width);
    const ThumbnailAxis rows = thumbnailAxis(image.height, height, window.top, window.height);
    if (executionPath() == ExecutionPath::Fast) return thumbnailFast(image, columns, rows);
    return thumbnailReference(image, columns, rows);
}

namespace {

// The filter on a window of source rows: each band of output rows reads the
// source rows its taps reach, which the window holds; the rows above the
// band's first tap are dropped.
class LanczosStage : public pipeline::Stage {
public:
    explicit LanczosStage(ResampleGeometryOf geometry) : geometry_(std::move(geometry)) {}

    void open() override {
        const ResampleGeometry g = geometry_(in_->width, in_->height);
        width = g.window.width;
        height = g.window.height;
        sampling = 0;
        columns_ = thumbnailAxis(in_->width, g.width, g.window.left, g.window.width);
        rows_ = thumbnailAxis(in_->height, g.height, g.window.top, g.window.height);
        // Taps usually move down with the output row; these bounds hold
        // where a trimmed weight makes them step back.
        const auto n = static_cast<std::size_t>(height);
        fromRow_.assign(n, 0);
        toRow_.assign(n, 0);
        std::int32_t maxSpan = 0;
        for (std::size_t y = 0; y < n; ++y) {
            const auto taps = static_cast<std::int32_t>(rows_.begin[y + 1] - rows_.begin[y]);
            // A running maximum forwards and, below, a running minimum backwards make both bounds
            // non-decreasing. Firsts of 0, 3, 2 become 0, 2, 2, and ends of 5, 9, 8 become 5, 9,
            // 9. A source row above fromRow_[y] is then needed by no row from y on and can be
            // dropped.
            toRow_[y] = std::max(y ? toRow_[y - 1] : 0, rows_.first[y] + taps);
        }
        for (std::size_t y = n; y-- > 0;) {
            fromRow_[y] = y + 1 < n ? std::min(fromRow_[y + 1], rows_.first[y]) : rows_.first[y];
            maxSpan = std::max(maxSpan, toRow_[y] - fromRow_[y]);
        }
        outBand_ = pipeline::bandRows(width, height);
        if (height < in_->height) {
            // Shrinking: a source row reaches a few output rows, whose sums
            // are all that is kept (a span may be far taller than a band).
            sums_ = std::make_unique<ThumbnailSums>(in_->width, columns_, rows_);
            batch_ = pipeline::bandRows(in_->width, in_->height);
            window_.reset(in_->width, batch_);
            return;
        }
        // At least maxSpan rows, or the whole input, so a single output row's taps always fit; the
        // spare bands let several output rows share one fill.
        capacity_ = std::min(in_->height, maxSpan + 2 * pipeline::bandRows(in_->width, in_->height));
        window_.reset(in_->width, capacity_);
        out_.assign(static_cast<std::size_t>(outBand_) * static_cast<std::size_t>(width), Pixel{});
    }

    // Makes a new band once the last one is handed out. Call it at most height times, and use the
    // returned row before the next call, which may overwrite the buffer.
    const Pixel* next() override {
        if (sums_) return nextSummed();
        if (served_ == made_) {
            const std::int32_t first = made_;
            // The first row needs no capacity check, because open() sized the window for the
            // largest span.
            std::int32_t last = first + 1;
            const std::int32_t from = fromRow_[first];
            while (last < height && last - first < outBand_ && toRow_[last] - from <= capacity_) ++last;
            window_.skipTo(*in_, from);
            // As toRow_ does not decrease, the end of the band's last row covers the rows before
            // it too.
            window_.fillTo(*in_, toRow_[last - 1]);
            const Pixel* source = window_.row(from);
            const std::int64_t count = std::int64_t{toRow_[last - 1] - from} * in_->width;
            // Judged afresh for the source rows of this band, so bands of one picture can differ.
            const bool opaque = std::all_of(source, source + count, [](const Pixel& p) { return p.a == 255; });
            thumbnailRowsFast(source, in_->width, from, columns_, rows_, first, last, opaque, out_.data(), false);
            bandStart_ = first;
            made_ = last;
        }
        return out_.data() + static_cast<std::size_t>(served_++ - bandStart_) * static_cast<std::size_t>(width);
    }

private:
    // The output rows whose last tap has come, made from their sums; source
    // rows are read a batch at a time, those no output row reads dropped.
    const Pixel* nextSummed() {
        if (served_ == made_) {
            std::int32_t last = made_;
            while (last < height && toRow_[last] <= read_) ++last;
            while (last == made_) {
                // Skips source rows that no remaining output row reads. The count stays positive:
                // row made_ is unfinished, so its end lies beyond from.
                const std::int32_t from = std::max(read_, fromRow_[made_]);
                const std::int32_t count = std::min(batch_, toRow_[height - 1] - from);
                window_.skipTo(*in_, from);
                window_.fillTo(*in_, from + count);
                while (opened_ < height && fromRow_[opened_] < from + count) ++opened_;
                // Every output row that may read this batch must be opened before the batch is
                // added; the batch is not kept for rows opened later.
                sums_->openTo(opened_);
                sums_->add(window_.row(from), from, count);
                read_ = from + count;
                while (last < height && toRow_[last] <= read_) ++last;
            }
            const std::size_t size = static_cast<std::size_t>(last - made_) * static_cast<std::size_t>(width);
            // The number of rows finished by one batch varies, so the buffer grows when needed and
            // does not shrink. With a batch of 64, all rows whose toRow_ is at most 64 come out
            // together.
            if (out_.size() < size) out_.resize(size);
            sums_->make(made_, last, out_.data());
            bandStart_ = made_;
            made_ = last;
        }
        return out_.data() + static_cast<std::size_t>(served_++ - bandStart_) * static_cast<std::size_t>(width);
    }

    ResampleGeometryOf geometry_;
    ThumbnailAxis columns_, rows_;
    std::unique_ptr<ThumbnailSums> sums_;
    // Used while summing: source rows per fill, the end of the source rows consumed, and the end
    // of the output rows opened.
    std::int32_t batch_ = 0, read_ = 0, opened_ = 0;
    std::vector<std::int32_t> fromRow_, toRow_;  // the source rows [from, to) output row y and those after it need
    pipeline::RowWindow window_;
    std::vector<Pixel> out_;
    // out_ holds output rows [bandStart_, made_), and served_ is the next one to hand out.
    std::int32_t capacity_ = 0, outBand_ = 0, made_ = 0, served_ = 0, bandStart_ = 0;
};

}  // namespace

pipeline::StagePtr lanczosStage(ResampleGeometryOf geometry) {
    return std::make_unique<LanczosStage>(std::move(geometry));
}

// The box is captured by value and fitted only in open(), when the input's size is known;
// thumbnail() derives the same geometry directly from the image.
pipeline::StagePtr thumbnailStage(std::int32_t boxWidth, std::int32_t boxHeight) {
    return lanczosStage([boxWidth, boxHeight](std::int32_t w, std::int32_t h) {
        const ThumbnailSize size = thumbnailSize(w, h, boxWidth, boxHeight);
        return ResampleGeometry{size.width, size.height, {0, 0, size.width, size.height}};
    });
}

ImagePtr thumbnail(const Image& image, std::int32_t boxWidth, std::int32_t boxHeight) {
    const ThumbnailSize size = thumbnailSize(image.width, image.height, boxWidth, boxHeight);
    return lanczosResample(image, size.width, size.height, {0, 0, size.width, size.height});
}

}  // namespace img
