#pragma once
#include "image/image.h"

namespace img {

// brightness through two byte tables (colour, alpha), on several threads.
void brightnessFast(Image& image, double factor);

}  // namespace img
