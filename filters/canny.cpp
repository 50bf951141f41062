// Canny's edges in integers, so that every machine gives the same lines:
// luma, a 5 x 5 binomial blur, Sobel gradients, thinning to the ridge of
// the gradient's magnitude, and hysteresis between the two thresholds.
#include <cstdint>
#include <string>
#include <vector>

#include "core/pixel.h"
#include "image/error.hpp"
#include "image/operations.hpp"

namespace img {

namespace {

std::int32_t clampTo(std::int32_t v, std::int32_t size) { return v < 0 ? 0 : v >= size ? size - 1 : v; }

// The binomial 1 4 6 4 1 along rows, then along columns, edges repeated:
// the sum of 256 weights, rounded to nearest.
std::vector<std::int32_t> smoothed(const Image& image) {
    static constexpr std::int32_t taps[5] = {1, 4, 6, 4, 1};
    const std::int32_t w = image.width, h = image.height;
    std::vector<std::int32_t> gray(static_cast<std::size_t>(image.pixelCount)), rows(gray.size()), out(gray.size());
    for (std::int32_t i = 0; i < image.pixelCount; ++i) gray[i] = luma(image.pixels[i]);
    for (std::int32_t y = 0; y < h; ++y) {
        const std::int32_t* g = gray.data() + static_cast<std::size_t>(y) * w;
        for (std::int32_t x = 0; x < w; ++x) {
            std::int32_t sum = 0;
            for (int k = 0; k < 5; ++k) sum += taps[k] * g[clampTo(x + k - 2, w)];
            rows[static_cast<std::size_t>(y) * w + x] = sum;
        }
    }
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            std::int32_t sum = 0;
            for (int k = 0; k < 5; ++k) sum += taps[k] * rows[static_cast<std::size_t>(clampTo(y + k - 2, h)) * w + x];
            out[static_cast<std::size_t>(y) * w + x] = (sum + 128) >> 8;
        }
    return out;
}

}  // namespace

void canny(Image& image, int low, int high) {
    if (low < 0 || high < low)
        throw Error("canny thresholds " + std::to_string(low) + " " + std::to_string(high) +
                    ": they must be 0 <= low <= high");
    const std::int32_t w = image.width, h = image.height;
    if (image.pixelCount == 0) return;
    const std::vector<std::int32_t> s = smoothed(image);
    const auto at = [&](std::int32_t x, std::int32_t y) {
        return s[static_cast<std::size_t>(clampTo(y, h)) * w + clampTo(x, w)];
    };

    // Sobel, y pointing down; the squared magnitude (at most 2 * 1020^2) and
    // the neighbour step across the edge: the gradient's direction to the
    // nearest of 0, 45, 90 and 135 degrees (tan 22.5 taken as 70 / 169).
    const std::size_t n = static_cast<std::size_t>(image.pixelCount);
    std::vector<std::int32_t> magnitude(n);
    std::vector<std::uint8_t> direction(n);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            const std::int32_t gx = at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) - at(x - 1, y - 1) -
                                    2 * at(x - 1, y) - at(x - 1, y + 1);
            const std::int32_t gy = at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) - at(x - 1, y - 1) -
                                    2 * at(x, y - 1) - at(x + 1, y - 1);
            const std::int32_t ax = gx < 0 ? -gx : gx, ay = gy < 0 ? -gy : gy;
            const std::size_t p = static_cast<std::size_t>(y) * w + x;
            magnitude[p] = gx * gx + gy * gy;
            direction[p] = 169 * ay <= 70 * ax ? 0 : 169 * ax <= 70 * ay ? 1 : (gx < 0) == (gy < 0) ? 2 : 3;
        }

    // A pixel stays where its magnitude is above low and a ridge across the
    // edge: above the neighbour before it, at least the one after it (so a
    // plateau two pixels wide keeps one). Outside the picture counts as 0.
    static constexpr std::int32_t stepX[4] = {1, 0, 1, 1}, stepY[4] = {0, 1, 1, -1};
    const auto magnitudeAt = [&](std::int32_t x, std::int32_t y) {
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : magnitude[static_cast<std::size_t>(y) * w + x];
    };
    const std::int64_t lowSquare = std::int64_t{low} * low, highSquare = std::int64_t{high} * high;
    // 0 no edge, 1 a weak candidate, 2 an edge.
    std::vector<std::uint8_t> state(n, 0);
    std::vector<std::size_t> grow;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            const std::size_t p = static_cast<std::size_t>(y) * w + x;
            const std::int32_t m = magnitude[p];
            if (m <= lowSquare) continue;
            const int d = direction[p];
            if (!(m > magnitudeAt(x - stepX[d], y - stepY[d]) && m >= magnitudeAt(x + stepX[d], y + stepY[d]))) continue;
            state[p] = m > highSquare ? 2 : 1;
            if (state[p] == 2) grow.push_back(p);
        }

    // Hysteresis: the weak candidates joined to an edge through their eight
    // neighbours become edges too; which are joined does not depend on order.
    while (!grow.empty()) {
        const std::size_t p = grow.back();
        grow.pop_back();
        const std::int32_t x = static_cast<std::int32_t>(p % w), y = static_cast<std::int32_t>(p / w);
        for (std::int32_t dy = -1; dy <= 1; ++dy)
            for (std::int32_t dx = -1; dx <= 1; ++dx) {
                if (x + dx < 0 || y + dy < 0 || x + dx >= w || y + dy >= h) continue;
                const std::size_t q = static_cast<std::size_t>(y + dy) * w + (x + dx);
                if (state[q] != 1) continue;
                state[q] = 2;
                grow.push_back(q);
            }
    }
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint8_t v = state[p] == 2 ? 255 : 0;
        image.pixels[p].r = image.pixels[p].g = image.pixels[p].b = v;
    }
}

}  // namespace img
