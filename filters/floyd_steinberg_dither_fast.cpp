// Floyd–Steinberg as a wavefront. Every error share is a whole number of
// sixteenths, and so is every value of the reference's double planes, so
// integer sixteenths hold exactly the same values. Row r needs the shares
// of row r - 1 up to one column to its right, and a row's errors are alive
// only while it and the row above it are being dithered.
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
// every row runs at least two columns behind the row above, so the row that
// used a buffer before has read each cell before it is written again (two
// buffers would do; four leave room).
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

    // What one row works on.
    struct Row {
        Pixel* pixels;
        std::int32_t* here;   // the errors it receives
        std::int32_t* below;  // the errors it hands to the next row
        std::int32_t* carry;  // its share to the right, across blocks
        bool hasBelow;
    };
    auto rowOf = [&](int r) {
        return Row{image.pixels + static_cast<std::size_t>(r) * width,
                   ring.get() + static_cast<std::size_t>(r % ringRows) * width * 3,
                   ring.get() + static_cast<std::size_t>((r + 1) % ringRows) * width * 3,
                   carries.get() + static_cast<std::size_t>(r) * 3, r + 1 < height};
    };
    // One pixel: the same steps as the reference, in sixteenths.
    auto ditherPixel = [&](const Row& row, int j) {
        std::int32_t* const here = row.here;
        std::int32_t* const below = row.below;
        std::int32_t* const carry = row.carry;
        const bool hasBelow = row.hasBelow;
        Pixel& pixel = row.pixels[j];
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
    };

    // Rows in groups, each row of a group `skew` columns behind the one
    // above (it needs the shares of the row above up to one column to its
    // right), so that the rows' chains overlap on one thread and threads
    // hand over a quarter as often. The first row of a group needs the last
    // row of the group above, which trails that group's first row.
    constexpr int groupRows = 4, skew = 2;
    const int groups = (height + groupRows - 1) / groupRows;
    const int lag = std::min(image.width, 1 + (groupRows - 1) * skew);
    wavefront(groups, image.width, lag, [&](int g, int begin, int end) {
        const int r0 = g * groupRows, rows = std::min(height - r0, groupRows);
        Row group[groupRows];
        for (int k = 0; k < rows; ++k) group[k] = rowOf(r0 + k);
        const int stop = end == image.width ? end + (rows - 1) * skew : end;
        for (int t = begin; t < stop; ++t)
            for (int k = 0; k < rows; ++k) {
                const int j = t - k * skew;
                if (j >= 0 && j < image.width) ditherPixel(group[k], j);
            }
    });
}

}  // namespace img
