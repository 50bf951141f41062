// SVG, written only: the black pixels of a two-level picture traced into
// polylines through their centres, for pen plotters. Lines one pixel wide
// (after -thin) give one stroke each; a thicker region is covered too, by
// many short strokes.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/formats.h"
#include "core/pixel.h"

namespace img::codec {

namespace {

// The eight steps, clockwise from east; odd ones are diagonal.
constexpr int stepX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int stepY[8] = {0, 1, 1, 1, 0, -1, -1, -1};

class Tracer {
public:
    explicit Tracer(const Image& image) : w_(image.width), h_(image.height), stride_(image.width + 2) {
        black_.assign(static_cast<std::size_t>(stride_) * (h_ + 2), 0);
        used_.assign(black_.size(), 0);
        for (std::int32_t y = 0; y < h_; ++y)
            for (std::int32_t x = 0; x < w_; ++x) {
                const Pixel& p = image.at(x, y);
                black_[cell(x, y)] = p.a >= 128 && luma(p) < 128;
            }
    }

    // Every stroke, in the order of its first pixel in rows; a lone pixel is
    // a stroke of one point.
    std::vector<std::vector<std::size_t>> strokes() {
        std::vector<std::vector<std::size_t>> out;
        // Ends and branches first, so that a line is one stroke from end to end;
        // then the closed loops that are left.
        for (int pass = 0; pass < 2; ++pass)
            for (std::int32_t y = 0; y < h_; ++y)
                for (std::int32_t x = 0; x < w_; ++x) {
                    const std::size_t c = cell(x, y);
                    if (!black_[c] || (degree(c) == 2) != (pass == 1)) continue;
                    if (pass == 0 && degree(c) == 0) out.push_back({c});
                    for (int d = 0; d < 8; ++d)
                        if (linked(c, d) && !(used_[c] & (1u << d))) out.push_back(walk(c, d));
                }
        return out;
    }

    std::int32_t x(std::size_t c) const { return static_cast<std::int32_t>(c % stride_) - 1; }
    std::int32_t y(std::size_t c) const { return static_cast<std::int32_t>(c / stride_) - 1; }

private:
    std::size_t cell(std::int32_t x, std::int32_t y) const { return static_cast<std::size_t>(y + 1) * stride_ + (x + 1); }
    std::size_t next(std::size_t c, int d) const {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c) + stepY[d] * static_cast<std::ptrdiff_t>(stride_) + stepX[d]);
    }
    // Black neighbours are joined straight across; diagonally only where no
    // straight pair joins them already, so that a staircase has no triangles.
    bool linked(std::size_t c, int d) const {
        if (!black_[next(c, d)]) return false;
        return d % 2 == 0 || (!black_[next(c, (d + 7) % 8)] && !black_[next(c, (d + 1) % 8)]);
    }
    int degree(std::size_t c) const {
        int n = 0;
        for (int d = 0; d < 8; ++d) n += linked(c, d);
        return n;
    }
    // Along unused links from c, first by d, until an end, a branch or the start again.
    std::vector<std::size_t> walk(std::size_t c, int d) {
        std::vector<std::size_t> points{c};
        for (;;) {
            const std::size_t q = next(c, d);
            used_[c] |= 1u << d;
            used_[q] |= 1u << ((d + 4) % 8);
            points.push_back(q);
            c = q;
            if (degree(c) != 2) break;
            int on = -1;
            for (int k = 0; k < 8 && on < 0; ++k)
                if (linked(c, k) && !(used_[c] & (1u << k))) on = k;
            if (on < 0) break;
            d = on;
        }
        return points;
    }

    std::int32_t w_, h_, stride_;
    std::vector<std::uint8_t> black_, used_;
};

// "12.5": a pixel's centre.
std::string centre(std::int32_t v) { return std::to_string(v) + ".5"; }

// A side as the file says it: millimetres where the resolution is known,
// to the thousandth, else pixels.
std::string side(std::int32_t pixels, double perMetre) {
    if (!(perMetre > 0)) return std::to_string(pixels);
    const long long thousandths = std::llround(pixels * 1e6 / perMetre);
    std::string fraction = std::to_string(thousandths % 1000);
    return std::to_string(thousandths / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction + "mm";
}

}  // namespace

void encodeSvg(const Image& image, const Metadata& metadata, const WriteOptions&, std::vector<std::uint8_t>& out) {
    Tracer tracer(image);
    const std::string w = std::to_string(image.width), h = std::to_string(image.height);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                       side(image.width, metadata.xResolution) + "\" height=\"" + side(image.height, metadata.yResolution) +
                       "\" viewBox=\"0 0 " + w + " " + h + "\">\n" +
                       "<g fill=\"none\" stroke=\"#000\" stroke-width=\"1\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
    for (const std::vector<std::size_t>& stroke : tracer.strokes()) {
        text += "<path d=\"M" + centre(tracer.x(stroke[0])) + " " + centre(tracer.y(stroke[0]));
        if (stroke.size() == 1) text += "h0";
        // Only the corners: a point in line with its two neighbours is left out.
        const char* before = "L";
        for (std::size_t i = 1; i < stroke.size(); ++i) {
            if (i + 1 < stroke.size()) {
                const std::int32_t ax = tracer.x(stroke[i]) - tracer.x(stroke[i - 1]), ay = tracer.y(stroke[i]) - tracer.y(stroke[i - 1]);
                const std::int32_t bx = tracer.x(stroke[i + 1]) - tracer.x(stroke[i]), by = tracer.y(stroke[i + 1]) - tracer.y(stroke[i]);
                if (ax == bx && ay == by) continue;
            }
            text += before + centre(tracer.x(stroke[i])) + " " + centre(tracer.y(stroke[i]));
            before = " ";
        }
        text += "\"/>\n";
    }
    text += "</g>\n</svg>\n";
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace img::codec
