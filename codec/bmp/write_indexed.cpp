// BMPs of 1, 4 or 8 bits a pixel: a colour table of the picture's own
// colours, in ascending order of their r, g, b (black first), and rows of
// indices. Far smaller than 24 bits for a two-level or few-colour picture.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/bmp/bmp_format.h"
#include "codec/bmp/write_indexed.h"
#include "codec/picture_rows.h"
#include "image/error.hpp"

namespace img {

namespace {

std::uint32_t packed(const Pixel& p) { return std::uint32_t{p.r} << 16 | std::uint32_t{p.g} << 8 | p.b; }

}  // namespace

void writeIndexedBmp(codec::RowSource& in, int bits, codec::ByteSink& out) {
    const codec::WholePicture whole(in);
    const Image& image = whole.get();
    const std::size_t entries = std::size_t{1} << bits;

    // The colours, alpha left out as every BMP leaves it.
    // The colours, alpha left out as every BMP leaves it, kept in order; one
    // more than the table holds is enough to refuse.
    std::vector<std::uint32_t> colours;
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        const std::uint32_t c = packed(image.pixels[i]);
        const auto at = std::lower_bound(colours.begin(), colours.end(), c);
        if (at != colours.end() && *at == c) continue;
        colours.insert(at, c);
        if (colours.size() > entries)
            throw Error("-bmp-depth " + std::to_string(bits) + ": the picture has more colours than the " +
                        std::to_string(entries) + " a " + std::to_string(bits) +
                        "-bit BMP holds (-FloydSteinbergDither or -quantize can reduce them)");
    }

    const std::int32_t width = image.width, height = image.height;
    const std::uint64_t rowBytes = storedRowBytes(width, static_cast<std::uint32_t>(bits));
    const auto tableBytes = static_cast<std::uint32_t>(4 * entries);
    const auto dataSize = static_cast<std::uint32_t>(rowBytes * static_cast<std::uint64_t>(std::max(height, 0)));
    std::vector<std::uint8_t> header(54 + tableBytes, 0);
    ByteWriter w{header.data()};
    w.uint16(19778);
    w.uint32(54 + tableBytes + dataSize);
    w.uint16(0);
    w.uint16(0);
    w.uint32(54 + tableBytes);
    w.uint32(40);
    w.int32(width);
    w.int32(height);
    w.uint16(1);
    w.uint16(static_cast<std::uint32_t>(bits));
    w.uint32(0);
    w.uint32(dataSize);
    w.int32(2925);
    w.int32(2925);
    w.uint32(static_cast<std::uint32_t>(entries));
    w.uint32(0);
    // The table in b, g, r, 0 order; entries past the colours stay 0.
    for (const std::uint32_t c : colours) w.uint32(c);
    out.write(header.data(), header.size());

    // Rows bottom first, the leftmost pixel in the highest bits of its byte.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
    for (std::int32_t y = height - 1; y >= 0; --y) {
        std::fill(row.begin(), row.end(), 0);
        for (std::int32_t x = 0; x < width; ++x) {
            const auto index = static_cast<std::uint32_t>(
                std::lower_bound(colours.begin(), colours.end(), packed(image.at(x, y))) - colours.begin());
            const std::uint64_t bit = static_cast<std::uint64_t>(x) * bits;
            row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - bits - bit % 8));
        }
        out.write(row.data(), row.size());
    }
}

}  // namespace img
