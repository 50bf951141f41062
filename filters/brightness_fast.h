#pragma once
#include "image/picture.hpp"

namespace img {

// brightness through two byte tables (colour, alpha), on several threads.
void brightnessFast(Image& image, double factor);

}  // namespace img
