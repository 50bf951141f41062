#pragma once
#include <cstdint>

#include "image/picture.hpp"

namespace img {

// One colour component before the store rule: 255 * (c / 255)^exponent.
double gammaComponent(std::uint8_t c, double exponent);

// gamma through one byte table, on several threads.
void gammaFast(Image& image, double gammaValue);

}  // namespace img
