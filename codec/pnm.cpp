// PNM and PAM (P1..P7), small enough to own: read every form, write P5 for
// gray pictures, P6 for colour and P7 where some alpha is not 255.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/colours.h"
#include "codec/formats.h"
#include "image/error.hpp"

namespace img::codec {

namespace {

bool isSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

class Cursor {
public:
    Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool atEnd() const { return pos_ >= size_; }
    std::size_t left() const { return size_ - pos_; }
    std::size_t position() const { return pos_; }
    void advance(std::size_t n) { pos_ += n; }
    const std::uint8_t* here() const { return data_ + pos_; }
    std::uint8_t peek() const { return data_[pos_]; }

    // Skips white space and comments (# to the end of the line).
    void skipSpace() {
        while (!atEnd()) {
            if (data_[pos_] == '#') {
                while (!atEnd() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
            } else if (isSpace(data_[pos_])) {
                ++pos_;
            } else {
                return;
            }
        }
    }

    // A decimal number after optional space; what names it in a message.
    std::uint64_t number(const char* what) {
        skipSpace();
        if (atEnd()) throw Error(std::string("the file ends early, in the ") + what);
        if (data_[pos_] < '0' || data_[pos_] > '9') throw Error(std::string("bad PNM ") + what + " (not a number)");
        std::uint64_t v = 0;
        while (!atEnd() && data_[pos_] >= '0' && data_[pos_] <= '9') {
            v = v * 10 + (data_[pos_] - '0');
            if (v > 0xffffffffu) throw Error(std::string("bad PNM ") + what + " (too large)");
            ++pos_;
        }
        return v;
    }

    // One line of a PAM header, without its end.
    std::string line() {
        std::string s;
        while (!atEnd() && data_[pos_] != '\n') s += static_cast<char>(data_[pos_++]);
        if (!atEnd()) ++pos_;
        if (!s.empty() && s.back() == '\r') s.pop_back();
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

enum class Layout { Bits, Gray, GrayAlpha, Rgb, RgbAlpha };

struct Header {
    int kind = 0;  // 1..7
    std::uint64_t width = 0, height = 0, maxval = 1;
    Layout layout = Layout::Gray;
    bool whiteIsZero = false;  // P1, P4: 1 is black
};

int channels(Layout layout) {
    switch (layout) {
        case Layout::Bits: case Layout::Gray: return 1;
        case Layout::GrayAlpha: return 2;
        case Layout::Rgb: return 3;
        case Layout::RgbAlpha: return 4;
    }
    return 1;
}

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
    in.line();  // "P7"
    for (;;) {
        if (in.atEnd()) throw Error("the file ends early, in the PAM header");
        std::string l = in.line();
        std::size_t i = 0;
        while (i < l.size() && isSpace(static_cast<std::uint8_t>(l[i]))) ++i;
        if (i == l.size() || l[i] == '#') continue;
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
    if (!tuple.empty()) throw Error("unsupported PAM tuple type " + tuple);
    // No tuple type: the depth tells.
    static const Layout byDepth[] = {Layout::Gray, Layout::GrayAlpha, Layout::Rgb, Layout::RgbAlpha};
    if (depth < 1 || depth > 4) throw Error("unsupported PAM depth " + std::to_string(depth));
    h.layout = byDepth[depth - 1];
    return h;
}

Header readHeader(Cursor& in) {
    if (in.left() < 2) throw Error("the file ends early, in the PNM header");
    Header h;
    h.kind = in.here()[1] - '0';
    if (h.kind == 7) return readPamHeader(in);
    in.advance(2);
    h.width = in.number("width");
    h.height = in.number("height");
    if (h.kind == 1 || h.kind == 4) {
        h.layout = Layout::Bits;
        h.whiteIsZero = true;
    } else {
        h.maxval = in.number("maxval");
        h.layout = h.kind == 2 || h.kind == 5 ? Layout::Gray : Layout::Rgb;
    }
    // One white-space byte ends the header of the binary forms.
    if (in.atEnd()) {
        if (h.kind >= 4) throw Error("the file ends early, after the PNM header");
    } else {
        if (!isSpace(in.peek())) throw Error("bad PNM header (no white space after it)");
        if (h.kind >= 4) in.advance(1);
    }
    return h;
}

Pixel pixelOf(const std::uint32_t* s, Layout layout, const std::vector<std::uint8_t>& scale) {
    switch (layout) {
        case Layout::Bits: case Layout::Gray: { const std::uint8_t v = scale[s[0]]; return {v, v, v, 255}; }
        case Layout::GrayAlpha: { const std::uint8_t v = scale[s[0]]; return {v, v, v, scale[s[1]]}; }
        case Layout::Rgb: return {scale[s[0]], scale[s[1]], scale[s[2]], 255};
        case Layout::RgbAlpha: return {scale[s[0]], scale[s[1]], scale[s[2]], scale[s[3]]};
    }
    return {};
}

void fail(const std::string& what) { throw Error(what); }

}  // namespace

bool detectPnm(const std::uint8_t* data, std::size_t size) {
    return size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7' && (size == 2 || isSpace(data[2]) || data[2] == '#');
}

Decoded decodePnm(const std::uint8_t* data, std::size_t size) {
    Cursor in(data, size);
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

    // What the data must hold at least, checked before the picture is made:
    // a digit per bit of P1, a digit and a separator per sample of P2 and P3.
    const std::uint64_t needed = text ? (h.kind == 1 ? samples : 2 * samples) : rowBytes * h.height;
    const std::uint64_t left = in.left();
    if (needed > left + (text && h.kind != 1 && samples ? 1 : 0))
        fail("the file ends early: the pixel data needs " + std::string(text ? "at least " : "") +
             std::to_string(needed) + " bytes, " + std::to_string(left) + " follow");

    // round(v * 255 / maxval) for every value; P1 and P4 give 1 for black.
    std::vector<std::uint8_t> scale(h.maxval + 1);
    for (std::uint64_t v = 0; v <= h.maxval; ++v)
        scale[v] = static_cast<std::uint8_t>((2 * 255 * v + h.maxval) / (2 * h.maxval));
    if (h.whiteIsZero) scale = {255, 0};

    Decoded out;
    out.format = Format::Pnm;
    out.image = std::make_unique<Image>(Image::uninitialized(static_cast<std::int32_t>(h.width),
                                                             static_cast<std::int32_t>(h.height)));
    Image& image = *out.image;
    std::uint32_t s[4];
    auto check = [&](std::uint32_t v) {
        if (v > h.maxval)
            fail("PNM sample " + std::to_string(v) + " above the maxval " + std::to_string(h.maxval));
        return v;
    };
    if (h.kind == 1) {
        for (std::int32_t i = 0; i < pixels; ++i) {
            in.skipSpace();
            if (in.atEnd()) fail("the file ends early, in the pixel data");
            const std::uint8_t c = in.peek();
            if (c != '0' && c != '1') fail("bad P1 pixel (not 0 or 1)");
            in.advance(1);
            s[0] = c - '0';
            image.pixels[i] = pixelOf(s, h.layout, scale);
        }
    } else if (text) {
        for (std::int32_t i = 0; i < pixels; ++i) {
            for (int k = 0; k < n; ++k) s[k] = check(static_cast<std::uint32_t>(in.number("pixel data")));
            image.pixels[i] = pixelOf(s, h.layout, scale);
        }
    } else if (h.layout == Layout::Bits) {
        for (std::uint64_t y = 0; y < h.height; ++y) {
            const std::uint8_t* row = in.here() + y * rowBytes;
            Pixel* out = image.pixels + y * h.width;
            for (std::uint64_t x = 0; x < h.width; ++x) {
                s[0] = (row[x >> 3] >> (7 - (x & 7))) & 1;
                out[x] = pixelOf(s, h.layout, scale);
            }
        }
    } else if (sampleBytes == 1 && h.maxval == 255 && h.layout == Layout::Rgb) {
        // Every byte is a valid sample and its own value: no check, no table.
        const std::uint8_t* p = in.here();
        for (std::int32_t i = 0; i < pixels; ++i, p += 3) image.pixels[i] = {p[0], p[1], p[2], 255};
    } else {
        const std::uint8_t* p = in.here();
        for (std::int32_t i = 0; i < pixels; ++i) {
            for (int k = 0; k < n; ++k) {
                s[k] = check(sampleBytes == 2 ? (p[0] << 8) | p[1] : p[0]);
                p += sampleBytes;
            }
            image.pixels[i] = pixelOf(s, h.layout, scale);
        }
    }
    return out;
}

void encodePnm(const Image& image, const Metadata&, const WriteOptions&, std::vector<std::uint8_t>& out) {
    const ColourSummary colours = summarizeColours(image, false);
    const std::int32_t width = image.width > 0 ? image.width : 0, height = image.height > 0 ? image.height : 0;
    const int n = colours.opaque ? (colours.gray ? 1 : 3) : (colours.gray ? 2 : 4);
    std::string header;
    if (colours.opaque) {
        header = std::string(n == 1 ? "P5" : "P6") + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    } else {
        header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
                 std::to_string(n) + "\nMAXVAL 255\nTUPLTYPE " + (n == 2 ? "GRAYSCALE_ALPHA" : "RGB_ALPHA") +
                 "\nENDHDR\n";
    }
    const std::size_t start = out.size();
    out.resize(start + header.size() + static_cast<std::size_t>(image.pixelCount) * n);
    std::memcpy(out.data() + start, header.data(), header.size());
    std::uint8_t* p = out.data() + start + header.size();
    for (std::int32_t i = 0; i < image.pixelCount; ++i) {
        const Pixel& q = image.pixels[i];
        switch (n) {
            case 1: *p++ = q.r; break;
            case 2: *p++ = q.r; *p++ = q.a; break;
            case 3: *p++ = q.r; *p++ = q.g; *p++ = q.b; break;
            default: *p++ = q.r; *p++ = q.g; *p++ = q.b; *p++ = q.a; break;
        }
    }
}

}  // namespace img::codec
