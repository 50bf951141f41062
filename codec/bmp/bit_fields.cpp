/*
 * Validates the colour masks of 16- and 32-bit BMP pixels and uses them to decode rows. Each mask
 * becomes a BitField, whose shift and maximum are worked out once and then applied to every pixel.
 * Decoded pixels are opaque, as the alpha mask is checked but not used for decoding.
 */
#include "codec/bmp/bit_fields.h"

#include <bit>
#include <cstdio>
#include <string>

#include "codec/bmp/bmp_format.h"
#include "image/error.hpp"

namespace img {

namespace {

const char* const channelNames[4] = {"red", "green", "blue", "alpha"};

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

}  // namespace

void checkBitFieldMasks(const std::uint32_t masks[4], std::uint16_t bits) {
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t m = masks[k];
        if (m == 0) {
            if (k < 3) throw Error(std::string("BMP ") + channelNames[k] + " mask is empty");
            continue;
        }
        // The test on bits comes first because shifting a 32-bit value by 32 is undefined.
        if (bits < 32 && (m >> bits) != 0)
            throw Error(std::string("BMP ") + channelNames[k] + " mask " + hex(m) + " does not fit " +
                        std::to_string(bits) + "-bit pixels");
        // 0x03e0 becomes 0x1f, and 0x1f & 0x20 is 0, so it passes; 0x5 gives 5 & 6 = 4 and fails.
        // A full 32-bit mask passes because run + 1 wraps to 0.
        const std::uint32_t run = m >> std::countr_zero(m);
        if ((run & (run + 1)) != 0)  // not of the form 0...01...1
            throw Error(std::string("BMP ") + channelNames[k] + " mask " + hex(m) + " is not contiguous");
        for (int j = 0; j < k; ++j)
            if (masks[j] & m)
                throw Error(std::string("BMP ") + channelNames[j] + " and " + channelNames[k] + " masks overlap");
    }
}

// An empty mask gets maximum 1, so scaling never divides by zero. Mask 0x7c00 gives shift 10 and
// maximum 31; a stored 16 then scales to (16 * 510 + 31) / 62 = 132.
BitField::BitField(std::uint32_t mask)
    : mask_(mask), shift_(mask ? std::countr_zero(mask) : 0), max_(mask ? std::uint64_t{mask} >> shift_ : 1) {}

void decodeBitFieldRow(const std::uint8_t* row, std::uint16_t bits, const BitField fields[3], Pixel* out,
                       std::int32_t width) {
    const std::size_t step = bits / 8;
    for (std::int32_t j = 0; j < width; ++j) {
        const std::uint8_t* p = row + step * static_cast<std::size_t>(j);
        const std::uint32_t pixel = bits == 16 ? readUint16(p) : readUint32(p);
        out[j] = Pixel{fields[0](pixel), fields[1](pixel), fields[2](pixel), 255};
    }
}

}  // namespace img
