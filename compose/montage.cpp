// A contact sheet: pictures in a grid of cells, each fitted as -pad fits it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compose/layout.h"
#include "image/error.hpp"
#include "image/operations.hpp"

namespace img {

// Cells fill row by row in the order of pictures; a last row that is not full keeps background in
// its spare cells.
ImagePtr montage(const std::vector<const Image*>& pictures, std::int32_t columns, std::int32_t cellWidth,
                 std::int32_t cellHeight, std::int32_t gap, Pixel background) {
    if (pictures.empty()) throw Error("montage: no pictures");
    // At least one column, so the division for rows below cannot be by zero.
    montageColumns.check(columns);
    montageGaps.check(gap);
    if (cellWidth < 1 || cellHeight < 1)
        throw Error("montage: cells of " + std::to_string(cellWidth) + " x " + std::to_string(cellHeight) + "; each side at least 1");
    // Rounded up: 7 pictures in 3 columns give (7 + 3 - 1) / 3 = 3 rows.
    const std::int64_t rows = (static_cast<std::int64_t>(pictures.size()) + columns - 1) / columns;
    // The gap between the cells and around them.
    const std::int64_t width = columns * (std::int64_t{cellWidth} + gap) + gap;
    const std::int64_t height = rows * (std::int64_t{cellHeight} + gap) + gap;
    // Throws before the sheet is allocated; the size limit also keeps the narrowing casts and the
    // 32-bit cellWidth + gap below in range.
    checkedPixelCount(width, height);
    auto sheet = std::make_unique<Image>(Image::uninitialized(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)));
    std::fill(sheet->pixels, sheet->pixels + sheet->pixelCount, background);
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        const ImagePtr cell = pad(*pictures[k], cellWidth, cellHeight, background);
        // With 3 columns, cells 100 wide and gap 10, k = 5 falls in column 2: left = 10 + 2 * 110
        // = 230.
        const std::int64_t left = gap + static_cast<std::int64_t>(k % columns) * (cellWidth + gap);
        const std::int64_t top = gap + static_cast<std::int64_t>(k / columns) * (cellHeight + gap);
        for (std::int32_t y = 0; y < cellHeight; ++y)
            std::copy(&cell->at(0, y), &cell->at(0, y) + cellWidth, &sheet->at(static_cast<std::int32_t>(left), static_cast<std::int32_t>(top + y)));
    }
    return sheet;
}

}  // namespace img
