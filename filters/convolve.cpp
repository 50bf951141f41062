/*
 * Runs a square integer kernel over a picture in place, at once or as a stage of a streamed chain.
 * Both entries refuse a zero divisor and an oversized kernel before touching a pixel. The direct
 * call then takes the mirror fast path or the plain loop, while the stage picks a row window or
 * the whole picture by mask size.
 */
#include "filters/convolve.h"

#include <cstdlib>
#include <string>

#include "filters/convolve/dispatch.h"
#include "image/error.hpp"
#include "core/parallel.h"
#include "core/pixel.h"
#include <memory>
#include <vector>
#include "core/pipeline.h"

namespace img {

namespace {

// 255 times the sum of the absolute weights bounds every accumulator; it
// must fit 64 bits.
void checkKernelRange(const std::int32_t* kernel, std::int64_t taps) {
    constexpr std::int64_t limit = INT64_MAX / 255;
    std::int64_t sum = 0;
    for (std::int64_t t = 0; t < taps; ++t) {
        // Widening first gives INT32_MIN the absolute value 2147483648. Testing after each
        // addition lets the sum pass the limit by at most 2^31, so it cannot overflow itself.
        sum += std::llabs(static_cast<std::int64_t>(kernel[t]));
        if (sum > limit) throw Error("convolution kernel weights too large");
    }
}

}  // namespace

void convolve(Image& image, const std::int32_t* kernel, int size, int divisor, int edgeMode) {
    if (divisor == 0) throw Error("convolution divisor 0");
    const std::int64_t n = size > 0 ? size : 0;
    checkKernelRange(kernel, n * n);
    if (edgeMode == mirrorEdges && executionPath() == ExecutionPath::Fast)
        return convolveMirrorFast(image, kernel, size, divisor);

    const bool clamp = edgeMode != mirrorEdges;
    const std::int64_t anchor = clamp ? 2 : size / 2;
    const std::int64_t width = image.width, height = image.height;
    Pixel* const pixels = image.pixels;

    // Taps above or to the left read finished outputs, so another visiting order would change the
    // picture.
    for (std::int64_t i = 0; i < height; ++i) {
        for (std::int64_t j = 0; j < width; ++j) {
            std::int64_t sumR = 0, sumG = 0, sumB = 0;
            for (std::int64_t k = 0; k < n; ++k) {
                for (std::int64_t l = 0; l < n; ++l) {
                    // The kernel runs against the picture: in mirror mode with size 3, output
                    // column 10 reads columns 11, 10, 9 for k = 0, 1, 2.
                    const std::int64_t rawX = j + anchor - k, rawY = i + anchor - l;
                    const std::int64_t x = clamp ? clampIndex(rawX, width) : mirrorIndex(rawX, width);
                    const std::int64_t y = clamp ? clampIndex(rawY, height) : mirrorIndex(rawY, height);
                    // With width 2, raw column -3 mirrors to 2, still outside; its weight is
                    // dropped while the divisor stays the same.
                    if (x < 0 || x >= width || y < 0 || y >= height) continue;
                    const Pixel& p = pixels[y * width + x];
                    const std::int64_t w = kernel[l * n + k];
                    sumR += p.r * w;
                    sumG += p.g * w;
                    sumB += p.b * w;
                }
            }
            // The sign goes before the division: a sum of -300 over divisor 3 stores 100 here, but
            // 0 in mirror mode.
            if (clamp) {
                sumR = std::llabs(sumR);
                sumG = std::llabs(sumG);
                sumB = std::llabs(sumB);
            }
            // Integer division truncates toward zero; the store then only clamps.
            setClampedRGB(pixels[i * width + j], static_cast<double>(sumR / divisor),
                          static_cast<double>(sumG / divisor), static_cast<double>(sumB / divisor));
        }
    }
}


pipeline::StagePtr convolveStage(const std::int32_t* kernel, int size, int divisor) {
    if (divisor == 0) throw Error("convolution divisor 0");
    const std::int64_t n = size > 0 ? size : 0;
    checkKernelRange(kernel, n * n);
    // The stage's work runs after this call returns, so its closures share a copy of the weights.
    auto weights = std::make_shared<const std::vector<std::int32_t>>(kernel, kernel + n * n);
    if (!convolveMirrorRowsStream(size))
        return std::make_unique<pipeline::WholeStage>([weights, size, divisor](ImagePtr picture) {
            convolve(*picture, weights->data(), size, divisor, mirrorEdges);
            return picture;
        });
    const int half = size / 2;
    // Size 4 has half 2, so it needs 1 row above and 2 below.
    return std::make_unique<pipeline::WindowStage>(
        size - 1 - half, half,
        [weights, size, divisor](Pixel* window, std::int32_t top, std::int32_t width, std::int32_t height,
                                 std::int32_t first, std::int32_t last) {
            convolveMirrorRowsFast({window, top, width, height}, first, last, weights->data(), size, divisor);
        });
}

}  // namespace img
