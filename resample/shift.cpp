#include "image/operations.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/parallel.h"
#include "core/pixel.h"
#include "resample/shift_fast.h"
#include "resample/stages.h"
#include "resample/weights.h"

namespace img {

namespace {

// The visiting order: against the direction of the move, so that a pixel
// is read before it is overwritten. Each destination is written at once and
// later pixels read it with its new value.
template <typename Visit>
void visitInShiftOrder(const Image& image, bool fromBottom, bool fromRight, Visit visit) {
    for (std::int32_t n = 0; n < image.height; ++n) {
        const std::int32_t r = fromBottom ? image.height - 1 - n : n;
        for (std::int32_t m = 0; m < image.width; ++m) visit(fromRight ? image.width - 1 - m : m, r);
    }
}

bool inside(const Image& image, std::int64_t c, std::int64_t r) {
    return c >= 0 && c < image.width && r >= 0 && r < image.height;
}

// Offsets are saturated to 32 bits and positions kept in 64, so a move far
// beyond the picture just blanks it.
void wholeShift(Image& image, std::int32_t tx, std::int32_t ty) {
    visitInShiftOrder(image, ty > 0, tx > 0, [&](std::int32_t c, std::int32_t r) {
        const std::int64_t sc = std::int64_t{c} - tx;
        const std::int64_t sr = std::int64_t{r} - ty;
        image.at(c, r) = inside(image, sc, sr)
                             ? image.at(static_cast<std::int32_t>(sc), static_cast<std::int32_t>(sr))
                             : Pixel{};
    });
}

template <float (*weight)(float)>
void fractionalShift(Image& image, double tx, double ty, int reach) {
    const std::int32_t wholeX = truncateToInt32(tx);
    const std::int32_t wholeY = truncateToInt32(ty);
    const float fx = static_cast<float>(tx);
    const float fy = static_cast<float>(ty);
    visitInShiftOrder(image, ty > 0, tx > 0, [&](std::int32_t c, std::int32_t r) {
        const std::int64_t sc = std::int64_t{c} - wholeX;
        const std::int64_t sr = std::int64_t{r} - wholeY;
        Pixel& destination = image.at(c, r);
        if (!inside(image, sc, sr)) {
            destination = Pixel{};
            return;
        }
        float weightSum = 0.0f, red = 0.0f, green = 0.0f, blue = 0.0f;
        for (int k = -reach; k <= reach; ++k) {
            for (int l = -reach; l <= reach; ++l) {
                // Unlike the sampler, taps outside count for nothing at all.
                if (!inside(image, sc + l, sr + k)) continue;
                const float wx = weight(static_cast<float>(std::int64_t{l} - wholeX) + fx);
                const float wy = weight(static_cast<float>(std::int64_t{k} - wholeY) + fy);
                const float wt = wy * wx;
                const Pixel& tap = image.at(static_cast<std::int32_t>(sc + l), static_cast<std::int32_t>(sr + k));
                weightSum = weightSum + wt;
                red = red + static_cast<float>(tap.r) * wt;
                green = green + static_cast<float>(tap.g) * wt;
                blue = blue + static_cast<float>(tap.b) * wt;
            }
        }
        if (weightSum == 0.0f) {
            // The offset is within rounding of a whole number and its one
            // weighted tap lies outside: fall back on the centre pixel.
            const Pixel& centre = image.at(static_cast<std::int32_t>(sc), static_cast<std::int32_t>(sr));
            destination.r = centre.r;
            destination.g = centre.g;
            destination.b = centre.b;
            return;
        }
        const float inv = 1.0f / weightSum;
        setClampedRGB(destination, inv * red, inv * green, inv * blue);  // alpha kept
    });
}

// Round half up to a whole pixel, saturated.
std::int32_t nearestWhole(double t) { return truncateToInt32(std::floor(t + 0.5)); }

// The move by whole pixels the offsets make under a sampling method: false
// where they are fractional and the method filters (1 or 2).
bool wholeMove(double tx, double ty, int method, std::int32_t& x, std::int32_t& y) {
    if (tx == std::floor(tx) && ty == std::floor(ty)) {
        x = truncateToInt32(tx);
        y = truncateToInt32(ty);
        return true;
    }
    if (method == 1 || method == 2) return false;
    // Point sampling, or no known filter: move by whole pixels.
    x = nearestWhole(tx);
    y = nearestWhole(ty);
    return true;
}

// The rows that destination row r of a fractional shift reads, as offsets
// from r: those of its taps whose row weight is not zero, and its centre.
struct RowReach {
    std::int64_t lo, hi;
};

RowReach fractionalReach(double ty, int method) {
    float (*const weight)(float) = method == 1 ? hatWeight : cubicWeight;
    const int reach = method == 1 ? 1 : 4;
    const std::int32_t wholeY = truncateToInt32(ty);
    const float fy = static_cast<float>(ty);
    RowReach rows{-std::int64_t{wholeY}, -std::int64_t{wholeY}};
    for (int k = -reach; k <= reach; ++k) {
        const std::int64_t offset = std::int64_t{k} - wholeY;
        if (weight(static_cast<float>(offset) + fy) == 0.0f) continue;
        rows.lo = std::min(rows.lo, offset);
        rows.hi = std::max(rows.hi, offset);
    }
    return rows;
}

using pipeline::SpanStage;

// Every row whole: the input row r - y moved right by x.
pipeline::StagePtr moveStage(std::int32_t width, std::int32_t height, std::int32_t sampling, std::int32_t x,
                             std::int32_t y) {
    return std::make_unique<SpanStage>([=](std::int32_t, std::int32_t, std::int32_t) {
        SpanStage::Shape shape{width, height, sampling, {}, {}, {}};
        shape.from.assign(static_cast<std::size_t>(height), 0);
        shape.to.assign(static_cast<std::size_t>(height), 0);
        for (std::int32_t r = 0; r < height; ++r) {
            const std::int64_t source = std::int64_t{r} - y;
            if (source < 0 || source >= height) continue;
            shape.from[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(source);
            shape.to[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(source) + 1;
        }
        // Columns whose source c - x lies inside: [lo, hi).
        const std::int64_t lo = std::clamp<std::int64_t>(x, 0, width);
        const std::int64_t hi = std::clamp<std::int64_t>(std::int64_t{width} + x, lo, width);
        shape.rows = [=](const Pixel* const* window, std::int32_t top, std::int32_t first, std::int32_t last,
                         Pixel* out) {
            for (std::int32_t r = first; r < last; ++r, out += width) {
                const std::int64_t source = std::int64_t{r} - y;
                std::fill_n(out, width, Pixel{});
                if (source < 0 || source >= height || hi == lo) continue;
                std::memcpy(out + lo, window[source - top] + (lo - x),
                            static_cast<std::size_t>(hi - lo) * sizeof(Pixel));
            }
        };
        return shape;
    });
}

// The filter from the bottom where no row reads one below it: each row
// reads the rows above it as they came in, and itself in part made, so a
// band is made in place in a copy of its rows and those above it.
pipeline::StagePtr upwardStage(std::int32_t width, std::int32_t height, std::int32_t sampling, double tx, double ty,
                               std::int64_t above) {
    return std::make_unique<SpanStage>([=](std::int32_t, std::int32_t, std::int32_t) {
        SpanStage::Shape shape{width, height, sampling, {}, {}, {}};
        shape.from.assign(static_cast<std::size_t>(height), 0);
        shape.to.assign(static_cast<std::size_t>(height), 0);
        for (std::int32_t r = 0; r < height; ++r) {
            shape.from[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(std::max<std::int64_t>(0, r - above));
            shape.to[static_cast<std::size_t>(r)] = r + 1;
        }
        auto work = std::make_shared<std::vector<Pixel>>();
        shape.rows = [=](const Pixel* const* window, std::int32_t top, std::int32_t first, std::int32_t last,
                         Pixel* out) {
            const auto from = static_cast<std::int32_t>(std::max<std::int64_t>(0, first - above));
            const std::size_t row = static_cast<std::size_t>(width);
            work->resize(static_cast<std::size_t>(last - from) * row);
            if (row == 0) return;  // rows without pixels
            for (std::int32_t r = from; r < last; ++r)
                std::memcpy(work->data() + static_cast<std::size_t>(r - from) * row, window[r - top], row * sizeof(Pixel));
            fractionalShiftRowsFast(work->data(), from, width, height, first, last, tx, ty, sampling);
            std::memcpy(out, work->data() + static_cast<std::size_t>(first - from) * row,
                        static_cast<std::size_t>(last - first) * row * sizeof(Pixel));
        };
        return shape;
    });
}

}  // namespace

void shift(Image& image, double tx, double ty) {
    const bool fast = executionPath() == ExecutionPath::Fast;
    std::int32_t x = 0, y = 0;
    if (wholeMove(tx, ty, image.samplingMethod, x, y)) {
        fast ? wholeShiftFast(image, x, y) : wholeShift(image, x, y);
        return;
    }
    if (image.samplingMethod == 1)
        fast ? fractionalShiftFast(image, tx, ty, 1) : fractionalShift<hatWeight>(image, tx, ty, 1);
    else
        fast ? fractionalShiftFast(image, tx, ty, 2) : fractionalShift<cubicWeight>(image, tx, ty, 4);
}

// The stage follows the visiting order: a whole move is rows moved; a
// filter visited from the top reads rows above it already made, as a
// window in place does; one from the bottom streams only while no row
// reads a row below it, else it needs the whole picture.
pipeline::StagePtr shiftStage(double tx, double ty) {
    return std::make_unique<pipeline::ChosenStage>([tx, ty](std::int32_t width, std::int32_t height,
                                                            std::int32_t method) -> pipeline::StagePtr {
        std::int32_t x = 0, y = 0;
        if (wholeMove(tx, ty, method, x, y)) return moveStage(width, height, method, x, y);
        const RowReach rows = fractionalReach(ty, method);
        if (std::abs(static_cast<std::int64_t>(truncateToInt32(ty))) >= height)
            return moveStage(width, height, method, 0, height);  // every source row outside: all black
        if (!(ty > 0))
            return std::make_unique<pipeline::WindowStage>(
                static_cast<int>(std::max<std::int64_t>(0, -rows.lo)), static_cast<int>(std::max<std::int64_t>(0, rows.hi)),
                [tx, ty, method](Pixel* window, std::int32_t top, std::int32_t w, std::int32_t h, std::int32_t first,
                                 std::int32_t last) { fractionalShiftRowsFast(window, top, w, h, first, last, tx, ty, method); });
        if (rows.hi <= 0) return upwardStage(width, height, method, tx, ty, -rows.lo);
        return std::make_unique<pipeline::WholeStage>([tx, ty](ImagePtr picture) {
            shift(*picture, tx, ty);
            return picture;
        });
    });
}

}  // namespace img
