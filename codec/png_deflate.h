#pragma once
#include <cstdint>
#include <vector>

// One zlib stream made of independently compressed pieces, as parallel
// compressors make it: each piece of a fixed size is deflated on its own
// (primed with the 32 KiB before it, so matches still reach back), ends on a
// byte boundary with a sync flush, and only the last one is final; the
// Adler-32 of the whole is combined from the pieces'. The pieces are fixed by
// the data alone, so every thread count gives the same bytes.
namespace img::codec {

struct ZlibPieces {
    // The stream is header + pieces[0] + pieces[1] + ... + trailer.
    std::uint8_t header[2];
    std::vector<std::vector<std::uint8_t>> pieces;
    std::uint8_t trailer[4];  // Adler-32, big-endian
};

// level 0..9; filtered says the data are filtered PNG rows, which are
// compressed by runs where that does as well (see the .cpp).
ZlibPieces deflatePieces(const std::uint8_t* data, std::size_t size, int level, bool filtered);

}  // namespace img::codec
