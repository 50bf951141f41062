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

// The size of every piece but the last.
constexpr std::size_t pieceBytes = 1 << 20;

// One piece: bytes [begin, end) of data, primed with the 32 KiB before begin
// (which must be there); last ends the stream. level 0..9; filtered says the
// data are filtered PNG rows, which are compressed by runs where that does
// as well (see the .cpp). The stream is the header, the pieces in order,
// and the Adler-32 of the whole, combined from the pieces'.
void compressPiece(const std::uint8_t* data, std::size_t begin, std::size_t end, bool last, int level, bool filtered,
                   std::vector<std::uint8_t>& piece);
// The stream's two header bytes for the level.
void zlibHeader(int level, std::uint8_t header[2]);

}  // namespace img::codec
