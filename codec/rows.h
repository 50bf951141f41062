#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/codec.h"
#include "codec/colours.h"
#include "image/io.hpp"
#include "image/pixel.hpp"

// The seam between the codecs and the row pipeline. A decoder reads from a
// ByteSource and hands rows to a RowSink in the order its format stores them;
// an encoder asks a RowSource for rows in the order its format stores them and
// writes to a ByteSink. A format that cannot give rows early decodes whole
// and then hands its rows on all the same.
//
// Storage order: BMP rows go bottom row first (unless the file says top-down),
// every other format's top row first. codecOf(format).bottomUp tells the
// order an encoder asks in; PictureHeader::bottomUp the order a decoder gives.
//
// Threads: a decoder calls its sink, and an encoder its source, one call at
// a time, but not always on the thread that called it (BMP and PNM move
// blocks of rows on the scheduler's threads, one block read or written
// while the next is converted).
namespace img::codec {

// Bytes in, from a file, a pipe or memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to size bytes; fewer only at the end of the data. Throws on a read error.
    virtual std::size_t read(void* data, std::size_t size) = 0;
    // The bytes left, where the source knows them (a file, memory): a decoder
    // may refuse a picture its input is too short for before it allocates.
    // False where only reading tells (a pipe).
    virtual bool remaining(std::uint64_t& bytes) const {
        (void)bytes;
        return false;
    }
    // Moves to the byte at position, counted from where the source began
    // (a BMP read top row first); false, with nothing moved, where it
    // cannot (a pipe). Throws on a seek error of a file that can.
    virtual bool seek(std::uint64_t position) {
        (void)position;
        return false;
    }
};

// Bytes out, to a file, a pipe or memory. Throws on a write error.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const void* data, std::size_t size) = 0;
    // Whether seek() can move the next write (a file written from its
    // start, not one that appends).
    virtual bool seekable() const { return false; }
    // Moves the next write to position, counted from where the sink began;
    // only where seekable(). Throws on a seek error.
    virtual void seek(std::uint64_t position) { (void)position; }
    // Writes size bytes again at offset, counted from the sink's first byte
    // and within what it has taken, and carries on where it stood; false,
    // and nothing written, where it cannot (a pipe). Throws on a write error.
    virtual bool rewrite(std::uint64_t offset, const void* data, std::size_t size) {
        (void)offset;
        (void)data;
        (void)size;
        return false;
    }
};

// A rectangle of the picture as the decoder gives it (upright): columns
// x .. x + width - 1 of rows y .. y + height - 1.
struct Region {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const Region&, const Region&) = default;
};

// What a decoder knows before its first row.
struct PictureHeader {
    Format format = Format::Bmp;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Rows arrive bottom row first (BMP's usual order); otherwise top first.
    bool bottomUp = false;
    // Rows arrive only once the whole picture is decoded (interlaced PNG,
    // progressive JPEG, GIF, WebP, tiled TIFF, a turned EXIF orientation): a
    // consumer gains nothing by starting early.
    bool whole = false;
    // The input's length was not known to hold the rows (an uncompressed
    // picture from a pipe): they may end early, so a sink that keeps the
    // whole picture makes room for rows as they come, not all at once.
    bool unmeasured = false;
    // The region of the picture the rows are, where the decoder was asked for
    // one and gives only that (width and height are then the region's);
    // zero-sized where the rows are the whole picture.
    Region region;
    Metadata metadata;
};

// Takes the rows of one picture. begin() comes first, then every row once,
// then end(). Row y counts from the top whatever the order. A decoder that
// fails throws between any two calls (a truncated stream after some rows);
// end() is then never called.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void begin(const PictureHeader& header) = 0;
    virtual void row(std::int32_t y, const Pixel* pixels) = 0;
    virtual void end() = 0;
    // Where row y may be decoded in place: the sink's own storage for it,
    // valid until row(y), or null. A decoder that uses it still calls
    // row(y, that pointer). Decoders ask for at most a block of rows ahead.
    virtual Pixel* place(std::int32_t y) {
        (void)y;
        return nullptr;
    }
    // A decoder that has the whole picture (header.whole) may offer it here,
    // between begin() and end(), instead of its rows: a sink that keeps
    // pictures takes it without a copy and returns true; any other sink
    // returns false and gets the rows.
    virtual bool take(ImagePtr& picture) {
        (void)picture;
        return false;
    }
    // What the decoder learns after begin() and tells before end(): damaged
    // data it decoded all the same. A sink that keeps the header's metadata
    // adds it to its warnings; the tool's runner tells it at once.
    virtual void warn(const std::string& warning) { (void)warning; }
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
    // The whole picture where the source holds one; null for a stream of
    // rows. Encoders that need every row at once (Codec::needs ==
    // Needs::Picture) take it from here without a copy, or gather the rows.
    virtual const Image* picture() { return nullptr; }
    // The picture's colours before its first row, where the source knows
    // them (a whole picture does; withPalette asks for the palette too).
    // Encoders that pick their file's form from the colours (Needs::Colours)
    // stream their rows only then; otherwise they gather the rows first.
    virtual bool colours(bool withPalette, ColourSummary& out) {
        const Image* whole = picture();
        if (!whole) return false;
        out = summarizeColours(*whole, withPalette);
        return true;
    }
};

// What a decoder may be told: the picture's next step (a JPEG may decode at
// a smaller scale for a thumbnail), and the only part of it that is wanted.
struct DecodeOptions {
    ReadHint next;
    // Where set (width and height above 0, within the picture), a decoder
    // that can decodes only this region (a tiled TIFF only the tiles it
    // touches; a strip TIFF, PNG, binary PNM or baseline JPEG nothing below
    // it) and says so in PictureHeader::region; one that cannot gives the
    // whole picture.
    Region region;
};

// Whether a decoder asked for region r of a width x height picture can give
// just that: set, and within the picture. Otherwise it gives the whole.
inline bool regionWithin(const Region& r, std::int64_t width, std::int64_t height) {
    return r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + std::int64_t{r.width} <= width &&
           r.y + std::int64_t{r.height} <= height;
}

// RowDecodeFunction and RowEncodeFunction, the two a format provides, are in
// codec/codec.h with the registry's row.

}  // namespace img::codec
