#include "codec/bmp/rle.h"

#include "codec/bmp/palette.h"
#include "codec/codec_error.h"
#include "image/error.hpp"

namespace img {

namespace {

class RleCursor {
public:
    RleCursor(const BmpLayout& layout, const std::vector<Pixel>& palette, Image& image)
        : width_(layout.width), height_(layout.height), palette_(palette), image_(image) {}

    bool done() const { return y_ >= height_; }

    void startRun() const {
        if (done()) throw Error("an RLE run goes past the top of the picture");
    }
    // A run that goes past the row's end is clipped there, as the common
    // decoders do: encoders pad rows of odd width with such pixels.
    void put(unsigned index) {
        if (x_ == width_) return;
        image_.at(x_, height_ - 1 - y_) = paletteColour(palette_, index);
        ++x_;
    }
    void endOfLine() {
        x_ = 0;
        if (!done()) ++y_;
    }
    void move(unsigned dx, unsigned dy) {
        if (done() || dx > static_cast<unsigned>(width_ - x_) || dy > static_cast<unsigned>(height_ - y_))
            throw Error("an RLE delta moves past the picture");
        x_ += static_cast<std::int32_t>(dx);
        y_ += static_cast<std::int32_t>(dy);
    }

private:
    std::int32_t width_, height_;
    std::int32_t x_ = 0, y_ = 0;  // y counts stored rows, bottom row first
    const std::vector<Pixel>& palette_;
    Image& image_;
};

}  // namespace

std::size_t decodeRle(const std::vector<std::uint8_t>& data, const BmpLayout& layout,
                      const std::vector<Pixel>& palette, Image& image) {
    const bool four = layout.encoding == BmpEncoding::Rle4;
    RleCursor cursor(layout, palette, image);
    std::size_t pos = 0;
    auto need = [&](std::size_t n) {
        if (data.size() - pos < n) throw codec::DecodeError(codec::Format::Bmp, codec::Fault::Truncated, "the file ends early, in the RLE pixel data");
    };

    // Once the last row is done only its end may follow: the end of the
    // data, end-of-picture or end-of-line codes; any run is past the top.
    for (;;) {
        if (cursor.done() && pos == data.size()) return pos;
        need(2);
        const unsigned count = data[pos], value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            // Encoded run: one index (RLE8) or two alternating ones (RLE4).
            cursor.startRun();
            for (unsigned k = 0; k < count; ++k) cursor.put(four ? (k % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        switch (value) {
            case 0:
                cursor.endOfLine();
                break;
            case 1:
                return pos;
            case 2:
                need(2);
                cursor.move(data[pos], data[pos + 1]);
                pos += 2;
                break;
            default: {
                // Absolute run of `value` indices, padded to a 16-bit boundary.
                const std::size_t bytes = four ? (value + 1) / 2 : value;
                need(bytes + bytes % 2);
                cursor.startRun();
                for (unsigned k = 0; k < value; ++k) {
                    const unsigned b = data[pos + (four ? k / 2 : k)];
                    cursor.put(four ? (k % 2 == 0 ? b >> 4 : b & 15) : b);
                }
                pos += bytes + bytes % 2;
                break;
            }
        }
    }
}

}  // namespace img
