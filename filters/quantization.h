#pragma once
#include <cstdint>

namespace img {

// The level setup shared by quantize and the two dithers. step and scale are
// single precision on purpose: the top level of nbits 3 and 6 is 254 because
// of it.
struct QuantizationLevels {
    std::int32_t levels;  // 2^nbits, saturated to the int range
    float step;           // distance between two output levels
    float scale;          // maps 0..255 onto 0..levels
};

QuantizationLevels quantizationLevels(int nbits);

// The output level of component c, as a real for the store rule. The offset
// is added to the scaled value before the level index is truncated.
double quantizeComponent(std::uint8_t c, float offset, const QuantizationLevels& setup);

}  // namespace img
