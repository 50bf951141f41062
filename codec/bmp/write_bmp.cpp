#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/bmp/bgr_rows.h"
#include "codec/bmp/bmp_format.h"
#include "codec/bmp/row_blocks.h"
#include "codec/bmp/write_indexed.h"
#include "codec/byte_io.h"
#include "codec/picture_rows.h"
#include "image/error.hpp"
#include "codec/bmp/bmp.h"
#include "core/parallel.h"

namespace img {

namespace {

// One stored row: b, g, r per pixel, then zero bytes up to the row length.
void encodeRow(const Pixel* src, std::int32_t width, std::uint8_t* dst, std::uint64_t rowBytes, bool fast) {
    if (fast)
        pixelsToBgrFast(src, width, dst);
    else
        pixelsToBgrReference(src, width, dst);
    std::memset(dst + 3 * static_cast<std::size_t>(width), 0, rowBytes - 3 * static_cast<std::uint64_t>(width));
}

// Writes the file, asking for the rows bottom first, as it stores them;
// rows that come one at a time go top row first where the sink can seek,
// each block of them at its place.
void writeBmpRows(codec::RowSource& in, codec::ByteSink& out) {
    const std::int32_t width = in.width(), height = in.height();
    const std::uint64_t rowBytes = bmpRowBytes(width);
    // The size fields are 32-bit; they carry the low bits of the true sizes.
    const auto dataSize = static_cast<std::uint32_t>(rowBytes * static_cast<std::uint64_t>(height));
    const bool placed = out.seekable() && !in.picture();

    std::uint8_t header[54];
    ByteWriter w{header};
    w.uint16(19778);
    w.uint32(dataSize + 54);
    w.uint16(0);
    w.uint16(0);
    w.uint32(54);
    w.uint32(40);
    w.int32(width);
    w.int32(height);
    w.uint16(1);
    w.uint16(24);
    w.uint32(0);
    w.uint32(dataSize);
    w.int32(2925);
    w.int32(2925);
    w.uint32(0);
    w.uint32(0);

    out.write(header, sizeof header);
    if (rowBytes == 0 || height == 0) return;

    // Rows are written in blocks: a few block writes instead of one call per
    // row or byte, each block written while the next one is encoded.
    // Stored row i holds picture row height - 1 - i.
    const bool fast = executionPath() == ExecutionPath::Fast;
    const auto perBlock = static_cast<std::size_t>(std::min<std::uint64_t>(rowblocks::rowsPerBlock(rowBytes), height));
    codec::SourceBlocks blocks(in, perBlock);
    // Placed: block b holds picture rows [first, first + count), stored rows
    // [height - first - count, height - first), the last picture row first.
    auto encodeBlock = [&](std::uint8_t* block, std::int32_t first, std::int32_t count) {
        const Pixel* const* rows = blocks.take(first, count, !placed);
        rowblocks::forEachRow(count, rowBytes, [&](std::int32_t k) {
            const std::int32_t stored = placed ? count - 1 - k : k;
            encodeRow(rows[k], width, block + static_cast<std::uint64_t>(stored) * rowBytes, rowBytes, fast);
        });
    };
    auto writeBlock = [&](std::uint8_t* block, std::int32_t first, std::int32_t count) {
        if (placed) out.seek(sizeof header + static_cast<std::uint64_t>(height - first - count) * rowBytes);
        out.write(block, static_cast<std::size_t>(count * rowBytes));
    };
    rowblocks::pipeline(height, rowBytes, encodeBlock, writeBlock);
    // The stream stands after the file, as when it is written in order.
    if (placed) out.seek(sizeof header + static_cast<std::uint64_t>(height) * rowBytes);
}

}  // namespace

void writeBmp(const Image& image, std::FILE* stream) {
    codec::FileSink sink(stream);
    codec::ImageSource rows(image);
    writeBmpRows(rows, sink);
}

void writeBmp(const Image& image, std::vector<std::uint8_t>& out) {
    out.reserve(out.size() + 54 + static_cast<std::size_t>(bmpRowBytes(image.width)) *
                                      static_cast<std::size_t>(image.height > 0 ? image.height : 0));
    codec::VectorSink sink(out);
    codec::ImageSource rows(image);
    writeBmpRows(rows, sink);
}

namespace codec {

void encodeRowsBmp(RowSource& in, const Metadata&, const WriteOptions& options, ByteSink& out) {
    if (options.bmpDepth != 24) return writeIndexedBmp(in, options.bmpDepth, out);
    writeBmpRows(in, out);
}

}  // namespace codec

}  // namespace img
