#include "filters/floyd_steinberg_dither_fast.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>

#include "filters/quantization.h"
#include "image/error.hpp"
#include "core/parallel.h"
#include "core/pixel.h"

namespace img {

namespace {

// Every error is a whole number and every weight a sixteenth, so an error
// element held in sixteenths is exact, and pixel value plus error truncated
// toward zero is the arithmetic shift of 16 * value + error by four (a
// negative result clamps to 0 either way).
inline std::int32_t carriedValue(std::uint8_t component, std::int32_t sixteenths) {
    const std::int32_t v = (16 * std::int32_t{component} + sixteenths) >> 4;
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Row i reads error row i % 2 and writes error row (i + 1) % 2. The
// wavefront's reach of 2 keeps row i at least three columns behind row
// i - 1, so row i reads only elements row i - 1 has completed, and writes
// only elements of the row above's own error row that it has already read.
//
// Within a row, the below shares of pixel x are gathered in registers:
// element x of the next row is 1/16 of error x - 1, 5/16 of error x and
// 3/16 of error x + 1, stored once when error x + 1 is known. At the end of
// a column block the unfinished elements are left in the next row and the
// right share is added to this row, where the next block picks them up.
class Dither {
public:
    // Rows [top, top + count) of a picture height rows high, at pixels.
    Dither(Pixel* pixels, std::int32_t width, std::int32_t height, std::int32_t top, std::int32_t count, int nbits,
           std::int32_t* errors)
        : pixels_(pixels), width_(width), height_(height), top_(top), count_(count), errors_(errors) {
        const QuantizationLevels setup = quantizationLevels(nbits);
        for (int v = 0; v < 256; ++v) level_[v] = storeComponent(quantizeComponent(static_cast<std::uint8_t>(v), 0.0f, setup));
    }

    void run() {
        wavefront(count_, width_, 2, [this](int row, int begin, int end) { block(top_ + row, begin, end); });
    }

private:
    void block(int i, int begin, int end) const {
        const std::size_t rowLength = 3 * static_cast<std::size_t>(width_);
        std::int32_t* const here = errors_ + (i % 2) * rowLength;
        std::int32_t* const next = errors_ + ((i + 1) % 2) * rowLength;
        const bool below = i + 1 < height_;
        Pixel* const row = pixels_ + std::int64_t{i - top_} * width_;
        // Element c of column j of an error row.
        auto at = [](std::int64_t j, int c) { return static_cast<std::size_t>(3 * j + c); };

        // Per component: the right share for the next pixel, the partial
        // element x - 1 and the error of pixel x - 1 (as its 1/16 share of x).
        std::int32_t right[3] = {0, 0, 0}, pending[3] = {0, 0, 0}, previous[3] = {0, 0, 0};
        if (begin > 0 && below) {
            for (int c = 0; c < 3; ++c) {
                pending[c] = next[at(begin - 1, c)];
                previous[c] = next[at(begin, c)];
            }
        }
        const std::uint8_t* const level = level_.data();
        // One component of pixel j: the carried value, its level, and the
        // shares of its error.
        auto step = [&](std::uint8_t& component, int c, std::int32_t incoming) {
            const std::int32_t v = carriedValue(component, incoming + right[c]);
            const std::uint8_t q = level[v];
            component = q;
            const std::int32_t error = v - q;
            right[c] = 7 * error;
            return error;
        };
        for (int j = begin; j < end; ++j) {
            Pixel& p = row[j];
            std::int32_t* const e = here + at(j, 0);
            const std::int32_t er = step(p.r, 0, e[0]);
            const std::int32_t eg = step(p.g, 1, e[1]);
            const std::int32_t eb = step(p.b, 2, e[2]);
            if (below) {
                const std::int32_t errors[3] = {er, eg, eb};
                for (int c = 0; c < 3; ++c) {
                    if (j > 0) next[at(j - 1, c)] = pending[c] + 3 * errors[c];
                    pending[c] = previous[c] + 5 * errors[c];
                    previous[c] = errors[c];
                }
            }
        }
        if (end < width_) {
            for (int c = 0; c < 3; ++c) {
                here[at(end, c)] += right[c];
                if (below) {
                    if (end > 0) next[at(end - 1, c)] = pending[c];
                    next[at(end, c)] = previous[c];
                }
            }
        } else if (below) {
            for (int c = 0; c < 3; ++c) next[at(end - 1, c)] = pending[c];
        }
    }

    Pixel* pixels_;
    std::int32_t width_, height_, top_, count_;
    std::int32_t* errors_;
    std::array<std::uint8_t, 256> level_{};
};

}  // namespace

std::unique_ptr<std::int32_t[]> floydSteinbergErrors(std::int32_t width) {
    std::unique_ptr<std::int32_t[]> errors(new (std::nothrow) std::int32_t[2 * 3 * static_cast<std::size_t>(width)]());
    if (!errors) throw OutOfMemory("not enough memory for the dither's error rows");
    return errors;
}

void floydSteinbergRowsFast(Pixel* rows, std::int32_t width, std::int32_t height, std::int32_t top, std::int32_t count,
                            int nbits, std::int32_t* errors) {
    if (count > 0 && width > 0) Dither(rows, width, height, top, count, nbits, errors).run();
}

void floydSteinbergDitherFast(Image& image, int nbits) {
    if (image.pixelCount == 0) return;
    floydSteinbergRowsFast(image.pixels, image.width, image.height, 0, image.height, nbits,
                           floydSteinbergErrors(image.width).get());
}

}  // namespace img
