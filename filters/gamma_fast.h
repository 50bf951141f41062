#pragma once
#include <cstdint>

#include "image/picture.hpp"

namespace img {

// gamma through one byte table, on several threads.
void gammaFast(Image& image, double gammaValue);

}  // namespace img
