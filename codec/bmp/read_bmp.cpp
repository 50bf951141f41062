#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/bmp/bgr_rows.h"
#include "codec/bmp/bit_fields.h"
#include "codec/bmp/bmp_header.h"
#include "codec/bmp/bmp_input.h"
#include "codec/bmp/palette.h"
#include "codec/bmp/rle.h"
#include "codec/bmp/row_blocks.h"
#include "codec/codec_error.h"
#include "codec/picture_rows.h"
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

void checkLength(const BmpInput& source, const BmpLayout& layout) {
    const std::uint64_t needed = layout.rowBytes * static_cast<std::uint64_t>(layout.height);
    if (source.seekable() && needed > source.remaining())
        throw codec::DecodeError(codec::Format::Bmp, codec::Fault::Truncated,
                                 "the file ends early: the pixel data needs " + std::to_string(needed) + " bytes, " +
                                     std::to_string(source.remaining()) + " follow");
}

// Hands on the rows of an uncompressed picture in blocks of stored rows,
// decoding each block while the next one is read. Reversed: a bottom-up
// file that can seek is read block by block from its end, so that its rows
// go top row first.
void streamPlainRows(BmpInput& source, const BmpLayout& layout, const RowDecoder& decode, codec::RowSink& out,
                     bool reversed) {
    const std::uint64_t rowBytes = layout.rowBytes;
    const auto width = static_cast<std::size_t>(layout.width);
    const std::uint64_t perBlock = std::min<std::uint64_t>(rowblocks::rowsPerBlock(rowBytes), layout.height);
    const std::uint64_t dataStart = source.position();
    std::vector<Pixel> scratch;  // for rows the sink has no place for
    std::vector<Pixel*> targets(static_cast<std::size_t>(perBlock));
    // Block row k of the block from row first: its picture row and its place in the block.
    auto imageRowOf = [&](std::int32_t first, std::int32_t k) {
        return reversed || layout.topDown ? first + k : layout.height - 1 - (first + k);
    };
    auto readBlock = [&](std::uint8_t* block, std::int32_t first, std::int32_t count) {
        if (reversed && !source.seekTo(dataStart + static_cast<std::uint64_t>(layout.height - first - count) * rowBytes))
            throw codec::DecodeError(codec::Format::Bmp, codec::Fault::Truncated, "the file cannot be read back");
        source.read(block, static_cast<std::size_t>(count * rowBytes), "pixel data");
    };
    auto decodeBlock = [&](std::uint8_t* block, std::int32_t first, std::int32_t count) {
        for (std::int32_t k = 0; k < count; ++k) {
            Pixel* place = out.place(imageRowOf(first, k));
            if (!place && scratch.empty()) scratch.resize(static_cast<std::size_t>(perBlock) * width);
            targets[k] = place ? place : scratch.data() + static_cast<std::size_t>(k) * width;
        }
        rowblocks::forEachRow(count, rowBytes, [&](std::int32_t k) {
            const std::int32_t stored = reversed ? count - 1 - k : k;
            decode(block + static_cast<std::uint64_t>(stored) * rowBytes, targets[k]);
        });
        for (std::int32_t k = 0; k < count; ++k) out.row(imageRowOf(first, k), targets[k]);
    };
    rowblocks::pipeline(layout.height, rowBytes, readBlock, decodeBlock);
    // Left where a read from the start would leave it: after the pixel data.
    if (reversed) source.seekTo(dataStart + static_cast<std::uint64_t>(layout.height) * rowBytes);
}

Image readRlePixels(BmpInput& source, const BmpLayout& layout, const std::vector<Pixel>& palette) {
    // The end of RLE data shows only in its codes: take what the input holds.
    const std::vector<std::uint8_t> data = source.readRest();
    const std::uint64_t pixels = static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height);
    if (pixels > rleFreePixels && pixels / rlePixelsPerByte > data.size())
        throw codec::DecodeError(codec::Format::Bmp, codec::Fault::Truncated, "the RLE data (" + std::to_string(data.size()) + " bytes) is far too short for a " +
                    std::to_string(layout.width) + " x " + std::to_string(layout.height) + " picture");
    Image image(layout.width, layout.height);
    const std::size_t used = decodeRle(data, layout, palette, image);
    source.giveBack(data.size() - used);
    return image;
}

}  // namespace

namespace {

// A colour table's index bits; the widest channel of 16-bit pixels (5 by
// default); 8 for 24- and 32-bit pixels.
int bitsPerSample(const BmpLayout& layout) {
    if (layout.bits <= 8) return layout.bits;
    if (layout.bits != 16) return 8;
    int widest = 0;
    for (int k = 0; k < 3; ++k) {
        int n = 0;
        for (std::uint32_t m = layout.masks[k]; m; m &= m - 1) ++n;
        widest = n > widest ? n : widest;
    }
    return widest ? widest : 5;
}

void readBmpRows(BmpInput& source, codec::RowSink& out) {
    const BmpLayout layout = readBmpHeaders(source);
    std::vector<Pixel> palette = readPalette(source, layout);
    source.skip(layout.dataOffset - source.position(), "gap before the pixel data");
    codec::PictureHeader header;
    header.format = codec::Format::Bmp;
    header.width = layout.width;
    header.height = layout.height;
    header.metadata.bitsPerSample = bitsPerSample(layout);
    // Colour, without alpha (an alpha mask is checked but not used).
    header.metadata.colourType = {true, false, false};
    if (layout.encoding == BmpEncoding::Rle8 || layout.encoding == BmpEncoding::Rle4) {
        // RLE codes may jump anywhere: the picture is decoded whole.
        ImagePtr image = std::make_unique<Image>(readRlePixels(source, layout, palette));
        header.whole = true;
        out.begin(header);
        if (!out.take(image))
            for (std::int32_t y = 0; y < image->height; ++y)
                out.row(y, image->pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image->width));
        out.end();
        return;
    }
    header.unmeasured = !source.seekable();
    const RowDecoder decode(layout, std::move(palette));
    // A file too short for its pixel data is refused before the sink makes
    // room for the rows.
    checkLength(source, layout);
    const bool reversed = !layout.topDown && source.seekTo(source.position());
    header.bottomUp = !layout.topDown && !reversed;
    out.begin(header);
    streamPlainRows(source, layout, decode, out, reversed);
    out.end();
}

ImagePtr readBmpFrom(BmpInput& source) {
    codec::ImageSink sink;
    readBmpRows(source, sink);
    return sink.release();
}

}  // namespace

ImagePtr readBmp(std::FILE* stream) {
    BmpInput source(stream);
    return readBmpFrom(source);
}

ImagePtr readBmp(const std::uint8_t* data, std::size_t size) {
    BmpInput source(data, size);
    return readBmpFrom(source);
}

namespace codec {

void decodeRowsBmp(codec::ByteSource& in, const DecodeOptions&, RowSink& out) {
    img::BmpInput source(in);
    readBmpRows(source, out);
}

}  // namespace codec

}  // namespace img
