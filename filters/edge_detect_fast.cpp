#include "filters/edge_detect_fast.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "image/error.hpp"
#include "core/parallel.h"
#include "core/pixel.h"

namespace img {

namespace {

constexpr std::int32_t largestSquare = 2 * 254 * 254;

// The smallest a*a + b*b whose magnitude exceeds the threshold, or one past
// the largest when none does. The magnitude of the plain path is the root
// of that sum formed exactly in double precision, and the root is monotone,
// so the verdict is this one comparison.
std::int32_t firstEdgeSquare(int threshold) {
    const double limit = static_cast<double>(threshold);
    auto exceeds = [limit](std::int32_t n) { return std::sqrt(static_cast<double>(n)) > limit; };
    std::int32_t low = 0, high = largestSquare + 1;  // the answer lies in [low, high]
    while (low < high) {
        const std::int32_t mid = low + (high - low) / 2;
        if (exceeds(mid)) high = mid;
        else low = mid + 1;
    }
    return low;
}

// Both clamped Sobel responses of one row, component by component: rows
// holds input rows i, i + 1 and i + 2 (clamped), the response at column j
// is centred on input column j + 1.
void gradientRow(const std::uint8_t* const rows[3], std::int32_t width, std::uint8_t* gx, std::uint8_t* gy) {
    const std::uint8_t* p0 = rows[0];
    const std::uint8_t* p1 = rows[1];
    const std::uint8_t* p2 = rows[2];
    auto lane = [&](std::int64_t t, std::int64_t t1, std::int64_t t2) {
        const int left = p0[t] + 2 * p1[t] + p2[t];
        const int right = p0[t2] + 2 * p1[t2] + p2[t2];
        const int top = p0[t] + 2 * p0[t1] + p0[t2];
        const int bottom = p2[t] + 2 * p2[t1] + p2[t2];
        gx[t] = static_cast<std::uint8_t>(std::min(std::abs(left - right), 255));
        gy[t] = static_cast<std::uint8_t>(std::min(std::abs(bottom - top), 255));
    };
    // Columns whose window lies inside the picture, then the last two,
    // whose window is clamped to the last column.
    const std::int64_t inside = 4 * std::max<std::int64_t>(0, std::int64_t{width} - 2);
    for (std::int64_t t = 0; t < inside; ++t) lane(t, t + 4, t + 8);
    const std::int64_t last = 4 * (std::int64_t{width} - 1);
    for (std::int64_t j = std::max<std::int64_t>(0, std::int64_t{width} - 2); j < width; ++j)
        for (std::int64_t c = 0; c < 4; ++c) {
            const std::int64_t t = 4 * j + c;
            lane(t, std::min(t + 4, last + c), last + c);
        }
}

void verdictRow(Pixel* out, const Pixel* gx, const Pixel* gy, std::int32_t width, std::int32_t first) {
    for (std::int32_t j = 0; j < width; ++j) {
        const std::int32_t a = luminance(gx[j]), b = luminance(gy[j]);
        const std::uint8_t v = a * a + b * b >= first ? 255 : 0;
        out[j].r = v;
        out[j].g = v;
        out[j].b = v;
    }
}

}  // namespace

std::int32_t edgeSquare(int threshold) { return firstEdgeSquare(threshold); }

void edgeDetectRowsFast(const Pixel* window, std::int32_t windowTop, std::int32_t width, std::int32_t height,
                        std::int32_t firstRow, std::int32_t lastRow, std::int32_t first, Pixel* out) {
    const auto rowBytes = static_cast<std::size_t>(width) * sizeof(Pixel);
    auto row = [&](std::int32_t y) {
        return reinterpret_cast<const std::uint8_t*>(window + std::int64_t{y - windowTop} * width);
    };
    parallelRows(lastRow - firstRow, width, 16384, [&](std::int64_t begin, std::int64_t end) {
        thread_local std::vector<std::uint8_t> scratch;
        scratch.resize(2 * rowBytes);
        for (std::int64_t k = begin; k < end; ++k) {
            const std::int32_t i = firstRow + static_cast<std::int32_t>(k);
            const std::uint8_t* rows[3];
            for (int d = 0; d < 3; ++d) rows[d] = row(std::min(i + d, height - 1));
            Pixel* to = out + k * width;
            // The alpha stays the row's own.
            std::memcpy(to, row(i), rowBytes);
            gradientRow(rows, width, scratch.data(), scratch.data() + rowBytes);
            verdictRow(to, reinterpret_cast<const Pixel*>(scratch.data()),
                       reinterpret_cast<const Pixel*>(scratch.data() + rowBytes), width, first);
        }
    });
}

void edgeDetectFast(Image& image, int threshold) {
    if (image.pixelCount == 0) return;
    const std::int32_t width = image.width, height = image.height;
    const std::int32_t first = firstEdgeSquare(threshold);
    const auto rowBytes = static_cast<std::size_t>(width) * sizeof(Pixel);
    // Rows go top to bottom in blocks, each row written as soon as it is
    // done: its window reads only itself and the two rows below, which are
    // still untouched within the block. The two rows that follow a block
    // belong to the next one, so they are kept aside first.
    const int blocks = std::max(1, std::min(threadCount(), static_cast<int>(height)));
    std::vector<std::uint8_t> kept, scratch;
    try {
        kept.resize(static_cast<std::size_t>(blocks - 1) * 2 * rowBytes);
        scratch.resize(static_cast<std::size_t>(blocks) * 2 * rowBytes);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory("not enough memory for edge detection");
    }
    auto blockStart = [&](int k) { return static_cast<std::int32_t>(std::int64_t{height} * k / blocks); };
    auto row = [&](std::int32_t y) { return reinterpret_cast<std::uint8_t*>(image.pixels + std::int64_t{y} * width); };
    for (int k = 1; k < blocks; ++k) {
        std::uint8_t* dst = kept.data() + static_cast<std::size_t>(k - 1) * 2 * rowBytes;
        std::memcpy(dst, row(blockStart(k)), rowBytes);
        std::memcpy(dst + rowBytes, row(std::min(blockStart(k) + 1, height - 1)), rowBytes);
    }

    parallelFor(blocks, 1, [&](std::int64_t kBegin, std::int64_t kEnd) {
        for (auto k = static_cast<int>(kBegin); k < kEnd; ++k) {
            const std::int32_t begin = blockStart(k), end = blockStart(k + 1);
            const std::uint8_t* after = k + 1 < blocks ? kept.data() + static_cast<std::size_t>(k) * 2 * rowBytes : nullptr;
            std::uint8_t* gx = scratch.data() + static_cast<std::size_t>(k) * 2 * rowBytes;
            std::uint8_t* gy = gx + rowBytes;
            for (std::int32_t i = begin; i < end; ++i) {
                const std::uint8_t* rows[3];
                for (int d = 0; d < 3; ++d) {
                    const std::int32_t y = std::min(i + d, height - 1);
                    rows[d] = y < end ? row(y) : after + static_cast<std::size_t>(y - end) * rowBytes;
                }
                gradientRow(rows, width, gx, gy);
                verdictRow(image.pixels + std::int64_t{i} * width, reinterpret_cast<const Pixel*>(gx),
                           reinterpret_cast<const Pixel*>(gy), width, first);
            }
        }
    });
}

}  // namespace img
