/*
 * Loads the colour table as opaque pixels and expands packed indices through it. The table's size
 * comes from the checked layout, and the source must stand right after the headers when it is
 * read. Each index goes through paletteColour, which throws for one the table lacks.
 */
#include "codec/bmp/palette.h"

#include <string>

#include "image/error.hpp"

namespace img {

std::vector<Pixel> readPalette(BmpInput& source, const BmpLayout& layout) {
    std::vector<std::uint8_t> table(std::size_t{layout.paletteEntries} * layout.paletteEntryBytes);
    source.read(table.data(), table.size(), "colour table");
    std::vector<Pixel> palette(layout.paletteEntries);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::uint8_t* e = table.data() + i * layout.paletteEntryBytes;
        // Stored blue first, so the bytes are swapped; a fourth byte, where entries have one, is
        // ignored.
        palette[i] = Pixel{e[2], e[1], e[0], 255};
    }
    return palette;
}

void throwIndexPastPalette(unsigned index, std::size_t entries) {
    throw Error("BMP pixel uses colour " + std::to_string(index) + ", past the " + std::to_string(entries) +
                "-entry colour table");
}

void decodeIndexedRow(const std::uint8_t* row, std::uint16_t bits, const std::vector<Pixel>& palette, Pixel* out,
                      std::int32_t width) {
    const unsigned perByte = 8 / bits;
    const unsigned valueMask = (1u << bits) - 1;
    for (std::int32_t j = 0; j < width; ++j) {
        const auto column = static_cast<std::uint32_t>(j);
        // With 4-bit pixels, column 3 is in byte 1 with shift 8 - 4 * 2 = 0, the low half.
        const unsigned shift = 8 - bits * (column % perByte + 1);
        out[j] = paletteColour(palette, (row[column / perByte] >> shift) & valueMask);
    }
}

}  // namespace img
