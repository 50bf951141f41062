// PNG writing. The writer picks the smallest colour type that holds the
// picture exactly and compresses in parallel (codec/png/deflate.h), which
// libpng cannot take, so it frames the chunks itself.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codec/byte_io.h"
#include "codec/colours.h"
#include "codec/formats.h"
#include "codec/metadata.h"
#include "codec/picture_rows.h"
#include "codec/png/deflate.h"
#include "codec/png/png_format.h"
#include "codec/rows.h"
#include "core/parallel.h"
#include "image/error.hpp"

namespace img::codec {

namespace {

void putUint32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
}

// One chunk: length, type, the parts of its data in order, CRC.
void putChunk(std::vector<std::uint8_t>& out, const char* type,
              std::initializer_list<std::pair<const std::uint8_t*, std::size_t>> parts) {
    std::size_t length = 0;
    for (const auto& p : parts) length += p.second;
    putUint32(out, static_cast<std::uint32_t>(length));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    for (const auto& p : parts) out.insert(out.end(), p.first, p.first + p.second);
    putUint32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    putChunk(out, type, {{data.data(), data.size()}});
}

enum class Kind { Gray, Palette, Rgb, GrayAlpha, Rgba };

struct Form {
    Kind kind;
    int bits;
    int colourType;
    int channels;  // bytes per pixel at 8 bits
};

Form chooseForm(const ColourSummary& c) {
    const std::size_t n = c.palette.size();
    const int paletteBits = n == 0 ? 0 : n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    if (c.opaque && c.gray) {
        const int bits = grayBits(c);
        if (paletteBits && paletteBits < bits) return {Kind::Palette, paletteBits, 3, 1};
        return {Kind::Gray, bits, 0, 1};
    }
    if (paletteBits) return {Kind::Palette, paletteBits, 3, 1};
    if (c.opaque) return {Kind::Rgb, 8, 2, 3};
    if (c.gray) return {Kind::GrayAlpha, 8, 4, 2};
    return {Kind::Rgba, 8, 6, 4};
}

// Palette indices by colour: a small open-addressing table.
class PaletteIndex {
public:
    explicit PaletteIndex(const std::vector<Pixel>& palette) {
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const std::uint32_t k = key(palette[i]);
            std::uint32_t slot = hash(k);
            while (used_[slot]) slot = (slot + 1) & 1023;
            used_[slot] = true;
            keys_[slot] = k;
            index_[slot] = static_cast<std::uint8_t>(i);
        }
    }
    std::uint8_t operator()(const Pixel& p) const {
        const std::uint32_t k = key(p);
        std::uint32_t slot = hash(k);
        while (keys_[slot] != k) slot = (slot + 1) & 1023;
        return index_[slot];
    }

private:
    static std::uint32_t key(const Pixel& p) {
        return p.r | (p.g << 8) | (p.b << 16) | (static_cast<std::uint32_t>(p.a) << 24);
    }
    static std::uint32_t hash(std::uint32_t k) { return (k * 2654435761u) >> 22; }
    std::uint32_t keys_[1024] = {};
    bool used_[1024] = {};
    std::uint8_t index_[1024] = {};
};

// One row in the chosen form, packed, without its filter byte.
void rawRow(const Pixel* p, std::int32_t width, const Form& form, const PaletteIndex* palette, std::uint8_t* out) {
    switch (form.kind) {
        case Kind::Rgb:
            for (std::int32_t x = 0; x < width; ++x, out += 3) out[0] = p[x].r, out[1] = p[x].g, out[2] = p[x].b;
            return;
        case Kind::Rgba: std::memcpy(out, p, static_cast<std::size_t>(width) * 4); return;
        case Kind::GrayAlpha:
            for (std::int32_t x = 0; x < width; ++x, out += 2) out[0] = p[x].r, out[1] = p[x].a;
            return;
        case Kind::Gray:
        case Kind::Palette: break;
    }
    const int bits = form.bits;
    const int divisor = form.kind == Kind::Gray ? 255 / ((1 << bits) - 1) : 1;
    if (bits == 8) {
        for (std::int32_t x = 0; x < width; ++x) out[x] = form.kind == Kind::Gray ? p[x].r : (*palette)(p[x]);
        return;
    }
    const int perByte = 8 / bits;
    std::memset(out, 0, (static_cast<std::size_t>(width) * bits + 7) / 8);
    for (std::int32_t x = 0; x < width; ++x) {
        const unsigned v = form.kind == Kind::Gray ? p[x].r / divisor : (*palette)(p[x]);
        out[x / perByte] |= static_cast<std::uint8_t>(v << (8 - bits * (x % perByte + 1)));
    }
}

inline std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The bytes' sum taken as signed values: the usual measure of a filtered row.
std::uint64_t signedSum(const std::uint8_t* t, std::size_t n) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(t[i]))));
    return sum;
}

// Filters one row with each of the five filters and keeps the one whose
// bytes, taken as signed, sum smallest. above is all zeros for the first row.
// scratch holds 4 rows of n bytes.
void filterRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp, std::uint8_t* out,
               std::uint8_t* scratch) {
    std::uint8_t* sub = scratch;
    std::uint8_t* up = scratch + n;
    std::uint8_t* avg = scratch + 2 * n;
    std::uint8_t* pth = scratch + 3 * n;
    const std::size_t lead = std::min(bpp, n);
    for (std::size_t i = 0; i < lead; ++i) {
        sub[i] = row[i];
        up[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        avg[i] = static_cast<std::uint8_t>(row[i] - (above[i] >> 1));
        pth[i] = static_cast<std::uint8_t>(row[i] - above[i]);  // paeth(0, b, 0) is b
    }
    for (std::size_t i = lead; i < n; ++i) {
        sub[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
        up[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        avg[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + above[i]) >> 1));
    }
    for (std::size_t i = lead; i < n; ++i) pth[i] = static_cast<std::uint8_t>(row[i] - paeth(row[i - bpp], above[i], above[i - bpp]));
    const std::uint8_t* candidates[5] = {row, sub, up, avg, pth};
    int best = 0;
    std::uint64_t bestSum = signedSum(row, n);
    for (int f = 1; f < 5; ++f) {
        const std::uint64_t sum = signedSum(candidates[f], n);
        if (sum < bestSum) bestSum = sum, best = f;
    }
    out[0] = static_cast<std::uint8_t>(best);
    std::memcpy(out + 1, candidates[best], n);
}

// The IDAT chunks, written as the filtered rows arrive: every full piece of
// pieceBytes (codec/png/deflate.h) is compressed, a batch of them at once on
// the scheduler's threads, and written once a byte after it shows it is not
// the last; the last is finished with the stream's trailer.
class IdatWriter {
public:
    IdatWriter(ByteSink& out, bool filtered) : out_(out), filtered_(filtered) {}

    // Room for n more filtered bytes, to be filled before the next call.
    std::uint8_t* extend(std::size_t n) {
        const std::size_t at = buffer_.size();
        buffer_.resize(at + n);
        return buffer_.data() + at;
    }

    // Compresses and writes the full pieces that more bytes follow.
    void flush() {
        const std::size_t pending = buffer_.size() - dictionary_;
        const std::size_t count = pending > 0 ? (pending - 1) / pieceBytes : 0;
        if (count) compress(count, false);
    }

    void finish() {
        const std::size_t pending = buffer_.size() - dictionary_;
        compress(std::max<std::size_t>(1, (pending + pieceBytes - 1) / pieceBytes), true);
    }

private:
    void compress(std::size_t count, bool includesLast) {
        const std::size_t end = buffer_.size();
        std::vector<std::vector<std::uint8_t>> pieces(count);
        std::vector<uLong> adlers(count);
        parallelFor(static_cast<std::int64_t>(count), 1, [&](std::int64_t first, std::int64_t last) {
            for (std::int64_t k = first; k < last; ++k) {
                const std::size_t begin = dictionary_ + static_cast<std::size_t>(k) * pieceBytes;
                const std::size_t stop = std::min(end, begin + pieceBytes);
                const bool final = includesLast && static_cast<std::size_t>(k) + 1 == count;
                compressPiece(buffer_.data(), begin, stop, final, 6, filtered_, pieces[k]);
                adlers[k] = adler32(1, buffer_.data() + begin, static_cast<uInt>(stop - begin));
            }
        });
        std::vector<std::uint8_t> chunk;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t begin = dictionary_ + k * pieceBytes;
            const std::size_t length = std::min(end, begin + pieceBytes) - begin;
            adler_ = first_ ? adlers[k] : adler32_combine(adler_, adlers[k], static_cast<z_off_t>(length));
            const bool final = includesLast && k + 1 == count;
            std::uint8_t header[2], trailer[4];
            zlibHeader(6, header);
            for (int i = 0; i < 4; ++i) trailer[i] = static_cast<std::uint8_t>(adler_ >> (24 - 8 * i));
            chunk.clear();
            putChunk(chunk, "IDAT",
                     {{header, first_ ? 2u : 0u}, {pieces[k].data(), pieces[k].size()}, {trailer, final ? 4u : 0u}});
            out_.write(chunk.data(), chunk.size());
            first_ = false;
        }
        // Keep the window the next piece is primed with.
        const std::size_t consumed = std::min(end, dictionary_ + count * pieceBytes);
        const std::size_t keep = std::min<std::size_t>(consumed, 32768);
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed - keep));
        dictionary_ = keep;
    }

    ByteSink& out_;
    bool filtered_;
    std::vector<std::uint8_t> buffer_;  // the window, then the bytes not yet compressed
    std::size_t dictionary_ = 0;
    bool first_ = true;
    uLong adler_ = 1;
};

}  // namespace

void encodeRowsPng(RowSource& source, const Metadata& metadata, const WriteOptions&, ByteSink& out) {
    if (source.width() <= 0 || source.height() <= 0)
        throw Error("a PNG cannot hold a picture without pixels (" + std::to_string(source.width()) + " x " +
                    std::to_string(source.height()) + ")");
    withColours(source, true, [&](RowSource& in, const ColourSummary& colours) {
        const Form form = chooseForm(colours);
        const std::size_t width = static_cast<std::size_t>(in.width()), height = static_cast<std::size_t>(in.height());
        const std::size_t rowBytes = (width * form.channels * form.bits + 7) / 8;
        const std::size_t stride = rowBytes + 1;
        const bool filtered = form.bits == 8 && form.kind != Kind::Palette;
        std::optional<PaletteIndex> palette;
        if (form.kind == Kind::Palette) palette.emplace(colours.palette);
        const PaletteIndex* index = palette ? &*palette : nullptr;

        std::vector<std::uint8_t> head;
        head.insert(head.end(), pngSignature, pngSignature + sizeof pngSignature);
        std::vector<std::uint8_t> ihdr;
        putUint32(ihdr, static_cast<std::uint32_t>(width));
        putUint32(ihdr, static_cast<std::uint32_t>(height));
        ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(form.bits), static_cast<std::uint8_t>(form.colourType), 0, 0, 0});
        putChunk(head, "IHDR", ihdr);
        if (!metadata.iccProfile.empty()) {
            std::vector<std::uint8_t> iccp = {'I', 'C', 'C', ' ', 'P', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
            uLongf packed = compressBound(static_cast<uLong>(metadata.iccProfile.size()));
            const std::size_t at = iccp.size();
            iccp.resize(at + packed);
            if (compress2(iccp.data() + at, &packed, metadata.iccProfile.data(),
                          static_cast<uLong>(metadata.iccProfile.size()), 6) != Z_OK)
                throw Error("cannot compress the ICC profile");
            iccp.resize(at + packed);
            putChunk(head, "iCCP", iccp);
        }
        if (metadata.xResolution > 0 && metadata.yResolution > 0 && metadata.xResolution < 4e9 &&
            metadata.yResolution < 4e9) {
            std::vector<std::uint8_t> phys;
            putUint32(phys, static_cast<std::uint32_t>(metadata.xResolution + 0.5));
            putUint32(phys, static_cast<std::uint32_t>(metadata.yResolution + 0.5));
            phys.push_back(1);  // per metre
            putChunk(head, "pHYs", phys);
        }
        if (!metadata.exif.empty()) putChunk(head, "eXIf", metadata.exif);
        for (const auto& [keyword, text] : metadata.texts) {
            const char* type = nullptr;
            std::vector<std::uint8_t> chunk;
            if (pngTextChunk(keyword, text, type, chunk)) putChunk(head, type, chunk);
        }
        if (!metadata.xmp.empty()) {
            // iTXt: keyword, 0, uncompressed (0, 0), no language, no translated keyword, the packet.
            std::vector<std::uint8_t> itxt(xmpKeyword, xmpKeyword + sizeof xmpKeyword);
            itxt.insert(itxt.end(), {0, 0, 0, 0});
            itxt.insert(itxt.end(), metadata.xmp.begin(), metadata.xmp.end());
            putChunk(head, "iTXt", itxt);
        }
        if (form.kind == Kind::Palette) {
            std::vector<std::uint8_t> plte, trns;
            for (const Pixel& p : colours.palette) {
                plte.insert(plte.end(), {p.r, p.g, p.b});
                if (p.a != 255) trns.push_back(p.a);  // the translucent entries sort first
            }
            putChunk(head, "PLTE", plte);
            if (!trns.empty()) putChunk(head, "tRNS", trns);
        }
        out.write(head.data(), head.size());

        // The filtered rows, in batches of about a piece per thread, six at
        // the most, so that the pieces in flight do not grow with the thread
        // count; within a batch, a band of rows makes the raw row above it
        // again rather than wait for it.
        IdatWriter idat(out, filtered);
        const std::size_t batchBytes = pieceBytes * static_cast<std::size_t>(std::clamp(threadCount(), 2, 6));
        // The rows a batch takes from a stream are copies: 16 MiB of pixels at
        // the most, whatever few bytes they pack into (a 1-bit edge map).
        const std::size_t pixelRows = (std::size_t{16} << 20) / (width * sizeof(Pixel));
        const std::size_t perBatch = std::min(height, std::max<std::size_t>(1, std::min(batchBytes / stride, pixelRows)));
        SourceBlocks blocks(in, perBatch);
        std::vector<Pixel> previous(width);  // the last row of the batch before
        const std::int64_t grain = std::max<std::int64_t>(1, static_cast<std::int64_t>((1 << 16) / stride));
        for (std::size_t first = 0; first < height; first += perBatch) {
            const auto count = static_cast<std::int32_t>(std::min(perBatch, height - first));
            const Pixel* const* rows = blocks.take(static_cast<std::int32_t>(first), count, false);
            std::uint8_t* filteredRows = idat.extend(stride * static_cast<std::size_t>(count));
            parallelFor(count, grain, [&](std::int64_t from, std::int64_t to) {
                std::vector<std::uint8_t> above(rowBytes), current(rowBytes), scratch(4 * rowBytes);
                if (filtered && (first > 0 || from > 0))
                    rawRow(from > 0 ? rows[from - 1] : previous.data(), in.width(), form, index, above.data());
                for (std::int64_t k = from; k < to; ++k) {
                    std::uint8_t* row = filteredRows + static_cast<std::size_t>(k) * stride;
                    if (!filtered) {
                        row[0] = 0;
                        rawRow(rows[k], in.width(), form, index, row + 1);
                        continue;
                    }
                    rawRow(rows[k], in.width(), form, index, current.data());
                    filterRow(current.data(), above.data(), rowBytes, form.channels, row, scratch.data());
                    std::swap(above, current);
                }
            });
            std::copy_n(rows[count - 1], width, previous.data());
            idat.flush();
        }
        idat.finish();
        std::vector<std::uint8_t> end;
        putChunk(end, "IEND", {});
        out.write(end.data(), end.size());
    });
}

void encodePng(const Image& image, const Metadata& metadata, const WriteOptions& options, std::vector<std::uint8_t>& out) {
    VectorSink sink(out);
    ImageSource rows(image);
    encodeRowsPng(rows, metadata, options, sink);
}


}  // namespace img::codec
