#include "codec/png/deflate.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "image/error.hpp"

namespace img::codec {

namespace {

constexpr std::size_t window = 32768;

void deflatePiece(const std::uint8_t* data, bool last, std::size_t begin, std::size_t end, int level,
                  int strategy, std::vector<std::uint8_t>& out) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
        throw std::bad_alloc();
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end_{&z};
    if (begin > 0) {
        const std::size_t from = begin > window ? begin - window : 0;
        deflateSetDictionary(&z, data + from, static_cast<uInt>(begin - from));
    }
    out.resize(deflateBound(&z, static_cast<uLong>(end - begin)) + 16);
    z.next_in = const_cast<Bytef*>(data + begin);
    z.avail_in = static_cast<uInt>(end - begin);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (status == Z_STREAM_ERROR || z.avail_in != 0 || (last && status != Z_STREAM_END))
        throw Error("the PNG compressor failed");
    out.resize(out.size() - z.avail_out);
}

}  // namespace

void compressPiece(const std::uint8_t* data, std::size_t begin, std::size_t end, bool last, int level, bool filtered,
                   std::vector<std::uint8_t>& piece) {
    if (!filtered) return deflatePiece(data, last, begin, end, level, Z_DEFAULT_STRATEGY, piece);
    // Filtered rows of a photograph are mostly short runs of small values:
    // matching runs only compresses them as well as a full search, in a
    // fraction of the time. Graphics and textures repeat at longer
    // distances. The full search runs too, and the smaller is kept, where
    // the runs shrink the piece to an eighth (flat graphics: the search is
    // cheap there) or where the quickest search beats the runs on the
    // piece's first eighth (repeated detail).
    deflatePiece(data, last, begin, end, level, Z_RLE, piece);
    const std::size_t sample = std::min(end, begin + pieceBytes / 8);
    const bool sampleLast = last && sample == end;
    std::vector<std::uint8_t> runs, searched;
    bool search = piece.size() * 8 < end - begin;
    if (!search) {
        deflatePiece(data, sampleLast, begin, sample, level, Z_RLE, runs);
        deflatePiece(data, sampleLast, begin, sample, 1, Z_FILTERED, searched);
        search = searched.size() < runs.size();
    }
    if (search) {
        deflatePiece(data, last, begin, end, level, Z_FILTERED, searched);
        if (searched.size() < piece.size()) piece.swap(searched);
    }
}

void zlibHeader(int level, std::uint8_t header[2]) {
    // The header's level field: 0 fastest, 1 fast, 2 default, 3 best.
    const int flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    header[0] = 0x78;
    header[1] = static_cast<std::uint8_t>(flevel << 6);
    header[1] = static_cast<std::uint8_t>(header[1] + (31 - (0x78 * 256 + header[1]) % 31) % 31);
}

}  // namespace img::codec
