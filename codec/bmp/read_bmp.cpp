#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/bmp/bgr_rows.h"
#include "codec/bmp/bit_fields.h"
#include "codec/bmp/bmp_header.h"
#include "codec/bmp/byte_source.h"
#include "codec/bmp/palette.h"
#include "codec/bmp/rle.h"
#include "codec/bmp/row_blocks.h"
#include "image/error.hpp"
#include "codec/bmp/bmp.h"
#include "core/parallel.h"

namespace img {

namespace {

// RLE codes of two bytes fill at most 255 pixels; real encoders stay near
// that. Far sparser data (a few bytes "describing" gigapixels of black) is
// refused before the picture is allocated.
constexpr std::uint64_t rlePixelsPerByte = 1024;
constexpr std::uint64_t rleFreePixels = 1 << 20;

// Turns stored rows of an uncompressed picture into pixels.
class RowDecoder {
public:
    RowDecoder(const BmpLayout& layout, std::vector<Pixel> palette)
        : bits_(layout.bits), width_(layout.width), palette_(std::move(palette)),
          fast_(executionPath() == ExecutionPath::Fast) {
        for (int k = 0; k < 3; ++k) fields_[k] = BitField(layout.masks[k]);
    }
    void operator()(const std::uint8_t* row, Pixel* out) const {
        switch (bits_) {
            case 24: fast_ ? bgrToPixelsFast(row, out, width_) : bgrToPixelsReference(row, out, width_); break;
            case 16: case 32: decodeBitFieldRow(row, bits_, fields_, out, width_); break;
            default: decodeIndexedRow(row, bits_, palette_, out, width_); break;
        }
    }

private:
    std::uint16_t bits_;
    std::int32_t width_;
    std::vector<Pixel> palette_;
    BitField fields_[3];
    bool fast_;
};

Pixel* imageRow(Image& image, const BmpLayout& layout, std::int32_t stored) {
    const std::int32_t y = layout.topDown ? stored : layout.height - 1 - stored;
    return image.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
}

// Reads the rows of an uncompressed picture in blocks, so that no copy of
// the whole file is held next to the image.
Image readPlainPixels(ByteSource& source, const BmpLayout& layout, const RowDecoder& decode) {
    const std::uint64_t rowBytes = layout.rowBytes;
    const std::uint64_t needed = rowBytes * static_cast<std::uint64_t>(layout.height);
    auto readBlock = [&](std::uint8_t* block, std::int32_t, std::int32_t count) {
        source.read(block, static_cast<std::size_t>(count * rowBytes), "pixel data");
    };
    auto decodeBlock = [&](Image& image, const std::uint8_t* block, std::int32_t first, std::int32_t count) {
        rowblocks::forEachRow(count, rowBytes, [&](std::int32_t k) {
            decode(block + static_cast<std::uint64_t>(k) * rowBytes, imageRow(image, layout, first + k));
        });
    };

    if (source.seekable()) {
        // A file has been measured: allocate, then decode each block while
        // the next one is read.
        if (needed > source.remaining())
            throw Error("the file ends early: the pixel data needs " + std::to_string(needed) + " bytes, " +
                        std::to_string(source.remaining()) + " follow");
        Image image = Image::uninitialized(layout.width, layout.height);
        rowblocks::pipeline(layout.height, rowBytes, readBlock,
                            [&](std::uint8_t* block, std::int32_t first, std::int32_t count) {
                                decodeBlock(image, block, first, count);
                            });
        return image;
    }

    // A pipe tells its length only by delivering: gather the blocks as they
    // arrive, and allocate the picture once all of them have.
    if (needed == 0) return Image::uninitialized(layout.width, layout.height);
    const std::uint64_t perBlock = rowblocks::rowsPerBlock(rowBytes);
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    std::vector<std::pair<std::int32_t, std::int32_t>> spans;  // first row, row count
    for (std::int32_t first = 0; first < layout.height; first += spans.back().second) {
        const auto count = static_cast<std::int32_t>(std::min<std::uint64_t>(perBlock, layout.height - first));
        blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(count * rowBytes));
        spans.emplace_back(first, count);
        readBlock(blocks.back().get(), first, count);
    }
    Image image = Image::uninitialized(layout.width, layout.height);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        decodeBlock(image, blocks[k].get(), spans[k].first, spans[k].second);
        blocks[k].reset();
    }
    return image;
}

Image readRlePixels(ByteSource& source, const BmpLayout& layout, const std::vector<Pixel>& palette) {
    // The end of RLE data shows only in its codes: take what the input holds.
    const std::vector<std::uint8_t> data = source.readRest();
    const std::uint64_t pixels = static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height);
    if (pixels > rleFreePixels && pixels / rlePixelsPerByte > data.size())
        throw Error("the RLE data (" + std::to_string(data.size()) + " bytes) is far too short for a " +
                    std::to_string(layout.width) + " x " + std::to_string(layout.height) + " picture");
    Image image(layout.width, layout.height);
    const std::size_t used = decodeRle(data, layout, palette, image);
    source.giveBack(data.size() - used);
    return image;
}

}  // namespace

namespace {

ImagePtr readBmpFrom(ByteSource& source) {
    const BmpLayout layout = readBmpHeaders(source);
    std::vector<Pixel> palette = readPalette(source, layout);
    source.skip(layout.dataOffset - source.position(), "gap before the pixel data");
    if (layout.encoding == BmpEncoding::Rle8 || layout.encoding == BmpEncoding::Rle4)
        return std::make_unique<Image>(readRlePixels(source, layout, palette));
    return std::make_unique<Image>(readPlainPixels(source, layout, RowDecoder(layout, std::move(palette))));
}

}  // namespace

ImagePtr readBmp(std::FILE* stream) {
    ByteSource source(stream);
    return readBmpFrom(source);
}

ImagePtr readBmp(std::FILE* stream, const std::uint8_t* taken, std::size_t count) {
    ByteSource source(stream, taken, count);
    return readBmpFrom(source);
}

ImagePtr readBmp(const std::uint8_t* data, std::size_t size) {
    ByteSource source(data, size);
    return readBmpFrom(source);
}

}  // namespace img
