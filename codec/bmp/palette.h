#pragma once
#include <cstdint>
#include <vector>

#include "codec/bmp/bmp_header.h"
#include "codec/bmp/bmp_input.h"
#include "core/pixel.h"

namespace img {

// Reads the colour table the layout describes (entries in b, g, r order).
std::vector<Pixel> readPalette(BmpInput& source, const BmpLayout& layout);

[[noreturn]] void throwIndexPastPalette(unsigned index, std::size_t entries);

// The colour of an index; an index the table does not hold is an error, so
// nothing past the table is ever read.
inline const Pixel& paletteColour(const std::vector<Pixel>& palette, unsigned index) {
    if (index >= palette.size()) [[unlikely]]
        throwIndexPastPalette(index, palette.size());
    return palette[index];
}

// Decodes one stored row of 1-, 4- or 8-bit indices, the leftmost pixel in
// the highest bits of each byte.
void decodeIndexedRow(const std::uint8_t* row, std::uint16_t bits, const std::vector<Pixel>& palette, Pixel* out,
                      std::int32_t width);

}  // namespace img
