#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "codec/bmp/bgr_rows.h"
#include "codec/bmp/bmp_format.h"
#include "codec/bmp/row_blocks.h"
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

[[noreturn]] void writeFailed() {
    throw Error(std::string("cannot write the picture: ") + std::strerror(errno ? errno : EIO));
}

// Writes the file through put(bytes, count), which throws on failure.
template <typename Put>
void writeBmpTo(const Image& image, Put&& put) {
    const std::int32_t height = image.height > 0 ? image.height : 0;
    const std::uint64_t rowBytes = bmpRowBytes(image.width);
    // The size fields are 32-bit; they carry the low bits of the true sizes.
    const auto dataSize = static_cast<std::uint32_t>(rowBytes * static_cast<std::uint64_t>(height));

    std::uint8_t header[54];
    ByteWriter w{header};
    w.uint16(19778);
    w.uint32(dataSize + 54);
    w.uint16(0);
    w.uint16(0);
    w.uint32(54);
    w.uint32(40);
    w.int32(image.width);
    w.int32(image.height);
    w.uint16(1);
    w.uint16(24);
    w.uint32(0);
    w.uint32(dataSize);
    w.int32(2925);
    w.int32(2925);
    w.uint32(0);
    w.uint32(0);

    put(header, sizeof header);
    if (rowBytes == 0 || height == 0) return;

    // Rows are written in blocks: a few block writes instead of one call per
    // row or byte, each block written while the next one is encoded.
    // Stored row i holds image row height - 1 - i.
    const bool fast = executionPath() == ExecutionPath::Fast;
    auto encodeBlock = [&](std::uint8_t* block, std::int32_t first, std::int32_t count) {
        rowblocks::forEachRow(count, rowBytes, [&](std::int32_t k) {
            const Pixel* src = image.pixels + static_cast<std::size_t>(height - 1 - (first + k)) * image.width;
            encodeRow(src, image.width, block + static_cast<std::uint64_t>(k) * rowBytes, rowBytes, fast);
        });
    };
    auto writeBlock = [&](std::uint8_t* block, std::int32_t, std::int32_t count) {
        put(block, static_cast<std::size_t>(count * rowBytes));
    };
    rowblocks::pipeline(height, rowBytes, encodeBlock, writeBlock);
}

}  // namespace

void writeBmp(const Image& image, std::FILE* stream) {
    errno = 0;
    writeBmpTo(image, [&](const std::uint8_t* bytes, std::size_t count) {
        if (std::fwrite(bytes, 1, count, stream) != count) writeFailed();
    });
    if (std::ferror(stream)) writeFailed();
}

void writeBmp(const Image& image, std::vector<std::uint8_t>& out) {
    out.reserve(out.size() + 54 + static_cast<std::size_t>(bmpRowBytes(image.width)) *
                                      static_cast<std::size_t>(image.height > 0 ? image.height : 0));
    writeBmpTo(image, [&](const std::uint8_t* bytes, std::size_t count) { out.insert(out.end(), bytes, bytes + count); });
}

}  // namespace img
