#pragma once
#include "image/image.h"

namespace img {

// Sets each pixel's alpha to 255 minus the blue of the mask pixel with the
// same index (white is transparent, black opaque); colours stay. Throws
// img::Error when the mask has fewer pixels than the image.
Image& alphaFromMask(Image& image, const Image& mask);

// Lays top over bottom with `over`, pixel by pixel, the top-left corners
// together, and writes the result to output, which has bottom's size and may
// be bottom itself. Where top does not reach, output gets bottom's pixel.
Image& composite(const Image& bottom, const Image& top, Image& output);

namespace cli {

// Reads a mask picture file and sets image's alpha from it; errors name the
// file.
void applyMaskFile(Image& image, const char* maskFileName);

}  // namespace cli

}  // namespace img
