// Floyd–Steinberg as a wavefront. Every error share is a whole number of
// sixteenths, and so is every value of the reference's double planes, so
// integer sixteenths hold exactly the same values. Row r needs the shares
// of row r - 1 up to one column to its right (reach 1), and only two rows
// of errors are alive at a time: the row being dithered and the one below.
#include "filters/floyd_steinberg_dither_fast.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

#include "filters/component_table.h"
#include "filters/quantization.h"
#include "image/error.h"
#include "image/parallel.h"

namespace img {

namespace {

// Rolling error rows. Row r reads ring[r % 4] and writes ring[(r + 1) % 4];
// the wavefront keeps every row at least one column behind the row above,
// so the row that used a buffer before has read each cell before it is
// written again (two buffers would do; four leave room).
constexpr int ringRows = 4;

}  // namespace

void floydSteinbergDitherFast(Image& image, int nbits) {
    const QuantizationLevels setup = quantizationLevels(nbits);
    const ByteTable level =
        byteTable([&](std::uint8_t c) { return storeComponent(quantizeComponent(c, 0.0f, setup)); });
    const std::size_t width = static_cast<std::size_t>(image.width);
    const int height = image.height;
    if (image.pixelCount == 0) return;

    // Three channels per cell, in sixteenths.
    const std::size_t ringCells = ringRows * width * 3;
    const std::size_t carryCells = static_cast<std::size_t>(height) * 3;
    const std::unique_ptr<std::int32_t[]> ring(new (std::nothrow) std::int32_t[ringCells]());
    // The share each row carries to the right across its column blocks.
    const std::unique_ptr<std::int32_t[]> carries(new (std::nothrow) std::int32_t[carryCells]());
    if (!ring || !carries) throw Error("not enough memory for the dither's error planes");

    wavefront(height, image.width, 1, [&](int r, int begin, int end) {
        std::int32_t* const here = ring.get() + static_cast<std::size_t>(r % ringRows) * width * 3;
        std::int32_t* const below = ring.get() + static_cast<std::size_t>((r + 1) % ringRows) * width * 3;
        std::int32_t* const carry = carries.get() + static_cast<std::size_t>(r) * 3;
        const bool hasBelow = r + 1 < height;
        Pixel* const row = image.pixels + static_cast<std::size_t>(r) * width;
        for (int j = begin; j < end; ++j) {
            Pixel& pixel = row[j];
            std::uint8_t* const components[3] = {&pixel.r, &pixel.g, &pixel.b};
            const std::size_t cell = static_cast<std::size_t>(j) * 3;
            const bool right = static_cast<std::size_t>(j) + 1 < width;
            for (int q = 0; q < 3; ++q) {
                // trunc(value + error) clamped, with the error in sixteenths.
                const std::int32_t sixteenths = 16 * *components[q] + here[cell + q] + carry[q];
                const std::uint8_t carried =
                    sixteenths <= 0 ? 0 : static_cast<std::uint8_t>(std::min(255, sixteenths >> 4));
                const std::uint8_t quantized = level[carried];
                *components[q] = quantized;
                const std::int32_t error = carried - quantized;
                carry[q] = right ? error * 7 : 0;
                if (!hasBelow) continue;
                // The first share a cell below gets sets it; the later ones add.
                if (j == 0)
                    below[cell + q] = error * 5;
                else
                    below[cell + q] += error * 5;
                if (right) below[cell + 3 + q] = error;
                if (j > 0) below[cell - 3 + q] += error * 3;
            }
        }
    });
}

}  // namespace img
