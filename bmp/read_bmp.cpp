/*
 * Decodes an uncompressed 24-bit bottom-up BMP from a stream. The header is read and checked
 * first, then the gap up to the pixel data is skipped, then all rows are read into memory and
 * turned into pixels. The stream is only read forward, never sought, so pipes work as well as
 * files. Each failed check throws Error before the picture is allocated.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "bmp/bmp_format.h"
#include "image/error.h"

namespace img {

namespace {

// Reads exactly n bytes or throws; grows the buffer only as data arrives, so
// a header that claims a huge picture costs nothing until the bytes exist.
void readExactly(std::FILE* stream, std::vector<std::uint8_t>& out, std::uint64_t n, const char* what) {
    constexpr std::size_t chunk = 1 << 20;
    out.clear();
    while (out.size() < n) {
        // At most 1 MiB per step: a request for 2.5 MiB is read as 1, 1 and 0.5.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, n - out.size()));
        const std::size_t old = out.size();
        out.resize(old + want);
        const std::size_t got = std::fread(out.data() + old, 1, want, stream);
        // Cuts the buffer back to what arrived, so it holds no bytes that were not read.
        out.resize(old + got);
        if (got < want) throw Error(std::string("the file ends early, in the ") + what);
    }
}

}  // namespace

ImagePtr readBmp(std::FILE* stream) {
    std::vector<std::uint8_t> header;
    // 54 bytes are the 14-byte file header and the 40-byte information header; the fields below
    // are at fixed offsets in them.
    readExactly(stream, header, 54, "header");
    if (header[0] != 'B' || header[1] != 'M') throw Error("not a BMP picture (no \"BM\" signature)");
    const std::uint32_t dataOffset = readUint32(&header[10]);
    const std::uint32_t infoSize = readUint32(&header[14]);
    const std::int32_t width = readInt32(&header[18]);
    const std::int32_t height = readInt32(&header[22]);
    const std::uint16_t planes = readUint16(&header[26]);
    const std::uint16_t bits = readUint16(&header[28]);
    const std::uint32_t compression = readUint32(&header[30]);

    if (infoSize != 40) throw Error("unsupported BMP information header size " + std::to_string(infoSize));
    if (planes != 1) throw Error("bad BMP planes " + std::to_string(planes) + " (must be 1)");
    if (bits != 24 || compression != 0)
        throw Error("unsupported BMP format: " + std::to_string(bits) + " bits per pixel, compression " +
                    std::to_string(compression));
    // Negative sizes must be refused before the casts to unsigned below, which would turn them
    // into huge values.
    if (width < 0) throw Error("bad BMP width " + std::to_string(width));
    if (height < 0) throw Error("unsupported top-down BMP (negative height)");
    // Also keeps the unsigned subtraction dataOffset - 54 below from wrapping round.
    if (dataOffset < 54) throw Error("bad BMP pixel data offset " + std::to_string(dataOffset));
    const std::int32_t count = checkedPixelCount(width, height);
    (void)count;

    std::vector<std::uint8_t> data;
    // Reads the gap only to step over it; the next readExactly clears the buffer. An offset of
    // exactly 54 reads nothing.
    readExactly(stream, data, dataOffset - 54, "gap before the pixel data");
    const std::uint64_t rowBytes = bmpRowBytes(width);
    readExactly(stream, data, rowBytes * static_cast<std::uint64_t>(height), "pixel data");

    // Uninitialized storage is enough because the loops below set every pixel.
    auto image = std::make_unique<Image>(Image::uninitialized(width, height));
    for (std::int32_t i = 0; i < height; ++i) {
        const std::uint8_t* row = data.data() + rowBytes * i;
        // The file's first row is the picture's bottom one: with height 3, file rows 0, 1, 2 go to
        // picture rows 2, 1, 0.
        Pixel* dst = image->pixels + static_cast<std::size_t>(height - 1 - i) * width;
        // The file stores blue, green, red. It has no alpha, so each pixel becomes opaque, and
        // padding at the row's end is never looked at.
        for (std::int32_t j = 0; j < width; ++j) dst[j] = Pixel{row[3 * j + 2], row[3 * j + 1], row[3 * j], 255};
    }
    return image;
}

}  // namespace img
