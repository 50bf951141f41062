// BMP through the project's own reader and writer (codec/bmp/).
#include "codec/bmp/bmp.h"
#include "codec/formats.h"

namespace img::codec {

bool detectBmp(const std::uint8_t* data, std::size_t size) {
    // A lone "B" is the start of a BMP too short to read: its reader says so.
    return (size >= 2 && data[0] == 'B' && data[1] == 'M') || (size == 1 && data[0] == 'B');
}

Decoded decodeBmp(const std::uint8_t* data, std::size_t size) {
    return {readBmp(data, size), Format::Bmp, {}, {}};
}

void encodeBmp(const Image& image, const Metadata&, const WriteOptions&, std::vector<std::uint8_t>& out) {
    writeBmp(image, out);
}

}  // namespace img::codec
