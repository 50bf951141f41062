#include "filters/edge_detect_fast.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/error.h"
#include "image/parallel.h"

namespace img {

namespace {

// A clamp-mode gradient component: |sum| clamped, from the rows y0, y1, y2
// (already clamped) at columns j, j + 1, j + 2 (clamped here).
struct Gradients {
    // Weights in window order (row dy, column dx) for tap (j + dx, i + dy):
    // kernel[(2 - dy) * 3 + (2 - dx)].
    std::int32_t x[9], y[9];
};

std::uint8_t gradientLuminance(const std::int32_t* weights, const Pixel* const rows[3], const std::int64_t columns[3]) {
    std::int32_t sums[3] = {0, 0, 0};
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) {
            const std::int32_t w = weights[dy * 3 + dx];
            const Pixel& p = rows[dy][columns[dx]];
            sums[0] += p.r * w;
            sums[1] += p.g * w;
            sums[2] += p.b * w;
        }
    Pixel g;
    g.r = clampToByte(std::abs(sums[0]));
    g.g = clampToByte(std::abs(sums[1]));
    g.b = clampToByte(std::abs(sums[2]));
    return luminance(g);
}

}  // namespace

void edgeDetectFast(Image& image, int threshold) {
    const std::int64_t width = image.width, height = image.height;
    if (image.pixelCount == 0) return;
    Gradients kernels;
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) {
            kernels.x[dy * 3 + dx] = sobelHorizontal[(2 - dy) * 3 + (2 - dx)];
            kernels.y[dy * 3 + dx] = sobelVertical[(2 - dy) * 3 + (2 - dx)];
        }
    // Luminances are 0..254; the verdict of every pair, from its formula.
    const double limit = static_cast<double>(threshold);
    std::vector<std::uint8_t> verdict(255 * 255);
    for (int a = 0; a < 255; ++a)
        for (int b = 0; b < 255; ++b)
            verdict[static_cast<std::size_t>(a * 255 + b)] = storeComponent(edgeVerdict(a, b, limit));

    // Bands of rows; before any band is written, the two rows after each
    // band are copied, as its last rows must read them unchanged.
    const std::int64_t bands = std::min<std::int64_t>(height, std::int64_t{threadCount()} * 4);
    const auto bandStart = [&](std::int64_t k) { return height * k / bands; };
    const std::size_t rowPixels = static_cast<std::size_t>(width);
    const std::unique_ptr<Pixel[]> saved(new (std::nothrow) Pixel[static_cast<std::size_t>(bands) * 2 * rowPixels]);
    if (!saved) throw Error("not enough memory for the edge detection's rows");
    for (std::int64_t k = 0; k < bands; ++k)
        for (std::int64_t d = 0; d < 2; ++d) {
            const std::int64_t y = std::min(bandStart(k + 1) + d, height - 1);
            std::memcpy(&saved[static_cast<std::size_t>(k * 2 + d) * rowPixels], image.pixels + y * width,
                        rowPixels * sizeof(Pixel));
        }

    parallelFor(bands, 1, [&](std::int64_t firstBand, std::int64_t endBand) {
        for (std::int64_t k = firstBand; k < endBand; ++k) {
            const std::int64_t end = bandStart(k + 1);
            for (std::int64_t i = bandStart(k); i < end; ++i) {
                const Pixel* rows[3];
                for (std::int64_t dy = 0; dy < 3; ++dy) {
                    const std::int64_t y = std::min(i + dy, height - 1);
                    // Rows of the next band come from the copy; the last
                    // band's clamped rows are its own, still unchanged.
                    rows[dy] = y >= end && end < height
                                   ? &saved[static_cast<std::size_t>(k * 2 + (y - end)) * rowPixels]
                                   : image.pixels + y * width;
                }
                Pixel* out = image.pixels + i * width;
                for (std::int64_t j = 0; j < width; ++j) {
                    const std::int64_t columns[3] = {j, std::min(j + 1, width - 1), std::min(j + 2, width - 1)};
                    const int a = gradientLuminance(kernels.x, rows, columns);
                    const int b = gradientLuminance(kernels.y, rows, columns);
                    const std::uint8_t v = verdict[static_cast<std::size_t>(a * 255 + b)];
                    out[j].r = v;
                    out[j].g = v;
                    out[j].b = v;
                }
            }
        }
    });
}

}  // namespace img
