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
#include "resample/weights.h"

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

struct Tap {
    int k, l;                // row and column offset from the centre source pixel
    std::ptrdiff_t offset;   // k * width + l
    float weight;            // wy * wx, never with a zero factor
};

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
    // One destination pixel, at visiting row n and visiting column m.
    auto shiftPixel = [&](int n, std::int64_t m) {
        const std::int32_t r = visit.row(n);
        const std::int64_t sr = std::int64_t{r} - wholeY;
        const std::int64_t c = visit.fromRight ? width - 1 - m : m;
        const std::int64_t sc = c - wholeX;
        Pixel& destination = window[(r - windowTop) * width + c];
        if (sc < 0 || sc >= width || sr < 0 || sr >= height) {
            destination = Pixel{};
            return;
        }
        const Pixel* centre = window + (sr - windowTop) * width + sc;
        // Lanes: red, green, blue, weight sum; each summed in tap order.
        float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        auto add = [&sums](const Pixel& p, float wt) {
            const float values[4] = {static_cast<float>(p.r), static_cast<float>(p.g), static_cast<float>(p.b),
                                     1.0f};
            for (int q = 0; q < 4; ++q) sums[q] = sums[q] + values[q] * wt;
        };
        if (sr + kMin >= 0 && sr + kMax < height && sc + lMin >= 0 && sc + lMax < width) {
            for (const Tap& t : taps) add(centre[t.offset], t.weight);
        } else {
            for (const Tap& t : taps) {
                const std::int64_t x = sc + t.l, y = sr + t.k;
                if (x >= 0 && x < width && y >= 0 && y < height) add(centre[t.offset], t.weight);
            }
        }
        if (sums[3] == 0.0f) {
            // Within rounding of a whole offset, its one weighted tap outside.
            destination.r = centre->r;
            destination.g = centre->g;
            destination.b = centre->b;
            return;
        }
        const float inv = 1.0f / sums[3];
        setClampedRGB(destination, inv * sums[0], inv * sums[1], inv * sums[2]);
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
    wavefront(groups, pictureWidth, groupLag, [&](int g, int begin, int end) {
        const int n0 = g * groupRows, rows = std::min(visited - n0, groupRows);
        const std::int64_t stop = end == pictureWidth ? end + (rows - 1) * skew : end;
        for (std::int64_t t = begin; t < stop; ++t)
            for (int k = 0; k < rows; ++k) {
                const std::int64_t m = t - k * skew;
                if (m >= 0 && m < width) shiftPixel(n0 + k, m);
            }
    });
}

}  // namespace img
