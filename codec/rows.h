#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/codec.h"
#include "image/io.hpp"
#include "image/pixel.hpp"

// The seam between the codecs and the row pipeline. A decoder reads from a
// ByteSource and hands rows to a RowSink in the order its format stores them;
// an encoder asks a RowSource for rows in the order its format stores them and
// writes to a ByteSink. A format that cannot give rows early decodes whole
// and then hands its rows on all the same.
namespace img::codec {

// Bytes in, from a file, a pipe or memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to size bytes; fewer only at the end of the data. Throws on a read error.
    virtual std::size_t read(void* data, std::size_t size) = 0;
};

// Bytes out, to a file, a pipe or memory. Throws on a write error.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const void* data, std::size_t size) = 0;
};

// What a decoder knows before its first row.
struct PictureHeader {
    Format format = Format::Bmp;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Rows arrive bottom row first (BMP's usual order); otherwise top first.
    bool bottomUp = false;
    // Rows arrive only once the whole picture is decoded (interlaced PNG,
    // progressive JPEG, GIF, WebP, tiled TIFF): a consumer gains nothing by
    // starting early.
    bool whole = false;
    Metadata metadata;
};

// Takes the rows of one picture. begin() comes first, then every row once,
// then end(). Row y counts from the top whatever the order.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void begin(const PictureHeader& header) = 0;
    virtual void row(std::int32_t y, const Pixel* pixels) = 0;
    virtual void end() = 0;
};

// Gives the rows of one picture to an encoder, each row once, in the order
// the encoder asks for them (top first, or bottom first for BMP). The
// pointer stays valid until the next call.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual std::int32_t width() const = 0;
    virtual std::int32_t height() const = 0;
    virtual const Pixel* row(std::int32_t y) = 0;
};

// What a decoder may be told: the picture's next step (a JPEG may decode at
// a smaller scale for a thumbnail).
struct DecodeOptions {
    ReadHint next;
};

using RowDecodeFunction = void (*)(ByteSource& in, const DecodeOptions& options, RowSink& out);
using RowEncodeFunction = void (*)(RowSource& in, const Metadata& metadata, const WriteOptions& options,
                                   ByteSink& out);

}  // namespace img::codec
