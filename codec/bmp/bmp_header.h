#pragma once
#include <cstdint>

#include "codec/bmp/bmp_input.h"

namespace img {

enum class BmpEncoding { Plain, Rle8, Rle4, BitFields };

// What the headers say about the pixel data, checked for consistency.
struct BmpLayout {
    std::uint32_t headerSize = 0;
    std::uint32_t dataOffset = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;  // number of rows, never negative
    bool topDown = false;     // first stored row is the top row
    std::uint16_t bits = 0;
    BmpEncoding encoding = BmpEncoding::Plain;
    std::uint64_t rowBytes = 0;  // one stored row of an uncompressed picture
    // Red, green, blue and alpha masks of 16- and 32-bit pixels (the
    // defaults where the file gives none); alpha is checked but not used.
    std::uint32_t masks[4] = {0, 0, 0, 0};
    // The colour table of 1-, 4- and 8-bit pictures: how many entries to use
    // and their size (3 bytes in OS/2 1.x files, 4 elsewhere).
    std::uint32_t paletteEntries = 0;
    std::uint32_t paletteEntryBytes = 4;
};

// Reads the file header, the information header and any masks after it,
// leaving the source at the colour table. Throws img::Error naming the first
// thing that is wrong or unsupported.
BmpLayout readBmpHeaders(BmpInput& source);

}  // namespace img
