#include "filters/convolve_fast.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "filters/convolve.h"
#include "image/parallel.h"

namespace img {

namespace {

struct Window {
    std::int64_t size, anchor, width, height;
    bool clamp;
    // The kernel in the order the window is walked: row by row, left to
    // right (tap (x, y) of pixel (j, i) has weight kernel[l * n + k] with
    // k = j + anchor - x and l = i + anchor - y).
    std::vector<std::int64_t> walked;
};

// Integer sums are exact, so the taps may be added in any order. Narrow:
// every sum fits 32 bits (255 times the absolute weights does).
template <typename Sum>
inline void convolvePixel(Pixel* pixels, const Window& w, std::int64_t i, std::int64_t j, int divisor) {
    const std::int64_t n = w.size;
    const std::int64_t first = w.anchor - (n - 1);  // window offset of its first row and column
    Sum sums[3] = {0, 0, 0};
    if (i + first >= 0 && i + w.anchor < w.height && j + first >= 0 && j + w.anchor < w.width) {
        const Pixel* top = pixels + (i + first) * w.width + (j + first);
        const std::int64_t* weight = w.walked.data();
        for (std::int64_t y = 0; y < n; ++y, top += w.width) {
            for (std::int64_t x = 0; x < n; ++x) {
                const Sum v = static_cast<Sum>(*weight++);
                sums[0] += top[x].r * v;
                sums[1] += top[x].g * v;
                sums[2] += top[x].b * v;
            }
        }
    } else {
        for (std::int64_t k = 0; k < n; ++k) {
            for (std::int64_t l = 0; l < n; ++l) {
                const std::int64_t rawX = j + w.anchor - k, rawY = i + w.anchor - l;
                const std::int64_t x = w.clamp ? clampIndex(rawX, w.width) : mirrorIndex(rawX, w.width);
                const std::int64_t y = w.clamp ? clampIndex(rawY, w.height) : mirrorIndex(rawY, w.height);
                if (x < 0 || x >= w.width || y < 0 || y >= w.height) continue;
                const Pixel& p = pixels[y * w.width + x];
                const Sum v = static_cast<Sum>(w.walked[static_cast<std::size_t>((n - 1 - l) * n + (n - 1 - k))]);
                sums[0] += p.r * v;
                sums[1] += p.g * v;
                sums[2] += p.b * v;
            }
        }
    }
    Pixel& out = pixels[i * w.width + j];
    std::uint8_t* const components[3] = {&out.r, &out.g, &out.b};
    for (int q = 0; q < 3; ++q) {
        const Sum s = w.clamp ? (sums[q] < 0 ? -sums[q] : sums[q]) : sums[q];
        *components[q] = storeComponent(static_cast<double>(s / divisor));
    }
}

// A group of rows [i0, i1) done together, each row `skew` columns behind the
// one above, so that a row's pixel needs only finished pixels of the row
// above, and the rows' chains through their left neighbours overlap. The
// block [begin, end) is in the first row's columns; the last block finishes
// every row.
template <typename Sum>
void convolveGroup(Pixel* pixels, const Window& w, std::int64_t i0, std::int64_t i1, std::int64_t begin,
                   std::int64_t end, std::int64_t skew, int divisor) {
    const std::int64_t rows = i1 - i0;
    const std::int64_t stop = end == w.width ? end + (rows - 1) * skew : end;
    for (std::int64_t t = begin; t < stop; ++t)
        for (std::int64_t k = 0; k < rows; ++k) {
            const std::int64_t j = t - k * skew;
            if (j >= 0 && j < w.width) convolvePixel<Sum>(pixels, w, i0 + k, j, divisor);
        }
}

}  // namespace

void convolveFast(Image& image, const std::int32_t* kernel, int size, int divisor, int edgeMode) {
    Window w;
    w.size = size > 0 ? size : 0;
    w.clamp = edgeMode != mirrorEdges;
    w.anchor = w.clamp ? 2 : size / 2;
    w.width = image.width;
    w.height = image.height;
    const std::int64_t n = w.size;
    w.walked.resize(static_cast<std::size_t>(n * n));
    std::int64_t absolute = 0;
    for (std::int64_t y = 0; y < n; ++y)
        for (std::int64_t x = 0; x < n; ++x) {
            const std::int64_t weight = kernel[(n - 1 - y) * n + (n - 1 - x)];
            w.walked[static_cast<std::size_t>(y * n + x)] = weight;
            absolute += std::llabs(weight);
        }
    const bool narrow = absolute <= INT32_MAX / 255;

    // Rows above are read up to anchor columns to the right, rows below (old
    // values) from n - 1 - anchor columns to the left. Within a group each
    // row trails the one above by reach + 1 columns; the first row of a group
    // trails the last of the group above by reach, that is, the first row of
    // that group by reach plus the group's own skew.
    const std::int64_t reach = std::max<std::int64_t>({w.anchor, n - 1 - w.anchor, 0});
    const std::int64_t skew = reach + 1;
    constexpr std::int64_t groupRows = 4;
    const std::int64_t groups = (w.height + groupRows - 1) / groupRows;
    const int lag = static_cast<int>(std::min<std::int64_t>(reach + (groupRows - 1) * skew, w.width));
    wavefront(static_cast<int>(groups), image.width, lag, [&](int g, int begin, int end) {
        const std::int64_t i0 = g * groupRows, i1 = std::min(w.height, i0 + groupRows);
        if (narrow)
            convolveGroup<std::int32_t>(image.pixels, w, i0, i1, begin, end, skew, divisor);
        else
            convolveGroup<std::int64_t>(image.pixels, w, i0, i1, begin, end, skew, divisor);
    });
}

}  // namespace img
