#pragma once
#include <cstdint>

#include "core/pixel.h"

namespace img {

// Throws img::Error unless the red, green and blue masks are non-empty,
// contiguous, within the pixel's bits and apart from each other and from a
// non-empty alpha mask. masks: red, green, blue, alpha.
void checkBitFieldMasks(const std::uint32_t masks[4], std::uint16_t bits);

// One colour channel of a 16- or 32-bit pixel.
class BitField {
public:
    BitField() = default;
    explicit BitField(std::uint32_t mask);
    // The channel scaled to 0..255, rounded to nearest: v * 255 / max.
    std::uint8_t operator()(std::uint32_t pixel) const {
        const std::uint64_t v = (pixel & mask_) >> shift_;
        return static_cast<std::uint8_t>((v * 510 + max_) / (2 * max_));
    }

private:
    std::uint32_t mask_ = 0;
    int shift_ = 0;
    std::uint64_t max_ = 1;
};

// Decodes one stored row of 16- or 32-bit little-endian pixels.
void decodeBitFieldRow(const std::uint8_t* row, std::uint16_t bits, const BitField fields[3], Pixel* out,
                       std::int32_t width);

}  // namespace img
