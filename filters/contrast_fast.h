#pragma once
#include <cstdint>

#include "image/picture.hpp"

namespace img {

// contrast: the mean from an exact integer sum, then two byte tables, on
// several threads.
void contrastFast(Image& image, double factor);
// The blend toward the opaque gray of a mean already known, by the tables.
void contrastAround(Image& image, std::uint8_t mean, double factor);

}  // namespace img
