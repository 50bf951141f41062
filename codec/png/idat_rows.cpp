#include "codec/png/idat_rows.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "codec/bmp/bgr_rows.h"
#include "codec/bmp/row_blocks.h"
#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/png/unfilter.h"

namespace img::codec {

namespace {

[[noreturn]] void damaged(const std::string& what) {
    throw DecodeError(Format::Png, Fault::Invalid, "damaged PNG: " + what);
}

[[noreturn]] void endsEarly() { throw DecodeError(Format::Png, Fault::Truncated, "damaged PNG: the file ends early"); }

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The compressed bytes of the IDAT chunks in order, each chunk's CRC
// checked at its end; then the chunks after them, up to IEND.
class IdatStream {
public:
    IdatStream(ByteSource& in, const IdatLayout& layout)
        : in_(in), left_(layout.firstChunkLeft), position_(layout.position), size_(layout.fileSize) {
        crc_ = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
    }

    // Up to size bytes; 0 once the IDAT chunks have ended.
    std::size_t read(std::uint8_t* data, std::size_t size) {
        while (left_ == 0 && !ended_) nextChunk();
        if (ended_) return 0;
        const std::size_t n = std::min<std::size_t>(size, left_);
        take(data, n);
        crc_ = crc32(crc_, data, static_cast<uInt>(n));
        left_ -= static_cast<std::uint32_t>(n);
        return n;
    }

    // The rest of the file's chunks, as libpng's png_read_end reads them:
    // ancillary ones, a late PLTE or IDAT passed over, a critical chunk's
    // CRC checked, another IHDR or an unknown critical chunk refused. Nothing
    // after the image data is kept, so nothing there is priced: libpng is
    // told to pass over the text and the profile there unread as well.
    void finish() {
        std::uint8_t scratch[1 << 12];
        while (read(scratch, sizeof scratch) > 0) {
        }
        for (;;) {
            const std::string name(type_, 4);
            const bool end = name == "IEND", critical = !(type_[0] & 0x20);
            if (name == "IHDR") damaged("IHDR: out of place");
            crc_ = crc32(0, reinterpret_cast<const Bytef*>(type_), 4);
            for (std::uint32_t left = length_; left > 0;) {
                const std::size_t n = std::min<std::size_t>(left, sizeof scratch);
                take(scratch, n);
                crc_ = crc32(crc_, scratch, static_cast<uInt>(n));
                left -= static_cast<std::uint32_t>(n);
            }
            std::uint8_t crc[4];
            take(crc, 4);
            // A damaged ancillary chunk is passed over.
            if (critical && be32(crc) != crc_) damaged(name + ": CRC error");
            if (end) return;
            if (critical && name != "PLTE" && name != "IDAT") damaged(name + ": unhandled critical chunk");
            header();
        }
    }

private:
    void nextChunk() {
        std::uint8_t crc[4];
        take(crc, 4);
        if (be32(crc) != crc_) damaged("IDAT: CRC error");
        header();
        if (std::memcmp(type_, "IDAT", 4) != 0) {
            ended_ = true;
            return;
        }
        left_ = length_;
        crc_ = crc32(0, reinterpret_cast<const Bytef*>(type_), 4);
    }

    // A chunk's length and type, checked as the reader before checks them
    // and then libpng.
    void header() {
        std::uint8_t head[8];
        take(head, 8);
        length_ = be32(head);
        std::memcpy(type_, head + 4, 4);
        if (size_ && length_ > size_ - position_)
            throw DecodeError(Format::Png, Fault::Truncated, "damaged PNG: a chunk runs past the end of the file");
        if (length_ > 0x7fffffffu) damaged("PNG unsigned integer out of range");
        std::string name;
        bool letters = true;
        for (const char c : type_) {
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            letters &= letter;
            static const char digits[] = "0123456789ABCDEF";
            const auto u = static_cast<unsigned char>(c);
            name += letter ? std::string(1, c) : std::string{'[', digits[u >> 4], digits[u & 15], ']'};
        }
        if (!letters) damaged(name + ": invalid chunk type");
    }

    void take(std::uint8_t* data, std::size_t n) {
        if (readFully(in_, data, n) < n) endsEarly();
        position_ += n;
    }

    ByteSource& in_;
    std::uint32_t left_;  // of the current IDAT chunk's data
    std::uint64_t position_, size_;
    uLong crc_;
    bool ended_ = false;
    std::uint32_t length_ = 0;  // of the chunk whose header was read last
    char type_[4] = {};
};

// zlib's inflate over the stream, into the bytes asked for.
class Inflater {
public:
    explicit Inflater(IdatStream& in) : in_(in) {
        if (inflateInit(&z_) != Z_OK) throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(&z_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Exactly size bytes. Where that fails, the bytes given before are
    // counted in filled.
    void fill(std::uint8_t* out, std::size_t size, std::size_t& filled) {
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(size);
        try {
            while (z_.avail_out > 0) {
                if (ended_) damaged("Not enough image data");
                if (!step()) damaged("Not enough image data");
            }
        } catch (...) {
            filled = size - z_.avail_out;
            throw;
        }
        filled = size;
    }

    // On to the stream's end, once the rows are in: as for libpng then, a
    // fault of the stream itself (its checksum) is passed over, one of the
    // chunks is not.
    void finish() {
        std::uint8_t scratch[1 << 12];
        while (!ended_) {
            z_.next_out = scratch;
            z_.avail_out = sizeof scratch;
            if (!step(true)) return;
        }
    }

private:
    // One call of inflate; false where the data ended first, or where
    // passing over is a fault of the stream.
    bool step(bool passOver = false) {
        if (z_.avail_in == 0) {
            z_.next_in = buffer_;
            z_.avail_in = static_cast<uInt>(in_.read(buffer_, sizeof buffer_));
            if (z_.avail_in == 0) return false;
            // libpng's own check of the stream's first byte, before zlib's.
            if (first_ && (buffer_[0] >> 4) > 7) damaged("IDAT: invalid window size (libpng)");
            first_ = false;
        }
        const int status = inflate(&z_, Z_NO_FLUSH);
        if (status == Z_STREAM_END) ended_ = true;
        else if (status == Z_MEM_ERROR) throw std::bad_alloc();
        else if (status != Z_OK && status != Z_BUF_ERROR && passOver)
            return false;
        else if (status != Z_OK && status != Z_BUF_ERROR)
            damaged(std::string("IDAT: ") + (z_.msg                  ? z_.msg
                                             : status == Z_NEED_DICT ? "missing LZ dictionary"
                                                                     : "damaged LZ stream"));
        return true;
    }

    IdatStream& in_;
    z_stream z_{};
    bool ended_ = false;
    bool first_ = true;
    std::uint8_t buffer_[1 << 16];
};

}  // namespace

void readIdatRows(ByteSource& in, const IdatLayout& layout, const Region& part, RowSink& out) {
    const std::size_t bpp = static_cast<std::size_t>(layout.channels);
    const std::size_t rowBytes = layout.width * bpp, stride = rowBytes + 1;
    const auto end = static_cast<std::int32_t>(part.y + part.height);
    IdatStream stream(in, layout);
    Inflater inflater(stream);
    std::vector<std::uint8_t> above(rowBytes, 0);  // the last row unfiltered
    const auto width = static_cast<std::size_t>(part.width);
    const std::uint64_t perBlock = std::min<std::uint64_t>(rowblocks::rowsPerBlock(stride), static_cast<std::uint64_t>(end));
    std::vector<Pixel> scratch;
    std::vector<Pixel*> targets(static_cast<std::size_t>(perBlock));
    // A block's inflating fails only once the rows before the failure are
    // unfiltered (the block before it too): the faults come in the order of
    // the file, as libpng meets them row by row. A failure is kept by block,
    // two at a time as the buffers are: the next block's inflating runs
    // beside this block's unfiltering.
    struct Failure {
        std::exception_ptr error;
        std::int32_t rows = 0;  // inflated before it
    } failures[2];
    const auto slot = [&](std::int32_t first) -> Failure& {
        return failures[static_cast<std::uint64_t>(first) / perBlock % 2];
    };
    const auto inflateBlock = [&](std::uint8_t* block, std::int32_t first, std::int32_t count) {
        std::size_t filled = 0;
        try {
            inflater.fill(block, static_cast<std::size_t>(count) * stride, filled);
        } catch (...) {
            // libpng inflates a row at a time and meets a fault before it
            // looks at the row the fault's call gave bytes to, the last one.
            slot(first) = {std::current_exception(), static_cast<std::int32_t>(filled > 0 ? (filled - 1) / stride : 0)};
        }
    };
    const auto handOn = [&](std::uint8_t* block, std::int32_t first, std::int32_t count) {
        if (const Failure& f = slot(first); f.error) {
            if (!unfilterRows(block, stride, f.rows, above.data(), rowBytes, bpp)) damaged("bad adaptive filter value");
            std::rethrow_exception(f.error);
        }
        if (!unfilterRows(block, stride, count, above.data(), rowBytes, bpp)) damaged("bad adaptive filter value");
        std::memcpy(above.data(), block + static_cast<std::size_t>(count - 1) * stride + 1, rowBytes);
        // The rows of part in this block.
        const std::int32_t from = std::max(first, part.y) - first;
        if (from >= count) return;
        for (std::int32_t k = from; k < count; ++k) {
            Pixel* place = out.place(first + k - part.y);
            if (!place && scratch.empty()) scratch.resize(static_cast<std::size_t>(perBlock) * width);
            targets[static_cast<std::size_t>(k)] = place ? place : scratch.data() + static_cast<std::size_t>(k) * width;
        }
        rowblocks::forEachRow(count - from, rowBytes, [&](std::int32_t i) {
            const std::int32_t k = from + i;
            const std::uint8_t* p = block + static_cast<std::size_t>(k) * stride + 1 + static_cast<std::size_t>(part.x) * bpp;
            Pixel* target = targets[static_cast<std::size_t>(k)];
            switch (bpp) {
                case 1:
                    for (std::size_t x = 0; x < width; ++x) target[x] = Pixel{p[x], p[x], p[x], 255};
                    break;
                case 2:
                    for (std::size_t x = 0; x < width; ++x, p += 2) target[x] = Pixel{p[0], p[0], p[0], p[1]};
                    break;
                case 3: rgbToPixelsFast(p, target, part.width); break;
                default: std::memcpy(target, p, width * sizeof(Pixel)); break;
            }
        });
        for (std::int32_t k = from; k < count; ++k) out.row(first + k - part.y, targets[static_cast<std::size_t>(k)]);
    };
    rowblocks::pipeline(end, stride, inflateBlock, handOn);
    if (static_cast<std::uint32_t>(end) < layout.height) return;
    inflater.finish();
    stream.finish();
}

}  // namespace img::codec
