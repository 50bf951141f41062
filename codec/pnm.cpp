// PNM and PAM (P1..P7), small enough to own: read every form, write P5 for
// gray pictures, P6 for colour and P7 where some alpha is not 255, or the
// form of the colour type a chain declares.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/bmp/bgr_rows.h"
#include "codec/bmp/row_blocks.h"
#include "codec/budgets.h"
#include "codec/byte_io.h"
#include "codec/codec_error.h"
#include "codec/colours.h"
#include "codec/picture_rows.h"
#include "codec/formats.h"
#include "codec/rows.h"
#include "image/error.hpp"

namespace img::codec {

namespace {

// The six bytes that C calls white space, tested directly, so the answer does not depend on the
// locale.
bool isSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The input, read through a buffer: header parsing looks at one byte at a
// time, pixel data are read in blocks past it.
class Cursor {
public:
    // Keeps a reference only, so the source must outlive the cursor.
    explicit Cursor(ByteSource& in) : in_(in) {}

    bool atEnd() { return pos_ == size_ && !refill(); }
    std::uint8_t peek() const { return buffer_[pos_]; }
    void advance() { ++pos_; }
    // The bytes left, where the source knows them.
    bool left(std::uint64_t& bytes) const {
        if (!in_.remaining(bytes)) return false;
        bytes += size_ - pos_;
        return true;
    }
    // Up to n bytes; fewer only at the end.
    std::size_t read(std::uint8_t* dst, std::size_t n) {
        const std::size_t buffered = std::min(n, size_ - pos_);
        if (buffered) std::memcpy(dst, buffer_ + pos_, buffered);  // dst is null for a row of no pixels
        pos_ += buffered;
        const std::size_t direct = buffered < n ? readFully(in_, dst + buffered, n - buffered) : 0;
        taken_ += direct;
        return buffered + direct;
    }
    // The offset of the next byte from where the source began.
    std::uint64_t position() const { return taken_ - (size_ - pos_); }
    // Moves on to offset (never back): by a seek where the source can,
    // else by reading past the bytes before it. False where the data end
    // first.
    bool moveTo(std::uint64_t offset) {
        if (offset == position()) return true;
        if (offset < position() + (size_ - pos_)) {
            pos_ += static_cast<std::size_t>(offset - position());
            return true;
        }
        if (in_.seek(offset)) {
            size_ = pos_ = 0;
            taken_ = offset;
            return true;
        }
        while (position() < offset)
            if (atEnd()) return false;
            else pos_ += static_cast<std::size_t>(std::min<std::uint64_t>(offset - position(), size_ - pos_));
        return true;
    }

    // Skips white space and comments (# to the end of the line).
    void skipSpace() {
        // A comment stops at its line end without consuming it; the next turn of the loop takes
        // that byte as white space. Several comments in a row are skipped the same way.
        while (!atEnd()) {
            if (peek() == '#') {
                while (!atEnd() && peek() != '\n' && peek() != '\r') advance();
            } else if (isSpace(peek())) {
                advance();
            } else {
                return;
            }
        }
    }

    // A decimal number after optional space; what names it in a message.
    std::uint64_t number(const char* what) {
        // The byte after the last digit stays unread. readHeader() depends on this, as it must see
        // the one white-space byte that ends a binary header.
        skipSpace();
        if (atEnd()) truncated(std::string("the file ends early, in the ") + what);
        if (peek() < '0' || peek() > '9') throw Error(std::string("bad PNM ") + what + " (not a number)");
        std::uint64_t v = 0;
        while (!atEnd() && peek() >= '0' && peek() <= '9') {
            v = v * 10 + (peek() - '0');
            // Tested after every digit, so v is at most 0xffffffff before the next multiplication
            // and the 64-bit arithmetic cannot wrap, however many digits follow.
            if (v > 0xffffffffu) throw Error(std::string("bad PNM ") + what + " (too large)");
            advance();
        }
        return v;
    }

    // One line of a PAM header, without its end: its first maxPamHeaderLine
    // bytes, the rest passed over unkept (long set where there was more).
    std::string line(bool& longer) {
        std::string s;
        longer = false;
        while (!atEnd() && peek() != '\n') {
            if (s.size() < static_cast<std::size_t>(maxPamHeaderLine)) s += static_cast<char>(peek());
            else longer = true;
            advance();
        }
        if (!atEnd()) advance();
        if (!s.empty() && s.back() == '\r' && !longer) s.pop_back();
        return s;
    }

    // Data that stop too soon get a DecodeError marked Truncated, while malformed data get a plain
    // Error, so a caller can tell the two apart. Static, because the header and row code below
    // raise it too.
    [[noreturn]] static void truncated(const std::string& what) {
        throw DecodeError(Format::Pnm, Fault::Truncated, what);
    }

private:
    bool refill() {
        size_ = in_.read(buffer_, sizeof buffer_);
        pos_ = 0;
        taken_ += size_;
        return size_ > 0;
    }

    ByteSource& in_;
    std::uint8_t buffer_[1 << 16];
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    std::uint64_t taken_ = 0;  // from the source, buffered or not
};

// The samples of a pixel in their stored order. Bits covers both P1, a digit for each pixel, and
// P4, eight pixels to a byte.
enum class Layout { Bits, Gray, GrayAlpha, Rgb, RgbAlpha };

// What the three header forms come down to. Sizes and maxval are only known to fit 32 bits here;
// decodeRowsPnm() checks their real limits. P1 and P4 store no maxval and keep the 1.
struct Header {
    int kind = 0;  // 1..7
    std::uint64_t width = 0, height = 0, maxval = 1;
    Layout layout = Layout::Gray;
    bool whiteIsZero = false;  // P1, P4: 1 is black
};

// Samples per pixel. Bits counts as one sample although P4 packs it, so the row size of that
// layout is worked out separately.
int channels(Layout layout) {
    switch (layout) {
        case Layout::Bits: case Layout::Gray: return 1;
        case Layout::GrayAlpha: return 2;
        case Layout::Rgb: return 3;
        case Layout::RgbAlpha: return 4;
    }
    return 1;
}

// The counterpart of Cursor::number() for a header line already cut out: rest is what follows the
// keyword, so " 640" gives 640. Reading stops at the first byte that is no digit.
std::uint64_t pamValue(const std::string& rest, const char* what) {
    std::size_t i = 0;
    while (i < rest.size() && isSpace(static_cast<std::uint8_t>(rest[i]))) ++i;
    if (i == rest.size() || rest[i] < '0' || rest[i] > '9') throw Error(std::string("bad PAM ") + what);
    std::uint64_t v = 0;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
        v = v * 10 + (rest[i] - '0');
        if (v > 0xffffffffu) throw Error(std::string("bad PAM ") + what + " (too large)");
    }
    return v;
}

Header readPamHeader(Cursor& in) {
    Header h;
    h.kind = 7;
    std::uint64_t depth = 0;
    bool haveWidth = false, haveHeight = false, haveDepth = false, haveMaxval = false;
    std::string tuple;
    bool longer = false;
    in.line(longer);  // the rest of "P7"
    for (;;) {
        if (in.atEnd()) Cursor::truncated("the file ends early, in the PAM header");
        std::string l = in.line(longer);
        std::size_t i = 0;
        while (i < l.size() && isSpace(static_cast<std::uint8_t>(l[i]))) ++i;
        // A comment of any length costs nothing: only its start is kept.
        if (i < l.size() && l[i] == '#') continue;
        if (longer)
            throw Error("a PAM header line longer than " + std::to_string(maxPamHeaderLine) +
                        " bytes (the header line limit)");
        if (i == l.size()) continue;
        std::size_t j = i;
        while (j < l.size() && !isSpace(static_cast<std::uint8_t>(l[j]))) ++j;
        const std::string word = l.substr(i, j - i), rest = l.substr(j);
        if (word == "ENDHDR") break;
        if (word == "WIDTH") h.width = pamValue(rest, "WIDTH"), haveWidth = true;
        else if (word == "HEIGHT") h.height = pamValue(rest, "HEIGHT"), haveHeight = true;
        else if (word == "DEPTH") depth = pamValue(rest, "DEPTH"), haveDepth = true;
        else if (word == "MAXVAL") h.maxval = pamValue(rest, "MAXVAL"), haveMaxval = true;
        else if (word == "TUPLTYPE") {
            std::size_t k = 0;
            while (k < rest.size() && isSpace(static_cast<std::uint8_t>(rest[k]))) ++k;
            tuple = rest.substr(k);
            while (!tuple.empty() && isSpace(static_cast<std::uint8_t>(tuple.back()))) tuple.pop_back();
        } else {
            throw Error("unknown PAM header line \"" + word + "\"");
        }
    }
    if (!haveWidth || !haveHeight || !haveDepth || !haveMaxval)
        throw Error("the PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL");
    struct Tuple {
        const char* name;
        std::uint64_t depth;
        Layout layout;
    };
    static const Tuple tuples[] = {
        {"BLACKANDWHITE", 1, Layout::Gray},  {"GRAYSCALE", 1, Layout::Gray}, {"RGB", 3, Layout::Rgb},
        {"BLACKANDWHITE_ALPHA", 2, Layout::GrayAlpha}, {"GRAYSCALE_ALPHA", 2, Layout::GrayAlpha},
        {"RGB_ALPHA", 4, Layout::RgbAlpha},
    };
    for (const Tuple& t : tuples)
        if (tuple == t.name) {
            if (depth != t.depth)
                throw Error("PAM tuple type " + tuple + " with depth " + std::to_string(depth) + " (must be " +
                            std::to_string(t.depth) + ")");
            h.layout = t.layout;
            return h;
        }
    if (!tuple.empty()) throw DecodeError(Format::Pnm, Fault::Unsupported, "unsupported PAM tuple type " + tuple);
    // No tuple type: the depth tells.
    static const Layout byDepth[] = {Layout::Gray, Layout::GrayAlpha, Layout::Rgb, Layout::RgbAlpha};
    if (depth < 1 || depth > 4)
        throw DecodeError(Format::Pnm, Fault::Unsupported, "unsupported PAM depth " + std::to_string(depth));
    h.layout = byDepth[depth - 1];
    return h;
}

// Expects a magic that detectPnm() accepts, as its digit becomes the kind untested. On return the
// cursor stands at the pixel data, for text forms possibly with white space before it.
Header readHeader(Cursor& in) {
    std::uint8_t magic[2];
    if (in.read(magic, 2) < 2) Cursor::truncated("the file ends early, in the PNM header");
    Header h;
    h.kind = magic[1] - '0';
    // P7 is made of keyword lines; the other six share the plain sequence of numbers below.
    if (h.kind == 7) return readPamHeader(in);
    h.width = in.number("width");
    h.height = in.number("height");
    // The bitmap forms have no maxval in the file, so asking for one would swallow pixel data.
    if (h.kind == 1 || h.kind == 4) {
        h.layout = Layout::Bits;
        h.whiteIsZero = true;
    } else {
        h.maxval = in.number("maxval");
        h.layout = h.kind == 2 || h.kind == 5 ? Layout::Gray : Layout::Rgb;
    }
    // One white-space byte ends the header of the binary forms.
    if (in.atEnd()) {
        // A text file may stop here as far as the header goes; whether pixels are missing is
        // judged later from the size.
        if (h.kind >= 4) Cursor::truncated("the file ends early, after the PNM header");
    } else {
        if (!isSpace(in.peek())) throw Error("bad PNM header (no white space after it)");
        // Exactly one byte: the next may be a sample whose value happens to be that of a space or
        // a newline. Text forms leave it to skipSpace().
        if (h.kind >= 4) in.advance();
    }
    return h;
}

// Every sample indexes scale, which has maxval + 1 entries, so callers must have refused larger
// values first. Alpha is scaled like the colours; layouts without it get 255.
Pixel pixelOf(const std::uint32_t* s, Layout layout, const std::vector<std::uint8_t>& scale) {
    switch (layout) {
        case Layout::Bits: case Layout::Gray: { const std::uint8_t v = scale[s[0]]; return {v, v, v, 255}; }
        case Layout::GrayAlpha: { const std::uint8_t v = scale[s[0]]; return {v, v, v, scale[s[1]]}; }
        case Layout::Rgb: return {scale[s[0]], scale[s[1]], scale[s[2]], 255};
        case Layout::RgbAlpha: return {scale[s[0]], scale[s[1]], scale[s[2]], scale[s[3]]};
    }
    return {};
}

[[noreturn]] void fail(const std::string& what) { throw Error(what); }

// One stored row of binary samples (P5, P6, P7) as pixels; the first sample
// above the maxval, or -1.
std::int64_t binaryRow(const std::uint8_t* p, Pixel* out, std::uint64_t width, const Header& h, int sampleBytes,
                       const std::vector<std::uint8_t>& scale) {
    const int n = channels(h.layout);
    if (sampleBytes == 1 && h.maxval == 255) {
        // The common case, with no scaling and nothing to check.
        switch (n) {
            case 1: for (std::uint64_t x = 0; x < width; ++x) out[x] = Pixel{p[x], p[x], p[x], 255}; return -1;
            case 3: rgbToPixelsFast(p, out, static_cast<std::int32_t>(width)); return -1;
            case 4: std::memcpy(out, p, width * 4); return -1;
            default: break;
        }
    }
    std::uint32_t s[4];
    for (std::uint64_t x = 0; x < width; ++x) {
        for (int k = 0; k < n; ++k) {
            s[k] = sampleBytes == 2 ? (p[0] << 8) | p[1] : p[0];
            if (s[k] > h.maxval) return s[k];
            p += sampleBytes;
        }
        out[x] = pixelOf(s, h.layout, scale);
    }
    return -1;
}

[[noreturn]] void aboveMaxval(std::uint64_t v, std::uint64_t maxval) {
    fail("PNM sample " + std::to_string(v) + " above the maxval " + std::to_string(maxval));
}

}  // namespace

// Looks at three bytes at most. The third must be white space or the start of a comment, which
// keeps out other data that merely begin with P and a digit; two bytes alone are enough if there
// are no more.
bool detectPnm(const std::uint8_t* data, std::size_t size) {
    return size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7' && (size == 2 || isSpace(data[2]) || data[2] == '#');
}

void decodeRowsPnm(ByteSource& source, const DecodeOptions& options, RowSink& out) {
    Cursor in(source);
    const Header h = readHeader(in);
    if (h.maxval < 1 || h.maxval > 65535)
        fail("bad PNM maxval " + std::to_string(h.maxval) + " (must be 1..65535)");
    if (h.width > 0x7fffffff || h.height > 0x7fffffff)
        fail("picture too large: " + std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels");
    const std::int32_t pixels = checkedPixelCount(static_cast<std::int64_t>(h.width), static_cast<std::int64_t>(h.height));
    const int n = channels(h.layout);
    const std::uint64_t samples = static_cast<std::uint64_t>(pixels) * n;
    const bool text = h.kind <= 3;
    const int sampleBytes = h.maxval > 255 ? 2 : 1;
    const std::uint64_t rowBytes = h.layout == Layout::Bits ? (h.width + 7) / 8 : h.width * n * sampleBytes;

    // What the data must hold at least, checked before the picture is made
    // where the input's length is known: a digit per bit of P1, a digit and
    // a separator per sample of P2 and P3.
    const std::uint64_t needed = text ? (h.kind == 1 ? samples : 2 * samples) : rowBytes * h.height;
    std::uint64_t left = 0;
    const bool measured = in.left(left);
    if (measured && needed > left + (text && h.kind != 1 && samples ? 1 : 0))
        Cursor::truncated("the file ends early: the pixel data needs " + std::string(text ? "at least " : "") +
                          std::to_string(needed) + " bytes, " + std::to_string(left) + " follow");

    // round(v * 255 / maxval) for every value; P1 and P4 give 1 for black.
    std::vector<std::uint8_t> scale(h.maxval + 1);
    for (std::uint64_t v = 0; v <= h.maxval; ++v)
        scale[v] = static_cast<std::uint8_t>((2 * 255 * v + h.maxval) / (2 * h.maxval));
    if (h.whiteIsZero) scale = {255, 0};

    PictureHeader header;
    header.format = Format::Pnm;
    header.width = static_cast<std::int32_t>(h.width);
    header.height = static_cast<std::int32_t>(h.height);
    header.unmeasured = !measured;
    header.metadata.colourType = {true, h.layout == Layout::Bits || h.layout == Layout::Gray || h.layout == Layout::GrayAlpha,
                                  h.layout == Layout::GrayAlpha || h.layout == Layout::RgbAlpha};
    // The bits that hold the maxval: 1 for P1 and P4, 16 for 65535.
    for (header.metadata.bitsPerSample = 1; (std::uint64_t{1} << header.metadata.bitsPerSample) <= h.maxval;)
        ++header.metadata.bitsPerSample;
    const bool binary = !text && h.layout != Layout::Bits;
    // Binary samples give a region asked for by itself: its rows' bytes
    // alone are read, from a file by seeking to them, and none below it.
    const bool part = binary && regionWithin(options.region, header.width, header.height);
    const Region region = part ? options.region : Region{0, 0, header.width, header.height};
    if (part) {
        header.region = region;
        header.width = region.width;
        header.height = region.height;
    }
    out.begin(header);
    const auto width = static_cast<std::size_t>(header.width);

    if (binary) {
        // Blocks of rows, each block converted on several threads while the
        // next is read.
        const std::uint64_t pixelBytes = static_cast<std::uint64_t>(n) * sampleBytes;
        const std::uint64_t partBytes = width * pixelBytes;
        const std::uint64_t start = in.position();
        const bool wholeRows = partBytes == rowBytes;
        const std::uint64_t perBlock = std::min<std::uint64_t>(rowblocks::rowsPerBlock(partBytes), header.height);
        std::vector<Pixel> scratch;  // for rows the sink has no place for
        std::vector<Pixel*> targets(static_cast<std::size_t>(perBlock));
        std::vector<std::int64_t> bad(static_cast<std::size_t>(perBlock));
        auto readBlock = [&](std::uint8_t* block, std::int32_t first, std::int32_t count) {
            const auto at = [&](std::int32_t k) {
                return start + static_cast<std::uint64_t>(region.y + first + k) * rowBytes + region.x * pixelBytes;
            };
            const std::size_t want = static_cast<std::size_t>(wholeRows ? count * rowBytes : partBytes);
            for (std::int32_t k = 0; k < (wholeRows ? 1 : count); ++k)
                if (!in.moveTo(at(k)) || in.read(block + k * partBytes, want) != want)
                    Cursor::truncated("the file ends early, in the pixel data");
        };
        auto convertBlock = [&](std::uint8_t* block, std::int32_t first, std::int32_t count) {
            for (std::int32_t k = 0; k < count; ++k) {
                Pixel* place = out.place(first + k);
                if (!place && scratch.empty()) scratch.resize(static_cast<std::size_t>(perBlock) * width);
                targets[k] = place ? place : scratch.data() + static_cast<std::size_t>(k) * width;
            }
            rowblocks::forEachRow(count, partBytes, [&](std::int32_t k) {
                bad[k] = binaryRow(block + static_cast<std::uint64_t>(k) * partBytes, targets[k], width, h,
                                   sampleBytes, scale);
            });
            // The first bad sample in the file's order, whatever the threads.
            for (std::int32_t k = 0; k < count; ++k)
                if (bad[k] >= 0) aboveMaxval(static_cast<std::uint64_t>(bad[k]), h.maxval);
            for (std::int32_t k = 0; k < count; ++k) out.row(first + k, targets[k]);
        };
        rowblocks::pipeline(header.height, partBytes, readBlock, convertBlock);
        out.end();
        return;
    }

    // Text and bits: one row at a time.
    std::vector<Pixel> scratch(width);
    std::vector<std::uint8_t> bits(h.layout == Layout::Bits && !text ? rowBytes : 0);
    std::uint32_t s[4];
    for (std::int32_t y = 0; y < header.height; ++y) {
        Pixel* row = out.place(y);
        if (!row) row = scratch.data();
        if (h.kind == 1) {
            for (std::size_t x = 0; x < width; ++x) {
                in.skipSpace();
                if (in.atEnd()) Cursor::truncated("the file ends early, in the pixel data");
                const std::uint8_t c = in.peek();
                if (c != '0' && c != '1') fail("bad P1 pixel (not 0 or 1)");
                in.advance();
                s[0] = c - '0';
                row[x] = pixelOf(s, h.layout, scale);
            }
        } else if (text) {
            for (std::size_t x = 0; x < width; ++x) {
                for (int k = 0; k < n; ++k) {
                    s[k] = static_cast<std::uint32_t>(in.number("pixel data"));
                    if (s[k] > h.maxval) aboveMaxval(s[k], h.maxval);
                }
                row[x] = pixelOf(s, h.layout, scale);
            }
        } else {
            if (in.read(bits.data(), bits.size()) != bits.size())
                Cursor::truncated("the file ends early, in the pixel data");
            for (std::size_t x = 0; x < width; ++x) {
                s[0] = (bits[x >> 3] >> (7 - (x & 7))) & 1;
                row[x] = pixelOf(s, h.layout, scale);
            }
        }
        out.row(y, row);
    }
    out.end();
}

namespace {

// P5 for gray, P6 for colour, P7 where there is alpha. Where the form is
// declared (a chain's colour type) rather than found from the colours, a
// pixel it cannot hold is a fault of the declaration: refused, not lost.
void writePnm(RowSource& in, bool gray, bool opaque, bool declared, ByteSink& out) {
    const std::int32_t width = in.width(), height = in.height();
    const int n = opaque ? (gray ? 1 : 3) : (gray ? 2 : 4);
    std::string header;
    if (opaque) {
        header = std::string(n == 1 ? "P5" : "P6") + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    } else {
        header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
                 std::to_string(n) + "\nMAXVAL 255\nTUPLTYPE " + (n == 2 ? "GRAYSCALE_ALPHA" : "RGB_ALPHA") +
                 "\nENDHDR\n";
    }
    out.write(header.data(), header.size());
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * n;
    if (rowBytes == 0 || height == 0) return;
    const auto perBlock = static_cast<std::size_t>(std::min<std::uint64_t>(rowblocks::rowsPerBlock(rowBytes), height));
    SourceBlocks blocks(in, perBlock);
    std::atomic<bool> misfit{false};
    auto packBlock = [&](std::uint8_t* block, std::int32_t first, std::int32_t count) {
        const Pixel* const* rows = blocks.take(first, count, false);
        rowblocks::forEachRow(count, rowBytes, [&](std::int32_t k) {
            std::uint8_t* p = block + static_cast<std::uint64_t>(k) * rowBytes;
            const Pixel* q = rows[k];
            if (declared) {
                bool fits = true;
                for (std::int32_t x = 0; x < width; ++x)
                    fits &= (!gray || (q[x].r == q[x].g && q[x].g == q[x].b)) && (!opaque || q[x].a == 255);
                if (!fits) misfit = true;
            }
            switch (n) {
                case 1: for (std::int32_t x = 0; x < width; ++x) p[x] = q[x].r; break;
                case 2: for (std::int32_t x = 0; x < width; ++x, p += 2) p[0] = q[x].r, p[1] = q[x].a; break;
                case 3: pixelsToRgbFast(q, width, p); break;
                default: std::memcpy(p, q, static_cast<std::size_t>(width) * 4); break;
            }
        });
        if (misfit)
            throw EncodeError(Format::Pnm, Fault::Refused,
                              std::string("a pixel that a ") + (n == 1 ? "P5" : n == 3 ? "P6" : "P7") +
                                  " file of the chain's colour type cannot hold");
    };
    auto writeBlock = [&](std::uint8_t* block, std::int32_t, std::int32_t count) {
        out.write(block, static_cast<std::size_t>(count * rowBytes));
    };
    rowblocks::pipeline(height, rowBytes, packBlock, writeBlock);
}

}  // namespace

void encodeRowsPnm(RowSource& source, const Metadata& metadata, const WriteOptions&, ByteSink& out) {
    const ColourType& type = metadata.colourType;
    if (type.known) return writePnm(source, type.gray, !type.alpha, true, out);
    withColours(source, false, [&](RowSource& in, const ColourSummary& colours) {
        writePnm(in, colours.gray, colours.opaque, false, out);
    });
}

}  // namespace img::codec
