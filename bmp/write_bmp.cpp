/*
 * Encodes a picture as a 54-byte header followed by its rows, bottom row first, with one row
 * buffer reused throughout. Alpha is dropped. The first short write stops the loop, and the error
 * is thrown at the end.
 */
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "bmp/bmp_format.h"
#include "image/error.h"

namespace img {

void writeBmp(const Image& image, std::FILE* stream) {
    const std::uint32_t rowBytes = bmpRowBytes(image.width);
    // A height of zero or less counts as no pixel data, matching the row loop, which then writes
    // nothing.
    const std::uint32_t dataSize = rowBytes * static_cast<std::uint32_t>(image.height > 0 ? image.height : 0);

    std::uint8_t header[54];
    ByteWriter w{header};
    // 19778 is 77 * 256 + 66, the letters "BM" with the low byte first.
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

    bool ok = std::fwrite(header, 1, sizeof header, stream) == sizeof header;
    // Zero-filled once; the loop sets only the first 3 * width bytes, so any padding stays zero.
    std::vector<std::uint8_t> row(rowBytes, 0);
    for (std::int32_t i = 0; ok && i < image.height; ++i) {
        const Pixel* src = image.pixels + static_cast<std::size_t>(image.height - 1 - i) * image.width;
        for (std::int32_t j = 0; j < image.width; ++j) {
            row[3 * j] = src[j].b;
            row[3 * j + 1] = src[j].g;
            row[3 * j + 2] = src[j].r;
        }
        ok = std::fwrite(row.data(), 1, rowBytes, stream) == rowBytes;
    }
    // errno may be unset after a failed write, so EIO stands in to give the message a reason.
    if (!ok || std::ferror(stream))
        throw Error(std::string("cannot write the picture: ") + std::strerror(errno ? errno : EIO));
}

}  // namespace img
